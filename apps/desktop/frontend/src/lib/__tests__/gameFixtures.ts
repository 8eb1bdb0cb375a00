// Game booster records for the tests: a session of one game with sound
// figures, changed only where a case needs it.
import type { BoostSession, SessionStats } from '../wire';

export const fps = (fps_avg: number, over: Partial<NonNullable<SessionStats['fps']>> = {}) => ({
  frames: 1000,
  fps_avg,
  fps_low1: fps_avg * 0.8,
  frametime_avg_ms: 1000 / fps_avg,
  frametime_p99_ms: 1250 / fps_avg,
  frametime_sd_ms: 1,
  ...over,
});

let seq = 0;
export function session(over: Omit<Partial<BoostSession>, 'stats'> & { stats?: Partial<SessionStats> } = {}): BoostSession {
  seq += 1;
  const { stats, ...rest } = over;
  return {
    id: `boost-${seq}`,
    game: { id: 'steam:1', name: 'Jogo' },
    mode: 'boost',
    started_at: seq * 1000,
    ended_at: seq * 1000 + 500,
    game_pid: 100,
    game_seen: true,
    closed_apps: [],
    not_closed: [],
    reduced_apps: [],
    power_applied: null,
    power_note: null,
    priority_applied: false,
    fps_live: null,
    bottlenecks: [],
    restore_notes: [],
    fps_reason: null,
    ...rest,
    stats: { samples: 30, cpu_avg: 40, cpu_max: 80, battery_samples: 0, ...stats },
  };
}

