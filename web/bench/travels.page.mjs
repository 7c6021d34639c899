// The side bar's travels on the large layout, in Chromium against the real
// headless host, in Auto mode with the section open: 50 waiting requests, 50
// travels in progress and 50 finished ones arrive as back-end-shaped pushes
// of "travels.queued", "travels.active.entities" and "travels.finished"
// (applied at once, as the page applies the stream's parsed pushes), then
// trains move at 2,000 pushes a second for 5 s through the host's own event
// stream, with one travel's push each second. Reports the first render of the
// 150 cards, the main thread's script time per 100 train pushes, and the
// cards drawn per travel push.
//
//   node web/bench/travels.page.mjs [headless] [layout.fvx]
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profiles of the first
//   render and of the train pushes go to <prefix>-travels-first.cpuprofile
//   and <prefix>-travels.cpuprofile.

import { writeFileSync } from 'node:fs';
import { Agent, request } from 'node:http';
import { loadavg } from 'node:os';
import { GPU_COMPOSITING, openLargeLayout, verdict } from './hostPage.mjs';

const COUNT = 50;
const RATE = 2000;
const SECONDS = 5;
const FIRST_RENDER_MS = 100;
const YARDSTICK_MS_PER_100 = 2;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;

function emitter(origin, token) {
  const agent = new Agent({ keepAlive: true, maxSockets: 8 });
  const { hostname, port } = new URL(origin);
  return (update) =>
    new Promise((resolve, reject) => {
      const body = JSON.stringify({ event: 'project-update', payload: update });
      const req = request(
        { agent, hostname, port, method: 'POST', path: '/invoke/shell:emit', headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Ferrovanta-Token': token } },
        (res) => {
          res.resume();
          res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`emit: HTTP ${res.statusCode}`))));
        },
      );
      req.on('error', reject);
      req.end(body);
    });
}

const when = (seconds) => new Date(Date.now() - seconds * 1000).toISOString();

function request_(id, train, block) {
  return { id, locomotive_id: train, exit_side: null, target_block_id: block, target_side: 'End', status: { key: 'travel.status.queued', params: {} }, submitted_at: when(30) };
}

function travel(id, train, from, to, routes, finished) {
  return {
    id,
    from: { block_id: from, side: 'End' },
    to: { block_id: to, side: 'Start' },
    routes,
    current_route_index: 0,
    original_request: request_(id, train, to),
    start_time: when(20),
    end_time: finished ? when(5) : null,
    paused: false,
  };
}

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { page, hook, invoke, host } = run;
  try {
    const emit = emitter(host.origin, host.token);
    await page.getByTestId('mode-auto').click();
    const trains = (await invoke('get_all_trains')).filter((train) => train.status !== 'OffNetwork');
    const blocks = (await invoke('get_all_blocks')).map((block) => block.id);
    const routes = (await invoke('get_all_routes')).map((route) => route.id);
    const active = {};
    for (let i = 0; i < COUNT; i += 1) active[String(trains[i % trains.length].id)] = travel(1000 + i, trains[i % trains.length].id, blocks[i], blocks[i + 1], routes.slice(i, i + 3), false);
    const queued = Array.from({ length: COUNT }, (_, i) => request_(2000 + i, trains[i % trains.length].id, blocks[(i + 7) % blocks.length]));
    const finished = Array.from({ length: COUNT }, (_, i) => travel(3000 + i, trains[i % trains.length].id, blocks[i], blocks[i + 2], routes.slice(i, i + 2), true));
    await page.evaluate(() => {
      window.__travelCards = () => document.querySelectorAll('[data-section="travelRequests"] .fvu-travel-card').length;
    });
    await hook('travelCardRenders');
    const cdp = await run.context.newCDPSession(page);
    const startProfile = async () => {
      await cdp.send('Profiler.enable');
      await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
      await cdp.send('Profiler.start');
    };
    if (PROFILE) await startProfile();

    // First render: the three lists applied at once (as the page applies the
    // stream's pushes, already parsed) until the 150 cards stand in the page.
    const firstRender = page.evaluate(
      ({ count, updates }) =>
        new Promise((resolve) => {
          const section = document.querySelector('[data-section="travelRequests"]');
          let started = 0;
          const observer = new MutationObserver(() => {
            if (window.__travelCards() < count) return;
            observer.disconnect();
            resolve(performance.now() - started);
          });
          observer.observe(section, { childList: true, subtree: true });
          started = performance.now();
          window.__ferrovantaTest.push(updates);
        }),
      {
        count: 3 * COUNT,
        updates: [
          { path: 'travels.queued', value: queued },
          { path: 'travels.active.entities', value: active },
          { path: 'travels.finished', value: finished },
        ],
      },
    );
    const firstMs = await firstRender;
    if (PROFILE) writeFileSync(`${PROFILE}-travels-first.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
    const firstCards = await hook('travelCardRenders');
    console.log(`  travels: ${COUNT} waiting, ${COUNT} in progress, ${COUNT} finished on ${run.tracks} tracks`);
    console.log(`    first render of the ${3 * COUNT} cards: ${firstMs.toFixed(1)} ms  ${verdict(firstMs, FIRST_RENDER_MS)} (${firstCards} card renders)`);

    // The view draws the travels' routes once, after the cards: settled
    // before the trains move, so that the figure below is the pushes' alone.
    for (let i = 0; i < 3; i += 1) await hook('nextFrame');
    await page.waitForTimeout(1000);

    // Trains moving, with one travel's push a second.
    await cdp.send('Performance.enable');
    if (PROFILE) await startProfile();
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metric();
    const trainPushesBefore = (await hook('timings')).pushes;
    const start = performance.now();
    let sent = 0;
    let travelPushes = 0;
    const total = RATE * SECONDS;
    let step = 0;
    while (sent < total) {
      const sends = [];
      for (const train of trains) {
        const shift = 5 * Math.sin(step / 7);
        const move = (p) => (p ? { ...p, abscissa: Math.max(0, p.abscissa + shift) } : p);
        sends.push(emit({ path: `trains.entities.${train.id}`, value: { ...train, front: move(train.front), vehicles: (train.vehicles ?? []).map((v) => ({ ...v, position: move(v.position) })) } }));
        sent += 1;
      }
      if (step % Math.round(RATE / trains.length) === 0) {
        const id = String(trains[travelPushes % trains.length].id);
        active[id] = { ...active[id], current_route_index: (active[id].current_route_index + 1) % Math.max(1, active[id].routes.length) };
        sends.push(emit({ path: `travels.active.entities.${id}`, value: active[id] }));
        travelPushes += 1;
      }
      step += 1;
      await Promise.all(sends);
      await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + (sent / RATE) * 1000 - performance.now())));
    }
    await page.waitForFunction((expected) => window.__ferrovantaTest.timings().pushes >= expected, trainPushesBefore + sent + travelPushes, { timeout: 120_000 });
    const after = await metric();
    if (PROFILE) writeFileSync(`${PROFILE}-travels.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
    const cards = await hook('travelCardRenders');
    const scriptPer100 = ((after.ScriptDuration - before.ScriptDuration) * 1000) / (sent / 100);

    console.log(`    ${sent} train pushes in ${((performance.now() - start) / 1000).toFixed(1)} s with ${travelPushes} travel pushes`);
    console.log(`    main-thread script per 100 pushes: ${scriptPer100.toFixed(3)} ms  ${verdict(scriptPer100, YARDSTICK_MS_PER_100)} (load ${loadavg()[0].toFixed(1)})`);
    const perTravel = cards / Math.max(1, travelPushes);
    console.log(`    cards drawn per travel push: ${perTravel.toFixed(2)}  ${perTravel <= 1 ? 'ok (≤ 1)' : 'OVER (yardstick 1)'}`);
    await cdp.detach();
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
