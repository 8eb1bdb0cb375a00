// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A stand-in for the browser's EventSource that the tests drive by hand.
class FakeEventSource {
  static readonly CONNECTING = 0;
  static readonly OPEN = 1;
  static readonly CLOSED = 2;
  static all: FakeEventSource[] = [];
  readyState = FakeEventSource.CONNECTING;
  onopen: (() => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  private listeners = new Map<string, Array<(ev: { data: string }) => void>>();
  constructor(public url: string) {
    FakeEventSource.all.push(this);
  }
  addEventListener(name: string, fn: (ev: { data: string }) => void) {
    this.listeners.set(name, [...(this.listeners.get(name) ?? []), fn]);
  }
  close() {
    this.closed = true;
    this.readyState = FakeEventSource.CLOSED;
  }
  emit(name: string, payload: unknown) {
    for (const fn of this.listeners.get(name) ?? []) fn({ data: JSON.stringify(payload) });
  }
  drop(giveUp: boolean) {
    this.readyState = giveUp ? FakeEventSource.CLOSED : FakeEventSource.CONNECTING;
    this.onerror?.();
  }
}

type Bridge = typeof import('../bridge');
let bridge: Bridge;
const fetchMock = vi.fn();

beforeEach(async () => {
  vi.resetModules();
  FakeEventSource.all = [];
  vi.stubGlobal('EventSource', FakeEventSource);
  vi.stubGlobal('fetch', fetchMock);
  fetchMock.mockReset();
  bridge = await import('../bridge');
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const reply = (status: number, body: string) => () => Promise.resolve(new Response(body, { status }));

describe('invoke', () => {
  it('posts the arguments as JSON to /ipc/<command>, same origin', async () => {
    fetchMock.mockImplementation(reply(200, '{"theme":"dark","language":"pt-BR"}'));
    await expect(bridge.invoke('settings_get')).resolves.toEqual({ theme: 'dark', language: 'pt-BR' });
    await bridge.invoke('history', { secs: 60 });
    const [url, init] = fetchMock.mock.calls[1];
    expect(url).toBe('/ipc/history');
    expect(init).toMatchObject({ method: 'POST', body: '{"secs":60}', credentials: 'same-origin' });
    expect(init.headers['X-Ardentwave-Token']).toBeUndefined();
  });

  it.each<[string, number, string, string]>([
    ['the error text of the core', 400, '"Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s"', 'Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s'],
    ['a body that is not JSON', 404, 'not found', 'not found'],
    ['a JSON value that is not a text', 500, '{"e":1}', '{"e":1}'],
    ['an empty body', 403, '', 'HTTP 403'],
  ])('rejects with %s', async (_name, status, body, text) => {
    fetchMock.mockImplementation(reply(status, body));
    await expect(bridge.invoke('history', { secs: 120 })).rejects.toBe(text);
  });

  it('resolves null for a command without result', async () => {
    fetchMock.mockImplementation(reply(200, 'null'));
    await expect(bridge.invoke('settings_set', { settings: {} })).resolves.toBeNull();
  });

  it('rejects with a text when the core cannot be reached', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await expect(bridge.invoke('app_status')).rejects.toBe('Sem conexão com o Ardentwave.');
  });

  it('sends the token header when the window handed one over', async () => {
    vi.stubGlobal('__ARDENTWAVE_TOKEN__', 'secret');
    fetchMock.mockImplementation(reply(200, '1'));
    await bridge.invoke('app_status');
    expect(fetchMock.mock.calls[0][1].headers['X-Ardentwave-Token']).toBe('secret');
  });
});

describe('connection state', () => {
  const down = () => Promise.reject(new TypeError('Failed to fetch'));
  it.each<[string, Array<() => Promise<Response>>, boolean]>([
    ['a command that cannot reach the core', [down], true],
    ['the same core answering again', [down, reply(200, '1')], false],
    ['a failure text is still an answer', [down, reply(400, '"x"')], false],
    ['a refused secret is another core', [down, reply(401, '"acesso negado"')], true],
  ])('%s', async (_name, answers, lost) => {
    const seen: boolean[] = [];
    bridge.onConnectionChange((l) => seen.push(l));
    for (const a of answers) {
      fetchMock.mockImplementationOnce(a);
      await bridge.invoke('app_status').catch(() => {});
    }
    expect(bridge.connectionLost()).toBe(lost);
    expect(seen[0]).toBe(true);
  });

  it('an event stream that stays down counts as lost; one that reopens does not', async () => {
    vi.useFakeTimers();
    try {
      await bridge.listen('metrics', () => {});
      const es = FakeEventSource.all[0];
      es.onopen?.();
      es.drop(false);
      vi.advanceTimersByTime(1000);
      es.onopen?.();
      vi.advanceTimersByTime(5000);
      expect(bridge.connectionLost()).toBe(false);
      es.drop(false);
      vi.advanceTimersByTime(1600);
      expect(bridge.connectionLost()).toBe(true);
      es.onopen?.();
      expect(bridge.connectionLost()).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('listen', () => {
  it('uses one EventSource for every event and hands each handler the payload', async () => {
    const metrics: unknown[] = [];
    const notes: unknown[] = [];
    await bridge.listen('metrics', (p) => metrics.push(p));
    await bridge.listen('notify', (p) => notes.push(p));
    expect(FakeEventSource.all).toHaveLength(1);
    const es = FakeEventSource.all[0];
    expect(es.url).toBe('/events');
    es.emit('metrics', { t: 1 });
    es.emit('notify', { title: 'a', body: 'b' });
    es.emit('navigate', { intent: null, page: 'game' });
    expect(metrics).toEqual([{ t: 1 }]);
    expect(notes).toEqual([{ title: 'a', body: 'b' }]);
  });

  it('stops delivering after unlisten and closes the stream when nobody listens', async () => {
    const got: unknown[] = [];
    const un1 = await bridge.listen('metrics', (p) => got.push(p));
    const un2 = await bridge.listen('notify', () => {});
    const es = FakeEventSource.all[0];
    un1();
    es.emit('metrics', { t: 2 });
    expect(got).toEqual([]);
    expect(es.closed).toBe(false);
    un2();
    expect(es.closed).toBe(true);
  });

  it('reconnects after the stream was given up, and not while the browser retries', async () => {
    vi.useFakeTimers();
    const got: unknown[] = [];
    await bridge.listen('notify', (p) => got.push(p));
    const first = FakeEventSource.all[0];
    first.drop(false);
    vi.advanceTimersByTime(30_000);
    expect(FakeEventSource.all).toHaveLength(1);

    first.drop(true);
    expect(FakeEventSource.all).toHaveLength(1);
    vi.advanceTimersByTime(1000);
    expect(FakeEventSource.all).toHaveLength(2);
    const second = FakeEventSource.all[1];
    second.emit('notify', { title: 'again', body: '' });
    expect(got).toEqual([{ title: 'again', body: '' }]);
  });

  it('backs off while the core stays away', async () => {
    vi.useFakeTimers();
    await bridge.listen('metrics', () => {});
    FakeEventSource.all[0].drop(true);
    vi.advanceTimersByTime(1000);
    FakeEventSource.all[1].drop(true);
    vi.advanceTimersByTime(1999);
    expect(FakeEventSource.all).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(FakeEventSource.all).toHaveLength(3);
  });

  it('a handler that throws does not stop the others', async () => {
    const got: unknown[] = [];
    await bridge.listen('notify', () => {
      throw new Error('boom');
    });
    await bridge.listen('notify', (p) => got.push(p));
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    FakeEventSource.all[0].emit('notify', { title: 't', body: 'b' });
    expect(got).toHaveLength(1);
    spy.mockRestore();
  });
});

describe('reportVisibility', () => {
  const sent = () => fetchMock.mock.calls.map(([url, init]) => [url, JSON.parse(init.body).visible]);
  const setState = (s: DocumentVisibilityState) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    document.dispatchEvent(new Event('visibilitychange'));
  };

  it('reports the state now and at each change, until stopped', async () => {
    fetchMock.mockImplementation(reply(200, 'null'));
    setState('visible');
    const stop = bridge.reportVisibility();
    setState('hidden');
    setState('visible');
    stop();
    setState('hidden');
    expect(sent()).toEqual([
      ['/ipc/window_visibility', true],
      ['/ipc/window_visibility', false],
      ['/ipc/window_visibility', true],
    ]);
  });

  it('swallows a core that cannot be reached', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    const stop = bridge.reportVisibility();
    await new Promise((r) => setTimeout(r, 0));
    stop();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});

describe('reopening as administrator', () => {
  it.each<[string, () => Promise<Response>, boolean]>([
    ['the core took the request', reply(200, 'null'), true],
    ['the core went away while answering', () => Promise.reject(new TypeError('Failed to fetch')), true],
    ['the prompt was refused', reply(400, '"Elevação cancelada ou negada"'), false],
  ])('%s', async (_name, answer, reopened) => {
    const seen: boolean[] = [];
    bridge.onConnectionChange((l) => seen.push(l));
    fetchMock.mockImplementationOnce(answer);
    await bridge.whileReopening(() => bridge.invoke('relaunch_elevated')).catch(() => {});
    expect(bridge.reopenedElevated()).toBe(reopened);
    // Whoever shows the connection's state hears of a reopening.
    expect(seen.length > 0).toBe(reopened);
  });

  it('a core that is simply gone is not a reopening', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    await bridge.invoke('app_status').catch(() => {});
    expect(bridge.connectionLost()).toBe(true);
    expect(bridge.reopenedElevated()).toBe(false);
  });
});
