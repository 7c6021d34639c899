// The layout checks and flexible shaping on the large layout, in Chromium
// against the real headless host: the script time of the whole check (every
// port raised along a wave and a baseboard round the layout, so every check has
// work), the tightest radius of a 1 m flexible track, and the updates a fast
// drag of a flexible track's node sends against the animation frames it spans.
//
//   node web/bench/checks.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const YARDSTICKS = { checkMs: 150, tightestMs: 5, updatesPerFrame: 1 };
const MOVES = 120;

async function dragBench(run) {
  const { page, invoke, hook } = run;
  // A flexible piece where the camera looks, its path edited as from its panel.
  const camera = await hook('cameraState');
  const x = Math.round(camera.target[0] * 100);
  const y = Math.round(camera.target[1] * 100) + 400;
  const id = await invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22200', position: { x: x - 300, y }, rotation: 0, altitude: 0, connections: [] });
  await page.waitForFunction((track) => window.__ferrovantaTest.editFlexPath(track), id);
  await page.waitForFunction(() => window.__ferrovantaTest.flexPoint('n1') !== null);
  const canvas = await page.getByTestId('track-canvas').boundingBox();
  // The free end pulled in and aside: the piece is laid at its full length.
  const a = await hook('flexPoint', 'n0');
  const end = await hook('flexPoint', 'n1');
  const drags = [];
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
  await page.mouse.move(end.x, end.y);
  await page.mouse.down();
  const started = Date.now();
  for (let i = 1; i <= MOVES; i += 1) {
    const k = i / MOVES;
    await page.mouse.move(end.x + (target.x - end.x) * k, end.y + (target.y - end.y) * k);
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => {
    window.__counting = false;
    return window.__frames;
  });
  drags.push({ ms: Date.now() - started });
  await page.waitForFunction(() => !window.__ferrovantaTest.flexState().dragging);
  return { updates: sent.length, frames, commits: sent.filter((s) => s.commit).length, ms: drags[0].ms, inView: canvas !== null };
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' });
  try {
    // The drag first, on a fresh page.
    const drag = await dragBench(run);
    const checks = await run.hook('benchChecks', 10);
    const tightest = await run.hook('benchTightest', 50);
    console.log(`layout checks, large layout (${run.tracks} tracks, ${checks.raised} raised), Chromium`);
    console.log(`  whole check, first run (sampling every track, reported only): ${checks.firstMs.toFixed(1)} ms`);
    console.log(`  whole check after one track changed: median ${median(checks.runsMs).toFixed(1)} ms, max ${Math.max(...checks.runsMs).toFixed(1)} ms of ${checks.runsMs.length} (${checks.issues} issues, ${checks.chains} chains)  ${verdict(median(checks.runsMs), YARDSTICKS.checkMs)}`);
    console.log(`  parts of a run (ms): ${Object.entries(checks.parts).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')}`);
    console.log(`  tightest radius of a 1 m flexible track: median ${median(tightest.runsMs).toFixed(2)} ms, 95th ${percentile(tightest.runsMs, 0.95).toFixed(2)} ms (R ${tightest.radius.toFixed(1)} mm)  ${verdict(median(tightest.runsMs), YARDSTICKS.tightestMs)}`);
    const ratio = drag.updates / Math.max(1, drag.frames);
    console.log(`  drag of a flexible end over ${MOVES} pointer moves (${drag.ms} ms): ${drag.updates} updates (${drag.commits} opening an undo step) in ${drag.frames} frames = ${ratio.toFixed(2)} a frame  ${verdict(ratio, YARDSTICKS.updatesPerFrame)}`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
