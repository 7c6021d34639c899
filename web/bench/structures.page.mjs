// Track structures and earthworks on the large layout, in Chromium against
// the real headless host: a relief made over the layout's frame by the
// creation rule (the terrain section's button), hills and valleys under a
// quarter of the tracks (half of them forced), an eighth of the tracks raised
// by 100 mm, all through the commands (once the page, after the load and the
// new terrain, went quiet and the engine's first memory-reducing collection
// came, reported apart). Then the full rebuild (worker time),
// the detection alone, the page's share of taking a rebuild over, the
// structure meshes, long tasks on the main thread (judged by the thread's own
// processor time in each task, from a trace; the wall clock's beside), and 5 s of real-pointer
// brushing beside a track at radius 200 mm (the script of each whole frame
// drawn while the stroke is held, by the thread's own time; the page's own
// wall-clock timing of it, the render call's share and the brush's own step in
// it beside; and the rebuilds' pace meanwhile). Last, the same eighth of
// the tracks raised by another 100 mm in one command, alone (again once the
// page went quiet and the collection of what the stroke left came): its longest
// main-thread task and the page's script until the rebuild it starts is in.
//
//   node web/bench/structures.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_ROUNDS=raise runs only those rounds after the relief and
//   the first raise, which always run (brush, raise; both by default).
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profiles of the new
//   relief's push and rebuilds (main thread), of the stroke and of the second
//   raise go to <prefix>-structures-relief.cpuprofile,
//   <prefix>-structures-brush.cpuprofile and <prefix>-structures-raise.cpuprofile.

import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, quietCollection, recordWebGLWaits, tracedTasks, verdict } from './hostPage.mjs';

const YARDSTICKS = { rebuildMs: 1000, detectMs: 200, applyMs: 16, meshMs: 100, longTaskMs: 50, brushFrameMs: 8 };
// After the raise's rebuild is in, the page is watched this long for the work that follows it (halos, checks in idle time).
const RAISE_TAIL_MS = 2000;
const BRUSH_MS = 5000;
// A software frame of a large relief can take long: the stroke is held past 5 s until this many frames were drawn (or the cap).
const BRUSH_FRAMES = 12;
const BRUSH_CAP_MS = 120_000;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'brush,raise').split(',').map((r) => r.trim()));

/**
 * Lets the page go quiet until the engine's memory-reducing collection of what
 * the work before left behind came (or a minute passed: it may have come
 * already), and prints its pauses: such a collection runs once the page is
 * quiet, a while after the work that made the garbage, so it would otherwise
 * fall in whichever round comes next.
 */
async function quietRound(run, page, what) {
  const session = await run.context.newCDPSession(page);
  const pauses = await quietCollection(session, { capMs: 60_000 });
  await session.detach();
  const list = pauses.map((p) => `${p.thread.toFixed(0)} ms of the thread's own time (wall ${p.wall.toFixed(0)} ms)`).join(', ');
  console.log(`  ${what} memory-reducing collections, once the page went quiet (reported only): ${pauses.length === 0 ? 'none within a minute' : list}`);
}

const settled = (page) =>
  page.waitForFunction(() => {
    const s = window.__ferrovantaTest.structures();
    return !s.busy && s.timings.workerMs.length > 0;
  }, null, { timeout: 600_000 });

async function main() {
  const run = await openLargeLayout(
    { reducedMotion: 'reduce' },
    async ({ page }) => {
      // Every main-thread task over 50 ms, from here on, and every WebGL call
      // that blocked for over a millisecond (a wait for the software GPU that
      // falls inside the page's task).
      await page.evaluate(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => list.getEntries().forEach((e) => window.__longTasks.push({ start: e.startTime, duration: e.duration }))).observe({ type: 'longtask', buffered: false });
      });
      await page.evaluate(recordWebGLWaits);
    },
    GPU_COMPOSITING,
  );
  const { page, invoke, hook } = run;
  try {
    console.log(`structures and earthworks, large layout (${run.tracks} tracks), Chromium, load average ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
    await invoke('set_interaction_mode', { mode: 'Edit' });
    // The layout's own relief gives way to one made by the creation rule.
    await invoke('delete_terrain').catch(() => null);
    await page.waitForFunction(() => !window.__ferrovantaTest.terrain().drawn, null, { timeout: 600_000 });
    if ((await page.getByTestId('terrain-create').count()) === 0) await page.locator('[data-section="scenery"] .fvu-section-header').click();
    await page.getByTestId('terrain-create').click();
    await page.waitForFunction(() => window.__ferrovantaTest.terrain().drawn, null, { timeout: 600_000 });
    const terrain = (await invoke('get_scenery')).terrain;
    const { origin, cell_size: cell, cols, rows } = terrain;

    // Hills and valleys round every fourth track, every other one forced; every eighth track up by 100 mm.
    const tracks = Object.values(await invoke('get_all_tracks'));
    const heights = Buffer.alloc(cols * rows * 2);
    const free = Buffer.alloc(cols * rows);
    const radius = 250;
    tracks.forEach((track, k) => {
      if (k % 4 !== 0) return;
      const sign = (k / 4) % 2 === 0 ? 1 : -1;
      const forced = (k / 8) % 2 < 1;
      const c0 = Math.max(0, Math.floor((track.position.x - radius - origin.x) / cell));
      const c1 = Math.min(cols - 1, Math.ceil((track.position.x + radius - origin.x) / cell));
      const r0 = Math.max(0, Math.floor((track.position.y - radius - origin.y) / cell));
      const r1 = Math.min(rows - 1, Math.ceil((track.position.y + radius - origin.y) / cell));
      for (let row = r0; row <= r1; row += 1) {
        for (let col = c0; col <= c1; col += 1) {
          const d = Math.hypot(origin.x + col * cell - track.position.x, origin.y + row * cell - track.position.y);
          if (d >= radius) continue;
          const i = row * cols + col;
          const h = sign * 120 * (0.5 + 0.5 * Math.cos((Math.PI * d) / radius));
          if (Math.abs(h) > Math.abs(heights.readInt16LE(2 * i) / 10)) {
            heights.writeInt16LE(Math.round(h * 10), 2 * i);
            free[i] = forced ? 1 : 0;
          }
        }
      }
    });
    // The page goes quiet before the rounds, as it does once a user has opened the layout and made the
    // terrain: the engine's first memory-reducing collection after the load then comes here, and its pause
    // (the load's grown heap given back) is reported apart instead of falling in the relief's round by chance.
    await quietRound(run, page, "the load's");
    const before = await hook('structures');
    const longBefore = await page.evaluate(() => window.__longTasks.length);
    const reliefCdp = PROFILE ? await run.context.newCDPSession(page) : null;
    if (reliefCdp) {
      await reliefCdp.send('Profiler.enable');
      await reliefCdp.send('Profiler.start');
    }
    const traceCdp = await run.context.newCDPSession(page);
    const { tasks: reliefOwn, marks: reliefMarks } = await tracedTasks(traceCdp, async () => {
      await page.evaluate(() => performance.mark('bench-relief'));
      await invoke('apply_terrain_patch', { col: 0, row: 0, cols, rows, heights: heights.toString('base64'), free: free.toString('base64') });
      await invoke('set_tracks_altitude', { ids: tracks.filter((_, k) => k % 8 === 4).map((t) => t.id), altitude: 100 });
      await page.waitForFunction((n) => window.__ferrovantaTest.structures().timings.started > n, before.timings.started, { timeout: 600_000 });
      await settled(page);
      await page.evaluate(() => performance.mark('bench-settled'));
      await hook('nextFrame');
    });
    // Read before the whole reply (every group) is asked for: building and sending it is the driver's task, not the page's.
    const longTasks = await page.evaluate(() =>
      window.__longTasks.map(({ start, duration }) => {
        let waited = 0;
        const waits = window.__glWaits;
        for (let k = 0; k < waits.length; k += 2) waited += Math.max(0, Math.min(waits[k + 1], start + duration) - Math.max(waits[k], start));
        return { duration, own: duration - waited };
      }),
    );
    const long = longTasks.map((t) => t.duration);
    const after = await hook('structures');
    if (reliefCdp) writeFileSync(`${PROFILE}-structures-relief.cpuprofile`, JSON.stringify((await reliefCdp.send('Profiler.stop')).profile));
    const last = (list) => list[list.length - 1];
    const groups = after.groups;
    const kinds = {};
    for (const g of groups) kinds[g.auto] = (kinds[g.auto] ?? 0) + 1;
    console.log(`  ${cols} × ${rows} nodes of ${cell} mm; ${groups.length} groups (${Object.entries(kinds).map(([k, n]) => `${n} ${k}`).join(', ')})`);
    console.log(`  full rebuild (worker): ${last(after.timings.workerMs).toFixed(0)} ms  ${verdict(last(after.timings.workerMs), YARDSTICKS.rebuildMs)}`);
    console.log(`  detection alone: ${last(after.timings.detectMs).toFixed(1)} ms  ${verdict(last(after.timings.detectMs), YARDSTICKS.detectMs)}`);
    console.log(`  taking a rebuild over (main thread): max ${Math.max(...after.timings.applyMs).toFixed(1)} ms  ${verdict(Math.max(...after.timings.applyMs), YARDSTICKS.applyMs)}`);
    console.log(`  structure meshes (worker): last ${last(after.timings.meshMs).toFixed(1)} ms, max ${Math.max(...after.timings.meshMs).toFixed(1)} ms  ${verdict(Math.max(...after.timings.meshMs), YARDSTICKS.meshMs)}; triangles ${Object.entries(after.buckets).map(([b, n]) => `${n} ${b}`).join(', ')}`);
    const tasks = (list) => `${list.length}${list.length ? ` (longest ${Math.max(...list).toFixed(0)} ms)` : ''}`;
    // Judged by the thread's own time in each task; the wall clock's long tasks are reported beside.
    const ownOver = (list) => list.map((t) => t.thread).filter((ms) => ms > YARDSTICKS.longTaskMs);
    const longestOwn = (list) => Math.max(0, ...list.map((t) => t.thread));
    // Reported only: how much of each task over the yardstick was the engine's garbage collection, and (for the
    // new relief) when it ran: from the commands on, and from the moment the rebuild was in.
    const collected = (list, marks = []) => {
      const over = list.filter((t) => t.thread > YARDSTICKS.longTaskMs);
      if (over.length === 0) return;
      const from = marks.find((m) => m.name === 'bench-relief')?.at;
      const done = marks.find((m) => m.name === 'bench-settled')?.at;
      const when = (t) =>
        from === undefined || done === undefined ? '' : `, at ${((t.at - from) / 1000).toFixed(1)} s, ${t.at < done ? `${((done - t.at) / 1000).toFixed(1)} s before` : `${((t.at - done) / 1000).toFixed(1)} s after`} the rebuild was in`;
      const what = (t) => `${t.thread.toFixed(0)} ms, of it the engine's garbage collection ${t.gc.toFixed(0)} ms${t.fullGc ? ' (a full collection\'s pause)' : ''}${when(t)}`;
      console.log(`    those tasks (reported only): ${over.map(what).join('; ')}`);
    };
    console.log(
      `  main-thread tasks from the new relief on (its push, the rebuilds, the meshes) over 50 ms of the thread's own time: ${tasks(ownOver(reliefOwn))}  ${verdict(longestOwn(reliefOwn), YARDSTICKS.longTaskMs)} (the longest ${longestOwn(reliefOwn).toFixed(0)} ms)`,
    );
    collected(reliefOwn, reliefMarks);
    console.log(`    by the wall clock (reported only): over 50 ms since the load ${tasks(long)}; from the new relief on ${tasks(long.slice(longBefore))}`);
    const reliefTasks = longTasks.slice(longBefore);
    if (reliefTasks.length > 0) {
      console.log(`    those from the new relief on without their waits in WebGL calls for the software GPU (reported only): ${reliefTasks.map((t) => `${t.duration.toFixed(0)} → ${t.own.toFixed(0)} ms`).join(', ')}`);
    }

    // In plan, over a raised track: where the brush works and the second raise is watched from.
    await page.getByTestId('view-2d').click();
    await page.waitForFunction(() => window.__ferrovantaTest.cameraState()?.is_3d === false);
    const target = tracks.find((_, k) => k % 8 === 4) ?? tracks[0];
    await hook('lookAt', [target.position.x / 100, target.position.y / 100, 20], [target.position.x / 100, target.position.y / 100, 0], 60);
    await hook('nextFrame');
    let cdp = null;
    if (ROUNDS.has('brush')) {
      // Brushing beside a raised track at radius 200 mm, strength 1, in plan.
      await page.getByTestId('terrain-tool-terrain_raise').click();
      await page.getByTestId('terrain-radius').fill(String(Math.log(200 / 5) / Math.log(100)));
      await page.getByTestId('terrain-strength').fill('100');
      const at = await hook('planPoint', target.position.x + 120, target.position.y);
      await page.evaluate(() => {
        window.__longTasks = [];
      });
      const t0 = await hook('terrain');
      // Only the timings: the whole reply (every group) would cost the page a long task of its own.
      const structureTimings = () => page.evaluate(() => {
        const { started, workerMs } = window.__ferrovantaTest.structures().timings;
        return { timings: { started, workerMs: [...workerMs] } };
      });
      const s0 = await structureTimings();
      const count = (t) => ({ step: t.timings.frameMs.length, frame: t.timings.strokeFrameMs.length, render: t.timings.strokeRenderMs.length });
      const c0 = count(t0);
      const started0 = s0.timings.started;
      await page.mouse.move(at.x, at.y);
      await page.mouse.down();
      cdp = PROFILE ? await run.context.newCDPSession(page) : null;
      if (cdp) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.start');
      }
      // Held past 5 s until a dozen frames were drawn (a software frame of a large relief can take long).
      const startedAt = Date.now();
      const drawn = async () => (await hook('terrain')).timings.strokeFrameMs.length - c0.frame;
      const { tasks: brushOwn, frames: brushFrames } = await tracedTasks(
        traceCdp,
        async () => {
          let k = 0;
          while (Date.now() - startedAt < BRUSH_MS || (Date.now() - startedAt < BRUSH_CAP_MS && (await drawn()) < BRUSH_FRAMES)) {
            k += 1;
            await page.mouse.move(at.x + Math.cos(k / 10) * 30, at.y + Math.sin(k / 10) * 30);
          }
        },
        { frames: true },
      );
      const heldMs = Date.now() - startedAt;
      const t1 = await hook('terrain');
      const s1 = await structureTimings();
      if (cdp) writeFileSync(`${PROFILE}-structures-brush.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
      await page.mouse.up();
      const frames = t1.timings.strokeFrameMs.slice(c0.frame);
      const renders = t1.timings.strokeRenderMs.slice(c0.render);
      const steps = t1.timings.frameMs.slice(c0.step);
      const rebuilds = s1.timings.started - started0;
      const worker = s1.timings.workerMs.slice(-Math.max(1, rebuilds));
      const pace = Math.max(50, 5 * median(worker));
      // Each long task with its waits in WebGL calls (past each call's first millisecond) left out, as for the raise.
      const brushTasks = await page.evaluate(() =>
        window.__longTasks.map(({ start, duration }) => {
          let waited = 0;
          const waits = window.__glWaits;
          for (let k = 0; k < waits.length; k += 2) waited += Math.max(0, Math.min(waits[k + 1], start + duration) - Math.max(waits[k], start));
          return { duration, own: duration - waited };
        }),
      );
      const brushLong = brushTasks.map((t) => t.duration);
      // Judged: each frame's callbacks by the thread's own time (from the trace); the page's own timing of
      // the same frames (wall clock, from the loop's first callback to after the render) beside.
      const ownFrames = brushFrames.map((f) => f.thread);
      console.log(
        `  brushing ${(heldMs / 1000).toFixed(1)} s beside a track at radius 200: ${ownFrames.length} frames, script of a whole frame by the thread's own time median ${median(ownFrames).toFixed(2)} ms, 95th ${percentile(ownFrames, 0.95).toFixed(2)} ms  ${verdict(median(ownFrames), YARDSTICKS.brushFrameMs)}`,
      );
      console.log(
        `    by the wall clock in the page (reported only): ${frames.length} frames, median ${median(frames).toFixed(2)} ms, 95th ${percentile(frames, 0.95).toFixed(2)} ms; the render call in it median ${median(renders).toFixed(2)} ms; the brush's step median ${median(steps).toFixed(2)} ms, 95th ${percentile(steps, 0.95).toFixed(2)} ms`,
      );
      console.log(
        `    rebuilds meanwhile: ${rebuilds} (worker median ${median(worker).toFixed(0)} ms; the pace allows one per max(50 ms, 5 × that) = ${pace.toFixed(0)} ms, ${Math.floor(heldMs / pace) + 1} in the stroke at most); main-thread tasks over 50 ms of the thread's own time: ${tasks(ownOver(brushOwn))}  ${verdict(longestOwn(brushOwn), YARDSTICKS.longTaskMs)}`,
      );
      collected(brushOwn);
      console.log(`    by the wall clock (reported only): main-thread tasks over 50 ms ${tasks(brushLong)}`);
      if (brushTasks.length > 0) {
        console.log(`    those tasks without their waits in WebGL calls for the software GPU (reported only): ${brushTasks.map((t) => `${t.duration.toFixed(0)} → ${t.own.toFixed(0)} ms`).join(', ')}`);
      }
    }

    if (ROUNDS.has('raise')) {
      // The same eighth up by another 100 mm, once the stroke's rebuilds are in.
      await settled(page);
      // As before the relief: the collection that gives back what the stroke left comes before the round, reported apart.
      await quietRound(run, page, "the stroke's");
      const raised = tracks.filter((_, k) => k % 8 === 4).map((t) => t.id);
      const raiseCdp = cdp ?? (await run.context.newCDPSession(page));
      if (PROFILE && !cdp) await raiseCdp.send('Profiler.enable');
      await raiseCdp.send('Performance.enable');
      const script = async () => (await raiseCdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
      if (PROFILE) await raiseCdp.send('Profiler.start');
      // Only the count is read: the whole reply (every group) would cost the page a long task of its own.
      const startedRaise = await page.evaluate(() => window.__ferrovantaTest.structures().timings.started);
      await page.evaluate(() => {
        window.__longTasks = [];
      });
      const script0 = await script();
      const { tasks: raiseOwn } = await tracedTasks(traceCdp, async () => {
        await invoke('set_tracks_altitude', { ids: raised, altitude: 200 });
        await page.waitForFunction((n) => window.__ferrovantaTest.structures().timings.started > n, startedRaise, { timeout: 600_000, polling: 100 });
        await page.waitForFunction(() => !window.__ferrovantaTest.structures().busy, null, { timeout: 600_000, polling: 100 });
        await page.waitForTimeout(RAISE_TAIL_MS);
      });
      const raiseScript = (await script()) - script0;
      if (PROFILE) writeFileSync(`${PROFILE}-structures-raise.cpuprofile`, JSON.stringify((await raiseCdp.send('Profiler.stop')).profile));
      // Each long task with its waits in WebGL calls (past each call's first millisecond) left out.
      const raiseTasks = await page.evaluate(() =>
        window.__longTasks.map(({ start, duration }) => {
          let waited = 0;
          const waits = window.__glWaits;
          for (let k = 0; k < waits.length; k += 2) waited += Math.max(0, Math.min(waits[k + 1], start + duration) - Math.max(waits[k], start));
          return { duration, own: duration - waited };
        }),
      );
      const raiseLong = raiseTasks.map((t) => t.duration);
      console.log(
        `  ${raised.length} tracks raised again by 100 mm in one command: main-thread tasks over 50 ms of the thread's own time ${tasks(ownOver(raiseOwn))}  ${verdict(longestOwn(raiseOwn), YARDSTICKS.longTaskMs)} (the longest ${longestOwn(raiseOwn).toFixed(0)} ms); the page's script until ${(RAISE_TAIL_MS / 1000).toFixed(0)} s after its rebuild ${raiseScript.toFixed(0)} ms`,
      );
      collected(raiseOwn);
      console.log(`    by the wall clock (reported only): main-thread tasks over 50 ms ${tasks(raiseLong)}`);
      if (raiseTasks.length > 0) {
        console.log(`    those tasks without their waits in WebGL calls for the software GPU (reported only): ${raiseTasks.map((t) => `${t.duration.toFixed(0)} → ${t.own.toFixed(0)} ms`).join(', ')}`);
      }
    }
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
