// The track, block and sensor panels on the large layout, in Chromium with
// software WebGL against the real headless host, driven by a real pointer:
// the script time of a pointer move while a block's or a sensor's ends are
// picked, how long a preview reply takes to be drawn (and its round trip), a
// turnout's panel opening, and Ctrl+A with the selection panel.
//
//   node web/bench/trackProperties.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const MOVES = 80;
const YARDSTICKS = { hoverMs: 2, drawMs: 5, panelMs: 50, selectAllMs: 50 };

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' });
  const { context, page, tracks, hook } = run;
  try {
    await page.getByTestId('view-2d').click({ noWaitAfter: true });
    const fits = await hook('fitsDone');
    await page.getByTestId('fit-view').click({ noWaitAfter: true });
    await page.waitForFunction((before) => window.__ferrovantaTest.fitsDone() > before, fits);
    await hook('nextFrame');
    const box = await page.getByTestId('track-canvas').boundingBox();
    let seed = 11;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const somewhere = () => ({ x: box.x + box.width * (0.1 + 0.8 * random()), y: box.y + box.height * (0.1 + 0.8 * random()) });
    const onTrack = async () => {
      for (let i = 0; i < 200; i += 1) {
        const p = somewhere();
        if (await hook('pickAt', p.x, p.y)) return p;
      }
      throw new Error('no track under the pointer');
    };
    // Around `near` when given: a sensor is drawn over a few pieces, not across the layout.
    const sweep = async (near = null) => {
      for (let i = 0; i < MOVES; i += 1) {
        const p = near ? { x: near.x + 120 * (random() - 0.5), y: near.y + 120 * (random() - 0.5) } : somewhere();
        await page.mouse.move(p.x, p.y);
        if (i % 8 === 0) await hook('nextFrame');
      }
      await hook('nextFrame');
      return hook('creation');
    };

    // Blocks: the start picked, then the pointer over the layout (searches on each new track).
    await page.getByTestId('sidebar-show-all').click().catch(() => {});
    await hook('creation');
    await page.getByTestId('section-add-blocks').click();
    const start = await onTrack();
    await page.mouse.click(start.x, start.y);
    const block = await sweep();
    await page.keyboard.press('Escape');

    // Sensors: the same, with a stretch asked once per frame.
    await page.getByTestId('section-add-sensors').click();
    const first = await onTrack();
    await page.mouse.click(first.x, first.y);
    const sensor = await sweep(first);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');

    // A turnout's panel, opened from its card.
    const card = page.locator('[data-testid^="turnout-card-"]').first();
    const panelMs = [];
    for (let i = 0; i < 5; i += 1) {
      const began = await page.evaluate(() => performance.now());
      await card.click();
      await page.getByTestId('track-panel').waitFor();
      panelMs.push((await page.evaluate(() => performance.now())) - began);
      await page.keyboard.press('Escape');
      await page.getByTestId('track-panel').waitFor({ state: 'detached' });
    }

    // Ctrl+A: every track selected, the selection panel shown (main-thread script as the browser counts it).
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const before = await script();
    await page.keyboard.press('Control+a');
    await page.getByTestId('tracks-selection').waitFor();
    const selectAllMs = ((await script()) - before) * 1000;

    const line = (name, values, limit) => `  ${name}: median ${median(values).toFixed(2)} ms, 95th ${percentile(values, 0.95).toFixed(2)} ms of ${values.length}  ${verdict(percentile(values, 0.95), limit)}`;
    console.log(`track properties, blocks and sensors, large layout (${tracks} tracks), plan view framed`);
    console.log(line('block creation: script per pointer move', block.hoverMs, YARDSTICKS.hoverMs));
    console.log(line('block creation: preview reply drawn', block.drawMs, YARDSTICKS.drawMs));
    console.log(`    round trips of the searches: median ${median(block.roundTripMs).toFixed(1)} ms of ${block.roundTripMs.length} (reported only)`);
    console.log(line('sensor creation: script per pointer move', sensor.hoverMs, YARDSTICKS.hoverMs));
    console.log(line('sensor creation: preview reply drawn', sensor.drawMs, YARDSTICKS.drawMs));
    console.log(`    round trips of find_simple_path: median ${median(sensor.roundTripMs).toFixed(1)} ms of ${sensor.roundTripMs.length} (reported only)`);
    console.log(line("a turnout's panel opened (click to panel, round trips included)", panelMs, YARDSTICKS.panelMs));
    console.log(`  Ctrl+A with the selection panel: ${selectAllMs.toFixed(1)} ms script  ${verdict(selectAllMs, YARDSTICKS.selectAllMs)}`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
