// What a player meets on the pages at the window's sizes: the preparation's
// list of open applications, and the tab lists by keyboard.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { withApp, wrappedTexts } from './harness.mjs';

const SIZES = [
  { width: 1100, height: 700 },
  { width: 1360, height: 860 },
];

// For each name of the list: whether its box is narrower than its text.
async function cutNames(list) {
  return list.locator('[data-app-name]').evaluateAll((els) =>
    els.filter((el) => el.scrollWidth > el.clientWidth || el.clientWidth === 0).map((el) => el.textContent),
  );
}

describe('the preparation\'s "Aplicativos abertos"', () => {
  const ctx = withApp({ page: 'Game Booster' });
  before(async () => {
    await ctx.app.page.locator('li[data-game-id="steam:730"]').getByRole('button', { name: 'Preparar' }).click();
    await ctx.app.page.getByText('Verificação antes de jogar').waitFor();
  });

  for (const size of SIZES) {
    it(`shows every name whole at ${size.width} × ${size.height}`, async () => {
      const { page } = ctx.app;
      await page.setViewportSize(size);
      const list = page.getByRole('list', { name: 'Aplicativos elegíveis' });
      const names = await list.locator('[data-app-name]').allTextContents();
      // The seeded user runs Steam beside its web helper, Epic's launcher and more.
      assert.ok(names.length >= 10, `only ${names.length} names`);
      for (const n of ['steam.exe', 'steamwebhelper.exe', 'EpicGamesLauncher.exe']) assert.ok(names.includes(n), n);
      assert.deepEqual(await cutNames(list), []);
      assert.deepEqual(await wrappedTexts(list, '[data-app-name]'), []);
      // Each drop-down stays beside its name, inside the list.
      const box = await list.boundingBox();
      for (const select of await list.getByRole('combobox').all()) {
        const s = await select.boundingBox();
        assert.ok(s.x + s.width <= box.x + box.width + 0.5, 'a drop-down outside the list');
      }
    });
  }
});

describe('tab lists by keyboard', () => {
  const ctx = withApp();

  it('ArrowRight moves from "Aplicativos" to "Segundo plano" on the processes page and shows it', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Processos' }).click();
    const views = page.getByRole('tablist', { name: 'Visão' });
    const apps = views.getByRole('tab', { name: 'Aplicativos' });
    const background = views.getByRole('tab', { name: /^Segundo plano/ });
    await page.locator('tr[data-app-key]').first().waitFor();
    // Tab reaches the selected view, and only it.
    assert.equal(await apps.getAttribute('tabindex'), '0');
    assert.equal(await background.getAttribute('tabindex'), '-1');
    await apps.focus();
    await page.keyboard.press('ArrowRight');
    assert.equal(await background.evaluate((el) => el === document.activeElement), true);
    assert.equal(await background.getAttribute('aria-selected'), 'true');
    assert.equal(await apps.getAttribute('tabindex'), '-1');
    const panel = page.getByRole('tabpanel');
    assert.equal(await panel.getAttribute('id'), await background.getAttribute('aria-controls'));
    assert.equal(await panel.getAttribute('aria-labelledby'), await background.getAttribute('id'));
    // What it shows is the background view: the seeded machine has background apps.
    await page.locator('tr[data-app-key]').first().waitFor();
    const keys = await page.locator('tr[data-app-key]').evaluateAll((rows) => rows.map((r) => r.dataset.appKey));
    const bg = (await ctx.core.invoke('processes')).filter((p) => p.category === 'user' && !p.has_window);
    assert.ok(keys.length > 0 && keys.every((k) => bg.some((p) => p.name.toLowerCase() === k)), keys.join(', '));
    // The ends wrap around; Home and End go to the ends.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    assert.equal(await apps.getAttribute('aria-selected'), 'true');
    await page.keyboard.press('End');
    assert.equal(await views.getByRole('tab', { name: 'Todos os processos' }).getAttribute('aria-selected'), 'true');
    await page.getByRole('columnheader', { name: 'Tipo' }).waitFor();
    await page.keyboard.press('Home');
    assert.equal(await apps.getAttribute('aria-selected'), 'true');
  });
});
