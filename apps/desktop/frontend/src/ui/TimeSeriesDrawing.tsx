// The drawing of the time-series chart: the one module that imports the
// charting library, loaded when a page first draws a chart.
import { useId } from 'react';
import { Area, AreaChart, CartesianGrid, ResponsiveContainer, Tooltip, XAxis, YAxis } from 'recharts';
import { formatTime } from '../lib/format';
import type { AxisScale, Row } from './chartScale';

export default function TimeSeriesDrawing({
  rows,
  series,
  scale,
  format,
  height,
}: {
  rows: Row[];
  series: ReadonlyArray<{ key: string; label: string; color: string }>;
  scale: AxisScale;
  format: (v: number) => string;
  height: number;
}) {
  const gid = useId().replace(/:/g, '');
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
            domain={[0, scale.top]}
            ticks={scale.ticks}
            width={56}
            interval={0}
            tick={(p: { x?: number | string; y?: number | string; payload?: { value?: number } }) => (
              // One line per label: the default tick text wraps long units.
              <text x={Number(p.x)} y={Number(p.y)} dy={4} textAnchor="end" fill="var(--muted)" fontSize={11}>
                {scale.label(Number(p.payload?.value ?? 0))}
              </text>
            )}
            axisLine={false}
            tickLine={false}
            allowDataOverflow
          />
          <Tooltip
            isAnimationActive={false}
            content={({ active, payload, label }) => {
              if (!active || !payload || payload.length === 0) return null;
              const first: unknown = payload[0]?.payload;
              const row = first && typeof first === 'object' && 't' in first ? (first as Row) : undefined;
              return (
                <div className="rounded-lg border border-line bg-surface px-2.5 py-1.5 text-xs text-fg shadow-lg">
                  <div className="mb-1 text-muted">{formatTime(Number(label ?? row?.t ?? 0))}</div>
                  {series.map((s) => {
                    const v = row ? row[s.key] : null;
                    return (
                      <div key={s.key} className="flex items-center gap-2">
                        <span className="inline-block h-2 w-2 rounded-full" style={{ background: s.color }} />
                        <span className="text-muted">{s.label}</span>
                        <span className="tabular ml-auto">{v === null || v === undefined ? 'n/d' : format(v)}</span>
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
