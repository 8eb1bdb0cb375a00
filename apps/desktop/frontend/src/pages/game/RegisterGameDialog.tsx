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
// looking, and goes with the dialog: "Cancelar" leaves no error behind.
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
  const action = useRunAction();

  const register = () =>
    void action
      .run('register', async () => {
        await api.gameAdd(name, exe);
        return true;
      })
      .then((ok) => {
        if (ok) onRegistered();
      });

  return (
    <Modal
      open
      title="Cadastrar jogo"
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            Cancelar
          </Button>
          <Button variant="primary" busy={action.busy === 'register'} disabled={exe.trim() === ''} onClick={register}>
            Cadastrar
          </Button>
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
        <p className="text-xs text-muted">A sessão reconhece o jogo pelo caminho deste executável.</p>
      </div>
    </Modal>
  );
}
