// Records and rules of the business, history and settings pages: the work
// profiles, the machine report, the journal and the automation settings.
import { api } from './api';
import type { Finding, ProcessEntry, Risk, Target } from './types';
import type { Tone } from './labels';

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
}

export interface ReportConsumer {
  pid: number;
  name: string;
  cpu_avg: number;
  mem: number;
  disk_rate: number;
}

export interface OperationRecord {
  id: string;
  started_at: number;
  description: string;
  category: string;
  risk: Risk;
  status: string;
  message: string | null;
  after: unknown;
  duration_ms: number;
  reversible: boolean;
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

export interface RunRecord {
  id: string;
  kind: string;
  created_at: number;
  report: unknown;
}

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
  known_startup: unknown;
}

// The untyped command client's answers, read as the records above.
export const businessApi = {
  workProfiles: () => api.workProfiles() as Promise<WorkProfile[]>,
  workProfileSave: (p: WorkProfile) => api.workProfileSave(p),
  workProfileReset: () => api.workProfileReset(),
  workProfilePreview: (id: string) => api.workProfilePreview(id) as Promise<WorkProfilePreview>,
  workProfileApply: (id: string, targets: Target[], power: boolean) =>
    api.workProfileApply(id, targets, power) as Promise<WorkProfileResult>,
  reportBuild: () => api.reportBuild() as Promise<BusinessReport>,
  reportExport: (format: 'json' | 'csv') => api.reportExport(format) as Promise<string>,
  revealReport: (path: string) => api.revealReport(path),
  historyOps: () => api.historyOps(300) as Promise<OperationRecord[]>,
  historyRuns: () => api.historyRuns(50) as Promise<RunRecord[]>,
  rollback: (id: string) => api.rollback(id),
  automationGet: () => api.automationGet() as Promise<AutomationConfig>,
  automationSet: (c: AutomationConfig) => api.automationSet(c),
};

// One executable per line, LF or CR LF; surrounding spaces and blank lines go.
export function parsePolicyText(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
}

// Executable names compare without case, so rules are stored in lower case.
export function normaliseRuleExe(exe: string): string {
  return exe.trim().toLowerCase();
}

export const operationStatusLabels: Record<string, { label: string; tone: Tone }> = {
  planned: { label: 'Interrompida', tone: 'warn' },
  succeeded: { label: 'Concluída', tone: 'ok' },
  failed: { label: 'Falhou', tone: 'danger' },
  skipped: { label: 'Ignorada', tone: 'neutral' },
  rolled_back: { label: 'Revertida', tone: 'accent' },
};

export const operationCategoryLabels: Record<string, string> = {
  cleanup: 'Limpeza',
  startup: 'Inicialização',
  process: 'Processo',
  power: 'Energia',
  graphics: 'Gráficos',
};

export const runKindLabels: Record<string, string> = {
  optimize: 'Otimização rápida',
  cleanup: 'Limpeza',
  boost: 'Sessão de jogo',
  profile: 'Perfil de trabalho',
  diagnostic: 'Diagnóstico agendado',
};

const own = (table: object, key: string) => Object.prototype.hasOwnProperty.call(table, key);

// A value the tables do not know shows unchanged.
export function statusBadge(status: string): { label: string; tone: Tone } {
  return own(operationStatusLabels, status) ? operationStatusLabels[status] : { label: status, tone: 'neutral' };
}

export function categoryLabel(category: string): string {
  return own(operationCategoryLabels, category) ? operationCategoryLabels[category] : category;
}

export function runKindLabel(kind: string): string {
  return own(runKindLabels, kind) ? runKindLabels[kind] : kind;
}

// Only a finished change that the journal can undo offers "Reverter".
export function canRollback(op: Pick<OperationRecord, 'reversible' | 'status'>): boolean {
  return op.reversible === true && op.status === 'succeeded';
}

// The freed bytes a cleanup recorded, when its result holds them.
export function cleanupFreedBytes(op: Pick<OperationRecord, 'category' | 'after'>): number | null {
  if (op.category !== 'cleanup') return null;
  const a = op.after;
  if (a === null || typeof a !== 'object' || Array.isArray(a)) return null;
  const v = (a as Record<string, unknown>).freed_bytes;
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
