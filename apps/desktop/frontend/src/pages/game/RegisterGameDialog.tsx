import { useState } from 'react';
import { api } from '../../lib/api';
import { useRunAction } from '../../lib/hooks';
import { Modal } from '../../ui/Modal';
import { StoredDocumentBanner } from '../../shell/StoredDocumentBanner';
import { Button } from '../../ui/kit';

export interface PendingGame {
  exe: string;
  // No window to show the system's dialog in: the path is typed.
  typed: boolean;
}

// Registers one executable. A failure is shown here, where the user is
// looking, and goes with the dialog: "Cancelar" leaves no error behind. An
// executable that was listed already is said so here too, with the name it
// kept, before the dialog goes.
export function RegisterGameDialog({
  pending,
  onClose,
  onRegistered,
  onListReset,
}: {
  pending: PendingGame;
  onClose: () => void;
  onRegistered: () => void;
  // The unreadable list of hand-added games was reset from this dialog: the
  // page reads the library again, so its own warning goes too.
  onListReset: () => void;
}) {
  const [exe, setExe] = useState(pending.exe);
  const [name, setName] = useState('');
  // The name the game kept when it was listed already.
  const [listedAs, setListedAs] = useState<string | null>(null);
  const action = useRunAction();

  const register = () =>
    void action
      .run('register', async () => {
        const added = await api.gameAdd(name, exe);
        const entry = added.games.at(-1);
        return added.already_listed && entry ? entry.name : true;
      })
      .then((answer) => {
        if (typeof answer === 'string') setListedAs(answer);
        else if (answer) onRegistered();
      });

  return (
    <Modal
      open
      title="Cadastrar jogo"
      // Once stored, the list is read again however the dialog goes.
      onClose={listedAs !== null ? onRegistered : onClose}
      closeLabel="Fechar cadastro"
      footer={
        <>
          {listedAs !== null ? (
            <Button variant="primary" onClick={onRegistered}>
              Fechar
            </Button>
          ) : (
            <>
              <Button variant="ghost" onClick={onClose}>
                Cancelar
              </Button>
              <Button
                variant="primary"
                busy={action.busy === 'register'}
                disabled={exe.trim() === ''}
                onClick={register}
              >
                Cadastrar
              </Button>
            </>
          )}
        </>
      }
    >
      <div className="flex flex-col gap-3">
        <StoredDocumentBanner
          error={action.error}
          onReset={() => {
            action.setError(null);
            onListReset();
          }}
        />
        {pending.typed ? (
          <label className="flex flex-col gap-1">
            <span className="text-xs text-muted">Caminho completo do executável</span>
            <input
              value={exe}
              onChange={(e) => setExe(e.target.value)}
              placeholder="C:\Jogos\MeuJogo\jogo.exe"
              spellCheck={false}
              className="rounded-md border border-line bg-surface-2 px-2 py-1.5 font-mono text-xs"
            />
          </label>
        ) : (
          <div className="selectable rounded-md bg-surface-2 px-2 py-1.5 font-mono text-xs break-all">{exe}</div>
        )}
        <label className="flex flex-col gap-1">
          <span className="text-xs text-muted">Nome (opcional)</span>
          <input
            value={name}
            onChange={(e) => setName(e.target.value)}
            className="rounded-md border border-line bg-surface-2 px-2 py-1.5 text-sm"
          />
        </label>
        {listedAs !== null && (
          <p role="status" className="rounded-md bg-surface-2 px-2 py-1.5 text-sm">
            {`Este jogo já estava na lista, como “${listedAs}”.`}
          </p>
        )}
        <p className="text-xs text-muted">A sessão reconhece o jogo pelo caminho deste executável.</p>
      </div>
    </Modal>
  );
}
