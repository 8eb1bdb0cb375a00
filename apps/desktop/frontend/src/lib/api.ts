// The command client: one method per core command, each sending exactly the
// arguments the command reads. Pages call these, never invoke() by name.
import { invoke, listen, type Unlisten } from './bridge';
import type {
  AppStatus,
  CleanupReport,
  CleanupScanEntry,
  CloseOutcome,
  Finding,
  Lists,
  MetricSample,
  NotifyPayload,
  OperationRecord,
  OptimizationPlan,
  OptimizationRun,
  ProcessDetails,
  ProcessEntry,
  Settings,
  StartupEntry,
  SystemInfo,
  Target,
} from './types';

export const api = {
  appStatus: () => invoke<AppStatus>('app_status'),
  systemInfo: () => invoke<SystemInfo>('system_info'),
  history: (secs: number) => invoke<MetricSample[]>('history', { secs }),
  processes: () => invoke<ProcessEntry[]>('processes'),
  processDetails: (target: Target) => invoke<ProcessDetails>('process_details', { target }),
  processClose: (target: Target) => invoke<CloseOutcome>('process_close', { target }),
  processForce: (target: Target) => invoke<CloseOutcome>('process_force', { target, confirm: true }),
  listsGet: () => invoke<Lists>('lists_get'),
  listSet: (name: string, list: 'protected' | 'optimize', member: boolean) =>
    invoke<Lists>('list_set', { name, list, member }),
  diagnostics: () => invoke<Finding[]>('diagnostics'),
  cleanupScan: () => invoke<CleanupScanEntry[]>('cleanup_scan'),
  cleanupRun: (categories: string[], confirmPermanent: boolean) =>
    invoke<CleanupReport[]>('cleanup_run', { categories, confirmPermanent }),
  startupList: () => invoke<StartupEntry[]>('startup_list'),
  startupSet: (id: string, enabled: boolean) => invoke<OperationRecord>('startup_set', { id, enabled }),
  optimizePlan: () => invoke<OptimizationPlan>('optimize_plan'),
  optimizeExecute: (planId: string, actionIds: string[]) => invoke<OptimizationRun>('optimize_execute', { planId, actionIds }),
  optimizeCancel: () => invoke<null>('optimize_cancel'),
  historyOps: (limit = 200) => invoke<unknown[]>('history_ops', { limit }),
  historyRuns: (limit = 100) => invoke<unknown[]>('history_runs', { limit }),
  rollback: (id: string) => invoke<OperationRecord>('op_rollback', { id }),
  powerInfo: () => invoke<unknown>('power_info'),
  openPowerSettings: () => invoke<null>('open_power_settings'),
  games: () => invoke<unknown[]>('games_list'),
  gameAdd: (name: string, exe: string) => invoke<unknown>('game_add', { name, exe }),
  gameRemove: (exe: string) => invoke<unknown>('game_remove', { exe }),
  gameProfileSave: (gameId: string, profile: unknown) => invoke<unknown>('game_profile_save', { gameId, profile }),
  boostPreview: (gameId: string) => invoke<unknown>('boost_preview', { gameId }),
  boostStart: (options: unknown) => invoke<unknown>('boost_start', { options }),
  boostStop: () => invoke<unknown>('boost_stop'),
  boostStatus: () => invoke<unknown>('boost_status'),
  gameGraphicsSet: (gameId: string, setting: string, on: boolean) =>
    invoke<unknown>('game_graphics_set', { gameId, setting, on }),
  openSettingsPage: (page: string) => invoke<null>('open_settings_page', { page }),
  workProfiles: () => invoke<unknown[]>('work_profiles'),
  workProfileSave: (profile: unknown) => invoke<unknown>('work_profile_save', { profile }),
  workProfileReset: () => invoke<unknown>('work_profile_reset'),
  workProfilePreview: (id: string) => invoke<unknown>('work_profile_preview', { id }),
  workProfileApply: (id: string, targets: Target[], power: boolean) =>
    invoke<unknown>('work_profile_apply', { id, targets, power }),
  reportBuild: () => invoke<unknown>('report_build'),
  reportExport: (format: string) => invoke<unknown>('report_export', { format }),
  revealReport: (path: string) => invoke<null>('reveal_report', { path }),
  automationGet: () => invoke<unknown>('automation_get'),
  automationSet: (config: unknown) => invoke<null>('automation_set', { config }),
  settingsGet: () => invoke<Settings>('settings_get'),
  settingsSet: (settings: Settings) => invoke<null>('settings_set', { settings }),
  relaunchElevated: () => invoke<null>('relaunch_elevated'),
};

export type Api = typeof api;

export const listenMetrics = (handler: (s: MetricSample) => void): Promise<Unlisten> =>
  listen<MetricSample>('metrics', handler);

export const listenNotify = (handler: (n: NotifyPayload) => void): Promise<Unlisten> =>
  listen<NotifyPayload>('notify', handler);
