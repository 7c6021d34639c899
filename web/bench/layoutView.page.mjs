// The layout view on the large layout, in Chromium with software WebGL against
// the real headless host. Reports the time from "project-loaded" to the first
// frame with every track drawn, script and wall time per frame while the camera
// orbits, the draw calls, and the time from one track's push to its rewritten
// instances. Script time is held to the yardsticks; software rasterisation
// makes wall time a report only. Software rasterisation also leaves only a few
// frames in 10 s, so the orbit runs in several parts (the median part is held
// to the yardstick, and the spread is shown), and a trace gives the main
// thread's processor time per frame and per push, all its work included.
//
//   node web/bench/layoutView.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { writeFileSync } from 'node:fs';
import { LONG, median, openLargeLayout, verdict } from './hostPage.mjs';

// The orbit: parts of at least this many frames and this long each.
const ORBIT_PARTS = 5;
const PART_FRAMES = 4;
const PART_MS = 4_000;
const PUSHES = 10;
// When set, the processor profiles of the build, the orbit and the pushes go
// to <this>-build.cpuprofile, -orbit and -push (Chrome's format), and the
// traces of the orbit and the pushes to <this>-orbit.trace.json and -push.
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;

/** Starts the profiler when profiles are asked for; the returned function stops it and writes `name`'s profile. */
async function startProfile(context, page, name) {
  if (!PROFILE) return async () => {};
  const session = await context.newCDPSession(page);
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 200 });
  await session.send('Profiler.start');
  return async () => {
    const { profile } = await session.send('Profiler.stop');
    writeFileSync(`${PROFILE}-${name}.cpuprofile`, JSON.stringify(profile));
    await session.detach();
  };
}

/**
 * Starts a trace of the page's main thread; the returned function stops it and
 * gives the processor time (ms) of the thread's tasks, all its work included,
 * and how much of it went to the compositor's commit.
 */
async function startTrace(context, page, name) {
  const session = await context.newCDPSession(page);
  const events = [];
  session.on('Tracing.dataCollected', ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
  await session.send('Tracing.start', {
    transferMode: 'ReportEvents',
    traceConfig: { includedCategories: ['toplevel', 'devtools.timeline', 'disabled-by-default-devtools.timeline', '__metadata'] },
  });
  return async () => {
    await session.send('Tracing.end');
    await complete;
    await session.detach();
    if (PROFILE) writeFileSync(`${PROFILE}-${name}.trace.json`, JSON.stringify({ traceEvents: events }));
    // The page's main thread: the renderer main thread that ran the most tasks.
    const names = new Map();
    for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain') names.set(`${e.pid}:${e.tid}`, true);
    const busy = new Map();
    const timed = events.filter((e) => names.has(`${e.pid}:${e.tid}`) && e.ph === 'X' && typeof e.tdur === 'number').sort((a, b) => a.ts - b.ts);
    const outer = new Map();
    for (const e of timed) {
      const key = `${e.pid}:${e.tid}`;
      const at = busy.get(key) ?? { task: 0, commit: 0 };
      // Tasks nest (the scheduler's task holds the task it runs): each counted once, at the outside.
      const end = outer.get(key) ?? -Infinity;
      if ((e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.ts >= end) {
        at.task += e.tdur / 1000;
        outer.set(key, e.ts + e.dur);
      }
      // Handing the frame to the compositor: with software WebGL it waits for
      // the canvas to be rasterised and read back.
      if (e.name === 'Commit') at.commit += e.tdur / 1000;
      busy.set(key, at);
    }
    return [...busy.values()].sort((a, b) => b.task - a.task)[0] ?? { task: NaN, commit: NaN };
  };
}

const spread = (values) => `${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)}`;

const YARDSTICKS = { buildMs: 3000, drawCalls: 2000, orbitScriptMs: 8, pushMs: 5, captureScriptMs: 500 };
const CAPTURES = 3;

/** The page's main-thread counters (ScriptDuration in seconds, …). */
async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

async function main() {
  let stopBuildProfile = async () => {};
  let cdp = null;
  let beforeBuild = null;
  const run = await openLargeLayout({}, async ({ context, page }) => {
    cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    beforeBuild = await metrics(cdp);
    stopBuildProfile = await startProfile(context, page, 'build');
  });
  const { context, page, invoke, hook, tracks } = run;
  try {
    const afterBuild = await metrics(cdp);
    await stopBuildProfile();
    const buildScriptMs = (afterBuild.ScriptDuration - beforeBuild.ScriptDuration) * 1000;
    // Build: from "project-loaded" to the first frame with every track drawn.
    // Block names follow the tracks, a few at a time.
    await page.waitForFunction(
      () => {
        const drawn = performance.getEntriesByName('ferrovanta:scene-drawn').at(-1);
        const names = performance.getEntriesByName('ferrovanta:block-names-drawn').at(-1);
        return drawn !== undefined && names !== undefined && names.startTime >= drawn.startTime;
      },
      null,
      { timeout: LONG },
    );
    const namesMs = await page.evaluate(
      () =>
        performance.getEntriesByName('ferrovanta:block-names-drawn').at(-1).startTime -
        performance.getEntriesByName('ferrovanta:scene-drawn').at(-1).startTime,
    );
    const buildMs = await page.evaluate(() => {
      const loaded = performance.getEntriesByName('ferrovanta:project-loaded').at(-1);
      const drawn = performance.getEntriesByName('ferrovanta:scene-drawn').at(-1);
      return drawn.startTime - loaded.startTime;
    });
    await hook('nextFrame');
    const figures = await hook('renderer');

    // Orbit: one step per animation frame for 10 s, after two steps that
    // take what the first frames after a build still do once (uploads).
    const metric = () => metrics(cdp);
    for (let i = 0; i < 2; i += 1) {
      await hook('orbit', (2 * Math.PI) / 600);
      await hook('nextFrame');
    }
    const stopOrbitProfile = await startProfile(context, page, 'orbit');
    const stopOrbitTrace = await startTrace(context, page, 'orbit');
    const parts = [];
    for (let part = 0; part < ORBIT_PARTS; part += 1) {
      const start = await metric();
      const orbit = await page.evaluate(
        ([duration, least]) =>
          new Promise((done) => {
            const t0 = performance.now();
            let frames = 0;
            const step = () => {
              if (frames >= least && performance.now() - t0 >= duration) return done({ frames, elapsed: performance.now() - t0 });
              window.__ferrovantaTest.orbit((2 * Math.PI) / 600);
              frames += 1;
              requestAnimationFrame(step);
            };
            requestAnimationFrame(step);
          }),
        [PART_MS, PART_FRAMES],
      );
      const end = await metric();
      parts.push({
        frames: orbit.frames,
        elapsed: orbit.elapsed,
        scriptPerFrame: ((end.ScriptDuration - start.ScriptDuration) * 1000) / Math.max(1, orbit.frames),
      });
    }
    const orbitTrace = await stopOrbitTrace();
    await stopOrbitProfile();
    const frames = parts.reduce((n, p) => n + p.frames, 0);
    const orbitElapsed = parts.reduce((n, p) => n + p.elapsed, 0);
    const partScripts = parts.map((p) => p.scriptPerFrame);
    const scriptPerFrame = median(partScripts);
    const wallPerFrame = orbitElapsed / Math.max(1, frames);

    // One track pushed through the back end's event stream, moved by 1 mm.
    const pushes = [];
    const stopPushProfile = await startProfile(context, page, 'push');
    const stopPushTrace = await startTrace(context, page, 'push');
    const beforePushes = await metric();
    const trackList = await invoke('get_all_tracks');
    const track = Array.isArray(trackList) ? trackList[0] : Object.values(trackList)[0];
    for (let i = 0; i < PUSHES; i += 1) {
      // Off by 1 mm, then back, in turn: a push that changes nothing rewrites nothing.
      const value = { ...track, position: { x: track.position.x + ((i + 1) % 2), y: track.position.y } };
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
      const timing = await hook('timings');
      pushes.push(timing.tracksRewrittenAt - timing.trackPushedAt);
    }
    const afterPushes = await metric();
    const pushTrace = await stopPushTrace();
    await stopPushProfile();
    const pushMs = median(pushes);
    const pushScriptMs = ((afterPushes.ScriptDuration - beforePushes.ScriptDuration) * 1000) / PUSHES;

    // The feedback report's capture: one render and its PNG, as the dialog takes it.
    const captureScripts = [];
    let captureBytes = 0;
    for (let i = 0; i < CAPTURES; i += 1) {
      const before = await metric();
      captureBytes = ((await hook('capture')) ?? '').length;
      captureScripts.push(((await metric()).ScriptDuration - before.ScriptDuration) * 1000);
    }
    const captureScriptMs = median(captureScripts);

    console.log(`layout view, large layout (${tracks} tracks), Chromium with software WebGL`);
    console.log(`  build, project-loaded → every track drawn: main-thread script ${buildScriptMs.toFixed(0)} ms  ${verdict(buildScriptMs, YARDSTICKS.buildMs)}`);
    console.log(`    wall: ${buildMs.toFixed(0)} ms (the full read and software rasterisation included; reported only)`);
    console.log(`    block names, drawn after the tracks a few at a time: all ${namesMs.toFixed(0)} ms later (reported only)`);
    console.log(`  draw calls: ${figures.drawCalls} (${figures.triangles} triangles)  ${verdict(figures.drawCalls, YARDSTICKS.drawCalls)}`);
    console.log(`  orbit, ${frames} frames in ${ORBIT_PARTS} parts, ${(orbitElapsed / 1000).toFixed(1)} s:`);
    console.log(`    script per frame, median part: ${scriptPerFrame.toFixed(2)} ms (parts ${spread(partScripts)})  ${verdict(scriptPerFrame, YARDSTICKS.orbitScriptMs)}`);
    console.log(
      `    main thread per frame (trace): ${(orbitTrace.task / frames).toFixed(1)} ms of processor time, ${((orbitTrace.task - orbitTrace.commit) / frames).toFixed(1)} ms without the commit of the software canvas (reported only)`,
    );
    console.log(`    wall per frame: ${wallPerFrame.toFixed(1)} ms (software rasterisation; reported only)`);
    console.log(`  one track pushed → its instances rewritten: median ${pushMs.toFixed(2)} ms of ${PUSHES}  ${verdict(pushMs, YARDSTICKS.pushMs)}`);
    console.log(`    main-thread script per push, the rest of the view and its frame included: ${pushScriptMs.toFixed(1)} ms (reported only)`);
    console.log(
      `    main thread per push (trace): ${(pushTrace.task / PUSHES).toFixed(1)} ms of processor time, ${((pushTrace.task - pushTrace.commit) / PUSHES).toFixed(1)} ms without the commit of the software canvas; its frame and the layout checks included (reported only)`,
    );
    console.log(`  feedback capture (render + PNG data URL, ${(captureBytes / 1024).toFixed(0)} KiB): main-thread script ${captureScriptMs.toFixed(0)} ms, median of ${CAPTURES}  ${verdict(captureScriptMs, YARDSTICKS.captureScriptMs)} (reported only)`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
