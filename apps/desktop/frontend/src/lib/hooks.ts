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
  reload: () => void;
  setData: (d: T | undefined) => void;
}

export function usePollResource<T>(loader: () => Promise<T>, periodMs = 0): PollState<T> {
  const [data, setData] = useState<T | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const loaderRef = useRef(loader);
  loaderRef.current = loader;
  const alive = useRef(true);

  const reload = useCallback(() => {
    let p: Promise<T>;
    try {
      p = loaderRef.current();
    } catch (e) {
      p = Promise.reject(e);
    }
    p.then(
      (d) => {
        if (!alive.current) return;
        // An answer equal to the last one keeps the old value, so that readers
        // that compare by identity (memos, charts) do no work for it.
        setData((prev) => (sameJson(prev, d) ? prev : d));
        setError(null);
        setLoading(false);
      },
      (e) => {
        if (!alive.current) return;
        setError(errorText(e));
        setLoading(false);
      },
    );
  }, []);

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
      if (documentVisible()) reload();
    }, periodMs);
    return () => clearInterval(id);
  }, [periodMs, reload]);

  return { data, error, loading, reload, setData };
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

// The kit's names for these hooks; the `use` names let the linter check their callers.
export const pollResource = usePollResource;
export const runAction = useRunAction;
export const throttleValue = useThrottleValue;
