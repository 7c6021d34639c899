// The side bar on the large layout, measured in Chromium (the browser the page
// runs in, unlike jsdom): the first render of every section expanded, and one
// sensor push. Yardsticks: 300 ms of script for the first render; 2 ms and one
// card for a push. Times are the main thread's processor time (Chromium's own
// counters), so a busy machine does not inflate them; wall-clock figures follow.
//
//   node bench/sidebar.chromium.mjs          (from web/, after npm ci)
//
// Builds bench/chromium/ with the page's production settings into
// build/bench/page/ and serves it to the browser through request routing.

import { existsSync, readFileSync } from 'node:fs';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const web = fileURLToPath(new URL('..', import.meta.url));
const outDir = join(web, '..', 'build', 'bench', 'page');
const CHROMIUM = '/usr/bin/chromium';
const ORIGIN = 'http://bench.invalid';
const FIRST_RENDERS = 7;
const PUSHES = 400;
const SENSOR = 17;
const FIRST_RENDER_BUDGET_MS = 300;
const PUSH_BUDGET_MS = 2;

// The side bar's lists draw their cards through the counting stand-in.
function countCards() {
  const counting = join(web, 'bench', 'chromium', 'countingCard.tsx');
  return {
    name: 'count-cards',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source === './Card' && importer?.endsWith(join('ui', 'sidebar', 'lists.tsx'))) return counting;
      return null;
    },
  };
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.png': 'image/png' };

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const ms = (value) => `${value.toFixed(2)} ms`;

async function main() {
  if (!existsSync(CHROMIUM)) {
    console.log(`side bar (Chromium): skipped, no browser at ${CHROMIUM}`);
    return;
  }
  await build({
    configFile: false,
    root: join(web, 'bench', 'chromium'),
    base: './',
    publicDir: join(web, 'public'),
    logLevel: 'warn',
    plugins: [countCards(), react()],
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

    // Script time as the main thread's processor time, not the wall clock: other
    // work on the machine would otherwise be counted.
    const cdp = await context.newCDPSession(page);
    const metrics = async () => {
      const { metrics: list } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(list.map(({ name, value }) => [name, value * 1000]));
    };

    // A fresh page for each first render: no warm code, as when the page starts.
    const firsts = [];
    for (let n = 0; n < FIRST_RENDERS; n += 1) {
      await page.goto(`${ORIGIN}/index.html`);
      await page.waitForFunction(() => document.documentElement.dataset.ready === 'true');
      await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
      const before = await metrics();
      const run = await page.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(window.sidebarBench.render()), 0)));
      const rendered = await metrics();
      await page.evaluate(() => window.sidebarBench.drawn());
      const drawn = await metrics();
      await cdp.send('Performance.disable');
      firsts.push({
        ...run,
        scriptMs: rendered.ScriptDuration - before.ScriptDuration,
        styleLayoutMs: drawn.RecalcStyleDuration + drawn.LayoutDuration - rendered.RecalcStyleDuration - rendered.LayoutDuration,
      });
    }
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const beforePushes = await metrics();
    const pushes = await page.evaluate(([count, sensor]) => window.sidebarBench.pushes(count, sensor), [PUSHES, SENSOR]);
    const afterPushes = await metrics();

    const first = firsts[0];
    const script = median(firsts.map((run) => run.scriptMs));
    const scripts = firsts.map((run) => run.scriptMs);
    const push = (afterPushes.ScriptDuration - beforePushes.ScriptDuration) / PUSHES;
    const cards = [...new Set(pushes.cards)].sort((a, b) => a - b);
    console.log(`side bar, large layout (Chromium ${browser.version()}), every section expanded`);
    console.log(`  cards ${first.cards} (${first.turnouts} turnouts), ${first.elements} elements`);
    console.log(
      `  first render: script ${ms(script)} median of ${firsts.length} (min ${ms(Math.min(...scripts))}, max ${ms(Math.max(...scripts))}); ` +
        `${(script / FIRST_RENDER_BUDGET_MS).toFixed(2)} of the ${FIRST_RENDER_BUDGET_MS} ms yardstick`,
    );
    console.log(
      `    then style and layout ${ms(median(firsts.map((run) => run.styleLayoutMs)))}; wall clock of the render ${ms(median(firsts.map((run) => run.wallMs)))}`,
    );
    console.log(
      `  sensor push: script ${ms(push)} (mean of ${PUSHES}; wall clock median ${ms(median(pushes.times))}, p95 ${ms(quantile(pushes.times, 0.95))}), ` +
        `cards rendered per push ${cards.join(', ')}; ${(push / PUSH_BUDGET_MS).toFixed(2)} of the ${PUSH_BUDGET_MS} ms yardstick`,
    );
  } finally {
    await browser.close();
  }
}

await main();
