// Records and texts of the optimisation, cleanup and startup pages. Kept out
// of the pages so the rules can be checked without rendering anything.
import { formatBytes, formatNumber } from './format';
import type {
  ActionClass,
  ActionOutcome,
  CleanupReport,
  CleanupScanEntry,
  OptimizationPlan,
  OptimizationRun,
  PlanAction,
  StartupEntry,
} from './wire';

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

// ---- quick optimisation ----

export const planSections: Array<{ cls: ActionClass; label: string }> = [
  { cls: 'safe_auto', label: 'Recomendado' },
  { cls: 'needs_confirmation', label: 'Opcional — marque se quiser' },
];

// Only actions that some section lists can be seen, so only those can be ticked.
export function listedActions(plan: OptimizationPlan): PlanAction[] {
  return plan.actions.filter((a) => planSections.some((s) => s.cls === a.class));
}

export function initialSelection(plan: OptimizationPlan): string[] {
  return listedActions(plan)
    .filter((a) => a.preselected)
    .map((a) => a.id);
}

export function toggleSelected(selected: readonly string[], id: string, on: boolean): string[] {
  const without = selected.filter((s) => s !== id);
  return on ? [...without, id] : without;
}

export function tidyActionTitle(title: string): string {
  const m = /^Limpar: ([\s\S])/u.exec(title);
  if (!m) return title;
  return `Limpar ${m[1].toLowerCase()}${title.slice(m[0].length)}`;
}

export function actionEstimate(a: Pick<PlanAction, 'estimated_bytes' | 'estimated_mem' | 'reversible'>): string {
  if (a.estimated_bytes !== null && a.estimated_bytes !== undefined) return formatBytes(a.estimated_bytes);
  if (a.estimated_mem !== null && a.estimated_mem !== undefined) return `${formatBytes(a.estimated_mem)} RAM`;
  return a.reversible ? 'Reversível' : '';
}

export function riskBadge(a: Pick<PlanAction, 'risk' | 'kind'>): string | null {
  if (a.risk === 'low') return null;
  return a.kind.type === 'clean' ? 'Permanente' : 'Pode pedir para salvar';
}

export function diskLabel(mount: string): string {
  return mount.replace('\\', '');
}

export function findingsSummary(n: number): string {
  return plural(n, `${n} ponto de atenção encontrado`, `${n} pontos de atenção encontrados`);
}

export function selectedActions(plan: OptimizationPlan, selected: readonly string[]): PlanAction[] {
  return plan.actions.filter((a) => selected.includes(a.id));
}

export function selectionFooter(actions: readonly PlanAction[]): string {
  const n = actions.length;
  const head = plural(n, `${n} ação selecionada`, `${n} ações selecionadas`);
  const bytes = actions.reduce((s, a) => s + (a.estimated_bytes ?? 0), 0);
  return bytes > 0 ? `${head} · ~${formatBytes(bytes)}` : head;
}

export function confirmTitle(n: number): string {
  return plural(n, `Executar ${n} ação?`, `Executar ${n} ações?`);
}

export function emptiesRecycleBin(actions: readonly PlanAction[]): boolean {
  return actions.some((a) => a.kind.type === 'clean' && a.kind.category === 'recycle_bin');
}

export function closesProcesses(actions: readonly PlanAction[]): boolean {
  return actions.some((a) => a.kind.type === 'close_process');
}

export type ResultTone = 'ok' | 'warn';

export function resultHeading(r: Pick<OptimizationRun, 'cancelled' | 'failed'>): { text: string; tone: ResultTone } {
  if (r.cancelled) return { text: 'Otimização cancelada', tone: 'warn' };
  if (r.failed.length === 0) return { text: 'Otimização concluída', tone: 'ok' };
  return { text: 'Concluída com avisos', tone: 'warn' };
}

// The duration keeps a point as decimal mark, unlike every other figure here.
export function resultCounts(r: Pick<OptimizationRun, 'completed' | 'skipped' | 'failed' | 'started_at' | 'finished_at'>): string {
  const secs = ((r.finished_at - r.started_at) / 1000).toFixed(1);
  return `${r.completed.length} concluídas · ${r.skipped.length} ignoradas · ${r.failed.length} com erro · ${secs} s`;
}

export function ramDeltaText(delta: number): string {
  return delta >= 0 ? `+${formatBytes(delta)}` : formatBytes(delta);
}

export function startupResultSub(n: number): string {
  return n > 0 ? 'desativados · reversível' : 'sem alteração';
}

export function outcomeLine(o: ActionOutcome): string {
  return `${o.title} — ${o.message}`;
}

export function notSelectedLine(titles: readonly string[]): string | null {
  return titles.length > 0 ? `Não executadas: ${titles.join(' · ')}` : null;
}

// ---- cleanup ----

export function cleanupSelectable(e: Pick<CleanupScanEntry, 'available' | 'files'>): boolean {
  return e.available && e.files > 0;
}

// What a fresh scan ticks: only what is safe to clean without asking.
export function defaultCleanupSelection(scan: readonly CleanupScanEntry[]): string[] {
  return scan.filter((e) => cleanupSelectable(e) && e.safe_auto && !e.needs_confirmation).map((e) => e.category);
}

export function selectedEntries(scan: readonly CleanupScanEntry[], selected: readonly string[]): CleanupScanEntry[] {
  return selected.map((c) => scan.find((e) => e.category === c)).filter((e): e is CleanupScanEntry => e !== undefined);
}

export function selectedBytes(scan: readonly CleanupScanEntry[], selected: readonly string[]): number {
  return selectedEntries(scan, selected).reduce((s, e) => s + e.bytes, 0);
}

export function confirmPermanent(scan: readonly CleanupScanEntry[], selected: readonly string[]): boolean {
  return selectedEntries(scan, selected).some((e) => e.needs_confirmation);
}

export function cleanupSize(e: Pick<CleanupScanEntry, 'available' | 'files' | 'bytes'>): string {
  if (!e.available) return '—';
  if (e.files === 0) return 'Vazio';
  return formatBytes(e.bytes);
}

export function cleanupCount(e: Pick<CleanupScanEntry, 'category' | 'files'>): string {
  return `${formatNumber(e.files)} ${e.category === 'recycle_bin' ? 'itens' : 'arquivos'}`;
}

export function reportLine(r: CleanupReport, scan: readonly CleanupScanEntry[]): string {
  const label = scan.find((e) => e.category === r.category)?.label ?? r.category;
  let line = `${label}: ${formatBytes(r.freed_bytes)} liberados · ${formatNumber(r.deleted_files)} arquivos removidos`;
  if (r.skipped_in_use > 0) line += ` · ${formatNumber(r.skipped_in_use)} em uso mantidos`;
  if (r.skipped_denied > 0) line += ` · ${formatNumber(r.skipped_denied)} sem permissão mantidos`;
  return line;
}

export function reportErrors(r: Pick<CleanupReport, 'errors'>): string | null {
  return r.errors.length > 0 ? r.errors.slice(0, 3).join(' · ') : null;
}

// ---- startup ----

const GENERIC_DESCRIPTION = /^(update|updater|launcher|helper|service|agent|setup|tray)$/i;

export function startupDisplayName(e: Pick<StartupEntry, 'name' | 'description'>): string {
  const d = e.description?.trim() ?? '';
  if (d !== '' && !GENERIC_DESCRIPTION.test(d)) return d;
  return e.name.replace(/\.lnk$/i, '');
}

export function sortStartup<T extends Pick<StartupEntry, 'enabled' | 'name'>>(entries: readonly T[]): T[] {
  return [...entries].sort((a, b) => Number(b.enabled) - Number(a.enabled) || a.name.localeCompare(b.name));
}

export function startupSubtitle(entries: readonly Pick<StartupEntry, 'enabled'>[]): string {
  return `${entries.filter((e) => e.enabled).length} de ${entries.length} apps iniciam com o Windows`;
}

export function recommendationBadge(recommendation: string): { text: string; tone: 'neutral' | 'accent' } {
  return recommendation.startsWith('Manter') ? { text: 'Manter', tone: 'neutral' } : { text: 'Opcional', tone: 'accent' };
}
