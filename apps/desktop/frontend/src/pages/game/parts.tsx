// Small pieces the game page's cards share.
import type { ReactNode } from 'react';
import { sessionModeLabel } from '../../lib/game';
import { formatNumber, NOT_AVAILABLE, numberFormat } from '../../lib/format';
import type { BoostSession, SessionStats } from '../../lib/wire';
import { Badge } from '../../ui/kit';

// A session record read before its first figures has no stats yet.
export const NO_STATS: SessionStats = { samples: 0, cpu_avg: null, cpu_max: null };

export const ms = (v: number | null | undefined) =>
  typeof v === 'number' && Number.isFinite(v) ? `${formatNumber(v)} ms` : NOT_AVAILABLE;

export const joinOrNone = (list: readonly string[] | null | undefined) => (list && list.length ? list.join(', ') : 'Nenhum');

export function fpsPair(s: BoostSession): string {
  const fps = s.stats?.fps;
  return fps ? `${formatNumber(fps.fps_avg)} / ${formatNumber(fps.fps_low1)}` : NOT_AVAILABLE;
}

export function rounded(v: number | null | undefined, unit: string): string {
  return typeof v === 'number' && Number.isFinite(v) ? `${numberFormat(0, 0).format(Math.round(v))}${unit}` : NOT_AVAILABLE;
}

// The rows of the last line close the card without a rule under them.
export function Columns({ children }: { children: ReactNode }) {
  return (
    <div className="grid grid-cols-1 gap-x-6 md:grid-cols-3 md:[&>*:nth-last-child(-n+3)]:border-b-0">{children}</div>
  );
}

// Card titles are set in capitals; the mode keeps its own spelling.
export function ModeBadge({ mode }: { mode: string }) {
  return (
    <span className="tracking-normal normal-case">
      <Badge tone={mode === 'baseline' ? 'neutral' : 'accent'}>{sessionModeLabel(mode)}</Badge>
    </span>
  );
}
