// The business, history and settings pages in a real browser against the
// real headless core on the simulated machine.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { describe, it } from 'node:test';
import { HOOK_PREFIX, screenshot, slowOptimisation, waitUntil, withApp } from './harness.mjs';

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

// What the simulated shell was asked to start, read back through the test configuration.
async function shellLog(core) {
  const res = await fetch(`${core.origin}${HOOK_PREFIX}shell_log`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Ardentwave-Token': core.token },
    body: '{}',
  });
  assert.equal(res.status, 200);
  return res.json();
}

const count = (app, cmd) => app.calls.filter((c) => c.cmd === cmd).length;

describe('business mode on the default machine', () => {
  const ctx = withApp();

  it('opens on the profiles tab from the navigation and builds no report', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Business Mode' }).click();
    await page.getByRole('button', { name: 'Editar Reuniões' }).waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Perfis de trabalho' }).getAttribute('aria-selected'), 'true');
    assert.equal(count(ctx.app, 'report_build'), 0);
    await shots(page, 'business-profiles');
  });

  it('the report action of the palette opens the reports tab and builds the report at once', async () => {
    const { page } = ctx.app;
    await page.keyboard.press('Control+k');
    await page.keyboard.type('relatório');
    await page.getByRole('option', { name: 'Gerar relatório da estação' }).click();
    await page.getByText(/^Relatório · /).waitFor();
    assert.equal(await page.getByRole('tab', { name: 'Relatórios e produtividade' }).getAttribute('aria-selected'), 'true');
    assert.equal(count(ctx.app, 'report_build'), 1);
    await page.getByText('Maiores consumidores de RAM').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Imprimir / PDF' }).isDisabled(), false);
    await shots(page, 'business-report');
    // Printing leaves out the toolbar and the navigation.
    await page.emulateMedia({ media: 'print' });
    assert.equal(await page.getByRole('button', { name: 'Gerar relatório' }).isVisible(), false);
    assert.equal(await ctx.app.nav().isVisible(), false);
    await screenshot(page, 'business-report-print');
    await page.emulateMedia({ media: 'screen' });
  });

  it('exports JSON and CSV, shows each path, and "Mostrar no Explorer" reaches the shell', async () => {
    const { page } = ctx.app;
    const pathText = page.getByTestId('export-path');
    await page.getByRole('button', { name: 'Exportar JSON' }).click();
    await waitUntil(async () => /\.json$/.test((await pathText.textContent().catch(() => '')) ?? ''), 'json path');
    const jsonPath = await pathText.textContent();
    const doc = JSON.parse(await fs.readFile(jsonPath, 'utf8'));
    assert.equal(typeof doc, 'object');
    await page.getByRole('button', { name: 'Exportar CSV' }).click();
    await waitUntil(async () => /\.csv$/.test((await pathText.textContent()) ?? ''), 'csv path');
    const csvPath = await pathText.textContent();
    assert.ok((await fs.readFile(csvPath, 'utf8')).length > 0);
    await page.getByRole('button', { name: 'Mostrar no Explorer' }).click();
    await ctx.app.sent('reveal_report');
    assert.deepEqual(ctx.app.calls.find((c) => c.cmd === 'reveal_report').args, { path: csvPath });
    await waitUntil(async () => JSON.stringify(await shellLog(ctx.core)).includes(JSON.stringify(csvPath).slice(1, -1)), 'shell log');
    await shots(page, 'business-report-exported');
  });

  it('a preview ticks every eligible row and "Aplicar" closes them', async () => {
    const { page } = ctx.app;
    await page.getByRole('tab', { name: 'Perfis de trabalho' }).click();
    await page.locator('[data-profile-id="meetings"]').getByRole('button', { name: 'Aplicar…' }).click();
    const card = page.getByRole('region', { name: 'Aplicar perfil Reuniões' });
    await card.waitFor();
    const boxes = card.getByRole('checkbox');
    const n = await boxes.count();
    assert.ok(n > 0, 'the default machine runs launchers the meetings profile may close');
    for (let i = 0; i < n; i++) assert.equal(await boxes.nth(i).isChecked(), true);
    const preview = (await ctx.core.invoke('work_profile_preview', { id: 'meetings' })).to_close;
    assert.equal(n, preview.length);
    await shots(page, 'business-preview');
    await card.getByRole('button', { name: 'Aplicar', exact: true }).click();
    const done = page.getByRole('region', { name: 'Perfil Reuniões aplicado' });
    await done.waitFor();
    assert.equal(await card.count(), 0);
    // Closing is graceful: each app was asked to close and the result names it.
    const closed = (await done.textContent()) ?? '';
    for (const r of preview) assert.ok(closed.includes(r.name), `${r.name} missing from "${closed}"`);
    assert.deepEqual(
      ctx.app.calls.find((c) => c.cmd === 'work_profile_apply').args,
      { id: 'meetings', targets: preview.map((r) => ({ pid: r.pid, start_time: r.start_time })), power: false },
    );
    await shots(page, 'business-applied');
  });

  it('saves a policy trimmed and "Restaurar perfis padrão" brings the built-ins back', async () => {
    const { page } = ctx.app;
    const builtin = (await ctx.core.invoke('work_profiles')).find((p) => p.id === 'meetings');
    await page.getByRole('button', { name: 'Editar Reuniões' }).click();
    const dialog = page.getByRole('dialog', { name: 'Política: Reuniões' });
    await dialog.getByLabel('Sempre preservar').fill('  Teams.exe  \n\n   \n zoom.exe\n');
    await shots(page, 'business-policy-dialog');
    await dialog.getByRole('button', { name: 'Salvar' }).click();
    await dialog.waitFor({ state: 'detached' });
    const saved = (await ctx.core.invoke('work_profiles')).find((p) => p.id === 'meetings');
    assert.deepEqual(saved.preserve.map((s) => s.toLowerCase()), ['teams.exe', 'zoom.exe']);
    assert.deepEqual(saved.close, builtin.close);
    await page.getByText('2 preservados', { exact: false }).first().waitFor();
    await page.getByRole('button', { name: 'Restaurar perfis padrão' }).click();
    await page.getByText(`${builtin.preserve.length} preservados`, { exact: false }).first().waitFor();
    assert.deepEqual((await ctx.core.invoke('work_profiles')).find((p) => p.id === 'meetings'), builtin);
  });
});

describe('history on the default machine', () => {
  const ctx = withApp();

  it('shows the empty states before anything changed', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Histórico' }).click();
    await page.getByText('Nenhuma operação registrada ainda.').waitFor();
    await shots(page, 'history-empty');
  });

  it('a startup toggle appears in the history and "Reverter" restores it', async () => {
    const { page } = ctx.app;
    await ctx.app.nav().getByRole('button', { name: 'Inicialização' }).click();
    await page.getByRole('switch', { name: 'Desativar Steam', exact: true }).click();
    await page.getByRole('switch', { name: 'Ativar Steam', exact: true }).waitFor();
    await ctx.app.nav().getByRole('button', { name: 'Histórico' }).click();
    const row = page.locator('tr', { hasText: 'Steam' }).first();
    await row.getByText('Concluída').waitFor();
    await shots(page, 'history-ops');
    await row.getByRole('button', { name: 'Reverter' }).click();
    const dialog = page.getByRole('dialog', { name: 'Reverter operação?' });
    await dialog.getByText('O valor anterior registrado será restaurado exatamente como estava.').waitFor();
    await shots(page, 'history-confirm');
    await dialog.getByRole('button', { name: 'Reverter' }).click();
    await row.getByText('Revertida').waitFor();
    assert.equal(await row.getByRole('button', { name: 'Reverter' }).count(), 0);
    const steam = (await ctx.core.invoke('startup_list')).find((e) => e.name === 'Steam');
    assert.equal(steam.enabled, true);
    await shots(page, 'history-reverted');
    await page.getByRole('tab', { name: 'Execuções e relatórios' }).click();
    await page.getByText(/Nenhuma execução registrada ainda\.|·/).first().waitFor();
    await shots(page, 'history-runs');
  });
});

// A change still running is not told as interrupted: a quick optimisation
// closing Discord, which ignores the polite close and so takes its whole
// wait, reads "Em andamento" in the history while it runs, and "Ignorada"
// once it ended.
describe('history while a change runs', () => {
  const ctx = withApp(slowOptimisation);

  it('a close under way reads "Em andamento", not "Interrompida"', async () => {
    const { page } = ctx.app;
    const plan = await ctx.core.invoke('optimize_plan');
    const closes = plan.actions.filter((a) => a.kind.type === 'close_process');
    assert.ok(closes.length > 0, 'the plan closes Discord and Spotify');
    const running = ctx.core.invoke('optimize_execute', { planId: plan.id, actionIds: closes.map((a) => a.id) });
    let held = null;
    await waitUntil(async () => {
      held = (await ctx.core.invoke('history_ops', { limit: 50 })).find((o) => o.status === 'planned');
      return held !== undefined;
    }, 'a close under way');
    assert.equal(held.running, true);

    await ctx.app.nav().getByRole('button', { name: 'Histórico' }).click();
    const row = page.locator(`tr[data-op-id="${held.id}"]`);
    await row.getByText('Em andamento').waitFor();
    assert.equal(await row.getByText('Interrompida').count(), 0);
    await shots(page, 'history-running');

    await running;
    await page.getByRole('button', { name: 'Atualizar' }).click();
    await row.getByText('Ignorada').waitFor();
  });
});

describe('settings on the default machine', () => {
  const ctx = withApp();

  const openSettings = async () => {
    await ctx.app.nav().getByRole('button', { name: /^(Configurações|Settings)$/ }).click();
    await ctx.app.page.getByRole('switch', { name: 'Diagnóstico diário' }).waitFor();
  };

  it('an automation switch survives a reload', async () => {
    const { page } = ctx.app;
    await openSettings();
    await page.getByText('Versão').waitFor();
    await shots(page, 'settings');
    const sw = page.getByRole('switch', { name: 'Diagnóstico diário' });
    const before = await sw.getAttribute('aria-checked');
    await sw.click();
    await waitUntil(async () => (await sw.getAttribute('aria-checked')) !== before, 'switch flips');
    await page.reload();
    await ctx.app.nav().waitFor();
    await openSettings();
    assert.notEqual(await page.getByRole('switch', { name: 'Diagnóstico diário' }).getAttribute('aria-checked'), before);
  });

  it('saves the rule " MS-Teams.exe " as "ms-teams.exe" and removes it again', async () => {
    const { page } = ctx.app;
    await page.getByLabel('Executável').fill(' MS-Teams.exe ');
    await page.getByRole('button', { name: 'Adicionar' }).click();
    await page.getByText('ms-teams.exe', { exact: true }).waitFor();
    assert.equal(await page.getByLabel('Executável').inputValue(), '');
    const rules = (await ctx.core.invoke('automation_get')).app_profiles;
    assert.deepEqual(rules.at(-1), { exe: 'ms-teams.exe', profile_id: 'meetings' });
    await shots(page, 'settings-rule');
    await page.getByRole('button', { name: 'Remover regra' }).last().click();
    await waitUntil(async () => (await ctx.core.invoke('automation_get')).app_profiles.length === rules.length - 1, 'rule removed');
  });

  it('theme and language change the page at once and persist', async () => {
    const { page } = ctx.app;
    await page.getByRole('switch', { name: 'Tema claro' }).click();
    await waitUntil(() => page.evaluate(() => document.documentElement.classList.contains('light')), 'light theme');
    await page.getByLabel('Idioma').selectOption('en');
    await ctx.app.nav().getByRole('button', { name: 'Settings' }).waitFor();
    await screenshot(page, 'settings-light-en');
    await waitUntil(async () => {
      const s = await ctx.core.invoke('settings_get');
      return s.theme === 'light' && s.language === 'en';
    }, 'settings stored');
    await page.reload();
    await ctx.app.nav().getByRole('button', { name: 'Settings' }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('light')), true);
  });
});
