// The front end in a real browser against the real headless core, on the
// shipped default machine plus one process whose name looks like markup.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp, screenshot, setVisibility, startCore, waitUntil } from './harness.mjs';

const MiB = 1024 * 1024;
const TAG_NAME = '<img src=x onerror=alert(1)>.exe';

function addTagNamedProcess(processes) {
  const explorer = processes.find((p) => p.name === 'explorer.exe');
  processes.push({
    pid: 9990,
    parent: explorer.pid,
    name: TAG_NAME,
    exe: `C:\\Users\\lucas\\AppData\\Local\\Temp\\${TAG_NAME}`,
    start_offset_s: 400,
    threads: 3,
    cpu: 0,
    working_set: 40 * MiB,
    private: 20 * MiB,
    io_read: 0,
    io_write: 0,
    session: 1,
    critical: false,
    access: 'full',
    windows: [],
  });
}

const countOf = (calls, cmd, pred = () => true) => calls.filter((c) => c.cmd === cmd && pred(c.args)).length;
const is = (secs) => (a) => a.secs === secs;
// What the frame and the dashboard ask for when the page opens.
const DASHBOARD_OPENING = ['settings_get', 'history', 'system_info', 'app_status', 'diagnostics', 'processes',
  'cleanup_scan', 'startup_list', 'games_list'];

let core;
before(async () => {
  core = await startCore({ editProcesses: addTagNamedProcess });
});
after(async () => {
  await core?.stop();
});

describe('frame', () => {
  it('takes theme and language from the stored settings', async () => {
    await core.invoke('settings_set', { settings: { theme: 'light', language: 'en' } });
    const app = await openApp(core);
    try {
      const { page } = app;
      await page.waitForFunction(() => document.documentElement.classList.contains('light'));
      assert.equal(await page.evaluate(() => document.documentElement.className), 'light');
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
      await app.nav().getByText('Cleanup', { exact: true }).waitFor();
      // Only the navigation follows the language.
      await page.getByRole('heading', { level: 1 }).filter({ hasText: /ponto|Tudo certo|Analisando/ }).waitFor();
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
      await core.invoke('settings_set', { settings: { theme: 'dark', language: 'pt-BR' } });
    }
  });

  it('fetches the other pages once the dashboard has painted, so a page opened later shows at once', async () => {
    const pages = [];
    const app = await openApp(core, {
      beforeLoad: (page) => page.on('request', (r) => /\/assets\/otherPages-[^/]*\.js$/.test(r.url()) && pages.push(r.url())),
    });
    try {
      const { page } = app;
      await waitUntil(() => pages.length === 1, 'the other pages fetched without being asked for');
      await page.getByRole('heading', { level: 1 }).filter({ hasText: /ponto|Tudo certo|Analisando/ }).waitFor();
      await app.nav().getByRole('button', { name: 'Histórico' }).click();
      await page.getByRole('heading', { name: 'Histórico' }).waitFor();
      assert.equal(pages.length, 1);
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
    }
  });

  it('Ctrl+K opens and closes the palette, which finds items by words without accents', async () => {
    const app = await openApp(core);
    try {
      const { page } = app;
      const palette = page.getByRole('dialog', { name: 'Buscar ação ou tela' });
      await page.keyboard.press('Control+k');
      await palette.waitFor();
      await page.keyboard.press('Control+k');
      await palette.waitFor({ state: 'detached' });

      await page.keyboard.press('Control+k');
      await page.keyboard.type('lixeira');
      assert.deepEqual(await palette.getByRole('option').allTextContents(), ['Limpar arquivos temporários']);
      await page.getByRole('textbox', { name: 'Buscar' }).fill('otimizacao rapida');
      assert.deepEqual(await palette.getByRole('option').allTextContents(), ['Otimização rápida']);
      await page.keyboard.press('Enter');
      await palette.waitFor({ state: 'detached' });
      const current = app.nav().locator('[aria-current="page"]');
      assert.equal(await current.textContent(), 'Otimização rápida');
    } finally {
      await app.close();
    }
  });

  it('three notify events give three toasts in arrival order', async () => {
    const app = await openApp(core);
    try {
      const { page } = app;
      for (const title of ['Primeira', 'Segunda', 'Terceira'])
        await core.hook('notify', { title, body: `corpo <b>${title}</b>` });
      const toasts = page.locator('[data-toast-id]');
      await page.waitForFunction(() => document.querySelectorAll('[data-toast-id]').length === 3);
      const texts = await toasts.allTextContents();
      assert.deepEqual(
        texts.map((t) => t.replace(/corpo.*/, '')),
        ['Primeira', 'Segunda', 'Terceira'],
      );
      assert.match(texts[0], /corpo <b>Primeira<\/b>$/);
      await screenshot(page, 'toasts-dark');
    } finally {
      await app.close();
    }
  });

  it('sends nothing while the document is hidden and reloads the samples when it shows', async () => {
    const app = await openApp(core, { installClock: true });
    try {
      const { page, calls } = app;
      await app.sent(...DASHBOARD_OPENING);
      await setVisibility(page, 'hidden');
      const before = calls.length;
      // A minute of page time: every poll of the dashboard and the frame would have run.
      await page.clock.runFor(60_000);
      await setVisibility(page, 'visible');
      await waitUntil(() => countOf(calls.slice(before), 'history', is(60)) === 1, 'a history reload');
      // The page clock stood still since, so the reload is the only request after hiding.
      assert.deepEqual(calls.slice(before), [{ cmd: 'history', args: { secs: 60 } }]);
    } finally {
      await app.close();
    }
  });
});

// A poll is sent only once the one before has been answered, so the page's
// clock moves one period at a time and each answer is awaited before the next.
async function stepPolls(page, periodMs, times, sentAfter, what) {
  for (let i = 1; i <= times; i += 1) {
    await page.clock.runFor(periodMs);
    await waitUntil(() => sentAfter(i), `${what} (${i} of ${times})`);
  }
}

describe('monitoring', () => {
  it('polls history every 5 s at 5 min and every 2 s at 1 min, and not at all in Hardware', async () => {
    const app = await openApp(core, { installClock: true });
    try {
      const { page, calls } = app;
      await app.sent(...DASHBOARD_OPENING);
      let mark = calls.length;
      await app.nav().getByText('Monitoramento', { exact: true }).click();
      await waitUntil(() => countOf(calls.slice(mark), 'history', is(300)) === 1, 'the opening history call');
      await stepPolls(page, 5_000, 2, (i) => countOf(calls.slice(mark), 'history', is(300)) === 1 + i, 'a 5-min call');

      mark = calls.length;
      await page.getByRole('tab', { name: '1 min' }).click();
      // One at once, then one every 2 s.
      await waitUntil(() => countOf(calls.slice(mark), 'history', is(60)) === 1, 'the first 1-min call');
      await stepPolls(page, 2_000, 5, (i) => countOf(calls.slice(mark), 'history', is(60)) === 1 + i, 'a 1-min call');
      assert.equal(countOf(calls.slice(mark), 'history', is(300)), 0);

      await page.getByRole('tab', { name: 'Hardware' }).click();
      await page.getByText('Processador').waitFor();
      mark = calls.length;
      // The frame's status poll (every 5 s) marks that the page's timers have run.
      await stepPolls(page, 5_000, 6, (i) => countOf(calls.slice(mark), 'app_status') >= i, 'a status poll');
      assert.equal(countOf(calls.slice(mark), 'history'), 0);
    } finally {
      await app.close();
    }
  });
});

describe('processes', () => {
  const appRow = (page, key) => page.locator(`tr[data-app-key="${key}"]`);
  const status = (page) => page.getByRole('status').filter({ hasText: /./ });

  it('“Fechar” on a windowed app reports it closed', async () => {
    const app = await openApp(core);
    try {
      const { page } = app;
      await app.nav().getByText('Processos', { exact: true }).click();
      const row = appRow(page, 'spotify.exe');
      await row.hover();
      await row.getByRole('button', { name: 'Fechar' }).click();
      await status(page).filter({ hasText: 'Spotify.exe foi fechado.' }).waitFor();
      await row.waitFor({ state: 'detached' });
    } finally {
      await app.close();
    }
  });

  it('a windowless app of 30 MiB or more is under “Segundo plano”, and “Encerrar…” ends it', async () => {
    const app = await openApp(core);
    try {
      const { page } = app;
      await app.nav().getByText('Processos', { exact: true }).click();
      await page.getByRole('tab', { name: /^Segundo plano \(\d+\)$/ }).click();
      const row = appRow(page, 'onedrive.exe');
      await row.hover();
      await row.getByRole('button', { name: 'Encerrar…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Encerrar OneDrive?' });
      await dialog.getByText('O processo será encerrado imediatamente').waitFor();
      await dialog.getByRole('button', { name: 'Encerrar', exact: true }).click();
      await status(page).filter({ hasText: 'OneDrive.exe: 1 processo encerrado.' }).waitFor();
      await row.waitFor({ state: 'detached' });
    } finally {
      await app.close();
    }
  });

  it('a protected app offers no action, and a name that looks like markup shows as text', async () => {
    await core.invoke('list_set', { name: 'Discord.exe', list: 'protected', member: true });
    const app = await openApp(core);
    try {
      const { page } = app;
      await app.nav().getByText('Processos', { exact: true }).click();
      const row = appRow(page, 'discord.exe');
      await row.hover();
      await row.getByLabel('Protegido: Na sua lista de proteção').waitFor();
      assert.equal(await row.getByRole('button').count(), 0);

      const tag = appRow(page, TAG_NAME.toLowerCase());
      await tag.getByText('<img src=x onerror=alert(1)>', { exact: true }).waitFor();
      assert.equal(await page.locator('main img').count(), 0);
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
      await core.invoke('list_set', { name: 'discord.exe', list: 'protected', member: false });
    }
  });
});

describe('screenshots', () => {
  const pages = [
    ['dashboard', 'Dashboard'],
    ['monitoring', 'Monitoramento'],
    ['processes', 'Processos'],
    ['quick', 'Otimização rápida'],
    ['game', 'Game Booster'],
    ['business', 'Business Mode'],
    ['cleanup', 'Limpeza'],
    ['startup', 'Inicialização'],
    ['history', 'Histórico'],
    ['settings', 'Configurações'],
  ];

  for (const theme of ['dark', 'light']) {
    it(`every page in the ${theme} theme`, async (t) => {
      await core.invoke('settings_set', { settings: { theme, language: 'pt-BR' } });
      const app = await openApp(core);
      try {
        const { page } = app;
        await page.waitForFunction((th) => document.documentElement.classList.contains(th), theme);
        // The first render of the dashboard, for the record.
        const paint = await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime);
        t.diagnostic(`first contentful paint ${Math.round(paint ?? -1)} ms`);
        // The window's usual size, then its smallest.
        for (const [size, suffix] of [
          [{ width: 1360, height: 860 }, ''],
          [{ width: 1100, height: 700 }, '-1100'],
        ]) {
          await page.setViewportSize(size);
          for (const [id, label] of pages) {
            await app.nav().getByText(label, { exact: true }).click();
            await page.locator('main h1').first().waitFor();
            if (id === 'dashboard') {
              await page.getByText(/ponto de atenção|pontos de atenção|Tudo certo por aqui/).waitFor();
              await page.locator('main button svg[viewBox^="0 0 100"]').first().waitFor();
            }
            if (id === 'monitoring') await page.locator('main .recharts-surface').first().waitFor();
            if (id === 'processes') await page.locator('tr[data-app-key]').first().waitFor();
            await screenshot(page, `${id}-${theme}${suffix}`);
          }
        }
        assert.deepEqual(app.problems, []);
      } finally {
        await app.close();
      }
    });
  }
  after(async () => {
    await core.invoke('settings_set', { settings: { theme: 'dark', language: 'pt-BR' } });
  });
});
