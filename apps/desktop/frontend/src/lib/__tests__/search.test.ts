import { describe, expect, it } from 'vitest';
import { queryWords, rankItems, searchFold } from '../search';
import { paletteItems } from '../../shell/CommandPalette';
import type { Settings } from '../wire';

describe('searchFold', () => {
  it.each([
    ['Otimização rápida', 'otimizacao rapida'],
    ['INICIALIZAÇÃO', 'inicializacao'],
    ['Configurações', 'configuracoes'],
    ['Histórico', 'historico'],
    ['já está', 'ja esta'],
    ['plain', 'plain'],
  ])('%s -> %s', (input, expected) => {
    expect(searchFold(input)).toBe(expected);
  });

  it('drops empty words of a query', () => {
    expect(queryWords('  Limpar   Disco ')).toEqual(['limpar', 'disco']);
    expect(queryWords('   ')).toEqual([]);
  });
});

const ids = (settings: Settings, q: string) => rankItems(paletteItems(settings, () => {}, () => {}), q).map((i) => i.id);
const ptDark: Settings = { theme: 'dark', language: 'pt-BR' };

describe('palette matching and order', () => {
  it.each<[string, Settings, string, string[]]>([
    ['a keyword finds its action', ptDark, 'lixeira', ['a-clean']],
    ['a page without accents, in lower case', ptDark, 'otimizacao', ['p-quick']],
    ['accented query matches too', ptDark, 'INICIALIZAÇÃO', ['a-startup', 'p-startup']],
    // "limpar" is in a-opt's keywords only but in a-clean's label: the label match leads its group.
    ['label matches come first within a group', ptDark, 'limpar', ['a-clean', 'a-opt']],
    ['every word must occur', ptDark, 'apps segundo', ['a-bg']],
    ['words may come from label and keywords', ptDark, 'relatorio csv', ['a-report']],
    ['the theme action follows the theme', { theme: 'light', language: 'pt-BR' }, 'escuro', ['a-theme']],
    ['page items follow the language', { theme: 'dark', language: 'en' }, 'cleanup', ['p-cleanup']],
    ['nothing found', ptDark, 'xyzzy', []],
  ])('%s', (_name, settings, q, expected) => {
    expect(ids(settings, q)).toEqual(expected);
  });

  it('an empty query lists every action, then every page in the page order', () => {
    expect(ids(ptDark, '')).toEqual([
      'a-opt', 'a-clean', 'a-bg', 'a-boost', 'a-startup', 'a-report', 'a-theme',
      'p-dashboard', 'p-quick', 'p-game', 'p-business', 'p-processes', 'p-cleanup', 'p-startup',
      'p-monitoring', 'p-history', 'p-settings',
    ]);
  });

  it('keeps groups apart when both have label and keyword matches', () => {
    // "processos": a-bg by keyword only, p-processes by label.
    expect(ids(ptDark, 'processos')).toEqual(['a-bg', 'p-processes']);
  });
});

describe('palette actions', () => {
  it.each<[string, unknown[]]>([
    ['a-opt', ['go', 'quick', 'autostart']],
    ['a-clean', ['go', 'cleanup', null]],
    ['a-bg', ['go', 'processes', 'background']],
    ['a-boost', ['go', 'game', null]],
    ['a-startup', ['go', 'startup', null]],
    ['a-report', ['go', 'business', 'report']],
    // Names the theme only: the language is another window's to change.
    ['a-theme', ['set', { theme: 'light' }]],
    ['p-monitoring', ['go', 'monitoring', null]],
  ])('%s', (id, expected) => {
    const calls: unknown[][] = [];
    const items = paletteItems(
      { theme: 'dark', language: 'en' },
      (page, intent = null) => calls.push(['go', page, intent]),
      (s) => calls.push(['set', s]),
    );
    items.find((i) => i.id === id)!.run();
    expect(calls).toEqual([expected]);
  });
});
