import { describe, expect, it } from 'vitest';
import { formatBytes, formatDateTime, formatNumber, formatPercent, formatRate, formatTime, formatUptime } from '../format';

describe('formatBytes', () => {
  it.each([
    ['zero', 0, '0 B'],
    ['below a kilobyte, no decimals, grouped', 1023, '1.023 B'],
    ['exactly one kilobyte drops the zero decimal', 1024, '1 KB'],
    ['one decimal with a comma', 1536, '1,5 KB'],
    ['one megabyte', 1_048_576, '1 MB'],
    ['rounds to one decimal', 1_288_490_189, '1,2 GB'],
    ['terabytes are the last unit', 5 * 1024 ** 5, '5.120 TB'],
    ['negative values keep their sign in front', -1536, '-1,5 KB'],
    ['missing', null, 'Não disponível'],
    ['undefined', undefined, 'Não disponível'],
    ['not a number', Number.NaN, 'Não disponível'],
  ])('%s', (_name, input, expected) => {
    expect(formatBytes(input)).toBe(expected);
  });
});

describe('number formatters', () => {
  it.each([
    ['rate', () => formatRate(2048), '2 KB/s'],
    ['rate of a missing value', () => formatRate(null), 'Não disponível'],
    ['percent, whole', () => formatPercent(42.6), '43%'],
    ['percent keeps the exact decimals asked', () => formatPercent(7, 2), '7,00%'],
    ['percent with one decimal', () => formatPercent(12.34, 1), '12,3%'],
    ['percent of a missing value', () => formatPercent(undefined), 'Não disponível'],
    ['number, at most one decimal', () => formatNumber(3.456), '3,5'],
    ['number without decimals', () => formatNumber(3), '3'],
    ['number groups thousands', () => formatNumber(12345.67), '12.345,7'],
    ['number of a missing value', () => formatNumber(null), 'Não disponível'],
  ])('%s', (_name, run, expected) => {
    expect(run()).toBe(expected);
  });
});

describe('formatUptime', () => {
  it.each([
    [0, '0min'],
    [59, '0min'],
    [60, '1min'],
    [3_599, '59min'],
    [3_600, '1h 0min'],
    [86_399, '23h 59min'],
    [86_400, '1d 0h 0min'],
    [90_061, '1d 1h 1min'],
  ])('%i s gives %s', (secs, expected) => {
    expect(formatUptime(secs)).toBe(expected);
  });
});

describe('date and time (UTC in tests)', () => {
  const t = Date.UTC(2026, 11, 14, 9, 5, 7);
  it('formats the date with day first and a medium time', () => {
    expect(formatDateTime(t)).toMatch(/^14\/12\/2026,? 09:05:07$/);
  });
  it('formats the time of day with two digits each', () => {
    expect(formatTime(t)).toBe('09:05:07');
  });
});
