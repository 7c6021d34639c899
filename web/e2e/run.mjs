// Browser test of the page against the real back end: starts the headless host
// with a fresh data folder, opens the page in Debian's Chromium, and checks that
// the mirror fills from the full read and follows a pushed change of the
// interaction mode; it prints how long the start-up read took. Anything missing
// on the back end's side is a failure; only a machine without Chromium skips.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { transformWithOxc } from 'vite';

const CHROMIUM = '/usr/bin/chromium';
const START_TIMEOUT_MS = 20000;
const STEP_TIMEOUT_MS = 15000;
// Hundreds of catalogue calls: several seconds on a busy machine.
const STARTUP_READ_TIMEOUT_MS = 120000;

const here = dirname(fileURLToPath(import.meta.url));

// The page's own command list (the module imports types only, so stripping
// them leaves plain JavaScript).
async function loadCommandList() {
  const file = join(here, '..', 'src', 'bridge', 'commands.ts');
  const { code } = await transformWithOxc(readFileSync(file, 'utf8'), file, { lang: 'ts' });
  return import(`data:text/javascript;base64,${Buffer.from(code).toString('base64')}`);
}

const { COMMANDS, FULL_READ_COMMANDS: FULL_READ, CATALOGUE_COMMANDS } = await loadCommandList();

// What the page's start-up and this test call.
const REQUIRED_COMMANDS = [...FULL_READ, ...CATALOGUE_COMMANDS, 'set_interaction_mode', 'set_locale'];

// The user-timing measure the page leaves when its start-up read is done
// (actions/startup.ts).
const STARTUP_READ_MEASURE = 'ferrovanta:startup-read';

const DEFAULT_HEADLESS = join(here, '..', '..', 'build', 'test', 'ferrovanta-headless');
const cleanups = [];

function skip(reason) {
  console.log(`e2e skipped: ${reason}`);
  return 0;
}

function fail(reason) {
  console.error(`e2e FAILED: ${reason}`);
  return 1;
}

function startHost(executable, dataDir) {
  return new Promise((resolve, reject) => {
    const child = spawn(executable, ['--port', '0'], {
      env: { ...process.env, FERROVANTA_DATA_DIR: dataDir },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(() => reject(new Error(`no "listening" line within ${START_TIMEOUT_MS} ms\n${stderr}`)), START_TIMEOUT_MS);
    child.stdout.on('data', (chunk) => {
      stdout += chunk;
      const match = /listening (http:\/\/127\.0\.0\.1:\d+) token=(\S+)/.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolve({ child, origin: match[1], token: match[2], stderr: () => stderr });
      }
    });
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`host exited (${code ?? signal}) before listening\n${stderr}`));
    });
  });
}

function stopHost(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

async function invoke(host, command, args = {}) {
  const response = await fetch(`${host.origin}/invoke/${command}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  return { status: response.status, value: text === '' ? null : JSON.parse(text) };
}

async function missingCommands(host) {
  const missing = [];
  for (const command of REQUIRED_COMMANDS) {
    // Empty arguments: a command that needs some refuses them (400) without running.
    const { status } = await invoke(host, command, {});
    if (status === 404) missing.push(command);
  }
  return missing;
}

async function run() {
  if (!existsSync(CHROMIUM)) return skip(`no browser at ${CHROMIUM}`);
  const executable = process.env.FERROVANTA_HEADLESS || DEFAULT_HEADLESS;
  if (!existsSync(executable)) return fail(`no headless host at ${executable} (set FERROVANTA_HEADLESS)`);

  const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-data-'));
  const profileDir = mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-profile-'));
  cleanups.push(() => rmSync(dataDir, { recursive: true, force: true }));
  cleanups.push(() => rmSync(profileDir, { recursive: true, force: true }));

  const host = await startHost(executable, dataDir);
  cleanups.unshift(() => stopHost(host.child));

  const missing = await missingCommands(host);
  if (missing.length > 0) return fail(`the back end lacks ${missing.join(', ')}`);

  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1200, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  cleanups.unshift(() => context.close());
  const page = context.pages()[0] ?? (await context.newPage());

  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    if (/favicon/.test(message.location()?.url ?? '')) return;
    problems.push(`console error: ${message.text()}`);
  });
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(host.origin) && !url.startsWith('data:') && !url.startsWith('blob:')) {
      problems.push(`request leaving the host: ${url}`);
    }
  });

  // Every call the page makes, in the order it makes them, with its answer.
  const calls = [];
  page.on('request', (request) => {
    const match = /\/invoke\/([\w:]+)$/.exec(request.url());
    if (!match) return;
    calls.push({ command: match[1], request });
    if (!match[1].startsWith('shell:') && !Object.hasOwn(COMMANDS, match[1])) {
      problems.push(`the page called ${match[1]}, which is not in its command list`);
    }
  });

  const eventsOpen = page.waitForResponse((response) => response.url().endsWith('/events'), { timeout: STEP_TIMEOUT_MS });
  await page.goto(`${host.origin}/?token=${encodeURIComponent(host.token)}`);

  // The full read: applied once, with the default project's metadata, every
  // read issued in its order and answered.
  const app = page.locator('.fvu-app');
  await page.locator('.fvu-app[data-snapshot-version="1"], .fvu-error-toast').first().waitFor({ timeout: STEP_TIMEOUT_MS });
  if (await page.locator('.fvu-error-toast').count()) {
    return fail(`the page shows an error: ${await page.locator('.fvu-error-toast').innerText()}`);
  }
  const reads = calls.filter((call) => FULL_READ.includes(call.command));
  const issued = reads.map((call) => call.command);
  if (issued.join() !== FULL_READ.join()) return fail(`the full read issued ${issued.join(', ')}`);
  for (const { command, request } of reads) {
    const response = await request.response();
    if (response?.status() !== 200) return fail(`${command} answered ${response?.status()} ${await response?.text()}`);
  }

  // The start-up read: the 28 reads and the catalogue, side by side.
  const startup = await page
    .waitForFunction((name) => performance.getEntriesByName(name)[0]?.duration, STARTUP_READ_MEASURE, { timeout: STARTUP_READ_TIMEOUT_MS })
    .then((handle) => handle.jsonValue());
  if (await page.locator('.fvu-error-toast').count()) {
    return fail(`the start-up read ended with an error: ${await page.locator('.fvu-error-toast').innerText()}`);
  }
  const count = (command) => calls.filter((call) => call.command === command).length;
  const definitions = await invoke(host, 'get_track_definitions');
  if (count('get_track_definition') !== definitions.value.length) {
    return fail(`the page read ${count('get_track_definition')} of ${definitions.value.length} catalogue definitions`);
  }
  const catalogueCalls = CATALOGUE_COMMANDS.reduce((sum, command) => sum + count(command), 0);
  console.log(
    `e2e start-up read: ${startup.toFixed(1)} ms for ${FULL_READ.length} reads and the catalogue ` +
      `(${count('get_track_definition')} definitions, ${count('get_path')} paths, ${count('get_port')} ports: ` +
      `${catalogueCalls} calls)`,
  );

  const metadata = await invoke(host, 'get_project_metadata');
  const header = await page.locator('.fvu-app-header').innerText();
  if (!header.includes(metadata.value.name)) return fail(`header "${header}" lacks the project name "${metadata.value.name}"`);
  const mode = await invoke(host, 'get_interaction_mode');
  if ((await app.getAttribute('data-app-mode')) !== mode.value) return fail(`mode ${await app.getAttribute('data-app-mode')} != ${mode.value}`);

  // A pushed change: the page sends set_interaction_mode on its own origin and
  // session, and the back end's "interaction_mode" update reaches the mirror
  // through the event stream, not through another full read. The call goes
  // around the page's own mode action on purpose: that action shows the new
  // mode before the back end confirms it.
  await eventsOpen;
  const target = mode.value === 'Manual' ? 'Auto' : 'Manual';
  const set = await page.evaluate(async (next) => {
    const response = await fetch('/invoke/set_interaction_mode', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ mode: next }),
      credentials: 'same-origin',
    });
    return { status: response.status, text: await response.text() };
  }, target);
  if (set.status !== 200 || set.text !== 'null') return fail(`set_interaction_mode answered ${set.status} ${set.text}`);
  const applied = await page
    .locator(`.fvu-app[data-app-mode="${target}"]`)
    .waitFor({ timeout: STEP_TIMEOUT_MS })
    .then(() => true, () => false);
  if (!applied) return fail(`the pushed interaction mode ${target} never reached the page's mirror`);
  if ((await app.getAttribute('data-snapshot-version')) !== '1') return fail('the mode came with a refetch, not a push');
  const stored = await invoke(host, 'get_interaction_mode');
  if (stored.value !== target) return fail(`the back end holds ${stored.value}, not ${target}`);

  mkdirSync(join(here, '..', 'test-results'), { recursive: true });
  await page.screenshot({ path: join(here, '..', 'test-results', 'e2e-mirror.png') });

  if (problems.length > 0) return fail(problems.join('\n'));
  console.log('e2e passed: mirror filled from the back end and followed the pushed interaction mode');
  return 0;
}

let code;
try {
  code = await run();
} catch (error) {
  code = fail(error instanceof Error ? error.stack ?? error.message : String(error));
} finally {
  for (const cleanup of cleanups) {
    try {
      await cleanup();
    } catch {
      // Best effort: the temporary folders are in tmp anyway.
    }
  }
}
process.exit(code);
