// The program's own dialogs against the real host: feedback sent to, queued
// for and refused by a loopback stand-in of the maker's endpoint, or saved as
// a ZIP; the update notice and dialog driven by the page clock against a
// loopback manifest; the about dialog.

import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { App, expect, makeDataDir, startOwnHost, stopOwnHost, test, type Host } from './harness';

type Mode = 'accept' | 'refuse' | 'down';

/** The maker's web service as the test plays it: the feedback endpoint and the update manifest. */
class MakerServer {
  feedbackMode: Mode = 'accept';
  manifestDown = false;
  manifest: unknown = { version: '2.6.1' };
  readonly reports: Record<string, unknown>[] = [];
  manifestRequests = 0;
  heads = 0;
  private server: Server | null = null;
  origin = '';

  async start(): Promise<void> {
    this.server = createServer((request, response) => void this.handle(request, response));
    await new Promise<void>((resolve) => this.server!.listen(0, '127.0.0.1', resolve));
    this.origin = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    this.server?.closeAllConnections();
    await new Promise((resolve) => this.server?.close(resolve));
  }

  private async handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let body = '';
    for await (const chunk of request) body += chunk;
    const json = (status: number, value: unknown) => {
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    if (request.url === '/api/feedback.php' && request.method === 'POST') {
      if (this.feedbackMode === 'down') return void request.socket.destroy();
      if (this.feedbackMode === 'refuse') return json(400, { error: 'Message too short' });
      this.reports.push(JSON.parse(body) as Record<string, unknown>);
      return json(200, { ok: true });
    }
    if (request.url === '/latest.json') {
      this.manifestRequests += 1;
      // Held a moment, so the page's "checking" state can be seen.
      if (this.manifestDown) return void setTimeout(() => request.socket.destroy(), 500);
      return json(200, this.manifest);
    }
    if (request.url?.startsWith('/downloads/') && request.method === 'HEAD') {
      this.heads += 1;
      response.writeHead(200, { 'Content-Length': '0' });
      return void response.end();
    }
    response.writeHead(404);
    response.end();
  }
}

const HERE = dirname(fileURLToPath(import.meta.url));
const FIXTURES = join(HERE, 'fixtures');

/**
 * The back-end tests' scripted voice model (its answers are designed, not
 * learnt) as the archive the user installs, written by the voice tests'
 * program, which the C++ build leaves beside this host.
 */
function scriptedModelArchive(file: string): void {
  const program = process.env.FERROVANTA_TEST_VOICE || join(HERE, '..', '..', 'build', 'test', 'tests', 'test_voice');
  if (!existsSync(program)) throw new Error(`no voice test program at ${program} (set FERROVANTA_TEST_VOICE)`);
  execFileSync(program, ['--gtest_filter=ScriptedModelArchive.*'], { env: { ...process.env, FERROVANTA_VOICE_ARCHIVE_OUT: file }, stdio: 'ignore' });
  if (!existsSync(file)) throw new Error(`the voice test program wrote no archive at ${file}`);
}

const maker = new MakerServer();
let dataDir = '';
let downloads = '';
let host: Host;

test.beforeAll(async () => {
  await maker.start();
  dataDir = makeDataDir();
  // The desktop's downloads folder, as its user-dirs file names it.
  downloads = join(dataDir, 'Téléchargements');
  mkdirSync(join(dataDir, 'config'), { recursive: true });
  mkdirSync(downloads);
  writeFileSync(join(dataDir, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  host = await startOwnHost(dataDir, {
    env: {
      XDG_CONFIG_HOME: join(dataDir, 'config'),
      FERROVANTA_FEEDBACK_ENDPOINT: `${maker.origin}/api/feedback.php`,
      FERROVANTA_UPDATE_URL: `${maker.origin}/latest.json`,
    },
  });
});

test.afterAll(async () => {
  if (host) await stopOwnHost(host);
  await maker.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

function release(version: string) {
  return {
    version,
    pub_date: '2026-03-01',
    notes: { en: { title: 'Turntables and more', url: `${maker.origin}/notes-en` } },
    download_page: { en: `${maker.origin}/download-en` },
    downloads: { linux: `${maker.origin}/downloads/ferrovanta-${version}.tar.gz` },
  };
}

/**
 * Opens the page on a paused clock and moves it only as far as the start-up
 * needs, so the automatic update check (10 s after the start) waits for the test.
 */
async function openPaused(app: App, page: Page): Promise<void> {
  const snapshot = page.locator('.fvu-app[data-snapshot-version="1"]');
  // A moment ahead of the page's clock, which runs on meanwhile; later when
  // a busy machine lets it pass before the pause arrives.
  for (const ahead of [300, 1000, 3000]) {
    const paused = await page.clock.pauseAt(await page.evaluate((ms) => Date.now() + ms, ahead)).then(
      () => true,
      (error: Error) => {
        if (!/past/.test(error.message)) throw error;
        return false;
      },
    );
    if (paused) break;
  }
  for (let step = 0; (await snapshot.count()) === 0; step++) {
    expect(step, 'the start-up read within 9 s of page time').toBeLessThan(1800);
    await page.clock.runFor(5);
  }
  // The start-up's own settling.
  await page.clock.runFor(600);
  void app;
}

async function openedUrls(app: App): Promise<string[]> {
  return app.callsOf('shell:open_url').map((call) => call.args.url as string);
}

test('feedback, update and about dialogs', async ({ page }) => {
  const app = new App(page, host);
  // The failed checks: the command's refusal, which the browser logs itself.
  app.expectProblem(/status of 400 \(Bad Request\)/);
  await page.clock.install({ time: new Date(2026, 2, 7, 9, 5) });
  await app.open({ waitForRead: false });
  await openPaused(app, page);

  // ---- the update notice, on the page clock
  maker.manifest = release('2.7.0');
  expect(maker.manifestRequests, 'no check before 10 s').toBe(0);
  await page.clock.runFor(10_000);
  const notice = page.getByTestId('update-notice');
  await expect(notice).toHaveText('Version 2.7.0 available');
  expect(maker.heads).toBe(1);
  await notice.click();
  const available = page.getByTestId('update-available');
  await expect(available).toContainText('Ferrovanta 2.7.0 is available');
  await expect(available).toContainText('You have version 2.6.1');
  await expect(page.getByTestId('update-notes-title')).toHaveText('Turntables and more');
  await expect(page.getByTestId('update-date')).toHaveText('Released on March 1, 2026');
  await app.shot('update-available');
  await page.getByTestId('update-dismiss').click();
  await expect(available).toHaveCount(0);
  await expect(notice).toHaveCount(0);

  // Still skipped after a reload and its own first check.
  await page.reload({ waitUntil: 'commit' });
  await openPaused(app, page);
  const before = maker.manifestRequests;
  await page.clock.runFor(10_000);
  await expect.poll(() => maker.manifestRequests).toBe(before + 1);
  await page.clock.runFor(100);
  await expect(notice).toHaveCount(0);

  // A day later a newer version shows again.
  maker.manifest = release('2.7.1');
  await page.clock.runFor(86_400_000);
  await expect(notice).toHaveText('Version 2.7.1 available');
  await page.clock.resume();

  // A French page offers the English notes.
  await host.chooseMenu('lang_fr');
  await expect(notice).toHaveText('Version 2.7.1 disponible');
  await notice.click();
  await expect(available).toContainText('Ferrovanta 2.7.1 est disponible');
  await expect(page.getByTestId('update-date')).toHaveText('Publiée le 1 mars 2026');
  await page.getByTestId('update-notes').click();
  await expect.poll(() => openedUrls(app)).toEqual([`${maker.origin}/notes-en`]);
  await page.getByTestId('update-download').click();
  await expect(available).toHaveCount(0);
  await expect.poll(() => openedUrls(app)).toEqual([`${maker.origin}/notes-en`, `${maker.origin}/download-en`]);
  await host.chooseMenu('lang_en');

  // The menu's check with the site down: "checking", then the error; the
  // automatic one stays silent.
  maker.manifestDown = true;
  await host.chooseMenu('check_update');
  await expect(page.getByTestId('update-checking')).toContainText('Checking for updates');
  const failed = page.getByTestId('update-error');
  await expect(failed).toContainText('The check failed');
  await expect(page.getByTestId('update-error-text')).not.toBeEmpty();
  await app.shot('update-error');
  await page.getByTestId('update-close').click();
  await expect(failed).toHaveCount(0);
  const manual = maker.manifestRequests;
  await page.clock.fastForward(86_400_000);
  await expect.poll(() => maker.manifestRequests).toBe(manual + 1);
  await expect.poll(() => app.consoleLines.filter((line) => line.includes('the update check failed')).length).toBe(2);
  await expect(failed).toHaveCount(0);
  await expect(page.getByTestId('update-checking')).toHaveCount(0);

  // ---- feedback on the empty project
  await page.getByTestId('feedback-button').click();
  const dialog = page.getByTestId('feedback-dialog');
  await expect(dialog).toBeVisible();
  await expect(page.getByTestId('feedback-name')).toBeFocused();
  const projectToggle = dialog.getByRole('switch', { name: 'Include the project' });
  await expect(projectToggle).not.toBeChecked();
  await expect(projectToggle).toBeDisabled();
  await expect(dialog).toContainText('The project is empty');
  await expect(page.getByTestId('feedback-preview')).toBeVisible();
  await app.shot('feedback');

  await page.keyboard.type('Ada Lovelace');
  await page.getByTestId('feedback-email').fill('ada@example');
  await page.getByTestId('feedback-message').fill('The turntable stops half way.');
  await expect(dialog).not.toContainText('This email address is not valid');
  await page.getByTestId('feedback-send').click();
  await expect(dialog).toContainText('This email address is not valid');
  expect(app.callsOf('submit_feedback')).toEqual([]);
  expect(maker.reports).toEqual([]);

  await page.getByTestId('feedback-email').fill(' ada@example.org ');
  await page.getByTestId('feedback-send').click();
  const done = page.getByTestId('feedback-done');
  await expect(done).toContainText('Thank you!');
  await app.shot('feedback-sent');
  const [submitted] = app.callsOf('submit_feedback');
  expect(submitted.args.input).toMatchObject({
    kind: 'bug',
    name: 'Ada Lovelace',
    email: 'ada@example.org',
    message: 'The turntable stops half way.',
    include_project: false,
    include_logs: true,
    lang: 'en',
  });
  expect((submitted.args.input as { screenshot_png: string }).screenshot_png).toMatch(/^data:image\/png;base64,./);
  expect(maker.reports).toHaveLength(1);
  expect(maker.reports[0]).toMatchObject({ name: 'Ada Lovelace', email: 'ada@example.org', kind: 'bug' });
  await page.getByTestId('feedback-done-close').click();

  // The contact is remembered: the next report (from the Help menu) starts in the message.
  await host.chooseMenu('feedback');
  await expect(page.getByTestId('feedback-name')).toHaveValue('Ada Lovelace');
  await expect(page.getByTestId('feedback-email')).toHaveValue('ada@example.org');
  await expect(page.getByTestId('feedback-message')).toBeFocused();

  // The endpoint is down: the report waits in the data folder.
  maker.feedbackMode = 'down';
  await page.keyboard.type('An idea: a second turntable.');
  await dialog.getByRole('radio', { name: 'An idea' }).click();
  await page.getByTestId('feedback-send').click();
  await expect(done).toContainText('Report kept');
  expect(readdirSync(join(dataDir, 'pending_feedback')).filter((name) => name.endsWith('.json'))).toHaveLength(1);
  await page.getByTestId('feedback-done-close').click();

  // The endpoint refuses: its text shows and the content stays.
  maker.feedbackMode = 'refuse';
  await page.getByTestId('feedback-button').click();
  await page.keyboard.type('Too short?');
  await page.getByTestId('feedback-send').click();
  await expect(page.getByTestId('feedback-status')).toHaveText('The report was refused: Message too short');
  await expect(page.getByTestId('feedback-message')).toHaveValue('Too short?');

  // Saved as a file instead.
  await page.getByTestId('feedback-export').click();
  const save = await host.waitForDialog('save');
  expect(save.filters).toEqual([{ name: 'Zip', extensions: ['zip'] }]);
  const expectedName = await page.evaluate(() => {
    const now = new Date();
    const two = (value: number) => String(value).padStart(2, '0');
    return `Ferrovanta-bug-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}-`;
  });
  expect(save.defaultPath).toMatch(new RegExp(`^${expectedName}\\d{2}h\\d{2}\\.zip$`));
  const zip = join(dataDir, 'report.zip');
  await host.answerDialog(save.id, zip);
  await expect(page.getByTestId('feedback-status')).toHaveText('Report saved. You can send the file to support@ferrovanta.invalid.');
  expect(app.callsOf('export_feedback')).toHaveLength(1);
  expect(app.callsOf('export_feedback')[0].args.path).toBe(zip);
  expect(existsSync(zip)).toBe(true);

  // The dialog in the light theme and in French.
  await app.hook('setTheme', 'light');
  await app.shot('feedback-light');
  await app.hook('setTheme', 'dark');
  await host.chooseMenu('lang_fr');
  await expect(dialog).toContainText('Signaler un problème ou une idée');
  await app.shot('feedback-fr');
  await host.chooseMenu('lang_en');
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  // ---- about
  await host.chooseMenu('about');
  const about = page.getByTestId('about-dialog');
  await expect(about).toContainText('About Ferrovanta');
  await expect(page.getByTestId('about-version')).toHaveText('Ferrovanta 2.6.1');
  await app.shot('about');
  await page.getByTestId('about-website').click();
  await expect.poll(async () => (await openedUrls(app)).at(-1)).toBe('https://ferrovanta.invalid');
  await page.keyboard.press('Escape');
  await expect(about).toHaveCount(0);
  expect(app.unexpectedProblems()).toEqual([]);
});

test('voice command panel: the model install, listening, its failures', async ({ page }) => {
  const app = new App(page, host);
  // The refused install and parse, which the browser logs itself.
  app.expectProblem(/status of 400 \(Bad Request\)/);
  await app.open();
  const button = page.getByTestId('voice-button');
  const install = page.getByTestId('voice-install');
  const status = page.getByTestId('voice-install-status');
  const zone = page.getByTestId('voice-drop-zone');

  // No model: the install dialog; its drop zone opens the file dialog in the downloads folder.
  await button.click();
  await expect(install).toContainText('Install voice recognition');
  await expect(page.getByTestId('voice-archive-link')).toHaveText('voice-command-2.0.1.zip');
  await zone.click();
  const open = await host.waitForDialog('open');
  expect(open).toMatchObject({ title: 'Choose the voice recognition module', defaultPath: downloads, filters: [{ name: 'Zip', extensions: ['zip'] }] });
  const wrong = join(downloads, 'holiday-photos.zip');
  // Refused by its name, before anything is unpacked.
  writeFileSync(wrong, 'holiday photos');
  await host.answerDialog(open.id, wrong);
  await expect(status).toHaveText('This file is not the voice recognition module. Choose voice-command-2.0.1.zip.');
  expect(app.callsOf('install_voice_model')).toEqual([{ command: 'install_voice_model', args: { path: wrong } }]);

  // Files dragged over the window, as the host reports them: the zone lights up, then the drop installs the first one.
  const drop = async (kind: string, paths: string[] = []) => {
    const reply = await fetch(`${host.origin}/shell/drop`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Ferrovanta-Token': host.token },
      body: JSON.stringify({ kind, paths }),
    });
    expect(reply.status).toBe(200);
  };
  await drop('enter');
  await drop('over');
  await expect(zone).toHaveAttribute('data-hover', 'true');
  await app.shot('voice-install-drop');
  await drop('leave');
  await expect(zone).not.toHaveAttribute('data-hover', 'true');
  const archive = join(downloads, 'voice-command-2.0.1.zip');
  scriptedModelArchive(archive);
  await drop('enter');
  await drop('leave');
  await drop('drop', [archive, wrong]);
  await expect(status).toHaveText('Voice recognition is installed.');
  expect(app.callsOf('install_voice_model').at(-1)!.args).toEqual({ path: archive });
  expect((await host.invoke('check_voice_model_status')).value).toBe(true);
  await page.getByTestId('voice-install-close').click();
  await expect(install).toHaveCount(0);

  // Listening with a scripted recogniser: pressing again while it listens stops it.
  await app.hook('scriptRecognition', { interim: 'Arrête la' });
  await button.click();
  const dialog = page.getByTestId('voice-dialog');
  await expect(dialog).toContainText('Listening…');
  await expect(page.getByTestId('voice-transcript')).toHaveText('“Arrête la”');
  await button.click();
  await expect(dialog).toHaveCount(0);
  expect(app.callsOf('parse_voice_command')).toEqual([]);

  await app.hook('scriptRecognition', {});
  await button.click();
  await expect(dialog).toContainText('Speak in French, for example:');
  await app.shot('voice-listening');
  await page.getByTestId('voice-cancel').click();
  await expect(dialog).toHaveCount(0);

  // The model's real answer names a locomotive this project lacks.
  const sentence = 'Arrête la locomotive X un deux trois Quatre';
  await app.hook('scriptRecognition', { interim: 'Arrête la', final: sentence });
  await button.click();
  await expect(dialog).toHaveAttribute('data-tone', 'warning', { timeout: 60_000 });
  expect(app.callsOf('parse_voice_command')).toEqual([{ command: 'parse_voice_command', args: { text: 'arrête la locomotive x 1 2 3 4' } }]);
  await expect(page.getByTestId('voice-transcript')).toHaveText(`“${sentence}”`);
  await expect(page.getByTestId('voice-error')).toHaveText('Locomotive "X 1234" introuvable.');
  await expect(page.getByTestId('voice-validate')).toBeDisabled();
  await app.shot('voice-error');
  await page.getByTestId('voice-cancel').click();
  await expect(dialog).toHaveCount(0);

  // With X1234 running in the project: the order, five seconds, the command, the log.
  const layout = JSON.parse(readFileSync(join(FIXTURES, 'locos-layout.fvx'), 'utf8')) as { locomotives: { entities: Record<string, { name: string }> } };
  layout.locomotives.entities['2'].name = 'X1234';
  const project = join(dataDir, 'x1234.fvx');
  writeFileSync(project, JSON.stringify(layout));
  expect((await host.invoke('load_project', { path: project })).status).toBe(200);
  await app.waitForSnapshot(2);
  expect((await host.invoke('set_interaction_mode', { mode: 'Manual' })).status).toBe(200);
  expect((await host.invoke('set_locomotive_speed', { id: 2, speed: 60 })).status).toBe(200);
  const targetSpeed = async () => ((await host.invoke('get_locomotive', { id: 2 })).value as { target_speed: number }).target_speed;
  expect(await targetSpeed()).toBe(60);

  await button.click();
  await expect(page.getByTestId('voice-order')).toHaveText('Stop X1234', { timeout: 60_000 });
  await expect(page.getByTestId('voice-validate')).toHaveText(/^Validate \([1-5]s\)$/);
  await app.shot('voice-countdown');
  // Cancelled in the countdown: nothing is sent.
  await page.getByTestId('voice-cancel').click();
  await expect(dialog).toHaveCount(0);

  await button.click();
  await expect(page.getByTestId('voice-validate')).toHaveText('Validate (5s)', { timeout: 60_000 });
  await expect(dialog).toHaveCount(0, { timeout: 10_000 });
  expect(app.callsOf('set_locomotive_speed')).toEqual([{ command: 'set_locomotive_speed', args: { id: 2, speed: 0 } }]);
  await expect(page.getByTestId('log-row').filter({ hasText: 'Locomotive X1234 stopped' })).toContainText('Voice');
  expect(await targetSpeed()).toBe(0);

  // No recogniser at all: one log entry for the page, a toast for each press.
  await app.hook('scriptRecognition', null);
  const toast = page.locator('.fvu-error-toast');
  await button.click();
  await expect(toast).toContainText('Speech recognition is not available in this window');
  await toast.getByRole('button').click();
  await button.click();
  await expect(toast).toContainText('Speech recognition is not available in this window');
  const notSupported = app.callsOf('shell:emit').filter((call) => (call.args.payload as { key?: string }).key === 'voice.logs.not_supported');
  expect(notSupported).toHaveLength(1);
  expect(app.unexpectedProblems()).toEqual([]);
});
