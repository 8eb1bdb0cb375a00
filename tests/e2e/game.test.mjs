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

// An elevated machine with one hand-made game folder on its drive C:.
async function elevatedMachine(root) {
  const system = JSON.parse(await fs.readFile(path.join(root, 'system.json'), 'utf8'));
  system.elevated = true;
  await fs.writeFile(path.join(root, 'system.json'), JSON.stringify(system, null, 2));
  const dir = path.join(root, 'drive_c', 'Jogos', 'Voo Livre');
  await fs.mkdir(dir, { recursive: true });
  await fs.writeFile(path.join(dir, 'voo.exe'), 'MZ');
}

const dialogCalls = (app) => app.calls.filter((c) => c.cmd === encodeURIComponent('plugin:dialog|open'));

describe('adding a game through the file-open dialog', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore({ editMachine: elevatedMachine });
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
