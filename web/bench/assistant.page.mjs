// The assistant on the large layout (5,000 tracks, 50 trains), in Chromium
// with software WebGL against the real headless host:
//   - its facts while 2,000 locomotive and train pushes a second arrive for
//     10 s (through the test hook, already parsed, as the locomotives
//     benchmark feeds them): the facts' own time per 100 pushes applied, and
//     the main thread's script time per 100 pushes for reference;
//   - its facts after one track push (a track moved): the facts' time;
//   - its home view opened from the status bar button: the script time from
//     the click to the panel drawn;
//   - a tour's ring following its side bar target while the side bar scrolls
//     a few pixels every frame: the following's time per frame.
//
//   node web/bench/assistant.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { loadavg } from 'node:os';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, stepPushes, verdict } from './hostPage.mjs';

const RATE = 2000;
const SECONDS = 10;
const CHANGING = 5;
const YARDSTICK_FACTS_PER_100 = 0.1;
const YARDSTICK_TRACK_FACTS_MS = 5;
const YARDSTICK_HOME_MS = 50;
const YARDSTICK_RING_MS = 2;
const TRACK_PUSHES = 20;
const HOME_OPENINGS = 10;
const SCROLL_FRAMES = 300;


async function scriptClock(run) {
  const cdp = await run.context.newCDPSession(run.page);
  await cdp.send('Performance.enable');
  const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
  return { script, detach: () => cdp.detach() };
}

async function pushes(run, locomotives, trains) {
  const { page, hook } = run;
  const changed = new Set(locomotives.slice(0, CHANGING).map((loco) => loco.id));
  const perStep = locomotives.length + trains.length;
  const steps = Math.ceil((RATE * SECONDS) / perStep);
  await page.evaluate(() => {
    window.__benchSteps = [];
  });
  for (let first = 0; first < steps; first += 20) {
    const chunk = [];
    for (let step = first; step < Math.min(steps, first + 20); step += 1) chunk.push(stepPushes(step, locomotives, trains, changed));
    await page.evaluate((list) => window.__benchSteps.push(...list), chunk);
  }
  const clock = await scriptClock(run);
  await hook('assistantFacts');
  const pushedBefore = (await hook('timings')).pushes;
  const scriptBefore = await clock.script();
  const start = performance.now();
  let sent = 0;
  for (let step = 0; step < steps; step += 1) {
    await page.evaluate((n) => void window.__ferrovantaTest.push(window.__benchSteps[n]), step);
    sent += perStep;
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + (sent / RATE) * 1000 - performance.now())));
  }
  // The last facts are computed once the pushes rest.
  await page.waitForTimeout(600);
  const applied = (await hook('timings')).pushes - pushedBefore;
  const scriptMs = (await clock.script()) - scriptBefore;
  await clock.detach();
  const facts = await hook('assistantFacts');
  return { sent, applied, seconds: (performance.now() - start) / 1000, facts, scriptPer100: scriptMs / (applied / 100) };
}

async function trackPushes(run) {
  const { hook, invoke, page } = run;
  const tracks = await invoke('get_all_tracks');
  const times = [];
  for (let i = 0; i < TRACK_PUSHES; i += 1) {
    const track = tracks[(i * 97) % tracks.length];
    const moved = { ...track, position: { ...track.position, x: track.position.x + (i % 2 ? -1 : 1) } };
    await hook('assistantFacts');
    await hook('push', [{ path: `infra.tracks.entities.${track.id}`, value: moved }]);
    await page.waitForTimeout(100);
    const { ms, runs } = await hook('assistantFacts');
    if (runs > 0) times.push(ms);
  }
  return times;
}

async function homeView(run) {
  const { page, hook } = run;
  const clock = await scriptClock(run);
  const times = [];
  for (let i = 0; i < HOME_OPENINGS; i += 1) {
    await hook('nextFrame');
    const before = await clock.script();
    await page.getByTestId('assistant-button').click();
    await page.getByTestId('assistant-topic-real').waitFor();
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
    times.push((await clock.script()) - before);
    await page.getByTestId('assistant-close').click();
    await page.getByTestId('assistant-panel').waitFor({ state: 'detached' });
  }
  await clock.detach();
  return times;
}

async function ringFollowing(run) {
  const { page, hook } = run;
  await page.getByTestId('assistant-button').click();
  await page.getByTestId('assistant-topic-rolling').click();
  const show = page.getByTestId('assistant-show-me');
  await show.click();
  await page.getByTestId('assistant-ring').waitFor();
  await page.waitForTimeout(1500);
  const gesture = await page.getByTestId('assistant-gesture').getAttribute('data-gesture');
  await hook('assistantFollow');
  // The side bar scrolls down and back a few pixels every frame.
  const frames = await page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const scroll = document.querySelector('[data-testid="sidebar-scroll"]');
        let n = 0;
        const step = () => {
          scroll.scrollTop += n % 120 < 60 ? 4 : -4;
          n += 1;
          if (n < count) requestAnimationFrame(step);
          else resolve(n);
        };
        requestAnimationFrame(step);
      }),
    SCROLL_FRAMES,
  );
  const follow = await hook('assistantFollow');
  await page.getByTestId('assistant-stop-tour').click();
  return { gesture, frames, follow };
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { page, hook, invoke } = run;
  try {
    const locomotives = await invoke('get_all_locomotives');
    const trains = (await invoke('get_all_trains')).filter((train) => train.status !== 'OffNetwork');
    for (let i = 0; i < 3; i += 1) await hook('nextFrame');
    await page.waitForTimeout(2000);
    // A fresh page's first visit opens the home view by itself.
    if ((await page.getByTestId('assistant-panel').count()) > 0) await page.getByTestId('assistant-close').click();
    // Manual mode, so that the facts follow the speeds ("moving").
    await invoke('set_interaction_mode', { mode: 'Manual' });
    await page.locator('.fvu-app[data-app-mode="Manual"]').waitFor();
    const load = () => `load ${loadavg()[0].toFixed(1)}`;

    console.log(`the assistant, large layout (${run.tracks} tracks, ${locomotives.length} locomotives, ${trains.length} trains), Chromium with software WebGL`);
    const moved = await pushes(run, locomotives, trains);
    const factsPer100 = moved.facts.ms / (moved.applied / 100);
    console.log(`  ${moved.sent} locomotive and train pushes in ${moved.seconds.toFixed(1)} s through the test hook, ${moved.applied} applied`);
    console.log(`    facts: ${moved.facts.runs} computations, ${factsPer100.toFixed(4)} ms per 100 pushes  ${verdict(factsPer100, YARDSTICK_FACTS_PER_100)} (${load()})`);
    console.log(`    the main thread's whole script per 100 pushes (reported only): ${moved.scriptPer100.toFixed(3)} ms`);

    const track = await trackPushes(run);
    console.log(`  a track push, facts after it: median ${median(track).toFixed(3)} ms, 95th ${percentile(track, 0.95).toFixed(3)} ms over ${track.length}  ${verdict(median(track), YARDSTICK_TRACK_FACTS_MS)} (${load()})`);

    const home = await homeView(run);
    console.log(`  home view, click to drawn: script median ${median(home).toFixed(2)} ms, 95th ${percentile(home, 0.95).toFixed(2)} ms over ${home.length}  ${verdict(median(home), YARDSTICK_HOME_MS)} (${load()})`);

    const ring = await ringFollowing(run);
    console.log(
      `  the ring on "${ring.gesture}" while the side bar scrolls: ${ring.follow.length} follows in ${ring.frames} frames, median ${median(ring.follow).toFixed(3)} ms, 95th ${percentile(ring.follow, 0.95).toFixed(3)} ms  ${verdict(median(ring.follow), YARDSTICK_RING_MS)} (${load()})`,
    );
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(String(error?.message ?? error).split('\n').slice(0, 8).join('\n'));
  process.exit(1);
});
