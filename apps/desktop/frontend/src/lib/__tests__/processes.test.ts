import { describe, expect, it } from 'vitest';
import {
  ALL_VIEW_CAP,
  appKeyOf,
  backgroundApps,
  closeResultText,
  forceEndSummary,
  forceEndTargets,
  forceEndText,
  groupAction,
  groupIntoApps,
  isClosable,
  pidMap,
  protectionUnknown,
  viewGroups,
  viewRows,
} from '../processes';
import type { CloseOutcome, ProcessEntry } from '../wire';
import { MiB, proc } from './fixtures';

const HELPER = 'msedgewebview2.exe';

// A chain of `n` helpers above `top` (the last helper's parent is `top`).
function helperChain(n: number, top: ProcessEntry | null): ProcessEntry[] {
  const rows: ProcessEntry[] = [];
  let parent = top?.pid ?? 999_999;
  for (let i = 0; i < n; i++) {
    const h = proc({ name: HELPER, parent });
    rows.push(h);
    parent = h.pid;
  }
  return rows;
}

describe('appKeyOf', () => {
  const app = proc({ name: 'Teams.exe', pid: 10 });
  const chain3 = helperChain(3, app);
  const chain8 = helperChain(8, app);
  const chain9 = helperChain(9, app);
  const orphan = proc({ name: HELPER, parent: 4242 });
  const noParent = proc({ name: 'MsEdgeWebView2.exe', parent: null });
  const selfParent = proc({ name: HELPER, pid: 77, parent: 77 });
  const own = proc({ name: 'msedgewebview2.exe', category: 'own' });

  it.each<[string, ProcessEntry, ProcessEntry[], string]>([
    ['a plain process is keyed by its lower-cased name', app, [app], 'teams.exe'],
    ['a helper belongs to the app that started it', chain3[0], [app, ...chain3], 'teams.exe'],
    ['a helper chain of eight steps still reaches the app', chain8[chain8.length - 1], [app, ...chain8], 'teams.exe'],
    ['after eight steps a helper keeps a helper key', chain9[chain9.length - 1], [app, ...chain9], HELPER],
    ['a helper whose parent is not listed keeps its own name', orphan, [app, orphan], HELPER],
    ['a helper without parent, any letter case', noParent, [noParent], HELPER],
    ['a helper that is its own parent stops', selfParent, [selfParent], HELPER],
    ["the program's own processes are one app whatever their name", own, [own], 'ardentwave.exe'],
  ])('%s', (_name, row, rows, key) => {
    expect(appKeyOf(row, pidMap(rows))).toBe(key);
  });
});

describe('groupIntoApps', () => {
  it('counts a helper in the group of its parent app, raising its figures', () => {
    const app = proc({ name: 'chrome.exe', cpu: 2, mem: 100 * MiB, disk_read: 10, gpu: 3, has_window: true });
    const helper = proc({ name: HELPER, parent: app.pid, cpu: 1.5, mem: 50 * MiB, disk_write: 5, gpu: 7 });
    const [g, ...rest] = groupIntoApps([app, helper]);
    expect(rest).toEqual([]);
    expect(g).toMatchObject({ key: 'chrome.exe', name: 'chrome.exe', cpu: 3.5, mem: 150 * MiB, disk: 15, gpu: 7, hasWindow: true });
    expect(g.procs).toEqual([app, helper]);
  });

  it('a helper with a missing parent forms a group under its own name', () => {
    const helper = proc({ name: HELPER, parent: 1 });
    expect(groupIntoApps([helper]).map((g) => g.key)).toEqual([HELPER]);
  });

  it('keeps groups in the order their keys first appear', () => {
    const rows = [proc({ name: 'b.exe' }), proc({ name: 'a.exe' }), proc({ name: 'B.EXE' })];
    expect(groupIntoApps(rows).map((g) => [g.key, g.procs.length])).toEqual([
      ['b.exe', 2],
      ['a.exe', 1],
    ]);
  });

  it.each<[string, () => ProcessEntry[], number]>([
    [
      'the first named member with a window',
      () => [proc({ name: 'app.exe', pid: 1, mem: 9 }), proc({ name: 'app.exe', pid: 2, has_window: true }), proc({ name: 'app.exe', pid: 3, has_window: true })],
      2,
    ],
    [
      'else the first member with a window, even a helper',
      () => {
        const a = proc({ name: 'app.exe', pid: 11, mem: 900 * MiB });
        return [a, proc({ name: HELPER, pid: 12, parent: 11, has_window: true })];
      },
      12,
    ],
    [
      'else the named member with the most memory',
      () => {
        const a = proc({ name: 'app.exe', pid: 21, mem: 5 * MiB });
        const b = proc({ name: 'app.exe', pid: 22, mem: 80 * MiB });
        return [a, b, proc({ name: HELPER, pid: 23, parent: 21, mem: 500 * MiB })];
      },
      22,
    ],
    [
      'the first of equal memory',
      () => [proc({ name: 'app.exe', pid: 31, mem: 5 }), proc({ name: 'app.exe', pid: 32, mem: 5 })],
      31,
    ],
    [
      'all members when none carries the key name',
      () => {
        const h1 = proc({ name: HELPER, pid: 41, parent: 1, mem: 1 });
        return [h1, proc({ name: HELPER, pid: 42, parent: 1, mem: 2 })];
      },
      42,
    ],
  ])('main process: %s', (_name, rows, mainPid) => {
    expect(groupIntoApps(rows())[0].main.pid).toBe(mainPid);
  });

  it.each<[string, Partial<ProcessEntry>, string | null]>([
    ['the main process reason', { protected_reason: 'Antivírus' }, 'Antivírus'],
    ['the user protection list', { user_protected: true }, 'Na sua lista de proteção'],
    ['none', {}, null],
  ])('protection reason: %s', (_name, over, reason) => {
    expect(groupIntoApps([proc({ name: 'x.exe', ...over })])[0].protectedReason).toBe(reason);
  });

  it('an app whose processes all report 0 bytes is unreadable and sorts as 0 CPU', () => {
    const rows = [proc({ name: 'locked.exe', mem: 0, cpu: 50 }), proc({ name: 'busy.exe', cpu: 1 })];
    const [first, second] = viewGroups(rows, 'apps', '', 'cpu');
    expect(first.key).toBe('busy.exe');
    expect(second).toMatchObject({ key: 'locked.exe', unreadable: true });
  });
});

describe('backgroundApps', () => {
  it.each<[string, Partial<ProcessEntry>[], boolean]>([
    ['exactly 30 MiB is listed', [{ mem: 30 * MiB }], true],
    ['one byte less is not', [{ mem: 30 * MiB - 1 }], false],
    ['members add up to the edge', [{ mem: 20 * MiB }, { mem: 10 * MiB }], true],
    ['an app with a window is not background', [{ mem: 300 * MiB, has_window: true }], false],
    ['a protected app is not listed', [{ mem: 300 * MiB, protected_reason: 'VPN' }], false],
    ['a user-protected app is not listed', [{ mem: 300 * MiB, user_protected: true }], false],
    ['services are not apps', [{ mem: 300 * MiB, category: 'service' }], false],
    ["the program's own processes are not listed", [{ mem: 300 * MiB, category: 'own' }], false],
  ])('%s', (_name, members, listed) => {
    const rows = members.map((m) => proc({ name: 'bg.exe', ...m }));
    expect(backgroundApps(rows).length).toBe(listed ? 1 : 0);
  });
});

describe('views', () => {
  it('the all view holds at most 400 rows, the first ones after sorting', () => {
    const rows = Array.from({ length: 450 }, (_, i) => proc({ name: `p${i}.exe`, mem: (i + 1) * 1000 }));
    const shown = viewRows(rows, '', 'mem');
    expect(shown).toHaveLength(ALL_VIEW_CAP);
    expect(shown[0].mem).toBe(450_000);
    expect(shown[399].mem).toBe(51_000);
  });

  it.each<[string, string, string[]]>([
    ['by name, any case', 'NOTE', ['notepad.exe']],
    ['by pid', '4711', ['other.exe']],
    ['blank filters nothing', '  ', ['notepad.exe', 'other.exe']],
  ])('all view search %s', (_name, q, names) => {
    const rows = [proc({ name: 'notepad.exe', pid: 12, mem: 2 }), proc({ name: 'other.exe', pid: 4711, mem: 1 })];
    expect(viewRows(rows, q, 'mem').map((r) => r.name)).toEqual(names);
  });

  it('grouped search matches the app key, and the apps view leaves system rows out', () => {
    const rows = [
      proc({ name: 'Code.exe' }),
      proc({ name: 'codesvc.exe', category: 'service' }),
      proc({ name: 'ardentwave.exe', category: 'own' }),
    ];
    expect(viewGroups(rows, 'apps', ' CODE ', 'name').map((g) => g.key)).toEqual(['code.exe']);
    expect(viewGroups(rows, 'apps', '', 'name').map((g) => g.key)).toEqual(['ardentwave.exe', 'code.exe']);
  });

  it('equal values keep the list order', () => {
    const rows = [proc({ name: 'a.exe', mem: 5 }), proc({ name: 'b.exe', mem: 5 }), proc({ name: 'c.exe', mem: 6 })];
    expect(viewRows(rows, '', 'mem').map((r) => r.name)).toEqual(['c.exe', 'a.exe', 'b.exe']);
  });
});

describe('actions of an app row', () => {
  it.each<[string, Partial<ProcessEntry>[], ReturnType<typeof groupAction>]>([
    ['a closable member with a window: Fechar', [{ has_window: true }, {}], 'close'],
    ['no window, closable: Encerrar…', [{}], 'force'],
    // The windowed member becomes the main process, so its protection is the app's.
    [
      'windowed members all protected: nothing, though a windowless one is closable',
      [{ mem: 1 }, { has_window: true, user_protected: true, mem: 0 }],
      null,
    ],
    ['the app is protected: nothing', [{ protected_reason: 'Sistema' }], null],
    ['a protected main process with a closable helper: nothing', [{ has_window: false, protected_reason: 'VPN', mem: 99 }, { mem: 1 }], null],
    // The stored lists cannot be read: no member is known to be unprotected.
    ['protection unknown, with a window: nothing', [{ has_window: true, user_protected: null }, { user_protected: null }], null],
    ['protection unknown, no window: nothing', [{ user_protected: null }], null],
  ])('%s', (_name, members, expected) => {
    const rows = members.map((m) => proc({ name: 'app.exe', ...m }));
    expect(groupAction(groupIntoApps(rows)[0])).toBe(expected);
  });
});

describe('protection the unreadable lists cannot confirm', () => {
  it.each<[string, Partial<ProcessEntry>, boolean, boolean]>([
    ['on no list', { user_protected: false }, true, false],
    ['on the protection list', { user_protected: true }, false, false],
    ['lists unreadable', { user_protected: null, in_optimize_list: null }, false, true],
    // A reason of its own is known whatever the lists say.
    ['lists unreadable, protected by the system', { user_protected: null, protected_reason: 'Sistema' }, false, false],
  ])('%s', (_name, over, closable, unknown) => {
    const row = proc({ name: 'discord.exe', ...over });
    expect(isClosable(row)).toBe(closable);
    expect(protectionUnknown(row)).toBe(unknown);
    expect(groupIntoApps([row])[0].protectionUnknown).toBe(unknown);
  });

  it('an app of unknown protection has no reason of its own and no forced end', () => {
    const g = groupIntoApps([proc({ name: 'discord.exe', user_protected: null }), proc({ name: 'discord.exe', user_protected: null })])[0];
    expect(g.protectedReason).toBeNull();
    expect(forceEndTargets(g)).toEqual([]);
  });
});

describe('forced end of an app', () => {
  it.each<[string, Partial<ProcessEntry>[], number, string]>([
    ['counts only the closable processes', [{}, {}, { user_protected: true }], 2, 'Os 2 processos deste app serão encerrados'],
    ['one closable of two is "the process"', [{ mem: 50 }, { protected_reason: 'Anti-cheat', mem: 1 }], 1, 'O processo será encerrado'],
    ['three closable', [{}, {}, {}], 3, 'Os 3 processos deste app serão encerrados'],
    ['a single process', [{}], 1, 'O processo será encerrado'],
  ])('%s', (_name, members, n, head) => {
    const g = groupIntoApps(members.map((m) => proc({ name: 'app.exe', ...m })))[0];
    expect(forceEndTargets(g)).toHaveLength(n);
    expect(forceEndText(g)).toBe(`${head} imediatamente, sem chance de salvar. Dados não salvos serão perdidos.`);
  });

  it.each([
    [0, 'app.exe: 0 processos encerrados.'],
    [1, 'app.exe: 1 processo encerrado.'],
    [2, 'app.exe: 2 processos encerrados.'],
  ])('summary for %i', (n, text) => {
    expect(forceEndSummary('app.exe', n)).toBe(text);
  });
});

describe('closeResultText', () => {
  it.each<[CloseOutcome, string]>([
    [{ kind: 'closed', name: 'notepad.exe', graceful: true, freed_mem: 1 }, 'notepad.exe foi fechado.'],
    [{ kind: 'closed', name: 'notepad.exe', graceful: false, freed_mem: 1 }, 'notepad.exe foi encerrado.'],
    [{ kind: 'still_running', name: 'word.exe', windows: 1 }, 'word.exe continua aberto — talvez esteja pedindo para salvar algo.'],
    [{ kind: 'no_window', name: 'svc.exe' }, 'svc.exe não tem janela. Use “Encerrar” para forçar.'],
  ])('%j', (outcome, text) => {
    expect(closeResultText(outcome)).toBe(text);
  });
});
