import { ShieldCheck } from 'lucide-react';
import { cx } from '../ui/kit';
import { useLiveSelector } from './LiveFeed';

// The program's own use, for support: plain figures with a decimal point,
// deliberately not the pt-BR formatters of the pages.
export function selfUsageTip(cpu: number | null, mem: number): { cpuText: string; tip: string } {
  const cpuText = (cpu ?? 0).toFixed(1);
  return { cpuText, tip: `Consumo do Ardentwave: ${cpuText}% CPU · ${(mem / 1048576).toFixed(0)} MB` };
}

export function ElevationStatus() {
  const status = useLiveSelector((f) => f.status);
  const label = status === null ? '…' : status.elevated ? 'Administrador' : 'Permissões normais';
  const mem = status?.self_usage?.mem ?? 0;
  const usage = status && mem > 0 ? selfUsageTip(status.self_usage.cpu, mem) : null;
  return (
    <div className="flex items-center gap-2 px-2 py-1.5 text-xs text-muted" title={usage?.tip}>
      <ShieldCheck size={15} aria-hidden className={cx(status?.elevated ? 'text-warn' : 'text-ok')} />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {usage && <span className="tabular">{usage.cpuText}%</span>}
    </div>
  );
}
