import { defineConfig } from 'vitest/config';
import type { ProxyOptions } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { bundlePlugin } from './tools/bundle';

// For development the page can run on Vite's own server against a running
// headless core: ARDENTWAVE_URL is the line the core prints
// (http://127.0.0.1:<port>/?t=<secret>). The proxy adds the token header and
// drops the browser's Origin, which the core only accepts for its own origin.
function coreProxy() {
  const url = process.env.ARDENTWAVE_URL;
  if (!url) return undefined;
  const core = new URL(url);
  const token = core.searchParams.get('t') ?? '';
  const route: ProxyOptions = {
    target: core.origin,
    changeOrigin: true,
    headers: { 'X-Ardentwave-Token': token },
    configure(proxy) {
      proxy.on('proxyReq', (req) => req.removeHeader('origin'));
    },
  };
  return { '/ipc': route, '/events': route };
}

export default defineConfig({
  // The build fails when the files the core embeds pass 250 kB once
  // gzip-compressed (tools/bundle.ts).
  plugins: [react(), tailwindcss(), bundlePlugin({ budget: 250_000 })],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The core embeds index.html and every file of assets/ (the page's script,
    // one file per page fetched when first opened, one stylesheet).
    assetsInlineLimit: 1 << 20,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
    // About 3 % smaller than esbuild's output, for a few seconds of build.
    minify: 'terser',
  },
  server: { proxy: coreProxy() },
  preview: { proxy: coreProxy() },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'tools/**/*.test.ts'],
    environment: 'node',
    env: { TZ: 'UTC' },
    // A deadline against a hang, not a speed check: the first render of a page
    // in jsdom can take several seconds on a machine busy with other work.
    testTimeout: 30_000,
  },
});
