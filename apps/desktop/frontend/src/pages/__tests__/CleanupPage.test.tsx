// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { cachedFetch, clearCacheForTests } from '../../lib/cache';
import type { CleanupReport, CleanupScanEntry } from '../../lib/wire';
import { MiB, scanRow } from '../../lib/__tests__/optimizeFixtures';

const api = vi.hoisted(() => ({ cleanupScan: vi.fn(), cleanupRun: vi.fn() }));
vi.mock('../../lib/api', () => ({ api }));

import { CleanupPage } from '../CleanupPage';
import type { PageProps } from '../../shell/pageProps';

const defaultScan = (): CleanupScanEntry[] => [
  scanRow({ category: 'user_temp', label: 'Temporários do usuário', bytes: 3 * MiB, paths: ['C:\\Users\\a\\Temp'], description: 'Arquivos temporários' }),
  scanRow({ category: 'windows_temp', label: 'Temporários do Windows', available: false, files: 0, bytes: 0, unavailable_reason: 'Requer executar o Ardentwave como administrador.' }),
  scanRow({ category: 'thumbnails', label: 'Miniaturas', files: 0, bytes: 0 }),
  scanRow({ category: 'recycle_bin', label: 'Lixeira', bytes: MiB, files: 4, needs_confirmation: true, safe_auto: false }),
  scanRow({ category: 'crash_dumps', label: 'Despejos', bytes: 2 * MiB, needs_confirmation: true, safe_auto: true }),
];

let scan: CleanupScanEntry[] = [];
const go = vi.fn();
const props: PageProps = { go, intent: null, intentSeq: 0, settings: { theme: 'dark', language: 'pt-BR' }, setSettings: () => {} };

beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  clearCacheForTests();
  scan = defaultScan();
  api.cleanupScan.mockImplementation(() => Promise.resolve(scan));
});
afterEach(cleanup);

const settle = () => act(async () => {});
const open = async () => {
  render(<CleanupPage {...props} />);
  await settle();
};
const box = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const row = (category: string) => document.querySelector(`li[data-category="${category}"]`) as HTMLElement;
const confirmAndClean = async () => {
  fireEvent.click(screen.getByText('Limpar'));
  const dialog = screen.getByRole('dialog');
  fireEvent.click(within(dialog).getByText(/^Limpar /));
  await settle();
};

describe('cleanup page', () => {
  it('ticks only safe categories with files; empty and unavailable ones cannot be ticked', async () => {
    let answer: (rows: CleanupScanEntry[]) => void = () => {};
    api.cleanupScan.mockImplementationOnce(() => new Promise((res) => (answer = res)));
    render(<CleanupPage {...props} />);
    expect(screen.getByText('Analisando arquivos elegíveis…')).toBeTruthy();
    expect((screen.getByLabelText('Analisar novamente') as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer(scan));

    expect(box('Temporários do usuário').checked).toBe(true);
    expect(box('Lixeira').checked).toBe(false);
    expect(box('Despejos').checked).toBe(false);
    expect(box('Miniaturas').disabled).toBe(true);
    expect(box('Temporários do Windows').disabled).toBe(true);
    expect(within(row('thumbnails')).getByText('Vazio')).toBeTruthy();
    expect(within(row('windows_temp')).getByText('—')).toBeTruthy();
    expect(within(row('windows_temp')).getByText('Requer executar o Ardentwave como administrador.')).toBeTruthy();
    expect(within(row('recycle_bin')).getByText('Permanente')).toBeTruthy();
    expect(screen.getByText('3 MB selecionados')).toBeTruthy();

    fireEvent.click(screen.getByLabelText('Detalhes de Temporários do usuário'));
    expect(screen.getByRole('note').textContent).toBe('Arquivos temporáriosC:\\Users\\a\\Temp10 arquivos');
    fireEvent.mouseDown(document.body);
    fireEvent.click(screen.getByLabelText('Detalhes de Lixeira'));
    expect(screen.getByRole('note').textContent).toContain('4 itens');
  });

  it.each([
    ['only safe categories', [], ['user_temp'], false],
    ['the Recycle Bin ticked', ['Lixeira'], ['user_temp', 'recycle_bin'], true],
    ['another confirmed category', ['Despejos'], ['user_temp', 'crash_dumps'], true],
  ])('sends confirmPermanent for %s', async (_name, tick, categories, permanent) => {
    api.cleanupRun.mockResolvedValue([]);
    await open();
    for (const label of tick) fireEvent.click(box(label));
    await confirmAndClean();
    expect(api.cleanupRun).toHaveBeenCalledWith(categories, permanent);
  });

  it('confirms with the selected sizes, shows the reports, drops the cache and re-scans', async () => {
    const reports: CleanupReport[] = [
      { category: 'user_temp', deleted_files: 10, freed_bytes: 3 * MiB, skipped_in_use: 2, skipped_denied: 0, removed_dirs: 0, errors: [], duration_ms: 0 },
      { category: 'recycle_bin', deleted_files: 0, freed_bytes: 0, skipped_in_use: 0, skipped_denied: 0, removed_dirs: 0, errors: ['Acesso negado', 'b', 'c', 'd'], duration_ms: 0 },
    ];
    api.cleanupRun.mockResolvedValue(reports);
    let reads = 0;
    const readScan = () => cachedFetch('cleanup-scan', 600_000, async () => ++reads);
    await readScan();
    await open();
    fireEvent.click(box('Lixeira'));
    fireEvent.click(screen.getByText('Limpar'));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Confirmar limpeza')).toBeTruthy();
    expect(within(dialog).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Temporários do usuário: 3 MB', 'Lixeira: 1 MB']);
    expect(within(dialog).getByText('Arquivos excluídos não vão para a Lixeira e não podem ser recuperados pelo Ardentwave.')).toBeTruthy();

    // The re-scan after the run finds the recycle bin ticked before but not safe: it is unticked.
    scan = defaultScan();
    fireEvent.click(within(dialog).getByText('Limpar 4 MB'));
    await settle();
    expect(api.cleanupScan).toHaveBeenCalledTimes(2);
    expect(box('Lixeira').checked).toBe(false);
    const result = screen.getByRole('list', { name: 'Resultado' });
    expect(within(result).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Temporários do usuário: 3 MB liberados · 10 arquivos removidos · 2 em uso mantidos',
      'Lixeira: 0 B liberados · 0 arquivos removidosAcesso negado · b · c',
    ]);
    expect(within(result).getByText('Acesso negado · b · c').className).toContain('text-danger');
    expect(await readScan()).toBe(2);
    fireEvent.click(screen.getByText('Histórico'));
    expect(go).toHaveBeenCalledWith('history');
  });

  it('a failed scan leaves the rows empty with the error, and nothing can be cleaned', async () => {
    api.cleanupScan.mockReset();
    api.cleanupScan.mockRejectedValue('Falha de E/S: disco');
    await open();
    expect(screen.getByRole('alert').textContent).toBe('Falha de E/S: disco');
    expect(document.querySelector('li[data-category]')).toBeNull();
    expect((screen.getByText('Limpar') as HTMLButtonElement).disabled).toBe(true);
  });

  it('a failed run shows the error and keeps the rows', async () => {
    api.cleanupRun.mockRejectedValue('Operação em andamento');
    await open();
    await confirmAndClean();
    expect(screen.getByRole('alert').textContent).toBe('Operação em andamento');
    expect(box('Temporários do usuário').checked).toBe(true);
    expect(screen.queryByRole('list', { name: 'Resultado' })).toBeNull();
  });

  it('shows labels and descriptions that look like markup as text', async () => {
    scan = [scanRow({ category: 'user_temp', label: '<img src=x onerror=alert(1)>', description: '<i>d</i>' })];
    await open();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('main img, li img')).toBeNull();
  });
});
