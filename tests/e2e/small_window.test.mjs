// The history and business pages at the window's smallest size (1100 × 700):
// nothing the user must reach sits outside the window, and no name or figure
// is split across lines.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { withApp, wrappedTexts } from './harness.mjs';

describe('pages at 1100 × 700', () => {
  const ctx = withApp({
    // Edge's startup entry has a name of 56 characters without a space; turned
    // off and on again it leaves two reversible rows in the history.
    prepare: async (core) => {
      const edge = (await core.invoke('startup_list')).find((e) => e.name.startsWith('MicrosoftEdgeAutoLaunch_'));
      assert.ok(edge, 'the default machine starts Edge at logon');
      await core.invoke('startup_set', { id: edge.id, enabled: false });
      await core.invoke('startup_set', { id: edge.id, enabled: true });
    },
  });
  before(async () => {
    await ctx.app.page.setViewportSize({ width: 1100, height: 700 });
  });

  it('the history table with a long startup name keeps every "Reverter" inside the window', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Histórico' }).click();
    const rows = page.locator('tr[data-op-id]').filter({ hasText: 'MicrosoftEdgeAutoLaunch_' });
    await rows.first().waitFor();
    const revert = page.getByRole('button', { name: 'Reverter' });
    assert.ok((await revert.count()) >= 2);
    for (const box of await Promise.all((await revert.all()).map((b) => b.boundingBox())))
      assert.ok(box.x + box.width <= 1100, `"Reverter" ends at x = ${box.x + box.width}`);
    const table = page.locator('table');
    const { scroll, client } = await table.evaluate((t) => ({ scroll: t.parentElement.scrollWidth, client: t.parentElement.clientWidth }));
    assert.ok(scroll <= client, `the table is ${scroll} px wide in a ${client} px box`);
    for (const heading of ['Status', 'Detalhe']) {
      const box = await page.getByRole('columnheader', { name: heading }).boundingBox();
      assert.ok(box.x + box.width <= 1100, `"${heading}" ends at x = ${box.x + box.width}`);
    }
  });

  it('the report keeps each value, name and figure with its unit on one line, on screen and printed', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Business Mode' }).click();
    await page.getByRole('tab', { name: 'Relatórios e produtividade' }).click();
    await page.getByRole('button', { name: 'Gerar relatório' }).click();
    await page.getByText('Maiores consumidores de RAM').waitFor();
    const main = page.locator('main');
    for (const media of ['screen', 'print']) {
      await page.emulateMedia({ media });
      assert.ok((await main.locator('tbody td').count()) > 0);
      assert.deepEqual(await wrappedTexts(main, 'tbody td, .selectable.tabular'), [], media);
    }
    await page.emulateMedia({ media: 'screen' });
  });
});
