import { describe, expect, it } from 'vitest';
import {
  cleanableBytes,
  cpuModelText,
  findingAction,
  headerTitle,
  machineLine,
  memoryPercent,
  orderFindings,
  shownGpu,
} from '../dashboard';
import type { CleanupScanEntry, Finding, GpuInfo, Severity, SystemInfo } from '../wire';

const finding = (rule: string, severity: Severity): Finding => ({
  rule,
  severity,
  title: rule,
  problem: '',
  component: null,
  pid: null,
  metric: '',
  impact: '',
  action: '',
  risk: 'low',
  requires_admin: false,
  reversible: true,
  reason: '',
});

describe('CPU model text', () => {
  it.each([
    ['Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz', 'Intel Core i7-8700 CPU'],
    ['AMD Ryzen 7 5800X 8-Core Processor   ', 'AMD Ryzen 7 5800X 8-Core Processor'],
    ['  Intel(R)   Xeon(R)  W-2135 ', 'Intel Xeon W-2135'],
    ['Weird @ model @ twice', 'Weird'],
  ])('%s', (name, text) => {
    expect(cpuModelText(name)).toBe(text);
  });
});

describe('header title', () => {
  it.each<[string, Finding[] | undefined, string]>([
    ['while loading', undefined, 'Analisando…'],
    ['no finding', [], 'Tudo certo por aqui'],
    ['only information findings', [finding('x', 'info'), finding('y', 'info')], 'Tudo certo por aqui'],
    ['one warning', [finding('x', 'warning'), finding('y', 'info')], '1 ponto de atenção'],
    ['a warning and a critical', [finding('x', 'warning'), finding('y', 'critical')], '2 pontos de atenção'],
  ])('%s', (_name, findings, title) => {
    expect(headerTitle(findings)).toBe(title);
  });

  it('lists attention findings first, each group in the order given', () => {
    const list = [finding('a', 'info'), finding('b', 'warning'), finding('c', 'info'), finding('d', 'critical')];
    expect(orderFindings(list).map((f) => f.rule)).toEqual(['b', 'd', 'a', 'c']);
  });
});

describe('finding buttons', () => {
  it.each<[string, unknown]>([
    ['low_disk', { label: 'Limpar', page: 'cleanup' }],
    ['startup_many', { label: 'Revisar', page: 'startup' }],
    ['perf_limited', { label: 'Energia', powerSettings: true }],
    ['bg_cpu', { label: 'Ver app', page: 'processes', intent: 'background' }],
    ['bg_gpu', { label: 'Ver app', page: 'processes', intent: 'background' }],
    ['lingering', { label: 'Ver app', page: 'processes', intent: 'background' }],
    ['cpu_sustained', { label: 'Ver processos', page: 'processes' }],
    ['memory_pressure', { label: 'Ver processos', page: 'processes' }],
    ['proc_ram', { label: 'Ver processos', page: 'processes' }],
    ['disk_busy', { label: 'Ver processos', page: 'processes' }],
    ['something_new', null],
  ])('%s', (rule, action) => {
    expect(findingAction(rule)).toEqual(action);
  });
});

describe('tiles', () => {
  const gpu = (name: string, integrated: boolean): GpuInfo => ({ name, integrated, dedicated_vram: 0 });
  it.each<[string, GpuInfo[] | undefined, string | null]>([
    ['the first dedicated one', [gpu('Intel UHD', true), gpu('RTX', false), gpu('RX', false)], 'RTX'],
    ['an integrated-only machine shows it', [gpu('Intel UHD', true)], 'Intel UHD'],
    ['none', [], null],
    ['unknown yet', undefined, null],
  ])('GPU shown: %s', (_name, gpus, name) => {
    expect(shownGpu(gpus)?.name ?? null).toBe(name);
  });

  it.each<[number | null | undefined, number | undefined, number | undefined]>([
    [4, 16, 25],
    [4, 0, undefined],
    [4, undefined, undefined],
    [null, 16, undefined],
  ])('memory %s of %s is %s %', (used, total, pct) => {
    expect(memoryPercent(used, total)).toBe(pct);
  });

  it('cleanable bytes count only available, safe categories', () => {
    const e = (bytes: number, available: boolean, safe_auto: boolean) =>
      ({ bytes, available, safe_auto }) as CleanupScanEntry;
    expect(cleanableBytes([e(100, true, true), e(200, false, true), e(400, true, false), e(1, true, true)])).toBe(101);
  });

  it('machine line', () => {
    const info = {
      cpu_name: 'Intel(R) Core(TM) i5-1135G7 @ 2.40GHz',
      ram_total: 16 * 1024 ** 3,
      os_name: 'Windows 11 Home Single Language',
      uptime_s: 90_061,
    } as SystemInfo;
    expect(machineLine(info)).toBe('Intel Core i5-1135G7 · 16 GB · Windows 11 Home · ligado há 1d 1h 1min');
    expect(machineLine(null)).toBe('…');
  });
});
