import { describe, expect, it } from 'vitest';
import { chartPlaceholder, chartRows, sparkGeometry } from '../../ui/charts';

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
