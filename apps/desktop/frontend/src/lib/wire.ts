// Every record the core sends and every argument record it reads, declared
// once. Optional figures arrive as null when the machine does not have them.

// A value the core stores as it was given (an operation's before/after state).
export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface MetricSample {
  t: number;
  cpu?: number | null;
  cpu_mhz?: number | null;
  cpu_perf_limit?: number | null;
  ram_used?: number | null;
  ram_avail?: number | null;
  commit?: number | null;
  commit_limit?: number | null;
  pagefile_pct?: number | null;
  pages_input?: number | null;
  disk_read?: number | null;
  disk_write?: number | null;
  disk_active?: number | null;
  net_rx?: number | null;
  net_tx?: number | null;
  gpu?: number | null;
  vram_used?: number | null;
  temp_c?: number | null;
}

export interface GpuInfo {
  name: string;
  integrated: boolean;
  dedicated_vram: number;
  shared_mem?: number;
  util?: number | null;
}

export interface DiskInfo {
  mount: string;
  name?: string;
  total: number;
  free: number;
  kind?: string | null;
  fs?: string;
  removable: boolean;
  is_system: boolean;
}

export interface SystemInfo {
  hostname?: string | null;
  cpu_name: string;
  physical_cores?: number | null;
  logical_cores: number;
  cpu_base_mhz?: number | null;
  ram_total: number;
  gpus: GpuInfo[];
  disks: DiskInfo[];
  os_name: string;
  os_display_version?: string | null;
  os_build?: string | null;
  uptime_s: number;
  temp_source?: string | null;
}

export interface SelfUsage {
  cpu: number | null;
  mem: number;
  sample_cost_ms: number | null;
  interval_ms: number;
}

export interface AppStatus {
  version: string;
  elevated: boolean;
  data_dir: string;
  logs_dir: string;
  reports_dir: string;
  self_usage: SelfUsage;
  recovery_notes: string[];
}

export type Theme = 'light' | 'dark';
export const LANGUAGES = ['pt-BR', 'en'] as const;
export type Language = (typeof LANGUAGES)[number];

// The member of a closed set of words that a text names, read back from a
// control (a drop-down's value is a plain text).
export function oneOf<T extends string>(options: readonly T[], value: string): T | undefined {
  return options.find((o) => o === value);
}

export interface Settings {
  theme: Theme;
  language: Language;
}

// One change of the theme or the language (`settings_change`): only what it
// names changes, over the stored settings; the answer is what is stored.
export type SettingsChange = Partial<Settings>;

export interface Lists {
  protected: string[];
  optimize: string[];
}

// The settings documents the core keeps; `stored_document_reset` takes one
// by this name.
export type StoredDocumentName = 'lists' | 'ui' | 'automation' | 'game_profiles' | 'manual_games' | 'work_profiles';

// How the core says a stored document cannot be read: this text, then the
// reason in parentheses (behind "Banco de dados: ").
export const STORED_DOCUMENT_UNREADABLE: Record<StoredDocumentName, string> = {
  lists: 'as listas de proteção gravadas não puderam ser lidas',
  ui: 'as configurações de tema e idioma gravadas não puderam ser lidas',
  automation: 'as configurações de automação gravadas não puderam ser lidas',
  game_profiles: 'os perfis de jogo gravados não puderam ser lidos',
  manual_games: 'os jogos adicionados à mão gravados não puderam ser lidos',
  work_profiles: 'os perfis de trabalho gravados não puderam ser lidos',
};

// The answer of `stored_document_reset`: the file that keeps the replaced
// text (null when nothing was stored), and whether the stored document read
// already, so that nothing needed replacing.
export interface StoredDocumentReset {
  kept: string | null;
  already_whole: boolean;
}

export type ProcessCategory = 'system' | 'service' | 'security' | 'user' | 'own';

export interface ProcessEntry {
  pid: number;
  parent: number | null;
  name: string;
  exe: string | null;
  start_time: number;
  cpu: number;
  cpu_avg: number;
  mem: number;
  disk_read: number;
  disk_write: number;
  gpu: number | null;
  has_window: boolean;
  category: ProcessCategory;
  protected_reason: string | null;
  // The user's lists: null in every row while the stored lists cannot be
  // read (`lists_get` tells why), since the protection is then unknown.
  user_protected: boolean | null;
  in_optimize_list: boolean | null;
}

export interface Target {
  pid: number;
  start_time: number;
}

export interface ProcessDetails {
  exe: string | null;
  company: string | null;
  description: string | null;
  signature: string;
  priority: string | null;
  critical: boolean | null;
  session: number | null;
}

export type CloseOutcome =
  | { kind: 'closed'; name: string; graceful: boolean; freed_mem: number }
  | { kind: 'still_running'; name: string; windows: number }
  | { kind: 'no_window'; name: string };

export type Severity = 'info' | 'warning' | 'critical';
export type Risk = 'low' | 'medium' | 'high';

export interface Finding {
  rule: string;
  severity: Severity;
  title: string;
  problem: string;
  component: string | null;
  pid: number | null;
  metric: string;
  impact: string;
  action: string;
  risk: Risk;
  requires_admin: boolean;
  reversible: boolean;
  reason: string;
}

export interface CleanupScanEntry {
  category: string;
  label: string;
  description: string;
  paths: string[];
  files: number;
  bytes: number;
  min_age_days: number;
  requires_admin: boolean;
  needs_confirmation: boolean;
  safe_auto: boolean;
  available: boolean;
  unavailable_reason: string | null;
}

export interface CleanupReport {
  category: string;
  deleted_files: number;
  freed_bytes: number;
  skipped_in_use: number;
  skipped_denied: number;
  removed_dirs: number;
  errors: string[];
  duration_ms: number;
}

export interface StartupEntry {
  id: string;
  name: string;
  source: string;
  source_label: string;
  command: string;
  exe: string | null;
  publisher: string | null;
  description: string | null;
  signed: boolean | null;
  enabled: boolean;
  requires_admin: boolean;
  recommendation: string;
  impact: string | null;
}

// One row of the operations journal, as the commands that journal answer it.
export interface OperationRecord {
  id: string;
  batch_id: string | null;
  category: string;
  description: string;
  risk: Risk;
  requires_admin: boolean;
  status: string;
  before: JsonValue;
  after: JsonValue;
  message: string | null;
  reversible: boolean;
  started_at: number;
  duration_ms: number | null;
  // History only: a change of this program is running the row now, so a
  // planned row is under way rather than interrupted.
  running?: boolean;
}

// What a command that changed the machine could not record: the change was
// made (and its answer is what it did), but a write after it failed. Null
// when everything was recorded.
export interface Unrecorded {
  unrecorded: string | null;
}

export interface ContextSnapshot {
  t?: number;
  ram_total?: number;
  ram_avail: number;
  cpu_avg_10s: number | null;
  disks: Array<[string, number]>;
}

export type ActionKind =
  | { type: 'clean'; category: string }
  | { type: 'close_process'; pid: number; start_time: number; name: string }
  | { type: 'disable_startup'; entry_id: string; name?: string };

export type ActionClass = 'safe_auto' | 'needs_confirmation' | 'advanced';

export interface PlanAction {
  id: string;
  kind: ActionKind;
  title: string;
  detail: string;
  class: ActionClass;
  risk: Risk;
  requires_admin: boolean;
  reversible: boolean;
  estimated_bytes: number | null;
  estimated_mem: number | null;
  preselected: boolean;
}

export interface OptimizationPlan {
  id: string;
  created_at: number;
  before: ContextSnapshot;
  diagnostics: Finding[];
  actions: PlanAction[];
}

export interface ActionOutcome {
  op_id?: string | null;
  action_id: string;
  title: string;
  message: string;
}

export interface OptimizationRun {
  id: string;
  started_at: number;
  finished_at: number;
  before: ContextSnapshot;
  after: ContextSnapshot;
  freed_bytes: number;
  ram_avail_delta: number;
  processes_closed: string[];
  startup_disabled: string[];
  completed: ActionOutcome[];
  skipped: ActionOutcome[];
  failed: ActionOutcome[];
  not_selected: string[];
  cancelled: boolean;
  // What the history could not record of what was done (absent in older runs).
  unrecorded?: string | null;
}

export interface NavigatePayload {
  intent: string | null;
  page: string;
}

export interface NotifyPayload {
  title: string;
  body: string;
}

// ---- game booster ---------------------------------------------------------------

export interface Game {
  id: string;
  name: string;
  source: string;
  install_dir: string;
  exe: string | null;
  launch_key?: string | null;
}

// The answer of `games_list`: the library, why the games added by hand are
// missing from it when their stored list cannot be read (else null), and the
// hand-added games a rule leaves out, each with why.
export interface GameLibrary {
  games: Game[];
  manual_games_error: string | null;
  manual_games_refused: RefusedManualGame[];
}

// A stored hand-added game the library leaves out.
export interface RefusedManualGame {
  name: string;
  exe: string;
  reason: string;
}

// A game the user registered by its executable.
export interface ManualGame {
  name: string;
  exe: string;
}

// What `game_add` stored: the whole list (the game added last), and whether
// the executable was listed already, in which case it kept its name unless
// a new one was given.
export interface GameAddResult {
  games: ManualGame[];
  already_listed: boolean;
}

export interface GameProfile {
  close_apps: string[];
  reduce_apps?: string[] | null;
  power_boost: boolean;
  priority_boost: boolean;
  known_exes?: string[];
}

export interface PowerBoostChoice {
  available: boolean;
  kind: 'scheme' | 'overlay' | null;
  current: string | null;
  target_guid?: string | null;
  target_name: string | null;
  reason: string | null;
}

export interface PowerInfo {
  schemes: Array<[guid: string, name: string, active: boolean]>;
  boost: PowerBoostChoice;
}

export type CheckLevel = 'ok' | 'info' | 'warn';

export interface PreflightCheck {
  id: string;
  level: CheckLevel;
  title: string;
  detail: string;
  fix: string | null;
}

export interface GraphicsState {
  exes: string[];
  hybrid: boolean;
  dedicated_name: string | null;
  gpu_high: boolean;
  windowed_supported: boolean;
  windowed_on: boolean;
}

export type GraphicsSetting = 'gpu' | 'windowed';

export interface BoostPreview {
  game: Game;
  // The default profile when the stored profiles cannot be read; then
  // `profile_error` says why.
  profile: GameProfile;
  profile_error: string | null;
  eligible: ProcessEntry[];
  power: PowerBoostChoice;
  checks: PreflightCheck[];
  graphics: GraphicsState;
  launchable: boolean;
  fps_available?: boolean;
  fps_reason?: string | null;
}

export interface FpsStats {
  frames?: number;
  fps_avg: number | null;
  fps_low1: number | null;
  frametime_avg_ms: number | null;
  frametime_p99_ms: number | null;
  frametime_sd_ms: number | null;
}

export interface SessionStats {
  samples: number;
  cpu_avg: number | null;
  cpu_max: number | null;
  gpu_avg?: number | null;
  gpu_max?: number | null;
  ram_avail_min?: number | null;
  pages_input_avg?: number | null;
  game_cpu_avg?: number | null;
  game_gpu_avg?: number | null;
  game_mem_max?: number | null;
  temp_max?: number | null;
  cpu_mhz_avg?: number | null;
  perf_limit_avg?: number | null;
  battery_samples?: number | null;
  fps?: FpsStats | null;
  gpu_adapter?: string | null;
  gpu_on_integrated?: boolean;
}

export type SessionMode = 'baseline' | 'boost';

export interface BoostSession {
  id: string;
  game: { id: string; name: string } & Partial<Game>;
  mode: SessionMode;
  started_at: number;
  ended_at: number | null;
  game_pid: number | null;
  game_seen: boolean;
  closed_apps: string[];
  not_closed: string[];
  reduced_apps: string[];
  power_applied: string | null;
  power_note: string | null;
  priority_applied: boolean;
  stats: SessionStats;
  fps_live: number | null;
  bottlenecks: string[];
  restore_notes: string[];
  fps_reason: string | null;
}

export interface StartOptions {
  game_id: string;
  close: Target[];
  reduce: string[];
  power: boolean;
  priority: boolean;
  launch: boolean;
  measure_only: boolean;
}

// One stored run; its report's shape depends on its kind (a game session's
// report is its BoostSession).
export interface RunRecord {
  id: string;
  kind: string;
  created_at: number;
  report: unknown;
}

// ---- work profiles, report and automation ---------------------------------------

export interface WorkProfile {
  id: string;
  name: string;
  description: string;
  preserve: string[];
  close: string[];
  power: string | null;
}

export interface WorkProfilePreview {
  profile: WorkProfile;
  to_close: Pick<ProcessEntry, 'pid' | 'start_time' | 'name' | 'mem'>[];
  power_available: boolean;
  power_note: string | null;
}

export interface WorkProfileResult {
  profile: string;
  closed: string[];
  not_closed: string[];
  power: string | null;
  // What the history could not record of what was done (absent in older runs).
  unrecorded?: string | null;
}

export interface ReportConsumer {
  pid: number;
  name: string;
  cpu_avg: number;
  mem: number;
  disk_rate: number;
}

export interface BusinessReport {
  generated_at: number;
  app_version: string;
  system: {
    hostname: string | null;
    os_name: string | null;
    os_display_version: string | null;
    os_build: string | null;
    cpu_name: string | null;
    uptime_s: number;
  };
  health: string[];
  maintenance: string[];
  ram_total: number;
  ram_avail: number;
  diagnostics: Pick<Finding, 'severity' | 'title' | 'metric' | 'action'>[];
  top_cpu: ReportConsumer[];
  top_mem: ReportConsumer[];
  events: OperationRecord[];
  failures: Pick<OperationRecord, 'id' | 'started_at' | 'description' | 'message'>[];
}

export type ReportFormat = 'json' | 'csv';

export interface AppProfileRule {
  exe: string;
  profile_id: string;
}

export interface AutomationConfig {
  daily_diagnostic: boolean;
  weekly_cleanup: boolean;
  weekly_startup_check: boolean;
  auto_boost: boolean;
  app_profiles: AppProfileRule[];
  last_diagnostic: number;
  last_cleanup: number;
  last_startup_check: number;
  known_startup: string[];
}

// One change of the automation settings (`automation_change`): only the
// fields it names change, over the document as stored; the answer is the
// stored document.
export interface AutomationChange {
  daily_diagnostic?: boolean;
  weekly_cleanup?: boolean;
  weekly_startup_check?: boolean;
  auto_boost?: boolean;
  add_rule?: AppProfileRule;
  remove_rule?: AppProfileRule;
}

// The system's file-open dialog, the one shell call besides the commands.
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
}
