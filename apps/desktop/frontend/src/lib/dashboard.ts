// What the dashboard derives from the core's records.
import { formatBytes, formatUptime } from './format';
import type { PageId } from './labels';
import type { CleanupScanEntry, Finding, GpuInfo, SystemInfo } from './wire';

export function cpuModelText(name: string): string {
  return name
    .replace(/\((R|TM)\)/gi, '')
    .replace(/@.*$/s, '')
    .replace(/\s+/g, ' ')
    .trim();
}

export function shownGpu(gpus: readonly GpuInfo[] | undefined): GpuInfo | null {
  if (!gpus || gpus.length === 0) return null;
  return gpus.find((g) => !g.integrated) ?? gpus[0];
}

export function memoryPercent(ramUsed: number | null | undefined, ramTotal: number | null | undefined): number | undefined {
  if (ramUsed === null || ramUsed === undefined || !ramTotal) return undefined;
  return (ramUsed / ramTotal) * 100;
}

export function machineLine(info: SystemInfo | null): string {
  if (!info) return '…';
  const os = info.os_name.replace(' Single Language', '');
  return `${cpuModelText(info.cpu_name)} · ${formatBytes(info.ram_total)} · ${os} · ligado há ${formatUptime(info.uptime_s)}`;
}

export function headerTitle(findings: readonly Finding[] | undefined): string {
  if (!findings) return 'Analisando…';
  const n = findings.filter((f) => f.severity !== 'info').length;
  if (n === 0) return 'Tudo certo por aqui';
  return n === 1 ? `${n} ponto de atenção` : `${n} pontos de atenção`;
}

// Attention findings first, then information ones, each in the core's order.
export function orderFindings(findings: readonly Finding[]): Finding[] {
  return [...findings.filter((f) => f.severity !== 'info'), ...findings.filter((f) => f.severity === 'info')];
}

export type FindingAction =
  | { label: string; page: PageId; intent?: string }
  | { label: string; powerSettings: true };

export function findingAction(rule: string): FindingAction | null {
  switch (rule) {
    case 'low_disk':
      return { label: 'Limpar', page: 'cleanup' };
    case 'startup_many':
      return { label: 'Revisar', page: 'startup' };
    case 'perf_limited':
      return { label: 'Energia', powerSettings: true };
    case 'bg_cpu':
    case 'bg_gpu':
    case 'lingering':
      return { label: 'Ver app', page: 'processes', intent: 'background' };
    case 'cpu_sustained':
    case 'memory_pressure':
    case 'proc_ram':
    case 'disk_busy':
      return { label: 'Ver processos', page: 'processes' };
    default:
      return null;
  }
}

export function cleanableBytes(scan: readonly CleanupScanEntry[]): number {
  return scan.filter((e) => e.available && e.safe_auto).reduce((s, e) => s + e.bytes, 0);
}
