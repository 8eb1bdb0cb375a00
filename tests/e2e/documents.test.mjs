// Stored documents that cannot be read, as a user meets them on the pages:
// each damaged the way a broken write leaves one (its stored JSON cut short),
// or replaced by JSON of another shape.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openApp, openPage, startCore, waitUntil, withApp } from './harness.mjs';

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

// SQLite's own words, which the pages never show.
const ENGLISH_SQLITE = /database|locked|busy|disk I\/O|readonly|malformed/i;
// Whether a statement could take the database's write lock right now.
function writable(core) {
  try {
    execFileSync('sqlite3', [path.join(dataDir(core), 'ardentwave.db'), 'BEGIN IMMEDIATE; ROLLBACK;'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
// Another program holds the database's write lock until the returned
// function lets go of it.
async function holdDatabase(core) {
  const holder = spawn('sqlite3', [path.join(dataDir(core), 'ardentwave.db')], { stdio: ['pipe', 'ignore', 'ignore'] });
  holder.stdin.write('BEGIN IMMEDIATE;\n');
  await waitUntil(() => !writable(core), 'the database held by another program');
  return async () => {
    holder.stdin.end('COMMIT;\n');
    if (holder.exitCode === null) await once(holder, 'exit');
  };
}

const UNREADABLE = {
  lists: 'as listas de proteção gravadas não puderam ser lidas',
  ui: 'as configurações de tema e idioma gravadas não puderam ser lidas',
  automation: 'as configurações de automação gravadas não puderam ser lidas',
  game_profiles: 'os perfis de jogo gravados não puderam ser lidos',
  manual_games: 'os jogos adicionados à mão gravados não puderam ser lidos',
  work_profiles: 'os perfis de trabalho gravados não puderam ser lidos',
};
const UNKNOWN_MARK = 'Proteção não confirmada: as listas de proteção não puderam ser lidas';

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
  const ctx = withApp({
    prepare: async (core) => {
      await core.invoke('list_set', { name: 'Discord.exe', list: 'protected', member: true });
      // The lists are read at the start: damaged while the program is down.
      await core.restart(async () => damage(core, 'lists'));
    },
  });
  before(async () => {
    await markPage(ctx.app.page);
    await openPage(ctx.app, 'Processos');
  });

  it('shows their error with its way back, and no app as unprotected', async () => {
    const { page } = ctx.app;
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
    const { page } = ctx.app;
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
    const { page } = ctx.app;
    const copies = (await keptCopies(ctx.core)).length;
    await confirmRestore(page);
    await page.getByRole('status').filter({ hasText: 'As listas foram restauradas (vazias).' }).waitFor();
    await alertWith(page, UNREADABLE.lists).waitFor({ state: 'detached' });
    await page.getByLabel(UNKNOWN_MARK).first().waitFor({ state: 'detached' });
    assert.equal((await keptCopies(ctx.core)).length, copies + 1);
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
    assert.deepEqual(ctx.app.problems, []);
  });
});

// Beside the controls that show the defaults in place of a damaged document,
// and beside a change refused until its way back is taken.
const AUTOMATION_DEFAULTS_SHOWN =
  'As escolhas abaixo são as padrão (tudo desligado, sem regras), não as configurações de automação salvas.';
const AUTOMATION_REFUSED =
  'Nada foi salvo: as configurações de automação gravadas não puderam ser lidas. Restaure o padrão primeiro, no aviso acima.';
const UI_DEFAULTS_SHOWN = 'O tema e o idioma abaixo são os padrão, não os salvos.';
const UI_REFUSED =
  'Nada foi salvo: as configurações de tema e idioma gravadas não puderam ser lidas. Restaure o padrão primeiro, no aviso acima.';

const card = (page, title) => page.locator('section').filter({ has: page.getByText(title, { exact: true }) });
// The element that has the keyboard focus: its role and text.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    return { role: e?.getAttribute('role') ?? e?.tagName.toLowerCase(), label: e?.getAttribute('aria-label'), text: e?.textContent ?? '' };
  });

describe('Configurações while the theme and automation documents cannot be read', () => {
  let damagedUi;
  let damagedAutomation;
  const ctx = withApp({
    prepare: async (core) => {
      await core.invoke('settings_set', { settings: { theme: 'dark', language: 'pt-BR' } });
      await core.invoke('automation_set', {
        config: { weekly_cleanup: true, app_profiles: [{ exe: 'ms-teams.exe', profile_id: 'meetings' }] },
      });
      damagedUi = damage(core, 'ui');
      damagedAutomation = damage(core, 'automation');
    },
  });
  before(async () => {
    await markPage(ctx.app.page);
    await openPage(ctx.app, 'Configurações');
  });

  it('a theme change is refused, said beside the switch, and the page stays as stored', async () => {
    const { page } = ctx.app;
    const appearance = card(page, 'Aparência e idioma');
    await alertWith(appearance, UNREADABLE.ui).waitFor();
    await appearance.getByText(UI_DEFAULTS_SHOWN, { exact: true }).waitFor();
    await page.getByRole('switch', { name: 'Tema claro' }).click();
    await alertWith(appearance, UI_REFUSED).waitFor();
    // The warning with its way back stays.
    await alertWith(appearance, `Banco de dados: ${UNREADABLE.ui}`).waitFor();
    assert.equal(await page.getByRole('switch', { name: 'Tema claro' }).getAttribute('aria-checked'), 'false');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), false);
    assert.equal(stored(ctx.core, 'ui'), damagedUi);
    assert.ok(await notReloaded(page));
  });

  it('the restore of the theme document takes the refusal off the card, and the theme then changes', async () => {
    const { page } = ctx.app;
    const appearance = card(page, 'Aparência e idioma');
    await alertWith(appearance, UI_REFUSED).waitFor();
    await confirmRestore(page, appearance);
    await page.getByRole('status').filter({ hasText: 'O tema e o idioma voltaram ao padrão.' }).waitFor();
    await alertWith(appearance, UI_REFUSED).waitFor({ state: 'detached' });
    await appearance.getByText(UI_DEFAULTS_SHOWN, { exact: true }).waitFor({ state: 'detached' });
    assert.equal(await appearance.getByRole('alert').count(), 0);
    await page.getByRole('switch', { name: 'Tema claro' }).click();
    await waitUntil(() => stored(ctx.core, 'ui').includes('light'), 'the theme stored');
    assert.equal(await appearance.getByRole('alert').count(), 0);
    assert.ok(await notReloaded(page));
  });

  it('the switches say they show the defaults; a switch stores nothing until the reset, which names the copy', async () => {
    const { page } = ctx.app;
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    await automation.getByText(AUTOMATION_DEFAULTS_SHOWN, { exact: true }).waitFor();
    const daily = page.getByRole('switch', { name: 'Diagnóstico diário' });
    await daily.click();
    await alertWith(automation, AUTOMATION_REFUSED).waitFor();
    assert.equal(await daily.getAttribute('aria-checked'), 'false');
    assert.equal(stored(ctx.core, 'automation'), damagedAutomation);
    // Told once: beside the switches, not again at the top of the page.
    assert.equal(await alertWith(page, `Banco de dados: ${UNREADABLE.automation}`).count(), 1);

    await confirmRestore(page, automation);
    const done = page.getByRole('status').filter({ hasText: 'As configurações de automação voltaram ao padrão (tudo desligado).' });
    await done.waitFor();
    const copy = (await keptCopies(ctx.core)).find((f) => f.startsWith('automation-'));
    assert.ok(copy, 'no kept copy');
    assert.match(await done.textContent(), new RegExp(`Uma cópia do conteúdo ilegível foi guardada em .*${copy.replaceAll('.', '\\.')}`));
    assert.equal(await fs.readFile(path.join(dataDir(ctx.core), 'damaged', copy), 'utf8'), damagedAutomation);
    // The answer took the place of the button pressed, and the focus with it.
    assert.match((await focused(page)).text, /As configurações de automação voltaram ao padrão/);
    await alertWith(page, AUTOMATION_REFUSED).waitFor({ state: 'detached' });
    await automation.getByText(AUTOMATION_DEFAULTS_SHOWN, { exact: true }).waitFor({ state: 'detached' });

    await daily.click();
    await waitUntil(async () => (await daily.getAttribute('aria-checked')) === 'true', 'the switch on');
    assert.equal(JSON.parse(stored(ctx.core, 'automation')).daily_diagnostic, true);
    assert.ok(await notReloaded(page));
  });

  it('a reset of a document already whole answers as done, and its warning goes', async () => {
    const { page } = ctx.app;
    damage(ctx.core, 'automation');
    await openPage(ctx.app, 'Processos');
    await openPage(ctx.app, 'Configurações');
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    // Another window takes the way back meanwhile.
    await ctx.core.invoke('stored_document_reset', { name: 'automation' });
    await confirmRestore(page, automation);
    await page
      .getByRole('status')
      .filter({ hasText: 'As configurações de automação gravadas já podem ser lidas: nada precisou ser restaurado.' })
      .waitFor();
    await alertWith(page, UNREADABLE.automation).waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').count(), 0);
    assert.deepEqual(ctx.app.problems, []);
  });
});

describe('Configurações while another program holds the database', () => {
  const ctx = withApp({ page: 'Configurações' });

  it('a theme change the database does not take goes back to the stored theme and says why, in Portuguese', async () => {
    const { page } = ctx.app;
    const appearance = card(page, 'Aparência e idioma');
    const release = await holdDatabase(ctx.core);
    try {
      await page.getByRole('switch', { name: 'Tema claro' }).click();
      await alertWith(appearance, 'em uso por outro programa').waitFor();
    } finally {
      await release();
    }
    const text = await appearance.getByRole('alert').textContent();
    assert.doesNotMatch(text, ENGLISH_SQLITE, text);
    assert.equal(await page.getByRole('switch', { name: 'Tema claro' }).getAttribute('aria-checked'), 'false');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), false);
    assert.equal(stored(ctx.core, 'ui'), '');
    // Once the database is free the change is stored and the message goes.
    await page.getByRole('switch', { name: 'Tema claro' }).click();
    await appearance.getByRole('alert').waitFor({ state: 'detached' });
    await waitUntil(() => stored(ctx.core, 'ui') !== '', 'the theme stored');
    assert.deepEqual(JSON.parse(stored(ctx.core, 'ui')), { theme: 'light', language: 'pt-BR' });
  });

  it('a theme change refused while the database was held: its refusal goes once the page is read again', async () => {
    const { page } = ctx.app;
    const appearance = card(page, 'Aparência e idioma');
    const before = stored(ctx.core, 'ui');
    const release = await holdDatabase(ctx.core);
    try {
      await page.getByRole('switch', { name: 'Tema claro' }).click();
      await alertWith(appearance, 'em uso por outro programa').waitFor({ timeout: 30_000 });
    } finally {
      await release();
    }
    // Read again on another page and back: the database is free, nothing refuses.
    await openPage(ctx.app, 'Processos');
    await openPage(ctx.app, 'Configurações');
    await card(page, 'Aparência e idioma').getByRole('switch', { name: 'Tema claro' }).waitFor();
    await waitUntil(async () => (await card(page, 'Aparência e idioma').getByRole('alert').count()) === 0, 'the refusal gone');
    assert.equal(stored(ctx.core, 'ui'), before);
  });

  it('a restore the database does not take says why in the confirmation, in Portuguese', async () => {
    const { page } = ctx.app;
    await ctx.core.invoke('automation_set', { config: { weekly_cleanup: true } });
    damage(ctx.core, 'automation');
    await openPage(ctx.app, 'Processos');
    await openPage(ctx.app, 'Configurações');
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    const confirm = page.getByRole('dialog', { name: 'Restaurar o padrão?' });
    const release = await holdDatabase(ctx.core);
    try {
      await confirmRestore(page, automation);
      await alertWith(confirm, 'em uso por outro programa').waitFor();
    } finally {
      await release();
    }
    assert.doesNotMatch(await confirm.getByRole('alert').textContent(), ENGLISH_SQLITE);
    await confirm.getByRole('button', { name: 'Cancelar' }).click();
  });

  it('a restore that cannot keep its copy says what to do, with no system code', async () => {
    const { page } = ctx.app;
    const automation = card(page, 'Agendamentos e automação');
    await alertWith(automation, UNREADABLE.automation).waitFor();
    // A file where the copies' folder goes.
    const blocker = path.join(dataDir(ctx.core), 'damaged');
    await fs.rm(blocker, { recursive: true, force: true });
    await fs.writeFile(blocker, '');
    const confirm = page.getByRole('dialog', { name: 'Restaurar o padrão?' });
    await confirmRestore(page, automation);
    const refused = alertWith(confirm, 'não foi possível guardar uma cópia do documento ilegível');
    await refused.waitFor();
    const text = await refused.textContent();
    assert.match(text, /há um arquivo com o nome da pasta; mova ou apague esse arquivo e tente de novo/);
    assert.doesNotMatch(text, /os error|\(\d+\)/);
    await fs.rm(blocker);
    await confirm.getByRole('button', { name: 'Restaurar' }).click();
    await page.getByRole('status').filter({ hasText: 'As configurações de automação voltaram ao padrão' }).waitFor();
    assert.deepEqual(ctx.app.problems, []);
  });
});

describe('two switches of Configurações flipped at once', () => {
  let core;
  let apps = [];
  before(async () => {
    core = await startCore();
    apps = [await openApp(core), await openApp(core)];
    for (const app of apps) await openPage(app, 'Configurações');
  });
  after(async () => {
    for (const app of apps) await app?.close();
    await core?.stop();
  });

  const SWITCHES = {
    daily_diagnostic: 'Diagnóstico diário',
    weekly_cleanup: 'Limpeza segura semanal',
    weekly_startup_check: 'Verificação semanal da inicialização',
    auto_boost: 'Game Booster automático',
  };
  const sw = (app, field) => app.page.getByRole('switch', { name: SWITCHES[field] });
  // Flips each (app, field) at once and waits until each switch has its answer.
  // A window's switches are clicked in one task of the page: two pointer
  // clicks sent to one page at once interleave their moves, so one of them
  // can land on the other switch.
  async function flipTogether(flips) {
    const before = await Promise.all(flips.map(([app, field]) => sw(app, field).getAttribute('aria-checked')));
    const byApp = new Map();
    for (const [app, field] of flips) byApp.set(app, [...(byApp.get(app) ?? []), SWITCHES[field]]);
    await Promise.all(
      [...byApp].map(([app, labels]) =>
        app.page.evaluate((names) => {
          const switches = names.map((n) => document.querySelector(`[role="switch"][aria-label="${n}"]`));
          for (const s of switches) s.click();
        }, labels),
      ),
    );
    for (const [i, [app, field]] of flips.entries()) {
      const want = before[i] === 'true' ? 'false' : 'true';
      await waitUntil(
        async () => (await sw(app, field).getAttribute('aria-checked')) === want && (await sw(app, field).getAttribute('aria-busy')) === null,
        `${SWITCHES[field]} answered`,
      );
    }
    return Object.fromEntries(flips.map(([, field], i) => [field, before[i] !== 'true']));
  }

  it('in one window, six rounds: both changes are stored each time', async () => {
    const [app] = apps;
    const pairs = [
      ['daily_diagnostic', 'weekly_cleanup'],
      ['weekly_startup_check', 'auto_boost'],
      ['daily_diagnostic', 'auto_boost'],
    ];
    for (let round = 0; round < 6; round++) {
      const want = await flipTogether(pairs[round % pairs.length].map((field) => [app, field]));
      const storedNow = await core.invoke('automation_get');
      for (const [field, on] of Object.entries(want)) assert.equal(storedNow[field], on, `round ${round}: ${field}`);
    }
  });

  it('in two windows, six rounds: both changes are stored each time', async () => {
    for (let round = 0; round < 6; round++) {
      const want = await flipTogether([
        [apps[0], 'weekly_cleanup'],
        [apps[1], 'weekly_startup_check'],
      ]);
      const storedNow = await core.invoke('automation_get');
      for (const [field, on] of Object.entries(want)) assert.equal(storedNow[field], on, `round ${round}: ${field}`);
    }
    for (const app of apps) assert.deepEqual(app.problems, []);
  });
});

describe('the theme and the language changed at once from two windows', () => {
  let core;
  let apps = [];
  before(async () => {
    core = await startCore();
    apps = [await openApp(core), await openApp(core)];
    for (const app of apps) await openPage(app, 'Configurações');
  });
  after(async () => {
    for (const app of apps) await app?.close();
    await core?.stop();
  });

  const answered = (app) => app.page.waitForResponse((r) => new URL(r.url()).pathname.startsWith('/ipc/settings_'));

  it('six rounds, one field each: neither window loses the other\'s change', async () => {
    const [themeWindow, languageWindow] = apps;
    const lightSwitch = themeWindow.page.getByRole('switch', { name: 'Tema claro' });
    const language = languageWindow.page.getByLabel('Idioma');
    for (let round = 0; round < 6; round++) {
      const light = (await lightSwitch.getAttribute('aria-checked')) !== 'true';
      const lang = (await language.inputValue()) === 'en' ? 'pt-BR' : 'en';
      // Each window's copy of the other field is the one it read before.
      const answers = [answered(themeWindow), answered(languageWindow)];
      await Promise.all([lightSwitch.click(), language.selectOption(lang)]);
      await Promise.all(answers);
      assert.deepEqual(await core.invoke('settings_get'), { theme: light ? 'light' : 'dark', language: lang }, `round ${round}`);
      assert.equal(await lightSwitch.getAttribute('aria-checked'), String(light));
      assert.equal(await language.inputValue(), lang);
    }
    for (const app of apps) assert.deepEqual(app.problems, []);
  });
});

describe('Preparar while the game profiles cannot be read', () => {
  const ctx = withApp({
    prepare: async (core) => {
      await core.invoke('game_profile_save', {
        gameId: 'steam:730',
        profile: { close_apps: ['spotify.exe'], reduce_apps: [], power_boost: true, priority_boost: false },
      });
      damage(core, 'game_profiles');
    },
    page: 'Game Booster',
  });
  before(async () => {
    await ctx.app.page.locator('li[data-game-id="steam:730"]').getByRole('button', { name: 'Preparar' }).click();
    await ctx.app.page.getByText('Verificação antes de jogar').waitFor();
  });

  it('"Salvar perfil do jogo" shows its refusal beside the button, and saves once the way back was taken', async () => {
    const { page } = ctx.app;
    const damaged = stored(ctx.core, 'game_profiles');
    await alertWith(page, UNREADABLE.game_profiles).waitFor();
    const save = page.getByRole('button', { name: 'Salvar perfil do jogo' });
    await save.click();
    const beside = save.locator('..').getByRole('alert');
    await beside
      .filter({
        hasText: 'Nada foi salvo: os perfis de jogo gravados não puderam ser lidos. Restaure o padrão primeiro, no aviso acima.',
      })
      .waitFor();
    assert.equal(stored(ctx.core, 'game_profiles'), damaged);

    await confirmRestore(page);
    await page.getByRole('status').filter({ hasText: 'Os perfis de jogo voltaram ao padrão.' }).waitFor();
    await beside.waitFor({ state: 'detached' });
    await save.click();
    await page.getByRole('button', { name: 'Perfil salvo' }).waitFor();
    assert.equal(await alertWith(page, UNREADABLE.game_profiles).count(), 0);
    assert.ok(JSON.parse(stored(ctx.core, 'game_profiles'))['steam:730']);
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

  const ctx = withApp({
    // The lists are read at the start: all six are written while the program is down.
    prepare: async (core) => {
      await core.restart(async () => {
        for (const c of cases) storeRaw(core, c.key, c.text);
      });
    },
  });

  for (const c of cases) {
    it(`${c.key}: the reason is the user's words`, async () => {
      const { page } = ctx.app;
      await openPage(ctx.app, c.page);
      if (c.prepare) {
        // The preparation needs the protection lists: they are read again.
        await ctx.core.invoke('stored_document_reset', { name: 'lists' });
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
  const ctx = withApp({ page: 'Configurações' });

  const permissions = (page) => page.locator('section').filter({ has: page.getByText('Permissões', { exact: true }) });
  const cases = [
    { elevated: false, badge: 'Permissões normais',
      sentence: 'O Ardentwave roda sem privilégios. Só é preciso elevar para medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.' },
    { elevated: true, badge: 'Administrador',
      sentence: 'O Ardentwave roda como administrador: pode medir FPS e frametime dos jogos, limpar %SystemRoot%\\Temp e alterar a inicialização de todos os usuários.' },
  ];
  for (const c of cases) {
    it(`${c.elevated ? 'elevated' : 'unelevated'}: the sentence says what the badge says`, async () => {
      const { page } = ctx.app;
      // The simulated machine's elevation, as the elevated relaunch leaves it; the card polls the status.
      const file = path.join(dataDir(ctx.core), 'machine', 'system.json');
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

// A restore made inside a dialog: every place that showed the damage shows
// the document as it now reads, and the focus goes to what took the place of
// the button pressed.
describe('a restore made inside a dialog', () => {
  const GAME_EXE = 'C:\\Program Files\\Rockstar Games\\Grand Theft Auto V\\GTA5.exe';
  const ctx = withApp({
    prepare: async (core) => {
      await core.invoke('list_set', { name: 'Discord.exe', list: 'protected', member: true });
      await core.invoke('game_add', { name: 'GTA V', exe: GAME_EXE });
      // The lists are read at the start: damaged while the program is down.
      await core.restart(async () => {
        damage(core, 'lists');
        damage(core, 'manual_games');
      });
    },
  });

  it('the process details dialog shows the protection as the restored lists read it', async () => {
    const { page } = ctx.app;
    await openPage(ctx.app, 'Processos');
    await appRow(page, 'discord.exe').click();
    const dialog = page.getByRole('dialog').filter({ has: page.getByText('Mais detalhes') });
    const unknown = dialog.getByText('Proteção não confirmada — as listas de proteção não puderam ser lidas');
    await unknown.waitFor();
    await dialog.getByRole('button', { name: 'Proteger' }).click();
    await alertWith(dialog, UNREADABLE.lists).waitFor();
    await confirmRestore(page, dialog);
    await dialog.getByRole('status').filter({ hasText: 'As listas foram restauradas (vazias).' }).waitFor();
    await unknown.waitFor({ state: 'detached' });
    await dialog.getByText('Com janela aberta', { exact: true }).waitFor();
    assert.match((await focused(page)).text, /As listas foram restauradas \(vazias\)\./);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await alertWith(page, UNREADABLE.lists).waitFor({ state: 'detached' });
  });

  it('Game Booster reads the hand-added games again after their restore inside "Cadastrar jogo"', async () => {
    const { page } = ctx.app;
    await openPage(ctx.app, 'Game Booster');
    await alertWith(page, UNREADABLE.manual_games).waitFor();
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByLabel('Caminho completo do executável').fill(GAME_EXE);
    await modal.getByRole('button', { name: 'Cadastrar' }).click();
    await alertWith(modal, UNREADABLE.manual_games).waitFor();
    await confirmRestore(page, modal);
    await modal.getByRole('status').filter({ hasText: 'A lista de jogos adicionados à mão foi restaurada (vazia).' }).waitFor();
    assert.match((await focused(page)).text, /A lista de jogos adicionados à mão foi restaurada/);
    await modal.getByRole('button', { name: 'Cancelar' }).click();
    await modal.waitFor({ state: 'detached' });
    await alertWith(page, UNREADABLE.manual_games).waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('button', { name: 'Restaurar o padrão…' }).count(), 0);
    assert.deepEqual(ctx.app.problems, []);
  });

  it('"Remover" on a game left out of the list moves the focus to the entry after it, then to the library', async () => {
    const { page } = ctx.app;
    // The library needs the protection lists, whichever test restored them.
    await ctx.core.invoke('stored_document_reset', { name: 'lists' });
    storeRaw(ctx.core, 'manual_games', JSON.stringify([
      // Browsers, which a rule leaves out of the library.
      { name: 'Fantasma A', exe: 'C:\\Apps\\A\\chrome.exe' },
      { name: 'Fantasma B', exe: 'C:\\Apps\\B\\firefox.exe' },
    ]));
    await openPage(ctx.app, 'Processos');
    await openPage(ctx.app, 'Game Booster');
    const refused = page.getByRole('alert', { name: 'Jogos adicionados à mão fora da lista' });
    await refused.getByRole('button', { name: 'Remover Fantasma A' }).click();
    await refused.getByRole('button', { name: 'Remover Fantasma A' }).waitFor({ state: 'detached' });
    await waitUntil(async () => (await focused(page)).label === 'Remover Fantasma B', 'the focus on the next entry');
    await refused.getByRole('button', { name: 'Remover Fantasma B' }).press('Enter');
    await refused.waitFor({ state: 'detached' });
    await waitUntil(async () => (await focused(page)).label === 'Jogos detectados', 'the focus on the library');
    assert.equal(stored(ctx.core, 'manual_games'), '[]');
  });
});
