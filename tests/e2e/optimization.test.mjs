// The quick optimisation, cleanup and startup pages in a real browser against
// the real headless core.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { screenshot, slowOptimisation, waitUntil, withApp } from './harness.mjs';

// Both themes of what the page shows now; the theme class is switched by hand
// so the stored settings stay as they are.
async function shots(page, name) {
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => {
      document.documentElement.classList.toggle('light', t === 'light');
      document.documentElement.classList.toggle('dark', t !== 'light');
    }, theme);
    await screenshot(page, `${name}-${theme}`);
  }
  await page.evaluate(() => {
    document.documentElement.classList.remove('light');
    document.documentElement.classList.add('dark');
  });
}

// Where the core keeps the default machine when no machine folder is named.
const dataDir = (core) => path.join(core.home, '.local/share/com.ardentwave.app');

// The journal as stored, read beside the running core.
function journal(core) {
  const out = execFileSync('sqlite3', ['-json', path.join(dataDir(core), 'ardentwave.db'),
    'SELECT batch_id, category, description, status FROM operations ORDER BY started_at'], { encoding: 'utf8' });
  return out.trim() === '' ? [] : JSON.parse(out);
}

const readRegistry = async (core) =>
  JSON.parse(await fs.readFile(path.join(dataDir(core), 'machine/registry.json'), 'utf8'));

const approval = (registry, name) =>
  registry['HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run'].find(([n]) => n === name)?.[2];

describe('quick optimisation on the default machine', () => {
  const ctx = withApp();

  it('the palette item analyses once and shows the plan; executing shows the counts and journals the actions', async () => {
    const { page } = ctx.app;
    await page.keyboard.press('Control+k');
    await page.keyboard.type('otimizar meu pc');
    await page.getByRole('option', { name: 'Otimizar meu PC agora' }).click();
    await page.getByText('Revise o plano. Nada foi alterado ainda.').waitFor();
    assert.equal(ctx.app.calls.filter((c) => c.cmd === 'optimize_plan').length, 1);
    const recommended = page.getByRole('region', { name: 'Recomendado' });
    assert.equal(await recommended.getByLabel('Limpar temporários do usuário').isChecked(), true);
    await page.getByText(/^1 ação selecionada · ~/).waitFor();
    await shots(page, 'quick-plan');

    await page.getByRole('button', { name: 'Executar', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Executar 1 ação?' });
    await dialog.waitFor();
    await shots(page, 'quick-confirm');

    const opsBefore = journal(ctx.core).length;
    await dialog.getByRole('button', { name: 'Executar' }).click();
    await page.getByRole('heading', { name: 'Otimização concluída' }).waitFor();
    await page.getByText(/^1 concluídas · 0 ignoradas · 0 com erro · \d+\.\d s$/).waitFor();
    const exec = ctx.app.calls.find((c) => c.cmd === 'optimize_execute');
    assert.equal(exec.args.actionIds.length, 1);
    const opsAfter = journal(ctx.core);
    assert.equal(opsAfter.length, opsBefore + 1);
    assert.deepEqual(opsAfter.at(-1), {
      batch_id: exec.args.planId,
      category: 'cleanup',
      description: 'Limpar: Temporários do usuário',
      status: 'succeeded',
    });
    await shots(page, 'quick-result');
    assert.deepEqual(ctx.app.problems, []);
  });

  it('an expired plan stays on screen with the error', async () => {
    const { page } = ctx.app;
    await page.getByRole('button', { name: 'Analisar de novo' }).click();
    await page.getByText('Revise o plano. Nada foi alterado ainda.').waitFor();
    await ctx.core.hook('age_plan', { ms: 900_001 + 60_000 });
    await page.getByRole('checkbox', { name: 'Não iniciar Steam com o Windows' }).check();
    await page.getByRole('button', { name: 'Executar', exact: true }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Executar' }).click();
    await page.getByRole('alert').filter({ hasText: 'plano expirado; analise novamente' }).waitFor();
    await page.getByText('Revise o plano. Nada foi alterado ainda.').waitFor();
    assert.equal(await page.getByRole('checkbox', { name: 'Não iniciar Steam com o Windows' }).isChecked(), true);
    await shots(page, 'quick-expired');
  });
});

describe('cleanup and startup', () => {
  const ctx = withApp();

  const runs = () => ctx.app.calls.filter((c) => c.cmd === 'cleanup_run');

  it('confirmPermanent follows the ticked categories, and an empty category cannot be ticked', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Limpeza' }).click();
    const temp = page.getByLabel('Temporários do usuário', { exact: true });
    await temp.waitFor();
    assert.equal(await temp.isChecked(), true);
    assert.equal(await page.getByLabel('Lixeira', { exact: true }).isChecked(), false);
    assert.equal(await page.getByLabel('Logs antigos do Ardentwave', { exact: true }).isDisabled(), true);
    await shots(page, 'cleanup-scan');

    await page.getByRole('button', { name: 'Limpar', exact: true }).click();
    await page.getByRole('dialog', { name: 'Confirmar limpeza' }).getByRole('button', { name: /^Limpar / }).click();
    await page.getByRole('list', { name: 'Resultado' }).waitFor();
    assert.deepEqual(runs()[0].args, { categories: ['user_temp'], confirmPermanent: false });
    // Cleaned, the category has no file left and cannot be ticked again.
    await waitUntil(async () => await temp.isDisabled(), 'emptied category disabled');
    await shots(page, 'cleanup-result');

    await page.getByLabel('Lixeira', { exact: true }).check();
    await page.getByRole('button', { name: 'Limpar', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Confirmar limpeza' });
    await dialog.waitFor();
    await shots(page, 'cleanup-confirm');
    await dialog.getByRole('button', { name: /^Limpar / }).click();
    await waitUntil(() => runs().length === 2, 'second cleanup_run');
    assert.deepEqual(runs()[1].args, { categories: ['recycle_bin'], confirmPermanent: true });
    await page.getByRole('list', { name: 'Resultado' }).getByText(/^Lixeira: /).waitFor();
    assert.deepEqual(ctx.app.problems, []);
  });

  it('turning an entry off changes its approval value and it shows as off after reading the list again', async () => {
    const { page } = ctx.app;
    assert.equal(approval(await readRegistry(ctx.core), 'Steam'), '020000000000000000000000');
    await ctx.app.nav().getByRole('button', { name: 'Inicialização' }).click();
    await page.getByText(/^\d+ de \d+ apps iniciam com o Windows$/).waitFor();
    await shots(page, 'startup-list');

    const lists = () => ctx.app.calls.filter((c) => c.cmd === 'startup_list').length;
    const before = lists();
    await page.getByRole('switch', { name: 'Desativar Steam', exact: true }).click();
    await page.getByRole('switch', { name: 'Ativar Steam', exact: true }).waitFor();
    assert.deepEqual(ctx.app.calls.find((c) => c.cmd === 'startup_set').args, { id: 'user_run|Steam', enabled: false });
    assert.ok(lists() > before);
    const value = approval(await readRegistry(ctx.core), 'Steam');
    assert.match(value, /^03000000[0-9a-f]{16}$/);
    assert.equal((await ctx.core.invoke('startup_list')).find((e) => e.id === 'user_run|Steam').enabled, false);
    await shots(page, 'startup-after-toggle');
  });
});

describe('cancelling a run', () => {
  // Two apps in the optimisation list that ignore a polite close, so the
  // first close takes its full wait and the second is still ahead.
  const ctx = withApp(slowOptimisation);

  it('"Cancelar o restante" during a slow close ends with a cancelled result', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Otimização rápida' }).click();
    await page.getByText('Pronto para analisar').waitFor();
    await shots(page, 'quick-ready');
    await page.getByRole('button', { name: 'Otimizar meu PC' }).click();
    await page.getByText('Revise o plano. Nada foi alterado ainda.').waitFor();
    const plan = await page.getByRole('region').allTextContents();
    assert.ok(plan.join(' ').includes('Discord'), 'the plan closes Discord');

    await page.getByRole('button', { name: 'Executar', exact: true }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Executar' }).click();
    const overlay = page.getByRole('dialog', { name: 'Executando e medindo o resultado…' });
    await overlay.waitFor();
    // Its backdrop covers the whole window, the navigation too, not only the
    // page area.
    const backdrop = await overlay.evaluate((el) => {
      const r = el.parentElement.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    });
    assert.deepEqual(backdrop, { x: 0, y: 0, ...page.viewportSize() });
    await shots(page, 'quick-executing');
    await overlay.getByRole('button', { name: 'Cancelar o restante' }).click();
    await waitUntil(() => ctx.app.calls.some((c) => c.cmd === 'optimize_cancel'), 'optimize_cancel sent');
    await page.getByRole('heading', { name: 'Otimização cancelada' }).waitFor();
    await page.getByText('Detalhes por ação').click();
    await shots(page, 'quick-cancelled');
  });
});
