// Turning the core's process rows into applications, and the views of the
// processes page over them.
import type { CloseOutcome, ProcessCategory, ProcessEntry } from './wire';

export const OWN_EXE = 'ardentwave.exe';
// Helpers that belong to the application that started them.
export const webViewHelperNames: ReadonlySet<string> = new Set(['msedgewebview2.exe']);
const HELPER_CHAIN_STEPS = 8;
export const BACKGROUND_MIN_MEM = 30 * 1024 * 1024;
export const ALL_VIEW_CAP = 400;
export const USER_PROTECTED_REASON = 'Na sua lista de proteção';
// A row whose membership in the user's lists is unknown: the stored lists
// cannot be read, so the program cannot say it is unprotected.
export const PROTECTION_UNKNOWN = 'Proteção não confirmada: as listas de proteção não puderam ser lidas';

export const processCategoryLabels: Record<ProcessCategory, string> = {
  system: 'Sistema',
  service: 'Serviço',
  security: 'Segurança',
  user: 'Aplicativo',
  own: 'Ardentwave',
};

export interface AppGroup {
  key: string;
  name: string;
  procs: ProcessEntry[];
  main: ProcessEntry;
  cpu: number;
  mem: number;
  disk: number;
  gpu: number | null;
  hasWindow: boolean;
  unreadable: boolean;
  protectedReason: string | null;
  // The main process has no protection reason of its own and the user's
  // lists cannot be read: nothing in the group is offered to be closed.
  protectionUnknown: boolean;
}

export type PidMap = ReadonlyMap<number, ProcessEntry>;

export function pidMap(rows: readonly ProcessEntry[]): Map<number, ProcessEntry> {
  const m = new Map<number, ProcessEntry>();
  for (const r of rows) if (!m.has(r.pid)) m.set(r.pid, r);
  return m;
}

export function appKeyOf(row: ProcessEntry, byPid: PidMap): string {
  if (row.category === 'own') return OWN_EXE;
  let cur = row;
  for (let step = 0; step < HELPER_CHAIN_STEPS && webViewHelperNames.has(cur.name.toLowerCase()); step++) {
    if (cur.parent === null || cur.parent === undefined) break;
    const parent = byPid.get(cur.parent);
    if (!parent) break;
    cur = parent;
  }
  return cur.name.toLowerCase();
}

// Only a row the lists say is not protected: unknown membership (null) is
// never taken for "not on the list".
export function isClosable(row: ProcessEntry): boolean {
  return !row.protected_reason && row.user_protected === false;
}

export function protectionUnknown(row: ProcessEntry): boolean {
  return !row.protected_reason && row.user_protected === null;
}

function pickMain(key: string, procs: ProcessEntry[]): ProcessEntry {
  const named = procs.filter((p) => p.name.toLowerCase() === key);
  const candidates = named.length > 0 ? named : procs;
  const windowed = candidates.find((p) => p.has_window) ?? procs.find((p) => p.has_window);
  if (windowed) return windowed;
  return candidates.reduce((best, p) => (p.mem > best.mem ? p : best));
}

export function groupIntoApps(rows: readonly ProcessEntry[]): AppGroup[] {
  const byPid = pidMap(rows);
  const byKey = new Map<string, ProcessEntry[]>();
  for (const r of rows) {
    const key = appKeyOf(r, byPid);
    let list = byKey.get(key);
    if (!list) byKey.set(key, (list = []));
    list.push(r);
  }
  const groups: AppGroup[] = [];
  for (const [key, procs] of byKey) {
    const main = pickMain(key, procs);
    let gpu: number | null = null;
    for (const p of procs) if (p.gpu !== null && p.gpu !== undefined && (gpu === null || p.gpu > gpu)) gpu = p.gpu;
    groups.push({
      key,
      name: main.name,
      procs,
      main,
      cpu: procs.reduce((s, p) => s + p.cpu, 0),
      mem: procs.reduce((s, p) => s + p.mem, 0),
      disk: procs.reduce((s, p) => s + p.disk_read + p.disk_write, 0),
      gpu,
      hasWindow: procs.some((p) => p.has_window),
      unreadable: procs.every((p) => p.mem === 0),
      protectedReason: main.protected_reason ?? (main.user_protected ? USER_PROTECTED_REASON : null),
      protectionUnknown: protectionUnknown(main),
    });
  }
  return groups;
}

export function backgroundApps(rows: readonly ProcessEntry[]): AppGroup[] {
  return groupIntoApps(rows.filter((r) => r.category === 'user')).filter(
    (g) => !g.hasWindow && g.protectedReason === null && g.mem >= BACKGROUND_MIN_MEM,
  );
}

export function closeResultText(o: CloseOutcome): string {
  switch (o.kind) {
    case 'closed':
      return o.graceful ? `${o.name} foi fechado.` : `${o.name} foi encerrado.`;
    case 'still_running':
      return `${o.name} continua aberto — talvez esteja pedindo para salvar algo.`;
    default:
      return `${o.name} não tem janela. Use “Encerrar” para forçar.`;
  }
}

export function stripExe(name: string): string {
  return name.replace(/\.exe$/i, '');
}

// What a group row offers: "Fechar" for a closable windowed member, else
// "Encerrar…" when the app is not protected and some member may be ended.
export type GroupAction = 'close' | 'force' | null;

export function groupAction(g: AppGroup): GroupAction {
  if (g.procs.some((p) => p.has_window && isClosable(p))) return 'close';
  if (g.protectedReason === null && g.procs.some(isClosable)) return 'force';
  return null;
}

// The processes a forced end of the app really ends; the confirmation counts
// these, not every member (protected helpers are left running).
export function forceEndTargets(g: AppGroup): ProcessEntry[] {
  return g.procs.filter(isClosable);
}

export function forceEndText(g: AppGroup): string {
  const n = forceEndTargets(g).length;
  const head = n > 1 ? `Os ${n} processos deste app serão encerrados` : 'O processo será encerrado';
  return `${head} imediatamente, sem chance de salvar. Dados não salvos serão perdidos.`;
}

export function forceEndSummary(name: string, n: number): string {
  return n === 1 ? `${name}: ${n} processo encerrado.` : `${name}: ${n} processos encerrados.`;
}

export type ProcessView = 'apps' | 'background' | 'all';
export type SortKey = 'name' | 'cpu' | 'mem' | 'disk';

function groupValue(g: AppGroup, key: Exclude<SortKey, 'name'>): number {
  if (key === 'disk') return g.disk;
  return g.unreadable ? 0 : g[key];
}

function rowValue(r: ProcessEntry, key: Exclude<SortKey, 'name'>): number {
  if (key === 'disk') return r.disk_read + r.disk_write;
  return r.mem === 0 ? 0 : r[key];
}

const collator = new Intl.Collator('pt-BR');

export function viewGroups(rows: readonly ProcessEntry[], view: 'apps' | 'background', search: string, sort: SortKey) {
  const groups =
    view === 'apps' ? groupIntoApps(rows.filter((r) => r.category === 'user' || r.category === 'own')) : backgroundApps(rows);
  const q = search.trim().toLowerCase();
  const kept = q === '' ? groups : groups.filter((g) => g.key.includes(q));
  return sort === 'name'
    ? [...kept].sort((a, b) => collator.compare(a.key, b.key))
    : [...kept].sort((a, b) => groupValue(b, sort) - groupValue(a, sort));
}

export function viewRows(rows: readonly ProcessEntry[], search: string, sort: SortKey): ProcessEntry[] {
  const q = search.trim().toLowerCase();
  const kept =
    q === '' ? [...rows] : rows.filter((r) => r.name.toLowerCase().includes(q) || String(r.pid).includes(q));
  const sorted =
    sort === 'name'
      ? kept.sort((a, b) => collator.compare(a.name, b.name))
      : kept.sort((a, b) => rowValue(b, sort) - rowValue(a, sort));
  return sorted.slice(0, ALL_VIEW_CAP);
}
