// Screen-space picking on the large layout, in Chromium with software WebGL
// against the real headless host, driven by a real pointer. Reports the script
// time of a hover lookup per pointer move, of a re-projection after a camera
// change, and of the box preview per animation frame while a Shift box is
// dragged over the layout (the page's own timings, and the main thread's
// script time per frame of the drag as the browser counts it).
//
//   node web/bench/picking.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { GPU_COMPOSITING, median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const MOVES = 120;
const CAMERA_CHANGES = 12;
const BOX_STEPS = 40;

const YARDSTICKS = { hoverMs: 2, reprojectMs: 30, boxMs: 8 };

async function main() {
  // Reduced motion: a fit jumps instead of easing over frames that software drawing makes slow.
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { context, page, tracks, hook } = run;
  try {
    // In plan, framed: the whole layout under the pointer.
    await page.getByTestId('view-2d').click({ noWaitAfter: true });
    await hook('nextFrame');
    const fits = await hook('fitsDone');
    await page.getByTestId('fit-view').click({ noWaitAfter: true });
    await page.waitForFunction((before) => window.__ferrovantaTest.fitsDone() > before, fits);
    await hook('nextFrame');
    const box = await page.getByTestId('track-canvas').boundingBox();

    // Hover: real pointer moves over the layout.
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return seed / 2 ** 31;
    };
    const hoverFrom = (await hook('pickingTimings')).hoverMs.length;
    for (let i = 0; i < MOVES; i += 1) {
      await page.mouse.move(box.x + box.width * (0.1 + 0.8 * random()), box.y + box.height * (0.1 + 0.8 * random()));
    }
    const hoverMs = (await hook('pickingTimings')).hoverMs.slice(hoverFrom);

    // Re-projection: each camera change is followed by one pointer move.
    const reprojectFrom = (await hook('pickingTimings')).reprojectMs.length;
    for (let i = 0; i < CAMERA_CHANGES; i += 1) {
      await page.keyboard.press(i % 2 === 0 ? 'ArrowLeft' : 'ArrowRight');
      await hook('nextFrame');
      await page.mouse.move(box.x + box.width / 2 + (i % 2), box.y + box.height / 2);
    }
    const reprojectMs = (await hook('pickingTimings')).reprojectMs.slice(reprojectFrom);

    // Box preview: a Shift drag across most of the layout, one step per frame.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const boxFrom = (await hook('pickingTimings')).boxMs.length;
    await page.keyboard.down('Shift');
    await page.mouse.move(box.x + box.width * 0.05, box.y + box.height * 0.05);
    await page.mouse.down();
    const start = await metric();
    for (let i = 1; i <= BOX_STEPS; i += 1) {
      await page.mouse.move(box.x + box.width * (0.05 + (0.9 * i) / BOX_STEPS), box.y + box.height * (0.05 + (0.9 * i) / BOX_STEPS));
      await hook('nextFrame');
    }
    const end = await metric();
    const count = await page.getByTestId('selection-box-count').getAttribute('data-count');
    await page.mouse.up();
    await page.keyboard.up('Shift');
    const boxMs = (await hook('pickingTimings')).boxMs.slice(boxFrom);
    const dragScriptPerFrame = ((end.ScriptDuration - start.ScriptDuration) * 1000) / BOX_STEPS;

    console.log(`picking, large layout (${tracks} tracks), plan view framed, Chromium with software WebGL`);
    console.log(`  hover lookup per pointer move: median ${median(hoverMs).toFixed(3)} ms, 95th ${percentile(hoverMs, 0.95).toFixed(3)} ms of ${hoverMs.length}  ${verdict(percentile(hoverMs, 0.95), YARDSTICKS.hoverMs)}`);
    console.log(`  re-projection after a camera change: median ${median(reprojectMs).toFixed(2)} ms, max ${Math.max(...reprojectMs).toFixed(2)} ms of ${reprojectMs.length}  ${verdict(median(reprojectMs), YARDSTICKS.reprojectMs)}`);
    console.log(`  box preview per frame: median ${median(boxMs).toFixed(2)} ms, max ${Math.max(...boxMs).toFixed(2)} ms of ${boxMs.length} (${count} tracks in the last box)  ${verdict(median(boxMs), YARDSTICKS.boxMs)}`);
    console.log(`    main-thread script per frame of the drag, halos and drawing included: ${dragScriptPerFrame.toFixed(2)} ms (reported only)`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
