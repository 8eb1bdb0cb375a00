import { describe, expect, it } from 'vitest';
import { chartPlaceholder, chartRows, sparkGeometry } from '../../ui/charts';
import { axisKindOf, axisScale, type AxisKind } from '../../ui/chartScale';
import { formatBytes, formatRate } from '../format';

describe('sparkline geometry', () => {
  it.each<[string, Array<number | null>, number | undefined, string | null]>([
    ['fewer than two points draw nothing', [5, null, null], 100, null],
    ['two points span the width', [0, 100], 100, 'M0,35 L100,1'],
    ['missing values leave gaps in x but no point', [50, null, 50], 100, 'M0,18 L100,18'],
    ['values above the top are clipped', [200, 0], 100, 'M0,1 L100,35'],
    ['without a top the largest value is the top', [2, 4], undefined, 'M0,18 L100,1'],
    ['the automatic top is at least 1', [0.5, 0], undefined, 'M0,18 L100,35'],
  ])('%s', (_name, values, max, line) => {
    expect(sparkGeometry(values, 36, max)?.line ?? null).toBe(line);
  });

  it('closes the area down to the bottom edge between the first and last point', () => {
    expect(sparkGeometry([null, 0, 100], 36, 100)?.area).toBe('M50,35 L100,1 L100,36 L50,36 Z');
  });
});

describe('time-series placeholder', () => {
  const series = [{ key: 'v', label: 'V', color: 'red', get: (s: { t: number; v?: number | null }) => s.v }];
  it.each<[string, Array<{ t: number; v?: number | null }>, string | null]>([
    ['no sample yet', [], 'Coletando amostras…'],
    ['one empty sample', [{ t: 1, v: null }], 'Coletando amostras…'],
    ['many samples without the figure', [{ t: 1, v: null }, { t: 2 }], 'Não disponível neste computador'],
    ['a single value is drawn', [{ t: 1, v: null }, { t: 2, v: 3 }], null],
  ])('%s', (_name, data, text) => {
    expect(chartPlaceholder(chartRows(data, series), series)).toBe(text);
  });
});

describe('value axis', () => {
  const GiB = 1024 ** 3;
  const pct = (v: number) => `${Math.round(v)}%`;
  // [case, largest value, kind, max, expected labels]
  const cases: Array<[string, number, AxisKind, number | undefined, string[]]> = [
    ['memory up to the installed 16 GB', 9 * GiB, 'bytes', 16 * GiB, ['0 GB', '5 GB', '10 GB', '15 GB']],
    ['memory in use, no top', 23.5 * 1e9, 'bytes', undefined, ['0 GB', '10 GB', '20 GB', '30 GB']],
    ['a rate just above 1 KB/s stays in one unit', 1500, 'rate', undefined, ['0 KB/s', '0,5 KB/s', '1 KB/s', '1,5 KB/s']],
    ['a rate below 1 KB/s counts whole bytes', 700, 'rate', undefined, ['0 B/s', '200 B/s', '400 B/s', '600 B/s', '800 B/s']],
    ['nothing at all still draws an axis', 0, 'bytes', undefined, ['0 B', '1 B']],
    ['percent up to 100', 37, 'number', 100, ['0%', '25%', '50%', '75%', '100%']],
  ];
  it.each(cases)('%s', (_name, dataMax, kind, max, labels) => {
    const fmt = kind === 'number' ? pct : (v: number) => String(v);
    const scale = axisScale(dataMax, kind, max, fmt);
    expect(scale.ticks.map(scale.label)).toEqual(labels);
    expect(scale.top).toBeGreaterThanOrEqual(dataMax);
    expect(scale.ticks[scale.ticks.length - 1]).toBeLessThanOrEqual(scale.top);
  });

  it('byte and rate formatters choose their axis by themselves', () => {
    expect(axisKindOf(formatBytes, undefined)).toBe('bytes');
    expect(axisKindOf(formatRate, undefined)).toBe('rate');
    expect(axisKindOf(pct, undefined)).toBe('number');
  });
});
