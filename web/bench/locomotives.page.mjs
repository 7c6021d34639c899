// Locomotives and trains moving on the large layout (50 trains), in Chromium
// with software WebGL against the real headless host: 2,000 pushes a second of
// "locomotives.entities.<id>" and "trains.entities.<id>" for 10 s, fed through
// the page's test hook the way the back end's events arrive. Most pushes only
// move a train; a few locomotives also change speed. Reports the main thread's
// script time per 100 pushes (the pushes applied, the cards drawn, the frames
// of the view), which cards drew, and the view's frame times.
//
//   node web/bench/locomotives.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)

import { median, openLargeLayout, percentile, verdict } from './hostPage.mjs';

const RATE = 2000;
const SECONDS = 10;
const BATCH_MS = 50;
/** Locomotives whose speed changes during the run; every other push only moves its train. */
const CHANGING = 5;
const YARDSTICK_MS_PER_100 = 2;

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' });
  const { context, page, hook, invoke } = run;
  try {
    const locomotives = await invoke('get_all_locomotives');
    // The train views, one locomotive each as the layout has them, until get_all_trains reads them.
    const trains = locomotives.map((loco) => ({
      id: loco.id,
      name: `Train ${loco.id}`,
      composition: [{ type: 'Locomotive', id: loco.id, reversed: false }],
      length_mm: loco.length_mm,
      vehicles: [{ position: loco.position, forward_direction: loco.forward_direction, length_mm: loco.length_mm }],
      front: loco.position,
      status: loco.status,
      overhangs_block: false,
      position_lost: false,
      cruise_speed: null,
    }));
    await hook('push', trains.map((train) => ({ path: `trains.entities.${train.id}`, value: train })));
    // Settled first: the vehicles' first frames compile their shaders.
    for (let i = 0; i < 3; i += 1) await hook('nextFrame');
    await page.waitForTimeout(2000);
    await hook('cardRenders');

    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metric();
    const result = await page.evaluate(
      async ({ locomotives, trains, rate, seconds, batchMs, changing }) => {
        const test = window.__ferrovantaTest;
        const total = rate * seconds;
        const changed = new Set(locomotives.slice(0, changing).map((loco) => loco.id));
        const frames = [];
        let running = true;
        const frame = (now) => {
          frames.push(now);
          if (running) requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
        // Each tick applies the pushes due by then, so the run lasts its 10 s
        // however long the view's frames hold the thread.
        const applyMs = [];
        let n = 0;
        let tick = 0;
        const start = performance.now();
        while (n < total) {
          const due = Math.min(total, Math.ceil(((performance.now() - start) / 1000) * rate));
          const updates = [];
          for (; n < due; n += 1) {
            const k = Math.floor(n / 2) % locomotives.length;
            // A few millimetres back and forth along the path it stands on.
            const shift = 5 * Math.sin(n / 97);
            if (n % 2 === 0) {
              const loco = locomotives[k];
              const position = { ...loco.position, abscissa: Math.max(0, loco.position.abscissa + shift) };
              const speed = changed.has(loco.id) ? 20 + (tick % 40) : loco.speed;
              updates.push({ path: `locomotives.entities.${loco.id}`, value: { ...loco, position, speed, target_speed: speed } });
            } else {
              const train = trains[k];
              const position = { ...train.front, abscissa: Math.max(0, train.front.abscissa + shift) };
              updates.push({ path: `trains.entities.${train.id}`, value: { ...train, front: position, vehicles: [{ ...train.vehicles[0], position }] } });
            }
          }
          if (updates.length > 0) applyMs.push((test.push(updates) * 100) / updates.length);
          tick += 1;
          await new Promise((resolve) => setTimeout(resolve, batchMs));
        }
        running = false;
        const elapsed = performance.now() - start;
        const intervals = frames.slice(1).map((t, i) => t - frames[i]);
        return { applyMs, pushes: n, elapsed, intervals, renders: test.cardRenders(), changed: [...changed] };
      },
      { locomotives, trains, rate: RATE, seconds: SECONDS, batchMs: BATCH_MS, changing: CHANGING },
    );
    const after = await metric();
    const hundreds = result.pushes / 100;
    const scriptPer100 = ((after.ScriptDuration - before.ScriptDuration) * 1000) / hundreds;
    const rendered = Object.keys(result.renders).map(Number);
    const strays = rendered.filter((id) => !result.changed.includes(id));

    console.log(`locomotive and train pushes, large layout (${locomotives.length} locomotives, ${trains.length} trains), Chromium with software WebGL`);
    console.log(`  ${result.pushes} pushes in ${(result.elapsed / 1000).toFixed(1)} s (${Math.round(result.pushes / (result.elapsed / 1000))} a second)`);
    console.log(`  main-thread script per 100 pushes (applying, cards, frames): ${scriptPer100.toFixed(3)} ms  ${verdict(scriptPer100, YARDSTICK_MS_PER_100)}`);
    console.log(`    applying alone (normalised to 100 pushes, ${result.applyMs.length} ticks): median ${median(result.applyMs).toFixed(3)} ms, 95th ${percentile(result.applyMs, 0.95).toFixed(3)} ms`);
    console.log(`  cards drawn: ${rendered.length} (locomotives whose speed changed: ${result.changed.length}); others drawn: ${strays.length}  ${strays.length === 0 ? 'ok' : `OVER (${strays.join(', ')})`}`);
    console.log(`    draws per changed card: ${result.changed.map((id) => result.renders[id] ?? 0).join(', ')}`);
    console.log(`  view frames: ${result.intervals.length + 1}, interval median ${median(result.intervals).toFixed(1)} ms, 95th ${percentile(result.intervals, 0.95).toFixed(1)} ms (reported only)`);
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(String(error?.message ?? error).split('\n').slice(0, 8).join('\n'));
  process.exit(1);
});
