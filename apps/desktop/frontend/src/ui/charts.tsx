import { memo, useId, useMemo } from 'react';
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatTime } from '../lib/format';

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

type Row = { t: number } & Record<string, number | null>;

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

interface ChartProps<S> {
  data: readonly S[];
  series: readonly Series<S>[];
  unit?: string;
  max?: number;
  format?: (v: number) => string;
  height?: number;
}

function TimeSeriesChartImpl<S extends { t: number }>({ data, series, unit = '', max, format, height = 160 }: ChartProps<S>) {
  const gid = useId().replace(/:/g, '');
  const rows = useMemo(() => chartRows(data, series), [data, series]);
  const fmt = (v: number) => (format ? format(v) : `${Math.round(v)}${unit}`);
  const placeholder = chartPlaceholder(rows, series);
  if (placeholder) {
    return (
      <div style={{ height }} className="flex items-center justify-center text-sm text-muted">
        {placeholder}
      </div>
    );
  }
  return (
    <div style={{ height }} className="w-full">
      <ResponsiveContainer width="100%" height={height}>
        <AreaChart data={rows} margin={{ top: 4, right: 4, bottom: 0, left: 0 }}>
          <defs>
            {series.map((s) => (
              <linearGradient key={s.key} id={`${gid}-${s.key}`} x1="0" y1="0" x2="0" y2="1">
                <stop offset="0%" stopColor={s.color} stopOpacity={0.35} />
                <stop offset="100%" stopColor={s.color} stopOpacity={0} />
              </linearGradient>
            ))}
          </defs>
          <CartesianGrid vertical={false} stroke="var(--border)" strokeDasharray="3" />
          <XAxis
            dataKey="t"
            type="number"
            scale="time"
            domain={['dataMin', 'dataMax']}
            tickFormatter={(t: number) => formatTime(t)}
            minTickGap={60}
            tick={{ fill: 'var(--muted)', fontSize: 11 }}
            axisLine={false}
            tickLine={false}
          />
          <YAxis
            domain={[0, max ?? 'auto']}
            width={56}
            interval={0}
            tick={(p: { x?: number | string; y?: number | string; payload?: { value?: number } }) => (
              // One line per label: the default tick text wraps long units.
              <text x={Number(p.x)} y={Number(p.y)} dy={4} textAnchor="end" fill="var(--muted)" fontSize={11}>
                {fmt(Number(p.payload?.value ?? 0))}
              </text>
            )}
            axisLine={false}
            tickLine={false}
            allowDataOverflow={max !== undefined}
          />
          <Tooltip
            isAnimationActive={false}
            content={({ active, payload, label }) => {
              if (!active || !payload || payload.length === 0) return null;
              const row = payload[0]?.payload as Row | undefined;
              return (
                <div className="rounded-lg border border-line bg-surface px-2.5 py-1.5 text-xs text-fg shadow-lg">
                  <div className="mb-1 text-muted">{formatTime(Number(label ?? row?.t ?? 0))}</div>
                  {series.map((s) => {
                    const v = row ? row[s.key] : null;
                    return (
                      <div key={s.key} className="flex items-center gap-2">
                        <span className="inline-block h-2 w-2 rounded-full" style={{ background: s.color }} />
                        <span className="text-muted">{s.label}</span>
                        <span className="tabular ml-auto">{v === null || v === undefined ? 'n/d' : fmt(v)}</span>
                      </div>
                    );
                  })}
                </div>
              );
            }}
          />
          {series.map((s) => (
            <Area
              key={s.key}
              dataKey={s.key}
              name={s.label}
              type="monotone"
              stroke={s.color}
              strokeWidth={1.6}
              fill={`url(#${gid}-${s.key})`}
              connectNulls
              dot={false}
              activeDot={false}
              isAnimationActive={false}
            />
          ))}
        </AreaChart>
      </ResponsiveContainer>
    </div>
  );
}

// Redrawn only when the data, the top or the height change.
export const TimeSeriesChart = memo(
  TimeSeriesChartImpl,
  (a, b) => a.data === b.data && a.max === b.max && a.height === b.height,
) as typeof TimeSeriesChartImpl;
