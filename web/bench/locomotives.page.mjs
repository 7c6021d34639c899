// Locomotives and trains moving on the large layout (50 trains), in Chromium
// with software WebGL against the real headless host: 2,000 pushes a second of
// "locomotives.entities.<id>" and "trains.entities.<id>" for 10 s, in steps
// of 100 every 50 ms (each locomotive and each train once) as the execution
// step sends them. Each push moves its train a few millimetres; a few
// locomotives also change speed. Two runs:
//   - through the host's own event stream: the page receives, parses and
//     applies them as it does the back end's (the stream's worker reads and
//     parses them, and passes a train that only moved on as its live fields);
//   - through the page's test hook, already parsed: the page's own share
//     (applying, cards, the view's frames).
// Reports how many pushes the page applied while they were sent, the main
// thread's script time per 100 pushes applied, which cards drew, the rolling
// stock's frame callback and the view's frame times, and the frame callback
// posing the moving vehicles over 600 frames run without drawing.
// Then, in Manual mode, the same pushes through the hook with the properties
// panel of a moving locomotive open, and then with its train's: the script
// time, how often the panel drew and how often it asked for the block under
// the locomotive. Last, in Edit mode, a train of 60 vehicles in its panel: the
// script time per frame while a row is dragged, the drop's script until its
// preview is asked, and the script from the preview's reply to its drawing.
//
//   node web/bench/locomotives.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profiles of the runs go to
//   <prefix>-stream.cpuprofile, <prefix>-hook.cpuprofile, one per panel
//   (<prefix>-panel-<kind>.cpuprofile) and the preview's reply's
//   (<prefix>-preview.cpuprofile).

import { writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { Agent, request } from 'node:http';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, stepPushes, verdict } from './hostPage.mjs';

const RATE = 2000;
const SECONDS = 10;
/** Locomotives whose speed changes during the run; every other push only moves its train. */
const CHANGING = 5;
const YARDSTICK_MS_PER_100 = 2;
const YARDSTICK_PANEL_RENDERS_PER_S = 4;
const YARDSTICK_DRAG_MS_PER_FRAME = 8;
const YARDSTICK_PREVIEW_MS = 16;
const LONG_TRAIN = 60;
const POSING_FRAMES = 600;
const YARDSTICK_POSING_MS = 2;
/** How long the page may take to apply what was sent, after the sending ends. */
const DRAIN_MS = 120_000;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;

/** Sends one "project-update" through the host's event stream, as the back end's pushes go. */
function emitter(origin, token) {
  const agent = new Agent({ keepAlive: true, maxSockets: 8 });
  const { hostname, port } = new URL(origin);
  return (update) =>
    new Promise((resolve, reject) => {
      const body = JSON.stringify({ event: 'project-update', payload: update });
      const req = request(
        {
          agent,
          hostname,
          port,
          method: 'POST',
          path: '/invoke/shell:emit',
          headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Ferrovanta-Token': token },
        },
        (res) => {
          res.resume();
          res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`emit: HTTP ${res.statusCode}`))));
        },
      );
      req.on('error', reject);
      req.end(body);
    });
}


/** Starts counting the page's frames; the returned function stops and gives their times. */
async function countFrames(page) {
  await page.evaluate(() => {
    const frames = [];
    window.__benchFrames = frames;
    const frame = (now) => {
      frames.push(now);
      if (window.__benchFrames === frames) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  return () =>
    page.evaluate(() => {
      const frames = window.__benchFrames;
      window.__benchFrames = null;
      return frames;
    });
}

/**
 * Runs `send(step)` for each step of pushes as soon as its first push is due
 * at 2,000 a second (so the run lasts its 10 s however slow one send is) and
 * measures the page meanwhile. `send` resolves once the step is handed over.
 */
async function measure(run, name, perStep, send) {
  const { context, page, hook } = run;
  await hook('cardRenders');
  await hook('stockFrames');
  const stopFrames = await countFrames(page);
  const pushesSoFar = async () => (await hook('timings')).pushes;
  const first = await pushesSoFar();
  const workerBefore = await hook('streamWorker');
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  if (PROFILE) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const before = await metric();

  const total = RATE * SECONDS;
  const start = performance.now();
  let sent = 0;
  let step = 0;
  while (sent < total) {
    const due = Math.min(total, Math.floor(((performance.now() - start) / 1000) * RATE) + 1);
    const sends = [];
    for (; sent < due; step += 1) {
      sends.push(send(step));
      sent += perStep;
    }
    await Promise.all(sends);
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + (sent / RATE) * 1000 - performance.now())));
  }
  const sendMs = performance.now() - start;
  const arrivedWhileSent = (await pushesSoFar()) - first;
  const drainStart = performance.now();
  let arrived = arrivedWhileSent;
  while (arrived < sent && performance.now() - drainStart < DRAIN_MS) {
    await page.waitForTimeout(250);
    arrived = (await pushesSoFar()) - first;
  }
  const allMs = performance.now() - start;
  const after = await metric();
  const workerAfter = await hook('streamWorker');
  if (PROFILE) writeFileSync(`${PROFILE}-${name}.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  await cdp.detach();
  const frameTimes = await stopFrames();
  return {
    sent,
    sendMs,
    arrivedWhileSent,
    arrived,
    allMs,
    scriptPer100: ((after.ScriptDuration - before.ScriptDuration) * 1000) / (arrived / 100),
    threadPer100: ((after.ThreadTime - before.ThreadTime) * 1000) / (arrived / 100),
    workerPer100: (workerAfter.busyMs - workerBefore.busyMs) / (arrived / 100),
    workerMessages: workerAfter.messages - workerBefore.messages,
    intervals: frameTimes.slice(1).map((t, i) => t - frameTimes[i]),
    frames: frameTimes.length,
    stockFrames: await hook('stockFrames'),
    renders: await hook('cardRenders'),
  };
}

function report(title, result, changed) {
  const perSecond = (n, ms) => Math.round(n / (ms / 1000));
  const rendered = Object.keys(result.renders).map(Number);
  const strays = rendered.filter((id) => !changed.has(id));
  console.log(`  ${title}`);
  console.log(`    sent: ${result.sent} in ${(result.sendMs / 1000).toFixed(1)} s (${perSecond(result.sent, result.sendMs)} a second)`);
  console.log(
    `    applied while sending: ${result.arrivedWhileSent} (${perSecond(result.arrivedWhileSent, result.sendMs)} a second); all applied: ${result.arrived} of ${result.sent} after ${(result.allMs / 1000).toFixed(1)} s`,
  );
  console.log(`    main-thread script per 100 pushes applied: ${result.scriptPer100.toFixed(3)} ms  ${verdict(result.scriptPer100, YARDSTICK_MS_PER_100)}`);
  // The script's wall time counts the moments a loaded machine gives the thread no processor.
  console.log(`      the main thread's processor time per 100 pushes (all its work, not only script): ${result.threadPer100.toFixed(3)} ms`);
  if (result.workerMessages > 0) {
    console.log(
      `      off the main thread, the stream worker's reading per 100 pushes: ${result.workerPer100.toFixed(3)} ms (${result.workerMessages} messages to the page)`,
    );
  }
  console.log(`    cards drawn: ${rendered.length} (locomotives whose speed changed: ${changed.size}); others drawn: ${strays.length}  ${strays.length === 0 ? 'ok' : `OVER (${strays.join(', ')})`}`);
  console.log(`      draws per changed card: ${[...changed].map((id) => result.renders[id] ?? 0).join(', ')}`);
  const stock = result.stockFrames;
  console.log(`    rolling stock frame callback: ${stock.length} frames, median ${median(stock).toFixed(3)} ms, 95th ${percentile(stock, 0.95).toFixed(3)} ms`);
  console.log(`    view frames: ${result.frames}, interval median ${median(result.intervals).toFixed(1)} ms, 95th ${percentile(result.intervals, 0.95).toFixed(1)} ms (reported only)`);
}

async function main() {
  // The main thread free between the software frames, as with a graphics card:
  // else it waits out each frame's read-back and the pushes pile up in the event stream.
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { page, hook, invoke, host } = run;
  try {
    const locomotives = await invoke('get_all_locomotives');
    const trains = (await invoke('get_all_trains')).filter((train) => train.status !== 'OffNetwork');
    const changed = new Set(locomotives.slice(0, CHANGING).map((loco) => loco.id));
    const perStep = locomotives.length + trains.length;
    // Settled first: the vehicles' first frames compile their shaders.
    for (let i = 0; i < 3; i += 1) await hook('nextFrame');
    await page.waitForTimeout(2000);

    const emit = emitter(host.origin, host.token);
    const stream = await measure(run, 'stream', perStep, (step) => Promise.all(stepPushes(step, locomotives, trains, changed).map(emit)));

    // The same steps handed to the page beforehand, then applied through the hook.
    await page.evaluate(() => {
      window.__benchSteps = [];
    });
    const steps = (RATE * SECONDS) / perStep;
    for (let first = 0; first < steps; first += 20) {
      const chunk = [];
      for (let step = first; step < Math.min(steps, first + 20); step += 1) chunk.push(stepPushes(step, locomotives, trains, changed));
      await page.evaluate((list) => window.__benchSteps.push(...list), chunk);
    }
    const hooked = await measure(run, 'hook', perStep, (step) => page.evaluate((n) => void window.__ferrovantaTest.push(window.__benchSteps[n]), step));

    console.log(`locomotive and train pushes, large layout (${locomotives.length} locomotives, ${trains.length} trains), Chromium with software WebGL`);
    report("through the host's event stream (received, parsed, applied)", stream, changed);
    report('through the test hook, already parsed (the page\'s own share)', hooked, changed);
    // The vehicles posed over many frames: under software WebGL the view draws
    // a few frames a second, so the frame callback is run here without drawing.
    const posing = await hook('benchPosing', POSING_FRAMES);
    const posingMedian = median(posing);
    console.log(
      `  posing moving vehicles (${trains.length} trains), ${posing.length} frames without drawing: median ${posingMedian.toFixed(3)} ms, 95th ${percentile(posing, 0.95).toFixed(3)} ms  ${verdict(posingMedian, YARDSTICK_POSING_MS)} (load ${loadavg()[0].toFixed(1)})`,
    );
    await panels(run, locomotives, trains, perStep);
  } finally {
    await run.close();
  }
}

/** The hooked pushes again with a panel open: script, panel draws a second, block look-ups. */
async function withPanel(run, title, perStep, open) {
  const { page, hook } = run;
  await open();
  await page.waitForTimeout(1000);
  let lookups = 0;
  const count = (request) => {
    if (request.url().endsWith('/invoke/get_block_at_position')) lookups += 1;
  };
  page.on('request', count);
  await hook('editorRenders');
  const result = await measure(run, `panel-${title}`, perStep, (step) => page.evaluate((n) => void window.__ferrovantaTest.push(window.__benchSteps[n]), step));
  const renders = await hook('editorRenders');
  page.off('request', count);
  const perSecond = renders / (result.allMs / 1000);
  console.log(`  with the ${title} panel open (through the test hook)`);
  console.log(`    main-thread script per 100 pushes applied: ${result.scriptPer100.toFixed(3)} ms  ${verdict(result.scriptPer100, YARDSTICK_MS_PER_100)}`);
  console.log(`    panel draws: ${renders} in ${(result.allMs / 1000).toFixed(1)} s, ${perSecond.toFixed(2)} a second  ${verdict(perSecond, YARDSTICK_PANEL_RENDERS_PER_S)}`);
  // The pushes move the locomotive along its track and never onto another.
  console.log(`    block look-ups while the locomotive moved on its track: ${lookups}  ${verdict(lookups, 0)}`);
}

async function panels(run, locomotives, trains, perStep) {
  const { page, hook, invoke } = run;
  const train = trains.find((candidate) => candidate.composition?.[0]?.type === 'Locomotive');
  const lead = train.composition[0].id;
  const mode = async (name) => {
    await invoke('set_interaction_mode', { mode: name });
    await page.locator(`.fvu-app[data-app-mode="${name}"]`).waitFor();
  };
  const open = async (type, id, testId) => {
    await hook('select', type, id);
    await page.getByTestId(testId).waitFor();
  };
  await mode('Manual');
  await withPanel(run, 'locomotive', perStep, () => open('locomotive', lead, 'loco-editor'));
  await withPanel(run, 'train', perStep, () => open('train', train.id, 'train-editor'));

  // A long train in Edit mode: a row dragged down its composition, then dropped.
  await mode('Edit');
  const wagons = Array.from({ length: LONG_TRAIN - 1 }, (_, i) => ({ type: 'Wagon', representation: { type: 'Default', color: i % 2 ? '#1d4ed8' : '#8b5e3c' }, length_mm: 20, triggers_sensors: true }));
  await invoke('set_train_composition', { trainId: train.id, composition: [train.composition[0], ...wagons] });
  await open('train', train.id, 'train-editor');
  await page.getByTestId(`train-vehicle-${LONG_TRAIN - 1}`).waitFor();
  for (let i = 0; i < 3; i += 1) await hook('nextFrame');
  const cdp = await run.context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
  const grip = page.getByTestId('train-vehicle-5-grip');
  await grip.scrollIntoViewIfNeeded();
  const box = await grip.boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + 12, { steps: 3 });
  const stopFrames = await countFrames(page);
  const dragStart = await script();
  for (let i = 1; i <= 60; i += 1) {
    await page.mouse.move(box.x + box.width / 2, box.y + 12 + i * 4);
    await page.waitForTimeout(16);
  }
  const dragMs = (await script()) - dragStart;
  const frames = (await stopFrames()).length;
  // The back end's reply is held until the page is done with the drop (its
  // rows moved, its frame drawn), then handed over as it came: the script
  // from there to the preview drawn is the reply's alone.
  const PREVIEW = `${run.host.origin}/invoke/preview_train_composition`;
  let held = null;
  const heldReply = new Promise((resolve) => {
    held = resolve;
  });
  await page.route(PREVIEW, async (route) => {
    const response = await route.fetch();
    held({ route, response });
  });
  const dropStart = await script();
  await page.mouse.up();
  const { route, response } = await heldReply;
  for (let i = 0; i < 2; i += 1) await hook('nextFrame');
  await page.waitForTimeout(300);
  if (PROFILE) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
  }
  const replyStart = await script();
  const dropMs = replyStart - dropStart;
  await route.fulfill({ response });
  // The preview's point is set in the frame that poses it, just before that
  // frame renders. Then two of the page's own frames more, none asked for: a
  // frame the page still wants is counted, but none is drawn for the count.
  await page.waitForFunction(() => window.__ferrovantaTest.vehiclePoint('preview.P0') !== null);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  const previewMs = (await script()) - replyStart;
  if (PROFILE) writeFileSync(`${PROFILE}-preview.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
  await page.unroute(PREVIEW);
  await cdp.detach();
  console.log(`  a train of ${LONG_TRAIN} vehicles in its panel (Edit mode)`);
  console.log(`    dragging a row: ${(dragMs / Math.max(1, frames)).toFixed(2)} ms script per frame over ${frames} frames  ${verdict(dragMs / Math.max(1, frames), YARDSTICK_DRAG_MS_PER_FRAME)}`);
  console.log(`    the drop (its rows moved and drawn, the preview asked): ${dropMs.toFixed(2)} ms script (reported only)`);
  console.log(`    the preview's reply drawn: ${previewMs.toFixed(2)} ms script  ${verdict(previewMs, YARDSTICK_PREVIEW_MS)} (load ${loadavg()[0].toFixed(1)})`);
}

main().catch((error) => {
  console.error(String(error?.message ?? error).split('\n').slice(0, 8).join('\n'));
  process.exit(1);
});
