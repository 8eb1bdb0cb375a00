// The command client: one method per core command, each sending exactly the
// arguments the command reads. Pages call these, never invoke() by name.
import { invoke, listen, whileReopening, type Unlisten } from './bridge';
import type {
  AppStatus,
  AutomationChange,
  AutomationConfig,
  BoostPreview,
  BoostSession,
  BusinessReport,
  CleanupReport,
  CleanupScanEntry,
  CloseOutcome,
  Finding,
  GameLibrary,
  GameProfile,
  GraphicsSetting,
  GraphicsState,
  Lists,
  GameAddResult,
  MetricSample,
  NotifyPayload,
  OpenDialogOptions,
  OperationRecord,
  OptimizationPlan,
  OptimizationRun,
  PowerInfo,
  ProcessDetails,
  ProcessEntry,
  ReportFormat,
  RunRecord,
  Settings,
  SettingsChange,
  StartOptions,
  StartupEntry,
  StoredDocumentName,
  StoredDocumentReset,
  SystemInfo,
  Target,
  Unrecorded,
  WorkProfile,
  WorkProfilePreview,
  WorkProfileResult,
} from './wire';

export const api = {
  appStatus: () => invoke<AppStatus>('app_status'),
  systemInfo: () => invoke<SystemInfo>('system_info'),
  history: (secs: number) => invoke<MetricSample[]>('history', { secs }),
  processes: () => invoke<ProcessEntry[]>('processes'),
  processDetails: (target: Target) => invoke<ProcessDetails>('process_details', { target }),
  processClose: (target: Target) => invoke<CloseOutcome & Unrecorded>('process_close', { target }),
  processForce: (target: Target) => invoke<CloseOutcome & Unrecorded>('process_force', { target, confirm: true }),
  listsGet: () => invoke<Lists>('lists_get'),
  listSet: (name: string, list: 'protected' | 'optimize', member: boolean) =>
    invoke<Lists>('list_set', { name, list, member }),
  diagnostics: () => invoke<Finding[]>('diagnostics'),
  cleanupScan: () => invoke<CleanupScanEntry[]>('cleanup_scan'),
  cleanupRun: (categories: string[], confirmPermanent: boolean) =>
    invoke<CleanupReport[]>('cleanup_run', { categories, confirmPermanent }),
  startupList: () => invoke<StartupEntry[]>('startup_list'),
  startupSet: (id: string, enabled: boolean) => invoke<OperationRecord & Unrecorded>('startup_set', { id, enabled }),
  optimizePlan: () => invoke<OptimizationPlan>('optimize_plan'),
  optimizeExecute: (planId: string, actionIds: string[]) => invoke<OptimizationRun & Unrecorded>('optimize_execute', { planId, actionIds }),
  optimizeCancel: () => invoke<null>('optimize_cancel'),
  historyOps: (limit = 200) => invoke<OperationRecord[]>('history_ops', { limit }),
  historyRuns: (limit = 100) => invoke<RunRecord[]>('history_runs', { limit }),
  rollback: (id: string) => invoke<Unrecorded>('op_rollback', { id }),
  powerInfo: () => invoke<PowerInfo>('power_info'),
  openPowerSettings: () => invoke<null>('open_power_settings'),
  games: () => invoke<GameLibrary>('games_list'),
  gameAdd: (name: string, exe: string) => invoke<GameAddResult>('game_add', { name, exe }),
  gameRemove: (exe: string) => invoke<null>('game_remove', { exe }),
  gameProfileSave: (gameId: string, profile: Omit<GameProfile, 'known_exes'>) =>
    invoke<null>('game_profile_save', { gameId, profile }),
  boostPreview: (gameId: string) => invoke<BoostPreview>('boost_preview', { gameId }),
  boostStart: (options: StartOptions) => invoke<BoostSession>('boost_start', { options }),
  boostStop: () => invoke<BoostSession & Unrecorded>('boost_stop'),
  boostStatus: () => invoke<BoostSession | null>('boost_status'),
  gameGraphicsSet: (gameId: string, setting: GraphicsSetting, on: boolean) =>
    invoke<GraphicsState & Unrecorded>('game_graphics_set', { gameId, setting, on }),
  openSettingsPage: (page: string) => invoke<null>('open_settings_page', { page }),
  workProfiles: () => invoke<WorkProfile[]>('work_profiles'),
  workProfileSave: (profile: WorkProfile) => invoke<null>('work_profile_save', { profile }),
  workProfileReset: () => invoke<null>('work_profile_reset'),
  workProfilePreview: (id: string) => invoke<WorkProfilePreview>('work_profile_preview', { id }),
  workProfileApply: (id: string, targets: Target[], power: boolean) =>
    invoke<WorkProfileResult & Unrecorded>('work_profile_apply', { id, targets, power }),
  reportBuild: () => invoke<BusinessReport>('report_build'),
  // Answers the exported file's path.
  reportExport: (format: ReportFormat) => invoke<string>('report_export', { format }),
  revealReport: (path: string) => invoke<null>('reveal_report', { path }),
  automationGet: () => invoke<AutomationConfig>('automation_get'),
  automationSet: (config: AutomationConfig) => invoke<null>('automation_set', { config }),
  automationChange: (change: AutomationChange) => invoke<AutomationConfig>('automation_change', { change }),
  settingsGet: () => invoke<Settings>('settings_get'),
  settingsSet: (settings: Settings) => invoke<null>('settings_set', { settings }),
  settingsChange: (change: SettingsChange) => invoke<Settings>('settings_change', { change }),
  relaunchElevated: () => whileReopening(() => invoke<null>('relaunch_elevated')),
  // The system's file-open dialog: the chosen path, a list of paths
  // (multiple), or null when the user cancelled.
  openFileDialog: (options: OpenDialogOptions = {}) =>
    invoke<string | string[] | null>('plugin:dialog|open', { options: Object.freeze({ ...options }) }),
  storedDocumentReset: (name: StoredDocumentName) => invoke<StoredDocumentReset>('stored_document_reset', { name }),
};

export type Api = typeof api;

export const listenMetrics = (handler: (s: MetricSample) => void): Promise<Unlisten> =>
  listen<MetricSample>('metrics', handler);

export const listenNotify = (handler: (n: NotifyPayload) => void): Promise<Unlisten> =>
  listen<NotifyPayload>('notify', handler);
