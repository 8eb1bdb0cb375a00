// Hooks through which pages run commands. Polling costs nothing while the
// window is hidden or minimised: a tick that finds the document hidden skips.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './errors';

export function documentVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState === 'visible';
}

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === undefined || b === undefined) return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

export interface PollState<T> {
  data: T | undefined;
  error: string | null;
  loading: boolean;
  // When the last answer (or failure) arrived, in Unix ms: it changes at every
  // answer, also when the data stays the same, so views that follow the clock
  // move at each poll.
  answeredAt: number | null;
  reload: () => void;
  setData: (d: T | undefined) => void;
}

// Loads at mount and every period while the document is visible. One call at a
// time: a tick that finds the last call unanswered skips, so a slow core never
// gets a queue of polls; a reload asked meanwhile runs once that call answers,
// so it still sees what happened after it was asked.
export function usePollResource<T>(loader: () => Promise<T>, periodMs = 0): PollState<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [answeredAt, setAnsweredAt] = useState<number | null>(null);
  const loaderRef = useRef(loader);
  loaderRef.current = loader;
  const alive = useRef(true);
  const inFlight = useRef(false);
  const again = useRef(false);

  const call = useCallback(() => {
    inFlight.current = true;
    again.current = false;
    let p: Promise<T>;
    try {
      p = loaderRef.current();
    } catch (e) {
      p = Promise.reject(e);
    }
    const settle = () => {
      inFlight.current = false;
      if (!alive.current) return false;
      setAnsweredAt(Date.now());
      setLoading(false);
      return true;
    };
    p.then(
      (d) => {
        if (!settle()) return;
        // An answer equal to the last one keeps the old value, so that readers
        // that compare by identity (memos, charts) do no work for it.
        setData((prev) => (sameJson(prev, d) ? prev : d));
        setError(null);
      },
      (e) => {
        if (!settle()) return;
        setError(errorText(e));
      },
    ).finally(() => {
      if (alive.current && again.current && !inFlight.current) call();
    });
  }, []);

  const reload = useCallback(() => {
    if (inFlight.current) again.current = true;
    else call();
  }, [call]);

  useEffect(() => {
    alive.current = true;
    reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  useEffect(() => {
    if (periodMs <= 0) return;
    const id = setInterval(() => {
      if (documentVisible() && !inFlight.current) call();
    }, periodMs);
    return () => clearInterval(id);
  }, [periodMs, call]);

  return { data, error, loading, answeredAt, reload, setData };
}

export interface ActionState {
  busy: string | null;
  error: string | null;
  setError: (e: string | null) => void;
  run: <R>(key: string, action: () => Promise<R>) => Promise<R | undefined>;
}

export function useRunAction(): ActionState {
  const [busy, setBusy] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async <R,>(key: string, action: () => Promise<R>): Promise<R | undefined> => {
    setBusy(key);
    setError(null);
    try {
      return await action();
    } catch (e) {
      setError(errorText(e));
      return undefined;
    } finally {
      setBusy(null);
    }
  }, []);
  return { busy, error, setError, run };
}

// Follows a changing value at most once per interval; the newest change wins.
// The first value is not an update, so the first change shows at once.
export function useThrottleValue<T>(value: T, intervalMs: number): T {
  const [shown, setShown] = useState(value);
  const lastApplied = useRef(Number.NEGATIVE_INFINITY);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(value);
  const appliedValue = useRef(value);
  latest.current = value;

  useEffect(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (Object.is(value, appliedValue.current)) return;
    const apply = () => {
      timer.current = null;
      lastApplied.current = Date.now();
      appliedValue.current = latest.current;
      setShown(() => latest.current);
    };
    const wait = lastApplied.current + intervalMs - Date.now();
    if (wait <= 0) apply();
    else timer.current = setTimeout(apply, wait);
  }, [value, intervalMs]);

  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  return shown;
}
