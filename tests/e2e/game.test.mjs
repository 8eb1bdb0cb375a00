// The game booster page in a real browser against the real headless core on
// the simulated machine, elevated so that frames are measured.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openApp, screenshot, startCore, waitUntil } from './harness.mjs';

// Both themes of what the page shows now; the theme class is switched by hand
// so the stored settings stay as they are.
async function shots(page, name) {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => {
      document.documentElement.classList.toggle('light', t === 'light');
      document.documentElement.classList.toggle('dark', t !== 'light');
    }, theme);
    await screenshot(page, `game-${name}-${theme}`);
  }
  await page.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
}

const MANUAL_EXE = 'C:\\Jogos\\Voo Livre\\voo.exe';

// Where the core keeps the default machine when no machine folder is named.
const machineDir = (core) => path.join(core.home, '.local/share/com.ardentwave.app/machine');

// The seeded machine, elevated (as the elevated relaunch leaves it), with one
// hand-made game folder on its drive C:.
async function elevate(core) {
  const file = path.join(machineDir(core), 'system.json');
  const system = JSON.parse(await fs.readFile(file, 'utf8'));
  system.elevated = true;
  await fs.writeFile(file, JSON.stringify(system, null, 2));
  const dir = path.join(machineDir(core), 'drive_c', 'Jogos', 'Voo Livre');
  await fs.mkdir(dir, { recursive: true });
  await fs.writeFile(path.join(dir, 'voo.exe'), 'MZ');
}

const dialogCalls = (app) => app.calls.filter((c) => c.cmd === encodeURIComponent('plugin:dialog|open'));

describe('adding a game through the file-open dialog', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore();
    await elevate(core);
    app = await openApp(core);
    await app.nav().getByText('Game Booster', { exact: true }).click();
    await app.page.getByRole('heading', { name: 'Game Booster' }).waitFor();
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  it('the dialog asks for executables; a cancel does nothing and a chosen file opens the registration', async () => {
    const { page } = app;
    await core.hook('dialog', { answer: null });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    await waitUntil(() => dialogCalls(app).length === 1, 'the dialog call');
    assert.deepEqual(dialogCalls(app)[0].args, {
      options: { multiple: false, directory: false, filters: [{ name: 'Executável', extensions: ['exe'] }] },
    });
    assert.equal(await page.getByRole('dialog').count(), 0);

    await core.hook('dialog', { answer: MANUAL_EXE });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByText(MANUAL_EXE, { exact: true }).waitFor();
    await shots(page, 'register');
    await modal.getByRole('button', { name: 'Cancelar' }).click();
    assert.deepEqual(app.problems, []);
  });

  it('with no window and nothing queued the path is typed', async () => {
    const { page } = app;
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    const field = modal.getByLabel('Caminho completo do executável');
    await field.waitFor();
    assert.equal(await modal.getByRole('button', { name: 'Cadastrar' }).isDisabled(), true);
    await field.fill(MANUAL_EXE);
    await shots(page, 'register-typed');
    await modal.getByRole('button', { name: 'Cancelar' }).click();
    assert.deepEqual(app.problems, []);
  });

  it('the page reaches no other shell call', async () => {
    const statuses = await app.page.evaluate(async () => {
      const out = [];
      for (const name of ['plugin:dialog|save', 'plugin:shell|open', 'core:window|close']) {
        const r = await fetch(`/ipc/${encodeURIComponent(name)}`, { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
        out.push([name, r.status, await r.json()]);
      }
      return out;
    });
    assert.deepEqual(statuses, [
      ['plugin:dialog|save', 403, 'não permitido: plugin:dialog|save'],
      ['plugin:shell|open', 403, 'não permitido: plugin:shell|open'],
      ['core:window|close', 403, 'não permitido: core:window|close'],
    ]);
  });
});

// The game library's commands, when this core has them.
async function hasCommand(core, cmd, args = {}) {
  const res = await fetch(`${core.origin}/ipc/${cmd}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Ardentwave-Token': core.token },
    body: JSON.stringify(args),
  });
  return res.status !== 404;
}

const levelOf = { OK: 'ok', Informação: 'info', Atenção: 'warn' };
const rank = { warn: 0, info: 1, ok: 2 };

describe('the game library', () => {
  let core;
  let app;
  let ready = false;
  before(async () => {
    core = await startCore();
    await elevate(core);
    ready = await hasCommand(core, 'games_list');
    app = await openApp(core);
    await app.nav().getByText('Game Booster', { exact: true }).click();
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  const tileOf = (page, id) => page.locator(`li[data-game-id="${id.replaceAll('\\', '\\\\')}"]`);
  const manualId = `manual:${MANUAL_EXE.toLowerCase()}`;

  it('shows the detected games with their store badges', async (t) => {
    if (!ready) return t.skip('games_list is not part of this core yet');
    const { page } = app;
    const games = await core.invoke('games_list');
    assert.ok(games.length > 0);
    const first = tileOf(page, games[0].id);
    await first.waitFor();
    await first.getByText(games[0].name, { exact: true }).waitFor();
    await shots(page, 'library');
    assert.deepEqual(app.problems, []);
  });

  it('a game added through the dialog shows a "Manual" tile', async (t) => {
    if (!ready) return t.skip('game_add is not part of this core yet');
    const { page } = app;
    await core.hook('dialog', { answer: MANUAL_EXE });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByLabel('Nome (opcional)').fill('Voo Livre');
    await modal.getByRole('button', { name: 'Cadastrar' }).click();
    await modal.waitFor({ state: 'detached' });
    const tile = tileOf(page, manualId);
    await tile.getByText('Manual', { exact: true }).waitFor();
    await tile.getByText('Voo Livre', { exact: true }).waitFor();
    assert.deepEqual(app.calls.find((c) => c.cmd === 'game_add').args, { name: 'Voo Livre', exe: MANUAL_EXE });
  });

  it('"Preparar" shows the checks sorted warn, info, ok, and a fix button calls its command', async (t) => {
    if (!ready || !(await hasCommand(core, 'boost_preview', { gameId: manualId }))) return t.skip('no boost_preview yet');
    const { page } = app;
    await tileOf(page, manualId).getByRole('button', { name: 'Preparar' }).click();
    await page.getByText('Verificação antes de jogar').waitFor();
    const levels = await page
      .locator('li[data-check] svg[role="img"]')
      .evaluateAll((icons) => icons.map((i) => i.getAttribute('aria-label')));
    const ranks = levels.map((l) => rank[levelOf[l]]);
    assert.ok(ranks.length >= 3, `${levels}`);
    assert.deepEqual(ranks, [...ranks].sort((a, b) => a - b), `${levels}`);
    await shots(page, 'preview');

    const fixes = { 'Abrir configuração': 'open_settings_page', 'Usar GPU dedicada': 'game_graphics_set' };
    const button = page.locator('li[data-check]').getByRole('button', { name: /^(Abrir configuração|Usar GPU dedicada)$/ }).first();
    if ((await button.count()) > 0) {
      const label = (await button.textContent()).trim();
      const mark = app.calls.length;
      await button.click();
      await waitUntil(() => app.calls.slice(mark).some((c) => c.cmd === fixes[label]), `${fixes[label]} after ${label}`);
    }
    assert.deepEqual(app.problems, []);
  });

  it('the graphics switches change the registry and show the new state', async (t) => {
    if (!ready || !(await hasCommand(core, 'game_graphics_set', { gameId: 'x', setting: 'gpu', on: true })))
      return t.skip('no game_graphics_set yet');
    const { page } = app;
    const gpu = page.getByRole('switch', { name: 'GPU de alto desempenho' });
    await gpu.waitFor();
    if (await gpu.isDisabled()) return t.skip('this machine has one graphics adapter');
    assert.equal(await gpu.getAttribute('aria-checked'), 'false');
    await gpu.click();
    await waitUntil(async () => (await gpu.getAttribute('aria-checked')) === 'true', 'the switch on');
    const registry = JSON.parse(await fs.readFile(path.join(machineDir(core), 'registry.json'), 'utf8'));
    const prefs = registry['HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences'] ?? [];
    const value = prefs.find(([n]) => n.toLowerCase() === MANUAL_EXE.toLowerCase())?.[2];
    assert.equal(value, 'GpuPreference=2;');
    await shots(page, 'graphics');
    await page.getByRole('button', { name: 'Voltar' }).click();
  });

  it('a manual game can be removed', async (t) => {
    if (!ready) return t.skip('game_remove is not part of this core yet');
    const { page } = app;
    const tile = tileOf(page, manualId);
    await tile.getByRole('button', { name: 'Remover Voo Livre' }).click();
    await tile.waitFor({ state: 'detached' });
    assert.deepEqual(app.calls.find((c) => c.cmd === 'game_remove').args, { exe: MANUAL_EXE });
    assert.deepEqual(app.problems, []);
  });
});
