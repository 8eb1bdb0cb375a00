// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { CloseOutcome, ProcessEntry, Target } from '../../lib/wire';
import { MiB, proc } from '../../lib/__tests__/fixtures';

const api = vi.hoisted(() => ({
  processes: vi.fn(),
  processClose: vi.fn(),
  processForce: vi.fn(),
  processDetails: vi.fn(),
  listSet: vi.fn(),
  listsGet: vi.fn(),
  storedDocumentReset: vi.fn(),
}));
vi.mock('../../lib/api', () => ({ api }));

import { ProcessesPage } from '../ProcessesPage';

let rows: ProcessEntry[] = [];
beforeEach(() => {
  // The page polls its list every 2 s: its clock is the test's, so that a
  // case counts only the reads its own steps cause, however slow the machine.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
  for (const f of Object.values(api)) f.mockReset();
  api.processes.mockImplementation(() => Promise.resolve(rows));
  api.processDetails.mockReturnValue(new Promise(() => {}));
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const props = { go: () => {}, intent: null, intentSeq: 0, settings: { theme: 'dark' as const, language: 'pt-BR' as const }, setSettings: () => {} };
const open = async (intent: string | null = null) => {
  render(<ProcessesPage {...props} intent={intent} />);
  await act(async () => {});
};
const appRow = (key: string) => document.querySelector(`tr[data-app-key="${key}"]`) as HTMLElement;

describe('processes page', () => {
  it('the forced end counts and ends only the closable processes of the app', async () => {
    const main = proc({ name: 'sync.exe', pid: 1, mem: 200 * MiB });
    const helper = proc({ name: 'sync.exe', pid: 2, mem: 20 * MiB });
    const guarded = proc({ name: 'sync.exe', pid: 3, mem: 20 * MiB, user_protected: true });
    rows = [main, helper, guarded];
    api.processForce.mockImplementation((t: Target) =>
      t.pid === 2 ? Promise.reject('Operação bloqueada: x') : Promise.resolve({ kind: 'closed', name: 'sync.exe', graceful: false, freed_mem: 0 }),
    );
    await open('background');

    fireEvent.click(within(appRow('sync.exe')).getByText('Encerrar…'));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Encerrar sync?')).toBeTruthy();
    expect(dialog.textContent).toContain('Os 2 processos deste app serão encerrados imediatamente');

    await act(async () => fireEvent.click(within(dialog).getByText('Encerrar')));
    expect(api.processForce.mock.calls.map(([t]) => t)).toEqual([
      { pid: 1, start_time: main.start_time },
      { pid: 2, start_time: helper.start_time },
    ]);
    expect(screen.getByRole('status').textContent).toBe('sync.exe: 1 processo encerrado.');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closing an app closes each windowed member in turn and reports the last answer', async () => {
    rows = [1, 2, 3].map((pid) => proc({ name: 'word.exe', pid, has_window: true }));
    const answers: CloseOutcome[] = [
      { kind: 'closed', name: 'word.exe', graceful: true, freed_mem: 1 },
      { kind: 'closed', name: 'word.exe', graceful: true, freed_mem: 1 },
      { kind: 'still_running', name: 'word.exe', windows: 1 },
    ];
    const order: number[] = [];
    api.processClose.mockImplementation(async (t: Target) => {
      order.push(t.pid);
      return answers[order.length - 1];
    });
    await open();
    const before = api.processes.mock.calls.length;
    await act(async () => fireEvent.click(within(appRow('word.exe')).getByText('Fechar')));
    expect(order).toEqual([1, 2, 3]);
    expect(screen.getByRole('status').textContent).toBe('word.exe continua aberto — talvez esteja pedindo para salvar algo.');
    expect(api.processes.mock.calls.length).toBe(before + 1);
  });

  it('a failing close stops the loop and shows the error instead of a message', async () => {
    rows = [1, 2].map((pid) => proc({ name: 'word.exe', pid, has_window: true }));
    api.processClose.mockRejectedValueOnce('Não encontrado: processo 1 já encerrado');
    await open();
    await act(async () => fireEvent.click(within(appRow('word.exe')).getByText('Fechar')));
    expect(api.processClose).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('alert').textContent).toBe('Não encontrado: processo 1 já encerrado');
    expect(screen.getByRole('status').textContent).toBe('');
  });

  it('shows names that look like markup as text, and a protected app offers no action', async () => {
    rows = [
      proc({ name: '<img src=x onerror=alert(1)>.exe', mem: 40 * MiB }),
      proc({ name: 'guard.exe', mem: 40 * MiB, has_window: true, protected_reason: 'Antivírus' }),
    ];
    await open();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('tbody img')).toBeNull();
    const guard = appRow('guard.exe');
    expect(within(guard).queryByRole('button')).toBeNull();
    expect(within(guard).getByLabelText('Protegido: Antivírus')).toBeTruthy();
  });

  it('keys pressed on a row button still reach the window (the palette shortcut)', async () => {
    rows = [proc({ name: 'word.exe', has_window: true })];
    await open();
    const seen: string[] = [];
    const onKey = (e: KeyboardEvent) => seen.push(e.key);
    window.addEventListener('keydown', onKey);
    fireEvent.keyDown(within(appRow('word.exe')).getByText('Fechar'), { key: 'k', ctrlKey: true });
    window.removeEventListener('keydown', onKey);
    expect(seen).toEqual(['k']);
  });

  it('the background count ignores the search text', async () => {
    rows = [proc({ name: 'a.exe', mem: 40 * MiB }), proc({ name: 'b.exe', mem: 40 * MiB })];
    await open();
    fireEvent.change(screen.getByLabelText('Buscar processo'), { target: { value: 'a.exe' } });
    expect(screen.getByRole('tab', { name: 'Segundo plano (2)' })).toBeTruthy();
  });
});

describe('protection lists that cannot be read', () => {
  const unreadable = 'Banco de dados: as listas de proteção gravadas não puderam ser lidas (o texto gravado não é JSON válido)';

  it('the page shows their error with the way back, and after it no error is left', async () => {
    rows = [proc({ name: 'word.exe', pid: 1, has_window: true })];
    api.processes.mockRejectedValueOnce(unreadable);
    api.storedDocumentReset.mockResolvedValue({ kept: null });
    await open();
    expect(screen.getByRole('alert').textContent).toBe(unreadable);
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await act(async () => {});
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('lists');
    expect(screen.queryByRole('alert')).toBeNull();
    screen.getByText('As listas foram restauradas (vazias).');
    expect(appRow('word.exe')).toBeTruthy();
  });

  // What the core answers while the stored lists cannot be read: every row's
  // membership unknown, and `lists_get` refused with why.
  const unknown = (over: Partial<ProcessEntry> & { name: string }) =>
    proc({ user_protected: null, in_optimize_list: null, ...over });
  const unknownMark = 'Proteção não confirmada: as listas de proteção não puderam ser lidas';
  const restore = async (scope: HTMLElement = document.body) => {
    fireEvent.click(within(scope).getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getAllByRole('dialog').at(-1)!).getByRole('button', { name: 'Restaurar' })));
    await act(async () => {});
  };

  it('unknown protection: the page says why with the way back, and shows no app as closable', async () => {
    rows = [
      unknown({ name: 'Discord.exe', pid: 1, has_window: true, mem: 200 * MiB }),
      unknown({ name: 'bg.exe', pid: 2, mem: 40 * MiB }),
      unknown({ name: 'guard.exe', pid: 3, has_window: true, protected_reason: 'Antivírus' }),
    ];
    api.listsGet.mockRejectedValue(unreadable);
    api.storedDocumentReset.mockResolvedValue({ kept: 'C:\\d\\damaged\\lists.json', already_whole: false });
    await open();
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([unreadable]);
    screen.getByText('Até lá, a proteção de cada app não pode ser confirmada, e nenhum é fechado pelo Ardentwave.');
    for (const key of ['discord.exe', 'bg.exe']) {
      expect(within(appRow(key)).queryByRole('button')).toBeNull();
      within(appRow(key)).getByLabelText(unknownMark);
    }
    // A reason of its own stands as it is.
    within(appRow('guard.exe')).getByLabelText('Protegido: Antivírus');
    expect(within(appRow('guard.exe')).queryByLabelText(unknownMark)).toBeNull();
    // Also in the list of every process.
    fireEvent.click(screen.getByRole('tab', { name: 'Todos os processos' }));
    expect(screen.getAllByLabelText(unknownMark)).toHaveLength(2);

    // The way back: the lists are empty again, and each row says so.
    rows = rows.map((r) => ({ ...r, user_protected: false, in_optimize_list: false }));
    await restore();
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('lists');
    expect(screen.queryAllByRole('alert')).toEqual([]);
    expect(screen.queryAllByLabelText(unknownMark)).toEqual([]);
    screen.getByText(/As listas foram restauradas \(vazias\)\./);
    fireEvent.click(screen.getByRole('tab', { name: 'Aplicativos' }));
    within(appRow('discord.exe')).getByText('Fechar');
  });

  it('unknown protection in the details: said as such; "Proteger" refused with the way back', async () => {
    rows = [unknown({ name: 'Discord.exe', pid: 1, has_window: true })];
    api.listsGet.mockRejectedValue(unreadable);
    api.listSet.mockRejectedValueOnce(`${unreadable}; nada foi alterado`).mockResolvedValue({ protected: ['discord.exe'], optimize: [] });
    api.storedDocumentReset.mockResolvedValue({ kept: null, already_whole: false });
    await open();
    fireEvent.click(appRow('discord.exe'));
    const dialog = screen.getByRole('dialog');
    within(dialog).getByText('Proteção não confirmada — as listas de proteção não puderam ser lidas');
    expect(within(dialog).queryByRole('button', { name: 'Fechar' })).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Encerrar…' })).toBeNull();
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Proteger' })));
    expect(api.listSet).toHaveBeenCalledExactlyOnceWith('Discord.exe', 'protected', true);
    within(dialog).getByRole('alert');
    const polls = api.processes.mock.calls.length;
    await restore(dialog);
    expect(api.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('lists');
    // The page reads its list again; the dialog says the lists were restored.
    expect(api.processes.mock.calls.length).toBe(polls + 1);
    expect(within(dialog).queryByRole('alert')).toBeNull();
    within(dialog).getByText('As listas foram restauradas (vazias).');
    await act(async () => fireEvent.click(within(dialog).getByRole('button', { name: 'Proteger' })));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
