import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build, type Rollup } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { bundlePlugin, bundleSize, overBudget } from './bundle';

describe('the budget', () => {
  // Incompressible bytes, so that the compressed sizes are known.
  const noise = (n: number, seed: number) => {
    let x = seed;
    return Uint8Array.from({ length: n }, () => ((x = (x * 1103515245 + 12345) >>> 0) >>> 24));
  };
  const files = [
    { fileName: 'index.html', bytes: noise(1000, 1), firstLoad: true },
    { fileName: 'assets/index.js', bytes: noise(3000, 2), firstLoad: true },
    { fileName: 'assets/later.js', bytes: noise(5000, 3), firstLoad: false },
  ];

  it('counts every file compressed, and the first load apart', () => {
    const size = bundleSize(files);
    const each = size.files.map((f) => f.gzip);
    expect(each[0]).toBeGreaterThan(1000);
    expect(each[0]).toBeLessThan(1100);
    expect(size.firstLoad).toBe(each[0] + each[1]);
    expect(size.total).toBe(each[0] + each[1] + each[2]);
  });

  it('holds for the files fetched later too', () => {
    const size = bundleSize(files);
    expect(overBudget(size, size.total)).toBeNull();
    const error = overBudget(size, size.total - 1);
    expect(error).toMatch(/over its budget/);
    // The biggest file first, so the text says where to look.
    expect(error!.indexOf('assets/later.js')).toBeLessThan(error!.indexOf('assets/index.js'));
  });
});

describe('a build', () => {
  let root: string;
  beforeAll(async () => {
    root = await mkdtemp(path.join(tmpdir(), 'aw-bundle-'));
    await writeFile(
      path.join(root, 'index.html'),
      '<!doctype html><html><head><script type="module" src="/main.js"></script></head><body><p>frame</p></body></html>',
    );
    await writeFile(path.join(root, 'main.js'), "import './style.css';\ndocument.body.dataset.ready = 'yes';\n");
    await writeFile(path.join(root, 'style.css'), 'p{color:rebeccapurple}');
  });
  afterAll(async () => {
    await rm(root, { recursive: true, force: true });
  });

  const run = (budget: number) =>
    build({
      root,
      configFile: false,
      logLevel: 'silent',
      build: { write: false, cssCodeSplit: false },
      plugins: [bundlePlugin({ budget })],
    }) as Promise<Rollup.RollupOutput>;

  it('passes within the budget', async () => {
    const { output } = await run(250_000);
    expect(output.map((o) => o.fileName)).toContain('index.html');
  });

  it('fails over the budget', async () => {
    await expect(run(100)).rejects.toThrow(/over its budget of 0\.1 kB/);
  });
});
