import { X } from 'lucide-react';

export interface Toast {
  id: number;
  title: string;
  body: string;
}

export const TOAST_LIFETIME_MS = 8000;

export function Toasts({ toasts, onDismiss }: { toasts: Toast[]; onDismiss: (id: number) => void }) {
  return (
    <div
      aria-live="polite"
      className="no-print pointer-events-none fixed right-4 bottom-4 z-[60] flex w-80 flex-col gap-2"
    >
      {toasts.map((t) => (
        <div
          key={t.id}
          data-toast-id={t.id}
          className="pointer-events-auto rounded-xl border border-line bg-surface p-3 text-fg shadow-xl"
        >
          <div className="flex items-start gap-2">
            <div className="min-w-0 flex-1 text-sm font-semibold break-words">{t.title}</div>
            <button
              type="button"
              aria-label="Dispensar"
              onClick={() => onDismiss(t.id)}
              className="rounded-md p-0.5 text-muted hover:bg-surface-2 hover:text-fg"
            >
              <X size={14} aria-hidden />
            </button>
          </div>
          <div className="mt-1 text-xs break-words text-muted">{t.body}</div>
        </div>
      ))}
    </div>
  );
}
