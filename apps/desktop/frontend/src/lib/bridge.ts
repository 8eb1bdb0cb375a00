// The only module that knows how the page reaches the core: commands are
// POST /ipc/<name> with a JSON body, events come over one EventSource on
// /events. The page is served by the core itself, so both are same-origin and
// carry the session cookie; a window that hands the page its token in memory
// (globalThis.__ARDENTWAVE_TOKEN__) gets it sent as a header as well.

export type Unlisten = () => void;
type Handler = (payload: unknown) => void;

const TOKEN_HEADER = 'X-Ardentwave-Token';
const EVENT_NAMES = ['metrics', 'navigate', 'notify'] as const;
const RECONNECT_FIRST_MS = 1000;
const RECONNECT_MAX_MS = 10000;
const VISIBILITY_ROUTE = 'window_visibility';
export const NO_CONNECTION = 'Sem conexão com o Ardentwave.';
// How long the event stream may be down before the page says so: a stream that
// drops and comes straight back is not a lost core.
const STREAM_GRACE_MS = 1500;

// Whether the core has stopped answering. Set by a command that could not reach
// it or an event stream that stayed down; cleared as soon as the same core
// answers again (a refused secret means another core: that does not count).
let lost = false;
const connectionListeners = new Set<(lost: boolean) => void>();
let lostTimer: ReturnType<typeof setTimeout> | null = null;

function setLost(value: boolean) {
  if (lostTimer) clearTimeout(lostTimer);
  lostTimer = null;
  if (lost === value) return;
  lost = value;
  for (const l of [...connectionListeners]) l(value);
}

export function connectionLost(): boolean {
  return lost;
}

// Whether the core took this page's request to reopen itself as administrator
// (or went away while answering it): the connection that then ends is that
// program handing over to its elevated copy, which serves at a new address.
let reopened = false;

export function reopenedElevated(): boolean {
  return reopened;
}

export async function whileReopening<T>(call: () => Promise<T>): Promise<T> {
  const mark = () => {
    reopened = true;
    for (const l of [...connectionListeners]) l(lost);
  };
  try {
    const answer = await call();
    mark();
    return answer;
  } catch (e) {
    if (e === NO_CONNECTION) mark();
    throw e;
  }
}

export function onConnectionChange(listener: (lost: boolean) => void): () => void {
  connectionListeners.add(listener);
  return () => connectionListeners.delete(listener);
}

function knownToken(): string | null {
  const t = (globalThis as { __ARDENTWAVE_TOKEN__?: unknown }).__ARDENTWAVE_TOKEN__;
  return typeof t === 'string' && t !== '' ? t : null;
}

// The core answers a failure with the JSON string of its error text; anything
// else (a proxy's page, an empty body) still has to reject with a text.
function failureText(status: number, body: string): string {
  if (body.trim() !== '') {
    try {
      const parsed: unknown = JSON.parse(body);
      if (typeof parsed === 'string') return parsed;
      return JSON.stringify(parsed);
    } catch {
      return body.trim();
    }
  }
  return `HTTP ${status}`;
}

function authHeaders(): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const token = knownToken();
  if (token) headers[TOKEN_HEADER] = token;
  return headers;
}

// Where the page runs in a window the core cannot watch (Edge on Windows), the
// document's visibility tells it whether anyone sees the "metrics" events.
// Reports now and at every change; returns the function that stops it.
export function reportVisibility(): () => void {
  const send = () => {
    fetch(`/ipc/${VISIBILITY_ROUTE}`, {
      method: 'POST',
      headers: authHeaders(),
      body: JSON.stringify({ visible: document.visibilityState === 'visible' }),
      credentials: 'same-origin',
      cache: 'no-store',
      keepalive: true,
    }).catch(() => {
      // The core is gone; the next change tries again.
    });
  };
  send();
  document.addEventListener('visibilitychange', send);
  return () => document.removeEventListener('visibilitychange', send);
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const headers = authHeaders();
  let res: Response;
  try {
    res = await fetch(`/ipc/${encodeURIComponent(cmd)}`, {
      method: 'POST',
      headers,
      body: JSON.stringify(args),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    // The core is gone or restarting; the browser's own text says nothing to the user.
    setLost(true);
    throw NO_CONNECTION;
  }
  if (res.status !== 401) setLost(false);
  const body = await res.text();
  if (!res.ok) throw failureText(res.status, body);
  if (body.trim() === '') return null as T;
  try {
    return JSON.parse(body) as T;
  } catch {
    throw 'resposta inválida do núcleo';
  }
}

const handlers = new Map<string, Set<Handler>>();
let source: EventSource | null = null;
let attached = new Set<string>();
let reconnectTimer: ReturnType<typeof setTimeout> | null = null;
let reconnectDelay = RECONNECT_FIRST_MS;

function dispatch(name: string, data: string) {
  let payload: unknown;
  try {
    payload = JSON.parse(data);
  } catch {
    return;
  }
  for (const h of [...(handlers.get(name) ?? [])]) {
    try {
      h(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

function listenerCount(): number {
  let n = 0;
  for (const set of handlers.values()) n += set.size;
  return n;
}

function attach(es: EventSource, name: string) {
  if (attached.has(name)) return;
  attached.add(name);
  es.addEventListener(name, (ev) => dispatch(name, (ev as MessageEvent).data));
}

function open() {
  if (source || reconnectTimer) return;
  const es = new EventSource('/events');
  source = es;
  attached = new Set();
  for (const name of [...EVENT_NAMES, ...handlers.keys()]) attach(es, name);
  es.onopen = () => {
    reconnectDelay = RECONNECT_FIRST_MS;
    setLost(false);
  };
  es.onerror = () => {
    if (source === es && !lost && !lostTimer) lostTimer = setTimeout(() => setLost(true), STREAM_GRACE_MS);
    // The browser retries by itself while the stream is CONNECTING; once it
    // gives up (CLOSED, e.g. the core restarted with a refusal) we start over.
    if (es.readyState !== EventSource.CLOSED || source !== es) return;
    es.close();
    source = null;
    if (listenerCount() === 0) return;
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      if (listenerCount() > 0) open();
    }, reconnectDelay);
    reconnectDelay = Math.min(reconnectDelay * 2, RECONNECT_MAX_MS);
  };
}

function closeIfUnused() {
  if (listenerCount() > 0) return;
  source?.close();
  source = null;
  if (reconnectTimer) clearTimeout(reconnectTimer);
  reconnectTimer = null;
  reconnectDelay = RECONNECT_FIRST_MS;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const h = handler as Handler;
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(h);
  if (source) attach(source, event);
  else open();
  let done = false;
  return Promise.resolve(() => {
    if (done) return;
    done = true;
    handlers.get(event)?.delete(h);
    closeIfUnused();
  });
}
