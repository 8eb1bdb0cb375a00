import { useSyncExternalStore } from 'react';
import { ShieldCheck } from 'lucide-react';
import { connectionLost, onConnectionChange } from '../lib/bridge';
import { cx } from '../ui/kit';
import { useLiveSelector, type LiveFeed } from './LiveFeed';

// The program's own use, for support: plain figures with a decimal point,
// deliberately not the pt-BR formatters of the pages.
export function selfUsageTip(cpu: number | null, mem: number): { cpuText: string; tip: string } {
  const cpuText = (cpu ?? 0).toFixed(1);
  return { cpuText, tip: `Consumo do Ardentwave: ${cpuText}% CPU · ${(mem / 1048576).toFixed(0)} MB` };
}

interface ElevationView {
  elevated: boolean | null;
  cpuText: string | null;
  tip: string | undefined;
}

const sameView = (a: ElevationView, b: ElevationView) => a.elevated === b.elevated && a.cpuText === b.cpuText && a.tip === b.tip;

// What the line shows of the status, so that a status poll whose figures read
// the same as before re-renders nothing.
function elevationView(status: LiveFeed['status']): ElevationView {
  if (status === null) return { elevated: null, cpuText: null, tip: undefined };
  const mem = status.self_usage?.mem ?? 0;
  const usage = mem > 0 ? selfUsageTip(status.self_usage.cpu, mem) : null;
  return { elevated: status.elevated, cpuText: usage?.cpuText ?? null, tip: usage?.tip };
}

export function ElevationStatus() {
  const view = useLiveSelector((f) => elevationView(f.status), sameView);
  // The last figure of a core that stopped answering is greyed like the page.
  const lost = useSyncExternalStore(onConnectionChange, connectionLost, connectionLost);
  const label = view.elevated === null ? '…' : view.elevated ? 'Administrador' : 'Permissões normais';
  return (
    <div className="flex items-center gap-2 px-2 py-1.5 text-xs text-muted" title={view.tip}>
      <ShieldCheck size={15} aria-hidden className={cx(view.elevated ? 'text-warn' : 'text-ok')} />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {view.cpuText !== null && (
        <span className={cx('tabular', lost && 'stale line-through')} aria-hidden={lost || undefined}>
          {view.cpuText}%
        </span>
      )}
    </div>
  );
}
