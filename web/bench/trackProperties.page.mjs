// The track, block and sensor panels on the large layout, in Chromium with
// software WebGL against the real headless host, driven by a real pointer:
// the script time of a pointer move while a block's or a sensor's ends are
// picked, how long a preview reply takes to be drawn (and its round trip), a
// turnout's panel opening (from the click's event to the panel in the page,
// and the page's script meanwhile), its save's pushes (the same change of
// its heights made by another client, so that only what the pushes cause
// runs in the page; the whole save from its click is reported beside), and
// Ctrl+A with the selection panel. Script is the main thread's own processor
// time in script; the wall-clock figure is printed beside it.
//
//   node web/bench/trackProperties.page.mjs [headless] [layout.fvx]
//   (defaults: build/bench/ferrovanta-headless, build/bench/large_layout.fvx,
//    as scripts/bench leaves them)
//   FERROVANTA_BENCH_ROUNDS=save,selectall runs only those rounds (blocks,
//   sensors, panel, save, selectall; all of them by default). The save and
//   Ctrl+A open the turnout's card, as the panel round does.
//   FERROVANTA_BENCH_SAVES=<n>: how many saves, and as many pushes alone,
//   one after the other (5; the median is judged, the first save, which runs
//   code not yet compiled, is reported apart).
//   FERROVANTA_BENCH_SELECT_ALLS=<n>: how many times Ctrl+A, each undone by
//   Escape (5; the median is judged, the first is reported apart).
//   FERROVANTA_BENCH_PROFILE=<prefix>: the processor profiles of the saves, of
//   the pushes and of Ctrl+A go to <prefix>-track-save-<n>.cpuprofile,
//   <prefix>-track-pushes-<n>.cpuprofile and <prefix>-select-all-<n>.cpuprofile.

import { writeFileSync } from 'node:fs';
import { GPU_COMPOSITING, median, openLargeLayout, percentile, recordWebGLWaits, verdict } from './hostPage.mjs';

const MOVES = 80;
const PROFILE = process.env.FERROVANTA_BENCH_PROFILE;
const YARDSTICKS = { hoverMs: 2, drawMs: 5, panelMs: 50, pushMsPerTrack: 10, selectAllMs: 50 };
const SAVES = Number(process.env.FERROVANTA_BENCH_SAVES ?? 5);
const SELECT_ALLS = Number(process.env.FERROVANTA_BENCH_SELECT_ALLS ?? 5);
const ROUNDS = new Set((process.env.FERROVANTA_BENCH_ROUNDS ?? 'blocks,sensors,panel,save,selectall').split(',').map((r) => r.trim()));

async function main() {
  const run = await openLargeLayout({ reducedMotion: 'reduce' }, undefined, GPU_COMPOSITING);
  const { context, page, tracks, hook, invoke } = run;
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
    // The first end clicked on a track that takes it (turnouts and, for a
    // block, tracks of other blocks refuse it): the guide's first step is done.
    const firstEnd = async () => {
      for (let i = 0; i < 40; i += 1) {
        const p = await onTrack();
        await page.mouse.click(p.x, p.y);
        const taken = await page
          .locator('[data-testid="pick-guide"] .fvu-pick-dot[data-done]')
          .first()
          .waitFor({ timeout: 3000 })
          .then(() => true, () => false);
        if (taken) return p;
      }
      throw new Error('no track took the first end');
    };
    // Over the layout at random, or through `points` in order.
    const sweep = async (points = null) => {
      for (let i = 0; i < MOVES; i += 1) {
        const p = points ? points[i % points.length] : somewhere();
        await page.mouse.move(p.x, p.y);
        if (i % 8 === 0) await hook('nextFrame');
      }
      await hook('nextFrame');
      return hook('creation');
    };
    // A sensor is drawn over a few pieces, not across the layout: the pointer
    // goes from the first end along its track and on over the tracks joined
    // to it, a few joints out and back, each piece crossed at a few points.
    const STRETCH_TRACKS = 8;
    const stretchFrom = async (start) => {
      const picked = await hook('pickAt', start.x, start.y);
      if (!picked) throw new Error('no track under the first end');
      const joined = new Map();
      for (const [a, b] of await invoke('get_all_connections')) {
        if (!joined.has(a.track)) joined.set(a.track, []);
        if (!joined.has(b.track)) joined.set(b.track, []);
        joined.get(a.track).push(b.track);
        joined.get(b.track).push(a.track);
      }
      const order = [picked.id];
      for (let i = 0; i < order.length && order.length < STRETCH_TRACKS; i += 1) {
        for (const next of joined.get(order[i]) ?? []) if (!order.includes(next) && order.length < STRETCH_TRACKS) order.push(next);
      }
      const points = [];
      for (const id of order) {
        for (const fraction of [0.2, 0.5, 0.8]) {
          const p = await hook('screenPoint', id, null, fraction);
          if (p) points.push(p);
        }
      }
      if (points.length < 2) throw new Error('no tracks joined to the first end');
      return [...points, ...points.slice(1, -1).reverse()];
    };

    // Blocks: the start picked, then the pointer over the layout (searches on each new track).
    await page.getByTestId('sidebar-show-all').click().catch(() => {});
    await hook('creation');
    let block = null;
    if (ROUNDS.has('blocks')) {
      await page.getByTestId('section-add-blocks').click();
      await firstEnd();
      block = await sweep();
      await page.keyboard.press('Escape');
    }

    // Sensors: the same, with a stretch asked once per frame.
    let sensor = null;
    if (ROUNDS.has('sensors')) {
      await page.getByTestId('section-add-sensors').click();
      const first = await firstEnd();
      sensor = await sweep(await stretchFrom(first));
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
    }

    // A turnout's panel, opened from its card: from the click's event to the
    // panel in the page, and the page's script from the click until it shows.
    // The main thread's script is counted in the thread's own processor time
    // (judged): on a shared machine the wall clock also holds the time the
    // thread was not running (other processes, the software GPU's threads),
    // and a wait inside a WebGL call for the software GPU, which blocks the
    // thread, is not the page's. Beside it, as reported only, the wall-clock
    // script with those waits taken out, and the waits.
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
    const wallCdp = await context.newCDPSession(page);
    await wallCdp.send('Performance.enable');
    await page.evaluate(recordWebGLWaits);
    const scriptOf = async (session) => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value * 1000;
    const script = async () => {
      const [ms, total] = await Promise.all([scriptOf(cdp), scriptOf(wallCdp)]);
      const wait = await page.evaluate(() => window.__glWaitMs);
      return { ms, wall: total - wait, wait };
    };
    const since = (before, after) => ({ ms: after.ms - before.ms, wall: after.wall - before.wall, wait: after.wait - before.wait });
    const card = page.locator('[data-testid^="turnout-card-"]').first();
    const panelMs = [];
    const panelScriptMs = [];
    const panelWaitMs = [];
    for (let i = 0; i < (ROUNDS.has('panel') ? 5 : 0); i += 1) {
      await card.scrollIntoViewIfNeeded();
      await hook('nextFrame');
      const shown = page.evaluate(
        () =>
          new Promise((resolve) => {
            let clickedAt = null;
            document.addEventListener('click', () => (clickedAt = performance.now()), { capture: true, once: true });
            const observer = new MutationObserver(() => {
              if (clickedAt === null || !document.querySelector('[data-testid="track-panel"]')) return;
              observer.disconnect();
              resolve(performance.now() - clickedAt);
            });
            observer.observe(document.body, { childList: true, subtree: true });
          }),
      );
      const before = await script();
      await card.click();
      panelMs.push(await shown);
      const spent = since(before, await script());
      panelScriptMs.push(spent.ms);
      panelWaitMs.push(spent.wait);
      await page.locator('.fvu-panel-header .fvu-icon-button').click();
      await page.getByTestId('track-panel').waitFor({ state: 'detached' });
    }

    // Its save: its height changed (a level chosen when the project has levels),
    // then the page's script from the click on save until the back end's
    // pushes are applied and drawn, per track pushed.
    // Settled after a change: a push taken in past `pushesBefore`, then three
    // animation frames and 300 ms without a new push; resolves to the pushes
    // counted by then. One helper in the page for the save and the pushes alone.
    await page.evaluate(() => {
      const test = window.__ferrovantaTest;
      const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
      window.__benchPushesSettled = async (pushesBefore) => {
        while (test.timings().pushes === pushesBefore) await frame();
        let pushes = test.timings().pushes;
        let since = performance.now();
        for (let settled = 0; settled < 3 || performance.now() - since < 300; ) {
          await frame();
          const now = test.timings().pushes;
          if (now === pushes) settled += 1;
          else {
            settled = 0;
            since = performance.now();
          }
          pushes = now;
        }
        return pushes;
      };
    });
    const saveOnce = async (round) => {
      await card.scrollIntoViewIfNeeded();
      await card.click();
      const panel = page.getByTestId('track-panel');
      const save = panel.getByTestId('track-save');
      // The height section starts folded.
      const height = panel.locator('.fvu-collapsible-header', { hasText: 'Height' }).first();
      if ((await height.getAttribute('aria-expanded')) === 'false') await height.click();
      const level = panel.getByTestId('track-level');
      if ((await level.count()) > 0) {
        const values = await level.locator('option').evaluateAll((options) => options.map((o) => o.value).filter((v) => v !== 'per-port'));
        const current = await level.inputValue();
        await level.selectOption(values.find((v) => v !== current) ?? values[0], { timeout: 120_000 });
      } else {
        await panel.locator('[data-testid^="track-altitude-"]').first().fill(String(7 + round), { timeout: 120_000 });
      }
      await hook('nextFrame');
      if (!(await save.isEnabled())) throw new Error('the save stayed disabled');
      const pushesBefore = (await hook('timings')).pushes;
      const tracksBefore = await invoke('get_all_tracks');
      if (PROFILE) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
        await cdp.send('Profiler.start');
      }
      // Clicked where the button is, and waited for in the page (the panel
      // gone, a push taken in, then three animation frames and 300 ms without
      // a new push): a locator's click and waits run the test driver's own
      // script in the page, which the browser counts as the page's. The view
      // draws on demand, so only the frames the page asks for itself are
      // drawn and counted: forcing frames here would add draws the user
      // never pays for.
      await save.scrollIntoViewIfNeeded();
      const at = await save.boundingBox();
      // The split at the panel's going (reported only): the page calls a
      // binding there, a native call, and the script count is read over the
      // protocol as soon as the call is heard, without running any script in
      // the page.
      let goneAt = null;
      await cdp.send('Runtime.addBinding', { name: '__benchPanelGone' });
      const onGone = ({ name }) => {
        if (name !== '__benchPanelGone' || goneAt !== null) return;
        goneAt = cdp.send('Performance.getMetrics').then(({ metrics }) => metrics.find((m) => m.name === 'ScriptDuration').value * 1000);
      };
      cdp.on('Runtime.bindingCalled', onGone);
      await page.evaluate((pushesBefore) => {
        window.__saveSettled = new Promise((resolve) => {
          // The panel is looked up once, then among the nodes added (a panel
          // made anew is held in its place): a query of the whole document at
          // a change of the page would be the bench's own script, counted as
          // the page's.
          const wanted = '[data-testid="track-panel"]';
          let panel = document.querySelector(wanted);
          const gone = (records) => {
            for (const record of records) {
              for (const node of record.addedNodes) {
                if (node.nodeType !== 1) continue;
                const added = node.matches(wanted) ? node : node.querySelector(wanted);
                if (added) panel = added;
              }
            }
            return !panel?.isConnected;
          };
          const observer = new MutationObserver(async (records) => {
            if (!gone(records)) return;
            observer.disconnect();
            window.__benchPanelGone('');
            resolve(await window.__benchPushesSettled(pushesBefore));
          });
          observer.observe(document.body, { childList: true, subtree: true });
        });
      }, pushesBefore);
      const saveStart = await script();
      await page.mouse.click(at.x + at.width / 2, at.y + at.height / 2);
      const pushes = await page.evaluate(() =>
        Promise.race([window.__saveSettled, new Promise((_, reject) => setTimeout(() => reject(new Error('the panel stayed open')), 120_000))]),
      );
      const { ms, wall, wait } = since(saveStart, await script());
      cdp.off('Runtime.bindingCalled', onGone);
      const untilGone = goneAt === null ? null : (await goneAt) - saveStart.ms;
      if (PROFILE) writeFileSync(`${PROFILE}-track-save-${round + 1}.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
      const was = new Map(tracksBefore.map((track) => [track.id, JSON.stringify(track)]));
      const changed = (await invoke('get_all_tracks')).filter((track) => was.get(track.id) !== JSON.stringify(track)).length;
      return { ms, wall, wait, pushes: pushes - pushesBefore, changed, untilGone };
    };
    const saves = [];
    for (let round = 0; round < (ROUNDS.has('save') ? SAVES : 0); round += 1) {
      const one = await saveOnce(round).catch((error) => {
        console.error(`the save was not measured: ${error.message}`);
        return null;
      });
      if (!one) break;
      saves.push(one);
      await hook('nextFrame');
    }
    await page.locator('.fvu-panel-header .fvu-icon-button').click({ timeout: 5000 }).catch(() => {});

    // The save's pushes alone: the same change of the turnout's heights made
    // by another client of the host (the bench), so that only what the pushes
    // cause runs in the page (the event stream, the stores, the view and the
    // checks, and the frames they draw), not the panel's click, its
    // command's request or its closing.
    const pushed = [];
    const cardId = Number((await card.getAttribute('data-testid')).replace('turnout-card-', ''));
    for (let round = 0; round < (ROUNDS.has('save') && saves.length > 0 ? SAVES : 0); round += 1) {
      const track = (await invoke('get_all_tracks')).find((one) => one.id === cardId);
      const ports = Object.keys(track?.port_altitudes ?? {});
      if (ports.length === 0) break;
      const altitudes = Object.fromEntries(ports.map((port) => [port, 20 + round]));
      const pushesBefore = (await hook('timings')).pushes;
      await page.evaluate((pushesBefore) => {
        window.__pushesSettled = window.__benchPushesSettled(pushesBefore);
      }, pushesBefore);
      if (PROFILE) {
        await cdp.send('Profiler.enable');
        await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
        await cdp.send('Profiler.start');
      }
      const before = await script();
      await invoke('set_track_altitudes', { id: cardId, altitudes });
      const pushes = await page.evaluate(() => window.__pushesSettled);
      const spent = since(before, await script());
      if (PROFILE) writeFileSync(`${PROFILE}-track-pushes-${round + 1}.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
      pushed.push({ ...spent, pushes: pushes - pushesBefore });
      await hook('nextFrame');
    }

    // Ctrl+A: every track selected, the selection panel shown and the frame
    // that draws the selection done (main-thread script as the browser counts
    // it; the view asks for that frame in the key's task, before the watcher
    // below asks for its own, so it runs first), then Escape and the panel gone
    // before the next: the median is judged, the first, which runs code not
    // yet compiled, is reported apart. The watcher looks only at the nodes
    // added: a query of the whole document at each change would be the
    // bench's own script, counted as the page's.
    const selectAlls = [];
    if (ROUNDS.has('selectall')) {
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let round = 0; round < SELECT_ALLS; round += 1) {
        await page.evaluate(() => {
          window.__selectionDrawn = new Promise((resolve) => {
            const wanted = '[data-testid="tracks-selection"]';
            const observer = new MutationObserver((records) => {
              for (const record of records) {
                for (const node of record.addedNodes) {
                  if (node.nodeType !== 1 || !(node.matches(wanted) || node.querySelector(wanted))) continue;
                  observer.disconnect();
                  requestAnimationFrame(() => resolve(true));
                  return;
                }
              }
            });
            observer.observe(document.body, { childList: true, subtree: true });
          });
        });
        const panelShown = () => page.evaluate(() => window.__selectionDrawn);
        if (PROFILE) {
          await cdp.send('Profiler.enable');
          await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
          await cdp.send('Profiler.start');
        }
        const before = await script();
        await page.keyboard.press('Control+a');
        await panelShown();
        selectAlls.push(since(before, await script()));
        if (PROFILE) writeFileSync(`${PROFILE}-select-all-${round + 1}.cpuprofile`, JSON.stringify((await cdp.send('Profiler.stop')).profile));
        await hook('nextFrame');
        await page.keyboard.press('Escape');
        await page.getByTestId('tracks-selection').waitFor({ state: 'detached' });
        await hook('nextFrame');
        await hook('nextFrame');
      }
    }

    const line = (name, values, limit) => `  ${name}: median ${median(values).toFixed(2)} ms, 95th ${percentile(values, 0.95).toFixed(2)} ms of ${values.length}  ${verdict(percentile(values, 0.95), limit)}`;
    console.log(`track properties, blocks and sensors, large layout (${tracks} tracks), plan view framed`);
    if (block) {
      console.log(line('block creation: script per pointer move', block.hoverMs, YARDSTICKS.hoverMs));
      console.log(line('block creation: preview reply drawn', block.drawMs, YARDSTICKS.drawMs));
      console.log(`    round trips of the searches: median ${median(block.roundTripMs).toFixed(1)} ms of ${block.roundTripMs.length} (reported only)`);
    }
    if (sensor) {
      console.log(line('sensor creation: script per pointer move', sensor.hoverMs, YARDSTICKS.hoverMs));
      console.log(line('sensor creation: preview reply drawn', sensor.drawMs, YARDSTICKS.drawMs));
      console.log(`    round trips of find_simple_path: median ${median(sensor.roundTripMs).toFixed(1)} ms of ${sensor.roundTripMs.length} (reported only)`);
    }
    if (panelMs.length > 0) {
      console.log(line("a turnout's panel opened (the click's event to the panel in the page)", panelMs, YARDSTICKS.panelMs));
      console.log(`    page script from the click until the panel shows: median ${median(panelScriptMs).toFixed(1)} ms of the thread's time (reported only; ${median(panelWaitMs).toFixed(0)} ms waiting in WebGL calls)`);
    }
    if (saves.length > 0) {
      const perTrack = saves.map((one) => one.ms / Math.max(1, one.changed));
      const first = saves[0];
      if (pushed.length > 0) {
        const pushMs = pushed.map((one) => one.ms);
        console.log(
          `  its save's pushes: median ${median(pushMs).toFixed(1)} ms script per track over ${pushed.length} changes of one track's heights  ${verdict(median(pushMs), YARDSTICKS.pushMsPerTrack)}`,
        );
        console.log(`    each, ms: ${pushMs.map((ms) => ms.toFixed(1)).join(', ')}; pushes ${pushed.map((one) => one.pushes).join(', ')}`);
        console.log(`    by the wall clock, its waits in WebGL calls left out (reported only): median ${median(pushed.map((one) => one.wall)).toFixed(1)} ms, each ${pushed.map((one) => one.wall.toFixed(1)).join(', ')}; the waits median ${median(pushed.map((one) => one.wait)).toFixed(0)} ms`);
      }
      console.log(
        `  the whole save from the click on save: median ${median(perTrack).toFixed(1)} ms script per track over ${saves.length} saves (reported only)`,
      );
      console.log(`    each save, ms per track: ${perTrack.map((ms) => ms.toFixed(1)).join(', ')}; pushes ${saves.map((one) => one.pushes).join(', ')}; tracks changed ${saves.map((one) => one.changed).join(', ')}`);
      console.log(`    by the wall clock, its waits in WebGL calls for the software GPU left out: median ${median(saves.map((one) => one.wall / Math.max(1, one.changed))).toFixed(1)} ms per track; the waits median ${median(saves.map((one) => one.wait)).toFixed(0)} ms`);
      if (saves.every((one) => one.untilGone !== null)) {
        const untilGone = median(saves.map((one) => one.untilGone));
        console.log(`    of it, from the click until the panel is gone: median ${untilGone.toFixed(1)} ms; the first save, until the panel is gone ${first.untilGone.toFixed(1)} ms and until settled ${first.ms.toFixed(1)} ms`);
      }
    } else if (ROUNDS.has('save')) {
      console.log("  its save's pushes: not measured (no height to change, or the save stayed disabled)");
    }
    if (selectAlls.length > 0) {
      const ms = selectAlls.map((one) => one.ms);
      console.log(
        `  Ctrl+A with the selection panel and the frame that draws it: median ${median(ms).toFixed(1)} ms script of ${ms.length}  ${verdict(median(ms), YARDSTICKS.selectAllMs)}`,
      );
      console.log(`    each, ms: ${ms.map((one) => one.toFixed(1)).join(', ')}; the first ${ms[0].toFixed(1)} ms`);
      console.log(`    by the wall clock, its waits in WebGL calls left out (reported only): median ${median(selectAlls.map((one) => one.wall)).toFixed(1)} ms; the waits median ${median(selectAlls.map((one) => one.wait)).toFixed(0)} ms`);
    }
  } finally {
    await run.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
