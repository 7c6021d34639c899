// Screen-space picking on the large layout, in Chromium with software WebGL
// against the real headless host, driven by a real pointer. Reports the script
// time of a hover lookup per pointer move, of a re-projection after a camera
// change, and of the box preview per animation frame while a Shift box is
// dragged over the layout (the page's own timings, and the main thread's
// script time per frame of the drag as the browser counts it).
//
//   node web/bench/picking.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
const HEADLESS = resolve(process.argv[2] ?? join(ROOT, 'build', 'bench', 'ferrovanta-headless'));
const LAYOUT = resolve(process.argv[3] ?? join(ROOT, 'build', 'bench', 'large_layout.fvx'));
const CHROMIUM = '/usr/bin/chromium';
const MOVES = 120;
const CAMERA_CHANGES = 12;
const BOX_STEPS = 40;
const LONG = 600_000;

const YARDSTICKS = { hoverMs: 2, reprojectMs: 30, boxMs: 8 };

function startHost(dataDir) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(HEADLESS, ['--port', '0'], {
      env: { ...process.env, FERROVANTA_DATA_DIR: dataDir, GSETTINGS_BACKEND: 'memory' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /listening (http:\/\/127\.0\.0\.1:\d+) token=(\S+)/.exec(out);
      if (match) resolvePromise({ child, origin: match[1], token: match[2] });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`host exited (${code}) before listening`)));
  });
}

async function invoke(host, command, args) {
  const response = await fetch(`${host.origin}/invoke/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token },
    body: JSON.stringify(args),
  });
  if (!response.ok) throw new Error(`${command}: ${response.status} ${await response.text()}`);
  return response.json();
}

const hook = (page, name, ...args) => page.evaluate(([fn, rest]) => window.__ferrovantaTest[fn](...rest), [name, args]);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] ?? NaN;

function verdict(value, limit) {
  return value <= limit ? `ok (≤ ${limit})` : `OVER (yardstick ${limit})`;
}

async function main() {
  for (const [what, path] of [['headless host', HEADLESS], ['large layout', LAYOUT], ['chromium', CHROMIUM]]) {
    if (!existsSync(path)) throw new Error(`no ${what} at ${path}`);
  }
  const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-bench-'));
  const host = await startHost(dataDir);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-first-run'],
  });
  try {
    // Reduced motion: a fit jumps instead of easing over frames that software drawing makes slow.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
    const page = await context.newPage();
    page.setDefaultTimeout(LONG);
    await page.request.get(`${host.origin}/?token=${encodeURIComponent(host.token)}`, { maxRedirects: 0 });
    await page.goto(`${host.origin}/?test=1`);
    await page.waitForFunction(() => performance.getEntriesByName('ferrovanta:startup-read').length > 0, null, { timeout: LONG });
    const before = Number(await page.locator('.fvu-app').getAttribute('data-snapshot-version'));
    await invoke(host, 'load_project', { path: LAYOUT });
    await page.locator(`.fvu-layout-view[data-scene-drawn="${before + 1}"]`).waitFor({ timeout: LONG });
    const tracks = Object.keys(await invoke(host, 'get_all_tracks', {})).length;
    // In plan, framed: the whole layout under the pointer.
    await page.getByTestId('view-2d').click({ noWaitAfter: true });
    await hook(page, 'nextFrame');
    const fits = await hook(page, 'fitsDone');
    await page.getByTestId('fit-view').click({ noWaitAfter: true });
    await page.waitForFunction((before) => window.__ferrovantaTest.fitsDone() > before, fits);
    await hook(page, 'nextFrame');
    const box = await page.getByTestId('track-canvas').boundingBox();

    // Hover: real pointer moves over the layout.
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const hoverFrom = (await hook(page, 'pickingTimings')).hoverMs.length;
    for (let i = 0; i < MOVES; i += 1) {
      await page.mouse.move(box.x + box.width * (0.1 + 0.8 * random()), box.y + box.height * (0.1 + 0.8 * random()));
    }
    const hoverMs = (await hook(page, 'pickingTimings')).hoverMs.slice(hoverFrom);

    // Re-projection: each camera change is followed by one pointer move.
    const reprojectFrom = (await hook(page, 'pickingTimings')).reprojectMs.length;
    for (let i = 0; i < CAMERA_CHANGES; i += 1) {
      await page.keyboard.press(i % 2 === 0 ? 'ArrowLeft' : 'ArrowRight');
      await hook(page, 'nextFrame');
      await page.mouse.move(box.x + box.width / 2 + (i % 2), box.y + box.height / 2);
    }
    const reprojectMs = (await hook(page, 'pickingTimings')).reprojectMs.slice(reprojectFrom);

    // Box preview: a Shift drag across most of the layout, one step per frame.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const boxFrom = (await hook(page, 'pickingTimings')).boxMs.length;
    await page.keyboard.down('Shift');
    await page.mouse.move(box.x + box.width * 0.05, box.y + box.height * 0.05);
    await page.mouse.down();
    const start = await metric();
    for (let i = 1; i <= BOX_STEPS; i += 1) {
      await page.mouse.move(box.x + box.width * (0.05 + (0.9 * i) / BOX_STEPS), box.y + box.height * (0.05 + (0.9 * i) / BOX_STEPS));
      await hook(page, 'nextFrame');
    }
    const end = await metric();
    const count = await page.getByTestId('selection-box-count').getAttribute('data-count');
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const boxMs = (await hook(page, 'pickingTimings')).boxMs.slice(boxFrom);
    const dragScriptPerFrame = ((end.ScriptDuration - start.ScriptDuration) * 1000) / BOX_STEPS;

    console.log(`picking, large layout (${tracks} tracks), plan view framed, Chromium with software WebGL`);
    console.log(`  hover lookup per pointer move: median ${median(hoverMs).toFixed(3)} ms, 95th ${percentile(hoverMs, 0.95).toFixed(3)} ms of ${hoverMs.length}  ${verdict(percentile(hoverMs, 0.95), YARDSTICKS.hoverMs)}`);
    console.log(`  re-projection after a camera change: median ${median(reprojectMs).toFixed(2)} ms, max ${Math.max(...reprojectMs).toFixed(2)} ms of ${reprojectMs.length}  ${verdict(median(reprojectMs), YARDSTICKS.reprojectMs)}`);
    console.log(`  box preview per frame: median ${median(boxMs).toFixed(2)} ms, max ${Math.max(...boxMs).toFixed(2)} ms of ${boxMs.length} (${count} tracks in the last box)  ${verdict(median(boxMs), YARDSTICKS.boxMs)}`);
    console.log(`    main-thread script per frame of the drag, halos and drawing included: ${dragScriptPerFrame.toFixed(2)} ms (reported only)`);
  } finally {
    await browser.close();
    host.child.kill('SIGTERM');
    rmSync(dataDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
