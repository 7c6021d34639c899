// Shared code of the browser tests: the real headless host (one per test file,
// with its own data folder), the page opened with the host's token, fixture
// projects, screenshots under build/test/artifacts/, and a recording stand-in
// for replies the back end cannot be brought to give from the page (a refusal).
//
//   import { test, expect } from './harness';
//   test('…', async ({ app, host, bridge }) => {
//     const toggles = await bridge.answer('toggle_sensor', null);   // before app.open()
//     await app.open();
//     await app.loadFixture('small-layout.fvx');
//     …
//     await app.shot('frame-dark');
//   });

import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { chmodSync, copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { test as base, expect, type Page, type Route } from '@playwright/test';
import type { CommandName } from '../src/bridge/commands';
import { CHROMIUM } from '../playwright.config';

export { expect };

const here = dirname(fileURLToPath(import.meta.url));
const ROOT = join(here, '..', '..');
export const ARTIFACTS = join(ROOT, 'build', 'test', 'artifacts');
const DEFAULT_HEADLESS = join(ROOT, 'build', 'test', 'ferrovanta-headless');
const FIXTURES = join(here, 'fixtures');
// Generous ceilings: a sanitizer build on a loaded machine starts slowly.
const START_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 5_000;
// Hundreds of catalogue calls: several seconds on a busy machine.
export const STARTUP_READ_TIMEOUT_MS = 120_000;

/** The user-timing measure the page leaves when its start-up read is done (actions/startup.ts). */
export const STARTUP_READ_MEASURE = 'ferrovanta:startup-read';

export interface ShellDialog {
  id: number;
  answered: boolean;
  kind: 'open' | 'save' | 'message';
  title: string;
  text?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

export interface Reply {
  status: number;
  value: unknown;
}

/** A running headless host: the back end, its page and its recorded shell. */
export class Host {
  constructor(
    readonly child: ChildProcess,
    readonly origin: string,
    readonly token: string,
    readonly dataDir: string,
    private readonly errors: () => string,
  ) {}

  stderr(): string {
    return this.errors();
  }

  private async request(method: string, path: string, body?: unknown): Promise<Reply> {
    const response = await fetch(`${this.origin}${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': this.token },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    let value: unknown = null;
    if (text !== '') {
      try {
        value = JSON.parse(text);
      } catch {
        value = text;
      }
    }
    return { status: response.status, value };
  }

  /** A command sent straight to the back end, around the page. */
  invoke(command: CommandName | string, args: Record<string, unknown> = {}): Promise<Reply> {
    return this.request('POST', `/invoke/${command}`, args);
  }

  /** What the window would show: "/shell/menu", "/shell/title", "/shell/dialogs". */
  async shell(path: string): Promise<unknown> {
    const reply = await this.request('GET', `/shell/${path}`);
    expect(reply.status, `GET /shell/${path}`).toBe(200);
    return reply.value;
  }

  /** The window's title as the shell shows it. */
  async title(): Promise<string> {
    return (await this.shell('title')) as string;
  }

  /** The shell's dialogs (file dialogs and message boxes), answered or not. */
  async dialogs(): Promise<ShellDialog[]> {
    return (await this.shell('dialogs')) as ShellDialog[];
  }

  /** Waits for the next unanswered shell dialog of a kind ("open", "save", "message"). */
  async waitForDialog(kind: ShellDialog['kind']): Promise<ShellDialog> {
    let found: ShellDialog | undefined;
    await expect
      .poll(async () => {
        found = (await this.dialogs()).find((dialog) => !dialog.answered && dialog.kind === kind);
        return found !== undefined;
      }, { timeout: START_TIMEOUT_MS })
      .toBe(true);
    return found!;
  }

  /** The user's answer: a path, a list of paths or null for a file dialog; "ok" or "cancel" for a message box. */
  async answerDialog(id: number, answer: unknown): Promise<void> {
    const reply = await this.request('POST', '/shell/dialogs/answer', { id, answer });
    expect(reply.status, `answer to dialog ${id}: ${JSON.stringify(reply.value)}`).toBe(200);
  }

  /** The user closing the window (the close button of its frame). */
  async requestClose(): Promise<void> {
    const reply = await this.request('POST', '/shell/close', {});
    expect(reply.status).toBe(200);
  }

  /** Resolves with the exit code once the host has ended. */
  exited(): Promise<number | null> {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return Promise.resolve(this.child.exitCode);
    return new Promise((resolve) => this.child.once('exit', (code) => resolve(code)));
  }

  /** The user choosing a menu item of the window's menu bar. */
  async chooseMenu(id: string): Promise<void> {
    const reply = await this.request('POST', `/shell/menu/${encodeURIComponent(id)}`, {});
    expect(reply.status, `menu item ${id}: ${JSON.stringify(reply.value)}`).toBe(200);
  }

  /** Copies a fixture project into the data folder; its path for load_project. */
  fixturePath(name: string): string {
    const folder = join(this.dataDir, 'fixtures');
    mkdirSync(folder, { recursive: true });
    const target = join(folder, name);
    copyFileSync(join(FIXTURES, name), target);
    return target;
  }
}

function headlessExecutable(): string {
  return process.env.FERROVANTA_HEADLESS || DEFAULT_HEADLESS;
}

// The update manifest every host of the tests finds: nothing newer, so the
// page's automatic check (10 s after it starts) succeeds quietly in every test.
// One server per test process, on loopback; it never keeps the process alive.
let quietManifest: Promise<string> | null = null;

function quietManifestUrl(): Promise<string> {
  quietManifest ??= new Promise((resolve) => {
    const server = createServer((_request, response) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ version: '0.0.0' }));
    });
    server.listen(0, '127.0.0.1', () => {
      server.unref();
      resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}/latest.json`);
    });
  });
  return quietManifest;
}

async function startHost(executable: string, dataDir: string, env: Record<string, string> = {}): Promise<Host> {
  const updateUrl = await quietManifestUrl();
  return new Promise((resolve, reject) => {
    const child = spawn(executable, ['--port', '0', '--sensor-node-port', '0'], {
      env: {
        ...process.env,
        FERROVANTA_DATA_DIR: dataDir,
        GSETTINGS_BACKEND: 'memory',
        // The maker's web service is never reached from a test: nothing
        // listens on this loopback port, and the manifest is the one above.
        FERROVANTA_FEEDBACK_ENDPOINT: 'http://127.0.0.1:9/api/feedback.php',
        FERROVANTA_FEEDBACK_CONTACT: 'support@example.invalid',
        FERROVANTA_UPDATE_URL: updateUrl,
        ...env,
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    const timer = setTimeout(
      () => reject(new Error(`no "listening" line within ${START_TIMEOUT_MS} ms\n${stderr}`)),
      START_TIMEOUT_MS,
    );
    child.stdout!.on('data', (chunk) => {
      stdout += chunk;
      const match = /listening (http:\/\/127\.0\.0\.1:\d+) token=(\S+)/.exec(stdout);
      if (match) {
        clearTimeout(timer);
        resolve(new Host(child, match[1], match[2], dataDir, () => stderr));
      }
    });
    child.stderr!.on('data', (chunk) => (stderr += chunk));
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

/**
 * A host of the test's own on a data folder the test prepared (a left-over
 * autosave copy, a recent project that is gone); stop it with `stopOwnHost`.
 * The folder is the caller's: it survives the host, so a second start sees
 * what the first one left.
 */
export async function startOwnHost(dataDir: string, options: OwnHostOptions = {}): Promise<Host> {
  let executable = headlessExecutable();
  if (!existsSync(executable)) throw new Error(`no headless host at ${executable} (set FERROVANTA_HEADLESS)`);
  if (options.examples) {
    // Examples ship beside the executable: a link of it in a folder of the
    // test's own, with the example files beside it.
    const folder = join(dataDir, 'program');
    const linked = join(folder, 'ferrovanta-headless');
    if (!existsSync(linked)) {
      mkdirSync(folder, { recursive: true });
      try {
        linkSync(executable, linked);
      } catch {
        copyFileSync(executable, linked);
        chmodSync(linked, 0o755);
      }
    }
    for (const { name, fixture } of options.examples) {
      const target = join(folder, 'example-projects', 'en', `${name}.fvx`);
      mkdirSync(dirname(target), { recursive: true });
      copyFileSync(join(FIXTURES, fixture), target);
    }
    executable = linked;
  }
  return startHost(executable, dataDir, options.env);
}

export interface OwnHostOptions {
  /** Example projects beside the program: name "1-topic/N-maker", fixture a file of e2e/fixtures. */
  examples?: { name: string; fixture: string }[];
  /** Variables set for the host over the harness's own (the maker's endpoints on a server of the test's). */
  env?: Record<string, string>;
}

export function stopOwnHost(host: Host): Promise<void> {
  return stopHost(host.child);
}

/** A fresh data folder, removed by the caller. */
export function makeDataDir(): string {
  return mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-data-'));
}

function stopHost(child: ChildProcess): Promise<void> {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    const force = setTimeout(() => child.kill('SIGKILL'), STOP_TIMEOUT_MS);
    child.once('exit', () => {
      clearTimeout(force);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/** One host per test file: a worker starts a new one when it moves to another file. */
class FileHosts {
  private file: string | null = null;
  private host: Host | null = null;

  async forFile(file: string): Promise<Host> {
    if (this.file === file && this.host && this.host.child.exitCode === null) return this.host;
    await this.stop();
    const executable = headlessExecutable();
    if (!existsSync(executable)) throw new Error(`no headless host at ${executable} (set FERROVANTA_HEADLESS)`);
    const dataDir = mkdtempSync(join(tmpdir(), 'ferrovanta-e2e-data-'));
    this.file = file;
    this.host = await startHost(executable, dataDir);
    return this.host;
  }

  async stop(): Promise<void> {
    const host = this.host;
    this.host = null;
    this.file = null;
    if (!host) return;
    await stopHost(host.child);
    rmSync(host.dataDir, { recursive: true, force: true });
  }
}

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * Answers listed commands in place of the back end, by routing the page's
 * requests, and records what the page sent: for a reply the real back end
 * cannot be brought to give from the page, such as a refusal. In a request of
 * several calls (the start-up's reads) the answered ones are taken out, the
 * rest go to the back end, and the reply holds both in the calls' order.
 */
export class MockBridge {
  private readonly recorded: RecordedCall[] = [];
  private readonly answers = new Map<string, [status: number, value: unknown]>();

  constructor(private readonly page: Page) {}

  /** Answers `command` with `reply` (or an error value with `{ error }`); install before the page opens. */
  async answer(command: string, reply: unknown, options: { error?: unknown } = {}): Promise<void> {
    if (this.answers.size === 0) {
      await this.page.route(
        (url) => url.pathname === '/invoke',
        async (route: Route) => {
          const calls = JSON.parse(route.request().postData() ?? '[]') as [string, Record<string, unknown>?][];
          if (!calls.some(([name]) => this.answers.has(name))) return route.fallback();
          const forward = calls.filter(([name]) => !this.answers.has(name));
          const real = forward.length > 0 ? ((await (await route.fetch({ postData: JSON.stringify(forward) })).json()) as unknown[]) : [];
          let next = 0;
          const replies = calls.map(([name, args]) => {
            const answered = this.answers.get(name);
            if (!answered) return real[next++];
            this.recorded.push({ command: name, args: args ?? {} });
            return answered;
          });
          await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(replies) });
        },
      );
    }
    this.answers.set(command, options.error !== undefined ? [400, options.error] : [200, reply]);
    await this.page.route(`**/invoke/${command}`, async (route: Route) => {
      const body = route.request().postData();
      this.recorded.push({ command, args: body ? (JSON.parse(body) as Record<string, unknown>) : {} });
      const failed = options.error !== undefined;
      await route.fulfill({
        status: failed ? 400 : 200,
        contentType: 'application/json',
        body: JSON.stringify(failed ? options.error : reply),
      });
    });
  }

  /** The recorded calls of one command, or of all answered commands. */
  calls(command?: string): RecordedCall[] {
    return this.recorded.filter((call) => command === undefined || call.command === command);
  }
}

/** Every call the page makes to the back end, in order (real or answered by the mock). */
export interface PageCall {
  command: string;
  args: Record<string, unknown>;
}

export class App {
  readonly calls: PageCall[] = [];
  readonly problems: string[] = [];
  /** Every console message of the page, "<type>: <text>", in order. */
  readonly consoleLines: string[] = [];
  private readonly expected: RegExp[] = [];
  private greetingSkipped = false;
  private pageFolderServed = false;

  constructor(
    readonly page: Page,
    readonly host: Host,
  ) {
    page.on('pageerror', (error) => this.problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      this.consoleLines.push(`${message.type()}: ${message.text()}`);
      if (message.type() !== 'error') return;
      this.problems.push(`console error: ${message.text()}`);
    });
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(host.origin) && !url.startsWith('data:') && !url.startsWith('blob:')) {
        this.problems.push(`request leaving the host: ${url}`);
      }
      const body = request.postData();
      if (new URL(url).pathname === '/invoke') {
        // Several calls in one request (the catalogue's reads): each counts.
        for (const [command, args] of JSON.parse(body ?? '[]') as [string, Record<string, unknown>?][]) {
          this.calls.push({ command, args: args ?? {} });
        }
        return;
      }
      const match = /\/invoke\/([\w:]+)$/.exec(url);
      if (!match) return;
      this.calls.push({ command: match[1], args: body ? (JSON.parse(body) as Record<string, unknown>) : {} });
    });
  }

  /** A problem the test provokes on purpose (a refused command logs a console error). */
  expectProblem(pattern: RegExp): void {
    this.expected.push(pattern);
  }

  unexpectedProblems(): string[] {
    return this.problems.filter((problem) => !this.expected.some((pattern) => pattern.test(problem)));
  }

  /** Calls of one command the page made so far. */
  callsOf(command: string): PageCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  /**
   * Opens the page with the host's token; with `test` (the default) the page
   * exposes its test hook object. Waits for the first full read. Unless
   * `greet` is set, the assistant counts as introduced, so its first-visit
   * home view does not open over the screen of a test about something else.
   */
  async open(options: { test?: boolean; waitForRead?: boolean; greet?: boolean } = {}): Promise<void> {
    const { test = true, waitForRead = true, greet = false } = options;
    if (!greet && !this.greetingSkipped) {
      this.greetingSkipped = true;
      await this.page.addInitScript(() => {
        if (localStorage.getItem('ferrovanta-assistant') === null) {
          localStorage.setItem('ferrovanta-assistant', JSON.stringify({ introduced: true, muted: false }));
        }
      });
    }
    // The token sets the session cookie; the page itself loads without it.
    const login = await this.page.request.get(`${this.host.origin}/?token=${encodeURIComponent(this.host.token)}`, {
      maxRedirects: 0,
    });
    expect(login.status(), 'token accepted').toBe(303);
    await this.servePageFolder();
    await this.page.goto(`${this.host.origin}/${test ? '?test=1' : ''}`);
    if (waitForRead) await this.waitForSnapshot(1);
  }

  /**
   * With FERROVANTA_E2E_PAGE naming a built page folder, its files are served
   * in place of the page the host embeds: a page change is tried against the
   * real back end without linking the host again.
   */
  private async servePageFolder(): Promise<void> {
    const folder = process.env.FERROVANTA_E2E_PAGE ? resolve(process.env.FERROVANTA_E2E_PAGE) : null;
    if (!folder || this.pageFolderServed) return;
    this.pageFolderServed = true;
    const types: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2', '.json': 'application/json' };
    await this.page.route(`${this.host.origin}/**`, async (route: Route) => {
      const { pathname } = new URL(route.request().url());
      const file = join(folder, pathname === '/' ? 'index.html' : decodeURIComponent(pathname));
      if (route.request().method() !== 'GET' || !file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) return route.fallback();
      await route.fulfill({ body: readFileSync(file), contentType: types[extname(file)] ?? 'application/octet-stream' });
    });
  }

  /** Reloads the page (local storage kept) and waits for the first full read. */
  async reload(): Promise<void> {
    await this.page.reload();
    await this.waitForSnapshot(1);
  }

  async snapshotVersion(): Promise<number> {
    return Number((await this.page.locator('.fvu-app').getAttribute('data-snapshot-version')) ?? 0);
  }

  /** Waits until the mirror has applied `version` full reads, failing on an error banner. */
  async waitForSnapshot(version: number): Promise<void> {
    await this.page
      .locator(`.fvu-app[data-snapshot-version="${version}"], .fvu-error-toast`)
      .first()
      .waitFor({ timeout: STARTUP_READ_TIMEOUT_MS });
    const toast = this.page.locator('.fvu-error-toast');
    if (await toast.count()) throw new Error(`the page shows an error: ${await toast.innerText()}`);
  }

  /** Waits for the catalogue and the first full read, read side by side at start; their duration in ms. */
  async waitForStartupRead(): Promise<number> {
    const handle = await this.page.waitForFunction(
      (name) => performance.getEntriesByName(name)[0]?.duration,
      STARTUP_READ_MEASURE,
      { timeout: STARTUP_READ_TIMEOUT_MS },
    );
    return (await handle.jsonValue()) as number;
  }

  /** Loads a project of e2e/fixtures through load_project and waits for the page's refetch. */
  async loadFixture(name: string): Promise<void> {
    const before = await this.snapshotVersion();
    const reply = await this.host.invoke('load_project', { path: this.host.fixturePath(name) });
    expect(reply.status, `load_project ${name}: ${JSON.stringify(reply.value)}`).toBe(200);
    await this.waitForSnapshot(before + 1);
  }

  /** Calls a function of the page's test hook object (present with ?test=1). */
  hook<T>(name: string, ...args: unknown[]): Promise<T> {
    return this.page.evaluate(
      ([fn, rest]) => {
        const hook = (window as unknown as { __ferrovantaTest?: Record<string, (...a: unknown[]) => unknown> })
          .__ferrovantaTest;
        if (!hook) throw new Error('the page has no test hook (open it with ?test=1)');
        return hook[fn](...rest) as T;
      },
      [name, args] as const,
    ) as Promise<T>;
  }

  /** Saves a screenshot as build/test/artifacts/<name>.png. */
  async shot(name: string): Promise<string> {
    mkdirSync(ARTIFACTS, { recursive: true });
    const path = join(ARTIFACTS, `${name}.png`);
    await this.page.screenshot({ path });
    return path;
  }
}

interface Fixtures {
  host: Host;
  bridge: MockBridge;
  app: App;
}

interface WorkerFixtures {
  fileHosts: FileHosts;
}

export const test = base.extend<Fixtures, WorkerFixtures>({
  fileHosts: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const hosts = new FileHosts();
      await use(hosts);
      await hosts.stop();
    },
    { scope: 'worker' },
  ],
  host: async ({ fileHosts }, use, testInfo) => {
    testInfo.skip(!existsSync(CHROMIUM), `no browser at ${CHROMIUM}`);
    await use(await fileHosts.forFile(testInfo.file));
  },
  bridge: async ({ page }, use) => {
    await use(new MockBridge(page));
  },
  app: async ({ page, host }, use) => {
    const app = new App(page, host);
    await use(app);
    // A page error, a console error or a request leaving the machine fails the test.
    expect(app.unexpectedProblems(), 'problems seen on the page').toEqual([]);
  },
});
