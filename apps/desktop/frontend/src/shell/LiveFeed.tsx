// The live data feed: the newest monitor samples, the system information and
// the program's status. It is a store rather than a context value: each reader
// picks the figure it shows (`useLiveSelector`) and re-renders only when that
// figure changes, so a 1 Hz sample repaints one tile, not the whole page.
import {
  createContext,
  useContext,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { api, listenMetrics } from '../lib/api';
import { usePollResource } from '../lib/hooks';
import { appendSample, replaceWithHistory } from '../lib/live';
import type { AppStatus, MetricSample, SystemInfo } from '../lib/types';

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

// The samples, following the feed at most once per `intervalMs` (the newest
// list wins); the reader re-renders only when that copy moves.
export function useThrottledSamples(intervalMs: number): MetricSample[] {
  const store = useLiveStore();
  const [shown, setShown] = useState(() => store.get().samples);
  useEffect(() => {
    let lastApplied = Number.NEGATIVE_INFINITY;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let applied = store.get().samples;
    const apply = () => {
      timer = null;
      lastApplied = Date.now();
      applied = store.get().samples;
      setShown(applied);
    };
    const onChange = () => {
      if (timer || store.get().samples === applied) return;
      const wait = lastApplied + intervalMs - Date.now();
      if (wait <= 0) apply();
      else timer = setTimeout(apply, wait);
    };
    onChange();
    const unsubscribe = store.subscribe(onChange);
    return () => {
      unsubscribe();
      if (timer) clearTimeout(timer);
    };
  }, [store, intervalMs]);
  return shown;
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
