// Follows the polled session status to the end of a session and finds that
// session's stored run, the summary the page shows.
import { useCallback, useEffect, useRef, useState } from 'react';
import { api } from '../../lib/api';
import { runSession } from '../../lib/game';
import type { PollState } from '../../lib/hooks';
import type { BoostSession } from '../../lib/wire';

// How long an ended session's run is looked for before the page lets it go.
export const RUN_WAIT_MS = 30_000;

interface Waiting {
  id: string;
  since: number;
}

export interface SessionEnd {
  summary: BoostSession | null;
  setSummary: (s: BoostSession | null) => void;
  // Raised whenever the stored runs may hold a new session.
  version: number;
  // Why an ended session's summary could not be had (its run was not stored).
  error: string | null;
  clearError: () => void;
  // A session this page stopped itself: its answer is the summary already.
  stopped: (ended: BoostSession) => void;
}

export function useSessionEnd(status: PollState<BoostSession | null>): SessionEnd {
  const [summary, setSummary] = useState<BoostSession | null>(null);
  const [version, setVersion] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const lastSession = useRef<string | null>(null);
  const waiting = useRef<Waiting | null>(null);
  const lookingUp = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const { data, error: pollError, answeredAt } = status;

  // Runs at every status answer, also an unchanged one: an ended session's run
  // can become readable a few polls after the slot was seen empty.
  useEffect(() => {
    if (answeredAt === null) return;
    if (pollError !== null) {
      // The core answers the status with the reason when an ended session's
      // run could not be stored, also in place of the session's last live
      // answer: that ends the session and the wait.
      if (waiting.current || lastSession.current) {
        waiting.current = null;
        lastSession.current = null;
        setError(pollError);
        setVersion((v) => v + 1);
      }
      return;
    }
    if (data) lastSession.current = data.id;
    else if (lastSession.current) {
      waiting.current = { id: lastSession.current, since: answeredAt };
      lastSession.current = null;
    }
    const wait = waiting.current;
    if (!wait || lookingUp.current) return;
    lookingUp.current = true;
    api
      .historyRuns(10)
      .then(
        (runs) => {
          if (!alive.current || waiting.current !== wait) return;
          const found = runSession(runs.find((r) => r.id === wait.id));
          if (found) setSummary(found);
          if (found || answeredAt - wait.since >= RUN_WAIT_MS) {
            waiting.current = null;
            setVersion((v) => v + 1);
          }
        },
        () => {},
      )
      .finally(() => {
        lookingUp.current = false;
      });
  }, [data, pollError, answeredAt]);

  const stopped = useCallback((ended: BoostSession) => {
    if (lastSession.current === ended.id) lastSession.current = null;
    if (waiting.current?.id === ended.id) waiting.current = null;
    setSummary(ended);
    setVersion((v) => v + 1);
  }, []);

  const clearError = useCallback(() => setError(null), []);

  return { summary, setSummary, version, error, clearError, stopped };
}
