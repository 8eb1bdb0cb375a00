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

export interface StoredDocument<T> {
  // The page's copy: the last read, with every change the core accepted since.
  doc: T | null;
  // Why the last read failed (the copy is then `fallback`), else null.
  readError: string | null;
  // Why the last change failed, else null.
  error: string | null;
  pending: (key: string) => boolean;
  change: (key: string, edit: (doc: T) => T) => void;
  // Reads the document again (after its way back was taken).
  reload: () => void;
}

// A document the core stores whole: every change sends the whole document
// (and so makes a stored one that could not be read whole again).
// Changes go out one at a time, each built on the copy that includes the one
// before, so two quick changes never undo each other; a refused change is
// shown and the copy read again before the next one is built.
export function useStoredDocument<T>(
  read: () => Promise<T>,
  write: (doc: T) => Promise<unknown>,
  fallback: T,
): StoredDocument<T> {
  const [doc, setDoc] = useState<T | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState<ReadonlySet<string>>(new Set());
  const copy = useRef<T | null>(null);
  const queue = useRef<Promise<void>>(Promise.resolve());
  const alive = useRef(true);
  const io = useRef({ read, write, fallback });
  useEffect(() => {
    io.current = { read, write, fallback };
  });

  const adopt = useCallback((d: T) => {
    copy.current = d;
    if (alive.current) setDoc(d);
  }, []);

  const reread = useCallback(async () => {
    try {
      adopt(await io.current.read());
      if (alive.current) setReadError(null);
    } catch (e) {
      adopt(io.current.fallback);
      if (alive.current) setReadError(errorText(e));
    }
  }, [adopt]);

  useEffect(() => {
    alive.current = true;
    queue.current = queue.current.then(reread);
    return () => {
      alive.current = false;
    };
  }, [reread]);

  const change = useCallback(
    (key: string, edit: (d: T) => T) => {
      setRunning((s) => withKey(s, key, true));
      setError(null);
      queue.current = queue.current.then(async () => {
        try {
          if (copy.current === null) return;
          const next = edit(copy.current);
          try {
            await io.current.write(next);
            adopt(next);
            // The core stored the whole document: one that could not be read
            // before is whole now.
            if (alive.current) setReadError(null);
          } catch (e) {
            if (alive.current) setError(errorText(e));
            await reread();
          }
        } finally {
          if (alive.current) setRunning((s) => withKey(s, key, false));
        }
      });
    },
    [adopt, reread],
  );

  const pending = useCallback((key: string) => running.has(key), [running]);
  const reload = useCallback(() => {
    queue.current = queue.current.then(reread);
  }, [reread]);
  return { doc, readError, error, pending, change, reload };
}
