// The dashboard at rest: opens it in headless Chromium against the real core
// (the Linux test configuration) and, for the same time, a static page and a
// "floor" page (a page with no framework that changes what the dashboard must
// change: six short figures every second and four trend lines every two
// seconds), and reports the time each spent as a share of one core.
//
// First the whole browser: each page in its own headless Chromium with nothing
// attached to it while it is measured, all three at once, and the processor
// time of each browser's whole process tree (browser, renderer, compositor,
// network service). Then, in one browser driven over its debugging protocol,
// the main-thread time of each page, and a short trace that splits it into
// script, style, layout, paint, compositing, network and the rest. Last, when
// the dashboard first shows a live figure (the CPU tile's percentage, not the
// frame that index.html paints while the script loads) over several runs
// (median), each in a new browser context (own renderer, empty cache) and then
// reloaded from that context's cache, beside a static page's first paint from
// the same server, the machine's load, and the size of the front end's files
// compressed as the core sends them.
//
//   node bench/dashboard_idle.mjs [seconds=60] [paint runs=7] [--paint-only [--against=EXE]]
//
// Needs Linux (it reads /proc), build/linux/apps/desktop/ardentwave_testhooks,
// the built front end and the browser tests' packages (tests/e2e, npm ci).
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { chromium } from '../tests/e2e/node_modules/playwright-core/index.mjs';
import { CHROMIUM_ARGS, repoRoot, startCore } from '../tests/e2e/harness.mjs';

const paintOnly = process.argv.includes('--paint-only');
const against = process.argv.find((a) => a.startsWith('--against='))?.slice('--against='.length);
const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const seconds = Number(positional[0] ?? 60);
const paintRuns = Number(positional[1] ?? 7);
const TRACE_SECONDS = Math.min(15, seconds);
const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';
const DASHBOARD_READY = /ponto de atenção|pontos de atenção|Tudo certo por aqui/;

const STATIC_PAGE =
  '<!doctype html><html lang="pt-BR"><meta charset="utf-8"><title>static</title><body><h1>Ardentwave</h1><p>Uma página sem script.</p></body></html>';

// What the dashboard cannot avoid doing at rest, written by hand.
const FLOOR_PAGE = readFileSync(new URL('./floor_page.html', import.meta.url), 'utf8');

async function launch() {
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-bench-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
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

// The frame after the dashboard's CPU tile first shows a figure: set by the
// script that watchLiveFigure adds to the page.
async function liveFigurePaint(page) {
  const handle = await page.waitForFunction(() => globalThis.__awLiveFigure, null, { timeout: 30_000 });
  return handle.jsonValue();
}

// Added to every page of a context before its own script: notes when the
// navigation is first drawn and, a frame after the CPU tile's value first
// holds a digit, when that frame was shown (a task queued from the frame's
// callback runs once the frame is out).
function watchLiveFigure() {
  const figure = () => document.querySelector('button[title="Abrir em Monitoramento"] .tabular');
  new MutationObserver((_, obs) => {
    if (globalThis.__awScriptRender === undefined && document.querySelector('nav[aria-label="Navegação principal"]'))
      globalThis.__awScriptRender = performance.now();
    if (!/\d/.test(figure()?.textContent ?? '')) return;
    obs.disconnect();
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        globalThis.__awLiveFigure = performance.now();
      };
      channel.port2.postMessage(null);
    });
  }).observe(document, { childList: true, subtree: true, characterData: true });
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

// index.html and every asset, each compressed
// as the core sends it.
async function bundleSizes() {
  const dist = path.join(repoRoot, 'apps/desktop/frontend/dist');
  const files = ['index.html', ...(await fs.readdir(path.join(dist, 'assets'))).sort().map((f) => `assets/${f}`)];
  const rows = [];
  for (const f of files) {
    const raw = await fs.readFile(path.join(dist, f));
    rows.push({ file: f, raw: raw.length, gzip: zlib.gzipSync(raw, { level: 9 }).length });
  }
  return rows;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Trace event names by the kind of work they are, as the browser's own tools
// group them; the time of a task not inside any of these is "other" (the
// scheduler, message handling, the event stream's reads).
const KINDS = [
  ['script', /^(FunctionCall|EvaluateScript|v8\.|V8\.|RunMicrotasks|TimerFire|EventDispatch|FireAnimationFrame|MinorGC|MajorGC|BlinkGC|ThreadState::|GCEvent|CppGC)/],
  ['style', /^(UpdateLayoutTree|RecalculateStyles|Document::updateStyle|Document::recalcStyle|ParseAuthorStyleSheet)/],
  ['layout', /^(Layout|UpdateLayerTree|LocalFrameView::layout|LocalFrameView::performLayout)$/],
  ['paint', /^(Paint|PrePaint|PaintImage|Decode Image|RasterTask)$/],
  ['compositing', /^(Layerize|Commit|CompositeLayers|UpdateLayer|ProxyMain::BeginMainFrame::commit)$/],
  // The browser's side of the event stream and the commands' requests (the
  // scripts they call count as script).
  ['network', /^(ResourceFetcher::|ResponseBodyLoader::|URLLoader::|ThrottlingURLLoader::|MojoURLLoaderClient::|SimpleWatcher::OnHandleReady|TextResourceDecoder::Decode|Resource::appendData)/],
];
const kindOf = (name) => KINDS.find(([, re]) => re.test(name))?.[0] ?? null;

// Splits the traced main-thread time of each renderer into KINDS by self time
// of the outermost event of each kind.
function splitTrace(events) {
  const mains = new Map();
  for (const e of events) if (e.name === 'thread_name' && e.args?.name === 'CrRendererMain') mains.set(`${e.pid}:${e.tid}`, e.pid);
  const byThread = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (!mains.has(key) || e.ph !== 'X' || e.dur === undefined) continue;
    if (!byThread.has(key)) byThread.set(key, []);
    byThread.get(key).push(e);
  }
  const result = new Map();
  for (const [key, list] of byThread) {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const totals = { total: 0, script: 0, style: 0, layout: 0, paint: 0, compositing: 0, network: 0 };
    // Open events as a stack: an event counts for its kind, less the time of
    // events of another kind inside it (a layout forced by a script counts as
    // layout).
    const stack = [];
    for (const e of list) {
      while (stack.length && stack[stack.length - 1].end <= e.ts) stack.pop();
      const end = e.ts + e.dur;
      if (e.name === 'RunTask' && stack.length === 0) totals.total += e.dur;
      const kind = kindOf(e.name);
      const enclosing = [...stack].reverse().find((s) => s.kind)?.kind ?? null;
      if (kind && kind !== enclosing) {
        totals[kind] += e.dur;
        if (enclosing) totals[enclosing] -= e.dur;
      }
      stack.push({ end, kind: kind ?? enclosing });
    }
    result.set(mains.get(key), totals);
  }
  return result;
}


// Processor seconds (user and system) spent so far by a process and all its
// descendants.
function treeSeconds(root) {
  const hz = 100; // the kernel's clock ticks, as /proc counts them
  const all = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      all.push({ pid: Number(d), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / hz });
    } catch {
      // The process ended while the list was read.
    }
  }
  const tree = new Set([root]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of all)
      if (!tree.has(p.pid) && tree.has(p.ppid)) {
        tree.add(p.pid);
        grown = true;
      }
  }
  return all.filter((p) => tree.has(p.pid)).reduce((sum, p) => sum + p.cpu, 0);
}

// Each page in a headless Chromium of its own, nothing attached while it runs;
// afterwards the debugging port tells whether the page was what it should be.
async function wholeBrowsers(pageUrls, settleMs, measureSeconds) {
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-bench-whole-'));
  const runs = [];
  try {
    for (const [name, url] of pageUrls) {
      const profile = path.join(dir, name.replace(/\W/g, '-'));
      const child = spawn(
        CHROMIUM,
        ['--headless', `--user-data-dir=${profile}`, '--window-size=1360,860', '--remote-debugging-port=0', ...CHROMIUM_ARGS, url],
        { stdio: 'ignore' },
      );
      runs.push({ name, child, profile });
    }
    await new Promise((r) => setTimeout(r, settleMs));
    const before = runs.map((r) => treeSeconds(r.child.pid));
    const t0 = Date.now();
    await new Promise((r) => setTimeout(r, measureSeconds * 1000));
    const after = runs.map((r) => treeSeconds(r.child.pid));
    const wall = (Date.now() - t0) / 1000;
    const shares = runs.map((r, i) => ({ name: r.name, pct: ((after[i] - before[i]) / wall) * 100, text: '' }));
    for (const [i, r] of runs.entries()) {
      const port = (await fs.readFile(path.join(r.profile, 'DevToolsActivePort'), 'utf8')).split('\n')[0];
      const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = browser.contexts()[0]?.pages()[0];
      shares[i].text = page ? await page.evaluate(() => document.body.innerText.slice(0, 4000)) : '';
      await browser.close().catch(() => {});
    }
    return { wall, shares };
  } finally {
    for (const r of runs) r.child.kill('SIGKILL');
    await new Promise((r) => setTimeout(r, 500));
    await fs.rm(dir, { recursive: true, force: true });
  }
}

// When the dashboard first shows a live figure, as a user's first start sees
// it (the first contentful paint alone is the frame of index.html, drawn
// before any script runs): a new browser context for every run (its own renderer process, nothing cached,
// no other tab of the page open), then the same tab reloaded from that
// context's cache. The floor is a static page from the same server in a fresh
// context: the page the core answers a browser that has not shown the secret
// (a new renderer's own cost, one request, no script). With --against=EXE a
// second program (another build) is measured in the same runs, turn about.
async function coldPaints(programs, n) {
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const floor = [];
  const rows = programs.map(({ name }) => ({ name, cold: [], warm: [], frame: [], script: [] }));
  const transferred = new Map();
  try {
    for (let i = 0; i < n; i++) {
      const floorCtx = await browser.newContext({ viewport: { width: 1360, height: 860 } });
      const floorPage = await floorCtx.newPage();
      await floorPage.goto(programs[0].core.origin + '/');
      floor.push(await firstPaint(floorPage));
      await floorCtx.close();

      for (const [k, { core }] of programs.entries()) {
        const row = rows[k];
        const ctx = await browser.newContext({ viewport: { width: 1360, height: 860 } });
        await ctx.addInitScript(watchLiveFigure);
        const page = await ctx.newPage();
        if (k === 0) {
          page.on('response', async (r) => {
            const u = new URL(r.url());
            if (u.pathname.startsWith('/assets/')) transferred.set(u.pathname, (await r.allHeaders())['content-encoding'] ?? 'none');
          });
        }
        await page.goto(core.url);
        row.frame.push(await firstPaint(page));
        row.cold.push(await liveFigurePaint(page));
        await page.getByText(DASHBOARD_READY).waitFor();
        row.script.push(await page.evaluate(() => globalThis.__awScriptRender));
        await page.goto(core.origin + '/');
        row.warm.push(await liveFigurePaint(page));
        await ctx.close();
      }
    }
  } finally {
    await browser.close();
  }
  return { rows, floor, transferred };
}

function printPaints(paint) {
  const runs = (xs) => xs.map((x) => x.toFixed(0)).join(', ');
  const floor = median(paint.floor);
  console.log(`first paint, median of ${paint.floor.length}, each in a fresh browser context (own renderer, empty cache); load average ${os.loadavg()[0].toFixed(1)}:`);
  console.log(`  static page from the same server ${floor.toFixed(0)} ms (${runs(paint.floor)})`);
  for (const r of paint.rows) {
    const label = paint.rows.length > 1 ? ` [${r.name}]` : '';
    console.log(`  dashboard${label} showing its first live figure ${median(r.cold).toFixed(0)} ms (${runs(r.cold)}), ${(median(r.cold) / floor).toFixed(2)}x the static page's first paint (target <= 400 ms)`);
    console.log(`    the frame of index.html first painted ${median(r.frame).toFixed(0)} ms (${runs(r.frame)})`);
    console.log(`    the page's script first drawing the navigation ${median(r.script).toFixed(0)} ms (${runs(r.script)})`);
    console.log(`    reloaded from that context's cache, first live figure ${median(r.warm).toFixed(0)} ms (${runs(r.warm)})`);
  }
  for (const [p, enc] of paint.transferred) console.log(`  sent ${p} with content-encoding ${enc}`);
}

const core = await startCore();
if (paintOnly) {
  const programs = [{ name: 'this build', core }];
  try {
    if (against) {
      const saved = process.env.ARDENTWAVE_EXE;
      process.env.ARDENTWAVE_EXE = against;
      try {
        programs.push({ name: against, core: await startCore() });
      } finally {
        if (saved === undefined) delete process.env.ARDENTWAVE_EXE;
        else process.env.ARDENTWAVE_EXE = saved;
      }
    }
    printPaints(await coldPaints(programs, paintRuns));
  } finally {
    for (const p of programs) await p.core.stop();
  }
  process.exit(0);
}
{
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-bench-pages-'));
  await fs.writeFile(path.join(dir, 'static.html'), STATIC_PAGE);
  await fs.writeFile(path.join(dir, 'floor.html'), FLOOR_PAGE);
  const load0 = os.loadavg();
  const { wall, shares } = await wholeBrowsers(
    [
      ['dashboard', core.pageUrl],
      ['static page', `file://${dir}/static.html`],
      ['floor page', `file://${dir}/floor.html`],
    ],
    8000,
    seconds,
  );
  await fs.rm(dir, { recursive: true, force: true });
  const [dash, still, floor] = shares.map((x) => x.pct);
  console.log(`whole browser, one headless Chromium per page, ${wall.toFixed(1)} s; load average ${load0[0].toFixed(1)} before, ${os.loadavg()[0].toFixed(1)} after`);
  if (!DASHBOARD_READY.test(shares[0].text)) console.log('  the dashboard did not show its header: these figures are not the dashboard\'s');
  for (const x of shares) console.log(`  ${x.name}: ${x.pct.toFixed(2)} % of a core`);
  console.log(`  dashboard / static: ${(dash / still).toFixed(2)}x (target <= 1.5x); floor / static: ${(floor / still).toFixed(2)}x; dashboard / floor: ${(dash / floor).toFixed(2)}x`);
}
const browser = await launch();
try {
  const dashboard = await browser.ctx.newPage();
  const still = await browser.ctx.newPage();
  const floor = await browser.ctx.newPage();
  await dashboard.goto(core.pageUrl);
  await dashboard.getByText(DASHBOARD_READY).waitFor();
  await still.setContent(STATIC_PAGE);
  await floor.setContent(FLOOR_PAGE);
  const pages = [
    ['dashboard', dashboard],
    ['static page', still],
    ['floor page', floor],
  ];
  const cdps = await Promise.all(pages.map(([, p]) => browser.ctx.newCDPSession(p)));
  await Promise.all(cdps.map((c) => c.send('Performance.enable')));
  // Let the opening polls settle before measuring the pages at rest.
  await dashboard.waitForTimeout(3000);
  const visible = await Promise.all(pages.map(([, p]) => p.evaluate(() => document.visibilityState)));
  const load0 = os.loadavg();
  const before = await Promise.all(cdps.map(busySeconds));
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const after = await Promise.all(cdps.map(busySeconds));
  const wall = (Date.now() - t0) / 1000;
  const pct = after.map((a, i) => ((a - before[i]) / wall) * 100);
  const load1 = os.loadavg();

  console.log(`machine: ${os.cpus().length} cores, load average ${load0[0].toFixed(1)} before, ${load1[0].toFixed(1)} after`);
  console.log(`pages visible: ${pages.map(([n], i) => `${n} ${visible[i]}`).join(', ')}; measured ${wall.toFixed(1)} s`);
  pages.forEach(([n], i) => console.log(`${n} main thread: ${pct[i].toFixed(2)} % of a core`));
  console.log(`dashboard / static: ${(pct[0] / Math.max(pct[1], 1e-6)).toFixed(2)}x (target <= 1.5x)`);
  console.log(`floor / static: ${(pct[2] / Math.max(pct[1], 1e-6)).toFixed(2)}x; dashboard / floor: ${(pct[0] / Math.max(pct[2], 1e-6)).toFixed(2)}x`);

  // Where each page's time goes, from a trace of all three at once.
  const traceCdp = cdps[0];
  const events = [];
  const onData = (d) => events.push(...d.value);
  traceCdp.on('Tracing.dataCollected', onData);
  const traced = new Promise((r) => traceCdp.once('Tracing.tracingComplete', r));
  await traceCdp.send('Tracing.start', {
    categories: 'devtools.timeline,disabled-by-default-devtools.timeline,v8,blink,toplevel,cc',
    transferMode: 'ReportEvents',
  });
  // Each page marks the trace, which tells which renderer draws it.
  await Promise.all(
    pages.map(([n], i) => cdps[i].send('Runtime.evaluate', { expression: `console.timeStamp(${JSON.stringify('aw-bench-' + n)})` })),
  );
  await new Promise((r) => setTimeout(r, TRACE_SECONDS * 1000));
  await traceCdp.send('Tracing.end');
  await traced;
  const split = splitTrace(events);
  const pidOf = new Map();
  for (const e of events) {
    const m = /^aw-bench-(.*)$/.exec(e.args?.data?.message ?? '');
    if (e.name === 'TimeStamp' && m) pidOf.set(m[1], e.pid);
  }
  console.log(`main-thread time by kind over a ${TRACE_SECONDS} s trace (ms per second; tracing adds its own cost):`);
  console.log(`  ${'page'.padEnd(12)} ${['total', 'script', 'style', 'layout', 'paint', 'compositing', 'network', 'other'].map((h) => h.padStart(12)).join('')}`);
  for (const [n] of pages) {
    const t = split.get(pidOf.get(n));
    if (!t) {
      console.log(`  ${n.padEnd(12)} (not found in the trace)`);
      continue;
    }
    const other = t.total - t.script - t.style - t.layout - t.paint - t.compositing - t.network;
    const cells = [t.total, t.script, t.style, t.layout, t.paint, t.compositing, t.network, other].map((us) => (us / 1000 / TRACE_SECONDS).toFixed(2).padStart(12));
    console.log(`  ${n.padEnd(12)} ${cells.join('')}`);
  }
  // Nothing of the page stays open while the first paints are measured.
  for (const p of [dashboard, still, floor]) await p.close();

  printPaints(await coldPaints([{ name: 'this build', core }], paintRuns));

  const sizes = await bundleSizes();
  const total = sizes.reduce((s, r) => s + r.gzip, 0);
  for (const r of sizes) console.log(`asset ${r.file}: ${(r.raw / 1000).toFixed(1)} kB, gzip ${(r.gzip / 1000).toFixed(1)} kB`);
  console.log(`front end gzip total: ${(total / 1000).toFixed(1)} kB (the build fails over 250 kB)`);
} finally {
  await browser.close();
  await core.stop();
}
