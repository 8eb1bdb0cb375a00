import type { Language, Risk, Severity } from './wire';

export type Tone = 'neutral' | 'accent' | 'ok' | 'warn' | 'danger';

export const riskLabels: Record<Risk, { tone: Tone; label: string }> = {
  low: { tone: 'ok', label: 'Risco baixo' },
  medium: { tone: 'warn', label: 'Risco médio' },
  high: { tone: 'danger', label: 'Risco alto' },
};

// A word the table does not know (a newer core's) shows as it came, untoned.
export function labelOf<K extends string>(table: Record<K, { tone: Tone; label: string }>, key: K): { tone: Tone; label: string } {
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : { tone: 'neutral', label: key };
}

export const severityLabels: Record<Severity, { tone: Tone; label: string }> = {
  info: { tone: 'accent', label: 'Informação' },
  warning: { tone: 'warn', label: 'Atenção' },
  critical: { tone: 'danger', label: 'Crítico' },
};

export const pageIds = [
  'dashboard',
  'quick',
  'game',
  'business',
  'processes',
  'cleanup',
  'startup',
  'monitoring',
  'history',
  'settings',
] as const;
export type PageId = (typeof pageIds)[number];

export function isPageId(v: unknown): v is PageId {
  return typeof v === 'string' && (pageIds as readonly string[]).includes(v);
}

type NavKey = PageId | 'na' | 'cancel' | 'confirm' | 'refresh';

export const navLabels: Record<Language, Record<NavKey, string>> = {
  'pt-BR': {
    dashboard: 'Dashboard',
    quick: 'Otimização rápida',
    game: 'Game Booster',
    business: 'Business Mode',
    processes: 'Processos',
    cleanup: 'Limpeza',
    startup: 'Inicialização',
    monitoring: 'Monitoramento',
    history: 'Histórico',
    settings: 'Configurações',
    na: 'Não disponível',
    cancel: 'Cancelar',
    confirm: 'Confirmar',
    refresh: 'Atualizar',
  },
  en: {
    dashboard: 'Dashboard',
    quick: 'Quick optimization',
    game: 'Game Booster',
    business: 'Business Mode',
    processes: 'Processes',
    cleanup: 'Cleanup',
    startup: 'Startup',
    monitoring: 'Monitoring',
    history: 'History',
    settings: 'Settings',
    na: 'Not available',
    cancel: 'Cancel',
    confirm: 'Confirm',
    refresh: 'Refresh',
  },
};

export function navLabel(language: Language, key: NavKey): string {
  return (navLabels[language] ?? navLabels['pt-BR'])[key];
}
