// What a person meets using the built pages with the mouse and the keyboard,
// in the window's two sizes: popovers inside the window, dialogs that keep the
// focus and close one at a time, the danger colour, one optimisation at a
// time, the state of a program that is gone, and a switch that keeps the focus.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { openApp, slowOptimisation, startCore, waitUntil, withApp } from './harness.mjs';

const SIZES = [
  { width: 1360, height: 860 },
  { width: 1100, height: 700 },
];

const appRow = (page, key) => page.locator(`tr[data-app-key="${key}"]`);
const openPage = (app, label) => app.nav().getByText(label, { exact: true }).click();

// Two animation frames: whatever the events handled so far set in motion has
// been rendered, and the effects of that render have run.
const rendered = (page) =>
  page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));

// A marker event behind every event the program sent before it: once its
// toast shows and renders settle, the page has handled all of those.
let markers = 0;
async function afterEventsHandled(core, page) {
  const title = `marca ${++markers}`;
  await core.hook('notify', { title, body: 'fim' });
  await page.locator('[data-toast-id]').filter({ hasText: title }).waitFor();
  await rendered(page);
}

// The focused element's closest dialog's name, or null when the focus is outside every dialog.
const focusedDialog = (page) =>
  page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-label') ??
    document.activeElement?.closest('[role="dialog"]')?.querySelector('h2')?.textContent ?? null);

let core;
before(async () => {
  core = await startCore();
});
after(async () => {
  await core?.stop();
});

describe('popovers', () => {
  // [page, what opens the popover]: the right-most tips of the built pages.
  const tips = [
    ['Limpeza', (page) => page.getByRole('button', { name: /^Detalhes de / }).last()],
    ['Limpeza', (page) => page.getByRole('button', { name: 'Mais informações' }).first()],
    ['Monitoramento', (page) => page.getByRole('button', { name: 'Mais informações' }).last()],
  ];
  for (const size of SIZES) {
    it(`stay inside a ${size.width}×${size.height} window`, async () => {
      const app = await openApp(core);
      try {
        const { page } = app;
        await page.setViewportSize(size);
        for (const [label, opener] of tips) {
          await openPage(app, label);
          const button = opener(page);
          await button.click();
          const note = page.getByRole('note');
          await note.waitFor();
          const box = await note.boundingBox();
          assert.ok(box.x >= 0 && box.y >= 0, `${label}: popover starts inside (${JSON.stringify(box)})`);
          assert.ok(box.x + box.width <= size.width, `${label}: popover ends inside the width (${JSON.stringify(box)})`);
          assert.ok(box.y + box.height <= size.height, `${label}: popover ends inside the height (${JSON.stringify(box)})`);
          await page.keyboard.press('Escape');
          await note.waitFor({ state: 'detached' });
        }
      } finally {
        await app.close();
      }
    });
  }
});

describe('dialogs and the keyboard', () => {
  let app;
  before(async () => {
    app = await openApp(core);
    await openPage(app, 'Processos');
    await app.page.getByRole('tab', { name: /^Segundo plano/ }).click();
    await appRow(app.page, 'onedrive.exe').waitFor();
  });
  after(async () => {
    await app?.close();
  });

  it('Enter on a focused row opens its details, which stay open', async () => {
    const { page } = app;
    await appRow(page, 'onedrive.exe').focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    await dialog.waitFor();
    // The key's release is handled too: it must not close what its press opened.
    await rendered(page);
    assert.equal(await dialog.count(), 1);
    assert.match(await dialog.locator('h2').textContent(), /OneDrive/i);
  });

  it('Tab and Shift+Tab cycle inside the dialog', async () => {
    const { page } = app;
    const dialog = page.getByRole('dialog');
    const n = await dialog.locator('button:visible').count();
    for (let i = 0; i < n + 2; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await focusedDialog(page), `Tab ${i + 1} stays in the dialog`);
    }
    for (let i = 0; i < n + 2; i++) {
      await page.keyboard.press('Shift+Tab');
      assert.ok(await focusedDialog(page), `Shift+Tab ${i + 1} stays in the dialog`);
    }
  });

  it('Tab reaches "Mais detalhes", and the dialog\'s ✕ has a name of its own', async () => {
    const { page } = app;
    const dialog = page.getByRole('dialog');
    await dialog.getByRole('button', { name: 'Fechar detalhes', exact: true }).waitFor();
    const reached = [];
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent?.trim()));
    }
    assert.ok(reached.includes('Mais detalhes'), reached.join(' → '));
    assert.ok(!reached.includes('Fechar'), reached.join(' → '));
    await dialog.getByText('Mais detalhes').focus();
    await page.keyboard.press('Enter');
    await dialog.getByText('Assinatura', { exact: true }).waitFor();
  });

  it('Escape closes the nested confirmation only, then the details', async () => {
    const { page } = app;
    await page.getByRole('dialog').getByRole('button', { name: 'Encerrar…' }).click();
    const confirm = page.getByRole('dialog').filter({ hasText: 'Encerrar à força?' });
    await confirm.waitFor();
    assert.equal(await page.getByRole('dialog').count(), 2);
    await page.keyboard.press('Escape');
    await confirm.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').count(), 1);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    // The focus is back on the row that opened the details.
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-app-key')), 'onedrive.exe');
  });

  it('the palette opens over a dialog, keeps the focus and closes alone', async () => {
    const { page } = app;
    await appRow(page, 'onedrive.exe').click();
    const details = page.getByRole('dialog').first();
    await details.waitFor();
    await page.keyboard.press('Control+k');
    const palette = page.getByRole('dialog', { name: 'Buscar ação ou tela' });
    await palette.waitFor();
    // On top: the point in the middle of the palette belongs to it.
    const box = await palette.boundingBox();
    const onTop = await page.evaluate(
      ([x, y]) => !!document.elementFromPoint(x, y)?.closest('[aria-label="Buscar ação ou tela"]'),
      [box.x + box.width / 2, box.y + 20],
    );
    assert.ok(onTop, 'the palette lies over the dialog');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await focusedDialog(page), 'Buscar ação ou tela');
    await page.keyboard.press('Escape');
    await palette.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').count(), 1, 'the details stay open');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
  });

  it('“Encerrar…” shows in the danger colour', async () => {
    const { page } = app;
    const row = appRow(page, 'onedrive.exe');
    await row.hover();
    const colours = await row.getByRole('button', { name: 'Encerrar…' }).evaluate((b) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger)';
      document.body.append(probe);
      const danger = getComputedStyle(probe).color;
      probe.remove();
      return { button: getComputedStyle(b).color, danger };
    });
    assert.equal(colours.button, colours.danger);
  });

  it('rows are dense, of one height, under a header that stays in view', async () => {
    const { page } = app;
    await page.getByRole('tab', { name: 'Todos os processos' }).click();
    await page.locator('tbody tr').nth(30).waitFor();
    const heights = await page.locator('tbody tr').evaluateAll((rows) => rows.map((r) => r.getBoundingClientRect().height));
    assert.ok(Math.max(...heights) <= 28, `rows at most 28 px (${Math.max(...heights)})`);
    assert.equal(new Set(heights.map((h) => Math.round(h))).size, 1, 'one row height');
    await page.locator('main').evaluate((m) => m.scrollBy(0, 600));
    const [head, main] = await Promise.all([
      page.locator('thead th').first().boundingBox(),
      page.locator('main').boundingBox(),
    ]);
    assert.ok(Math.abs(head.y - main.y) <= 1, `the header sticks to the top (${head.y} vs ${main.y})`);
  });
});

describe('startup switches', () => {
  it('a switch flipped by keyboard keeps the focus, through the list read again', async () => {
    const app = await openApp(core);
    try {
      const { page, calls } = app;
      await openPage(app, 'Inicialização');
      const sw = page.locator('[data-entry-id="user_run|Steam"]').getByRole('switch');
      await sw.focus();
      const reads = calls.filter((c) => c.cmd === 'startup_list').length;
      await page.keyboard.press('Space');
      await waitUntil(() => calls.filter((c) => c.cmd === 'startup_list').length > reads, 'the list read again');
      await page.locator('[data-entry-id="user_run|Steam"]').getByRole('switch', { name: 'Ativar Steam' }).waitFor();
      await waitUntil(
        () => page.evaluate(() => document.activeElement?.getAttribute('aria-label')).then((l) => l === 'Ativar Steam'),
        'the focus on the switch',
      );
      await page.keyboard.press('Space');
      await page.locator('[data-entry-id="user_run|Steam"]').getByRole('switch', { name: 'Desativar Steam' }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Desativar Steam');
    } finally {
      await app.close();
    }
  });
});

describe('one optimisation at a time', () => {
  // Apps that ignore a polite close keep the run going long enough.
  const ctx = withApp(slowOptimisation);

  it('a tray "Otimizar meu PC" during a run keeps the running overlay and its result', async () => {
    const { page, calls } = ctx.app;
    await openPage(ctx.app, 'Otimização rápida');
    await page.getByRole('button', { name: 'Otimizar meu PC' }).click();
    await page.getByText('Revise o plano. Nada foi alterado ainda.').waitFor();
    await page.getByRole('button', { name: 'Executar', exact: true }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Executar' }).click();
    const overlay = page.getByRole('dialog', { name: 'Executando e medindo o resultado…' });
    await overlay.waitFor();

    const plans = calls.filter((c) => c.cmd === 'optimize_plan').length;
    await ctx.core.hook('tray', { item: 'optimize' });
    await afterEventsHandled(ctx.core, page);
    assert.equal(await overlay.count(), 1, 'the overlay stays');
    assert.equal(calls.filter((c) => c.cmd === 'optimize_plan').length, plans, 'no new analysis');

    await overlay.getByRole('button', { name: 'Cancelar o restante' }).click();
    await page.getByRole('heading', { name: 'Otimização cancelada' }).waitFor();
    await afterEventsHandled(ctx.core, page);
    assert.equal(await page.getByText('Revise o plano. Nada foi alterado ainda.').count(), 0);
  });
});

describe('a program that is gone', () => {
  it('shows the lost connection on the page, with the page greyed and inert', async () => {
    const gone = await startCore();
    const app = await openApp(gone);
    try {
      const { page } = app;
      await page.getByText(/ponto de atenção|pontos de atenção|Tudo certo por aqui/).waitFor();
      // The navigation shows the program's own use once a status has measured it.
      const ownUse = app.nav().getByText(/^\d+\.\d%$/);
      await ownUse.waitFor();
      gone.child.kill('SIGKILL');
      const alert = page.getByRole('alert').filter({ hasText: 'Conexão perdida' });
      await alert.waitFor();
      assert.match(await alert.textContent(), /foi fechado.*abra o Ardentwave de novo/);
      assert.equal(await page.locator('[data-stale]').evaluate((el) => el.inert), true);
      // The navigation's own-use figure is greyed too: it is not live either.
      assert.equal(await ownUse.evaluate((el) => el.classList.contains('stale')), true);
      // Its buttons take no click: a pointer over one reaches nothing of it.
      // (An inert button is out of the accessibility tree: found by its text.)
      const reached = await page.locator('button', { hasText: 'Otimizar agora' }).first().evaluate((el) => {
        const r = el.getBoundingClientRect();
        const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
        return hit !== null && el.contains(hit);
      });
      assert.equal(reached, false);
    } finally {
      await app.close();
      await gone.stop();
    }
  });
});
