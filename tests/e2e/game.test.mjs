// The game booster page in a real browser against the real headless core on
// the simulated machine, elevated so that frames are measured.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { before, describe, it } from 'node:test';
import { screenshot, splitTexts, waitUntil, withApp } from './harness.mjs';

// Both themes of what the page shows now; the theme class is switched by hand
// so the stored settings stay as they are. The window grows to the page's
// whole height for the picture (the page scrolls inside the shell).
async function shots(page, name) {
  const viewport = page.viewportSize();
  const height = await page.evaluate(() => {
    const main = document.querySelector('main');
    return main ? main.scrollHeight - main.clientHeight + window.innerHeight : window.innerHeight;
  });
  await page.setViewportSize({ width: viewport.width, height: Math.max(viewport.height, height) });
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
  await page.setViewportSize(viewport);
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
  const ctx = withApp({ prepare: elevate, page: 'Game Booster' });

  it('the dialog asks for executables; a cancel does nothing and a chosen file opens the registration', async () => {
    const { page } = ctx.app;
    await ctx.core.hook('dialog', { answer: null });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    await waitUntil(() => dialogCalls(ctx.app).length === 1, 'the dialog call');
    assert.deepEqual(dialogCalls(ctx.app)[0].args, {
      options: { multiple: false, directory: false, filters: [{ name: 'Executável', extensions: ['exe'] }] },
    });
    assert.equal(await page.getByRole('dialog').count(), 0);

    await ctx.core.hook('dialog', { answer: MANUAL_EXE });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByText(MANUAL_EXE, { exact: true }).waitFor();
    await shots(page, 'register');
    await modal.getByRole('button', { name: 'Cancelar' }).click();
    assert.deepEqual(ctx.app.problems, []);
  });

  it('with no window and nothing queued the path is typed', async () => {
    const { page } = ctx.app;
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    const field = modal.getByLabel('Caminho completo do executável');
    await field.waitFor();
    assert.equal(await modal.getByRole('button', { name: 'Cadastrar' }).isDisabled(), true);
    await field.fill(MANUAL_EXE);
    await shots(page, 'register-typed');
    await modal.getByRole('button', { name: 'Cancelar' }).click();
    assert.deepEqual(ctx.app.problems, []);
  });

  it('the page reaches no other shell call', async () => {
    const statuses = await ctx.app.page.evaluate(async () => {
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
  let ready = false;
  const ctx = withApp({
    prepare: async (core) => {
      await elevate(core);
      ready = await hasCommand(core, 'games_list');
    },
    page: 'Game Booster',
  });

  const tileOf = (page, id) => page.locator(`li[data-game-id="${id.replaceAll('\\', '\\\\')}"]`);
  const manualId = `manual:${MANUAL_EXE.toLowerCase()}`;

  it('shows the detected games with their store badges', async (t) => {
    if (!ready) return t.skip('games_list is not part of this core yet');
    const { page } = ctx.app;
    const { games, manual_games_error, manual_games_refused } = await ctx.core.invoke('games_list');
    assert.equal(manual_games_error, null);
    assert.deepEqual(manual_games_refused, []);
    assert.ok(games.length > 0);
    const first = tileOf(page, games[0].id);
    await first.waitFor();
    await first.getByText(games[0].name, { exact: true }).waitFor();
    await shots(page, 'library');
    assert.deepEqual(ctx.app.problems, []);
  });

  it('a game added through the dialog shows a "Manual" tile', async (t) => {
    if (!ready) return t.skip('game_add is not part of this core yet');
    const { page } = ctx.app;
    await ctx.core.hook('dialog', { answer: MANUAL_EXE });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByLabel('Nome (opcional)').fill('Voo Livre');
    await modal.getByRole('button', { name: 'Cadastrar' }).click();
    await modal.waitFor({ state: 'detached' });
    const tile = tileOf(page, manualId);
    await tile.getByText('Manual', { exact: true }).waitFor();
    await tile.getByText('Voo Livre', { exact: true }).waitFor();
    assert.deepEqual(ctx.app.calls.find((c) => c.cmd === 'game_add').args, { name: 'Voo Livre', exe: MANUAL_EXE });
  });

  it('the same exe added again in another spelling keeps its name, and the dialog says it was listed', async (t) => {
    if (!ready) return t.skip('game_add is not part of this core yet');
    const { page } = ctx.app;
    await ctx.core.hook('dialog', { answer: 'c:/jogos/voo livre/VOO.EXE' });
    await page.getByRole('button', { name: 'Adicionar jogo' }).click();
    const modal = page.getByRole('dialog', { name: 'Cadastrar jogo' });
    await modal.getByRole('button', { name: 'Cadastrar' }).click();
    await modal.getByRole('status').getByText('Este jogo já estava na lista, como “Voo Livre”.', { exact: true }).waitFor();
    await shots(page, 'register-listed');
    await modal.getByRole('button', { name: 'Fechar', exact: true }).click();
    await modal.waitFor({ state: 'detached' });
    const tile = tileOf(page, manualId);
    await tile.getByText('Voo Livre', { exact: true }).waitFor();
    assert.equal(await tile.count(), 1);
    const { games } = await ctx.core.invoke('games_list');
    assert.deepEqual(
      games.filter((g) => g.source === 'manual').map((g) => [g.id, g.name]),
      [[manualId, 'Voo Livre']],
    );
    assert.deepEqual(ctx.app.problems, []);
  });

  it('"Preparar" shows the checks sorted warn, info, ok, and a fix button calls its command', async (t) => {
    if (!ready || !(await hasCommand(ctx.core, 'boost_preview', { gameId: manualId }))) return t.skip('no boost_preview yet');
    const { page } = ctx.app;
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
      const mark = ctx.app.calls.length;
      await button.click();
      await waitUntil(() => ctx.app.calls.slice(mark).some((c) => c.cmd === fixes[label]), `${fixes[label]} after ${label}`);
    }
    assert.deepEqual(ctx.app.problems, []);
  });

  it('the graphics switches change the registry and show the new state', async (t) => {
    if (!ready || !(await hasCommand(ctx.core, 'game_graphics_set', { gameId: 'x', setting: 'gpu', on: true })))
      return t.skip('no game_graphics_set yet');
    const { page } = ctx.app;
    const gpu = page.getByRole('switch', { name: 'GPU de alto desempenho' });
    await gpu.waitFor();
    if (await gpu.isDisabled()) return t.skip('this machine has one graphics adapter');
    assert.equal(await gpu.getAttribute('aria-checked'), 'false');
    await gpu.click();
    await waitUntil(async () => (await gpu.getAttribute('aria-checked')) === 'true', 'the switch on');
    const registry = JSON.parse(await fs.readFile(path.join(machineDir(ctx.core), 'registry.json'), 'utf8'));
    const prefs = registry['HKCU\\Software\\Microsoft\\DirectX\\UserGpuPreferences'] ?? [];
    const value = prefs.find(([n]) => n.toLowerCase() === MANUAL_EXE.toLowerCase())?.[2];
    assert.equal(value, 'GpuPreference=2;');
    await shots(page, 'graphics');
    await page.getByRole('button', { name: 'Voltar' }).click();
  });

  it('a manual game can be removed', async (t) => {
    if (!ready) return t.skip('game_remove is not part of this core yet');
    const { page } = ctx.app;
    const tile = tileOf(page, manualId);
    await tile.getByRole('button', { name: 'Remover Voo Livre' }).click();
    await tile.waitFor({ state: 'detached' });
    assert.deepEqual(ctx.app.calls.find((c) => c.cmd === 'game_remove').args, { exe: MANUAL_EXE });
    assert.deepEqual(ctx.app.problems, []);
  });
});

// ---- game sessions on a game the seeded machine models ----------------------------------

const CS2 = 'steam:730';

const readDoc = async (core, name) => JSON.parse(await fs.readFile(path.join(machineDir(core), `${name}.json`), 'utf8'));

// What a session may change on a process: its end, its priority, its throttling.
async function processState(core) {
  const out = new Map();
  for (const p of (await readDoc(core, 'processes')).processes)
    out.set(p.pid, { exit_at_ms: p.exit_at_ms ?? null, priority: p.priority ?? null, throttling: p.power_throttling ?? null });
  return out;
}

// The label → value pairs of the InfoRows inside a card.
const infoRows = (card) =>
  card.evaluate((el) => {
    const out = {};
    for (const k of el.querySelectorAll('span.shrink-0')) out[k.textContent] = k.nextElementSibling?.textContent ?? '';
    return out;
  });

// "1.234,5" → 1234.5; NaN for "Não disponível".
const ptNumber = (text) => Number(String(text).replaceAll('.', '').replace(',', '.'));

describe('game sessions', () => {
  let ready = false;
  // The seeded machine's own model of Counter-Strike 2: 60 frames a
  // second, 90 on a high-performance power plan, a stutter every 50 frames.
  const ctx = withApp({
    prepare: async (core) => {
      await elevate(core);
      ready = await hasCommand(core, 'boost_status');
    },
    page: 'Game Booster',
  });
  before(async () => {
    await ctx.app.page.locator(`li[data-game-id="${CS2}"]`).waitFor();
  });

  const liveCard = () => ctx.app.page.getByRole('region', { name: 'Sessão ativa' });
  const summaryCard = () => ctx.app.page.getByRole('region', { name: 'Sessão encerrada' });
  const startArgs = () => ctx.app.calls.filter((c) => c.cmd === 'boost_start').at(-1)?.args.options;

  async function prepare() {
    const { page } = ctx.app;
    await page.locator(`li[data-game-id="${CS2}"]`).getByRole('button', { name: 'Preparar' }).click();
    await page.getByText('Verificação antes de jogar').waitFor();
  }

  // The live card once the game runs and its frames are counted.
  async function liveWithFrames() {
    let rows = {};
    await waitUntil(
      async () => {
        rows = await infoRows(liveCard());
        return /^PID \d+$/.test(rows['Processo do jogo'] ?? '') && ptNumber(rows['FPS agora']) > 0;
      },
      'the game seen and its frames counted',
      30_000,
    );
    return rows;
  }

  // The player closes the game: its process ends and the page shows the
  // summary by itself.
  async function endGame(rows) {
    const pid = Number(rows['Processo do jogo'].slice(4));
    // A session ends with its game once it has seen the game running; the
    // player closes the game after that.
    await waitUntil(
      async () => (await ctx.core.invoke('boost_status'))?.game_seen === true,
      'the session seeing its game',
      30_000,
    );
    const mark = ctx.app.calls.length;
    await ctx.core.hook('end_process', { pid });
    await summaryCard().waitFor();
    await liveCard().waitFor({ state: 'detached' });
    assert.equal(
      ctx.app.calls.slice(mark).some((c) => c.cmd === 'boost_stop'),
      false,
      'the page stopped the session itself',
    );
  }

  it('a measure-only start sends no closes, reductions, power plan change or priority change', async (t) => {
    if (!ready) return t.skip('no game session in this core yet');
    const { page } = ctx.app;
    await prepare();
    // Choices made for a boost stay on screen but a measurement ignores them.
    await page.getByLabel('Ação para chrome.exe').first().selectOption('close');
    await page.getByLabel('Ação para Discord.exe').first().selectOption('reduce');
    await shots(page, 'prepare-boost');
    await page.getByRole('tab', { name: 'Só medir (referência)' }).click();
    const power = page.getByRole('switch', { name: 'Energia de alto desempenho' });
    assert.equal(await power.getAttribute('aria-checked'), 'false');
    assert.equal(await power.isDisabled(), true);
    await shots(page, 'prepare-baseline');

    const powerBefore = (await readDoc(ctx.core, 'power')).active;
    const procsBefore = await processState(ctx.core);
    const opsBefore = new Set((await ctx.core.invoke('history_ops', { limit: 500 })).map((o) => o.id));
    await page.getByRole('button', { name: 'Iniciar medição' }).click();
    await liveCard().waitFor();
    assert.deepEqual(startArgs(), {
      game_id: CS2,
      close: [],
      reduce: [],
      power: false,
      priority: false,
      launch: true,
      measure_only: true,
    });
    await liveCard().getByText('Referência (só medição)', { exact: true }).waitFor();
    await liveCard().getByRole('button', { name: 'Encerrar medição' }).waitFor();
    const rows = await liveWithFrames();
    assert.equal(rows['Energia'], 'Sem alteração');
    assert.equal(rows['Prioridade'], 'Normal');
    assert.equal(rows['Apps fechados / reduzidos'], 'Nenhum / Nenhum');
    await shots(page, 'running-baseline');

    // Sampler ticks have passed with the game open; the machine is as it was.
    await endGame(rows);
    assert.equal((await readDoc(ctx.core, 'power')).active, powerBefore);
    const procsAfter = await processState(ctx.core);
    for (const [pid, was] of procsBefore) assert.deepEqual(procsAfter.get(pid), was, `process ${pid}`);
    const gamePid = Number(rows['Processo do jogo'].slice(4));
    assert.equal(procsAfter.get(gamePid)?.priority ?? null, null, 'the game was raised');
    const newOps = (await ctx.core.invoke('history_ops', { limit: 500 })).filter((o) => !opsBefore.has(o.id));
    assert.deepEqual(
      newOps.filter((o) => o.category === 'process' || o.category === 'power').map((o) => o.description),
      [],
    );
    await summaryCard().getByText('Referência (só medição)', { exact: true }).waitFor();
    assert.deepEqual(ctx.app.problems, []);
  });

  it('a boost session shows live fps, ends with its game, and the summary shows the statistics and the bottlenecks', async (t) => {
    if (!ready) return t.skip('no game session in this core yet');
    const { page } = ctx.app;
    // The boost's power plan lifts this CPU-bound game to 90 frames a second.
    await prepare();
    assert.equal(await summaryCard().count(), 0, '"Preparar" drops the summary');
    // Spotify and Chrome close when asked: Chrome's name stands for its
    // windowed instance, not for one of its windowless helpers.
    await page.getByLabel('Ação para Spotify.exe').first().selectOption('close');
    await page.getByLabel('Ação para chrome.exe').first().selectOption('close');
    await page.getByLabel('Ação para Discord.exe').first().selectOption('reduce');
    // The start is in view without scrolling, at the window's smallest size too.
    const viewport = page.viewportSize();
    for (const size of [viewport, { width: 1100, height: 700 }]) {
      await page.setViewportSize(size);
      const box = await page.getByRole('button', { name: 'Iniciar Boost' }).boundingBox();
      assert.ok(box && box.y >= 0 && box.y + box.height <= size.height, `${size.width}×${size.height}: ${JSON.stringify(box)}`);
    }
    await page.setViewportSize(viewport);
    await page.getByRole('button', { name: 'Iniciar Boost' }).click();
    await liveCard().waitFor();
    const options = startArgs();
    assert.equal(options.measure_only, false);
    assert.equal(options.power, true);
    assert.equal(options.priority, true);
    assert.equal(options.close.length, 2);
    assert.deepEqual(options.reduce, ['discord.exe']);
    await liveCard().getByText('Boost', { exact: true }).waitFor();
    await liveCard().getByRole('button', { name: 'Encerrar boost e restaurar' }).waitFor();

    let rows = await liveWithFrames();
    const fps = ptNumber(rows['FPS agora']);
    assert.ok(fps > 80 && fps < 100, `FPS agora ${rows['FPS agora']}`);
    // Priority and the reductions are applied once the sampler sees the game.
    await waitUntil(
      async () => {
        rows = await infoRows(liveCard());
        return rows['Prioridade'] === 'Acima do normal' && !rows['Apps fechados / reduzidos'].endsWith('/ Nenhum');
      },
      'the game raised and Discord reduced',
      30_000,
    );
    assert.equal(rows['Energia'], 'Desempenho Máximo');
    assert.equal(rows['Apps fechados / reduzidos'], 'chrome.exe, Spotify.exe / Discord.exe');
    // At the window's smallest size no name or figure of the card is split
    // (a list of names may wrap between its names).
    await page.setViewportSize({ width: 1100, height: 700 });
    assert.deepEqual(await splitTexts(liveCard(), '.selectable.tabular'), []);
    await page.setViewportSize(viewport);
    await shots(page, 'running-boost');

    // Long enough (15 samples of 2 s) for the bottleneck rules to run.
    await waitUntil(async () => (await ctx.core.invoke('boost_status'))?.stats?.samples >= 15, '15 samples', 90_000);
    await endGame(rows);
    await summaryCard().getByText('Sessão encerrada · Counter-Strike 2', { exact: false }).waitFor();
    const summary = await infoRows(summaryCard());
    const [avg, low] = summary['FPS médio / 1% low'].split(' / ').map(ptNumber);
    assert.ok(avg > 85 && avg < 95, summary['FPS médio / 1% low']);
    assert.ok(low > 0 && low < avg, summary['FPS médio / 1% low']);
    assert.match(summary['Frametime médio / p99'], /^\d+(,\d)? ms \/ \d+(,\d)? ms$/);
    assert.match(summary['Oscilação do frametime'], /^\d+(,\d)? ms$/);
    assert.match(summary['Clock médio da CPU'], /^(\d{1,3}(\.\d{3})* MHz|Não disponível)$/);
    const bottlenecks = await summaryCard().getByRole('list', { name: 'Gargalos identificados' }).getByRole('listitem').allTextContents();
    assert.ok(bottlenecks.length > 0);
    assert.ok(!bottlenecks.some((b) => b.startsWith('Sessão curta demais')), bottlenecks.join(' | '));
    assert.ok(Number(summary['Amostras com o jogo aberto']) >= 15, JSON.stringify(summary));
    const restore = await summaryCard().getByRole('list', { name: 'Restauração' }).getByRole('listitem').allTextContents();
    assert.equal(restore.at(-1), 'Sessão encerrada: Jogo encerrado.');
    // Everything the session changed is back.
    assert.equal((await readDoc(ctx.core, 'power')).active, '381B4222-F694-41F0-9685-FF5BB260DF2E');
    await shots(page, 'summary');
    assert.deepEqual(ctx.app.problems, []);
  });

  it('after two sessions of one game the comparison table appears with its verdicts', async (t) => {
    if (!ready) return t.skip('no game session in this core yet');
    const { page } = ctx.app;
    const card = page.getByRole('region', { name: 'Comparar antes e depois' });
    const table = card.getByRole('table');
    await table.waitFor();
    const selected = (label) => card.getByLabel(label).evaluate((s) => s.selectedOptions[0]?.textContent ?? '');
    assert.match(await card.getByLabel('Jogo').evaluate((s) => s.selectedOptions[0].textContent), /^Counter-Strike 2 \(2 sessões\)$/);
    const runs = (await ctx.core.invoke('history_runs', { limit: 10 })).filter((r) => r.kind === 'boost').map((r) => r.report);
    const baseline = runs.find((r) => r.mode === 'baseline');
    const boost = runs.find((r) => r.mode === 'boost');
    const fpsText = (r) => new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 }).format(r.stats.fps.fps_avg);
    assert.match(await selected('Sessão de antes'), new RegExp(` · Referência \\(só medição\\) · ${fpsText(baseline)} FPS$`));
    assert.match(await selected('Sessão de depois'), new RegExp(` · Boost · ${fpsText(boost)} FPS$`));
    assert.ok(Math.abs(baseline.stats.fps.fps_avg - 60) < 3 && Math.abs(boost.stats.fps.fps_avg - 90) < 3);

    const rows = await table.locator('tbody tr').evaluateAll((trs) =>
      trs.map((tr) => {
        const td = [...tr.querySelectorAll('td')];
        const mark = td[3].querySelector('small');
        return {
          label: td[0].textContent,
          delta: td[3].firstChild?.textContent ?? '',
          mark: mark?.textContent ?? null,
          verdict: td[3].dataset.verdict,
        };
      }),
    );
    const row = (label) => rows.find((r) => r.label === label);
    // 60 → 90 frames a second: half as much again, and frames a third shorter.
    const change = (a, b) =>
      `${b >= a ? '+' : ''}${new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 1 }).format(((b - a) / Math.abs(a)) * 100)}%`;
    assert.equal(row('FPS médio').verdict, 'better');
    // The verdict is written out too, not told by colour alone.
    assert.equal(row('FPS médio').mark, '(melhor)');
    assert.equal(row('FPS médio').delta, change(baseline.stats.fps.fps_avg, boost.stats.fps.fps_avg));
    assert.equal(row('Frametime médio').verdict, 'better');
    assert.equal(
      row('Frametime médio').delta,
      change(baseline.stats.fps.frametime_avg_ms, boost.stats.fps.frametime_avg_ms),
    );
    assert.equal(row('1% low (FPS)').verdict, 'better');
    // Usage has no better side: a difference, never a colour.
    for (const label of ['CPU total média', 'GPU média']) {
      if (!row(label)) continue;
      assert.equal(row(label).verdict, 'none', label);
      assert.equal(row(label).mark, null, label);
      assert.equal(await table.locator('td[data-verdict="none"]').first().evaluate((td) => td.className.includes('text-ok')), false);
    }
    assert.deepEqual(
      rows.map((r) => r.label),
      ['FPS médio', '1% low (FPS)', 'Frametime médio', 'Frametime p99', 'Oscilação do frametime (desvio)', 'CPU total média',
        'CPU do jogo', 'GPU média', 'Clock médio da CPU', 'Limite de desempenho da CPU', 'RAM livre mínima',
        'Temperatura máx. (ACPI)'].filter((l) => rows.some((r) => r.label === l)),
    );

    // The warnings follow the stored sessions.
    const short = runs.some((r) => r.stats.samples < 15);
    const warnings = await card.locator('p.text-warn').allTextContents();
    assert.deepEqual(warnings, short ? ['Uma das sessões é curta demais (menos de 30 s com o jogo aberto).'] : []);
    await shots(page, 'compare');
    assert.deepEqual(ctx.app.problems, []);
  });
});
