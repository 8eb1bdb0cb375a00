import { lazy, memo, Suspense, useMemo } from 'react';
import { axisKindOf, axisScale, dataMaxOf, type AxisKind, type Row } from './chartScale';

export interface SparkGeometry {
  line: string;
  area: string;
}

// The drawing is 100 units wide and `height` high; missing values leave no
// point, and fewer than two points draw nothing.
export function sparkGeometry(
  values: ReadonlyArray<number | null | undefined>,
  height: number,
  max?: number,
): SparkGeometry | null {
  const pts: Array<[number, number]> = [];
  values.forEach((v, i) => {
    if (v !== null && v !== undefined && Number.isFinite(v)) pts.push([i, v]);
  });
  if (pts.length < 2) return null;
  const top = max !== undefined && max > 0 ? max : Math.max(1, ...pts.map(([, v]) => v));
  const span = Math.max(values.length - 1, 1);
  const round1 = (n: number) => Math.round(n * 10) / 10;
  const xy = pts.map(([i, v]) => {
    const x = round1((i / span) * 100);
    const y = round1(height - (Math.min(v, top) / top) * (height - 2) - 1);
    return [x, y] as const;
  });
  const line = xy.map(([x, y], k) => `${k === 0 ? 'M' : 'L'}${x},${y}`).join(' ');
  const area = `${line} L${xy[xy.length - 1][0]},${height} L${xy[0][0]},${height} Z`;
  return { line, area };
}

function SparklineImpl({
  values,
  max,
  color = 'var(--accent)',
  height = 36,
}: {
  values: ReadonlyArray<number | null | undefined>;
  max?: number;
  color?: string;
  height?: number;
}) {
  const geo = useMemo(() => sparkGeometry(values, height, max), [values, height, max]);
  if (!geo) return <div style={{ height }} aria-hidden />;
  return (
    <svg
      viewBox={`0 0 100 ${height}`}
      preserveAspectRatio="none"
      width="100%"
      height={height}
      aria-hidden
      className="block overflow-visible"
    >
      <path d={geo.area} fill={color} fillOpacity={0.1} stroke="none" />
      <path d={geo.line} fill="none" stroke={color} strokeWidth={1.5} vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export const Sparkline = memo(SparklineImpl);

export interface Series<S> {
  key: string;
  label: string;
  color: string;
  get: (sample: S) => number | null | undefined;
}

export function chartRows<S extends { t: number }>(data: readonly S[], series: readonly Series<S>[]): Row[] {
  return data.map((s) => {
    const row: Row = { t: s.t } as Row;
    for (const ser of series) {
      const v = ser.get(s);
      row[ser.key] = v === null || v === undefined || !Number.isFinite(v) ? null : v;
    }
    return row;
  });
}

// Text in the chart's place when there is nothing to draw, else null.
export function chartPlaceholder(rows: readonly Row[], series: readonly { key: string }[]): string | null {
  const any = rows.some((r) => series.some((s) => r[s.key] !== null));
  if (any) return null;
  return rows.length < 2 ? 'Coletando amostras…' : 'Não disponível neste computador';
}

export interface ChartProps<S> {
  data: readonly S[];
  series: readonly Series<S>[];
  unit?: string;
  max?: number;
  format?: (v: number) => string;
  height?: number;
  // How the value axis counts; by default bytes for formatBytes, bytes per
  // second for formatRate, plain numbers otherwise.
  axis?: AxisKind;
}

// The charting library is loaded with the first chart drawn, so that pages
// without one (the dashboard among them) do not pay for it.
const ChartDrawing = lazy(() => import('./TimeSeriesDrawing'));

function TimeSeriesChartImpl<S extends { t: number }>({ data, series, unit = '', max, format, height = 160, axis }: ChartProps<S>) {
  const rows = useMemo(() => chartRows(data, series), [data, series]);
  const placeholder = chartPlaceholder(rows, series);
  if (placeholder) {
    return (
      <div style={{ height }} className="flex items-center justify-center text-sm text-muted">
        {placeholder}
      </div>
    );
  }
  const fmt = format ?? ((v: number) => `${Math.round(v)}${unit}`);
  const scale = axisScale(dataMaxOf(rows, series), axisKindOf(format, axis), max, fmt);
  return (
    <div>
      {series.length > 1 && (
        <div className="mb-1 flex flex-wrap gap-x-4 gap-y-1 text-xs text-muted" aria-hidden>
          {series.map((s) => (
            <span key={s.key} className="inline-flex items-center gap-1.5">
              <span className="inline-block h-2 w-2 rounded-full" style={{ background: s.color }} />
              {s.label}
            </span>
          ))}
        </div>
      )}
      <Suspense fallback={<div style={{ height }} />}>
        <ChartDrawing rows={rows} series={series} scale={scale} format={fmt} height={height} />
      </Suspense>
    </div>
  );
}

// Redrawn only when the data, the top or the height change.
export const TimeSeriesChart = memo(
  TimeSeriesChartImpl,
  (a, b) => a.data === b.data && a.max === b.max && a.height === b.height,
) as typeof TimeSeriesChartImpl;
