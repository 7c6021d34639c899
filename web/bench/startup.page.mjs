// Start-up on the large layout over the real headless host, in Chromium: the
// large layout is the first recent project, so the host reopens it as it
// starts; the page is opened and timed until it has read the catalogue and
// the project (the start-up read: 28 reads and the catalogue's definitions,
// paths and ports) and every track of the layout is drawn (its frame carried
// out on the GPU, not just sent). Then the page is loaded
// again three times on the same host (the project already open). Prints the
// load average with each figure; bench/desktop_page.cpp measures the same in
// the desktop window.
//
//   node web/bench/startup.page.mjs [headless] [layout.fvx]
//
//   FERROVANTA_BENCH_PAGE=<page build folder>: that page in place of the
//   host's own (old and new page builds compared on one host build).

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, GPU_COMPOSITING, LAYOUT, LONG, median, servePage, startHost, verdict } from './hostPage.mjs';

const GOAL_MS = 2000;
const AGAIN = 3;
const load = () => `load ${loadavg()[0].toFixed(1)}/${loadavg()[1].toFixed(1)}`;

async function main() {
  const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-bench-startup-'));
  writeFileSync(join(dataDir, 'recent_projects.json'), JSON.stringify({ paths: [LAYOUT] }));
  const started = performance.now();
  const host = await startHost(dataDir);
  const listeningMs = performance.now() - started;
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', ...GPU_COMPOSITING, '--no-first-run'] });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    page.setDefaultTimeout(LONG);
    await servePage(page, host.origin);
    await page.request.get(`${host.origin}/?token=${encodeURIComponent(host.token)}`, { maxRedirects: 0 });
    const invoke = async (command) => {
      const response = await fetch(`${host.origin}/invoke/${command}`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token }, body: '{}' });
      return response.json();
    };
    let requests = 0;
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/invoke')) requests += 1;
    });
    const open = async () => {
      requests = 0;
      const from = performance.now();
      await page.goto(`${host.origin}/?test=1`);
      const tracks = await invoke('get_all_tracks');
      const last = Object.keys(tracks).at(-1);
      await page.waitForFunction(
        (id) => {
          const hook = window.__ferrovantaTest;
          return performance.getEntriesByName('ferrovanta:startup-read').length > 0 && hook?.screenPoint(Number(id), null, 0.5) != null && hook.tracksDrawn() !== null;
        },
        last,
        { timeout: LONG, polling: 10 },
      );
      const readyMs = performance.now() - from;
      const [read, drawnAt] = await page.evaluate(() => [
        performance.getEntriesByName('ferrovanta:startup-read').map((e) => [e.startTime, e.duration])[0],
        window.__ferrovantaTest.tracksDrawn(),
      ]);
      return { readyMs, readStart: read[0], readMs: read[1], drawnAt, requests, tracks: Object.keys(tracks).length };
    };
    const first = await open();
    console.log(`start-up over the headless host, large layout (${first.tracks} tracks), Chromium`);
    console.log(`  host listening after ${listeningMs.toFixed(0)} ms (${load()})`);
    const line = (title, r) =>
      console.log(
        `  ${title}: page ready ${r.readyMs.toFixed(0)} ms after it was opened  ${verdict(r.readyMs, GOAL_MS)}; the start-up read from ${r.readStart.toFixed(0)} ms, ${r.readMs.toFixed(0)} ms; the tracks' first full frame sent at ${r.drawnAt.toFixed(0)} ms; ${r.requests} requests to /invoke (${load()})`,
      );
    line('first start (the host reopening the layout meanwhile)', first);
    const again = [];
    for (let i = 0; i < AGAIN; i += 1) {
      const r = await open();
      again.push(r);
      line(`page opened again (${i + 1})`, r);
    }
    console.log(`  opened again, median ready ${median(again.map((r) => r.readyMs)).toFixed(0)} ms, start-up read ${median(again.map((r) => r.readMs)).toFixed(0)} ms`);
  } finally {
    await browser.close();
    host.child.kill('SIGTERM');
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(String(error?.message ?? error).split('\n').slice(0, 8).join('\n'));
  process.exit(1);
});
