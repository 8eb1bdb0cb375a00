import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cachedFetch, clearCacheForTests, invalidateCached } from '../cache';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  clearCacheForTests();
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe('cachedFetch', () => {
  it('shares one pending call between readers of a key', async () => {
    const d = deferred<string>();
    const loader = vi.fn(() => d.promise);
    const a = cachedFetch('startup', 300_000, loader);
    const b = cachedFetch('startup', 300_000, loader);
    expect(loader).toHaveBeenCalledTimes(1);
    expect(b).toBe(a);
    d.resolve('list');
    await expect(Promise.all([a, b])).resolves.toEqual(['list', 'list']);
  });

  it('keeps keys apart', () => {
    const loader = vi.fn(() => Promise.resolve(1));
    cachedFetch('games', 600_000, loader);
    cachedFetch('startup', 600_000, loader);
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['just inside the time to live', 299_999, 1],
    ['at the time to live', 300_000, 2],
    ['well past it', 900_000, 2],
  ])('%s', async (_name, elapsed, calls) => {
    const loader = vi.fn(() => Promise.resolve('x'));
    await cachedFetch('startup', 300_000, loader);
    vi.setSystemTime(1_000_000 + elapsed);
    await cachedFetch('startup', 300_000, loader);
    expect(loader).toHaveBeenCalledTimes(calls);
  });

  it('passes a rejection on and evicts the entry, so the next reader calls again', async () => {
    const loader = vi.fn().mockRejectedValueOnce('Ocupado: falhou').mockResolvedValueOnce('ok');
    await expect(cachedFetch('cleanup-scan', 600_000, loader)).rejects.toBe('Ocupado: falhou');
    await expect(cachedFetch('cleanup-scan', 600_000, loader)).resolves.toBe('ok');
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it('parallel readers of a failing call all see the rejection', async () => {
    const d = deferred<string>();
    const loader = vi.fn(() => d.promise);
    const a = cachedFetch('games', 600_000, loader);
    const b = cachedFetch('games', 600_000, loader);
    d.reject('falhou');
    await expect(a).rejects.toBe('falhou');
    await expect(b).rejects.toBe('falhou');
    expect(loader).toHaveBeenCalledTimes(1);
  });

  it('a late rejection does not evict a newer entry of the key', async () => {
    const first = deferred<string>();
    const loader = vi.fn().mockReturnValueOnce(first.promise).mockResolvedValue('fresh');
    const stale = cachedFetch('startup', 300_000, loader);
    invalidateCached('startup');
    await cachedFetch('startup', 300_000, loader);
    first.reject('old failure');
    await expect(stale).rejects.toBe('old failure');
    await cachedFetch('startup', 300_000, loader);
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it('invalidateCached makes the next reader call the loader', async () => {
    const loader = vi.fn(() => Promise.resolve('x'));
    await cachedFetch('cleanup-scan', 600_000, loader);
    invalidateCached('cleanup-scan');
    await cachedFetch('cleanup-scan', 600_000, loader);
    expect(loader).toHaveBeenCalledTimes(2);
  });
});
