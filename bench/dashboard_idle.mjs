// The dashboard at rest: opens it in headless Chromium against the real core
// (the Linux test configuration) and, in the same run and for the same time, a
// static page, and reports the main-thread time each spent (script, style,
// layout, paint) as a share of one core; then the dashboard's first contentful
// paint on a fresh profile and with the browser's cache, and the size of the
// front end's files compressed as the core sends them.
//
//   node bench/dashboard_idle.mjs [seconds=60]
//
// Needs build/linux/apps/desktop/ardentwave_testhooks, the built front end and
// the browser tests' packages (tests/e2e, npm ci).
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { chromium } from '../tests/e2e/node_modules/playwright-core/index.mjs';
import { CHROMIUM_ARGS, repoRoot, startCore } from '../tests/e2e/harness.mjs';

const seconds = Number(process.argv[2] ?? 60);
const STATIC_PAGE = '<!doctype html><html lang="pt-BR"><meta charset="utf-8"><title>static</title><body><h1>Ardentwave</h1><p>Uma página sem script.</p></body></html>';

async function launch() {
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-bench-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1360, height: 860 },
    args: CHROMIUM_ARGS,
  });
  return {
    ctx,
    async close() {
      await ctx.close();
      await fs.rm(profile, { recursive: true, force: true });
    },
  };
}

// Main-thread busy time of a page so far, in seconds.
async function busySeconds(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0;
}

async function firstPaint(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const done = () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime;
        const now = done();
        if (now !== undefined) return resolve(now);
        new PerformanceObserver(() => {
          const t = done();
          if (t !== undefined) resolve(t);
        }).observe({ type: 'paint', buffered: true });
      }),
  );
}

async function bundleSizes() {
  const dir = path.join(repoRoot, 'apps/desktop/frontend/dist/assets');
  const rows = [];
  for (const f of (await fs.readdir(dir)).sort()) {
    const raw = await fs.readFile(path.join(dir, f));
    rows.push({ file: f, raw: raw.length, gzip: zlib.gzipSync(raw, { level: 9 }).length });
  }
  return rows;
}

const core = await startCore();
const browser = await launch();
try {
  // First contentful paint: a fresh profile, then a reload from the cache.
  const fresh = await browser.ctx.newPage();
  const transferred = [];
  fresh.on('response', async (r) => {
    if (new URL(r.url()).pathname.startsWith('/assets/'))
      transferred.push({ path: new URL(r.url()).pathname, encoding: (await r.allHeaders())['content-encoding'] ?? 'none' });
  });
  await fresh.goto(core.pageUrl);
  const fcpCold = await firstPaint(fresh);
  await fresh.goto(core.origin + '/');
  const fcpWarm = await firstPaint(fresh);
  await fresh.close();

  const dashboard = await browser.ctx.newPage();
  const still = await browser.ctx.newPage();
  await dashboard.goto(core.pageUrl);
  await dashboard.getByText(/ponto de atenção|pontos de atenção|Tudo certo por aqui/).waitFor();
  await still.setContent(STATIC_PAGE);
  const cdpDash = await browser.ctx.newCDPSession(dashboard);
  const cdpStill = await browser.ctx.newCDPSession(still);
  await cdpDash.send('Performance.enable');
  await cdpStill.send('Performance.enable');
  // Let the opening polls settle before measuring the page at rest.
  await dashboard.waitForTimeout(3000);
  const visible = await Promise.all([dashboard, still].map((p) => p.evaluate(() => document.visibilityState)));
  const [d0, s0] = await Promise.all([busySeconds(cdpDash), busySeconds(cdpStill)]);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const [d1, s1] = await Promise.all([busySeconds(cdpDash), busySeconds(cdpStill)]);
  const wall = (Date.now() - t0) / 1000;
  const dashPct = ((d1 - d0) / wall) * 100;
  const stillPct = ((s1 - s0) / wall) * 100;

  const sizes = await bundleSizes();
  const total = sizes.reduce((s, r) => s + r.gzip, 0);
  console.log(`pages visible: dashboard ${visible[0]}, static ${visible[1]}; measured ${wall.toFixed(1)} s`);
  console.log(`dashboard main thread: ${dashPct.toFixed(2)} % of a core`);
  console.log(`static page main thread: ${stillPct.toFixed(2)} % of a core`);
  console.log(`dashboard / static: ${(dashPct / Math.max(stillPct, 1e-6)).toFixed(2)}x (target <= 1.5x)`);
  console.log(`first contentful paint: ${fcpCold.toFixed(0)} ms fresh profile, ${fcpWarm.toFixed(0)} ms from the cache (target <= 400 ms)`);
  for (const t of transferred) console.log(`sent ${t.path} with content-encoding ${t.encoding}`);
  for (const r of sizes) console.log(`asset ${r.file}: ${(r.raw / 1000).toFixed(1)} kB, gzip ${(r.gzip / 1000).toFixed(1)} kB`);
  console.log(`assets gzip total: ${(total / 1000).toFixed(1)} kB (keep under 250 kB)`);
} finally {
  await browser.close();
  await core.stop();
}
