import { AlertTriangle, CircleCheck, Info } from 'lucide-react';
import { fixLabel, sortChecks } from '../../lib/game';
import type { PreflightCheck } from '../../lib/wire';
import { Button, cx } from '../../ui/kit';

const levelIcon = {
  ok: <CircleCheck size={16} role="img" aria-label="OK" className="mt-0.5 shrink-0 text-ok" />,
  info: <Info size={16} role="img" aria-label="Informação" className="mt-0.5 shrink-0 text-accent" />,
  warn: <AlertTriangle size={16} role="img" aria-label="Atenção" className="mt-0.5 shrink-0 text-warn" />,
};

export function PreflightChecks({
  checks,
  onFix,
  busy,
}: {
  checks: PreflightCheck[];
  onFix: (c: PreflightCheck) => void;
  busy: string | null;
}) {
  return (
    <ul aria-label="Verificações">
      {sortChecks(checks).map((c) => (
        <li key={c.id} data-check={c.id} className="flex items-start gap-2.5 border-b border-line py-2 last:border-b-0">
          {levelIcon[c.level] ?? levelIcon.info}
          <div className="min-w-0 flex-1">
            <div className={cx('text-sm', c.level === 'ok' ? 'text-muted' : 'font-medium')}>{c.title}</div>
            {c.level !== 'ok' && <div className="mt-0.5 text-xs text-muted">{c.detail}</div>}
          </div>
          {c.fix && (
            <Button variant="ghost" busy={busy === c.id} onClick={() => onFix(c)}>
              {fixLabel(c.fix)}
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}
