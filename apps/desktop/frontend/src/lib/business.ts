// Records and rules of the business, history and settings pages: the work
// profiles, the machine report, the journal and the automation settings.
import type { OperationRecord } from './wire';
import type { Tone } from './labels';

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
  // An undo left under way: the start or a new "Reverter" ends it.
  rolling_back: { label: 'Reversão pendente', tone: 'warn' },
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

// A planned row that a change of the running program holds is under way;
// one that none holds was left by a run that ended in its middle.
export const runningLabel: { label: string; tone: Tone } = { label: 'Em andamento', tone: 'accent' };

// A value the tables do not know shows unchanged.
export function statusBadge(status: string, running = false): { label: string; tone: Tone } {
  if (running && status === 'planned') return runningLabel;
  return own(operationStatusLabels, status) ? operationStatusLabels[status] : { label: status, tone: 'neutral' };
}

export function categoryLabel(category: string): string {
  return own(operationCategoryLabels, category) ? operationCategoryLabels[category] : category;
}

export function runKindLabel(kind: string): string {
  return own(runKindLabels, kind) ? runKindLabels[kind] : kind;
}

// A finished change that the journal can undo offers "Reverter", and so does
// an undo left pending (the core ends it first, as the next start would).
export function canRollback(op: Pick<OperationRecord, 'reversible' | 'status'>): boolean {
  return op.reversible === true && (op.status === 'succeeded' || op.status === 'rolling_back');
}

// The freed bytes a cleanup recorded, when its result holds them.
export function cleanupFreedBytes(op: Pick<OperationRecord, 'category' | 'after'>): number | null {
  if (op.category !== 'cleanup') return null;
  const a = op.after;
  if (a === null || typeof a !== 'object' || Array.isArray(a)) return null;
  const v = a.freed_bytes;
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}
