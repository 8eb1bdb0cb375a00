// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { cachedFetch, clearCacheForTests } from '../../lib/cache';
import type { StartupEntry } from '../../lib/wire';

const api = vi.hoisted(() => ({ startupList: vi.fn(), startupSet: vi.fn(), appStatus: vi.fn(), relaunchElevated: vi.fn() }));
vi.mock('../../lib/api', () => ({ api }));

import { StartupPage } from '../StartupPage';

const KEEP = 'Manter — segurança, driver, sincronização ou backup';
const OPTIONAL = 'Opcional — desative se não precisa do aplicativo assim que o Windows inicia';

const entry = (over: Partial<StartupEntry> & { name: string }): StartupEntry => ({
  id: `user_run|${over.name}`,
  source: 'user_run',
  source_label: 'Registro (usuário)',
  exe: null,
  impact: null,
  command: `C:\\Apps\\${over.name}.exe`,
  publisher: null,
  description: null,
  signed: null,
  enabled: true,
  requires_admin: false,
  recommendation: OPTIONAL,
  ...over,
});

let rows: StartupEntry[] = [];
beforeEach(() => {
  for (const f of Object.values(api)) f.mockReset();
  clearCacheForTests();
  rows = [
    entry({ name: 'Zoom', description: 'Zoom Meetings', publisher: 'Zoom Video', signed: true }),
    entry({ name: 'OneDrive.lnk', recommendation: KEEP, enabled: false }),
    entry({ name: 'GoogleUpdate', description: 'Updater', enabled: true }),
    entry({ id: 'machine_run|Driver', name: 'Driver', requires_admin: true, recommendation: KEEP }),
  ];
  api.startupList.mockImplementation(() => Promise.resolve(rows.map((r) => ({ ...r }))));
  api.appStatus.mockResolvedValue({ elevated: false });
});
afterEach(cleanup);

const settle = () => act(async () => {});
const open = async () => {
  render(<StartupPage />);
  await settle();
};
const rowOf = (id: string) => document.querySelector(`li[data-entry-id="${id}"]`) as HTMLElement;

describe('startup page', () => {
  it('lists enabled entries first with display names, badges and the administrator lock', async () => {
    let answer: (r: StartupEntry[]) => void = () => {};
    api.startupList.mockImplementationOnce(() => new Promise((res) => (answer = res)));
    render(<StartupPage />);
    expect(screen.getByText('Lendo entradas…')).toBeTruthy();
    await act(async () => answer(rows));

    expect(screen.getByText('3 de 4 apps iniciam com o Windows')).toBeTruthy();
    const ids = [...document.querySelectorAll('li[data-entry-id]')].map((li) => li.getAttribute('data-entry-id'));
    expect(ids).toEqual(['machine_run|Driver', 'user_run|GoogleUpdate', 'user_run|Zoom', 'user_run|OneDrive.lnk']);

    const zoom = rowOf('user_run|Zoom');
    expect(within(zoom).getByText('Zoom Meetings')).toBeTruthy();
    expect(within(zoom).getByText('Zoom Video')).toBeTruthy();
    expect(within(zoom).getByLabelText('Assinado digitalmente')).toBeTruthy();
    expect(within(zoom).getByText('Opcional').getAttribute('title')).toBe(OPTIONAL);
    expect(zoom.getAttribute('title')).toBe('Registro (usuário)\nC:\\Apps\\Zoom.exe');
    expect(within(zoom).getByRole('switch', { name: 'Desativar Zoom' })).toBeTruthy();

    const drive = rowOf('user_run|OneDrive.lnk');
    expect(within(drive).getByText('OneDrive')).toBeTruthy();
    expect(within(drive).getByText('Fabricante desconhecido')).toBeTruthy();
    expect(within(drive).getByText('Manter')).toBeTruthy();
    expect(within(drive).getByRole('switch', { name: 'Ativar OneDrive.lnk' }).getAttribute('aria-checked')).toBe('false');

    expect(within(rowOf('user_run|GoogleUpdate')).getByText('GoogleUpdate')).toBeTruthy();
    const locked = rowOf('machine_run|Driver');
    expect(within(locked).queryByRole('switch')).toBeNull();
    expect(within(locked).getByLabelText('Requer administrador')).toBeTruthy();
    expect(screen.getByText('Itens com cadeado afetam todos os usuários e exigem administrador.')).toBeTruthy();
  });

  it('when elevated, the administrator entries get switches and the line is gone', async () => {
    api.appStatus.mockResolvedValue({ elevated: true });
    await open();
    expect(within(rowOf('machine_run|Driver')).getByRole('switch', { name: 'Desativar Driver' })).toBeTruthy();
    expect(screen.queryByText('Reabrir como administrador')).toBeNull();
  });

  it('switching an entry sends the new state, drops the cache and reads the list again', async () => {
    let reads = 0;
    const readStartup = () => cachedFetch('startup', 300_000, async () => ++reads);
    await readStartup();
    let done: () => void = () => {};
    api.startupSet.mockImplementation(() => new Promise((res) => (done = () => res({ unrecorded: null }))));
    await open();
    const sw = within(rowOf('user_run|Zoom')).getByRole('switch', { name: 'Desativar Zoom' }) as HTMLButtonElement;
    fireEvent.click(sw);
    expect(api.startupSet).toHaveBeenCalledWith('user_run|Zoom', false);
    // Disabled while its change runs, yet still focusable: a second press sends nothing.
    expect(sw.getAttribute('aria-disabled')).toBe('true');
    fireEvent.click(sw);
    expect(api.startupSet).toHaveBeenCalledTimes(1);
    expect(within(rowOf('user_run|GoogleUpdate')).getByRole('switch').getAttribute('aria-disabled')).toBeNull();

    rows = rows.map((r) => (r.name === 'Zoom' ? { ...r, enabled: false } : r));
    await act(async () => done());
    expect(api.startupList).toHaveBeenCalledTimes(2);
    const after = within(rowOf('user_run|Zoom')).getByRole('switch', { name: 'Ativar Zoom' }) as HTMLButtonElement;
    expect(after.getAttribute('aria-checked')).toBe('false');
    expect(after.getAttribute('aria-disabled')).toBeNull();
    expect(after.disabled).toBe(false);
    expect(await readStartup()).toBe(2);
  });

  it('a switch made that the history could not record shows the entry as it is now and says so', async () => {
    const text = 'Zoom foi desabilitado na inicialização, mas o histórico não pôde registrar isso (o disco da pasta de dados está cheio).';
    api.startupSet.mockImplementation(() => {
      rows = rows.map((r) => (r.name === 'Zoom' ? { ...r, enabled: false } : r));
      return Promise.resolve({ unrecorded: text });
    });
    await open();
    fireEvent.click(within(rowOf('user_run|Zoom')).getByRole('switch'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(within(rowOf('user_run|Zoom')).getByRole('switch').getAttribute('aria-checked')).toBe('false');
  });

  it('a failed switch keeps the old position, shows the error and does not read the list again', async () => {
    api.startupSet.mockRejectedValue('Requer privilégio de administrador: Inicialização');
    await open();
    fireEvent.click(within(rowOf('user_run|Zoom')).getByRole('switch'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Requer privilégio de administrador: Inicialização');
    expect(within(rowOf('user_run|Zoom')).getByRole('switch').getAttribute('aria-checked')).toBe('true');
    expect(api.startupList).toHaveBeenCalledTimes(1);
  });

  it('a refused relaunch shows its error; "Atualizar" reads the list again', async () => {
    api.relaunchElevated.mockRejectedValue('O Windows recusou a elevação');
    await open();
    fireEvent.click(screen.getByText('Reabrir como administrador'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('O Windows recusou a elevação');
    fireEvent.click(screen.getByLabelText('Atualizar'));
    await settle();
    expect(api.startupList).toHaveBeenCalledTimes(2);
  });

  it('shows names that look like markup as text', async () => {
    rows = [entry({ name: '<img src=x onerror=alert(1)>', description: null })];
    await open();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('li img')).toBeNull();
  });
});
