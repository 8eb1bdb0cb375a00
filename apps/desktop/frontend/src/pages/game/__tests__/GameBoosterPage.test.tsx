// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { BoostPreview, BoostSession, Game, GameLibrary, ProcessEntry, RefusedManualGame } from '../../../lib/wire';
import { fps, session } from '../../../lib/__tests__/gameFixtures';

const api = vi.hoisted(() => ({
  games: vi.fn(),
  gameAdd: vi.fn(),
  gameRemove: vi.fn(),
  boostPreview: vi.fn(),
  boostStart: vi.fn(),
  boostStop: vi.fn(),
  boostStatus: vi.fn(),
  historyRuns: vi.fn(),
  gameGraphicsSet: vi.fn(),
  gameProfileSave: vi.fn(),
  relaunchElevated: vi.fn(),
  openSettingsPage: vi.fn(),
  openPowerSettings: vi.fn(),
  openFileDialog: vi.fn(),
  storedDocumentReset: vi.fn(),
}));
vi.mock('../../../lib/api', () => ({ api }));

import { GameBoosterPage } from '../GameBoosterPage';

import { NO_DIALOG_WINDOW } from '../../../lib/errors';

const steam: Game = { id: 'steam:10', name: 'Corrida', source: 'steam', install_dir: 'C:\\Steam\\common\\Corrida', exe: null };
const manual: Game = {
  id: 'manual:c:\\jogos\\nave\\nave.exe',
  name: 'Nave',
  source: 'manual',
  install_dir: 'C:\\Jogos\\Nave',
  exe: 'C:\\Jogos\\Nave\\nave.exe',
};

const library = (
  games: Game[],
  manual_games_error: string | null = null,
  manual_games_refused: RefusedManualGame[] = [],
): GameLibrary => ({ games, manual_games_error, manual_games_refused });

const proc = (pid: number, name: string, mem = 100 << 20): ProcessEntry => ({
  pid,
  parent: null,
  name,
  exe: `C:\\Apps\\${name}`,
  start_time: pid * 7,
  cpu: 0,
  cpu_avg: 0,
  mem,
  disk_read: 0,
  disk_write: 0,
  gpu: null,
  has_window: pid % 2 === 1,
  category: 'user',
  protected_reason: null,
  user_protected: false,
  in_optimize_list: false,
});

function preview(over: Partial<BoostPreview> = {}): BoostPreview {
  return {
    game: steam,
    profile: { close_apps: ['chat.exe'], reduce_apps: [], power_boost: true, priority_boost: true, known_exes: [] },
    profile_error: null,
    eligible: [proc(1, 'Chat.exe'), proc(2, 'Browser.exe'), proc(3, 'chat.exe')],
    power: { available: true, kind: 'scheme', current: 'Equilibrado', target_guid: 'X', target_name: 'Alto desempenho', reason: null },
    checks: [
      { id: 'power_source', level: 'ok', title: 'Na tomada', detail: 'Sem limitação por bateria.', fix: null },
      { id: 'game_mode', level: 'warn', title: 'Modo de Jogo desativado', detail: 'd', fix: 'settings:gaming-gamemode' },
      { id: 'gpu', level: 'warn', title: 'GPU do jogo não definida', detail: 'd', fix: 'gpu' },
      { id: 'fps', level: 'info', title: 'FPS não será medido', detail: 'd', fix: 'elevate' },
    ],
    graphics: { exes: ['C:\\Steam\\common\\Corrida\\corrida.exe'], hybrid: true, dedicated_name: 'GeForce', gpu_high: false, windowed_supported: true, windowed_on: false },
    launchable: true,
    fps_available: false,
    fps_reason: 'x',
    ...over,
  };
}

let status: BoostSession | null = null;
beforeEach(() => {
  // The status poll (every 2 s) and the page's clock move only when a case
  // moves them: a slow machine adds no poll, and no minute, to a case.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  for (const f of Object.values(api)) f.mockReset();
  status = null;
  api.games.mockResolvedValue(library([steam, manual]));
  api.boostStatus.mockImplementation(() => Promise.resolve(status));
  api.historyRuns.mockResolvedValue([]);
  api.boostPreview.mockResolvedValue(preview());
  api.gameGraphicsSet.mockResolvedValue(null);
  api.boostStart.mockResolvedValue(null);
  api.openPowerSettings.mockResolvedValue(null);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const settle = () => act(async () => {});
const tick = (ms: number) => act(async () => vi.advanceTimersByTime(ms));
const go = vi.fn();
const open = async () => {
  render(<GameBoosterPage go={go} />);
  await settle();
};
const tile = (id: string) =>
  [...document.querySelectorAll('li[data-game-id]')].find((li) => li.getAttribute('data-game-id') === id) as HTMLElement;
const prepare = async (id = steam.id) => {
  fireEvent.click(within(tile(id)).getByRole('button', { name: 'Preparar' }));
  await settle();
};

describe('game library', () => {
  it('shows each game with its store badge; only a manual game can be removed, which reloads the list', async () => {
    await open();
    expect(within(tile(steam.id)).getByText('Steam')).toBeTruthy();
    expect(within(tile(steam.id)).queryByRole('button', { name: /^Remover/ })).toBeNull();
    expect(within(tile(manual.id)).getByText('Manual')).toBeTruthy();
    expect(within(tile(manual.id)).getByText('C:\\Jogos\\Nave').getAttribute('title')).toBe('C:\\Jogos\\Nave');

    api.games.mockResolvedValue(library([steam]));
    fireEvent.click(within(tile(manual.id)).getByRole('button', { name: 'Remover Nave' }));
    await settle();
    expect(api.gameRemove).toHaveBeenCalledWith('C:\\Jogos\\Nave\\nave.exe');
    expect(tile(manual.id)).toBeUndefined();
  });

  it('names each hand-added game a rule leaves out, with why; removing it reloads the list', async () => {
    const refused: RefusedManualGame = {
      name: 'Sistema',
      exe: 'C:\\Windows\\System32\\cmd.exe',
      reason: 'o executável precisa estar na pasta própria do jogo',
    };
    api.games.mockResolvedValueOnce(library([steam, manual], null, [refused])).mockResolvedValue(library([steam, manual]));
    await open();
    const notice = screen.getByRole('alert', { name: 'Jogos adicionados à mão fora da lista' });
    within(notice).getByText('“Sistema” não aparece na lista: o executável precisa estar na pasta própria do jogo.');
    within(notice).getByText('C:\\Windows\\System32\\cmd.exe');
    expect(tile(manual.id)).toBeTruthy();

    fireEvent.click(within(notice).getByRole('button', { name: 'Remover Sistema' }));
    await settle();
    expect(api.gameRemove).toHaveBeenCalledExactlyOnceWith('C:\\Windows\\System32\\cmd.exe');
    expect(api.games).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('alert', { name: 'Jogos adicionados à mão fora da lista' })).toBeNull();
  });

  it('adding registers the chosen executable with the typed name; a cancelled dialog does nothing', async () => {
    await open();
    api.openFileDialog.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.openFileDialog).toHaveBeenCalledWith({
      multiple: false,
      directory: false,
      filters: [{ name: 'Executável', extensions: ['exe'] }],
    });

    api.openFileDialog.mockResolvedValueOnce('C:\\Jogos\\Voo\\voo.exe');
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    const modal = screen.getByRole('dialog', { name: 'Cadastrar jogo' });
    expect(within(modal).getByText('C:\\Jogos\\Voo\\voo.exe')).toBeTruthy();

    api.gameAdd.mockRejectedValueOnce('Parâmetro inválido: o executável precisa estar na pasta própria do jogo');
    fireEvent.click(within(modal).getByRole('button', { name: 'Cadastrar' }));
    await settle();
    expect(screen.getByRole('dialog', { name: 'Cadastrar jogo' })).toBeTruthy();
    // Shown once, in the dialog the user is looking at.
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([
      expect.stringContaining('pasta própria do jogo'),
    ]);
    expect(within(modal).getByRole('alert')).toBeTruthy();

    api.gameAdd.mockResolvedValueOnce({ games: [], already_listed: false });
    fireEvent.change(within(modal).getByLabelText('Nome (opcional)'), { target: { value: 'Voo livre' } });
    const listsBefore = api.games.mock.calls.length;
    fireEvent.click(within(modal).getByRole('button', { name: 'Cadastrar' }));
    await settle();
    expect(api.gameAdd).toHaveBeenLastCalledWith('Voo livre', 'C:\\Jogos\\Voo\\voo.exe');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.games.mock.calls.length).toBe(listsBefore + 1);
  });

  it('an executable listed already says so, with the name it kept, before the dialog goes', async () => {
    await open();
    api.openFileDialog.mockResolvedValueOnce('c:/jogos/voo/VOO.EXE');
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    const modal = screen.getByRole('dialog', { name: 'Cadastrar jogo' });
    api.gameAdd.mockResolvedValueOnce({
      games: [{ name: 'Meu Jogo X', exe: 'c:\\jogos\\voo\\VOO.EXE' }],
      already_listed: true,
    });
    const listsBefore = api.games.mock.calls.length;
    fireEvent.click(within(modal).getByRole('button', { name: 'Cadastrar' }));
    await settle();
    expect(within(modal).getByRole('status').textContent).toBe('Este jogo já estava na lista, como “Meu Jogo X”.');
    expect(within(modal).queryByRole('button', { name: 'Cadastrar' })).toBeNull();
    fireEvent.click(within(modal).getByRole('button', { name: 'Fechar' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.games.mock.calls.length).toBe(listsBefore + 1);
  });

  it('"Cancelar" after a failed registration leaves no error behind', async () => {
    await open();
    api.openFileDialog.mockResolvedValue('C:\\Temp\\sumiu.exe');
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    api.gameAdd.mockRejectedValueOnce('Não encontrado: C:\\Temp\\sumiu.exe');
    fireEvent.click(screen.getByRole('button', { name: 'Cadastrar' }));
    await settle();
    expect(screen.getAllByRole('alert')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Cancelar' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('without a window for the dialog, the path is typed', async () => {
    await open();
    api.openFileDialog.mockRejectedValueOnce(NO_DIALOG_WINDOW);
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar jogo' }));
    await settle();
    const modal = screen.getByRole('dialog', { name: 'Cadastrar jogo' });
    const cadastrar = within(modal).getByRole('button', { name: 'Cadastrar' }) as HTMLButtonElement;
    expect(cadastrar.disabled).toBe(true);
    fireEvent.change(within(modal).getByLabelText('Caminho completo do executável'), { target: { value: 'D:\\x.exe' } });
    api.gameAdd.mockResolvedValueOnce({ games: [], already_listed: false });
    fireEvent.click(cadastrar);
    await settle();
    expect(api.gameAdd).toHaveBeenCalledWith('', 'D:\\x.exe');
  });
});

describe('preparation', () => {
  it('sorts the checks warn, info, ok and each fix calls its command', async () => {
    await open();
    await prepare();
    const titles = [...document.querySelectorAll('li[data-check]')].map((li) => li.getAttribute('data-check'));
    expect(titles).toEqual(['game_mode', 'gpu', 'fps', 'power_source']);
    const check = (id: string) => document.querySelector(`li[data-check="${id}"]`) as HTMLElement;
    expect(within(check('power_source')).getByLabelText('OK')).toBeTruthy();
    expect(within(check('power_source')).queryByText('Sem limitação por bateria.')).toBeNull();

    fireEvent.click(within(check('game_mode')).getByRole('button', { name: 'Abrir configuração' }));
    await settle();
    expect(api.openSettingsPage).toHaveBeenCalledWith('gaming-gamemode');

    fireEvent.click(within(check('fps')).getByRole('button', { name: 'Reabrir como admin' }));
    await settle();
    expect(api.relaunchElevated).toHaveBeenCalledTimes(1);

    const previews = api.boostPreview.mock.calls.length;
    fireEvent.click(within(check('gpu')).getByRole('button', { name: 'Usar GPU dedicada' }));
    await settle();
    expect(api.gameGraphicsSet).toHaveBeenCalledWith('steam:10', 'gpu', true);
    expect(api.boostPreview.mock.calls.length).toBe(previews + 1);
  });

  it('a reload keeps the choices, and a new application shows "Manter"', async () => {
    await open();
    await prepare();
    const select = (name: string) => screen.getAllByLabelText(`Ação para ${name}`)[0] as HTMLSelectElement;
    expect(select('Chat.exe').value).toBe('close');
    expect(select('chat.exe').value).toBe('close');
    // One entry per application: the whole name on its own line, its memory
    // and kind beneath.
    const entry = screen.getByTitle('C:\\Apps\\Browser.exe');
    const [name, figures] = Array.from(entry.firstElementChild?.children ?? []).map((e) => e.textContent);
    expect(name).toBe('Browser.exe');
    expect(figures).toMatch(/^100 MB · (janela|segundo plano)$/);
    fireEvent.change(select('Browser.exe'), { target: { value: 'reduce' } });
    api.boostPreview.mockResolvedValueOnce(preview({ eligible: [proc(2, 'Browser.exe'), proc(5, 'Music.exe')] }));
    fireEvent.click(screen.getByRole('switch', { name: 'Otimizações para jogos em janela' }));
    await settle();
    expect(api.gameGraphicsSet).toHaveBeenCalledWith('steam:10', 'windowed', true);
    expect(select('Browser.exe').value).toBe('reduce');
    expect(select('Music.exe').value).toBe('keep');
  });

  it('a boosted start closes both processes of a closed name; measure-only sends no change but the launch', async () => {
    await open();
    await prepare();
    fireEvent.click(screen.getByRole('button', { name: 'Iniciar Boost' }));
    await settle();
    expect(api.boostStart).toHaveBeenLastCalledWith({
      game_id: 'steam:10',
      close: [
        { pid: 1, start_time: 7 },
        { pid: 3, start_time: 21 },
      ],
      reduce: [],
      power: true,
      priority: true,
      launch: true,
      measure_only: false,
    });
    expect(screen.queryByText('Verificação antes de jogar')).toBeNull();

    await prepare();
    fireEvent.click(screen.getByRole('tab', { name: 'Só medir (referência)' }));
    expect((screen.getByRole('switch', { name: 'Energia de alto desempenho' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('switch', { name: 'Prioridade do jogo' }).getAttribute('aria-checked')).toBe('false');
    expect((screen.getAllByLabelText('Ação para Chat.exe')[0] as HTMLSelectElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Salvar perfil do jogo' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Iniciar medição' }));
    await settle();
    expect(api.boostStart).toHaveBeenLastCalledWith({
      game_id: 'steam:10',
      close: [],
      reduce: [],
      power: false,
      priority: false,
      launch: true,
      measure_only: true,
    });
  });

  it('a failed start keeps the preparation with the error; saving turns the button into "Perfil salvo"', async () => {
    await open();
    await prepare();
    api.boostStart.mockRejectedValueOnce('Ocupado: outra otimização está em andamento');
    fireEvent.click(screen.getByRole('button', { name: 'Iniciar Boost' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('outra otimização está em andamento');
    expect(screen.getByText('Verificação antes de jogar')).toBeTruthy();

    api.gameProfileSave.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar perfil do jogo' }));
    await settle();
    expect(api.gameProfileSave).toHaveBeenCalledWith('steam:10', {
      close_apps: ['chat.exe'],
      reduce_apps: [],
      power_boost: true,
      priority_boost: true,
    });
    expect(screen.getByRole('button', { name: 'Perfil salvo' })).toBeTruthy();
  });

  it('without a power step the switch is off and disabled, with the reason and the settings link', async () => {
    api.boostPreview.mockResolvedValue(
      preview({ power: { available: false, kind: null, current: 'Alto desempenho', target_name: null, reason: 'O plano de alto desempenho já está ativo.' } }),
    );
    await open();
    await prepare();
    const sw = screen.getByRole('switch', { name: 'Energia de alto desempenho' }) as HTMLButtonElement;
    expect(sw.getAttribute('aria-checked')).toBe('false');
    expect(sw.disabled).toBe(true);
    expect(screen.getByText(/O plano de alto desempenho já está ativo\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Abrir configurações de energia do Windows' }));
    expect(api.openPowerSettings).toHaveBeenCalledTimes(1);
  });
});

describe('session', () => {
  const live = (): BoostSession =>
    session({
      id: 'boost-live',
      game: { id: steam.id, name: 'Corrida' },
      started_at: Date.now() - 125_000,
      ended_at: null,
      game_seen: true,
      game_pid: 4242,
      fps_live: 143.26,
      closed_apps: ['chat.exe'],
      not_closed: ['browser.exe: não fechou (pode estar pedindo para salvar)'],
      stats: { fps: fps(144), samples: 20, gpu_adapter: 'GeForce' },
    });

  it('shows the live figures, and the summary of the stored run within one poll after the game ends', async () => {
    status = live();
    await open();
    const card = screen.getByRole('region', { name: 'Sessão ativa' });
    expect(within(card).getByText('PID 4242')).toBeTruthy();
    expect(within(card).getByText('143,3')).toBeTruthy();
    expect(within(card).getByText('2min')).toBeTruthy();
    expect(within(card).getByText('chat.exe / Nenhum')).toBeTruthy();
    expect(within(card).getByText(/^Não fechados: browser\.exe/)).toBeTruthy();

    const ended = { ...live(), ended_at: Date.now(), bottlenecks: ['Nenhum gargalo evidente nas métricas coletadas.'], restore_notes: ['Sessão encerrada: Jogo encerrado.'] };
    api.historyRuns.mockImplementation((limit: number) =>
      Promise.resolve(limit === 10 ? [{ id: 'boost-live', kind: 'boost', report: ended }] : []),
    );
    status = null;
    await tick(2000);
    await settle();
    expect(screen.queryByRole('region', { name: 'Sessão ativa' })).toBeNull();
    const summary = screen.getByRole('region', { name: 'Sessão encerrada' });
    expect(within(summary).getByText('Nenhum gargalo evidente nas métricas coletadas.')).toBeTruthy();
    expect(within(summary).getByText('Sessão encerrada: Jogo encerrado.')).toBeTruthy();
    // The comparison reads the runs again once the ended session has been looked up.
    const limits = api.historyRuns.mock.calls.map(([l]) => l);
    expect(limits.lastIndexOf(500)).toBeGreaterThan(limits.indexOf(10));
  });

  it('an ended session whose run is stored a few polls later still gets its summary and joins the comparison', async () => {
    const earlier = session({ id: 'b-old', mode: 'baseline', game: { id: steam.id, name: 'Corrida' }, started_at: 1_000 });
    status = live();
    await open();
    const ended: BoostSession = { ...live(), ended_at: Date.now(), bottlenecks: ['CPU no limite'] };
    let stored = false;
    api.historyRuns.mockImplementation(() =>
      Promise.resolve([
        ...(stored ? [{ id: 'boost-live', kind: 'boost', created_at: 2, report: ended }] : []),
        { id: 'b-old', kind: 'boost', created_at: 1, report: earlier },
      ]),
    );
    status = null;
    await tick(2000);
    await tick(2000);
    expect(screen.queryByRole('region', { name: 'Sessão encerrada' })).toBeNull();

    stored = true;
    await tick(2000);
    await settle();
    expect(within(screen.getByRole('region', { name: 'Sessão encerrada' })).getByText('CPU no limite')).toBeTruthy();
    const card = screen.getByRole('region', { name: 'Comparar antes e depois' });
    expect((within(card).getByLabelText('Sessão de antes') as HTMLSelectElement).value).toBe('b-old');
    expect((within(card).getByLabelText('Sessão de depois') as HTMLSelectElement).value).toBe('boost-live');
  });

  it('a status error while an ended session is awaited ends the wait and is shown', async () => {
    status = live();
    await open();
    status = null;
    await tick(2000);
    api.boostStatus.mockRejectedValueOnce('Erro no banco de dados: database is locked');
    await tick(2000);
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('database is locked');
    expect(screen.queryByRole('region', { name: 'Sessão encerrada' })).toBeNull();
  });

  it('a status error in place of the live session (its run could not be stored) ends it and is shown', async () => {
    status = live();
    await open();
    expect(screen.getByRole('region', { name: 'Sessão ativa' })).toBeTruthy();
    api.boostStatus.mockImplementation(() => Promise.reject('Banco de dados: database is locked'));
    await tick(2000);
    await settle();
    expect(screen.getByRole('alert').textContent).toContain('database is locked');
    expect(screen.queryByRole('region', { name: 'Sessão ativa' })).toBeNull();
    expect(screen.queryByRole('region', { name: 'Sessão encerrada' })).toBeNull();
  });

  it('"Duração" follows the clock while the session waits for its game, with unchanged answers', async () => {
    status = session({ id: 'boost-wait', started_at: Date.now(), ended_at: null, game_seen: false, game_pid: null });
    await open();
    const duration = () =>
      within(screen.getByRole('region', { name: 'Sessão ativa' })).getByText('Duração').nextElementSibling?.textContent;
    expect(duration()).toBe('0min');
    for (let i = 0; i < 31; i++) await tick(2000);
    expect(api.boostStatus.mock.results.length).toBeGreaterThan(1);
    expect(duration()).toBe('1min');
  });

  it('stopping shows the ended session at once', async () => {
    status = live();
    await open();
    api.boostStop.mockImplementation(() => {
      status = null;
      return Promise.resolve({ ...live(), ended_at: Date.now(), bottlenecks: ['GPU próxima do limite'] });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Encerrar boost e restaurar' }));
    await settle();
    await settle();
    expect(screen.getByRole('region', { name: 'Sessão encerrada' })).toBeTruthy();
    expect(screen.getByText('GPU próxima do limite')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Sessão ativa' })).toBeNull();
  });
});

describe('stored game documents that cannot be read', () => {
  const manualUnreadable =
    'Banco de dados: os jogos adicionados à mão gravados não puderam ser lidos (o texto gravado não é JSON válido)';
  const profilesUnreadable =
    'Banco de dados: os perfis de jogo gravados não puderam ser lidos (o texto gravado não é JSON válido)';
  const listsUnreadable =
    'Banco de dados: as listas de proteção gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
  const defaults = { close_apps: [], reduce_apps: [], power_boost: true, priority_boost: true, known_exes: [] };
  const alerts = () => screen.queryAllByRole('alert').map((a) => a.textContent);
  const refusedSave =
    'Nada foi salvo: os perfis de jogo gravados não puderam ser lidos. Restaure o padrão primeiro, no aviso acima.';
  // The refusal stands beside the button, not only among the page's banners.
  const besideSave = () => {
    const footer = screen.getByRole('button', { name: /^(Salvar perfil do jogo|Perfil salvo)$/ }).parentElement as HTMLElement;
    return within(footer).queryByRole('alert')?.textContent ?? null;
  };
  const restore = async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await settle();
  };

  it('the hand-added games: the library says they are missing, with the way back; after it no error is left', async () => {
    api.games.mockResolvedValueOnce(library([steam], manualUnreadable)).mockResolvedValue(library([steam]));
    api.storedDocumentReset.mockResolvedValue({ kept: 'C:\\d\\damaged\\manual_games.json' });
    await open();
    expect(tile(steam.id)).toBeTruthy();
    expect(alerts()).toEqual([manualUnreadable]);
    await restore();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('manual_games');
    expect(api.games).toHaveBeenCalledTimes(2);
    expect(alerts()).toEqual([]);
    expect(screen.queryByRole('button', { name: 'Restaurar o padrão…' })).toBeNull();
    screen.getByText(/A lista de jogos adicionados à mão foi restaurada \(vazia\)\./);
  });

  it('the game profiles: the preparation says its choices are the defaults, with the way back; after it no error is left', async () => {
    api.boostPreview
      .mockResolvedValueOnce(preview({ profile: defaults, profile_error: profilesUnreadable }))
      .mockResolvedValue(preview({ profile: defaults }));
    api.storedDocumentReset.mockResolvedValue({ kept: null });
    await open();
    await prepare();
    expect(alerts()).toEqual([profilesUnreadable]);
    screen.getByText('As escolhas abaixo são as padrão, não as do perfil salvo do jogo.');
    expect((screen.getAllByLabelText('Ação para Chat.exe')[0] as HTMLSelectElement).value).toBe('keep');

    // A save refused for the same reason says so beside the button; the
    // reason stands once, with one way back.
    api.gameProfileSave.mockRejectedValueOnce(profilesUnreadable);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar perfil do jogo' }));
    await settle();
    expect(alerts()).toEqual([profilesUnreadable, refusedSave]);
    expect(besideSave()).toBe(refusedSave);
    expect(screen.getAllByRole('button', { name: 'Restaurar o padrão…' })).toHaveLength(1);

    await restore();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('game_profiles');
    expect(api.boostPreview).toHaveBeenCalledTimes(2);
    expect(alerts()).toEqual([]);
    expect(screen.queryByText('As escolhas abaixo são as padrão, não as do perfil salvo do jogo.')).toBeNull();
    screen.getByText('Os perfis de jogo voltaram ao padrão.');
    screen.getByText('Verificação antes de jogar');
  });

  it('a save in the preparation refused for unreadable profiles leaves no error after the way back', async () => {
    api.storedDocumentReset.mockResolvedValue({ kept: null });
    await open();
    await prepare();
    api.gameProfileSave.mockRejectedValueOnce(profilesUnreadable);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar perfil do jogo' }));
    await settle();
    expect(alerts()).toEqual([profilesUnreadable, refusedSave]);
    expect(besideSave()).toBe(refusedSave);
    await restore();
    expect(alerts()).toEqual([]);
    // Saved once the profiles read again.
    api.gameProfileSave.mockResolvedValueOnce(null);
    fireEvent.click(screen.getByRole('button', { name: 'Salvar perfil do jogo' }));
    await settle();
    expect(besideSave()).toBeNull();
    screen.getByRole('button', { name: 'Perfil salvo' });
  });

  it('a save refused for another reason is no refusal of the damaged profiles', async () => {
    await open();
    await prepare();
    api.gameProfileSave.mockRejectedValueOnce('Banco de dados: disco cheio');
    fireEvent.click(screen.getByRole('button', { name: 'Salvar perfil do jogo' }));
    await settle();
    expect(alerts()).toEqual(['Banco de dados: disco cheio']);
    expect(besideSave()).toBeNull();
  });

  it('the protection lists refused at "Preparar": after the way back no error is left', async () => {
    api.boostPreview.mockRejectedValueOnce(listsUnreadable);
    api.storedDocumentReset.mockResolvedValue({ kept: null });
    await open();
    await prepare();
    expect(alerts()).toEqual([listsUnreadable]);
    await restore();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('lists');
    expect(alerts()).toEqual([]);
    screen.getByText('As listas foram restauradas (vazias).');
    await prepare();
    screen.getByText('Verificação antes de jogar');
  });
});
