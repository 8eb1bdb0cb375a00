// The page's bridge to the core and the policy it runs under, in a real
// browser against the real headless core.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, it } from 'node:test';
import { openApp, repoRoot, startCore, waitUntil } from './harness.mjs';

const INTERVAL_ERROR = 'Parâmetro inválido: intervalo deve ser 60, 300, 900 ou 3600 s';

// Every key of a monitor sample, in the order the core writes them.
const SAMPLE_KEYS = ['t', 'cpu', 'cpu_mhz', 'cpu_perf_limit', 'ram_used', 'ram_avail', 'commit', 'commit_limit',
  'pagefile_pct', 'pages_input', 'disk_read', 'disk_write', 'disk_active', 'net_rx', 'net_tx', 'gpu', 'vram_used',
  'temp_c'];
const UNSIGNED_KEYS = new Set(['ram_used', 'ram_avail']);
const OPTIONAL_UNSIGNED_KEYS = new Set(['commit', 'commit_limit', 'vram_used']);

const policyFor = (host) =>
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; " +
  `connect-src http://${host}/ipc/ http://${host}/events; ` +
  "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// A GET with a chosen Host header (fetch does not let a script set it).
function rawGet(core, path, headers) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(core.origin);
    const req = http.get({ hostname, port, path, headers }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('error', reject);
  });
}

function rawGetBytes(core, path, headers) {
  return new Promise((resolve, reject) => {
    const { hostname, port } = new URL(core.origin);
    http
      .get({ hostname, port, path, headers }, (res) => {
        const parts = [];
        res.on('data', (d) => parts.push(d));
        res.on('end', () => resolve(Buffer.concat(parts)));
      })
      .on('error', reject);
  });
}

// Records the page's policy violations from before its first script runs.
const recordViolations = (page) =>
  page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) =>
      window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
    );
  });
const violations = (page) => page.evaluate(() => window.__violations);

// An EventSource of the page's own on /events that keeps the raw data text of
// the named events; resolves once the stream is open.
function openStream(page, names) {
  return page.evaluate(
    (names) =>
      new Promise((resolve, reject) => {
        window.__stream?.es.close();
        const es = new EventSource('/events');
        window.__stream = { es, events: [] };
        for (const name of names)
          es.addEventListener(name, (e) => window.__stream.events.push({ name, data: e.data }));
        es.onopen = () => resolve();
        es.onerror = () => reject(new Error(`event stream failed (state ${es.readyState})`));
      }),
    names,
  );
}
const streamed = (page, name) =>
  page.evaluate((name) => window.__stream.events.filter((e) => e.name === name).map((e) => e.data), name);
const closeStream = (page) => page.evaluate(() => window.__stream?.es.close());

let core;
before(async () => {
  core = await startCore();
  // The policy tests need the page as the core serves it, not through a dev server.
  assert.equal(core.pageUrl, core.url, 'the core does not serve the built front end; rebuild it');
});
after(async () => {
  await core?.stop();
});

describe('the page on the core', () => {
  it('loads with its styles and logo, without a policy violation or page error', async () => {
    const app = await openApp(core, { beforeLoad: recordViolations });
    try {
      const { page } = app;
      await app.nav().getByText('Dashboard', { exact: true }).waitFor();
      // The stylesheet and the logo's data URL are both allowed and used.
      const look = await page.evaluate(() => {
        const logo = document.querySelector('nav img, aside img');
        return {
          sheets: document.styleSheets.length,
          navWidth: getComputedStyle(document.querySelector('nav')).width,
          logo: logo ? { complete: logo.complete, width: logo.naturalWidth } : null,
        };
      });
      assert.ok(look.sheets >= 1);
      assert.equal(look.navWidth, '224px'); // 14 rem
      assert.ok(look.logo?.complete && look.logo.width > 0, `the logo did not load: ${JSON.stringify(look.logo)}`);
      await app.sent('app_status', 'history', 'system_info');
      assert.deepEqual(await violations(page), []);
      assert.deepEqual(app.problems, []);
    } finally {
      await app.close();
    }
  });

  it("the frame's app_status call goes out with the cookie only and its answer is shown", async () => {
    let status;
    const app = await openApp(core, {
      beforeLoad: (page) => {
        status = page.waitForResponse((r) => new URL(r.url()).pathname === '/ipc/app_status');
      },
    });
    try {
      const res = await status;
      const headers = await res.request().allHeaders();
      const port = new URL(core.origin).port;
      assert.match(headers.cookie ?? '', new RegExp(`(^|; )ardentwave_${port}=${core.token}($|;)`));
      assert.equal(headers['x-ardentwave-token'], undefined);
      assert.equal(res.status(), 200);
      const body = await res.json();
      assert.equal(typeof body.elevated, 'boolean');
      const label = body.elevated ? 'Administrador' : 'Permissões normais';
      await app.nav().getByText(label, { exact: true }).waitFor();
    } finally {
      await app.close();
    }
  });
});

describe('history errors', () => {
  let app;
  before(async () => {
    app = await openApp(core);
  });
  after(async () => {
    await app?.close();
  });

  it('the page receives the error text as a JSON string for every interval but the four', async () => {
    const answers = await app.page.evaluate(async () => {
      const out = {};
      for (const secs of [60, 300, 900, 3600, 120, 0, 59, 3601]) {
        const r = await fetch('/ipc/history', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ secs }),
        });
        out[secs] = { status: r.status, type: r.headers.get('content-type'), text: await r.text() };
      }
      return out;
    });
    for (const secs of [60, 300, 900, 3600]) {
      assert.equal(answers[secs].status, 200, `secs ${secs}`);
      assert.ok(Array.isArray(JSON.parse(answers[secs].text)), `secs ${secs}`);
    }
    for (const secs of [120, 0, 59, 3601]) {
      const a = answers[secs];
      assert.equal(a.status, 400, `secs ${secs}`);
      assert.match(a.type, /^application\/json/);
      assert.equal(JSON.parse(a.text), INTERVAL_ERROR, `secs ${secs}`);
    }
  });

  it("the bridge rejects with that text, which the monitoring page shows", async () => {
    const { page } = app;
    // The page's own history calls reach the core asking for 120 s.
    await page.route('**/ipc/history', (route) => route.continue({ postData: JSON.stringify({ secs: 120 }) }));
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/ipc/history');
    try {
      await app.nav().getByText('Monitoramento', { exact: true }).click();
      const res = await answered;
      assert.equal(res.status(), 400);
      assert.equal(await res.json(), INTERVAL_ERROR);
      const alert = page.getByRole('alert').filter({ hasText: 'intervalo' });
      await alert.waitFor();
      assert.equal(await alert.textContent(), INTERVAL_ERROR);
    } finally {
      await page.unroute('**/ipc/history');
    }
  });
});

describe('events', () => {
  let app;
  before(async () => {
    app = await openApp(core);
  });
  after(async () => {
    await closeStream(app.page);
    await app?.close();
  });

  it('"metrics" carries a whole sample with its keys in order, the one history keeps', async () => {
    const { page } = app;
    await openStream(page, ['metrics']);
    await waitUntil(async () => (await streamed(page, 'metrics')).length > 0, 'a metrics event');
    const [raw] = await streamed(page, 'metrics');
    const sample = JSON.parse(raw);
    assert.deepEqual(Object.keys(sample), SAMPLE_KEYS);
    for (const [k, v] of Object.entries(sample)) {
      if (k === 't') assert.ok(Number.isSafeInteger(v) && v > 0, `t ${v}`);
      else if (UNSIGNED_KEYS.has(k)) assert.ok(Number.isSafeInteger(v) && v >= 0, `${k} ${v}`);
      else if (OPTIONAL_UNSIGNED_KEYS.has(k)) assert.ok(v === null || (Number.isSafeInteger(v) && v >= 0), `${k} ${v}`);
      else assert.ok(v === null || Number.isFinite(v), `${k} ${v}`);
    }
    assert.ok(sample.ram_used > 0);
    // A minute holds fewer than 300 samples, so history gives them unreduced.
    let kept;
    await waitUntil(async () => (kept = (await core.invoke('history', { secs: 60 })).find((s) => s.t === sample.t)),
      'the sample in history');
    assert.deepEqual(kept, sample);
  });

  it('each tray item sends its "navigate" exactly and the page follows it', async () => {
    const { page, calls } = app;
    const items = [
      { item: 'optimize', data: '{"intent":"autostart","page":"quick"}', label: 'Otimização rápida' },
      { item: 'game', data: '{"intent":null,"page":"game"}', label: 'Game Booster' },
      { item: 'background', data: '{"intent":"background","page":"processes"}', label: 'Processos' },
    ];
    await openStream(page, ['navigate']);
    const current = app.nav().locator('[aria-current="page"]');
    // "open" only shows the window: the first event after it is the next item's.
    await core.hook('tray', { item: 'open' });
    const sent = [];
    for (const { item, data, label } of items) {
      const mark = calls.length;
      await core.hook('tray', { item });
      sent.push(data);
      await waitUntil(async () => (await streamed(page, 'navigate')).length === sent.length, `navigate for ${item}`);
      assert.deepEqual(await streamed(page, 'navigate'), sent);
      await waitUntil(async () => (await current.textContent()) === label, `the page ${label}`);
      // The intents reach the pages.
      if (item === 'optimize') await waitUntil(() => calls.slice(mark).some((c) => c.cmd === 'optimize_plan'), 'the analysis');
      if (item === 'background')
        assert.equal(await page.getByRole('tab', { name: /^Segundo plano/ }).getAttribute('aria-selected'), 'true');
    }
    assert.deepEqual(app.problems, []);
  });
});

describe('the policy refuses', () => {
  // Another local server: what the page must not reach, and a page that
  // frames the app. It would answer any origin.
  let other;
  const hits = [];
  let app;
  before(async () => {
    other = http.createServer((req, res) => {
      hits.push(req.url);
      if (req.url === '/frame') {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(`<!doctype html><title>outro</title><iframe src="${core.origin}/"></iframe>`);
        return;
      }
      res.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
      res.end('pong');
    });
    other.listen(0, '127.0.0.1');
    await once(other, 'listening');
    other.origin = `http://127.0.0.1:${other.address().port}`;
    app = await openApp(core, { beforeLoad: recordViolations });
    assert.deepEqual(await violations(app.page), []);
  });
  after(async () => {
    await app?.close();
    other?.close();
  });

  it('a fetch to another origin, or to the core outside the command and event paths', async () => {
    const { page } = app;
    const results = await page.evaluate(async (urls) => {
      const out = [];
      for (const url of urls) out.push(await fetch(url).then((r) => `answered ${r.status}`, (e) => e.name));
      return out;
    }, [`${other.origin}/ping`, '/']);
    assert.deepEqual(results, ['TypeError', 'TypeError']);
    assert.deepEqual(hits.filter((h) => h !== '/frame'), []);
    assert.deepEqual(await violations(page), [
      { directive: 'connect-src', blocked: `${other.origin}/ping` },
      { directive: 'connect-src', blocked: `${core.origin}/` },
    ]);
  });

  it('a script from a data: URL', async () => {
    const { page } = app;
    const mark = (await violations(page)).length;
    const outcome = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const s = document.createElement('script');
          s.src = 'data:text/javascript,window.__ran=true';
          s.onload = () => resolve('loaded');
          s.onerror = () => resolve('refused');
          document.head.append(s);
        }),
    );
    assert.equal(outcome, 'refused');
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual((await violations(page)).slice(mark), [{ directive: 'script-src-elem', blocked: 'data' }]);
  });

  it('an <object> and an <embed>', async () => {
    const { page } = app;
    const mark = (await violations(page)).length;
    await page.evaluate(() => {
      const o = document.createElement('object');
      o.data = '/';
      o.type = 'text/html';
      document.body.append(o);
      const e = document.createElement('embed');
      e.src = '/';
      e.type = 'text/html';
      document.body.append(e);
    });
    await waitUntil(async () => (await violations(page)).length >= mark + 2, 'two object-src reports');
    assert.deepEqual((await violations(page)).slice(mark), [
      { directive: 'object-src', blocked: `${core.origin}/` },
      { directive: 'object-src', blocked: `${core.origin}/` },
    ]);
  });

  it('being framed by a page of another origin', async () => {
    // Same browser, so the frame's request carries the session cookie and the
    // core serves the real page: only the policy keeps it out of the frame.
    const outer = await app.page.context().newPage();
    const messages = [];
    outer.on('console', (m) => messages.push(m.text()));
    try {
      const served = outer.waitForResponse((r) => r.url() === `${core.origin}/`);
      await outer.goto(`${other.origin}/frame`);
      const res = await served;
      assert.equal(res.status(), 200);
      assert.match(res.headers()['content-type'], /^text\/html/);
      await waitUntil(() => messages.some((m) => /frame-ancestors 'none'/.test(m)), 'the frame refusal');
      const frame = outer.frames().find((f) => f !== outer.mainFrame());
      assert.notEqual(frame.url(), `${core.origin}/`);
      assert.equal(await frame.evaluate(() => document.getElementById('root') !== null).catch(() => false), false);
    } finally {
      await outer.close();
    }
  });
});

describe('served headers', () => {
  const port = () => new URL(core.origin).port;

  it('the policy is on the document, its assets and the refusal page, naming the Host asked for', async () => {
    for (const host of [`127.0.0.1:${port()}`, `localhost:${port()}`]) {
      const doc = await rawGet(core, '/', { Host: host, 'X-Ardentwave-Token': core.token });
      assert.equal(doc.status, 200);
      assert.equal(doc.headers['content-security-policy'], policyFor(host), `/ as ${host}`);
      const assets = [...doc.body.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
      assert.equal(assets.length, 2, doc.body);
      for (const a of assets) {
        const res = await rawGet(core, a, { Host: host, 'X-Ardentwave-Token': core.token });
        assert.equal(res.status, 200, a);
        assert.equal(res.headers['content-security-policy'], policyFor(host), `${a} as ${host}`);
      }
      const refused = await rawGet(core, '/', { Host: host });
      assert.equal(refused.status, 401);
      assert.equal(refused.headers['content-security-policy'], policyFor(host), `refusal as ${host}`);
    }
  });

  it('assets go gzip-compressed to a client that takes it and may be kept for good; the document may not', async () => {
    const auth = { 'X-Ardentwave-Token': core.token };
    const doc = await rawGet(core, '/', { ...auth, 'Accept-Encoding': 'identity' });
    assert.equal(doc.headers['cache-control'], 'no-store');
    const assets = [...doc.body.matchAll(/(?:src|href)="(\/assets\/[^"]+)"/g)].map((m) => m[1]);
    assert.ok(assets.length > 0);
    // [Accept-Encoding, gzip expected]
    const cases = [['gzip, deflate, br', true], ['br;q=1, gzip;q=0.5', true], ['*', true], ['identity', false], ['gzip;q=0', false], [undefined, false]];
    for (const a of assets) {
      const plain = await fs.readFile(path.join(repoRoot, 'apps/desktop/frontend/dist', a), 'utf8');
      for (const [accept, gzip] of cases) {
        const res = await rawGet(core, a, accept === undefined ? auth : { ...auth, 'Accept-Encoding': accept });
        assert.equal(res.status, 200, a);
        assert.equal(res.headers['content-encoding'], gzip ? 'gzip' : undefined, `${a} for ${accept}`);
        assert.equal(res.headers.vary, 'Accept-Encoding');
        assert.equal(res.headers['cache-control'], 'public, max-age=31536000, immutable');
        if (!gzip) assert.equal(res.body, plain, `${a} for ${accept} is the file itself`);
      }
      const zipped = await rawGetBytes(core, a, { ...auth, 'Accept-Encoding': 'gzip' });
      assert.equal(zlib.gunzipSync(zipped).toString('utf8'), plain, `${a} unzips to the file`);
    }
  });
});
