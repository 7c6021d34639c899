// Scenery on the large layout, in Chromium against the real headless host:
// a 12 m × 10 m board with a relief, 300 objects made through the commands
// (houses, trees, roads, fences, rivers and lakes, all on the terrain) and a
// forest of 10 m × 10 m, at the 20,000-tree cap. Script time of the forest's
// scatter and instancing, the draw calls of all the scenery, one object's
// push to its rewritten ranges, brushing under the forest (the re-posing a
// frame adds) and the water's ripple a frame.
//
//   node web/bench/scenery.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_ROUNDS=hover,water runs only those rounds after the set-up
//   (forest, draws, push, brush, water, hover; all of them by default).
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profile of the hover
//   round's pointer moves goes to <prefix>-hover.cpuprofile.

import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const YARDSTICKS = { scatterMs: 50, instanceMs: 30, drawCalls: 40, pushMs: 5, brushMs: 3, waterMs: 1, hoverMs: 2, reprojectMs: 30 };
// The page is asked every 100 ms, not once a frame: a software frame of this layout takes seconds.
const POLL = { polling: 100 };
// Buttons are clicked without waiting for them to stand still over two frames.
const CLICK = { force: true };
// Enough moves that the 95th percentile is not one slow move under load.
const HOVER_MOVES = 200;
const CAMERA_MOVES = 8;
const BRUSH_MS = 8000;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'forest,draws,push,brush,water,hover').split(',').map((r) => r.trim()));
const W = 12000;
const D = 10000;

function mulberry(seed) {
  let a = seed | 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** 300 objects over the board: 90 houses, 120 trees, 30 roads, 40 fences, 15 rivers, 5 lakes. */
function objects() {
  const random = mulberry(7);
  const at = () => ({ x: Math.round(200 + random() * (W - 400)), y: Math.round(200 + random() * (D - 400)) });
  const line = (n, step) => {
    const pts = [{ x: 0, y: 0, z: 0 }];
    let a = random() * Math.PI * 2;
    for (let i = 1; i < n; i += 1) {
      a += (random() - 0.5) * 0.8;
      pts.push({ x: Math.round(pts[i - 1].x + Math.cos(a) * step), y: Math.round(pts[i - 1].y + Math.sin(a) * step), z: 0 });
    }
    return pts;
  };
  const out = [];
  const houses = [
    { type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40, wall_color: '#e8dcc4', roof_color: '#a0442c' },
    { type: 'House', width: 137.9, depth: 114.9, floors: 4, floor_height: 34.5, roof: 'Hip', roof_pitch: 35, wall_color: '#d8c8a8', roof_color: '#5a5a62' },
    { type: 'House', width: 206.9, depth: 114.9, floors: 1, floor_height: 57.5, roof: 'Gable', roof_pitch: 20, wall_color: '#8a5a3c', roof_color: '#6e6e6e' },
  ];
  for (let i = 0; i < 90; i += 1) out.push({ kind: houses[i % 3], position: at(), rotation: Math.round(random() * 360) });
  const trees = [['Conifer', 172.4, '#2f5a32'], ['Deciduous', 137.9, '#4a7a36'], ['Poplar', 229.9, '#56803a'], ['Bush', 23, '#4f7d3a']];
  for (let i = 0; i < 120; i += 1) {
    const [variant, height, color] = trees[i % 4];
    out.push({ kind: { type: 'Tree', variant, height, color, seed: Math.floor(random() * 2147483646) }, position: at(), rotation: 0 });
  }
  for (let i = 0; i < 30; i += 1) out.push({ kind: { type: 'Road', points: line(6, 300), width: 69, color: '#4b4f55', smooth: true, center_line: 'Dashed', edge_lines: i % 2 === 0 }, position: at(), rotation: 0 });
  const styles = [['Wood', 13.8, 28.7], ['Picket', 11.5, 23], ['Wire', 16.1, 34.5], ['Wall', 23, 46], ['Hedge', 17.2, 23]];
  for (let i = 0; i < 40; i += 1) {
    const [style, height, spacing] = styles[i % 5];
    out.push({ kind: { type: 'Fence', points: line(4, 200), style, height, post_spacing: spacing }, position: at(), rotation: 0 });
  }
  for (let i = 0; i < 15; i += 1) out.push({ kind: { type: 'River', points: line(5, 400), width: 40, depth: 17.2, color: '#3f7f9c', smooth: true }, position: at(), rotation: 0 });
  for (let i = 0; i < 5; i += 1) {
    const r = 200 + random() * 200;
    const outline = Array.from({ length: 7 }, (_, k) => ({ x: Math.round(Math.cos((k / 7) * Math.PI * 2) * r), y: Math.round(Math.sin((k / 7) * Math.PI * 2) * r * 0.7), z: 0 }));
    out.push({ kind: { type: 'Lake', outline, depth: 28.7, color: '#3f7f9c', smooth: true }, position: at(), rotation: 0 });
  }
  return out;
}

const load = () => loadavg()[0].toFixed(1);

async function main() {
  const run = await openLargeLayout({}, async () => {}, GPU_COMPOSITING);
  const { page, invoke, hook } = run;
  try {
    console.log(`scenery, large layout (${run.tracks} tracks), Chromium, load average ${load()}`);
    const board = [{ x: 0, y: 0 }, { x: W, y: 0 }, { x: W, y: D }, { x: 0, y: D }];
    await invoke('set_baseboard', { baseboard: { outline: board, template: null, margin: null, edge_margins: board.map(() => null) } });
    await invoke('create_terrain', { origin: { x: 0, y: 0 }, cellSize: 15, cols: 801, rows: 668, baseboard: null });
    await page.waitForFunction(() => window.__ferrovantaTest.terrain().drawn, undefined, POLL);
    const made = objects();
    for (const o of made) await invoke('create_scenery_object', { ...o, altitude: 0, onTerrain: true });
    await page.waitForFunction((n) => window.__ferrovantaTest.scenery().objects.length >= n, made.length, POLL);

    // The forest at the cap: 100 m² at 210 per m² holds 200 per m², 20,000 trees.
    const outline = [{ x: 0, y: 0, z: 0 }, { x: 10000, y: 0, z: 0 }, { x: 10000, y: 9600, z: 0 }, { x: 0, y: 9600, z: 0 }];
    const forest = await invoke('create_scenery_object', {
      kind: { type: 'Forest', outline, density: 210, variants: ['Conifer', 'Deciduous'], min_height: 114.9, max_height: 206.9, seed: 99 },
      position: { x: 1000, y: 200 },
      rotation: 0,
      altitude: 0,
      onTerrain: true,
    });
    await page.waitForFunction((id) => window.__ferrovantaTest.scenery().objects.some((o) => o.id === id), forest, POLL);
    let probe = await hook('scenery');
    const trees = probe.objects.find((o) => o.id === forest).trees;
    console.log(`  ${probe.objects.length} objects, ${probe.stats.trees} trees (the forest ${trees}), ${probe.stats.meshes} meshes`);
    if (ROUNDS.has('forest')) {
      // The forest made again with a new seed (the panel's regenerate), each push timed on the page.
      const scatter = [probe.timings.scatterMs];
      const instancing = [probe.timings.instanceMs];
      const forestRecord = (await invoke('get_scenery')).objects.entities[forest];
      for (let seed = 100; seed < 108; seed += 1) {
        await invoke('update_scenery_object', { object: { ...forestRecord, kind: { ...forestRecord.kind, seed } } });
        await page.waitForFunction(([id, n]) => window.__ferrovantaTest.scenery().objects.some((o) => o.id === id && o.trees === n) && window.__ferrovantaTest.scenery().timings.scatterMs > 0, [forest, trees], POLL);
        probe = await hook('scenery');
        scatter.push(probe.timings.scatterMs);
        instancing.push(probe.timings.instanceMs);
      }
      console.log(`  forest scatter (${scatter.length} seeds): median ${median(scatter).toFixed(1)} ms, min ${Math.min(...scatter).toFixed(1)}, max ${Math.max(...scatter).toFixed(1)}  ${verdict(median(scatter), YARDSTICKS.scatterMs)}`);
      console.log(`  instancing its ${trees} trees: median ${median(instancing).toFixed(1)} ms, min ${Math.min(...instancing).toFixed(1)}, max ${Math.max(...instancing).toFixed(1)}  ${verdict(median(instancing), YARDSTICKS.instanceMs)}`);
    }

    const step = (what) => process.stderr.write(`  … ${what} (load ${load()})\n`);
    if (ROUNDS.has('draws')) {
      step('draw calls');
      // Draw calls: the same frame with the scenery shown and hidden (the shadow pass counts too).
      await page.getByTestId('view-3d').click(CLICK);
      await hook('lookAt', [60, -40, 90], [60, 50, 0]);
      step('camera placed');
      await hook('nextFrame');
      await hook('nextFrame');
      step('frames drawn');
      const shown = (await hook('renderer')).drawCalls;
      await page.getByTestId('display-menu-button').click(CLICK);
      await page.getByTestId('display-scenery').click(CLICK);
      await page.waitForFunction(() => window.__ferrovantaTest.scenery().objects.length === 0, undefined, POLL);
      await hook('nextFrame');
      await hook('nextFrame');
      const hidden = (await hook('renderer')).drawCalls;
      await page.getByTestId('display-scenery').click(CLICK);
      await page.getByTestId('display-menu-button').click(CLICK);
      await page.waitForFunction((n) => window.__ferrovantaTest.scenery().objects.length >= n, made.length + 1, POLL);
      await hook('nextFrame');
      console.log(`  draw calls of all the scenery: ${shown - hidden} (frame ${shown}, without scenery ${hidden})  ${verdict(shown - hidden, YARDSTICKS.drawCalls)}`);
    }

    if (ROUNDS.has('push')) {
      step('one push');
      // One house moved back and forth through the command (every push a change): the layer's sync that rewrites its ranges.
      const entities = (await invoke('get_scenery')).objects.entities;
      const houseRecord = Object.values(entities).find((o) => o.kind.type === 'House');
      const pushes = [];
      for (let i = 0; i < 20; i += 1) {
        const moved = { ...houseRecord, position: { x: houseRecord.position.x + (i % 2 === 0 ? 10 : 0), y: houseRecord.position.y } };
        await invoke('update_scenery_object', { object: moved });
        await page.waitForFunction(
          ([id, x]) => window.__ferrovantaTest.scenery().objects.some((o) => o.id === id && Math.abs((o.box.minX + o.box.maxX) / 2 - x) < 1e-6),
          [houseRecord.id, moved.position.x],
          POLL,
        ).catch(() => null);
        pushes.push((await hook('scenery')).timings.syncMs);
      }
      console.log(`  one object's push to its rewritten ranges: median ${median(pushes).toFixed(2)} ms, max ${Math.max(...pushes).toFixed(2)} ms  ${verdict(median(pushes), YARDSTICKS.pushMs)}`);
    }

    if (ROUNDS.has('brush')) {
      step('brushing');
      // Brushing under the forest, in plan: what setting the scenery down again adds a frame.
      await page.getByTestId('view-2d').click(CLICK);
      await page.waitForFunction(() => window.__ferrovantaTest.cameraState()?.is_3d === false, undefined, POLL);
      await hook('lookAt', [60, 50, 20], [60, 50, 0], 9);
      await hook('nextFrame');
      if ((await page.getByTestId('terrain-tool-terrain_raise').count()) === 0) await page.locator('[data-section="scenery"] .fvu-section-header').click(CLICK);
      await page.getByTestId('terrain-tool-terrain_raise').click(CLICK);
      await page.getByTestId('terrain-radius').fill('0.5');
      await page.getByTestId('terrain-strength').fill('100');
      probe = await hook('scenery');
      const reposeCount = probe.reposeMs.length;
      const centre = await hook('planPoint', 6000, 5000);
      await page.mouse.move(centre.x, centre.y);
      await page.mouse.down();
      const started = Date.now();
      for (let k = 1; Date.now() - started < BRUSH_MS; k += 1) await page.mouse.move(centre.x + Math.cos(k / 15) * 120, centre.y + Math.sin(k / 15) * 80);
      // The frames of the stroke itself, before the patch is sent and its push comes back.
      const brush = (await hook('scenery')).reposeMs.slice(reposeCount);
      const brushFrames = (await hook('terrain')).timings.frameMs.length;
      await page.mouse.up();
      await page.waitForFunction((n) => window.__ferrovantaTest.terrain().timings.patchMs.length > 0 && window.__ferrovantaTest.scenery().reposeMs.length >= n, reposeCount + brush.length, POLL);
      await hook('nextFrame');
      probe = await hook('scenery');
      const afterPush = probe.reposeMs.slice(reposeCount + brush.length);
      if (brush.length > 0) {
        console.log(`  brushing ${BRUSH_MS / 1000} s under the forest: ${brush.length} frames re-posed (${brushFrames} brush frames in all), median ${median(brush).toFixed(2)} ms, 95th ${percentile(brush, 0.95).toFixed(2)} ms a frame  ${verdict(median(brush), YARDSTICKS.brushMs)}`);
      } else {
        // No frame of the stroke was drawn (a software renderer takes longer than the stroke for one):
        // what a frame would add, setting the scenery down again over the brush's reach, 30 times.
        const reach = 50; // the radius the stroke above was given (slider 0.5 of 5…500 mm)
        const runs = await hook('benchSceneryRepose', { minX: 6000 - reach, minY: 5000 - reach, maxX: 6000 + reach, maxY: 5000 + reach }, 30);
        console.log(`  brushing ${BRUSH_MS / 1000} s under the forest: no brush frame drawn; setting down again over the brush's reach without drawing: median ${median(runs).toFixed(2)} ms, 95th ${percentile(runs, 0.95).toFixed(2)} ms  ${verdict(median(runs), YARDSTICKS.brushMs)}`);
      }
      console.log(`    after the stroke's push: ${afterPush.length} re-posings, ${afterPush.map((v) => v.toFixed(1)).join(', ') || 'none'} ms`);
      await page.keyboard.press('Escape');
    }

    if (ROUNDS.has('water')) {
      step('water');
      // The ripple: frames drawn for 3 s with only the water asking for them.
      const waterBefore = (await hook('scenery')).waterMs.length;
      await page.getByTestId('view-3d').click(CLICK);
      await page.waitForTimeout(3000);
      probe = await hook('scenery');
      const water = probe.waterMs.slice(waterBefore);
      console.log(`  water animation: ${water.length} frames in 3 s (at most 30 a second), median ${median(water).toFixed(3)} ms, max ${Math.max(...water).toFixed(3)} ms a frame  ${verdict(median(water), YARDSTICKS.waterMs)}`);
    }

    if (ROUNDS.has('hover')) {
      step('hover');
      // Hover over the scenery in 3D with the whole forest in view: each pointer move's whole pick
      // (tracks, then the landscape outlines), and the outlines projected again after each camera move.
      await page.getByTestId('view-3d').click(CLICK);
      await page.waitForFunction(() => window.__ferrovantaTest.cameraState()?.is_3d === true, undefined, POLL);
      await hook('lookAt', [60, -40, 90], [60, 50, 0]);
      const canvas = await page.getByTestId('track-canvas').boundingBox();
      const spot = (k) => ({ x: canvas.x + canvas.width * (0.15 + (0.7 * ((k * 37) % 101)) / 101), y: canvas.y + canvas.height * (0.15 + (0.7 * ((k * 53) % 97)) / 97) });
      // A pointer move on the view's canvas as its listeners get it, one task each. Chromium holds a move
      // from the mouse until the next frame, and a frame of the 20,000-tree forest under software WebGL
      // takes many seconds: the listeners' work is the same, without that wait.
      const moveTo = ({ x, y }) =>
        page.evaluate(([px, py]) => {
          const view = document.querySelector('[data-testid="track-canvas"] canvas');
          view.dispatchEvent(new PointerEvent('pointermove', { clientX: px, clientY: py, bubbles: true, cancelable: true, pointerType: 'mouse', isPrimary: true }));
        }, [x, y]);
      await moveTo(spot(0));
      const before = await hook('landscapeTimings');
      const hoverBefore = (await hook('pickingTimings')).hoverMs.length;
      const hoverLoad = load();
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Performance.enable');
      const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
      if (PROFILE) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
        await cdp.send('Profiler.start');
      }
      const scriptBefore = await script();
      for (let k = 1; k <= HOVER_MOVES; k += 1) await moveTo(spot(k));
      const scriptPerMove = ((await script()) - scriptBefore) / HOVER_MOVES;
      if (PROFILE) writeFileSync(`${PROFILE}-hover.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
      const afterHover = await hook('landscapeTimings');
      const picks = afterHover.hoverMs.slice(before.hoverMs.length);
      const hovers = (await hook('pickingTimings')).hoverMs.slice(hoverBefore);
      const spread = (values, digits) => `median ${median(values).toFixed(digits)} ms, 95th ${percentile(values, 0.95).toFixed(digits)} ms, max ${Math.max(...values).toFixed(digits)} ms`;
      console.log(`  hover pick, ${HOVER_MOVES} pointer moves (load ${hoverLoad} to ${load()}): ${picks.length} landscape picks, ${spread(picks, 3)}`);
      console.log(`    the whole hover step, ${hovers.length} moves: ${spread(hovers, 3)}  ${verdict(percentile(hovers, 0.95), YARDSTICKS.hoverMs)}`);
      console.log(`    main-thread script per move, the views' updates and the frames drawn meanwhile included: ${scriptPerMove.toFixed(2)} ms (reported only)`);
      // The pointer moved straight after each turn of the camera: its move projects the outlines again
      // for the camera as it now stands, without waiting for the software renderer to draw the turn.
      for (let k = 0; k < CAMERA_MOVES; k += 1) {
        await hook('orbit', 0.05);
        await moveTo(spot(k));
      }
      const projections = (await hook('landscapeTimings')).reprojectMs.slice(afterHover.reprojectMs.length);
      console.log(`  re-projection after a camera move: ${projections.length} of ${CAMERA_MOVES} moves, median ${median(projections).toFixed(2)} ms, max ${Math.max(...projections).toFixed(2)} ms  ${verdict(Math.max(...projections), YARDSTICKS.reprojectMs)}`);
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
