// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import type { MetricSample } from '../../lib/wire';

const h = vi.hoisted(() => ({
  history: vi.fn(),
  metrics: null as null | ((s: MetricSample) => void),
}));
vi.mock('../../lib/api', () => ({
  api: {
    history: h.history,
    systemInfo: () => new Promise(() => {}),
    appStatus: () => new Promise(() => {}),
  },
  listenMetrics: (fn: (s: MetricSample) => void) => {
    h.metrics = fn;
    return Promise.resolve(() => {
      h.metrics = null;
    });
  },
}));

import { LiveFeedProvider, useLiveFeed, type LiveFeed } from '../LiveFeed';

let feed: LiveFeed | null = null;
function Reader() {
  feed = useLiveFeed();
  return null;
}
const run = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => ({ t: a + i, cpu: 1 }));
let visibility: DocumentVisibilityState = 'visible';

beforeEach(() => {
  h.history.mockReset();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(cleanup);

describe('live feed', () => {
  it('keeps one sample per time stamp when events and a history reload overlap', async () => {
    h.history.mockResolvedValueOnce(run(1, 3));
    render(
      <LiveFeedProvider>
        <Reader />
      </LiveFeedProvider>,
    );
    await act(async () => {});
    expect(h.history).toHaveBeenCalledWith(60);
    expect(feed!.samples.map((s) => s.t)).toEqual([1, 2, 3]);

    // Back from hidden: the reload answers up to t=6 while the events of 5 and 6 also arrive.
    let answer!: (v: MetricSample[]) => void;
    h.history.mockReturnValueOnce(new Promise((r) => (answer = r)));
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(h.history).toHaveBeenCalledTimes(1);
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(h.history).toHaveBeenCalledTimes(2);
    act(() => h.metrics!({ t: 5 }));
    await act(async () => answer(run(2, 6)));
    act(() => h.metrics!({ t: 6 }));
    act(() => h.metrics!({ t: 7 }));
    expect(feed!.samples.map((s) => s.t)).toEqual([2, 3, 4, 5, 6, 7]);
    expect(feed!.latest?.t).toBe(7);
  });

  it('a failed history keeps the list as it was', async () => {
    h.history.mockResolvedValueOnce(run(1, 2)).mockRejectedValueOnce('falhou');
    render(
      <LiveFeedProvider>
        <Reader />
      </LiveFeedProvider>,
    );
    await act(async () => {});
    await act(async () => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(feed!.samples.map((s) => s.t)).toEqual([1, 2]);
  });
});
