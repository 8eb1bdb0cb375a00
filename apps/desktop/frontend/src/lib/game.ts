// Records and rules of the game booster page: what a preview, a session and a
// stored run look like, the preparation's choices turned into a profile or a
// start, and the before/after comparison of two sessions. Kept out of the page
// so the rules can be checked without rendering anything.
import { formatDateTime, formatNumber, numberFormat } from './format';
import {
  oneOf,
  type BoostSession,
  type GameProfile,
  type PreflightCheck,
  type CheckLevel,
  type ProcessEntry,
  type RunRecord,
  type SessionStats,
  type StartOptions,
} from './wire';

export const launcherLabels: Record<string, string> = {
  steam: 'Steam',
  epic: 'Epic Games',
  xbox: 'Xbox / Game Pass',
  ea: 'EA app',
  riot: 'Riot Games',
  battlenet: 'Battle.net',
  ubisoft: 'Ubisoft Connect',
  rockstar: 'Rockstar',
  gog: 'GOG',
  manual: 'Manual',
};

export function launcherLabel(source: string): string {
  return Object.hasOwn(launcherLabels, source) ? launcherLabels[source] : source;
}

export function sessionModeLabel(mode: string): string {
  return mode === 'baseline' ? 'Referência (só medição)' : 'Boost';
}

// ---- pre-flight checks ----------------------------------------------------------

const levelRank: Record<CheckLevel, number> = { warn: 0, info: 1, ok: 2 };

// Problems first; the native order stays within a level.
export function sortChecks(checks: readonly PreflightCheck[]): PreflightCheck[] {
  return checks
    .map((c, i) => ({ c, i }))
    .sort((x, y) => (levelRank[x.c.level] ?? 3) - (levelRank[y.c.level] ?? 3) || x.i - y.i)
    .map(({ c }) => c);
}

export function fixLabel(fix: string): string {
  if (fix === 'elevate') return 'Reabrir como admin';
  if (fix === 'gpu') return 'Usar GPU dedicada';
  return 'Abrir configuração';
}

// ---- preparation ---------------------------------------------------------------------

export const APP_CHOICES = ['keep', 'reduce', 'close'] as const;
export type AppChoice = (typeof APP_CHOICES)[number];

export function appChoiceOf(value: string): AppChoice {
  return oneOf(APP_CHOICES, value) ?? 'keep';
}
export type SessionType = 'boost' | 'baseline';
export type Choices = ReadonlyMap<string, AppChoice>;

const lower = (name: string) => name.toLowerCase();

export function initialChoices(eligible: readonly ProcessEntry[], profile: GameProfile): Map<string, AppChoice> {
  const close = new Set(profile.close_apps ?? []);
  const reduce = new Set(profile.reduce_apps ?? []);
  const out = new Map<string, AppChoice>();
  for (const row of eligible) {
    const name = lower(row.name);
    if (out.has(name)) continue;
    out.set(name, close.has(name) ? 'close' : reduce.has(name) ? 'reduce' : 'keep');
  }
  return out;
}

export function choiceFor(choices: Choices, name: string): AppChoice {
  return choices.get(lower(name)) ?? 'keep';
}

// The names with a choice, lower-cased, once each, in the eligible list's order.
function namesWith(eligible: readonly ProcessEntry[], choices: Choices, choice: AppChoice): string[] {
  const out: string[] = [];
  for (const row of eligible) {
    const name = lower(row.name);
    if (choiceFor(choices, name) === choice && !out.includes(name)) out.push(name);
  }
  return out;
}

export function profileToSave(
  eligible: readonly ProcessEntry[],
  choices: Choices,
  power: boolean,
  priority: boolean,
): Omit<GameProfile, 'known_exes'> {
  return {
    close_apps: namesWith(eligible, choices, 'close'),
    reduce_apps: namesWith(eligible, choices, 'reduce'),
    power_boost: power,
    priority_boost: priority,
  };
}

export function startOptions(
  gameId: string,
  eligible: readonly ProcessEntry[],
  choices: Choices,
  type: SessionType,
  toggles: { power: boolean; priority: boolean; launch: boolean },
): StartOptions {
  const baseline = type === 'baseline';
  return {
    game_id: gameId,
    close: baseline
      ? []
      : eligible
          .filter((row) => choiceFor(choices, row.name) === 'close')
          .map((row) => ({ pid: row.pid, start_time: row.start_time })),
    reduce: baseline ? [] : namesWith(eligible, choices, 'reduce'),
    power: toggles.power && !baseline,
    priority: toggles.priority && !baseline,
    launch: toggles.launch,
    measure_only: baseline,
  };
}

// ---- comparison -------------------------------------------------------------------------

type Better = 'higher' | 'lower' | null;

export interface CompareMetric {
  label: string;
  value: (s: SessionStats) => number | null | undefined;
  decimals: number;
  unit: string;
  better: Better;
}

const GIB = 1024 ** 3;

export const compareMetrics: CompareMetric[] = [
  { label: 'FPS médio', value: (s) => s.fps?.fps_avg, decimals: 1, unit: '', better: 'higher' },
  { label: '1% low (FPS)', value: (s) => s.fps?.fps_low1, decimals: 1, unit: '', better: 'higher' },
  { label: 'Frametime médio', value: (s) => s.fps?.frametime_avg_ms, decimals: 2, unit: ' ms', better: 'lower' },
  { label: 'Frametime p99', value: (s) => s.fps?.frametime_p99_ms, decimals: 2, unit: ' ms', better: 'lower' },
  {
    label: 'Oscilação do frametime (desvio)',
    value: (s) => s.fps?.frametime_sd_ms,
    decimals: 2,
    unit: ' ms',
    better: 'lower',
  },
  { label: 'CPU total média', value: (s) => s.cpu_avg, decimals: 0, unit: '%', better: null },
  { label: 'CPU do jogo', value: (s) => s.game_cpu_avg, decimals: 1, unit: '%', better: null },
  { label: 'GPU média', value: (s) => s.gpu_avg, decimals: 0, unit: '%', better: null },
  { label: 'Clock médio da CPU', value: (s) => s.cpu_mhz_avg, decimals: 0, unit: ' MHz', better: 'higher' },
  { label: 'Limite de desempenho da CPU', value: (s) => s.perf_limit_avg, decimals: 0, unit: '%', better: 'higher' },
  {
    label: 'RAM livre mínima',
    value: (s) => (typeof s.ram_avail_min === 'number' ? s.ram_avail_min / GIB : null),
    decimals: 2,
    unit: ' GB',
    better: 'higher',
  },
  { label: 'Temperatura máx. (ACPI)', value: (s) => s.temp_max, decimals: 0, unit: ' °C', better: 'lower' },
];

// A missing record, field or non-number on the way counts as absent.
export function metricValue(stats: SessionStats | null | undefined, metric: CompareMetric): number | null {
  if (!stats) return null;
  const v = metric.value(stats);
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

const deltaFormat = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1, signDisplay: 'negative' });

export function formatMetricValue(v: number | null, metric: CompareMetric): string {
  return v === null ? '—' : `${numberFormat(metric.decimals, metric.decimals).format(v)}${metric.unit}`;
}

export type Verdict = 'better' | 'worse' | 'same';

export interface CompareRow {
  label: string;
  a: string;
  b: string;
  delta: string;
  verdict?: Verdict;
}

// Differences below this share of the "before" value are measurement noise.
export const NOISE = 0.02;

function compareOne(metric: CompareMetric, before: number | null, after: number | null): CompareRow | null {
  if (before === null && after === null) return null;
  const row: CompareRow = {
    label: metric.label,
    a: formatMetricValue(before, metric),
    b: formatMetricValue(after, metric),
    delta: '—',
  };
  if (before === null || after === null) return row;
  const change = before === 0 ? (after === 0 ? 0 : Infinity) : (after - before) / Math.abs(before);
  if (Number.isFinite(change)) row.delta = `${change >= 0 ? '+' : ''}${deltaFormat.format(change * 100)}%`;
  if (metric.better) {
    if (Math.abs(change) < NOISE) row.verdict = 'same';
    else row.verdict = change > 0 === (metric.better === 'higher') ? 'better' : 'worse';
  }
  return row;
}

export function compareWarnings(before: BoostSession, after: BoostSession): string[] {
  const out: string[] = [];
  if (before.game?.id !== after.game?.id) out.push('Sessões de jogos diferentes não são comparáveis.');
  if ((before.stats?.samples ?? 0) < 15 || (after.stats?.samples ?? 0) < 15)
    out.push('Uma das sessões é curta demais (menos de 30 s com o jogo aberto).');
  if (!before.stats?.fps || !after.stats?.fps)
    out.push('FPS não foi medido nas duas sessões: compare só o uso de CPU, GPU e memória.');
  const onBattery = (s: BoostSession) => (s.stats?.battery_samples ?? 0) > 0;
  if (onBattery(before) !== onBattery(after))
    out.push('Uma sessão teve período na bateria e a outra não: a bateria limita CPU e GPU.');
  const ga = before.stats?.gpu_adapter;
  const gb = after.stats?.gpu_adapter;
  if (ga && gb && ga !== gb) out.push(`O jogo usou GPUs diferentes (${ga} × ${gb}).`);
  return out;
}

export function compareSessions(before: BoostSession, after: BoostSession): { rows: CompareRow[]; warnings: string[] } {
  const rows: CompareRow[] = [];
  for (const metric of compareMetrics) {
    const row = compareOne(metric, metricValue(before.stats, metric), metricValue(after.stats, metric));
    if (row) rows.push(row);
  }
  return { rows, warnings: compareWarnings(before, after) };
}

// A reference session and the newest boosted one after it; else the two newest.
export function defaultComparePair(sessions: readonly BoostSession[]): [BoostSession, BoostSession] | null {
  const ordered = sessions
    .map((s, i) => ({ s, i }))
    .sort((x, y) => x.s.started_at - y.s.started_at || x.i - y.i)
    .map(({ s }) => s);
  const baseline = ordered.findLast((s) => s.mode === 'baseline');
  const boosted = baseline && ordered.findLast((s) => s.mode !== 'baseline' && s.started_at > baseline.started_at);
  if (baseline && boosted) return [baseline, boosted];
  if (ordered.length >= 2) return [ordered[ordered.length - 2], ordered[ordered.length - 1]];
  return null;
}

// A stored report is what the core wrote for the run's kind; a session's needs
// its game and figures to be shown or compared.
function isSession(report: unknown): report is BoostSession {
  return (
    typeof report === 'object' &&
    report !== null &&
    'game' in report &&
    typeof report.game === 'object' &&
    report.game !== null &&
    'stats' in report &&
    typeof report.stats === 'object' &&
    report.stats !== null
  );
}

// The session a stored run holds, when it is one.
export function runSession(run: RunRecord | null | undefined): BoostSession | null {
  const report: unknown = run?.report;
  return run?.kind === 'boost' && isSession(report) ? report : null;
}

// The stored sessions, in the runs' order (newest first).
export function sessionsFromRuns(runs: readonly RunRecord[] | null | undefined): BoostSession[] {
  return (runs ?? []).map(runSession).filter((s) => s !== null);
}

export interface ComparableGame {
  id: string;
  name: string;
  sessions: BoostSession[]; // newest first
}

// Games with at least two sessions, in the order their newest session appears.
export function comparableGames(sessions: readonly BoostSession[]): ComparableGame[] {
  const groups = new Map<string, ComparableGame>();
  for (const s of sessions) {
    const id = s.game.id;
    let g = groups.get(id);
    if (!g) groups.set(id, (g = { id, name: s.game.name, sessions: [] }));
    g.sessions.push(s);
  }
  return [...groups.values()].filter((g) => g.sessions.length >= 2);
}

export function sessionOptionLabel(s: BoostSession): string {
  const fps = s.stats?.fps?.fps_avg;
  const tail = s.stats?.fps && typeof fps === 'number' ? ` · ${formatNumber(fps)} FPS` : '';
  return `${formatDateTime(s.started_at)} · ${sessionModeLabel(s.mode)}${tail}`;
}

export interface PairChoice {
  before?: string;
  after?: string;
}

// The user's sides where those sessions exist, each missing one from the default pair.
export function resolvePair(
  sessions: readonly BoostSession[],
  choice: PairChoice,
): { before: BoostSession | null; after: BoostSession | null } {
  const byId = (id?: string) => (id === undefined ? undefined : sessions.find((s) => s.id === id));
  const fallback = defaultComparePair(sessions);
  return {
    before: byId(choice.before) ?? fallback?.[0] ?? null,
    after: byId(choice.after) ?? fallback?.[1] ?? null,
  };
}
