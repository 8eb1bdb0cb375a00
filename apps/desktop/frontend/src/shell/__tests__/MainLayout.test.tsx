// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';

const h = vi.hoisted(() => ({
  handlers: new Map<string, (p: unknown) => void>(),
  settingsGet: vi.fn(),
  settingsChange: vi.fn(),
  storedDocumentReset: vi.fn(),
  lost: false,
  reopened: false,
}));
vi.mock('../../lib/bridge', () => ({
  listen: (event: string, fn: (p: unknown) => void) => {
    h.handlers.set(event, fn);
    return Promise.resolve(() => h.handlers.delete(event));
  },
  invoke: () => new Promise(() => {}),
  connectionLost: () => h.lost,
  reopenedElevated: () => h.reopened,
  onConnectionChange: () => () => {},
}));
vi.mock('../../lib/api', () => {
  const pending = () => new Promise(() => {});
  const api = new Proxy(
    {},
    {
      get: (_t, name) =>
        name === 'settingsGet'
          ? h.settingsGet
          : name === 'settingsChange'
            ? h.settingsChange
            : name === 'storedDocumentReset'
              ? h.storedDocumentReset
              : pending,
    },
  );
  return {
    api,
    listenMetrics: () => Promise.resolve(() => {}),
    listenNotify: (fn: (p: unknown) => void) => {
      h.handlers.set('notify', fn);
      return Promise.resolve(() => h.handlers.delete('notify'));
    },
  };
});

import { UI_DEFAULTS_SHOWN, UI_REFUSED } from '../../pages/SettingsPage';
import { MainLayout, SETTINGS_NOT_SAVED } from '../MainLayout';

// The core stores the one field named over what it holds, and answers it.
let stored = { theme: 'dark', language: 'pt-BR' };
const stores = (change: object) => {
  stored = { ...stored, ...change };
  return Promise.resolve(stored);
};

const emit = (event: string, payload: unknown) => act(() => h.handlers.get(event)!(payload));
const nav = () => screen.getByRole('navigation', { name: 'Navegação principal' });

beforeEach(() => {
  vi.useFakeTimers();
  // jsdom does no layout.
  Element.prototype.scrollIntoView = () => {};
  stored = { theme: 'dark', language: 'pt-BR' };
  h.settingsGet.mockReset().mockResolvedValue({ theme: 'dark', language: 'pt-BR' });
  h.settingsChange.mockReset().mockImplementation(stores);
  document.documentElement.className = 'dark';
  h.lost = false;
  h.reopened = false;
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function mount() {
  render(<MainLayout />);
  await act(async () => {});
}

// Pages other than the dashboard are fetched when first opened.
async function pageLoaded() {
  await act(async () => {
    await vi.dynamicImportSettled();
  });
  await act(async () => {});
}

describe('main layout', () => {
  it('applies the stored settings: light theme, English navigation, pages still Portuguese', async () => {
    h.settingsGet.mockResolvedValue({ theme: 'light', language: 'en' });
    await mount();
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(document.documentElement.lang).toBe('en');
    expect(within(nav()).getByText('Cleanup')).toBeTruthy();
    expect(screen.getByText('Analisando…')).toBeTruthy();
  });

  it('keeps dark and pt-BR when the settings cannot be read', async () => {
    h.settingsGet.mockRejectedValue('falhou');
    await mount();
    expect(document.documentElement.className).toBe('dark');
    expect(within(nav()).getByText('Limpeza')).toBeTruthy();
  });

  it('unreadable stored settings: the defaults stay and the settings page says why', async () => {
    h.settingsGet.mockRejectedValue('as configurações gravadas não puderam ser lidas');
    await mount();
    expect(document.documentElement.className).toBe('dark');
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    expect(screen.getByRole('alert').textContent).toBe('as configurações gravadas não puderam ser lidas');
  });

  it('after the way back from unreadable settings the warning is gone, also when the page is opened again', async () => {
    const unreadable =
      'Banco de dados: as configurações de tema e idioma gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
    // Read at the start and again when the page opens.
    h.settingsGet
      .mockRejectedValueOnce(unreadable)
      .mockRejectedValueOnce(unreadable)
      .mockResolvedValue({ theme: 'dark', language: 'pt-BR' });
    h.storedDocumentReset.mockReset().mockResolvedValue({ kept: null });
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    expect(screen.getByRole('alert').textContent).toBe(unreadable);
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await act(async () => {});
    expect(h.storedDocumentReset).toHaveBeenCalledExactlyOnceWith('ui');
    expect(h.settingsGet).toHaveBeenCalledTimes(3);
    expect(screen.queryByRole('alert')).toBeNull();
    screen.getByText('O tema e o idioma voltaram ao padrão.');

    emit('navigate', { intent: null, page: 'dashboard' });
    await pageLoaded();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('unreadable stored settings: the defaults are said to be so, and a change of the theme is refused until the reset', async () => {
    const unreadable =
      'Banco de dados: as configurações de tema e idioma gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
    h.settingsGet.mockRejectedValue(unreadable);
    h.settingsChange.mockRejectedValue(`${unreadable}; nada foi alterado`);
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    expect(screen.getByRole('alert').textContent).toBe(unreadable);
    screen.getByText(UI_DEFAULTS_SHOWN);
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    expect(h.settingsChange).toHaveBeenCalledExactlyOnceWith({ theme: 'light' });
    // Told beside the switch, once; the switch and the page are dark again.
    expect(screen.getAllByRole('alert').map((a) => a.textContent)).toEqual([unreadable, UI_REFUSED]);
    expect(screen.getByRole('switch', { name: 'Tema claro' }).getAttribute('aria-checked')).toBe('false');
    expect(document.documentElement.classList.contains('light')).toBe(false);
    expect(document.querySelectorAll('[data-toast-id]')).toHaveLength(0);
  });

  it('a change of the theme the core does not store goes back to what is stored and says why', async () => {
    const locked = 'Banco de dados: o banco de dados está em uso por outro programa, que não o liberou a tempo';
    h.settingsChange.mockRejectedValue(locked);
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    expect(screen.getByRole('alert').textContent).toBe(locked);
    expect(screen.getByRole('switch', { name: 'Tema claro' }).getAttribute('aria-checked')).toBe('false');
    expect(document.documentElement.classList.contains('light')).toBe(false);
    // A change that is stored clears it.
    h.settingsChange.mockImplementation(stores);
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.documentElement.classList.contains('light')).toBe(true);
  });

  it('a refusal for the unreadable settings goes once they are restored', async () => {
    const unreadable =
      'Banco de dados: as configurações de tema e idioma gravadas não puderam ser lidas (o texto gravado não é JSON válido)';
    h.settingsGet.mockRejectedValueOnce(unreadable).mockRejectedValueOnce(unreadable).mockResolvedValue(stored);
    h.settingsChange.mockRejectedValueOnce(`${unreadable}; nada foi alterado`);
    h.storedDocumentReset.mockReset().mockResolvedValue({ kept: null, already_whole: false });
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    screen.getByText(UI_REFUSED);
    fireEvent.click(screen.getByRole('button', { name: 'Restaurar o padrão…' }));
    await act(async () => fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Restaurar' })));
    await act(async () => {});
    expect(screen.queryByText(UI_REFUSED)).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a change refused while the database was held: its error goes when the page is read again', async () => {
    const locked = 'Banco de dados: o banco de dados está em uso por outro programa, que não o liberou a tempo';
    h.settingsChange.mockRejectedValueOnce(locked);
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    expect(screen.getByRole('alert').textContent).toBe(locked);
    emit('navigate', { intent: null, page: 'dashboard' });
    await pageLoaded();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a change names its one field, and what the core answers (another window\'s language too) is shown', async () => {
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    stored = { theme: 'dark', language: 'en' };  // changed from another window meanwhile
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    expect(h.settingsChange).toHaveBeenCalledExactlyOnceWith({ theme: 'light' });
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(document.documentElement.lang).toBe('en');
  });

  it('a change of the theme from the palette on another page that is not stored is said in a toast', async () => {
    h.settingsChange.mockRejectedValue('Banco de dados: o disco da pasta de dados está cheio');
    await mount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByRole('textbox', { name: 'Buscar' }), { target: { value: 'tema' } });
    await act(async () => fireEvent.keyDown(screen.getByRole('textbox', { name: 'Buscar' }), { key: 'Enter' }));
    expect(document.documentElement.classList.contains('light')).toBe(false);
    const toast = document.querySelector('[data-toast-id]')!;
    expect(toast.textContent).toContain(SETTINGS_NOT_SAVED);
    expect(toast.textContent).toContain('Banco de dados: o disco da pasta de dados está cheio');
  });

  it('a read answered after a stored change does not bring its warning back', async () => {
    let answerRead: (e: unknown) => void = () => {};
    h.settingsGet.mockImplementation(() => new Promise((_ok, fail) => (answerRead = fail)));
    await mount();
    emit('navigate', { intent: null, page: 'settings' });
    await pageLoaded();
    await act(async () => fireEvent.click(screen.getByRole('switch', { name: 'Tema claro' })));
    await act(async () =>
      answerRead('Banco de dados: as configurações de tema e idioma gravadas não puderam ser lidas (o texto gravado não é JSON válido)'),
    );
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.documentElement.classList.contains('light')).toBe(true);
  });

  it('shows notify toasts in arrival order and removes each after 8 s', async () => {
    await mount();
    emit('notify', { title: 'Primeiro', body: 'a' });
    act(() => vi.advanceTimersByTime(1000));
    emit('notify', { title: 'Segundo', body: 'b' });
    emit('notify', { title: '<script>x</script>', body: 'c' });
    const titles = () => [...document.querySelectorAll('[data-toast-id]')].map((e) => e.firstChild!.textContent);
    expect(titles()).toEqual(['Primeiro', 'Segundo', '<script>x</script>']);
    act(() => vi.advanceTimersByTime(7000));
    expect(titles()).toEqual(['Segundo', '<script>x</script>']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Dispensar' })[0]);
    expect(titles()).toEqual(['<script>x</script>']);
    act(() => vi.advanceTimersByTime(1000));
    expect(titles()).toEqual([]);
  });

  it('opens the page a navigate event names, with its intent', async () => {
    await mount();
    emit('navigate', { intent: 'background', page: 'processes' });
    await pageLoaded();
    expect(within(nav()).getByText('Processos').closest('button')!.getAttribute('aria-current')).toBe('page');
    expect(screen.getByRole('tab', { name: /Segundo plano/ }).getAttribute('aria-selected')).toBe('true');
    emit('navigate', { intent: null, page: 'not-a-page' });
    expect(within(nav()).getByText('Processos').closest('button')!.getAttribute('aria-current')).toBe('page');
  });

  it('Ctrl+K toggles the palette; Enter runs the first match; the theme action stores the settings', async () => {
    await mount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const dialog = screen.getByRole('dialog', { name: 'Buscar ação ou tela' });
    fireEvent.keyDown(window, { key: 'K', ctrlKey: true });
    expect(screen.queryByRole('dialog', { name: 'Buscar ação ou tela' })).toBeNull();
    expect(dialog.isConnected).toBe(false);

    fireEvent.keyDown(window, { key: 'k', metaKey: true });
    const input = screen.getByRole('textbox', { name: 'Buscar' });
    fireEvent.change(input, { target: { value: 'monitoramento' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    await pageLoaded();
    expect(screen.getByRole('heading', { name: /Monitoramento/ })).toBeTruthy();

    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    fireEvent.change(screen.getByRole('textbox', { name: 'Buscar' }), { target: { value: 'tema' } });
    await act(async () => fireEvent.keyDown(screen.getByRole('textbox', { name: 'Buscar' }), { key: 'Enter' }));
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(h.settingsChange).toHaveBeenCalledWith({ theme: 'light' });
  });

  it('palette keys: arrows stop at the ends, no match says so', async () => {
    await mount();
    fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
    const input = screen.getByRole('textbox', { name: 'Buscar' });
    fireEvent.change(input, { target: { value: 'limpar' } });
    const selected = () => screen.getAllByRole('option').find((o) => o.getAttribute('aria-selected') === 'true')!.textContent;
    expect(selected()).toBe('Limpar arquivos temporários');
    fireEvent.keyDown(input, { key: 'ArrowUp' });
    expect(selected()).toBe('Limpar arquivos temporários');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(selected()).toBe('Otimizar meu PC agora');
    fireEvent.change(input, { target: { value: 'zzz' } });
    expect(screen.getByText('Nada encontrado')).toBeTruthy();
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    { why: 'the program is gone', reopened: false, title: 'Conexão perdida', text: /menu Iniciar/ },
    {
      why: 'this page asked for the elevated copy',
      reopened: true,
      title: 'Reaberto como administrador',
      text: /reaberto como administrador.*janela que ele abriu.*novo endereço \(ARDENTWAVE_URL=…\).*onde foi iniciado/,
    },
  ])('a lost connection says so when $why', async ({ reopened, title, text }) => {
    h.lost = true;
    h.reopened = reopened;
    await mount();
    const banner = screen.getByRole('alert');
    expect(banner.textContent).toContain(title);
    expect(banner.textContent).toMatch(text);
  });
});
