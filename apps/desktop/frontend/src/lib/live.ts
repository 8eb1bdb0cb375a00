// The live sample list: the newest monitor samples, oldest first, one per time
// stamp. Samples reach it from two roads (the "metrics" event and a `history`
// reload) that overlap around a return to visibility.
import type { MetricSample } from './wire';

export const LIVE_SAMPLE_CAP = 120;

// Merges two runs of samples: sorted by time, one sample per time stamp (the
// incoming one wins), only the newest `cap` kept.
export function mergeSamples(
  current: readonly MetricSample[],
  incoming: readonly MetricSample[],
  cap = LIVE_SAMPLE_CAP,
): MetricSample[] {
  const byTime = new Map<number, MetricSample>();
  for (const s of current) byTime.set(s.t, s);
  for (const s of incoming) byTime.set(s.t, s);
  const merged = [...byTime.values()].sort((a, b) => a.t - b.t);
  return merged.length > cap ? merged.slice(merged.length - cap) : merged;
}

// One "metrics" sample joins the list.
export function appendSample(current: readonly MetricSample[], sample: MetricSample): MetricSample[] {
  const last = current[current.length - 1];
  if (last && sample.t > last.t) {
    const next = current.length >= LIVE_SAMPLE_CAP ? current.slice(1) : current.slice();
    next.push(sample);
    return next;
  }
  return mergeSamples(current, [sample]);
}

// A `history` answer replaces the list; samples newer than its last one (events
// that arrived while the request was out) stay behind it.
export function replaceWithHistory(
  current: readonly MetricSample[],
  history: readonly MetricSample[],
): MetricSample[] {
  if (history.length === 0) return mergeSamples([], current);
  const lastHistory = history.reduce((m, s) => Math.max(m, s.t), -Infinity);
  return mergeSamples(
    current.filter((s) => s.t > lastHistory),
    history,
  );
}
