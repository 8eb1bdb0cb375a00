import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { api, listenMetrics } from '../lib/api';
import { pollResource } from '../lib/hooks';
import { appendSample, replaceWithHistory } from '../lib/live';
import type { AppStatus, MetricSample, SystemInfo } from '../lib/types';

export interface LiveFeed {
  samples: MetricSample[];
  latest: MetricSample | null;
  info: SystemInfo | null;
  status: AppStatus | null;
}

const LiveFeedContext = createContext<LiveFeed>({ samples: [], latest: null, info: null, status: null });

export function useLiveFeed(): LiveFeed {
  return useContext(LiveFeedContext);
}

const HISTORY_SECS = 60;

export function LiveFeedProvider({ children }: { children: ReactNode }) {
  const info = pollResource(api.systemInfo, 30_000).data ?? null;
  const status = pollResource(api.appStatus, 5_000).data ?? null;
  const [samples, setSamples] = useState<MetricSample[]>([]);

  useEffect(() => {
    let alive = true;
    const reload = () => {
      api.history(HISTORY_SECS).then(
        (h) => {
          if (alive && Array.isArray(h)) setSamples((cur) => replaceWithHistory(cur, h));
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
      if (alive && s && typeof s.t === 'number') setSamples((cur) => appendSample(cur, s));
    }).then((u) => {
      if (alive) unlisten = u;
      else u();
    });
    return () => {
      alive = false;
      document.removeEventListener('visibilitychange', onVisibility);
      unlisten?.();
    };
  }, []);

  const latest = samples.length > 0 ? samples[samples.length - 1] : null;
  const value = useMemo(() => ({ samples, latest, info, status }), [samples, latest, info, status]);
  return <LiveFeedContext.Provider value={value}>{children}</LiveFeedContext.Provider>;
}
