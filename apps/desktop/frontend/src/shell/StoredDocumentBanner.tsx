import { useEffect, useRef, useState } from 'react';
import { api } from '../lib/api';
import { errorText, unreadableDocument } from '../lib/errors';
import type { StoredDocumentName, StoredDocumentReset } from '../lib/wire';
import { Modal } from '../ui/Modal';
import { Button, ErrorBanner } from '../ui/kit';

// What the user reads for each document in the confirmation.
const DOCUMENT_WORDS: Record<StoredDocumentName, string> = {
  lists: 'as listas de proteção e de otimização',
  ui: 'o tema e o idioma',
  automation: 'as configurações de automação',
  game_profiles: 'os perfis de todos os jogos',
  manual_games: 'os jogos adicionados à mão',
  work_profiles: 'os perfis de trabalho',
};

const RESTORED: Record<StoredDocumentName, string> = {
  lists: 'As listas foram restauradas (vazias).',
  ui: 'O tema e o idioma voltaram ao padrão.',
  automation: 'As configurações de automação voltaram ao padrão (tudo desligado).',
  game_profiles: 'Os perfis de jogo voltaram ao padrão.',
  manual_games: 'A lista de jogos adicionados à mão foi restaurada (vazia).',
  work_profiles: 'Os perfis de trabalho voltaram aos perfis de fábrica.',
};

// The answer to a reset of a document that reads already (written whole
// since its error was shown): nothing needed restoring, which is done.
const ALREADY_WHOLE: Record<StoredDocumentName, string> = {
  lists: 'As listas de proteção gravadas já podem ser lidas: nada precisou ser restaurado.',
  ui: 'O tema e o idioma gravados já podem ser lidos: nada precisou ser restaurado.',
  automation: 'As configurações de automação gravadas já podem ser lidas: nada precisou ser restaurado.',
  game_profiles: 'Os perfis de jogo gravados já podem ser lidos: nada precisou ser restaurado.',
  manual_games: 'Os jogos adicionados à mão gravados já podem ser lidos: nada precisou ser restaurado.',
  work_profiles: 'Os perfis de trabalho gravados já podem ser lidos: nada precisou ser restaurado.',
};

export function resetAnswerText(name: StoredDocumentName, answer: StoredDocumentReset): string {
  if (answer.already_whole) return ALREADY_WHOLE[name];
  return answer.kept
    ? `${RESTORED[name]} Uma cópia do conteúdo ilegível foi guardada em ${answer.kept}.`
    : RESTORED[name];
}

// An error banner that, when the error says a stored document cannot be
// read, offers the way back: after a confirmation the damaged text is kept
// in a copy and the document's default is stored; `onReset` then reads the
// page's data again. The error the reset answered is not shown again while
// the page still holds it.
export function StoredDocumentBanner({
  error,
  tone = 'danger',
  onReset,
}: {
  error: string | null | undefined;
  tone?: 'danger' | 'warn';
  onReset?: () => void;
}) {
  const [confirm, setConfirm] = useState<StoredDocumentName | null>(null);
  const [busy, setBusy] = useState(false);
  const [resetError, setResetError] = useState<string | null>(null);
  const [done, setDone] = useState<string | null>(null);
  const [answered, setAnswered] = useState<string | null>(null);
  // The answer takes the place of the button that led to it, and so the
  // keyboard focus, which would otherwise fall to the page once the button
  // and the confirmation are gone.
  const doneRef = useRef<HTMLDivElement>(null);
  const [answers, setAnswers] = useState(0);
  useEffect(() => {
    if (answers > 0) doneRef.current?.focus();
  }, [answers]);
  // Once the page lets go of the answered error, the same text coming back
  // later (the document damaged again) is shown again.
  useEffect(() => {
    if (answered !== null && error !== answered) setAnswered(null);
  }, [error, answered]);
  const shown = answered !== null && error === answered ? null : error;
  const doc = unreadableDocument(shown);

  const reset = async (name: StoredDocumentName) => {
    const resolved = error ?? null;
    setBusy(true);
    setResetError(null);
    try {
      setDone(resetAnswerText(name, await api.storedDocumentReset(name)));
      setConfirm(null);
      setAnswered(resolved);
      setAnswers((n) => n + 1);
      onReset?.();
    } catch (e) {
      setResetError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      {done && (
        <div ref={doneRef} tabIndex={-1} role="status" className="mb-4 rounded-lg border border-line px-3 py-2 text-sm">
          <span className="selectable break-words">{done}</span>
        </div>
      )}
      <ErrorBanner error={shown} tone={tone} />
      {doc && (
        <div className="-mt-2 mb-4">
          <Button onClick={() => setConfirm(doc)}>Restaurar o padrão…</Button>
        </div>
      )}
      <Modal
        open={confirm !== null}
        title="Restaurar o padrão?"
        onClose={() => setConfirm(null)}
        footer={
          <>
            <Button variant="ghost" onClick={() => setConfirm(null)}>
              Cancelar
            </Button>
            <Button variant="primary" busy={busy} onClick={() => confirm && void reset(confirm)}>
              Restaurar
            </Button>
          </>
        }
      >
        <p>
          O conteúdo gravado não pôde ser lido: {confirm ? DOCUMENT_WORDS[confirm] : ''} voltarão ao padrão.
        </p>
        <p className="mt-2 text-muted">
          Antes disso, o conteúdo atual é guardado numa cópia na pasta de dados do Ardentwave (pasta “damaged”).
        </p>
        <ErrorBanner error={resetError} />
      </Modal>
    </>
  );
}
