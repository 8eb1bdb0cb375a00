import { describe, expect, it } from 'vitest';
import { appendSample, LIVE_SAMPLE_CAP, mergeSamples, replaceWithHistory } from '../live';
import type { MetricSample } from '../wire';

const at = (t: number, cpu = t): MetricSample => ({ t, cpu });
const times = (list: MetricSample[]) => list.map((s) => s.t);
const run = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => at(from + i));

describe('one sample per time stamp', () => {
  it.each<[string, MetricSample[], MetricSample[], number[]]>([
    // The event for t=5 arrives after a history answer that already held it.
    ['an event repeating the last history sample', run(1, 5), [at(5)], [1, 2, 3, 4, 5]],
    ['an event already in the middle of the list', run(1, 5), [at(3)], [1, 2, 3, 4, 5]],
    ['a late event is put in its place', [at(1), at(3)], [at(2)], [1, 2, 3]],
    ['a new event is appended', run(1, 3), [at(4)], [1, 2, 3, 4]],
  ])('appending %s', (_name, list, [event], expected) => {
    expect(times(appendSample(list, event))).toEqual(expected);
  });

  it('an appended duplicate replaces the older sample of that time', () => {
    const next = appendSample([at(1), at(2, 10)], at(2, 20));
    expect(next).toEqual([at(1), at(2, 20)]);
  });

  it.each<[string, MetricSample[], MetricSample[], number[]]>([
    ['history overlapping events that arrived meanwhile', [at(1), at(8), at(9)], run(4, 9), [4, 5, 6, 7, 8, 9]],
    ['events newer than the history stay behind it', [at(1), at(10), at(11)], run(4, 9), [4, 5, 6, 7, 8, 9, 10, 11]],
    ['older samples are dropped (the list is replaced)', run(1, 3), run(20, 22), [20, 21, 22]],
    ['an empty answer leaves the list as it was', run(1, 3), [], [1, 2, 3]],
  ])('reloading from %s', (_name, list, history, expected) => {
    expect(times(replaceWithHistory(list, history))).toEqual(expected);
  });

  it('never holds more than the newest 120', () => {
    let list = run(1, LIVE_SAMPLE_CAP);
    list = appendSample(list, at(LIVE_SAMPLE_CAP + 1));
    expect(list).toHaveLength(LIVE_SAMPLE_CAP);
    expect(list[0].t).toBe(2);
    expect(times(mergeSamples([], run(1, 300)))).toEqual(times(run(181, 300)));
  });
});
