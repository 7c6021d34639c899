// What the benchmarks on the real headless host share: the host started on a
// fresh data folder, Debian's Chromium with software WebGL on its page, and
// the large layout loaded through load_project until its scene is drawn.
//
//   const run = await openLargeLayout({ reducedMotion: 'reduce' });
//   try { … run.page, run.invoke(command, args), run.hook(name, …args) … } finally { await run.close(); }

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
/** The host and the layout file: the command line's first two arguments, else where scripts/bench leaves them. */
export const HEADLESS = resolve(process.argv[2] ?? join(ROOT, 'build', 'bench', 'ferrovanta-headless'));
export const LAYOUT = resolve(process.argv[3] ?? join(ROOT, 'build', 'bench', 'large_layout.fvx'));
export const CHROMIUM = '/usr/bin/chromium';
export const LONG = 600_000;
// A built page folder (e.g. web/dist) served in place of the page the host
// embeds, to measure a change of the page without linking the host again.
const PAGE = process.env.FERROVANTA_BENCH_PAGE ? resolve(process.env.FERROVANTA_BENCH_PAGE) : null;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff', '.json': 'application/json' };

/** Serves the page folder FERROVANTA_BENCH_PAGE names, when it names one, in place of the host's own page. */
export async function servePage(page, origin) {
  if (!PAGE) return;
  await page.route(`${origin}/**`, async (route) => {
    const { pathname } = new URL(route.request().url());
    const file = join(PAGE, pathname === '/' ? 'index.html' : decodeURIComponent(pathname));
    if (route.request().method() !== 'GET' || !file.startsWith(PAGE) || !existsSync(file) || !statSync(file).isFile()) return route.continue();
    await route.fulfill({ body: readFileSync(file), contentType: TYPES[extname(file)] ?? 'application/octet-stream' });
  });
}

export function startHost(dataDir) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(HEADLESS, ['--port', '0'], {
      env: { ...process.env, FERROVANTA_DATA_DIR: dataDir, GSETTINGS_BACKEND: 'memory' },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /listening (http:\/\/127\.0\.0\.1:\d+) token=(\S+)/.exec(out);
      if (match) resolvePromise({ child, origin: match[1], token: match[2] });
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`host exited (${code}) before listening`)));
  });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
export const percentile = (values, p) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] ?? NaN;

/**
 * Chromium's WebGL on SwiftShader with its compositor on the GPU process too.
 * By default the compositor is software and reads each WebGL frame back on
 * the page's main thread, which waits there for the whole software frame; a
 * machine with a graphics card has no such wait. A benchmark whose figures
 * need the main thread free between frames passes these to openLargeLayout.
 * So does every benchmark that drives the page while the view keeps drawing
 * frame after frame (trains moving, a marker throbbing): each software frame of the
 * large layout holds the main thread for seconds, one after the other, and
 * DevTools commands (evaluate, Performance.enable) wait behind them until
 * the run is killed, which looks like the browser going away.
 */
export const GPU_COMPOSITING = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'];
export const SOFTWARE_COMPOSITING = ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];

export function verdict(value, limit) {
  return value <= limit ? `ok (≤ ${limit})` : `OVER (yardstick ${limit})`;
}

/**
 * Starts the host and the browser and opens the page with its test hook;
 * `contextOptions` go to the browser context (the viewport is 1280 × 800),
 * `graphics` are Chromium's graphics switches (software compositing unless
 * told). Resolves once the page's start-up read is done.
 */
export async function openPage(contextOptions = {}, graphics = SOFTWARE_COMPOSITING) {
  for (const [what, path] of [['headless host', HEADLESS], ['chromium', CHROMIUM]]) {
    if (!existsSync(path)) throw new Error(`no ${what} at ${path}`);
  }
  const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-bench-'));
  const host = await startHost(dataDir);
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', ...graphics, '--no-first-run'],
  });
  const close = async () => {
    await browser.close();
    host.child.kill('SIGTERM');
    rmSync(dataDir, { recursive: true, force: true });
  };
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, ...contextOptions });
    const page = await context.newPage();
    page.setDefaultTimeout(LONG);
    const invoke = async (command, args = {}) => {
      const response = await fetch(`${host.origin}/invoke/${command}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token },
        body: JSON.stringify(args),
      });
      if (!response.ok) throw new Error(`${command}: ${response.status} ${await response.text()}`);
      return response.json();
    };
    // A click on an item of the native menu, as the desktop window sends it.
    const chooseMenu = async (id) => {
      const response = await fetch(`${host.origin}/shell/menu/${encodeURIComponent(id)}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token },
        body: '{}',
      });
      if (!response.ok) throw new Error(`menu item ${id}: ${response.status} ${await response.text()}`);
    };
    const hook = (name, ...args) => page.evaluate(([fn, rest]) => window.__ferrovantaTest[fn](...rest), [name, args]);
    const run = { browser, context, page, host, invoke, chooseMenu, hook, close };
    if (PAGE) await servePage(page, host.origin);
    // A user who has met the assistant once: its first-visit home view stays closed.
    await page.addInitScript(() => {
      if (localStorage.getItem('ferrovanta-assistant') === null) {
        localStorage.setItem('ferrovanta-assistant', JSON.stringify({ introduced: true, muted: false }));
      }
    });
    await page.request.get(`${host.origin}/?token=${encodeURIComponent(host.token)}`, { maxRedirects: 0 });
    await page.goto(`${host.origin}/?test=1`);
    await page.waitForFunction(() => performance.getEntriesByName('ferrovanta:startup-read').length > 0, null, { timeout: LONG });
    return run;
  } catch (error) {
    await close();
    throw error;
  }
}

/**
 * Opens the page (`openPage`) and loads the large layout; `beforeLoad(run)`
 * runs just before load_project. Resolves once the loaded project's scene is
 * drawn.
 */
export async function openLargeLayout(contextOptions = {}, beforeLoad = async () => {}, graphics = SOFTWARE_COMPOSITING) {
  if (!existsSync(LAYOUT)) throw new Error(`no large layout at ${LAYOUT}`);
  const run = await openPage(contextOptions, graphics);
  try {
    const { page, invoke } = run;
    const before = Number(await page.locator('.fvu-app').getAttribute('data-snapshot-version'));
    await beforeLoad(run);
    await invoke('load_project', { path: LAYOUT });
    await page.locator(`.fvu-layout-view[data-scene-drawn="${before + 1}"]`).waitFor({ timeout: LONG });
    run.tracks = Object.keys(await invoke('get_all_tracks')).length;
    return run;
  } catch (error) {
    await run.close();
    throw error;
  }
}

/**
 * Watches the page for an element matching `selector` and returns what waits
 * for it. Set up before the action whose script is timed: a locator's wait
 * polls the page with the test driver's own script, which the browser counts
 * in the page's script time.
 */
export async function watchFor(page, selector) {
  const key = await page.evaluate((wanted) => {
    const watches = (window.__benchWatches ??= new Map());
    const key = `w${watches.size}`;
    watches.set(
      key,
      new Promise((resolve) => {
        if (document.querySelector(wanted)) return resolve(true);
        const observer = new MutationObserver(() => {
          if (!document.querySelector(wanted)) return;
          observer.disconnect();
          resolve(true);
        });
        observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      }),
    );
    return key;
  }, selector);
  return () => page.evaluate((k) => window.__benchWatches.get(k), key);
}

/** The 100 pushes of step `step`: every locomotive and every train, each moved a few millimetres along its path. */
export function stepPushes(step, locomotives, trains, changed) {
  const shift = 5 * Math.sin(step / 7);
  const updates = [];
  for (const loco of locomotives) {
    const position = loco.position ? { ...loco.position, abscissa: Math.max(0, loco.position.abscissa + shift) } : loco.position;
    const speed = changed.has(loco.id) ? 20 + (step % 40) : loco.speed;
    updates.push({ path: `locomotives.entities.${loco.id}`, value: { ...loco, position, speed, target_speed: speed } });
  }
  for (const train of trains) {
    const move = (p) => (p ? { ...p, abscissa: Math.max(0, p.abscissa + shift) } : p);
    const vehicles = (train.vehicles ?? []).map((v) => ({ ...v, position: move(v.position) }));
    updates.push({ path: `trains.entities.${train.id}`, value: { ...train, front: move(train.front), vehicles } });
  }
  return updates;
}

/**
 * Run in the page (`page.evaluate(recordWebGLWaits)`): times every WebGL call.
 * With software WebGL a call that needs room in the command buffer blocks
 * until the GPU process has drawn the frames before it: that is the software
 * GPU's time, not the page's. Each call's first millisecond still counts as
 * the page's own; the rest goes to `window.__glWaitMs`, and each such wait's
 * span (start, end, in turn) to `window.__glWaits`.
 */
export function recordWebGLWaits() {
  window.__glWaitMs = 0;
  window.__glWaits = [];
  for (const type of [WebGLRenderingContext, WebGL2RenderingContext]) {
    const proto = type.prototype;
    for (const name of Object.getOwnPropertyNames(proto)) {
      const descriptor = Object.getOwnPropertyDescriptor(proto, name);
      if (typeof descriptor.value !== 'function' || name === 'constructor') continue;
      const call = descriptor.value;
      proto[name] = function (...args) {
        const start = performance.now();
        try {
          return call.apply(this, args);
        } finally {
          const ms = performance.now() - start;
          if (ms > 1) {
            window.__glWaitMs += ms - 1;
            if (window.__glWaits.length < 200_000) window.__glWaits.push(start + 1, start + ms);
          }
        }
      };
    }
  }
}

/**
 * Waits for the page's first memory-reducing collection: V8 runs one once the
 * page goes quiet after its heap grew (here, after the load of the large
 * layout), and its pause follows everything the load left behind (the
 * grown young generation released, the old pages compacted, Blink's heap
 * compacted), not the work a later round does. It may be followed by one or
 * two more, a moment apart. Traced in slices of `sliceMs` until a slice
 * after the first such pause had none, or `capMs` passed. Returns each
 * pause's thread time and wall clock in ms (empty if none came), for the
 * bench to report.
 */
export async function quietCollection(session, { sliceMs = 5000, capMs = 120_000 } = {}) {
  const started = Date.now();
  const pauses = [];
  while (Date.now() - started < capMs) {
    const events = [];
    const collect = ({ value }) => events.push(...value);
    session.on('Tracing.dataCollected', collect);
    const complete = new Promise((done) => session.once('Tracing.tracingComplete', done));
    await session.send('Tracing.start', { traceConfig: { includedCategories: ['v8', 'disabled-by-default-v8.gc'], excludedCategories: ['*'] }, transferMode: 'ReportEvents' });
    await new Promise((done) => setTimeout(done, sliceMs));
    await session.send('Tracing.end');
    await complete;
    session.off('Tracing.dataCollected', collect);
    // On a renderer's main thread: the workers' heaps have collections of their own.
    const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
    const found = events.filter((e) => e.ph === 'X' && e.name === 'V8.GCFinalizeMCReduceMemory' && mains.has(`${e.pid}:${e.tid}`));
    if (found.length === 0 && pauses.length > 0) break;
    pauses.push(...found.map((e) => ({ thread: (e.tdur ?? e.dur) / 1000, wall: e.dur / 1000 })));
  }
  return pauses;
}

/**
 * The page's main-thread tasks while `during` runs, from a trace of the
 * browser's top-level task events: `{ result, tasks }`, each task with its
 * wall-clock time (`wall`) and the thread's own processor time in it
 * (`thread`), in ms, in order, and its start (`at`, ms of the trace clock). On a shared machine a task's wall clock also
 * holds the time its thread was not running, and every blocking wait for the
 * GPU process (the software GPU draws a frame of the large layout for
 * seconds, and the page's thread waits on it outside any WebGL call too);
 * the thread's time is the page's own work. `session` is a CDP session of
 * the page; one trace at a time. With `{ frames: true }` also `frames`: each
 * animation frame's callbacks (the view's frame and its render), timed the
 * same two ways. Each task also tells the engine's garbage collection in it
 * (`gc`, ms of the thread's time: young collections, steps of incremental
 * marking, a full collection's pause) and whether a full collection's pause
 * was in it (`fullGc`); and `marks`, the page's performance marks
 * (`performance.mark`) made meanwhile, `{ name, at }` on the tasks' clock.
 */
export async function tracedTasks(session, during, { frames: withFrames = false } = {}) {
  const events = [];
  const collect = ({ value }) => events.push(...value);
  session.on('Tracing.dataCollected', collect);
  const complete = new Promise((done) => session.once('Tracing.tracingComplete', done));
  // The collector's own events come only while it works: they cost nothing between collections.
  const categories = [...(withFrames ? ['toplevel', 'devtools.timeline'] : ['toplevel']), 'disabled-by-default-v8.gc', 'blink.user_timing'];
  await session.send('Tracing.start', { traceConfig: { includedCategories: categories, excludedCategories: ['*'] }, transferMode: 'ReportEvents' });
  let result;
  try {
    result = await during();
  } finally {
    await session.send('Tracing.end');
    await complete;
    session.off('Tracing.dataCollected', collect);
  }
  // The renderer's main thread that worked the most: the page's (other renderers idle meanwhile).
  const mains = events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
  const runs = (thread) =>
    events
      .filter((e) => e.ph === 'X' && e.name === 'ThreadControllerImpl::RunTask' && e.pid === thread.pid && e.tid === thread.tid)
      .sort((a, b) => a.ts - b.ts);
  let best = [];
  let bestThread = -1;
  let main = null;
  for (const thread of mains) {
    const list = runs(thread);
    const total = list.reduce((sum, e) => sum + (e.tdur ?? 0), 0);
    if (total > bestThread) {
      bestThread = total;
      best = list;
      main = thread;
    }
  }
  // The collector's steps on that thread, each before the steps inside it.
  const collections = main
    ? events
        .filter((e) => e.ph === 'X' && e.pid === main.pid && e.tid === main.tid && e.name.startsWith('V8.GC') && e.cat.includes('v8.gc'))
        .sort((a, b) => a.ts - b.ts || b.dur - a.dur)
    : [];
  // Tasks run inside another (a nested loop) are part of it.
  const tasks = [];
  let end = -Infinity;
  let c = 0;
  for (const e of best) {
    if (e.ts < end) continue;
    end = e.ts + e.dur;
    let gc = 0;
    let fullGc = false;
    while (c < collections.length && collections[c].ts < e.ts) c += 1;
    let stepEnd = -Infinity;
    for (let k = c; k < collections.length && collections[k].ts < end; k += 1) {
      const step = collections[k];
      if (step.name === 'V8.GC_MARK_COMPACTOR') fullGc = true;
      // Only the outermost: the steps inside one are parts of it.
      if (step.ts < stepEnd) continue;
      stepEnd = step.ts + step.dur;
      gc += (step.tdur ?? step.dur) / 1000;
    }
    tasks.push({ at: e.ts / 1000, wall: e.dur / 1000, thread: (e.tdur ?? e.dur) / 1000, gc, fullGc });
  }
  const frames = events
    .filter((e) => withFrames && main && e.ph === 'X' && e.name === 'FireAnimationFrame' && e.pid === main.pid && e.tid === main.tid)
    .sort((a, b) => a.ts - b.ts)
    .map((e) => ({ wall: e.dur / 1000, thread: (e.tdur ?? e.dur) / 1000 }));
  // The page's performance marks, on the same clock as the tasks.
  const marks = events.filter((e) => e.cat?.includes('blink.user_timing') && (e.ph === 'R' || e.ph === 'I' || e.ph === 'n' || e.ph === 'b')).map((e) => ({ name: e.name, at: e.ts / 1000 }));
  return { result, tasks, frames, marks };
}
