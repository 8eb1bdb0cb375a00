// Starts the real headless core on a fresh home folder and drives its page in
// Debian's Chromium. Each test file gets its own core (and so its own
// simulated machine and database).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const screenshotsDir = path.join(repoRoot, 'build', 'screenshots');
const frontendDir = path.join(repoRoot, 'apps/desktop/frontend');
const defaultMachineDir = path.join(repoRoot, 'components/windows-integration/sim/default-machine');

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Where the test configuration of the core takes what a person does outside
// the page (tray items, notifications).
export const HOOK_PREFIX = process.env.ARDENTWAVE_HOOK_PREFIX ?? '/test/';

// The test configuration of the Linux build (the program plus the hooks).
function coreExe() {
  return process.env.ARDENTWAVE_EXE ?? path.join(repoRoot, 'build/linux/apps/desktop/ardentwave_testhooks');
}

async function freePort() {
  const srv = net.createServer();
  srv.listen(0, '127.0.0.1');
  await once(srv, 'listening');
  const { port } = srv.address();
  srv.close();
  return port;
}

// Reads lines of a child's stream until one matches; fails when the child ends first.
function waitForLine(child, stream, pattern, what) {
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: stream });
    const onExit = (code) => reject(new Error(`${what} ended (code ${code}) before it was ready`));
    child.once('exit', onExit);
    rl.on('line', (line) => {
      const m = pattern.exec(line);
      if (!m) return;
      child.off('exit', onExit);
      rl.close();
      resolve(m);
    });
  });
}

// A machine root made from the shipped default machine, with its process list
// changed by `editProcesses` (drive_c exists, so the core does not seed it).
async function makeMachine(home, editProcesses) {
  const root = path.join(home, 'machine');
  await fs.mkdir(path.join(root, 'drive_c'), { recursive: true });
  for (const f of await fs.readdir(defaultMachineDir)) {
    if (!f.endsWith('.json') || f === 'files.json') continue;
    let text = await fs.readFile(path.join(defaultMachineDir, f), 'utf8');
    if (f === 'processes.json') {
      const doc = JSON.parse(text);
      editProcesses(doc.processes);
      text = JSON.stringify(doc, null, 2);
    }
    await fs.writeFile(path.join(root, f), text);
  }
  return root;
}

export async function startCore({ editProcesses } = {}) {
  const home = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-e2e-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.ARDENTWAVE_MACHINE;
  if (editProcesses) env.ARDENTWAVE_MACHINE = await makeMachine(home, editProcesses);

  const core = {
    home,
    async invoke(cmd, args = {}) {
      const res = await fetch(`${core.origin}/ipc/${cmd}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ardentwave-Token': core.token },
        body: JSON.stringify(args),
      });
      const body = await res.json();
      if (!res.ok) throw new Error(typeof body === 'string' ? body : JSON.stringify(body));
      return body;
    },
    async hook(name, body = {}) {
      const res = await fetch(`${core.origin}${HOOK_PREFIX}${name}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ardentwave-Token': core.token },
        body: JSON.stringify(body),
      });
      if (!res.ok) throw new Error(`hook ${name}: HTTP ${res.status} ${await res.text()}`);
    },
    // Ends the program and starts it again on the same home (its data
    // folder and machine), at a new address; `between` runs while it is
    // down. Pages opened before have to be opened again.
    async restart(between = async () => {}) {
      await endChildren(core);
      await between();
      await launch(core, env);
    },
    async stop() {
      await endChildren(core);
      await fs.rm(home, { recursive: true, force: true });
    },
  };
  await launch(core, env);
  return core;
}

// Starts the program for `core` and waits until it serves its page.
async function launch(core, env) {
  const child = spawn(coreExe(), ['--headless'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr = (stderr + d).slice(-4000)));
  const [, url] = await waitForLine(child, child.stdout, /^ARDENTWAVE_URL=(\S+)$/, 'ardentwave --headless').catch(
    (e) => {
      child.kill('SIGKILL');
      throw new Error(`${e.message}\n${stderr}`);
    },
  );
  const u = new URL(url);
  Object.assign(core, { url, origin: u.origin, token: u.searchParams.get('t'), child });
  try {
    core.pageUrl = await pageUrlFor(core);
  } catch (e) {
    await core.stop();
    throw e;
  }
}

async function endChildren(core) {
  if (core.preview) {
    core.preview.kill('SIGTERM');
    await once(core.preview, 'exit').catch(() => {});
    core.preview = null;
  }
  const { child } = core;
  // A child a test has killed already has a signal code instead of an exit code.
  if (child && child.exitCode === null && child.signalCode === null) {
    child.kill('SIGTERM');
    await once(child, 'exit');
  }
}

// The page normally comes from the core itself. A core that does not embed
// this front end yet (it serves something else at /) is reached through
// Vite's preview server, which proxies /ipc and /events to it.
async function pageUrlFor(core) {
  const built = await fs.readFile(path.join(frontendDir, 'dist/index.html'), 'utf8');
  const res = await fetch(`${core.origin}/`, { headers: { 'X-Ardentwave-Token': core.token } });
  const served = res.ok ? await res.text() : '';
  if (served.trim() === built.trim()) return core.url;

  const port = await freePort();
  // Node runs Vite itself (not through npx), so stopping it stops the server.
  const preview = spawn(
    process.execPath,
    [path.join(frontendDir, 'node_modules/vite/bin/vite.js'), 'preview', '--host', '127.0.0.1', '--port', String(port), '--strictPort'],
    { cwd: frontendDir, env: { ...process.env, ARDENTWAVE_URL: core.url }, stdio: ['ignore', 'ignore', 'ignore'] },
  );
  core.preview = preview;
  const url = `http://127.0.0.1:${port}/`;
  let exited = false;
  preview.once('exit', () => (exited = true));
  await waitUntil(
    async () => {
      if (exited) throw new Error('vite preview ended before it served');
      return fetch(url).then((r) => r.ok, () => false);
    },
    'vite preview serving',
    30_000,
  );
  return url;
}

// Opens the page in a fresh Chromium profile. `calls` records every command
// the page sends, in order (except its visibility reports, which come and go
// with the browser's own state); `problems` collects CSP reports and page
// errors. `beforeLoad(page)` runs before the page is first requested.
export async function openApp(core, { installClock = false, beforeLoad } = {}) {
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'aw-chromium-'));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1360, height: 860 },
    reducedMotion: 'reduce',
    args: CHROMIUM_ARGS,
  });
  // Every wait of a locator (an element, a heading) is for a state too.
  ctx.setDefaultTimeout(WAIT_BOUND_MS);
  const page = ctx.pages()[0] ?? (await ctx.newPage());
  const calls = [];
  const problems = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname.startsWith('/ipc/') && u.pathname !== '/ipc/window_visibility') {
      let args = {};
      try {
        args = JSON.parse(r.postData() ?? '{}');
      } catch {}
      calls.push({ cmd: u.pathname.slice(5), args });
    }
  });
  page.on('console', (m) => {
    if (/Content Security Policy/i.test(m.text())) problems.push(m.text());
  });
  page.on('pageerror', (e) => problems.push(String(e)));
  if (installClock) await page.clock.install();
  if (beforeLoad) await beforeLoad(page);
  // Events sent before the page's stream is open are lost, so tests wait for it.
  const eventsOpen = page.waitForResponse((r) => new URL(r.url()).pathname === '/events');
  await page.goto(core.pageUrl);
  await page.getByRole('navigation', { name: 'Navegação principal' }).waitFor();
  await eventsOpen;
  return {
    page,
    calls,
    problems,
    // Resolves once every named command has been sent at least once.
    async sent(...cmds) {
      await waitUntil(() => cmds.every((c) => calls.some((x) => x.cmd === c)), `commands ${cmds.join(', ')}`);
    },
    nav: () => page.getByRole('navigation', { name: 'Navegação principal' }),
    async close() {
      await ctx.close();
      await fs.rm(profile, { recursive: true, force: true });
    },
  };
}

// Opens a page from the navigation and waits for its heading.
export async function openPage(app, label) {
  await app.nav().getByText(label, { exact: true }).click();
  await app.page.getByRole('heading', { level: 1, name: label }).waitFor();
}

// A core and a page of its own for the tests of a describe block: started
// before them, closed after them. `start` goes to startCore; `prepare(core)`
// runs before the page is opened (stored documents, a restart); `page` is
// opened from the navigation. The returned object's `core` and `app` are set
// once the block's tests run.
export function withApp({ start, prepare, page } = {}) {
  const ctx = {};
  before(async () => {
    ctx.core = await startCore(start);
    if (prepare) await prepare(ctx.core);
    ctx.app = await openApp(ctx.core);
    if (page) await openPage(ctx.app, page);
  });
  after(async () => {
    await ctx.app?.close();
    await ctx.core?.stop();
  });
  return ctx;
}

// A core whose optimisation list holds Discord and Spotify, both made to
// ignore a polite close: each close takes its full wait, so a run lasts long
// enough to act on while it goes.
export const slowOptimisation = {
  start: {
    editProcesses: (ps) => {
      for (const p of ps) if (p.name === 'Discord.exe' || p.name === 'Spotify.exe') p.on_close = { action: 'ignore' };
    },
  },
  prepare: async (core) => {
    for (const name of ['Discord.exe', 'Spotify.exe']) await core.invoke('list_set', { name, list: 'optimize', member: true });
  },
};

// How long a wait for a state may take before the test fails: the wait ends as
// soon as the state holds, so the bound only ends a wait that fails, and a
// machine busy with other builds must not outlast it.
export const WAIT_BOUND_MS = 60_000;

// Polls a condition of the test's own records (requests arrive asynchronously).
export async function waitUntil(check, what = 'condition', timeoutMs = WAIT_BOUND_MS) {
  const end = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what} did not hold within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Hides or shows the document the way a minimised window would look to it.
export async function setVisibility(page, state) {
  await page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s !== 'visible' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
}

export async function screenshot(page, name) {
  await fs.mkdir(screenshotsDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotsDir, `${name}.png`) });
}

// The texts of the elements matching `selector` inside `locator` that the
// browser laid out on more than one line (a name split inside a word, a figure
// apart from its unit).
export async function wrappedTexts(locator, selector) {
  return locator.evaluate((root, sel) => {
    const out = [];
    for (const el of root.querySelectorAll(sel)) {
      const range = document.createRange();
      range.selectNodeContents(el);
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
      if (tops.size > 1) out.push(el.textContent);
    }
    return out;
  }, selector);
}

// The texts under `selector` in which a word, or a figure and its unit, is
// split over two lines (a list of names may wrap between its names).
export async function splitTexts(locator, selector) {
  return locator.evaluate((root, sel) => {
    const out = [];
    for (const el of root.querySelectorAll(sel)) {
      const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      let split = false;
      for (let node = walker.nextNode(); node && !split; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\d[\d.,]*\s+[^\s\d]+|\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.bottom)));
          if (lines.size > 1) {
            split = true;
            break;
          }
        }
      }
      if (split) out.push(el.textContent);
    }
    return out;
  }, selector);
}
