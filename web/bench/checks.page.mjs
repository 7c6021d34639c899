// The layout checks and flexible shaping on the large layout, in Chromium
// against the real headless host: the script time of the whole check (every
// port raised along a wave and a baseboard round the layout, so every check has
// work), the tightest radius of a 1 m flexible track, and the updates a fast
// drag of a flexible track's node sends against the animation frames it spans.
//
//   node web/bench/checks.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_ROUNDS=pushes,checks runs only those rounds (drag, pushes,
//   checks, tightest; all of them by default).

import { loadavg } from 'node:os';
import { median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const load = () => loadavg()[0].toFixed(1);
const step = (what) => process.stderr.write(`  … ${what} (load ${load()})\n`);

const YARDSTICKS = { checkMs: 5, tightestMs: 5, updatesPerFrame: 1 };
const MOVES = 120;
const PUSHES = 10;
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'drag,pushes,checks,tightest').split(',').map((r) => r.trim()));

// The page is asked every 100 ms, not once a frame: a software frame of this layout takes long,
// and the driver's polling would count as the page's script.
const POLL = { polling: 100 };

/** A pointer event on the view's canvas as its listeners get it, one task each (no wait for a frame). */
function pointer(page, type, { x, y }) {
  return page.evaluate(
    ([kind, px, py]) => {
      const view = document.querySelector('[data-testid="track-canvas"] canvas');
      const buttons = kind === 'pointerup' ? 0 : 1;
      view.dispatchEvent(new PointerEvent(kind, { clientX: px, clientY: py, button: 0, buttons, bubbles: true, cancelable: true, pointerType: 'mouse', pointerId: 1, isPrimary: true }));
    },
    [type, x, y],
  );
}

async function dragBench(run) {
  const { page, invoke, hook } = run;
  // A flexible piece where the camera looks, its path edited as from its panel.
  const camera = await hook('cameraState');
  const x = Math.round(camera.target[0] * 100);
  const y = Math.round(camera.target[1] * 100) + 400;
  step('placing a flexible track');
  const id = await invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22200', position: { x: x - 300, y }, rotation: 0, altitude: 0, connections: [] });
  await page.waitForFunction((track) => window.__ferrovantaTest.editFlexPath(track), id, POLL);
  step('its path edited');
  await page.waitForFunction(() => window.__ferrovantaTest.flexPoint('n1') !== null, undefined, POLL);
  step('its nodes shown');
  // The free end pulled in and aside: the piece is laid at its full length.
  const a = await hook('flexPoint', 'n0');
  const end = await hook('flexPoint', 'n1');
  const sent = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/invoke/update_flexible_track_path')) sent.push(JSON.parse(request.postData() ?? '{}'));
  });
  await page.evaluate(() => {
    window.__frames = 0;
    window.__counting = true;
    const tick = () => {
      if (!window.__counting) return;
      window.__frames += 1;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const span = Math.hypot(end.x - a.x, end.y - a.y);
  const target = { x: a.x + (end.x - a.x) * 0.7, y: a.y + (end.y - a.y) * 0.7 - span * 0.3 };
  await pointer(page, 'pointermove', end);
  await pointer(page, 'pointerdown', end);
  // The moves sent from the page, one task every 8 ms as a fast hand gives them, without a round trip each.
  const path = [];
  for (let i = 1; i <= MOVES; i += 1) {
    const k = i / MOVES;
    path.push({ x: end.x + (target.x - end.x) * k, y: end.y + (target.y - end.y) * k });
  }
  const ms = await page.evaluate(
    (points) =>
      new Promise((resolve) => {
        const view = document.querySelector('[data-testid="track-canvas"] canvas');
        const started = performance.now();
        let i = 0;
        const next = () => {
          const p = points[i];
          view.dispatchEvent(new PointerEvent('pointermove', { clientX: p.x, clientY: p.y, button: 0, buttons: 1, bubbles: true, cancelable: true, pointerType: 'mouse', pointerId: 1, isPrimary: true }));
          i += 1;
          if (i < points.length) setTimeout(next, 8);
          else resolve(Math.round(performance.now() - started));
        };
        next();
      }),
    path,
  );
  await pointer(page, 'pointerup', target);
  step(`${MOVES} moves sent`);
  await page.waitForFunction(() => !window.__ferrovantaTest.flexState().dragging, undefined, POLL);
  const frames = await page.evaluate(() => {
    window.__counting = false;
    return window.__frames;
  });
  return { updates: sent.length, frames, commits: sent.filter((s) => s.commit).length, ms };
}

/**
 * Tracks moved one at a time through the host's command, each push then
 * checked by the page as it runs the checks after a change: the checks' own
 * milliseconds per push, as the page keeps them.
 */
async function pushBench(run) {
  const { page, invoke, hook } = run;
  const all = await invoke('get_all_tracks');
  const list = Array.isArray(all) ? all : Object.values(all);
  const runs = [];
  for (let i = 0; i < PUSHES; i += 1) {
    const track = list[(i * 7919) % list.length];
    const before = (await hook('checkTimings')).length;
    await invoke('update_track_instance', { id: track.id, position: { x: track.position.x + 10, y: track.position.y }, rotation: track.rotation });
    await page.waitForFunction((n) => window.__ferrovantaTest.checkTimings().length > n || window.__ferrovantaTest.checkTimings().length === 100, before, POLL);
    const timings = await hook('checkTimings');
    runs.push(timings[timings.length - 1]);
  }
  return runs;
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' });
  try {
    console.log(`layout checks, large layout (${run.tracks} tracks), Chromium, load average ${load()}`);
    // The drag first, on a fresh page.
    if (ROUNDS.has('drag')) {
      step('drag');
      const drag = await dragBench(run);
      const ratio = drag.updates / Math.max(1, drag.frames);
      console.log(`  drag of a flexible end over ${MOVES} pointer moves (${drag.ms} ms): ${drag.updates} updates (${drag.commits} opening an undo step) in ${drag.frames} frames = ${ratio.toFixed(2)} a frame  ${verdict(ratio, YARDSTICKS.updatesPerFrame)}`);
    }
    if (ROUNDS.has('pushes')) {
      step('pushes');
      const pushes = await pushBench(run);
      console.log(`  checks per pushed track change, as the page runs them (one track moved through the host, ${pushes.length} pushes): median ${median(pushes).toFixed(2)} ms, max ${Math.max(...pushes).toFixed(2)} ms  ${verdict(median(pushes), YARDSTICKS.checkMs)}`);
    }
    if (ROUNDS.has('checks')) {
      step('whole check');
      const checks = await run.hook('benchChecks', 10);
      console.log(`  every port raised along a wave and a baseboard round the layout (${checks.raised} raised):`);
      console.log(`    whole check, first run (sampling every track, reported only): ${checks.firstMs.toFixed(1)} ms`);
      console.log(`    checks after one track changed: median ${median(checks.runsMs).toFixed(2)} ms, max ${Math.max(...checks.runsMs).toFixed(2)} ms of ${checks.runsMs.length} (${checks.issues} issues, ${checks.chains} chains)  ${verdict(median(checks.runsMs), YARDSTICKS.checkMs)}`);
      console.log(`    the same change checked in full, interleaved: median ${median(checks.fullMs).toFixed(1)} ms (${(median(checks.fullMs) / median(checks.runsMs)).toFixed(0)}× the run after a change; reported only)`);
      console.log(`    parts of a run after a change (ms): ${Object.entries(checks.parts).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(', ')}`);
    }
    if (ROUNDS.has('tightest')) {
      step('tightest radius');
      const tightest = await run.hook('benchTightest', 50);
      console.log(`  tightest radius of a 1 m flexible track: median ${median(tightest.runsMs).toFixed(2)} ms, 95th ${percentile(tightest.runsMs, 0.95).toFixed(2)} ms (R ${tightest.radius.toFixed(1)} mm)  ${verdict(median(tightest.runsMs), YARDSTICKS.tightestMs)}`);
    }
    console.log(`  load average at the end ${load()}`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
