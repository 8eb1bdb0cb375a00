// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { AutomationConfig, OperationRecord, WorkProfile } from '../../lib/business';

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
  appStatus: vi.fn(),
  listsGet: vi.fn(),
  listSet: vi.fn(),
  relaunchElevated: vi.fn(),
}));
vi.mock('../../lib/api', () => ({ api }));

import { BusinessPage } from '../BusinessPage';
import { HistoryPage } from '../HistoryPage';
import { SettingsPage } from '../SettingsPage';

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
      op({ id: 'b', status: 'succeeded', reversible: false, category: 'process' }),
      op({ id: 'c', category: 'cleanup', reversible: false, after: { freed_bytes: 2 * 1024 * 1024 } }),
      op({ id: 'd', status: 'succeeded', reversible: true, message: 'Zoom desativado' }),
    ]);
    render(<HistoryPage />);
    await flush();
    within(rowOf('a')).getByText('Interrompida');
    expect(within(rowOf('a')).queryByRole('button', { name: 'Reverter' })).toBeNull();
    expect(within(rowOf('b')).queryByRole('button', { name: 'Reverter' })).toBeNull();
    within(rowOf('c')).getByText('2 MB liberados', { exact: false });
    within(rowOf('c')).getByText('Limpeza');
    within(rowOf('d')).getByText('Zoom desativado');
    within(rowOf('d')).getByRole('button', { name: 'Reverter' });
  });

  it('rolls back after the confirmation, reads only the operations again and shows a failure', async () => {
    api.historyOps.mockResolvedValue([op({ id: 'd', description: 'Desativar Zoom' })]);
    api.rollback.mockResolvedValueOnce(null).mockRejectedValueOnce('operação não reversível');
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
    api.automationSet.mockResolvedValue(null);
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
    expect(field.value).toBe('');
    await flush();
    expect(api.automationSet).toHaveBeenCalledWith(
      config({ app_profiles: [{ exe: 'zoom.exe', profile_id: 'focus' }, { exe: 'ms-teams.exe', profile_id: 'focus' }] }),
    );
    screen.getByText('ms-teams.exe');
    expect((screen.getByLabelText('Perfil') as HTMLSelectElement).value).toBe('focus');
  });

  it('shows the last run only when above 0 and leaves a switch as it was when the change fails', async () => {
    api.automationGet.mockResolvedValue(config());
    api.automationSet.mockRejectedValue('disco cheio');
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    expect(screen.getAllByText(/Última execução/)).toHaveLength(1);
    screen.getByText(/Somente temporários.*Última execução: .+\./);
    const sw = screen.getByRole('switch', { name: 'Diagnóstico diário' });
    fireEvent.click(sw);
    await flush();
    expect(api.automationSet).toHaveBeenCalledWith(config({ daily_diagnostic: true }));
    expect(sw.getAttribute('aria-checked')).toBe('false');
    expect(screen.getByRole('alert').textContent).toBe('disco cheio');
  });

  it('hides what failed reads would show', async () => {
    api.automationGet.mockRejectedValue('sem banco');
    api.listsGet.mockRejectedValue('sem banco');
    api.appStatus.mockRejectedValue('sem banco');
    render(<SettingsPage settings={settings} setSettings={() => {}} />);
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('switch', { name: 'Diagnóstico diário' })).toBeNull();
    expect(screen.getAllByText('Vazia. Adicione pela tela Processos.')).toHaveLength(2);
    screen.getByText('Permissões normais');
    expect(screen.queryByRole('button', { name: 'Reabrir como administrador' })).toBeNull();
  });
});
