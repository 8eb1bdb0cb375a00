// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { usePollResource, useThrottleValue } from '../hooks';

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
  const s = usePollResource(loader, period);
  seen({ data: s.data, error: s.error, loading: s.loading });
  return null;
}

const flush = () => act(async () => {});

describe('usePollResource', () => {
  it('calls at mount, then every period only while the document is visible', async () => {
    const loader = vi.fn(() => Promise.resolve(1));
    render(<Poller loader={loader} period={2000} seen={() => {}} />);
    await flush();
    expect(loader).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2000));
    await act(async () => vi.advanceTimersByTime(2000));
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

  it('sends no call while the last one is unanswered; a reload asked meanwhile follows its answer', async () => {
    const answers: Array<(v: number) => void> = [];
    const loader = vi.fn(() => new Promise<number>((resolve) => answers.push(resolve)));
    let reload = () => {};
    const seen: Array<number | undefined> = [];
    function Slow() {
      const s = usePollResource(loader, 1000);
      reload = s.reload;
      seen.push(s.data);
      return null;
    }
    render(<Slow />);
    await flush();
    await act(async () => vi.advanceTimersByTime(5000));
    act(() => reload());
    expect(loader).toHaveBeenCalledTimes(1);

    await act(async () => answers[0](1));
    expect(loader).toHaveBeenCalledTimes(2);
    expect(seen.at(-1)).toBe(1);
    await act(async () => answers[1](2));
    await act(async () => vi.advanceTimersByTime(1000));
    expect(loader).toHaveBeenCalledTimes(3);
    expect(seen.at(-1)).toBe(2);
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
  seen(useThrottleValue(value, 2000));
  return null;
}

describe('useThrottleValue', () => {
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
