// Stored documents that cannot be read, as a user meets them on the pages:
// each damaged the way a broken write leaves one (its stored JSON cut short),
// or replaced by JSON of another shape.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openApp, startCore, waitUntil } from './harness.mjs';

const dataDir = (core) => path.join(core.home, '.local/share/com.ardentwave.app');
const sql = (core, statement) =>
  execFileSync('sqlite3', [path.join(dataDir(core), 'ardentwave.db'), statement], { encoding: 'utf8' }).trim();
const quoted = (text) => `'${text.replaceAll("'", "''")}'`;

// The stored text of a document, and a damage: its last 7 characters cut.
const stored = (core, key) => sql(core, `SELECT value_json FROM settings WHERE key = ${quoted(key)}`);
function damage(core, key) {
  const before = stored(core, key);
  assert.ok(before.length > 7, `no ${key} document to damage`);
  sql(core, `UPDATE settings SET value_json = substr(value_json, 1, length(value_json) - 7) WHERE key = ${quoted(key)}`);
  return before.slice(0, -7);
}
const storeRaw = (core, key, text) =>
  sql(core, `INSERT OR REPLACE INTO settings (key, value_json) VALUES (${quoted(key)}, ${quoted(text)})`);
const keptCopies = async (core) => fs.readdir(path.join(dataDir(core), 'damaged')).catch(() => []);

const UNREADABLE = {
  lists: 'as listas de proteção gravadas não puderam ser lidas',
  ui: 'as configurações de tema e idioma gravadas não puderam ser lidas',
  automation: 'as configurações de automação gravadas não puderam ser lidas',
  game_profiles: 'os perfis de jogo gravados não puderam ser lidos',
  manual_games: 'os jogos adicionados à mão gravados não puderam ser lidos',
  work_profiles: 'os perfis de trabalho gravados não puderam ser lidos',
};
const UNKNOWN_MARK = 'Proteção não confirmada: as listas de proteção não puderam ser lidas';

const openPage = async (app, label) => {
  await app.nav().getByText(label, { exact: true }).click();
  await app.page.getByRole('heading', { level: 1, name: label }).waitFor();
};
const appRow = (page, key) => page.locator(`tr[data-app-key="${key}"]`);
const alertWith = (scope, text) => scope.getByRole('alert').filter({ hasText: text });
const confirmRestore = async (page, scope = page) => {
  await scope.getByRole('button', { name: 'Restaurar o padrão…' }).click();
  await page.getByRole('dialog', { name: 'Restaurar o padrão?' }).getByRole('button', { name: 'Restaurar' }).click();
};
// Set once the page is open: still there at the end, the page was not reloaded.
const markPage = (page) => page.evaluate(() => (window.awNotReloaded = true));
const notReloaded = (page) => page.evaluate(() => window.awNotReloaded === true);

describe('Processos while the protection lists cannot be read', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore();
    await core.invoke('list_set', { name: 'Discord.exe', list: 'protected', member: true });
    // The lists are read at the start: damaged while the program is down.
    await core.restart(async () => damage(core, 'lists'));
    app = await openApp(core);
    await markPage(app.page);
    await openPage(app, 'Processos');
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  it('shows their error with its way back, and no app as unprotected', async () => {
    const { page } = app;
    await alertWith(page, `${UNREADABLE.lists} (o texto gravado não é JSON válido)`).waitFor();
    await page.getByRole('button', { name: 'Restaurar o padrão…' }).waitFor();
    const discord = appRow(page, 'discord.exe');
    await discord.getByLabel(UNKNOWN_MARK).waitFor();
    // Nothing is offered to be closed: not Discord, which the user protected, nor any other app.
    assert.equal(await page.locator('tbody').getByRole('button').count(), 0);
    // Every process shows its protection, or the mark that it cannot be confirmed.
    await page.getByRole('tab', { name: 'Todos os processos' }).click();
    const rows = page.locator('tbody tr');
    await rows.first().waitFor();
    const unmarked = rows.filter({
      hasNot: page.locator(`[role="img"][aria-label^="Protegido:"], [role="img"][aria-label="${UNKNOWN_MARK}"]`),
    });
    assert.equal(await unmarked.count(), 0, (await unmarked.allTextContents()).slice(0, 5).join(' | '));
    assert.ok((await rows.getByLabel(UNKNOWN_MARK).count()) > 0);
    await page.getByRole('tab', { name: 'Aplicativos' }).click();
  });

  it('the details dialog says the protection is unknown, and its refusal offers the same way back', async () => {
    const { page } = app;
    await appRow(page, 'discord.exe').click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Proteção não confirmada — as listas de proteção não puderam ser lidas').waitFor();
    assert.equal(await dialog.getByRole('button', { name: 'Fechar', exact: true }).count(), 0);
    await dialog.getByRole('button', { name: 'Proteger' }).click();
    await alertWith(dialog, UNREADABLE.lists).waitFor();
    await dialog.getByRole('button', { name: 'Restaurar o padrão…' }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  it('after the reset the warning is gone and the padlocks are back, without a reload', async () => {
    const { page } = app;
    const copies = (await keptCopies(core)).length;
    await confirmRestore(page);
    await page.getByRole('status').filter({ hasText: 'As listas foram restauradas (vazias).' }).waitFor();
    await alertWith(page, UNREADABLE.lists).waitFor({ state: 'detached' });
    await page.getByLabel(UNKNOWN_MARK).first().waitFor({ state: 'detached' });
    assert.equal((await keptCopies(core)).length, copies + 1);
    // The restored lists are empty: Discord is offered to be closed again,
    // until the user protects it once more, and its padlock is back.
    const discord = appRow(page, 'discord.exe');
    await discord.hover();
    await discord.getByRole('button', { name: 'Fechar' }).waitFor();
    await discord.click();
    await page.getByRole('dialog').getByRole('button', { name: 'Proteger' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await discord.getByLabel('Protegido: Na sua lista de proteção').waitFor();
    // The system's own padlocks never went.
    await page.getByRole('tab', { name: 'Todos os processos' }).click();
    await page.locator('tbody').getByLabel('Protegido: Núcleo do Windows').first().waitFor();
    assert.equal(await page.getByLabel(UNKNOWN_MARK).count(), 0);
    assert.ok(await notReloaded(page));
    assert.deepEqual(app.problems, []);
  });
});

describe('Configurações after a write makes a damaged document whole', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore();
    await core.invoke('settings_set', { settings: { theme: 'dark', language: 'pt-BR' } });
    await core.invoke('automation_set', { config: { weekly_cleanup: true } });
    damage(core, 'ui');
    damage(core, 'automation');
    app = await openApp(core);
    await markPage(app.page);
    await openPage(app, 'Configurações');
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  const card = (page, title) => page.locator('section').filter({ has: page.getByText(title, { exact: true }) });

  it('a theme change stores the settings whole, and their warning goes at once', async () => {
    const { page } = app;
    const appearance = card(page, 'Aparência e idioma');
    await alertWith(appearance, UNREADABLE.ui).waitFor();
    await page.getByRole('switch', { name: 'Tema claro' }).click();
    await alertWith(appearance, UNREADABLE.ui).waitFor({ state: 'detached' });
    assert.equal(await appearance.getByRole('button', { name: 'Restaurar o padrão…' }).count(), 0);
    assert.deepEqual(JSON.parse(stored(core, 'ui')), { theme: 'light', language: 'pt-BR' });
    assert.ok((await keptCopies(core)).some((f) => f.startsWith('ui-')));
    assert.ok(await notReloaded(page));
  });

  it('an automation switch stores the settings whole, and their warning goes at once', async () => {
    const { page } = app;
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    await page.getByRole('switch', { name: 'Diagnóstico diário' }).click();
    await alertWith(automation, UNREADABLE.automation).waitFor({ state: 'detached' });
    assert.equal(await automation.getByRole('button', { name: 'Restaurar o padrão…' }).count(), 0);
    assert.equal(JSON.parse(stored(core, 'automation')).daily_diagnostic, true);
    assert.equal(await page.getByRole('switch', { name: 'Diagnóstico diário' }).getAttribute('aria-checked'), 'true');
    assert.ok(await notReloaded(page));
  });

  it('a reset of a document already whole answers as done, and its warning goes', async () => {
    const { page } = app;
    damage(core, 'automation');
    await openPage(app, 'Processos');
    await openPage(app, 'Configurações');
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    // Another window stores the document whole meanwhile.
    await core.invoke('automation_set', { config: { weekly_cleanup: true } });
    await confirmRestore(page, automation);
    await page
      .getByRole('status')
      .filter({ hasText: 'As configurações de automação gravadas já podem ser lidas: nada precisou ser restaurado.' })
      .waitFor();
    await alertWith(page, UNREADABLE.automation).waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.deepEqual(await core.invoke('stored_document_reset', { name: 'ui' }), { kept: null, already_whole: true });
    assert.deepEqual(app.problems, []);
  });
});

describe('Preparar while the game profiles cannot be read', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore();
    await core.invoke('game_profile_save', {
      gameId: 'steam:730',
      profile: { close_apps: ['spotify.exe'], reduce_apps: [], power_boost: true, priority_boost: false },
    });
    damage(core, 'game_profiles');
    app = await openApp(core);
    await openPage(app, 'Game Booster');
    await app.page.locator('li[data-game-id="steam:730"]').getByRole('button', { name: 'Preparar' }).click();
    await app.page.getByText('Verificação antes de jogar').waitFor();
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  it('"Salvar perfil do jogo" shows its refusal beside the button, and saves once the way back was taken', async () => {
    const { page } = app;
    const damaged = stored(core, 'game_profiles');
    await alertWith(page, UNREADABLE.game_profiles).waitFor();
    const save = page.getByRole('button', { name: 'Salvar perfil do jogo' });
    await save.click();
    const beside = save.locator('..').getByRole('alert');
    await beside
      .filter({
        hasText: 'Nada foi salvo: os perfis de jogo gravados não puderam ser lidos. Restaure o padrão primeiro, no aviso acima.',
      })
      .waitFor();
    assert.equal(stored(core, 'game_profiles'), damaged);

    await confirmRestore(page);
    await page.getByRole('status').filter({ hasText: 'Os perfis de jogo voltaram ao padrão.' }).waitFor();
    await beside.waitFor({ state: 'detached' });
    await save.click();
    await page.getByRole('button', { name: 'Perfil salvo' }).waitFor();
    assert.equal(await alertWith(page, UNREADABLE.game_profiles).count(), 0);
    assert.ok(JSON.parse(stored(core, 'game_profiles'))['steam:730']);
  });
});

// Each document as JSON of another shape than its own: where a page shows
// why it cannot be read, the reason is the user's words, with the field's
// name where one is known, and no word of the JSON reader's English.
describe('a stored document of the wrong shape', () => {
  const cases = [
    { key: 'lists', text: '{"protected":"discord.exe","optimize":[]}', page: 'Configurações',
      reason: 'o documento não tem a forma esperada' },
    { key: 'ui', text: '{"theme":1,"language":"pt-BR"}', page: 'Configurações',
      reason: 'o documento não tem a forma esperada' },
    { key: 'automation', text: '{"daily_diagnostic":"sim"}', page: 'Configurações',
      reason: 'o documento não tem a forma esperada' },
    { key: 'game_profiles', text: '{"steam:730":{"power_boost":"sim"}}', page: 'Game Booster', prepare: 'steam:730',
      reason: 'o documento não tem a forma esperada: o campo “power_boost” não tem o tipo esperado' },
    { key: 'manual_games', text: '[{"name":"Voo Livre"}]', page: 'Game Booster',
      reason: 'o documento não tem a forma esperada' },
    { key: 'work_profiles', text: '[{"id":"office","name":"Escritório"}]', page: 'Business Mode',
      reason: 'o documento não tem a forma esperada: falta o campo “description”' },
  ];
  const ENGLISH = /invalid|expected|struct|missing|sequence|boolean|string|integer|ManualGame|Profile|`/;

  let core;
  let app;
  before(async () => {
    core = await startCore();
    // The lists are read at the start: all six are written while the program is down.
    await core.restart(async () => {
      for (const c of cases) storeRaw(core, c.key, c.text);
    });
    app = await openApp(core);
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  for (const c of cases) {
    it(`${c.key}: the reason is the user's words`, async () => {
      const { page } = app;
      await openPage(app, c.page);
      if (c.prepare) {
        // The preparation needs the protection lists: they are read again.
        await core.invoke('stored_document_reset', { name: 'lists' });
        await page.locator(`li[data-game-id="${c.prepare}"]`).getByRole('button', { name: 'Preparar' }).click();
        await page.getByText('Verificação antes de jogar').waitFor();
      }
      try {
        const shown = alertWith(page, UNREADABLE[c.key]);
        await shown.first().waitFor();
        const text = await shown.first().textContent();
        assert.ok(text.endsWith(`${UNREADABLE[c.key]} (${c.reason})`), text);
        assert.doesNotMatch(text, ENGLISH);
      } finally {
        if (c.prepare) await page.getByRole('button', { name: 'Voltar' }).click();
      }
    });
  }
});

describe('the permissions card', () => {
  let core;
  let app;
  before(async () => {
    core = await startCore();
    app = await openApp(core);
    await openPage(app, 'Configurações');
  });
  after(async () => {
    await app?.close();
    await core?.stop();
  });

  const permissions = (page) => page.locator('section').filter({ has: page.getByText('Permissões', { exact: true }) });
  const cases = [
    { elevated: false, badge: 'Permissões normais',
      sentence: 'O Ardentwave roda sem privilégios. Só é preciso elevar para medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.' },
    { elevated: true, badge: 'Administrador',
      sentence: 'O Ardentwave roda como administrador: pode medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.' },
  ];
  for (const c of cases) {
    it(`${c.elevated ? 'elevated' : 'unelevated'}: the sentence says what the badge says`, async () => {
      const { page } = app;
      // The simulated machine's elevation, as the elevated relaunch leaves it; the card polls the status.
      const file = path.join(dataDir(core), 'machine', 'system.json');
      const system = JSON.parse(await fs.readFile(file, 'utf8'));
      system.elevated = c.elevated;
      await fs.writeFile(file, JSON.stringify(system, null, 2));
      const card = permissions(page);
      await card.getByText(c.badge, { exact: true }).waitFor();
      await card.getByText(c.sentence, { exact: true }).waitFor();
      const other = cases.find((o) => o !== c);
      assert.equal(await card.getByText(other.sentence, { exact: true }).count(), 0);
      await waitUntil(
        async () => (await card.getByRole('button', { name: 'Reabrir como administrador' }).count()) === (c.elevated ? 0 : 1),
        'the relaunch button',
      );
    });
  }
});
