// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { pollResource, throttleValue } from '../hooks';

let visibility: DocumentVisibilityState = 'visible';
beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function Poller({ loader, period, seen }: { loader: () => Promise<number>; period: number; seen: (s: unknown) => void }) {
  const s = pollResource(loader, period);
  seen({ data: s.data, error: s.error, loading: s.loading });
  return null;
}

const flush = () => act(async () => {});

describe('pollResource', () => {
  it('calls at mount, then every period only while the document is visible', async () => {
    const loader = vi.fn(() => Promise.resolve(1));
    render(<Poller loader={loader} period={2000} seen={() => {}} />);
    await flush();
    expect(loader).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(4000));
    expect(loader).toHaveBeenCalledTimes(3);
    visibility = 'hidden';
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(loader).toHaveBeenCalledTimes(3);
    visibility = 'visible';
    await act(async () => vi.advanceTimersByTime(2000));
    expect(loader).toHaveBeenCalledTimes(4);
  });

  it('keeps the last data on failure and shows the error text', async () => {
    const states: Array<{ data?: number; error: string | null; loading: boolean }> = [];
    const loader = vi.fn().mockResolvedValueOnce(7).mockRejectedValueOnce('Ocupado: x').mockResolvedValueOnce(8);
    render(<Poller loader={loader} period={1000} seen={(s) => states.push(s as never)} />);
    expect(states[0]).toEqual({ data: undefined, error: null, loading: true });
    await flush();
    expect(states.at(-1)).toEqual({ data: 7, error: null, loading: false });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(states.at(-1)).toEqual({ data: 7, error: 'Ocupado: x', loading: false });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(states.at(-1)).toEqual({ data: 8, error: null, loading: false });
  });

  it('stops when the component goes away', async () => {
    const loader = vi.fn(() => Promise.resolve(1));
    const view = render(<Poller loader={loader} period={1000} seen={() => {}} />);
    await flush();
    view.unmount();
    await act(async () => vi.advanceTimersByTime(5000));
    expect(loader).toHaveBeenCalledTimes(1);
  });
});

function Throttled({ value, seen }: { value: number; seen: (v: number) => void }) {
  seen(throttleValue(value, 2000));
  return null;
}

describe('throttleValue', () => {
  it('shows the first change at once, then at most one update per interval, the newest winning', async () => {
    const seen: number[] = [];
    const view = render(<Throttled value={1} seen={(v) => seen.push(v)} />);
    await act(async () => vi.advanceTimersByTime(500));
    view.rerender(<Throttled value={2} seen={(v) => seen.push(v)} />);
    await flush();
    expect(seen.at(-1)).toBe(2);
    view.rerender(<Throttled value={3} seen={(v) => seen.push(v)} />);
    view.rerender(<Throttled value={4} seen={(v) => seen.push(v)} />);
    await act(async () => vi.advanceTimersByTime(1999));
    expect(seen.at(-1)).toBe(2);
    await act(async () => vi.advanceTimersByTime(1));
    expect(seen.at(-1)).toBe(4);
    expect(seen).not.toContain(3);
    // Long after the last update a change shows at once.
    await act(async () => vi.advanceTimersByTime(5000));
    view.rerender(<Throttled value={5} seen={(v) => seen.push(v)} />);
    await flush();
    expect(seen.at(-1)).toBe(5);
  });

  it('a change back to the shown value cancels the pending one', async () => {
    const seen: number[] = [];
    const view = render(<Throttled value={1} seen={(v) => seen.push(v)} />);
    view.rerender(<Throttled value={2} seen={(v) => seen.push(v)} />);
    await flush();
    view.rerender(<Throttled value={3} seen={(v) => seen.push(v)} />);
    view.rerender(<Throttled value={2} seen={(v) => seen.push(v)} />);
    await act(async () => vi.advanceTimersByTime(5000));
    expect(seen.at(-1)).toBe(2);
    expect(seen).not.toContain(3);
  });
});
