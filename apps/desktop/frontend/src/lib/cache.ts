// A small per-page-load cache for lists that are slow to build and change
// rarely. Readers inside the time to live share one promise, even a pending one.

interface Entry {
  time: number;
  promise: Promise<unknown>;
}

const entries = new Map<string, Entry>();

export function cachedFetch<T>(key: string, ttlMs: number, loader: () => Promise<T>): Promise<T> {
  const now = Date.now();
  const hit = entries.get(key);
  if (hit && now - hit.time < ttlMs) return hit.promise as Promise<T>;
  const promise = loader();
  const entry: Entry = { time: now, promise };
  entries.set(key, entry);
  // A failure must not stay cached; a later entry under the key is left alone.
  promise.catch(() => {
    if (entries.get(key) === entry) entries.delete(key);
  });
  return promise;
}

export function invalidateCached(key: string): void {
  entries.delete(key);
}

export function clearCacheForTests(): void {
  entries.clear();
}
