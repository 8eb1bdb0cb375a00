// The live data feed: the newest monitor samples, the system information and
// the program's status. It is a store rather than a context value: each reader
// picks the figure it shows (`useLiveSelector`) and re-renders only when that
// figure changes, so a 1 Hz sample repaints one tile, not the whole page.
import {
  createContext,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { api, listenMetrics } from '../lib/api';
import { usePollResource } from '../lib/hooks';
import { appendSample, replaceWithHistory } from '../lib/live';
import type { AppStatus, MetricSample, SystemInfo } from '../lib/wire';

export interface LiveFeed {
  samples: MetricSample[];
  latest: MetricSample | null;
  info: SystemInfo | null;
  status: AppStatus | null;
}

const EMPTY: LiveFeed = { samples: [], latest: null, info: null, status: null };

export class LiveStore {
  private state: LiveFeed = EMPTY;
  private listeners = new Set<() => void>();

  get = (): LiveFeed => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  // The feed changes (and readers hear of it) only when one of its parts does.
  update(change: Partial<Omit<LiveFeed, 'latest'>>) {
    const next = { ...this.state, ...change };
    if (next.samples === this.state.samples && next.info === this.state.info && next.status === this.state.status) return;
    next.latest = next.samples.length > 0 ? next.samples[next.samples.length - 1] : null;
    this.state = next;
    for (const l of [...this.listeners]) l();
  }
}

const LiveFeedContext = createContext<LiveStore>(new LiveStore());

export function useLiveStore(): LiveStore {
  return useContext(LiveFeedContext);
}

// The whole feed: a reader of this re-renders on every sample.
export function useLiveFeed(): LiveFeed {
  const store = useLiveStore();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// One figure of the feed; the reader re-renders only when `equal` says the
// figure changed (by default: a different value).
export function useLiveSelector<T>(select: (feed: LiveFeed) => T, equal: (a: T, b: T) => boolean = Object.is): T {
  const store = useLiveStore();
  const memo = useRef<{ feed: LiveFeed; value: T } | null>(null);
  const selectRef = useRef(select);
  const equalRef = useRef(equal);
  useEffect(() => {
    selectRef.current = select;
    equalRef.current = equal;
  });
  const snapshot = () => {
    const feed = store.get();
    const prev = memo.current;
    if (prev && prev.feed === feed) return prev.value;
    const value = selectRef.current(feed);
    if (prev && equalRef.current(prev.value, value)) {
      memo.current = { feed, value: prev.value };
      return prev.value;
    }
    memo.current = { feed, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, snapshot, snapshot);
}

// The samples as a trend shows them: they follow the feed at most once per
// `intervalMs`, measured between the newest samples' own time stamps, so that
// the trend moves in the same update (and the same frame) as the figures of the
// sample that moves it, with no timer of its own while samples keep coming. A
// list left waiting (the feed stopped) is shown once the interval has passed on
// the clock, with some slack so that this never races the next sample.
export class SampleThrottle {
  private applied: MetricSample[];
  private appliedAt: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly store: LiveStore,
    private readonly intervalMs: number,
    private readonly now: () => number = Date.now,
  ) {
    this.applied = store.get().samples;
  }

  get = (): MetricSample[] => this.applied;

  subscribe = (notify: () => void): (() => void) => {
    const onChange = () => {
      if (this.step(notify)) notify();
    };
    const unsubscribe = this.store.subscribe(onChange);
    onChange();
    return () => {
      unsubscribe();
      this.clearTimer();
    };
  };

  private clearTimer() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  // Whether the shown list moved.
  private step(notify: () => void): boolean {
    const samples = this.store.get().samples;
    if (samples === this.applied) return false;
    const now = this.now();
    const newest = (list: readonly MetricSample[]) => (list.length > 0 ? list[list.length - 1].t : null);
    const shownT = newest(this.applied);
    const nextT = newest(samples);
    const appliedAt = this.appliedAt;
    const due =
      appliedAt === null ||
      shownT === null ||
      (nextT !== null && nextT - shownT >= this.intervalMs) ||
      now - appliedAt >= this.intervalMs;
    if (due) {
      this.clearTimer();
      this.applied = samples;
      this.appliedAt = now;
      return true;
    }
    if (!this.timer) {
      const wait = appliedAt + this.intervalMs * 1.5 - now;
      this.timer = setTimeout(() => {
        this.timer = null;
        if (this.step(notify)) notify();
      }, Math.max(wait, 0));
    }
    return false;
  }
}

export function useThrottledSamples(intervalMs: number): MetricSample[] {
  const store = useLiveStore();
  const throttle = useMemo(() => new SampleThrottle(store, intervalMs), [store, intervalMs]);
  return useSyncExternalStore(throttle.subscribe, throttle.get, throttle.get);
}

const HISTORY_SECS = 60;

export function LiveFeedProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new LiveStore());
  const info = usePollResource(api.systemInfo, 30_000).data ?? null;
  const status = usePollResource(api.appStatus, 5_000).data ?? null;

  useEffect(() => {
    store.update({ info, status });
  }, [store, info, status]);

  useEffect(() => {
    let alive = true;
    const reload = () => {
      api.history(HISTORY_SECS).then(
        (h) => {
          if (alive && Array.isArray(h)) store.update({ samples: replaceWithHistory(store.get().samples, h) });
        },
        () => {},
      );
    };
    reload();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') reload();
    };
    document.addEventListener('visibilitychange', onVisibility);
    let unlisten: (() => void) | null = null;
    listenMetrics((s) => {
      if (alive && s && typeof s.t === 'number') store.update({ samples: appendSample(store.get().samples, s) });
    }).then((u) => {
      if (alive) unlisten = u;
      else u();
    });
    return () => {
      alive = false;
      document.removeEventListener('visibilitychange', onVisibility);
      unlisten?.();
    };
  }, [store]);

  return <LiveFeedContext.Provider value={store}>{children}</LiveFeedContext.Provider>;
}
