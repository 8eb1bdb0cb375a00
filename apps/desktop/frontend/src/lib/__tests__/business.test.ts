import { describe, expect, it } from 'vitest';
import {
  canRollback,
  categoryLabel,
  cleanupFreedBytes,
  normaliseRuleExe,
  parsePolicyText,
  runKindLabel,
  statusBadge,
} from '../business';
import type { JsonValue } from '../wire';

describe('parsePolicyText', () => {
  it.each<[string, string, string[]]>([
    ['LF lines', 'code.exe\nslack.exe', ['code.exe', 'slack.exe']],
    ['CR LF lines', 'code.exe\r\nslack.exe\r\n', ['code.exe', 'slack.exe']],
    ['mixed endings', 'a.exe\r\nb.exe\nc.exe', ['a.exe', 'b.exe', 'c.exe']],
    ['blank and space-only lines', '\n  \ncode.exe\n\n\t\nslack.exe\n', ['code.exe', 'slack.exe']],
    ['surrounding spaces and tabs', '  code.exe \r\n\tslack.exe\t', ['code.exe', 'slack.exe']],
    ['inner spaces kept', ' My App.exe ', ['My App.exe']],
    ['empty text', '', []],
    ['only blanks', ' \r\n \n', []],
  ])('%s', (_, text, want) => {
    expect(parsePolicyText(text)).toEqual(want);
  });
});

describe('normaliseRuleExe', () => {
  it.each<[string, string]>([
    [' MS-Teams.exe ', 'ms-teams.exe'],
    ['ZOOM.EXE', 'zoom.exe'],
    ['\tcode.exe\n', 'code.exe'],
    ['   ', ''],
  ])('%j becomes %j', (typed, want) => {
    expect(normaliseRuleExe(typed)).toBe(want);
  });
});

describe('operation labels', () => {
  it.each<[string, string, string]>([
    ['planned', 'Interrompida', 'warn'],
    ['succeeded', 'Concluída', 'ok'],
    ['failed', 'Falhou', 'danger'],
    ['skipped', 'Ignorada', 'neutral'],
    ['rolled_back', 'Revertida', 'accent'],
    ['rolling_back', 'Reversão pendente', 'warn'],
    ['paused', 'paused', 'neutral'],
    ['toString', 'toString', 'neutral'],
  ])('status %s shows %s (%s)', (status, label, tone) => {
    expect(statusBadge(status)).toEqual({ label, tone });
  });

  it('tells a planned row the program is running from one a run left unfinished', () => {
    expect(statusBadge('planned', true)).toEqual({ label: 'Em andamento', tone: 'accent' });
    expect(statusBadge('planned', false)).toEqual({ label: 'Interrompida', tone: 'warn' });
    // Only a planned row is under way; a finished one reads as it ended.
    expect(statusBadge('succeeded', true)).toEqual({ label: 'Concluída', tone: 'ok' });
  });

  it('shows a category or run kind the tables do not know unchanged', () => {
    expect(categoryLabel('startup')).toBe('Inicialização');
    expect(categoryLabel('registry')).toBe('registry');
    expect(runKindLabel('profile')).toBe('Perfil de trabalho');
    expect(runKindLabel('constructor')).toBe('constructor');
  });
});

describe('canRollback', () => {
  it.each<[string, boolean, boolean]>([
    ['succeeded', true, true],
    ['succeeded', false, false],
    ['planned', true, false],
    ['failed', true, false],
    ['skipped', true, false],
    ['rolled_back', true, false],
    ['rolling_back', true, true],
    ['rolling_back', false, false],
  ])('%s, reversible %s: %s', (status, reversible, want) => {
    expect(canRollback({ status, reversible })).toBe(want);
  });
});

describe('cleanupFreedBytes', () => {
  it.each<[string, string, JsonValue, number | null]>([
    ['cleanup with freed bytes', 'cleanup', { freed_bytes: 2048, files: 3 }, 2048],
    ['cleanup freeing nothing', 'cleanup', { freed_bytes: 0 }, 0],
    ['cleanup without the field', 'cleanup', { files: 3 }, null],
    ['cleanup with a text', 'cleanup', { freed_bytes: '2048' }, null],
    ['cleanup with an array', 'cleanup', [2048], null],
    ['cleanup with null', 'cleanup', null, null],
    ['another category', 'startup', { freed_bytes: 2048 }, null],
  ])('%s', (_, category, after, want) => {
    expect(cleanupFreedBytes({ category, after })).toBe(want);
  });
});
