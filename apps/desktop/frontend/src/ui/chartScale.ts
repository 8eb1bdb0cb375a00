// The time-series chart's rows and its value axis: plain figures, shared by
// the chart and its drawing (which the chart loads later), so neither imports
// the other.
import { formatBytes, formatRate } from '../lib/format';

export type Row = { t: number } & Record<string, number | null>;

export type AxisKind = 'bytes' | 'rate' | 'number';

export interface AxisScale {
  top: number;
  ticks: number[];
  label: (v: number) => string;
}

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];
const TARGET_STEPS = 4;
const axisNumber = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 2 });

// The round step (1, 2, 2.5 or 5 times a power of ten) that cuts `span` into
// about TARGET_STEPS parts.
function niceStep(span: number, minStep = 0): number {
  const raw = Math.max(span / TARGET_STEPS, minStep, Number.MIN_VALUE);
  const e = Math.floor(Math.log10(raw));
  const base = 10 ** e;
  const f = raw / base;
  const nf = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
  return Math.max(nf * base, minStep);
}

// The value axis: ticks at round values of the unit the axis shows. Byte
// figures count in powers of 1024, so their axis picks one unit for all its
// labels (from the largest value) and steps at round numbers of that unit: "0,
// 4 GB, 8 GB, 12 GB", never "953,7 MB" or a mix of B/s and KB/s. With `max`
// the axis ends there; else at the first round step above the largest value.
export function axisScale(dataMax: number, kind: AxisKind, max: number | undefined, format: (v: number) => string): AxisScale {
  const top0 = max !== undefined && max > 0 ? max : Math.max(dataMax, 0);
  if (kind === 'number') {
    const step = niceStep(top0 > 0 ? top0 : 1);
    const top = max !== undefined && max > 0 ? max : Math.max(step, Math.ceil(top0 / step - 1e-9) * step);
    const ticks: number[] = [];
    for (let v = 0; v <= top + step * 1e-9; v += step) ticks.push(Number(v.toPrecision(12)));
    return { top, ticks, label: format };
  }
  let k = 0;
  while (k < UNITS.length - 1 && top0 >= 1024 ** (k + 1)) k++;
  const unit = 1024 ** k;
  const inUnit = top0 / unit;
  // Bytes do not split below one.
  const step = niceStep(inUnit > 0 ? inUnit : 1, k === 0 ? 1 : 0);
  const topInUnit = max !== undefined && max > 0 ? inUnit : Math.max(step, Math.ceil(inUnit / step - 1e-9) * step);
  const ticks: number[] = [];
  for (let v = 0; v <= topInUnit + step * 1e-9; v += step) ticks.push(Number(v.toPrecision(12)) * unit);
  const suffix = `${UNITS[k]}${kind === 'rate' ? '/s' : ''}`;
  return {
    top: topInUnit * unit,
    ticks,
    label: (v: number) => `${axisNumber.format(v / unit)} ${suffix}`,
  };
}

export function axisKindOf(format: ((v: number) => string) | undefined, axis: AxisKind | undefined): AxisKind {
  if (axis) return axis;
  if (format === formatBytes) return 'bytes';
  if (format === formatRate) return 'rate';
  return 'number';
}

export function dataMaxOf(rows: readonly Row[], series: readonly { key: string }[]): number {
  let m = 0;
  for (const r of rows) for (const s of series) {
    const v = r[s.key];
    if (v !== null && v !== undefined && v > m) m = v;
  }
  return m;
}
