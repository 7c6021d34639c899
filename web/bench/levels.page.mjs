// Levels on the large layout, in Chromium against the real headless host: the
// tracks spread over four levels (set_tracks_altitude by quarters of the ids),
// then, each several times, hiding and showing a level from the picker (page
// script until the view has rewritten its tracks), changing the working level,
// and selecting every track with Ctrl+A (page script per selection change
// until the panel shows it; the plan_ramp reply comes later and is not counted).
//
//   node web/bench/levels.page.mjs [headless] [layout.fvx]
//   FERROVANTA_BENCH_ROUNDS=select runs only those rounds after the set-up
//   (hide, working, select; all of them by default).
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profiles of the Ctrl+A
//   presses go to <prefix>-select-<run>.cpuprofile, one a press.

import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { GPU_COMPOSITING, median, openLargeLayout, verdict, watchFor } from './hostPage.mjs';

const RUNS = 5;
const HIDE_MS = 300;
const WORKING_MS = 5;
const SELECTION_MS = 16;
const ALTITUDES = [0, 100, 200, 300];
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'hide,working,select').split(',').map((r) => r.trim()));

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { page, hook, invoke } = run;
  try {
    const ids = (await invoke('get_all_tracks')).map((track) => track.id).sort((a, b) => a - b);
    const quarter = Math.ceil(ids.length / 4);
    const levels = [];
    for (const [index, altitude] of ALTITUDES.entries()) {
      levels.push(await invoke('create_level', { name: `Level ${index}`, altitude }));
      await invoke('set_tracks_altitude', { ids: ids.slice(index * quarter, (index + 1) * quarter), altitude });
    }
    await page.getByTestId('level-picker').waitFor();
    await page.locator(`[data-testid="level-card-${levels[3]}"]`).waitFor();
    for (let i = 0; i < 3; i += 1) await hook('nextFrame');

    const cdp = await run.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
    const settle = async () => {
      await hook('nextFrame');
      await hook('nextFrame');
    };

    const toggles = [];
    for (let i = 0; ROUNDS.has('hide') && i < 2 * RUNS; i += 1) {
      const before = (await hook('timings')).tracksRewrittenAt;
      // Clicked where the eye is: the test driver's checks before a locator's click run script in the page.
      const eye = await page.getByTestId(`level-eye-${levels[1]}`).boundingBox();
      const start = await script();
      await page.mouse.click(eye.x + eye.width / 2, eye.y + eye.height / 2);
      await page.waitForFunction((was) => window.__ferrovantaTest.timings().tracksRewrittenAt > was, before, { timeout: 120_000 });
      toggles.push((await script()) - start);
      await settle();
    }

    const working = [];
    for (let i = 0; ROUNDS.has('working') && i < 2 * RUNS; i += 1) {
      const level = levels[i % 4];
      await settle();
      // Clicked where the card is, and waited for in the page: no script of the test driver's is timed.
      const card = await page.getByTestId(`level-card-${level}`).boundingBox();
      const shown = await watchFor(page, `[data-testid="level-card-${level}"][data-working]`);
      const start = await script();
      await page.mouse.click(card.x + card.width / 2, card.y + card.height / 2);
      await shown();
      working.push((await script()) - start);
    }

    const selections = [];
    const canvas = page.getByTestId('track-canvas');
    if (PROFILE) {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    }
    for (let i = 0; ROUNDS.has('select') && i < RUNS; i += 1) {
      await page.keyboard.press('Escape');
      await page.getByTestId('tracks-selection').waitFor({ state: 'detached' }).catch(() => {});
      await settle();
      await canvas.hover({ position: { x: 5, y: 5 } });
      const shown = await watchFor(page, '[data-testid="tracks-selection"]');
      if (PROFILE) await cdp.send('Profiler.start');
      const start = await script();
      await page.keyboard.press('Control+a');
      await shown();
      selections.push((await script()) - start);
      if (PROFILE) writeFileSync(`${PROFILE}-select-${i}.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
      await page.waitForFunction(() => true);
    }

    console.log(`  levels: ${ids.length} tracks over ${levels.length} levels (load ${loadavg()[0].toFixed(1)})`);
    if (toggles.length > 0)
      console.log(`    hiding or showing a level, page script until drawn: median ${median(toggles).toFixed(1)} ms, max ${Math.max(...toggles).toFixed(1)} ms  ${verdict(Math.max(...toggles), HIDE_MS)}`);
    if (working.length > 0)
      console.log(`    working-level change, page script: median ${median(working).toFixed(2)} ms, max ${Math.max(...working).toFixed(2)} ms  ${verdict(median(working), WORKING_MS)}`);
    if (selections.length > 0)
      console.log(
        `    Ctrl+A, page script per selection change: median ${median(selections).toFixed(1)} ms, max ${Math.max(...selections).toFixed(1)} ms  ${verdict(median(selections), SELECTION_MS)}  [${selections.map((ms) => ms.toFixed(1)).join(', ')}]`,
      );
    await cdp.detach();
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
