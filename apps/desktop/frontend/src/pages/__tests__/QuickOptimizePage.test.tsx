// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { cachedFetch, clearCacheForTests } from '../../lib/cache';
import type { OptimizationPlan, OptimizationRun } from '../../lib/wire';
import { MiB, planAction } from '../../lib/__tests__/optimizeFixtures';

const api = vi.hoisted(() => ({
  optimizePlan: vi.fn(),
  optimizeExecute: vi.fn(),
  optimizeCancel: vi.fn(),
  openPowerSettings: vi.fn(),
}));
vi.mock('../../lib/api', () => ({ api }));

import { QuickOptimizePage } from '../QuickOptimizePage';
import type { PageProps } from '../../shell/pageProps';

const plan = (over: Partial<OptimizationPlan> = {}): OptimizationPlan => ({
  id: 'plan-1',
  created_at: 0,
  before: { ram_avail: 4 * 1024 * MiB, cpu_avg_10s: 12.6, disks: [['C:\\', 50 * 1024 * MiB]] },
  diagnostics: [],
  actions: [
    planAction({ id: 'a-temp', title: 'Limpar: Temporários do usuário', estimated_bytes: 300 * MiB, preselected: true }),
    planAction({
      id: 'a-bin',
      title: 'Limpar: Lixeira',
      class: 'needs_confirmation',
      risk: 'medium',
      kind: { type: 'clean', category: 'recycle_bin' },
      estimated_bytes: 100 * MiB,
    }),
    planAction({
      id: 'a-close',
      title: 'Fechar Spotify',
      class: 'needs_confirmation',
      risk: 'medium',
      kind: { type: 'close_process', pid: 7, start_time: 1, name: 'Spotify.exe' },
      estimated_mem: 200 * MiB,
      detail: '<b>janela</b>',
    }),
  ],
  ...over,
});

const run = (over: Partial<OptimizationRun> = {}): OptimizationRun => ({
  id: 'run-1',
  started_at: 1000,
  finished_at: 13_345,
  before: { ram_avail: 4 * 1024 * MiB, cpu_avg_10s: null, disks: [] },
  after: { ram_avail: 3 * 1024 * MiB, cpu_avg_10s: null, disks: [] },
  freed_bytes: 300 * MiB,
  ram_avail_delta: -1024 * MiB,
  processes_closed: [],
  startup_disabled: [],
  completed: [{ action_id: 'a-temp', title: 'Limpar: Temporários do usuário', message: '300 MB liberados' }],
  skipped: [],
  failed: [],
  not_selected: ['Limpar: Lixeira', 'Fechar Spotify'],
  cancelled: false,
  ...over,
});

const go = vi.fn();
const props = (intent: string | null, intentSeq = 1): PageProps => ({
  go,
  intent,
  intentSeq,
  settings: { theme: 'dark', language: 'pt-BR' },
  setSettings: () => {},
});

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  go.mockReset();
  clearCacheForTests();
  api.optimizePlan.mockImplementation(() => Promise.resolve(plan()));
  api.optimizeCancel.mockResolvedValue(null);
});
afterEach(cleanup);

const settle = () => act(async () => {});
const analyse = async () => {
  fireEvent.click(screen.getByText('Otimizar meu PC'));
  await settle();
};

describe('quick optimisation page', () => {
  it('starts the analysis once for the intent, not again on a repeated intent, and again when reopened', async () => {
    const first = render(<QuickOptimizePage {...props('autostart', 1)} />);
    await settle();
    expect(api.optimizePlan).toHaveBeenCalledTimes(1);
    first.rerender(<QuickOptimizePage {...props('autostart', 2)} />);
    await settle();
    expect(api.optimizePlan).toHaveBeenCalledTimes(1);
    first.unmount();

    render(<QuickOptimizePage {...props('autostart', 3)} />);
    await settle();
    expect(api.optimizePlan).toHaveBeenCalledTimes(2);
  });

  it('without the intent it waits on the ready panel', async () => {
    render(<QuickOptimizePage {...props(null)} />);
    await settle();
    expect(api.optimizePlan).not.toHaveBeenCalled();
    expect(screen.getByText('Pronto para analisar')).toBeTruthy();
    expect(screen.getByText('Analisa o PC e sugere ações. Você decide o que executar.')).toBeTruthy();
  });

  it('shows the plan with its figures, sections, badges and preselection', async () => {
    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    expect(screen.getByText('Revise o plano. Nada foi alterado ainda.')).toBeTruthy();
    expect(document.body.textContent).toContain('RAM livre 4 GB');
    expect(document.body.textContent).toContain('CPU 13%');
    expect(document.body.textContent).toContain('Livre em C: 50 GB');

    const recommended = screen.getByRole('region', { name: 'Recomendado' });
    const optional = screen.getByRole('region', { name: 'Opcional — marque se quiser' });
    const temp = within(recommended).getByLabelText('Limpar temporários do usuário') as HTMLInputElement;
    expect(temp.checked).toBe(true);
    const bin = within(optional).getByLabelText('Limpar lixeira') as HTMLInputElement;
    expect(bin.checked).toBe(false);
    expect(within(optional).getByText('Permanente')).toBeTruthy();
    expect(within(optional).getByText('Pode pedir para salvar')).toBeTruthy();
    expect(within(optional).getByText('200 MB RAM')).toBeTruthy();
    expect(screen.getByText('1 ação selecionada · ~300 MB')).toBeTruthy();

    fireEvent.click(within(optional).getByLabelText('Detalhes de Fechar Spotify'));
    expect(screen.getByRole('note').textContent).toBe('<b>janela</b>');
    expect(screen.getByRole('note').querySelector('b')).toBeNull();
  });

  it('a plan of optional actions only shows one section, and an empty plan says all is well', async () => {
    api.optimizePlan.mockResolvedValueOnce(plan({ actions: [planAction({ id: 'x', class: 'needs_confirmation' })] }));
    const view = render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    expect(screen.queryByRole('region', { name: 'Recomendado' })).toBeNull();
    expect(screen.getByRole('region', { name: 'Opcional — marque se quiser' })).toBeTruthy();
    expect((screen.getByText('Executar') as HTMLButtonElement).disabled).toBe(true);
    view.unmount();

    api.optimizePlan.mockResolvedValueOnce(plan({ actions: [] }));
    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    expect(screen.getByText('Nenhuma ação necessária agora. Seu PC já está em ordem.')).toBeTruthy();
  });

  it('confirms the selection in plan order with its warnings and sends ids in the order they were ticked', async () => {
    let finish: (r: OptimizationRun) => void = () => {};
    api.optimizeExecute.mockImplementation(() => new Promise((res) => (finish = res)));
    let scans = 0;
    const readScan = () => cachedFetch('cleanup-scan', 600_000, async () => ++scans);
    await readScan();

    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    fireEvent.click(screen.getByLabelText('Fechar Spotify'));
    fireEvent.click(screen.getByLabelText('Limpar lixeira'));
    fireEvent.click(screen.getByText('Executar'));

    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Executar 3 ações?')).toBeTruthy();
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Limpar temporários do usuário',
      'Limpar lixeira',
      'Fechar Spotify',
    ]);
    expect(within(dialog).getByText('Esvaziar a Lixeira é permanente.')).toBeTruthy();
    expect(within(dialog).getByText('Apps que pedirem para salvar continuam abertos — nada é forçado.')).toBeTruthy();

    fireEvent.click(within(dialog).getByText('Executar'));
    await settle();
    expect(api.optimizeExecute).toHaveBeenCalledWith('plan-1', ['a-temp', 'a-close', 'a-bin']);
    const overlay = screen.getByRole('dialog', { name: 'Executando e medindo o resultado…' });
    fireEvent.click(within(overlay).getByText('Cancelar o restante'));
    expect(api.optimizeCancel).toHaveBeenCalledTimes(1);

    await act(async () => finish(run()));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByText('Otimização concluída')).toBeTruthy();
    expect(screen.getByText('1 concluídas · 0 ignoradas · 0 com erro · 12.3 s')).toBeTruthy();
    expect(screen.getByText('-1 GB')).toBeTruthy();
    expect(screen.getByText('4 GB → 3 GB')).toBeTruthy();
    expect(screen.getByText('sem alteração')).toBeTruthy();
    expect(screen.getByText('Limpar: Temporários do usuário — 300 MB liberados')).toBeTruthy();
    expect(screen.getByText('Não executadas: Limpar: Lixeira · Fechar Spotify')).toBeTruthy();
    expect(screen.queryByText('Revise o plano. Nada foi alterado ainda.')).toBeNull();
    // The dashboard's cached scan is read again after a run.
    expect(await readScan()).toBe(2);

    fireEvent.click(screen.getByText('Histórico'));
    expect(go).toHaveBeenCalledWith('history');
    fireEvent.click(screen.getByText('Analisar de novo'));
    await settle();
    expect(api.optimizePlan).toHaveBeenCalledTimes(2);
    expect(screen.getByText('Revise o plano. Nada foi alterado ainda.')).toBeTruthy();
  });

  it('an expired plan stays on screen with the error, and the caches are kept', async () => {
    api.optimizeExecute.mockRejectedValue('Parâmetro inválido: plano expirado; analise novamente');
    let scans = 0;
    const readScan = () => cachedFetch('cleanup-scan', 600_000, async () => ++scans);
    await readScan();
    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    fireEvent.click(screen.getByText('Executar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Executar'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Parâmetro inválido: plano expirado; analise novamente');
    expect(screen.getByText('Revise o plano. Nada foi alterado ainda.')).toBeTruthy();
    expect((screen.getByLabelText('Limpar temporários do usuário') as HTMLInputElement).checked).toBe(true);
    expect(await readScan()).toBe(1);
  });

  it('a cancelled run with failures reads as cancelled and lists each outcome with its icon group', async () => {
    api.optimizeExecute.mockResolvedValue(
      run({
        cancelled: true,
        processes_closed: ['Spotify.exe', 'Teams.exe'],
        startup_disabled: ['OneDrive'],
        ram_avail_delta: 0,
        skipped: [{ action_id: 'a-bin', title: 'Limpar: Lixeira', message: 'Cancelado' }],
        failed: [{ action_id: 'a-close', title: 'Fechar Spotify', message: 'Acesso negado' }],
        not_selected: [],
      }),
    );
    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    fireEvent.click(screen.getByText('Executar'));
    fireEvent.click(within(screen.getByRole('dialog')).getByText('Executar'));
    await settle();
    expect(screen.getByText('Otimização cancelada')).toBeTruthy();
    expect(screen.getByText('+0 B')).toBeTruthy();
    expect(screen.getByText('Spotify.exe, Teams.exe')).toBeTruthy();
    expect(screen.getByText('desativados · reversível')).toBeTruthy();
    expect(screen.getByText('Limpar: Lixeira — Cancelado')).toBeTruthy();
    expect(screen.getByText('Fechar Spotify — Acesso negado')).toBeTruthy();
    expect(screen.queryByText(/^Não executadas/)).toBeNull();
  });

  it('"Descartar" returns to the ready panel', async () => {
    render(<QuickOptimizePage {...props(null)} />);
    await analyse();
    fireEvent.click(screen.getByText('Descartar'));
    expect(screen.getByText('Pronto para analisar')).toBeTruthy();
  });
});
