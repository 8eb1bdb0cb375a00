// Actions that may overlap, and changes to one stored document that must not.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from './errors';

function withKey(set: ReadonlySet<string>, key: string, on: boolean): ReadonlySet<string> {
  const next = new Set(set);
  if (on) next.add(key);
  else next.delete(key);
  return next;
}

export interface ParallelActions {
  // Whether the action of this key is still running.
  busy: (key: string) => boolean;
  // The error of the action that failed last.
  error: string | null;
  run: <R>(key: string, action: () => Promise<R>) => Promise<R | undefined>;
}

// Like a single keyed action, but each key is busy until its own action ends,
// so a second action started meanwhile does not clear the first one's spinner.
export function useParallelActions(): ParallelActions {
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(async <R,>(key: string, action: () => Promise<R>): Promise<R | undefined> => {
    setRunning((s) => withKey(s, key, true));
    setError(null);
    try {
      return await action();
    } catch (e) {
      setError(errorText(e));
      return undefined;
    } finally {
      setRunning((s) => withKey(s, key, false));
    }
  }, []);
  const busy = useCallback((key: string) => running.has(key), [running]);
  return { busy, error, run };
}

export interface StoredDocument<T, C> {
  // The page's copy: the last read, or the document the last change stored.
  doc: T | null;
  // Why the last read failed (the copy is then `fallback`), else null.
  readError: string | null;
  // Why the last change failed, else null.
  error: string | null;
  // The key of the change that failed last, so the page shows its refusal
  // beside what was asked.
  errorKey: string | null;
  pending: (key: string) => boolean;
  // Whether the core stored the change.
  change: (key: string, change: C) => Promise<boolean>;
  // Reads the document again (after its way back was taken).
  reload: () => void;
}

// A document the core changes field by field: each change names only what
// it changes and is made over the stored document, which the core answers.
// Changes go out one at a time, so the copy is always the answer of the last
// one; a refused change is shown and the copy read again.
export function useStoredDocument<T, C>(
  read: () => Promise<T>,
  send: (change: C) => Promise<T>,
  fallback: T,
): StoredDocument<T, C> {
  const [doc, setDoc] = useState<T | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [errorKey, setErrorKey] = useState<string | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const queue = useRef<Promise<void>>(Promise.resolve());
  const alive = useRef(true);
  const io = useRef({ read, send, fallback });
  useEffect(() => {
    io.current = { read, send, fallback };
  });

  const reread = useCallback(async () => {
    try {
      const d = await io.current.read();
      if (!alive.current) return;
      setDoc(d);
      setReadError(null);
    } catch (e) {
      if (!alive.current) return;
      setDoc(io.current.fallback);
      setReadError(errorText(e));
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    queue.current = queue.current.then(reread);
    return () => {
      alive.current = false;
    };
  }, [reread]);

  const change = useCallback(
    (key: string, c: C): Promise<boolean> => {
      setRunning((s) => withKey(s, key, true));
      setError(null);
      setErrorKey(null);
      const done = queue.current.then(async () => {
        try {
          const stored = await io.current.send(c);
          if (!alive.current) return true;
          setDoc(stored);
          // The core answered the stored document: it reads.
          setReadError(null);
          return true;
        } catch (e) {
          if (alive.current) {
            setError(errorText(e));
            setErrorKey(key);
          }
          await reread();
          return false;
        } finally {
          if (alive.current) setRunning((s) => withKey(s, key, false));
        }
      });
      queue.current = done.then(() => {});
      return done;
    },
    [reread],
  );

  const pending = useCallback((key: string) => running.has(key), [running]);
  const reload = useCallback(() => {
    setError(null);
    setErrorKey(null);
    queue.current = queue.current.then(reread);
  }, [reread]);
  return { doc, readError, error, errorKey, pending, change, reload };
}
