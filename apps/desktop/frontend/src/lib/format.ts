// pt-BR formatters: ',' is the decimal mark, '.' groups thousands.

export const NOT_AVAILABLE = 'Não disponível';

type Maybe = number | null | undefined;

function missing(v: Maybe): v is null | undefined {
  return v === null || v === undefined || !Number.isFinite(v);
}

// One pt-BR number format per number of decimals, made once.
const numberFormats = new Map<string, Intl.NumberFormat>();
export function numberFormat(min: number, max: number): Intl.NumberFormat {
  const key = `${min}:${max}`;
  let f = numberFormats.get(key);
  if (!f) {
    f = new Intl.NumberFormat('pt-BR', { minimumFractionDigits: min, maximumFractionDigits: max });
    numberFormats.set(key, f);
  }
  return f;
}

const BYTE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatBytes(bytes: Maybe): string {
  if (missing(bytes)) return NOT_AVAILABLE;
  let v = Math.abs(bytes);
  let unit = 0;
  while (v >= 1024 && unit < BYTE_UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  const text = unit === 0 ? numberFormat(0, 0).format(v) : numberFormat(0, 1).format(v);
  return `${bytes < 0 ? '-' : ''}${text} ${BYTE_UNITS[unit]}`;
}

export function formatRate(bytesPerSecond: Maybe): string {
  if (missing(bytesPerSecond)) return NOT_AVAILABLE;
  return `${formatBytes(bytesPerSecond)}/s`;
}

export function formatPercent(v: Maybe, decimals = 0): string {
  if (missing(v)) return NOT_AVAILABLE;
  return `${numberFormat(decimals, decimals).format(v)}%`;
}

export function formatNumber(v: Maybe): string {
  if (missing(v)) return NOT_AVAILABLE;
  return numberFormat(0, 1).format(v);
}

export function formatUptime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const d = Math.floor(s / 86400);
  const h = Math.floor((s % 86400) / 3600);
  const m = Math.floor((s % 3600) / 60);
  if (d > 0) return `${d}d ${h}h ${m}min`;
  if (h > 0) return `${h}h ${m}min`;
  return `${m}min`;
}

const dateTimeFormat = new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'medium' });
const timeFormat = new Intl.DateTimeFormat('pt-BR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });

export function formatDateTime(ms: number): string {
  return dateTimeFormat.format(new Date(ms));
}

export function formatTime(ms: number): string {
  return timeFormat.format(new Date(ms));
}
