// The build fails when the files the core embeds grow past their budget.
import { gzipSync } from 'node:zlib';
import type { Plugin } from 'vite';

export interface BuiltFile {
  fileName: string;
  bytes: Uint8Array | string;
  // Fetched by the page before its own script first draws (index.html, its
  // stylesheet, the entry script and what that imports statically).
  firstLoad: boolean;
}

export interface BundleSize {
  firstLoad: number;
  total: number;
  files: Array<{ fileName: string; gzip: number }>;
}

// Sizes as the core sends them: each file gzip-compressed at level 9.
export function bundleSize(files: readonly BuiltFile[]): BundleSize {
  const sized = files.map((f) => ({ fileName: f.fileName, firstLoad: f.firstLoad, gzip: gzipSync(f.bytes, { level: 9 }).length }));
  return {
    firstLoad: sized.filter((f) => f.firstLoad).reduce((s, f) => s + f.gzip, 0),
    total: sized.reduce((s, f) => s + f.gzip, 0),
    files: sized.map(({ fileName, gzip }) => ({ fileName, gzip })),
  };
}

// The error text when the front end is over its budget, else null. The budget
// holds for everything the page fetches, which includes its first load.
export function overBudget(size: BundleSize, limit: number): string | null {
  if (size.total <= limit) return null;
  const kb = (n: number) => `${(n / 1000).toFixed(1)} kB`;
  const biggest = [...size.files].sort((a, b) => b.gzip - a.gzip).map((f) => `${f.fileName} ${kb(f.gzip)}`);
  return `the front end is ${kb(size.total)} gzip, over its budget of ${kb(limit)} (${biggest.join(', ')})`;
}

// Checks Vite's output as the core embeds it: index.html and every asset.
export function bundlePlugin({ budget }: { budget: number }): Plugin {
  return {
    name: 'ardentwave-bundle',
    apply: 'build',
    enforce: 'post',
    generateBundle(_options, bundle) {
      const firstLoad = new Set<string>();
      const visit = (fileName: string) => {
        const out = bundle[fileName];
        if (firstLoad.has(fileName) || !out || out.type !== 'chunk') return;
        firstLoad.add(fileName);
        out.imports.forEach(visit);
      };
      for (const out of Object.values(bundle)) if (out.type === 'chunk' && out.isEntry) visit(out.fileName);

      const size = bundleSize(
        Object.values(bundle).map((out) => ({
          fileName: out.fileName,
          bytes: out.type === 'chunk' ? out.code : out.source,
          firstLoad: out.fileName === 'index.html' || out.fileName.endsWith('.css') || firstLoad.has(out.fileName),
        })),
      );
      const error = overBudget(size, budget);
      if (error) this.error(error);
      this.info(`first load ${(size.firstLoad / 1000).toFixed(1)} kB gzip, all files ${(size.total / 1000).toFixed(1)} kB gzip (budget ${(budget / 1000).toFixed(0)} kB)`);
    },
  };
}
