import { describe, expect, it } from 'vitest';
import {
  comparableGames,
  compareSessions,
  compareWarnings,
  defaultComparePair,
  initialChoices,
  launcherLabel,
  profileToSave,
  resolvePair,
  sessionModeLabel,
  sessionOptionLabel,
  sessionsFromRuns,
  sortChecks,
  startOptions,
} from '../game';
import type { BoostSession, PreflightCheck, ProcessEntry, RunRecord } from '../wire';
import { fps, session } from './gameFixtures';

const row = (rows: ReturnType<typeof compareSessions>['rows'], label: string) => rows.find((r) => r.label === label);

describe('compareSessions', () => {
  it.each([
    ['+1% is noise', 100, 101, '+1%', 'same'],
    ['+3% is better for a higher-is-better metric', 100, 103, '+3%', 'better'],
    ['exactly -2% is no longer noise', 100, 98, '-2%', 'worse'],
    ['one decimal in the Brazilian format', 100, 112.34, '+12,3%', 'better'],
    ['no change is +0% and noise', 100, 100, '+0%', 'same'],
    ['zero before and zero after is no change', 0, 0, '+0%', 'same'],
    ['zero before: no percentage, counted as a rise', 0, 5, '—', 'better'],
  ])('FPS médio: %s', (_name, a, b, delta, verdict) => {
    const { rows } = compareSessions(session({ stats: { fps: fps(a) } }), session({ stats: { fps: fps(b) } }));
    expect(row(rows, 'FPS médio')).toMatchObject({ delta, verdict });
  });

  it.each([
    ['a longer frame time is worse', 10, 12, 'worse'],
    ['a shorter frame time is better', 10, 8, 'better'],
    ['a zero before that rises is worse when lower is better', 0, 3, 'worse'],
  ])('Frametime p99: %s', (_name, a, b, verdict) => {
    const before = session({ stats: { fps: fps(60, { frametime_p99_ms: a }) } });
    const after = session({ stats: { fps: fps(60, { frametime_p99_ms: b }) } });
    expect(row(compareSessions(before, after).rows, 'Frametime p99')?.verdict).toBe(verdict);
  });

  it('CPU and GPU rows show a difference but never a verdict', () => {
    const { rows } = compareSessions(
      session({ stats: { cpu_avg: 40, gpu_avg: 50, game_cpu_avg: 10 } }),
      session({ stats: { cpu_avg: 80, gpu_avg: 99, game_cpu_avg: 30 } }),
    );
    for (const label of ['CPU total média', 'GPU média', 'CPU do jogo']) {
      expect(row(rows, label)?.verdict).toBeUndefined();
      expect(row(rows, label)?.delta).not.toBe('—');
    }
    expect(row(rows, 'CPU total média')).toMatchObject({ a: '40%', b: '80%', delta: '+100%' });
  });

  it('writes each value with the row decimals and unit, drops rows absent on both sides and marks one-sided ones', () => {
    const before = session({
      stats: { fps: fps(100), cpu_avg: 40.4, ram_avail_min: 3 * 1024 ** 3, cpu_mhz_avg: 3600.4, temp_max: null },
    });
    const after = session({ stats: { fps: null, cpu_avg: 41, ram_avail_min: null, cpu_mhz_avg: 3601, temp_max: 71 } });
    const { rows } = compareSessions(before, after);
    expect(rows.map((r) => r.label)).toEqual([
      'FPS médio',
      '1% low (FPS)',
      'Frametime médio',
      'Frametime p99',
      'Oscilação do frametime (desvio)',
      'CPU total média',
      'Clock médio da CPU',
      'RAM livre mínima',
      'Temperatura máx. (ACPI)',
    ]);
    expect(row(rows, 'FPS médio')).toEqual({ label: 'FPS médio', a: '100,0', b: '—', delta: '—' });
    expect(row(rows, 'Frametime médio')?.a).toBe('10,00 ms');
    expect(row(rows, 'RAM livre mínima')).toEqual({ label: 'RAM livre mínima', a: '3,00 GB', b: '—', delta: '—' });
    expect(row(rows, 'Temperatura máx. (ACPI)')).toEqual({ label: 'Temperatura máx. (ACPI)', a: '—', b: '71 °C', delta: '—' });
    expect(row(rows, 'Clock médio da CPU')).toMatchObject({ a: '3.600 MHz', b: '3.601 MHz', verdict: 'same' });
  });
});

describe('comparison warnings', () => {
  const ok = () => session({ stats: { fps: fps(60), gpu_adapter: 'GPU A', battery_samples: 0 } });
  it.each<[string, () => [BoostSession, BoostSession], string[]]>([
    ['two comparable sessions', () => [ok(), ok()], []],
    [
      'different games',
      () => [ok(), { ...ok(), game: { id: 'epic:x', name: 'Outro' } }],
      ['Sessões de jogos diferentes não são comparáveis.'],
    ],
    [
      'a session of 14 samples',
      () => [ok(), { ...ok(), stats: { ...ok().stats, samples: 14 } }],
      ['Uma das sessões é curta demais (menos de 30 s com o jogo aberto).'],
    ],
    [
      'frames measured on one side only',
      () => [ok(), { ...ok(), stats: { ...ok().stats, fps: null } }],
      ['FPS não foi medido nas duas sessões: compare só o uso de CPU, GPU e memória.'],
    ],
    [
      'battery on one side only (absent counts as none)',
      () => [
        { ...ok(), stats: { ...ok().stats, battery_samples: undefined } },
        { ...ok(), stats: { ...ok().stats, battery_samples: 3 } },
      ],
      ['Uma sessão teve período na bateria e a outra não: a bateria limita CPU e GPU.'],
    ],
    ['battery on both sides', () => [{ ...ok(), stats: { ...ok().stats, battery_samples: 2 } }, { ...ok(), stats: { ...ok().stats, battery_samples: 5 } }], []],
    [
      'different adapters',
      () => [ok(), { ...ok(), stats: { ...ok().stats, gpu_adapter: 'GPU B' } }],
      ['O jogo usou GPUs diferentes (GPU A × GPU B).'],
    ],
    ['one adapter unknown', () => [ok(), { ...ok(), stats: { ...ok().stats, gpu_adapter: null } }], []],
    [
      'all five, in order',
      () => [
        { ...ok(), stats: { ...ok().stats, samples: 3, fps: null } },
        { ...ok(), game: { id: 'epic:x', name: 'Outro' }, stats: { ...ok().stats, battery_samples: 1, gpu_adapter: 'GPU B' } },
      ],
      [
        'Sessões de jogos diferentes não são comparáveis.',
        'Uma das sessões é curta demais (menos de 30 s com o jogo aberto).',
        'FPS não foi medido nas duas sessões: compare só o uso de CPU, GPU e memória.',
        'Uma sessão teve período na bateria e a outra não: a bateria limita CPU e GPU.',
        'O jogo usou GPUs diferentes (GPU A × GPU B).',
      ],
    ],
  ])('%s', (_name, make, expected) => {
    const [a, b] = make();
    expect(compareWarnings(a, b)).toEqual(expected);
    expect(compareSessions(a, b).warnings).toEqual(expected);
  });
});

describe('defaultComparePair', () => {
  const at = (mode: 'boost' | 'baseline', started_at: number) => session({ mode, started_at, id: `${mode}@${started_at}` });
  const ids = (p: [BoostSession, BoostSession] | null) => p && p.map((s) => s.id);
  it.each<[string, BoostSession[], string[] | null]>([
    ['a baseline then a boost', [at('baseline', 1), at('boost', 2)], ['baseline@1', 'boost@2']],
    ['given newest first, it sorts by start', [at('boost', 3), at('boost', 2), at('baseline', 1)], ['baseline@1', 'boost@3']],
    ['the newest baseline wins', [at('baseline', 1), at('baseline', 2), at('boost', 3)], ['baseline@2', 'boost@3']],
    ['baseline, boost, baseline: the two newest', [at('baseline', 1), at('boost', 2), at('baseline', 3)], ['boost@2', 'baseline@3']],
    ['only boosts: the two newest', [at('boost', 1), at('boost', 5), at('boost', 3)], ['boost@3', 'boost@5']],
    ['one session: no pair', [at('boost', 1)], null],
    ['none: no pair', [], null],
  ])('%s', (_name, sessions, expected) => {
    expect(ids(defaultComparePair(sessions))).toEqual(expected);
  });

  it('a user side that no longer exists falls back to the default pair', () => {
    const list = [at('boost', 9), at('baseline', 8), at('boost', 7)];
    expect(resolvePair(list, { before: 'gone', after: 'boost@7' })).toEqual({ before: list[1], after: list[2] });
    expect(resolvePair(list, {})).toEqual({ before: list[1], after: list[0] });
  });
});

describe('stored sessions', () => {
  it('keeps boost runs with a game and stats, grouped by game in run order, two or more each', () => {
    const a1 = session({ game: { id: 'steam:1', name: 'Novo nome' } });
    const b1 = session({ game: { id: 'epic:2', name: 'B' } });
    const a2 = session({ game: { id: 'steam:1', name: 'Nome antigo' } });
    const runs: RunRecord[] = [
      { id: a1.id, created_at: 0, kind: 'boost', report: a1 },
      { id: 'x', created_at: 0, kind: 'cleanup', report: a1 },
      { id: b1.id, created_at: 0, kind: 'boost', report: b1 },
      { id: 'y', created_at: 0, kind: 'boost', report: { ...a1, stats: null } },
      { id: 'z', created_at: 0, kind: 'boost', report: { ...a1, game: null } },
      { id: a2.id, created_at: 0, kind: 'boost', report: a2 },
    ];
    const sessions = sessionsFromRuns(runs);
    expect(sessions.map((s) => s.id)).toEqual([a1.id, b1.id, a2.id]);
    expect(comparableGames(sessions)).toEqual([{ id: 'steam:1', name: 'Novo nome', sessions: [a1, a2] }]);
  });

  it('labels a session with its start, mode and FPS when frames were measured', () => {
    const t = Date.UTC(2026, 11, 14, 21, 5, 9);
    expect(sessionOptionLabel(session({ started_at: t, mode: 'baseline', stats: { fps: fps(59.94) } }))).toBe(
      '14/12/2026, 21:05:09 · Referência (só medição) · 59,9 FPS',
    );
    expect(sessionOptionLabel(session({ started_at: t, stats: { fps: null } }))).toBe('14/12/2026, 21:05:09 · Boost');
  });
});

describe('labels', () => {
  it.each([
    ['steam', 'Steam'],
    ['xbox', 'Xbox / Game Pass'],
    ['battlenet', 'Battle.net'],
    ['manual', 'Manual'],
    ['itch', 'itch'],
    ['toString', 'toString'],
  ])('launcher %s', (source, label) => expect(launcherLabel(source)).toBe(label));

  it('session modes', () => {
    expect(sessionModeLabel('baseline')).toBe('Referência (só medição)');
    expect(sessionModeLabel('boost')).toBe('Boost');
  });
});

describe('pre-flight order', () => {
  it('puts warnings first, then information, then what is fine, keeping the native order in each level', () => {
    const c = (id: string, level: PreflightCheck['level']): PreflightCheck => ({ id, level, title: id, detail: '', fix: null });
    const sorted = sortChecks([c('power', 'ok'), c('mode', 'warn'), c('gpu', 'info'), c('capture', 'warn'), c('fps', 'info'), c('disk', 'ok')]);
    expect(sorted.map((x) => x.id)).toEqual(['mode', 'capture', 'gpu', 'fps', 'power', 'disk']);
  });
});

describe('preparation', () => {
  const proc = (pid: number, name: string): ProcessEntry => ({
    pid,
    parent: null,
    name,
    exe: `C:\\Apps\\${name}`,
    start_time: pid * 10,
    cpu: 0,
    cpu_avg: 0,
    mem: 100,
    disk_read: 0,
    disk_write: 0,
    gpu: null,
    has_window: true,
    category: 'user',
    protected_reason: null,
    user_protected: false,
    in_optimize_list: false,
  });
  const eligible = [proc(1, 'Chat.exe'), proc(2, 'Browser.exe'), proc(3, 'chat.exe'), proc(4, 'Music.exe')];
  const profile = { close_apps: ['chat.exe'], reduce_apps: ['music.exe'], power_boost: true, priority_boost: true };

  it('preselects by lower-cased name from the profile; a missing reduce list counts as empty', () => {
    expect([...initialChoices(eligible, profile)]).toEqual([
      ['chat.exe', 'close'],
      ['browser.exe', 'keep'],
      ['music.exe', 'reduce'],
    ]);
    expect(initialChoices(eligible, { ...profile, reduce_apps: undefined }).get('music.exe')).toBe('keep');
  });

  it('a boosted start closes every process of a closed name and sends the reduced names', () => {
    const opts = startOptions('steam:1', eligible, initialChoices(eligible, profile), 'boost', {
      power: true,
      priority: false,
      launch: true,
    });
    expect(opts).toEqual({
      game_id: 'steam:1',
      close: [
        { pid: 1, start_time: 10 },
        { pid: 3, start_time: 30 },
      ],
      reduce: ['music.exe'],
      power: true,
      priority: false,
      launch: true,
      measure_only: false,
    });
  });

  it('a measure-only start sends no closes, no reductions, no power and no priority, but keeps the launch', () => {
    const opts = startOptions('steam:1', eligible, initialChoices(eligible, profile), 'baseline', {
      power: true,
      priority: true,
      launch: true,
    });
    expect(opts).toEqual({
      game_id: 'steam:1',
      close: [],
      reduce: [],
      power: false,
      priority: false,
      launch: true,
      measure_only: true,
    });
  });

  it('the saved profile names only the listed applications, once each, in list order', () => {
    const choices = new Map([
      ['browser.exe', 'close' as const],
      ['chat.exe', 'close' as const],
      ['music.exe', 'reduce' as const],
    ]);
    expect(profileToSave(eligible, choices, false, true)).toEqual({
      close_apps: ['chat.exe', 'browser.exe'],
      reduce_apps: ['music.exe'],
      power_boost: false,
      priority_boost: true,
    });
  });
});
