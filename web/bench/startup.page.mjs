// Start-up on the large layout over the real headless host, in Chromium: the
// large layout is the first recent project, so the host reopens it as it
// starts; the page is opened and timed until it has read the catalogue and
// the project (the start-up read: 28 reads and the catalogue's definitions,
// paths and ports) and the frame with every one of the layout's tracks has
// been drawn (the loading note gone). When the read ended is shown beside it.
// Then the page is loaded again three times on the same host (the project
// already open), and one command's round trip from the page is timed. Prints
// the load average with each figure; bench/desktop_page.cpp measures the same
// in the desktop window.
//
//   node web/bench/startup.page.mjs [headless] [layout.fvx]

import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, GPU_COMPOSITING, LAYOUT, LONG, median, percentile, servePage, startHost, verdict } from './hostPage.mjs';

const GOAL_MS = 2000;
const AGAIN = 3;
const ROUND_TRIPS = 300;
// Where the start-up went, from the page's own timeline (ms after it began):
// when the catalogue, the full read's replies and their applying ended, and
// the frame with every track.
const PARTS = () => {
  const end = (name) => {
    const e = performance.getEntriesByName(name)[0];
    return e ? Math.round(e.startTime + e.duration) : null;
  };
  return `catalogue read ${end('ferrovanta:catalogue-read')}, full read replied ${end('ferrovanta:full-read-replies')}, applied ${end('ferrovanta:full-read')}, every track drawn ${end('ferrovanta:scene-drawn')}`;
};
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
      // Ready: read, and the frame with every track drawn for the last full read.
      await page.waitForFunction(
        (id) => {
          const drawn = document.querySelector('.fvu-layout-view')?.getAttribute('data-scene-drawn');
          const snapshot = document.querySelector('.fvu-app')?.getAttribute('data-snapshot-version');
          return (
            performance.getEntriesByName('ferrovanta:startup-read').length > 0 &&
            window.__ferrovantaTest?.screenPoint(Number(id), null, 0.5) != null &&
            drawn !== '0' &&
            drawn === snapshot
          );
        },
        last,
        { timeout: LONG, polling: 10 },
      );
      const readyMs = performance.now() - from;
      const [read] = await page.evaluate(() => performance.getEntriesByName('ferrovanta:startup-read').map((e) => [e.startTime, e.duration]));
      const parts = await page.evaluate(PARTS);
      return { readyMs, readStart: read[0], readMs: read[1], parts, requests, tracks: Object.keys(tracks).length };
    };
    const first = await open();
    console.log(`start-up over the headless host, large layout (${first.tracks} tracks), Chromium`);
    console.log(`  host listening after ${listeningMs.toFixed(0)} ms (${load()})`);
    const line = (title, r) =>
      console.log(
        `  ${title}: page ready (every track drawn) ${r.readyMs.toFixed(0)} ms after it was opened  ${verdict(r.readyMs, GOAL_MS)}; the start-up read from ${r.readStart.toFixed(0)} ms to ${(r.readStart + r.readMs).toFixed(0)} ms; ${r.requests} requests to /invoke (${load()})\n    ${r.parts}`,
      );
    line('first start (the host reopening the layout meanwhile)', first);
    const again = [];
    for (let i = 0; i < AGAIN; i += 1) {
      const r = await open();
      again.push(r);
      line(`page opened again (${i + 1})`, r);
    }
    console.log(`  opened again, median ready ${median(again.map((r) => r.readyMs)).toFixed(0)} ms, start-up read ${median(again.map((r) => r.readMs)).toFixed(0)} ms`);
    // One command from the page, as the bridge sends it, one after the other.
    const trips = await page.evaluate(async (n) => {
      const out = [];
      for (let i = 0; i < n; i += 1) {
        const from = performance.now();
        const response = await fetch('/invoke/get_interaction_mode', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}', credentials: 'same-origin' });
        await response.text();
        out.push(performance.now() - from);
      }
      return out;
    }, ROUND_TRIPS);
    console.log(
      `  one command's round trip from the page (get_interaction_mode, ${trips.length} in turn): median ${median(trips).toFixed(2)} ms, min ${Math.min(...trips).toFixed(2)} ms, 99th percentile ${percentile(trips, 0.99).toFixed(2)} ms (reported only; ${load()})`,
    );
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
