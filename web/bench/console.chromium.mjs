// The log console receiving 200 entries a second for 60 s with a text filter
// on, measured in Chromium: the main thread's script time per frame (yardstick
// 4 ms) and the most table rows in the page at once (bounded by the virtual
// list, whatever the number of entries held).
//
//   node bench/console.chromium.mjs [seconds]     (from web/, after npm ci)

import { existsSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const web = fileURLToPath(new URL('..', import.meta.url));
const outDir = join(web, '..', 'build', 'bench', 'console-page');
const CHROMIUM = '/usr/bin/chromium';
const ORIGIN = 'http://bench.invalid';
const PER_SECOND = 200;
const SECONDS = Number(process.argv[2] ?? 60);
const FRAME_BUDGET_MS = 4;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.png': 'image/png' };

async function main() {
  if (!existsSync(CHROMIUM)) {
    console.log(`log console (Chromium): skipped, no browser at ${CHROMIUM}`);
    return;
  }
  await build({
    configFile: false,
    root: join(web, 'bench', 'console'),
    base: './',
    publicDir: join(web, 'public'),
    logLevel: 'warn',
    plugins: [react()],
    build: { outDir, emptyOutDir: true, assetsInlineLimit: 0, modulePreload: false, chunkSizeWarningLimit: 4096 },
  });
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.route(`${ORIGIN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = join(outDir, path === '/' ? 'index.html' : decodeURIComponent(path));
      if (!file.startsWith(outDir) || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ status: 200, contentType: TYPES[extname(file)] ?? 'application/octet-stream', body: readFileSync(file) });
    });
    await context.route((url) => !url.href.startsWith(ORIGIN), (route) => route.abort());
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    await page.goto(`${ORIGIN}/index.html`);
    await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
    // A text filter that about a third of the entries pass.
    await page.getByTestId('log-search').fill('block');

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const metrics = async () => {
      const { metrics: list } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(list.map(({ name, value }) => [name, value * 1000]));
    };
    const before = await metrics();
    const run = await page.evaluate(([perSecond, seconds]) => window.consoleBench.run(perSecond, seconds), [PER_SECOND, SECONDS]);
    const after = await metrics();
    const script = after.ScriptDuration - before.ScriptDuration;
    const perFrame = script / Math.max(1, run.frames);
    console.log(`log console (Chromium ${browser.version()}): ${PER_SECOND} entries/s for ${SECONDS} s, text filter on`);
    console.log(
      `  script ${script.toFixed(0)} ms over ${run.frames} frames: ${perFrame.toFixed(2)} ms per frame; ` +
        `${(perFrame / FRAME_BUDGET_MS).toFixed(2)} of the ${FRAME_BUDGET_MS} ms yardstick`,
    );
    console.log(`  rows in the page at most ${run.maxRows}; visible rows at the end ${run.held} (entries held at most 10,000)`);
  } finally {
    await browser.close();
  }
}

await main();
