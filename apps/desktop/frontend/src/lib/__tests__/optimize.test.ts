import { describe, expect, it } from 'vitest';
import {
  actionEstimate,
  confirmPermanent,
  confirmTitle,
  defaultCleanupSelection,
  diskLabel,
  findingsSummary,
  initialSelection,
  notSelectedLine,
  ramDeltaText,
  recommendationBadge,
  reportErrors,
  reportLine,
  resultCounts,
  resultHeading,
  riskBadge,
  selectedBytes,
  selectionFooter,
  sortStartup,
  startupDisplayName,
  startupResultSub,
  tidyActionTitle,
  toggleSelected,
  cleanupSelectable,
  cleanupSize,
  cleanupCount,
} from '../optimize';
import type { ActionOutcome, CleanupReport, CleanupScanEntry, OptimizationPlan } from '../wire';

import { MiB, planAction, scanRow } from './optimizeFixtures';

const outcome = (title: string, message = 'ok'): ActionOutcome => ({ action_id: title, title, message });

describe('cleanup selection after a scan', () => {
  const cases: Array<[string, Partial<CleanupScanEntry>, boolean]> = [
    ['safe, available, with files', {}, true],
    ['no files', { files: 0, bytes: 0 }, false],
    ['unavailable', { available: false, unavailable_reason: 'Requer administrador' }, false],
    ['not safe to run unattended', { safe_auto: false }, false],
    ['needs confirmation', { needs_confirmation: true }, false],
    ['safe but needs confirmation too', { safe_auto: true, needs_confirmation: true }, false],
  ];
  it.each(cases)('%s → ticked: %s', (_name, over, ticked) => {
    expect(defaultCleanupSelection([scanRow({ category: 'x', ...over })])).toEqual(ticked ? ['x'] : []);
  });

  it('keeps the scan order and drops a ticked category that is not safe after a re-scan', () => {
    const scan = [
      scanRow({ category: 'user_temp' }),
      scanRow({ category: 'recycle_bin', needs_confirmation: true }),
      scanRow({ category: 'thumbnails', safe_auto: false }),
      scanRow({ category: 'crash_dumps' }),
    ];
    expect(defaultCleanupSelection(scan)).toEqual(['user_temp', 'crash_dumps']);
  });
});

describe('what a cleanup row allows', () => {
  const cases: Array<[string, Partial<CleanupScanEntry>, boolean, string]> = [
    ['files present', { files: 3, bytes: 1536 }, true, '1,5 KB'],
    ['no file', { files: 0, bytes: 0 }, false, 'Vazio'],
    ['unavailable with files counted', { available: false, files: 5 }, false, '—'],
  ];
  it.each(cases)('%s', (_name, over, selectable, size) => {
    const e = scanRow({ category: 'user_temp', ...over });
    expect(cleanupSelectable(e)).toBe(selectable);
    expect(cleanupSize(e)).toBe(size);
  });

  it.each([
    ['recycle_bin', 1234, '1.234 itens'],
    ['user_temp', 1, '1 arquivos'],
  ])('%s counts %i as %s', (category, files, text) => {
    expect(cleanupCount({ category, files })).toBe(text);
  });
});

describe('confirmPermanent and the selected sum', () => {
  const scan = [
    scanRow({ category: 'user_temp', bytes: 1024 }),
    scanRow({ category: 'thumbnails', bytes: 2048 }),
    scanRow({ category: 'recycle_bin', bytes: 4096, needs_confirmation: true, safe_auto: false }),
    scanRow({ category: 'crash_dumps', bytes: 8192, needs_confirmation: true }),
  ];
  const cases: Array<[string, string[], boolean, number]> = [
    ['nothing selected', [], false, 0],
    ['only categories without confirmation', ['user_temp', 'thumbnails'], false, 3072],
    ['the Recycle Bin added', ['user_temp', 'recycle_bin'], true, 5120],
    ['another confirmed category', ['crash_dumps'], true, 8192],
    ['a category the scan no longer has', ['gone'], false, 0],
  ];
  it.each(cases)('%s', (_name, selected, permanent, bytes) => {
    expect(confirmPermanent(scan, selected)).toBe(permanent);
    expect(selectedBytes(scan, selected)).toBe(bytes);
  });
});

describe('cleanup report lines', () => {
  const scan = [scanRow({ category: 'user_temp', label: 'Temporários do usuário' })];
  const report = (over: Partial<CleanupReport>): CleanupReport => ({
    category: 'user_temp',
    deleted_files: 0,
    freed_bytes: 0,
    skipped_in_use: 0,
    skipped_denied: 0,
    removed_dirs: 0,
    errors: [],
    duration_ms: 0,
    ...over,
  });
  const cases: Array<[string, Partial<CleanupReport>, string, string | null]> = [
    [
      'plain run',
      { deleted_files: 1200, freed_bytes: 5 * MiB },
      'Temporários do usuário: 5 MB liberados · 1.200 arquivos removidos',
      null,
    ],
    [
      'files kept in use and denied',
      { deleted_files: 2, freed_bytes: 10, skipped_in_use: 3, skipped_denied: 1 },
      'Temporários do usuário: 10 B liberados · 2 arquivos removidos · 3 em uso mantidos · 1 sem permissão mantidos',
      null,
    ],
    [
      'a failed category reads zero and shows its first three errors',
      { errors: ['a', 'b', 'c', 'd'] },
      'Temporários do usuário: 0 B liberados · 0 arquivos removidos',
      'a · b · c',
    ],
    ['a category the scan does not know keeps its raw name', { category: 'recycle_bin' }, 'recycle_bin: 0 B liberados · 0 arquivos removidos', null],
  ];
  it.each(cases)('%s', (_name, over, line, errors) => {
    const r = report(over);
    expect(reportLine(r, scan)).toBe(line);
    expect(reportErrors(r)).toBe(errors);
  });
});

describe('startupDisplayName', () => {
  const cases: Array<[string, string | null, string]> = [
    ['Spotify', 'Spotify Music', 'Spotify Music'],
    ['Steam', null, 'Steam'],
    ['Steam', '', 'Steam'],
    ['Steam', '   ', 'Steam'],
    ['GoogleUpdate', 'updater', 'GoogleUpdate'],
    ['GoogleUpdate', 'UPDATER', 'GoogleUpdate'],
    ['GoogleUpdate', '  Updater  ', 'GoogleUpdate'],
    ['x', 'Launcher', 'x'],
    ['x', 'helper', 'x'],
    ['x', 'Service', 'x'],
    ['x', 'agent', 'x'],
    ['x', 'Setup', 'x'],
    ['x', 'tray', 'x'],
    ['x', 'update', 'x'],
    ['x', 'Epic Games Launcher', 'Epic Games Launcher'],
    ['x', 'Updaters', 'Updaters'],
    ['OneDrive.lnk', null, 'OneDrive'],
    ['Notes.LNK', 'Updater', 'Notes'],
    ['archive.lnk.bak', null, 'archive.lnk.bak'],
  ];
  it.each(cases)('%s with description %j shows %s', (name, description, shown) => {
    expect(startupDisplayName({ name, description })).toBe(shown);
  });
});

describe('startup order and badges', () => {
  it('puts enabled entries first, each group by name', () => {
    const rows = [
      { name: 'zeta', enabled: true },
      { name: 'alpha', enabled: false },
      { name: 'Beta', enabled: true },
      { name: 'gamma', enabled: false },
    ];
    expect(sortStartup(rows).map((r) => r.name)).toEqual(['Beta', 'zeta', 'alpha', 'gamma']);
  });

  it.each([
    ['Manter — segurança, driver, sincronização ou backup', 'Manter', 'neutral'],
    ['Opcional — desative se não precisa do aplicativo assim que o Windows inicia', 'Opcional', 'accent'],
  ])('%s', (text, label, tone) => {
    expect(recommendationBadge(text)).toEqual({ text: label, tone });
  });
});

describe('plan texts', () => {
  it.each([
    ['Limpar: Temporários do usuário', 'Limpar temporários do usuário'],
    ['Limpar: Éter', 'Limpar éter'],
    ['Limpar: x', 'Limpar x'],
    ['Limpar:', 'Limpar:'],
    ['Limpar: ', 'Limpar: '],
    ['Limpar Lixeira', 'Limpar Lixeira'],
    ['Fechar: Spotify', 'Fechar: Spotify'],
  ])('tidyActionTitle(%j) = %j', (title, tidy) => {
    expect(tidyActionTitle(title)).toBe(tidy);
  });

  it.each([
    ['bytes win over memory', { estimated_bytes: 1536, estimated_mem: 2048, reversible: true }, '1,5 KB'],
    ['zero bytes still shown', { estimated_bytes: 0, estimated_mem: null, reversible: true }, '0 B'],
    ['memory of a process', { estimated_bytes: null, estimated_mem: 300 * MiB, reversible: false }, '300 MB RAM'],
    ['reversible without figures', { estimated_bytes: null, estimated_mem: null, reversible: true }, 'Reversível'],
    ['nothing to say', { estimated_bytes: null, estimated_mem: null, reversible: false }, ''],
  ])('actionEstimate: %s', (_name, a, text) => {
    expect(actionEstimate(a)).toBe(text);
  });

  it.each([
    ['low risk has no badge', 'low', 'clean', null],
    ['a risky cleanup is permanent', 'medium', 'clean', 'Permanente'],
    ['a risky close may ask to save', 'high', 'close_process', 'Pode pedir para salvar'],
    ['any other risky kind too', 'medium', 'disable_startup', 'Pode pedir para salvar'],
  ] as const)('%s', (_name, risk, type, badge) => {
    const kind =
      type === 'clean'
        ? ({ type, category: 'x' } as const)
        : type === 'close_process'
          ? ({ type, pid: 1, start_time: 1, name: 'x' } as const)
          : ({ type, entry_id: 'x', name: 'x' } as const);
    expect(riskBadge({ risk, kind })).toBe(badge);
  });

  it.each([
    ['C:\\', 'C:'],
    ['D:\\Games\\', 'D:Games\\'],
    ['E:', 'E:'],
  ])('disk %j reads %j', (mount, label) => {
    expect(diskLabel(mount)).toBe(label);
  });

  it.each([
    [1, '1 ponto de atenção encontrado', 'Executar 1 ação?'],
    [2, '2 pontos de atenção encontrados', 'Executar 2 ações?'],
    [0, '0 pontos de atenção encontrados', 'Executar 0 ações?'],
  ])('%i gives %j and %j', (n, findings, title) => {
    expect(findingsSummary(n)).toBe(findings);
    expect(confirmTitle(n)).toBe(title);
  });

  it.each([
    ['none', [], '0 ações selecionadas'],
    ['one without bytes', [planAction({ id: 'a', estimated_mem: 5 * MiB })], '1 ação selecionada'],
    [
      'bytes summed over the selection',
      [planAction({ id: 'a', estimated_bytes: MiB }), planAction({ id: 'b', estimated_bytes: MiB / 2 }), planAction({ id: 'c' })],
      '3 ações selecionadas · ~1,5 MB',
    ],
  ])('footer: %s', (_name, actions, text) => {
    expect(selectionFooter(actions)).toBe(text);
  });
});

describe('plan selection', () => {
  const plan: OptimizationPlan = {
    id: 'plan1',
    created_at: 0,
    before: { ram_avail: 0, cpu_avg_10s: null, disks: [] },
    diagnostics: [],
    actions: [
      planAction({ id: 'a', preselected: true }),
      planAction({ id: 'b', preselected: false, class: 'needs_confirmation' }),
      planAction({ id: 'c', preselected: true, class: 'needs_confirmation' }),
      planAction({ id: 'hidden', preselected: true, class: 'advanced' }),
    ],
  };

  it('ticks exactly the preselected actions that are listed', () => {
    expect(initialSelection(plan)).toEqual(['a', 'c']);
  });

  it('keeps ids in the order they were ticked', () => {
    let sel = initialSelection(plan);
    sel = toggleSelected(sel, 'a', false);
    sel = toggleSelected(sel, 'b', true);
    sel = toggleSelected(sel, 'a', true);
    sel = toggleSelected(sel, 'a', true);
    expect(sel).toEqual(['c', 'b', 'a']);
  });
});

describe('result texts', () => {
  const base = { completed: [outcome('a')], skipped: [] as ActionOutcome[], failed: [] as ActionOutcome[], cancelled: false, started_at: 1000, finished_at: 13_345 };
  const cases: Array<[string, Partial<typeof base>, string, string, string]> = [
    ['all done', {}, 'Otimização concluída', 'ok', '1 concluídas · 0 ignoradas · 0 com erro · 12.3 s'],
    [
      'a failure',
      { failed: [outcome('b')], finished_at: 1000 },
      'Concluída com avisos',
      'warn',
      '1 concluídas · 0 ignoradas · 1 com erro · 0.0 s',
    ],
    [
      'cancelled wins over failures',
      { cancelled: true, skipped: [outcome('c'), outcome('d')], failed: [outcome('b')], finished_at: 3_050 },
      'Otimização cancelada',
      'warn',
      '1 concluídas · 2 ignoradas · 1 com erro · 2.0 s',
    ],
    ['long run keeps a point', { finished_at: 1000 + 1_234_567 }, 'Otimização concluída', 'ok', '1 concluídas · 0 ignoradas · 0 com erro · 1234.6 s'],
  ];
  it.each(cases)('%s', (_name, over, heading, tone, counts) => {
    const r = { ...base, ...over };
    expect(resultHeading(r)).toEqual({ text: heading, tone });
    expect(resultCounts(r)).toBe(counts);
  });

  it.each([
    [0, '+0 B'],
    [1536, '+1,5 KB'],
    [-1536, '-1,5 KB'],
    [-300 * MiB, '-300 MB'],
  ])('RAM change %i reads %s', (delta, text) => {
    expect(ramDeltaText(delta)).toBe(text);
  });

  it.each([
    [0, 'sem alteração'],
    [2, 'desativados · reversível'],
  ])('startup sub-line for %i', (n, text) => {
    expect(startupResultSub(n)).toBe(text);
  });

  it.each([
    [[], null],
    [['Limpar: A'], 'Não executadas: Limpar: A'],
    [['A', 'B'], 'Não executadas: A · B'],
  ])('not selected %j', (titles, line) => {
    expect(notSelectedLine(titles)).toBe(line);
  });
});
