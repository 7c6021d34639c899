// Browser test of the page against the real back end: starts the headless host,
// opens the page in Debian's Chromium, and checks that the mirror fills from the
// full read and follows a pushed change of the interaction mode.
//
// Exits 0 with a "skipped: …" line while the host or the commands it needs are
// not there yet, so the rest of the test run is not held up.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const CHROMIUM = '/usr/bin/chromium';
const START_TIMEOUT_MS = 20000;
const STEP_TIMEOUT_MS = 15000;

// What the page's start-up calls; the test needs every one of them.
const REQUIRED_COMMANDS = [
  'get_all_sensors', 'get_all_locomotives', 'get_all_blocks', 'get_all_sensor_segments',
  'get_all_track_to_block', 'get_all_tracks', 'get_all_actuators', 'get_all_connections',
  'get_all_routes', 'audit_infrastructure', 'get_queued_travels', 'get_active_travels',
  'get_finished_travels', 'get_floating_locomotives', 'get_project_metadata', 'get_interaction_mode',
  'get_execution_mode', 'get_all_trains', 'get_hardware_config', 'get_station_statuses',
  'get_track_powers', 'get_station_details', 'get_missing_locomotives', 'get_auto_speeds',
  'get_speed_limits', 'get_levels', 'get_scenery', 'get_baseboard',
  'get_track_definitions', 'get_track_definition', 'get_path', 'get_port',
  'set_interaction_mode', 'set_locale',
];

const here = dirname(fileURLToPath(import.meta.url));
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
  const executable = process.env.FERROVANTA_HEADLESS;
  if (!executable) return skip('FERROVANTA_HEADLESS is not set');
  if (!existsSync(executable)) return skip(`no headless host at ${executable}`);
  if (!existsSync(CHROMIUM)) return skip(`no browser at ${CHROMIUM}`);

  const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-data-'));
  const profileDir = mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-profile-'));
  cleanups.push(() => rmSync(dataDir, { recursive: true, force: true }));
  cleanups.push(() => rmSync(profileDir, { recursive: true, force: true }));

  const host = await startHost(executable, dataDir);
  cleanups.unshift(() => stopHost(host.child));

  const missing = await missingCommands(host);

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

  if (missing.length > 0) {
    // Until the back end has its commands, check what can be: the page loads
    // with its policy and fonts, the bridge reaches the host with the cookie,
    // and a refused command comes back as the host's error text.
    await page.goto(`${host.origin}/?token=${encodeURIComponent(host.token)}`);
    const toast = page.locator('.fvu-error-toast');
    await toast.waitFor({ timeout: STEP_TIMEOUT_MS });
    const text = await toast.innerText();
    if (!/Command \w+ not found/.test(text)) return fail(`unexpected error shown: ${text}`);
    const unexpected = problems.filter((p) => !/status of 404|Command \w+ not found/.test(p));
    if (unexpected.length > 0) return fail(unexpected.join('\n'));
    return skip(`the back end lacks ${missing.join(', ')} (page and bridge checked)`);
  }

  const eventsOpen = page.waitForResponse((response) => response.url().endsWith('/events'), { timeout: STEP_TIMEOUT_MS });
  await page.goto(`${host.origin}/?token=${encodeURIComponent(host.token)}`);

  // The full read: applied once, with the default project's metadata.
  const app = page.locator('.fvu-app');
  await app.and(page.locator('[data-snapshot-version="1"]')).waitFor({ timeout: STEP_TIMEOUT_MS });
  const metadata = await invoke(host, 'get_project_metadata');
  const header = await page.locator('.fvu-app-header').innerText();
  if (!header.includes(metadata.value.name)) return fail(`header "${header}" lacks the project name "${metadata.value.name}"`);
  const mode = await invoke(host, 'get_interaction_mode');
  if ((await app.getAttribute('data-app-mode')) !== mode.value) return fail(`mode ${await app.getAttribute('data-app-mode')} != ${mode.value}`);
  if (await page.locator('.fvu-error-toast').count()) {
    return fail(`the page shows an error: ${await page.locator('.fvu-error-toast').innerText()}`);
  }

  // A pushed change: the back end's "interaction_mode" update reaches the mirror
  // through the event stream, not through another full read.
  await eventsOpen;
  const target = mode.value === 'Manual' ? 'Auto' : 'Manual';
  const set = await invoke(host, 'set_interaction_mode', { mode: target });
  if (set.status !== 200) return fail(`set_interaction_mode answered ${set.status} ${JSON.stringify(set.value)}`);
  await page.locator(`.fvu-app[data-app-mode="${target}"]`).waitFor({ timeout: STEP_TIMEOUT_MS });
  if ((await app.getAttribute('data-snapshot-version')) !== '1') return fail('the mode came with a refetch, not a push');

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
