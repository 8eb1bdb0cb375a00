// @vitest-environment jsdom
// The dashboard at rest: a sample changes the page's document only where a
// shown figure changed, and in one commit with the trends it moves.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Profiler } from 'react';
import { act, cleanup, render } from '@testing-library/react';
import type { MetricSample, SystemInfo } from '../../lib/wire';

const h = vi.hoisted(() => ({
  metrics: null as null | ((s: MetricSample) => void),
  info: null as SystemInfo | null,
  history: [] as MetricSample[],
}));
vi.mock('../../lib/api', () => {
  const never = () => new Promise(() => {});
  return {
    api: {
      history: () => Promise.resolve(h.history),
      systemInfo: () => (h.info ? Promise.resolve(h.info) : never()),
      appStatus: never,
      diagnostics: () => Promise.resolve([]),
      processes: never,
      cleanupScan: never,
      startupList: never,
      games: never,
    },
    listenMetrics: (fn: (s: MetricSample) => void) => {
      h.metrics = fn;
      return Promise.resolve(() => {
        h.metrics = null;
      });
    },
  };
});

import { DashboardPage } from '../DashboardPage';
import { LiveFeedProvider } from '../../shell/LiveFeed';

const GB = 1024 ** 3;
const INFO: SystemInfo = {
  cpu_name: 'Processador de teste',
  physical_cores: 4,
  logical_cores: 8,
  cpu_base_mhz: 3000,
  ram_total: 16 * GB,
  gpus: [],
  disks: [],
  os_name: 'Windows 11 Pro',
  os_display_version: '24H2',
  os_build: '26100',
  uptime_s: 3600,
  temp_source: null,
} as SystemInfo;

const T0 = 1_700_000_000_000;
const sample = (k: number, over: Partial<MetricSample> = {}): MetricSample => ({
  t: T0 + k * 1000,
  cpu: 10,
  cpu_mhz: 3000,
  ram_used: 8 * GB,
  ram_avail: 8 * GB,
  gpu: 5,
  disk_active: 2,
  ...over,
});

interface Change {
  kind: MutationRecord['type'];
  where: string;
}

let commits = 0;
let changes: Change[] = [];
let observer: MutationObserver | null = null;

// Where a change happened: the label of the tile it is in, or the element.
function whereOf(node: Node): string {
  const el = node instanceof Element ? node : node.parentElement;
  const tile = el?.closest('button');
  const label = tile?.querySelector('div')?.textContent;
  if (label) return label;
  return el?.tagName ?? '?';
}

async function openDashboard() {
  render(
    <LiveFeedProvider>
      <Profiler id="dash" onRender={() => commits++}>
        <DashboardPage go={() => {}} intent={null} intentSeq={0} settings={{ theme: 'dark', language: 'pt-BR' }} setSettings={() => {}} />
      </Profiler>
    </LiveFeedProvider>,
  );
  await act(async () => {});
  await act(async () => {});
}

// Sends a sample and records what it changed in the document.
async function send(s: MetricSample) {
  commits = 0;
  changes = [];
  observer = new MutationObserver((records) => {
    for (const r of records) changes.push({ kind: r.type, where: whereOf(r.target) });
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  act(() => h.metrics!(s));
  await act(async () => {});
  for (const r of observer.takeRecords()) changes.push({ kind: r.type, where: whereOf(r.target) });
  observer.disconnect();
}

const tilesChanged = () => [...new Set(changes.map((c) => c.where))].sort();
const pathChanges = () => changes.filter((c) => c.kind === 'attributes').length;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  vi.setSystemTime(T0);
  h.info = INFO;
  // Two samples from before the page opened: the trends are drawn from the start.
  h.history = [sample(-3), sample(-2)];
  commits = 0;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('dashboard at rest', () => {
  it('a sample repaints only the tiles whose figures changed', async () => {
    await openDashboard();
    await send(sample(0));
    await send(sample(1, { cpu: 37 }));
    expect(tilesChanged()).toEqual(['CPU']);
    expect(changes.every((c) => c.kind === 'characterData')).toBe(true);

    // A new time stamp with the same figures changes nothing at all.
    await send(sample(2, { cpu: 37 }));
    expect(tilesChanged()).toEqual(['CPU', 'Disco', 'GPU', 'Memória']);
    expect(changes.filter((c) => c.kind !== 'attributes')).toEqual([]);
    vi.advanceTimersByTime(1000);
    await send(sample(3, { cpu: 37 }));
    expect(changes).toEqual([]);
    expect(commits).toBe(0);
  });

  it('the trends move with the sample two seconds on, in the same commit as the figures', async () => {
    await openDashboard();
    await send(sample(0));
    expect(pathChanges()).toBe(8);
    vi.advanceTimersByTime(1000);
    await send(sample(1, { cpu: 20, gpu: 30 }));
    expect(pathChanges()).toBe(0);
    expect(tilesChanged()).toEqual(['CPU', 'GPU']);

    vi.advanceTimersByTime(1000);
    await send(sample(2, { cpu: 50 }));
    // Four trends, each an area and a line, plus the figures: one commit.
    expect(pathChanges()).toBe(8);
    expect(tilesChanged()).toEqual(['CPU', 'Disco', 'GPU', 'Memória']);
    expect(commits).toBe(1);
  });

  it('a last sample left waiting reaches the trends when the feed stops', async () => {
    await openDashboard();
    await send(sample(0));
    vi.advanceTimersByTime(1000);
    await send(sample(1, { cpu: 90 }));
    expect(pathChanges()).toBe(0);

    commits = 0;
    await act(async () => {
      vi.advanceTimersByTime(3000);
    });
    expect(commits).toBe(1);
    // The CPU trend (first tile, its line) now ends at 90 %.
    const line = document.querySelector('button svg path:last-child')?.getAttribute('d') ?? '';
    expect(line.endsWith('L100,4.4')).toBe(true);
  });
});
