import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { focusableIn, useLayer } from './layers';

// Open dialogs, oldest first: Escape belongs to the topmost one only.
export { modalStack } from './layers';

export function Modal({
  open,
  title,
  children,
  onClose,
  footer,
  closeLabel = 'Fechar',
}: {
  open: boolean;
  title: ReactNode;
  children?: ReactNode;
  onClose: () => void;
  footer?: ReactNode;
  // The ✕'s accessible name, for a dialog whose own buttons already use "Fechar".
  closeLabel?: string;
}) {
  if (!open) return null;
  return (
    <OpenModal title={title} onClose={onClose} footer={footer} closeLabel={closeLabel}>
      {children}
    </OpenModal>
  );
}

function OpenModal({
  title,
  children,
  onClose,
  footer,
  closeLabel,
}: {
  title: ReactNode;
  children?: ReactNode;
  onClose: () => void;
  footer?: ReactNode;
  closeLabel: string;
}) {
  const id = useId();
  const titleId = `${id}-title`;
  const dialog = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  useEffect(() => {
    closeRef.current = onClose;
  });
  useLayer(true, () => closeRef.current(), dialog);

  useEffect(() => {
    const box = dialog.current;
    if (box) focusableIn(box)[0]?.focus();
  }, []);

  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 p-4"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) closeRef.current();
      }}
    >
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        data-layer
        aria-labelledby={titleId}
        className="flex max-h-[85vh] w-full max-w-[36rem] flex-col rounded-xl border border-line bg-surface text-fg shadow-2xl"
      >
        <header className="flex items-center justify-between gap-3 border-b border-line px-5 py-3">
          <h2 id={titleId} className="min-w-0 truncate text-base font-semibold">
            {title}
          </h2>
          <button
            type="button"
            aria-label={closeLabel}
            title={closeLabel}
            onClick={() => closeRef.current()}
            className="rounded-md p-1 text-muted hover:bg-surface-2 hover:text-fg"
          >
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4 text-sm">{children}</div>
        {footer && <footer className="flex justify-end gap-2 border-t border-line px-5 py-3">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}
