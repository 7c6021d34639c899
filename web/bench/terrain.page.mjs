// The relief on the large layout, in Chromium against the real headless host:
// grids made through the commands (the 12 m × 10 m board, 801 × 668 nodes,
// and the largest allowed, 1,000 × 1,000 at 100 mm); the decode of the pushed
// grid, the first mesh, 5 s of real-pointer brushing at radius 500 and
// strength 1, the patch at release, the pointer ray, and the margin band of a
// 64-corner board. Brushing is reported as the script of each whole frame
// drawn while the stroke is held (every frame callback and the render with its
// uploads: the yardstick's figure) with the render call's share, the brush's own step in it, and all the
// page's script during the stroke (pointer events too) per frame drawn. Under
// software WebGL a frame of the large layout takes long to draw, so the stroke
// gives few frames; each one's script is timed all the same.
//
//   node web/bench/terrain.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profile of each grid's
//   stroke goes to <prefix>-terrain-<cols>x<rows>.cpuprofile.
//   FERROVANTA_BENCH_ROUNDS=board,largest,band: only these rounds (all three
//   unless told).

import { writeFileSync } from 'node:fs';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const YARDSTICKS = { decodeMs: 30, meshMs: 250, frameMs: 6, patchMs: 50, rayMs: 1, bandMs: 20 };
const BRUSH_MS = 5000;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'board,largest,band').split(',').map((round) => round.trim()));
// A software frame of the large layout with a relief can take seconds: the stroke is held past 5 s
// until this many frames were drawn (or the cap), so that the median is one of frames.
const BRUSH_FRAMES = 12;
const BRUSH_CAP_MS = 120_000;

async function grid(run, label, board, cell) {
  const { page, invoke, hook } = run;
  const before = (await hook('terrain')).timings;
  const counts = { decode: before.decodeMs.length, mesh: before.meshMs.length, frame: before.frameMs.length, strokeFrame: before.strokeFrameMs?.length ?? 0, strokeRender: before.strokeRenderMs?.length ?? 0, patch: before.patchMs.length, ray: before.rayMs.length };
  await invoke('delete_terrain').catch(() => null);
  await invoke('set_baseboard', { baseboard: { outline: board, template: null, margin: null, edge_margins: board.map(() => null) } });
  const x1 = Math.max(...board.map((p) => p.x));
  const y1 = Math.max(...board.map((p) => p.y));
  const cols = Math.ceil(x1 / cell) + 1;
  const rows = Math.ceil(y1 / cell) + 1;
  await invoke('create_terrain', { origin: { x: 0, y: 0 }, cellSize: cell, cols, rows, baseboard: null });
  await page.waitForFunction((n) => window.__ferrovantaTest.terrain().drawn && window.__ferrovantaTest.terrain().timings.meshMs.length > n, counts.mesh);
  // The plan over the whole relief, the raise brush at its largest and strongest.
  await page.getByTestId('view-2d').click();
  await page.waitForFunction(() => window.__ferrovantaTest.cameraState()?.is_3d === false);
  const zoom = Math.min(1280 / (x1 / 100), 800 / (y1 / 100)) * 0.8;
  await hook('lookAt', [x1 / 200, y1 / 200, 20], [x1 / 200, y1 / 200, 0], zoom);
  await hook('nextFrame');
  if ((await page.getByTestId('terrain-tool-terrain_raise').count()) === 0) await page.locator('[data-section="scenery"] .fvu-section-header').click();
  const tile = page.getByTestId('terrain-tool-terrain_raise');
  if ((await tile.getAttribute('data-active')) === null) await tile.click();
  await page.getByTestId('terrain-radius').fill('1');
  await page.getByTestId('terrain-strength').fill('100');
  const centre = await hook('planPoint', x1 / 2, y1 / 2);
  await page.mouse.move(centre.x, centre.y);
  await page.mouse.down();
  if (PROFILE) {
    await run.cdp.send('Profiler.enable');
    await run.cdp.send('Profiler.start');
  }
  const scriptBefore = await run.scriptMs();
  const started = Date.now();
  let k = 0;
  const drawn = async () => {
    const t = (await hook('terrain')).timings;
    return t.strokeFrameMs ? t.strokeFrameMs.length - counts.strokeFrame : t.frameMs.length - counts.frame;
  };
  while (Date.now() - started < BRUSH_MS || (Date.now() - started < BRUSH_CAP_MS && (await drawn()) < BRUSH_FRAMES)) {
    k += 1;
    const a = k / 15;
    await page.mouse.move(centre.x + Math.cos(a) * 150, centre.y + Math.sin(a) * 100);
  }
  const heldMs = Date.now() - started;
  // The stroke's frames before the release (the patch and its push are timed on their own).
  const held = (await hook('terrain')).timings;
  const strokeScript = (await run.scriptMs()) - scriptBefore;
  if (PROFILE) writeFileSync(`${PROFILE}-terrain-${cols}x${rows}.cpuprofile`, JSON.stringify((await run.cdp.send('Profiler.stop')).profile));
  await page.mouse.up();
  await page.waitForFunction((n) => window.__ferrovantaTest.terrain().timings.patchMs.length > n, counts.patch);
  const after = (await hook('terrain')).timings;
  const frames = held.frameMs.slice(counts.frame);
  const wholeFrames = (held.strokeFrameMs ?? []).slice(counts.strokeFrame);
  const renders = (held.strokeRenderMs ?? []).slice(counts.strokeRender);
  const outside = wholeFrames.map((ms, i) => ms - (renders[i] ?? 0));
  const rays = after.rayMs.slice(counts.ray);
  const decode = after.decodeMs.slice(counts.decode);
  console.log(`  ${label}: ${cols} × ${rows} nodes of ${cell} mm`);
  console.log(`    decode of the pushed grid: ${Math.max(...decode).toFixed(1)} ms  ${verdict(Math.max(...decode), YARDSTICKS.decodeMs)}`);
  console.log(`    first mesh: ${after.meshMs[counts.mesh].toFixed(1)} ms  ${verdict(after.meshMs[counts.mesh], YARDSTICKS.meshMs)}`);
  console.log(`    brushing ${(heldMs / 1000).toFixed(1)} s at radius 500: ${wholeFrames.length} frames, script of a whole frame median ${median(wholeFrames).toFixed(2)} ms, 95th ${percentile(wholeFrames, 0.95).toFixed(2)} ms (60 fps needs ≤ 16.7 ms)  ${verdict(median(wholeFrames), YARDSTICKS.frameMs)}`);
  console.log(`      the render call in it median ${median(renders).toFixed(2)} ms (under software WebGL it waits there for the frame before), the rest of the frame median ${median(outside).toFixed(2)} ms`);
  console.log(`      the brush's step in it median ${median(frames).toFixed(2)} ms, 95th ${percentile(frames, 0.95).toFixed(2)} ms; all the page's script during the stroke ${strokeScript.toFixed(0)} ms, ${(strokeScript / Math.max(1, wholeFrames.length)).toFixed(1)} ms per frame drawn`);
  console.log(`    patch at release: ${after.patchMs[after.patchMs.length - 1].toFixed(1)} ms  ${verdict(after.patchMs[after.patchMs.length - 1], YARDSTICKS.patchMs)}`);
  console.log(`    pointer ray: median ${median(rays).toFixed(3)} ms, max ${Math.max(...rays).toFixed(3)} ms  ${verdict(median(rays), YARDSTICKS.rayMs)}`);
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, async () => {}, GPU_COMPOSITING);
  try {
    const cdp = await run.context.newCDPSession(run.page);
    await cdp.send('Performance.enable');
    run.cdp = cdp;
    run.scriptMs = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
    console.log(`relief, large layout (${run.tracks} tracks), Chromium`);
    const rect = (w, d) => [{ x: 0, y: 0 }, { x: w, y: 0 }, { x: w, y: d }, { x: 0, y: d }];
    if (ROUNDS.has('board')) await grid(run, '12 m × 10 m board', rect(12000, 10000), 15);
    if (ROUNDS.has('largest')) await grid(run, 'the largest grid', rect(99900, 99900), 100);
    if (ROUNDS.has('band')) {
      const band = await run.hook('benchMarginBand', 20);
      console.log(`  margin band of 64 corners: median ${median(band).toFixed(2)} ms, max ${Math.max(...band).toFixed(2)} ms  ${verdict(median(band), YARDSTICKS.bandMs)}`);
    }
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
