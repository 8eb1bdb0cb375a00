// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { AutomationConfig, BusinessReport, OperationRecord, WorkProfile } from '../../lib/wire';

const api = vi.hoisted(() => ({
  workProfiles: vi.fn(),
  workProfileSave: vi.fn(),
  workProfileReset: vi.fn(),
  workProfilePreview: vi.fn(),
  workProfileApply: vi.fn(),
  reportBuild: vi.fn(),
  reportExport: vi.fn(),
  revealReport: vi.fn(),
  historyOps: vi.fn(),
  historyRuns: vi.fn(),
  rollback: vi.fn(),
  automationGet: vi.fn(),
  automationSet: vi.fn(),
  automationChange: vi.fn(),
  appStatus: vi.fn(),
  listsGet: vi.fn(),
  listSet: vi.fn(),
  relaunchElevated: vi.fn(),
  storedDocumentReset: vi.fn(),
}));
vi.mock('../../lib/api', () => ({ api }));

import { BusinessPage } from '../BusinessPage';
import { HistoryPage } from '../HistoryPage';
import { AUTOMATION_DEFAULTS_SHOWN, AUTOMATION_REFUSED, DEFAULT_AUTOMATION, PROFILES_UNREAD, SettingsPage } from '../SettingsPage';

const flush = () => act(async () => {});

const profile = (over: Partial<WorkProfile> = {}): WorkProfile => ({
  id: 'meetings',
  name: 'Reuniões',
  description: 'Chamadas de vídeo',
  preserve: ['teams.exe'],
  close: ['steam.exe', 'spotify.exe'],
  power: 'guid-balanced',
  ...over,
});

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  api.workProfiles.mockResolvedValue([profile(), profile({ id: 'focus', name: 'Foco', power: null })]);
  api.historyRuns.mockResolvedValue([]);
  api.appStatus.mockResolvedValue({
    version: '1.0.0',
    elevated: false,
    data_dir: 'C:\\d',
    logs_dir: 'C:\\l',
    reports_dir: 'C:\\r',
    self_usage: { cpu: 0.5, mem: 1024, sample_cost_ms: 2, interval_ms: 1000 },
    recovery_notes: [],
  });
  api.listsGet.mockResolvedValue({ protected: [], optimize: [] });
});
afterEach(cleanup);

describe('BusinessPage', () => {
  it('opens on the reports tab and builds at once only for the report intent', async () => {
    api.reportBuild.mockReturnValue(new Promise(() => {}));
    render(<BusinessPage intent={null} />);
    await flush();
    expect(screen.getByRole('tab', { name: 'Perfis de trabalho' }).getAttribute('aria-selected')).toBe('true');
    expect(api.reportBuild).not.toHaveBeenCalled();
    cleanup();
    render(<BusinessPage intent="report" />);
    await flush();
    expect(screen.getByRole('tab', { name: 'Relatórios e produtividade' }).getAttribute('aria-selected')).toBe('true');
    expect(api.reportBuild).toHaveBeenCalledTimes(1);
    cleanup();
    // Asked for the report again while the page is shown (the palette).
    const { rerender } = render(<BusinessPage intent={null} intentSeq={4} />);
    await flush();
    rerender(<BusinessPage intent="report" intentSeq={5} />);
    await flush();
    expect(screen.getByRole('tab', { name: 'Relatórios e produtividade' }).getAttribute('aria-selected')).toBe('true');
    expect(api.reportBuild).toHaveBeenCalledTimes(2);
  });

  const report = (): BusinessReport => ({
    generated_at: 1_700_000_000_000,
    app_version: '0.1.0',
    system: { hostname: 'ESTACAO-7', os_name: 'Windows 11', os_display_version: '24H2', os_build: '26100', cpu_name: 'CPU', uptime_s: 90_061 },
    health: ['Disco saudável'],
    maintenance: [],
    ram_total: 16 * 2 ** 30,
    ram_avail: 8 * 2 ** 30,
    diagnostics: [],
    top_cpu: [{ pid: 1, name: 'Discord.exe', cpu_avg: 12.5, mem: 240_750_000, disk_rate: 136_000 }],
    top_mem: [],
    events: [],
    failures: [],
  });
  const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));

  it('switching tabs and back keeps the report, the exported path and the last apply result', async () => {
    api.reportBuild.mockResolvedValue(report());
    api.reportExport.mockResolvedValue('C:\\Users\\ana\\Documents\\Ardentwave\\Relatorios\\r.json');
    api.workProfilePreview.mockResolvedValue({ profile: profile(), to_close: [], power_available: true, power_note: null });
    api.workProfileApply.mockResolvedValue({ profile: 'Reuniões', closed: [], not_closed: [], power: 'Plano alterado' });
    render(<BusinessPage intent="report" />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Exportar JSON' }));
    await flush();
    tab('Perfis de trabalho');
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: 'Aplicar…' })[0]);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Aplicar' }));
    await flush();
    tab('Relatórios e produtividade');
    await flush();
    screen.getByText('Relatório · ESTACAO-7');
    expect(screen.getByTestId('export-path').textContent).toBe('C:\\Users\\ana\\Documents\\Ardentwave\\Relatorios\\r.json');
    tab('Perfis de trabalho');
    await flush();
    screen.getByRole('region', { name: 'Perfil Reuniões aplicado' });
    // Returning to the report built for the intent does not build it again.
    tab('Relatórios e produtividade');
    await flush();
    expect(api.reportBuild).toHaveBeenCalledTimes(1);
    expect(api.workProfiles).toHaveBeenCalledTimes(1);
  });

  // JSON is asked first and CSV last; the answers come in either order.
  const twoExports = async () => {
    const answers: Record<string, { ok: (path: string) => void; fail: (e: string) => void }> = {};
    api.reportExport.mockImplementation(
      (format: string) => new Promise((ok, fail) => (answers[format] = { ok, fail })),
    );
    render(<BusinessPage intent={null} />);
    await flush();
    tab('Relatórios e produtividade');
    await flush();
    const json = screen.getByRole('button', { name: 'Exportar JSON' });
    const csv = screen.getByRole('button', { name: 'Exportar CSV' });
    fireEvent.click(json);
    fireEvent.click(csv);
    const shown = () => screen.queryByTestId('export-path')?.textContent ?? null;
    return { answers, json, csv, shown };
  };

  it('two exports running at once each keep their spinner until their own answer', async () => {
    const { answers, json, csv } = await twoExports();
    await act(async () => answers.csv.ok('r.csv'));
    expect(csv.getAttribute('aria-busy')).toBeNull();
    expect(json.getAttribute('aria-busy')).toBe('true');
    await act(async () => answers.json.ok('r.json'));
    expect(json.getAttribute('aria-busy')).toBeNull();
  });

  it.each([
    { order: 'the one asked last answers first', first: 'csv', last: 'json', between: 'r.csv' },
    { order: 'the answers come in the order asked', first: 'json', last: 'csv', between: 'r.json' },
  ] as const)('two exports show the path of the one asked last when $order', async ({ first, last, between }) => {
    const { answers, shown } = await twoExports();
    await act(async () => answers[first].ok(`r.${first}`));
    expect(shown()).toBe(between);
    await act(async () => answers[last].ok(`r.${last}`));
    expect(shown()).toBe('r.csv');
  });

  it('keeps the earlier export\'s path when the one asked last fails', async () => {
    const { answers, shown } = await twoExports();
    await act(async () => answers.json.ok('r.json'));
    await act(async () => answers.csv.fail('E/S: disco cheio'));
    expect(shown()).toBe('r.json');
    expect(screen.getByRole('alert').textContent).toContain('disco cheio');
  });

  it('disables "Aplicar" for a profile with nothing to close and no power plan', async () => {
    api.workProfilePreview.mockResolvedValue({
      profile: profile({ id: 'focus', name: 'Foco', power: null }),
      to_close: [],
      power_available: true,
      power_note: null,
    });
    render(<BusinessPage intent={null} />);
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: 'Aplicar…' })[1]);
    await flush();
    const card = screen.getByRole('region', { name: 'Aplicar perfil Foco' });
    within(card).getByText('Nenhum aplicativo elegível deste perfil está aberto.');
    expect(within(card).queryByRole('switch')).toBeNull();
    expect((within(card).getByRole('button', { name: 'Aplicar' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('with every row unticked and the power switch on, applies only the power plan', async () => {
    api.workProfilePreview.mockResolvedValue({
      profile: profile(),
      to_close: [
        { pid: 10, start_time: 100, name: 'steam.exe', mem: 1048576 },
        { pid: 11, start_time: 110, name: 'spotify.exe', mem: 2048 },
      ],
      power_available: true,
      power_note: 'Plano atual: Economia',
    });
    api.workProfileApply.mockResolvedValue({ profile: 'Reuniões', closed: [], not_closed: ['x: negado'], power: 'Plano alterado' });
    render(<BusinessPage intent={null} />);
    await flush();
    fireEvent.click(screen.getAllByRole('button', { name: 'Aplicar…' })[0]);
    await flush();
    const card = screen.getByRole('region', { name: 'Aplicar perfil Reuniões' });
    const boxes = within(card).getAllByRole('checkbox') as HTMLInputElement[];
    expect(boxes.map((b) => b.checked)).toEqual([true, true]);
    within(card).getByText('steam.exe · 1 MB', { exact: false });
    within(card).getByText('Plano atual: Economia');
    expect(within(card).getByRole('switch', { name: 'Alterar plano de energia' }).getAttribute('aria-checked')).toBe('true');
    boxes.forEach((b) => fireEvent.click(b));
    fireEvent.click(within(card).getByRole('button', { name: 'Aplicar' }));
    await flush();
    expect(api.workProfileApply).toHaveBeenCalledWith('meetings', [], true);
    expect(screen.queryByRole('region', { name: 'Aplicar perfil Reuniões' })).toBeNull();
    const done = screen.getByRole('region', { name: 'Perfil Reuniões aplicado' });
    within(done).getByText('Fechados: nenhum.');
    within(done).getByText('Não fechados: x: negado');
    within(done).getByText('Plano alterado');
  });

  it('saves the policy trimmed; a failed save keeps the dialog open with the error', async () => {
    api.workProfileSave.mockRejectedValueOnce('perfil inválido').mockResolvedValueOnce(null);
    render(<BusinessPage intent={null} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Editar Reuniões' }));
    const dialog = screen.getByRole('dialog', { name: 'Política: Reuniões' });
    fireEvent.change(within(dialog).getByLabelText('Sempre preservar'), { target: { value: '  Teams.exe \r\n\r\n  \r\nzoom.exe\r\n' } });
    fireEvent.change(within(dialog).getByLabelText('Elegíveis para fechamento'), { target: { value: '\n steam.exe\n\n' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Salvar' }));
    await flush();
    expect(api.workProfileSave).toHaveBeenLastCalledWith({ ...profile(), preserve: ['Teams.exe', 'zoom.exe'], close: ['steam.exe'] });
    screen.getByRole('dialog', { name: 'Política: Reuniões' });
    expect(screen.getByRole('alert').textContent).toBe('perfil inválido');
    expect(api.workProfiles).toHaveBeenCalledTimes(1);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Salvar' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.workProfiles).toHaveBeenCalledTimes(2);
  });
});

const op = (over: Partial<OperationRecord>): OperationRecord => ({
  id: 'op',
  started_at: 1_700_000_000_000,
  description: 'Operação',
  batch_id: null,
  category: 'startup',
  risk: 'low',
  requires_admin: false,
  status: 'succeeded',
  message: null,
  before: null,
  after: null,
  duration_ms: 12,
  reversible: true,
  ...over,
});

describe('HistoryPage', () => {
  const rowOf = (id: string) => document.querySelector(`[data-op-id="${id}"]`) as HTMLElement;

  it('shows status badges, freed bytes and "Reverter" only for finished reversible changes', async () => {
    api.historyOps.mockResolvedValue([
      op({ id: 'a', status: 'planned', description: 'Desativar Zoom' }),
      op({ id: 'e', status: 'planned', description: 'Fechar Discord.exe', running: true }),
      op({ id: 'b', status: 'succeeded', reversible: false, category: 'process' }),
      op({ id: 'c', category: 'cleanup', reversible: false, after: { freed_bytes: 2 * 1024 * 1024 } }),
      op({ id: 'd', status: 'succeeded', reversible: true, message: 'Zoom desativado' }),
    ]);
    render(<HistoryPage />);
    await flush();
    within(rowOf('a')).getByText('Interrompida');
    within(rowOf('e')).getByText('Em andamento');
    expect(within(rowOf('e')).queryByText('Interrompida')).toBeNull();
    expect(within(rowOf('e')).queryByRole('button', { name: 'Reverter' })).toBeNull();
    expect(within(rowOf('a')).queryByRole('button', { name: 'Reverter' })).toBeNull();
    expect(within(rowOf('b')).queryByRole('button', { name: 'Reverter' })).toBeNull();
    within(rowOf('c')).getByText('2 MB liberados', { exact: false });
    within(rowOf('c')).getByText('Limpeza');
    within(rowOf('d')).getByText('Zoom desativado');
    within(rowOf('d')).getByRole('button', { name: 'Reverter' });
  });

  it('rolls back after the confirmation, reads only the operations again and shows a failure', async () => {
    api.historyOps.mockResolvedValue([op({ id: 'd', description: 'Desativar Zoom' })]);
    api.rollback.mockResolvedValueOnce({ unrecorded: null }).mockRejectedValueOnce('operação não reversível');
    render(<HistoryPage />);
    await flush();
    fireEvent.click(within(rowOf('d')).getByRole('button', { name: 'Reverter' }));
    const dialog = screen.getByRole('dialog', { name: 'Reverter operação?' });
    within(dialog).getByText('Desativar Zoom');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Reverter' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(api.rollback).toHaveBeenCalledWith('d');
    expect(api.historyOps).toHaveBeenCalledTimes(2);
    expect(api.historyRuns).toHaveBeenCalledTimes(1);
    fireEvent.click(within(rowOf('d')).getByRole('button', { name: 'Reverter' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Reverter' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('operação não reversível');
  });

  it('shows an undo that was made but not recorded as made, with what the history lacks', async () => {
    const text = 'A mudança foi desfeita, mas o histórico não pôde registrar isso (o disco da pasta de dados está cheio).';
    api.historyOps.mockResolvedValue([op({ id: 'd', description: 'Desativar Zoom' })]);
    api.rollback.mockResolvedValueOnce({ unrecorded: text });
    render(<HistoryPage />);
    await flush();
    fireEvent.click(within(rowOf('d')).getByRole('button', { name: 'Reverter' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Reverter' }));
    await flush();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(api.historyOps).toHaveBeenCalledTimes(2);
  });
});

describe('SettingsPage', () => {
  const config = (over: Partial<AutomationConfig> = {}): AutomationConfig => ({
    daily_diagnostic: false,
    weekly_cleanup: true,
    weekly_startup_check: false,
    auto_boost: false,
    app_profiles: [{ exe: 'zoom.exe', profile_id: 'focus' }],
    last_diagnostic: 0,
    last_cleanup: 1_700_000_000_000,
    last_startup_check: 0,
    known_startup: [],
    ...over,
  });
  const settings = { theme: 'dark' as const, language: 'pt-BR' as const };

  it('adds a rule trimmed and lower-cased, empties the field and keeps the profile', async () => {
    api.automationGet.mockResolvedValue(config());
    api.automationChange.mockResolvedValue(
      config({ app_profiles: [{ exe: 'zoom.exe', profile_id: 'focus' }, { exe: 'ms-teams.exe', profile_id: 'focus' }] }),
    );
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    screen.getByText('Foco', { selector: 'span' });
    const field = screen.getByLabelText('Executável') as HTMLInputElement;
    const add = screen.getByRole('button', { name: 'Adicionar' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(add.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Perfil'), { target: { value: 'focus' } });
    fireEvent.change(field, { target: { value: ' MS-Teams.exe ' } });
    fireEvent.click(add);
    await flush();
    expect(field.value).toBe('');
    expect(api.automationChange).toHaveBeenCalledExactlyOnceWith({ add_rule: { exe: 'ms-teams.exe', profile_id: 'focus' } });
    screen.getByText('ms-teams.exe');
    expect((screen.getByLabelText('Perfil') as HTMLSelectElement).value).toBe('focus');
  });

  it('a refused rule is told beside the rules, and what was typed stays', async () => {
    const limit = 'Parâmetro inválido: no máximo 50 regras de aplicativo; remova uma para adicionar outra';
    api.automationGet.mockResolvedValue(config());
    api.automationChange.mockRejectedValue(limit);
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    const field = screen.getByLabelText('Executável') as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Obs64.exe' } });
    fireEvent.click(screen.getByRole('button', { name: 'Adicionar' }));
    await flush();
    expect(field.value).toBe('Obs64.exe');
    // Once, below the rules' field.
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([limit]);
    expect(field.compareDocumentPosition(screen.getByRole('alert')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(screen.queryByText('obs64.exe')).toBeNull();
  });

  it('with the work profiles unreadable the profile list says so and "Adicionar" sends nothing', async () => {
    const unreadable =
      'Banco de dados: os perfis de trabalho gravados não puderam ser lidos (o texto gravado não é JSON válido)';
    api.automationGet.mockResolvedValue(config());
    api.workProfiles.mockRejectedValue(unreadable);
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    screen.getByText(PROFILES_UNREAD);
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([unreadable]);
    screen.getByRole('button', { name: 'Restaurar o padrão…' });
    fireEvent.change(screen.getByLabelText('Executável'), { target: { value: 'ms-teams.exe' } });
    const add = screen.getByRole('button', { name: 'Adicionar' }) as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    fireEvent.click(add);
    await flush();
    expect(api.automationChange).not.toHaveBeenCalled();
  });

  it('shows the last run only when above 0 and leaves a switch as it was when the change fails', async () => {
    api.automationGet.mockResolvedValue(config());
    api.automationChange.mockRejectedValue('disco cheio');
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    expect(screen.getAllByText(/Última execução/)).toHaveLength(1);
    screen.getByText(/Somente temporários.*Última execução: .+\./);
    const sw = screen.getByRole('switch', { name: 'Diagnóstico diário' });
    fireEvent.click(sw);
    await flush();
    expect(api.automationChange).toHaveBeenCalledWith({ daily_diagnostic: true });
    expect(sw.getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('alert').textContent).toBe('disco cheio');
  });

  // A promise per call, answered by the test in the order it chooses.
  function deferredCalls(fn: typeof api.automationChange) {
    const answers: Array<{ ok: (v: unknown) => void; fail: (e: unknown) => void }> = [];
    fn.mockImplementation(() => new Promise((ok, fail) => answers.push({ ok, fail })));
    return answers;
  }
  const sw = (name: string) => screen.getByRole('switch', { name });

  it('two switches flipped at once: each names only its own field, and the page shows what is stored', async () => {
    api.automationGet.mockResolvedValue(config());
    const answers = deferredCalls(api.automationChange);
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    fireEvent.click(sw('Diagnóstico diário'));
    fireEvent.click(sw('Game Booster automático'));
    await flush();
    // The second change waits for the first one's answer.
    expect(api.automationChange).toHaveBeenCalledExactlyOnceWith({ daily_diagnostic: true });
    expect(sw('Diagnóstico diário').getAttribute('aria-busy')).toBe('true');
    expect(sw('Game Booster automático').getAttribute('aria-busy')).toBe('true');
    await act(async () => answers[0].ok(config({ daily_diagnostic: true })));
    expect(api.automationChange).toHaveBeenCalledTimes(2);
    expect(api.automationChange).toHaveBeenLastCalledWith({ auto_boost: true });
    // Another window turned the weekly cleanup off meanwhile: the answer is what is stored.
    await act(async () => answers[1].ok(config({ daily_diagnostic: true, auto_boost: true, weekly_cleanup: false })));
    expect(sw('Diagnóstico diário').getAttribute('aria-checked')).toBe('true');
    expect(sw('Game Booster automático').getAttribute('aria-checked')).toBe('true');
    expect(sw('Limpeza segura semanal').getAttribute('aria-checked')).toBe('false');
    expect(sw('Game Booster automático').getAttribute('aria-busy')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a refused change is shown and the copy read again', async () => {
    api.automationGet
      .mockResolvedValueOnce(config())
      // Meanwhile another window turned the weekly cleanup off.
      .mockResolvedValueOnce(config({ weekly_cleanup: false }));
    const answers = deferredCalls(api.automationChange);
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    fireEvent.click(sw('Diagnóstico diário'));
    fireEvent.click(sw('Game Booster automático'));
    await flush();
    await act(async () => answers[0].fail('Banco de dados: o banco de dados está em uso por outro programa'));
    expect(api.automationGet).toHaveBeenCalledTimes(2);
    expect(api.automationChange).toHaveBeenLastCalledWith({ auto_boost: true });
    expect(screen.getByRole('alert').textContent).toBe('Banco de dados: o banco de dados está em uso por outro programa');
    expect(sw('Limpeza segura semanal').getAttribute('aria-checked')).toBe('false');
    await act(async () => answers[1].ok(config({ weekly_cleanup: false, auto_boost: true })));
    expect(sw('Diagnóstico diário').getAttribute('aria-checked')).toBe('false');
    expect(sw('Game Booster automático').getAttribute('aria-checked')).toBe('true');
  });

  it('removing a rule names the rule, not its place', async () => {
    api.automationGet.mockResolvedValue(config());
    api.automationChange.mockResolvedValue(config({ app_profiles: [] }));
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Remover regra' }));
    await flush();
    expect(api.automationChange).toHaveBeenCalledExactlyOnceWith({ remove_rule: { exe: 'zoom.exe', profile_id: 'focus' } });
    expect(screen.queryByText('zoom.exe')).toBeNull();
  });

  it('unreadable stored lists and automation: the lists show the error, the switches the defaults with a warning', async () => {
    const unreadable = 'as configurações de automação gravadas não puderam ser lidas (JSON inválido)';
    api.automationGet.mockRejectedValue(unreadable);
    api.listsGet.mockRejectedValue('as listas gravadas não puderam ser lidas');
    api.appStatus.mockRejectedValue('sem banco');
    render(<SettingsPage settings={settings} setSettings={() => {}} settingsError="configurações ilegíveis" />);
    await flush();
    const alerts = screen.getAllByRole('alert').map((a) => a.textContent);
    expect(alerts).toEqual(['configurações ilegíveis', unreadable, 'as listas gravadas não puderam ser lidas']);
    for (const name of ['Diagnóstico diário', 'Limpeza segura semanal', 'Verificação semanal da inicialização', 'Game Booster automático'])
      expect(sw(name).getAttribute('aria-checked')).toBe('false');
    // Lists that could not be read are not shown as empty.
    expect(screen.queryByText('Vazia. Adicione pela tela Processos.')).toBeNull();
    // A failed status read stays silent.
    screen.getByText('Permissões normais');
    expect(screen.queryByRole('button', { name: 'Reabrir como administrador' })).toBeNull();
  });
});

describe('the permissions card', () => {
  const settings = { theme: 'dark' as const, language: 'pt-BR' as const };
  const status = (elevated: boolean) => ({
    version: '1.0.0',
    elevated,
    data_dir: 'C:\\d',
    logs_dir: 'C:\\l',
    reports_dir: 'C:\\r',
    self_usage: { cpu: 0.5, mem: 1024, sample_cost_ms: 2, interval_ms: 1000 },
    recovery_notes: [],
  });
  const card = () => screen.getByText('Permissões').closest('section') as HTMLElement;

  it.each([
    [false, 'Permissões normais', 'O Ardentwave roda sem privilégios. Só é preciso elevar para medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.'],
    [true, 'Administrador', 'O Ardentwave roda como administrador: pode medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.'],
  ])('elevated %s: the sentence says what the badge says', async (elevated, badge, sentence) => {
    api.automationGet.mockResolvedValue(structuredClone(DEFAULT_AUTOMATION));
    api.appStatus.mockResolvedValue(status(elevated));
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    within(card()).getByText(badge);
    within(card()).getByText(sentence);
    expect(within(card()).queryByRole('button', { name: 'Reabrir como administrador' }) === null).toBe(elevated);
  });
});

describe('the way back from a stored document that cannot be read', () => {
  const settings = { theme: 'dark' as const, language: 'pt-BR' as const };
  const config = (): AutomationConfig => structuredClone(DEFAULT_AUTOMATION);
  const listsUnreadable = 'Banco de dados: as listas de proteção gravadas não puderam ser lidas (o texto gravado não é JSON válido)';

  it('offers the reset behind a confirmation, then reads the lists again and says where the copy is', async () => {
    api.automationGet.mockResolvedValue(config());
    api.listsGet.mockRejectedValueOnce(listsUnreadable).mockResolvedValue({ protected: [], optimize: [] });
    api.storedDocumentReset.mockResolvedValue({ kept: 'C:\\d\\damaged\\lists-20250101T000000.000Z.json' });
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([listsUnreadable]);

    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    const dialog = screen.getByRole('dialog');
    within(dialog).getByText(/as listas de proteção e de otimização voltarão ao padrão/);
    // Cancelling changes nothing.
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancelar' }));
    expect(api.storedDocumentReset).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await flush();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('lists');
    expect(api.listsGet).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryAllByRole('alert')).toEqual([]);
    screen.getByText(/Uma cópia do conteúdo ilegível foi guardada em C:\\d\\damaged\\lists-/);
    expect(screen.getAllByText('Vazia. Adicione pela tela Processos.')).toHaveLength(2);
  });

  it('unreadable automation settings: the defaults are said to be so, and a switch is refused until the reset', async () => {
    const unreadable =
      'Banco de dados: as configurações de automação gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
    api.automationGet.mockRejectedValueOnce(unreadable).mockRejectedValueOnce(unreadable).mockResolvedValue(config());
    api.automationChange.mockRejectedValueOnce(`${unreadable}; nada foi alterado`).mockResolvedValue({ ...config(), auto_boost: true });
    api.storedDocumentReset.mockResolvedValue({ kept: 'C:\\d\\damaged\\automation-20250101T000000.000Z.json', already_whole: false });
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([unreadable]);
    screen.getByText(AUTOMATION_DEFAULTS_SHOWN);
    const boost = () => screen.getByRole('switch', { name: 'Game Booster automático' });
    fireEvent.click(boost());
    await flush();
    expect(api.automationChange).toHaveBeenCalledExactlyOnceWith({ auto_boost: true });
    // Told once, beside the switches, whose warning offers the way back.
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([unreadable, AUTOMATION_REFUSED]);
    expect(boost().getAttribute('aria-checked')).toBe('false');

    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await flush();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('automation');
    expect(screen.queryAllByRole('alert')).toEqual([]);
    expect(screen.queryByText(AUTOMATION_DEFAULTS_SHOWN)).toBeNull();
    screen.getByText(/Uma cópia do conteúdo ilegível foi guardada em C:\\d\\damaged\\automation-/);
    fireEvent.click(boost());
    await flush();
    expect(boost().getAttribute('aria-checked')).toBe('true');
  });

  it('a reset of a document that reads already answers as done, and the warning goes', async () => {
    const unreadable =
      'Banco de dados: as configurações de automação gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
    api.automationGet.mockRejectedValueOnce(unreadable).mockResolvedValue(config());
    // Another window stored the document whole meanwhile.
    api.storedDocumentReset.mockResolvedValue({ kept: null, already_whole: true });
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryAllByRole('alert')).toEqual([]);
    expect(screen.getByRole('status').textContent).toBe(
      'As configurações de automação gravadas já podem ser lidas: nada precisou ser restaurado.',
    );
  });

  it('a refused reset keeps the dialog open with why; an ordinary error offers no reset', async () => {
    api.automationGet.mockRejectedValue(
      'Banco de dados: as configurações de automação gravadas não puderam ser lidas (database is locked)',
    );
    api.listsGet.mockRejectedValue('Banco de dados: database is locked');
    api.storedDocumentReset.mockRejectedValue('Banco de dados: as configurações de automação gravadas não puderam ser lidas (database is locked)');
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    // Only the automation's error names a document.
    expect(screen.getAllByRole('button', { name: 'Restaurar o padrão…' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await flush();
    expect(api.storedDocumentReset).toHaveBeenCalledWith('automation');
    within(screen.getByRole('dialog')).getByRole('alert');
    expect(api.automationGet).toHaveBeenCalledTimes(1);
  });

  it('the work profiles page shows their error, not the built-ins, and offers the reset', async () => {
    const unreadable = 'Banco de dados: os perfis de trabalho gravados não puderam ser lidos (o texto gravado não é JSON válido)';
    api.workProfiles.mockReset();
    api.workProfiles.mockRejectedValueOnce(unreadable).mockResolvedValue([profile()]);
    api.storedDocumentReset.mockResolvedValue({ kept: 'C:\\d\\damaged\\work_profiles.json' });
    render(<BusinessPage intent={null} />);
    await flush();
    screen.getByText(unreadable);
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await flush();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('work_profiles');
    expect(screen.queryByText(unreadable)).toBeNull();
    screen.getByText('Reuniões');
  });
});
