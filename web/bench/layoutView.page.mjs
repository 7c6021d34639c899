// The layout view on the large layout, in Chromium with software WebGL against
// the real headless host. Reports the time from "project-loaded" to the first
// frame with every track drawn, script and wall time per frame while the camera
// orbits for 10 s, the draw calls, and the time from one track's push to its
// rewritten instances. Script time is held to the yardsticks; software
// rasterisation makes wall time a report only.
//
//   node web/bench/layoutView.page.mjs [headless] [layout.fvx]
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
const ORBIT_MS = 10_000;
const PUSHES = 10;
const LONG = 600_000;

const YARDSTICKS = { buildMs: 3000, drawCalls: 2000, orbitScriptMs: 8, pushMs: 5 };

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

const hook = (page, name, ...args) =>
  page.evaluate(([fn, rest]) => window.__ferrovantaTest[fn](...rest), [name, args]);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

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
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    await page.request.get(`${host.origin}/?token=${encodeURIComponent(host.token)}`, { maxRedirects: 0 });
    await page.goto(`${host.origin}/?test=1`);
    await page.waitForFunction(() => performance.getEntriesByName('ferrovanta:startup-read').length > 0, null, { timeout: LONG });

    // Build: from "project-loaded" to the first frame with every track drawn.
    const before = Number(await page.locator('.fvu-app').getAttribute('data-snapshot-version'));
    await invoke(host, 'load_project', { path: LAYOUT });
    await page.locator(`.fvu-layout-view[data-scene-drawn="${before + 1}"]`).waitFor({ timeout: LONG });
    const buildMs = await page.evaluate(() => {
      const loaded = performance.getEntriesByName('ferrovanta:project-loaded').at(-1);
      const drawn = performance.getEntriesByName('ferrovanta:scene-drawn').at(-1);
      return drawn.startTime - loaded.startTime;
    });
    const tracks = Object.keys(await invoke(host, 'get_all_tracks', {})).length;
    await hook(page, 'nextFrame');
    const figures = await hook(page, 'renderer');

    // Orbit: one step per animation frame for 10 s.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    const start = await metric();
    const orbit = await page.evaluate(
      (duration) =>
        new Promise((done) => {
          const t0 = performance.now();
          let frames = 0;
          const step = () => {
            if (performance.now() - t0 >= duration) return done({ frames, elapsed: performance.now() - t0 });
            window.__ferrovantaTest.orbit((2 * Math.PI) / 600);
            frames += 1;
            requestAnimationFrame(step);
          };
          requestAnimationFrame(step);
        }),
      ORBIT_MS,
    );
    const end = await metric();
    const scriptPerFrame = ((end.ScriptDuration - start.ScriptDuration) * 1000) / Math.max(1, orbit.frames);
    const wallPerFrame = orbit.elapsed / Math.max(1, orbit.frames);

    // One track pushed through the back end's event stream, moved by 1 mm.
    const pushes = [];
    const trackList = await invoke(host, 'get_all_tracks', {});
    const track = Array.isArray(trackList) ? trackList[0] : Object.values(trackList)[0];
    for (let i = 0; i < PUSHES; i += 1) {
      const value = { ...track, position: { x: track.position.x + (i % 2), y: track.position.y } };
      const since = await page.evaluate(() => performance.now());
      await page.evaluate(
        async (payload) => {
          await fetch('/invoke/shell:emit', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ event: 'project-update', payload }),
            credentials: 'same-origin',
          });
        },
        { path: `infra.tracks.entities.${track.id}`, value },
      );
      await page.waitForFunction(
        (t) => {
          const timing = window.__ferrovantaTest.timings();
          return timing.trackPushedAt > t && timing.tracksRewrittenAt >= timing.trackPushedAt;
        },
        since,
        { timeout: LONG },
      );
      const timing = await hook(page, 'timings');
      pushes.push(timing.tracksRewrittenAt - timing.trackPushedAt);
    }
    const pushMs = median(pushes);

    console.log(`layout view, large layout (${tracks} tracks), Chromium with software WebGL`);
    console.log(`  build, project-loaded → every track drawn: ${buildMs.toFixed(0)} ms  ${verdict(buildMs, YARDSTICKS.buildMs)}`);
    console.log(`  draw calls: ${figures.drawCalls} (${figures.triangles} triangles)  ${verdict(figures.drawCalls, YARDSTICKS.drawCalls)}`);
    console.log(`  orbit, ${orbit.frames} frames in ${(orbit.elapsed / 1000).toFixed(1)} s:`);
    console.log(`    script per frame: ${scriptPerFrame.toFixed(2)} ms  ${verdict(scriptPerFrame, YARDSTICKS.orbitScriptMs)}`);
    console.log(`    wall per frame: ${wallPerFrame.toFixed(1)} ms (software rasterisation; reported only)`);
    console.log(`  one track pushed → its instances rewritten: median ${pushMs.toFixed(2)} ms of ${PUSHES}  ${verdict(pushMs, YARDSTICKS.pushMs)}`);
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
