// Project files from the keyboard, the header and the native menu; the close
// request; the dialogs at start (a failed reopen, a crashed run's copy).

import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from '@playwright/test';
import { App, expect, makeDataDir, startOwnHost, stopOwnHost, test, type Host, type OwnHostOptions } from './harness';

const FIXTURES = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

/** A clean new project on the shared host, then the page opened on it. */
async function freshProject(app: App, host: Host): Promise<void> {
  expect((await host.invoke('new_project')).status).toBe(200);
  await app.open();
}

/** Makes the project dirty by renaming it, as the settings form would. */
async function rename(host: Host, name: string): Promise<void> {
  const metadata = (await host.invoke('get_project_metadata')).value as Record<string, string>;
  const reply = await host.invoke('update_project_metadata', {
    name,
    scale: metadata.scale,
    unit: metadata.unit,
    speedUnit: metadata.speed_unit ?? 'Percent',
  });
  expect(reply.status, JSON.stringify(reply.value)).toBe(200);
}

async function press(page: Page, keys: string): Promise<void> {
  // The keys go to the page, not to a field.
  await page.locator('body').click({ position: { x: 1, y: 1 } }).catch(() => {});
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(keys);
}

const dialog = (page: Page) => page.getByTestId('dialog');

test.describe('on the shared host', () => {
  test('Ctrl+S on a new project asks for a path; cancelling writes nothing; a path saves and the title loses "*"', async ({ app, host, page }) => {
    await freshProject(app, host);
    // No refused request on the way: the harness fails the test on any page error.
    await rename(host, 'Saved: layout');
    await expect.poll(() => host.title()).toMatch(/\*$/);

    await press(page, 'Control+s');
    const first = await host.waitForDialog('save');
    expect(first).toMatchObject({ title: 'Save the project', defaultPath: 'Saved layout.fvx' });
    expect(first.filters).toEqual([{ name: 'Ferrovanta Project', extensions: ['fvx'] }]);
    await host.answerDialog(first.id, null);
    await expect.poll(() => host.title()).toMatch(/\*$/);
    expect(app.callsOf('save_project')).toEqual([]);

    const target = join(host.dataDir, 'saved.fvx');
    await press(page, 'Control+s');
    const second = await host.waitForDialog('save');
    await host.answerDialog(second.id, target);
    await expect.poll(() => host.title()).toMatch(/ - saved\.fvx$/);
    expect(JSON.parse(readFileSync(target, 'utf8')).metadata.name).toBe('Saved: layout');
  });

  test('Ctrl+O of a project with unknown pieces loads it and lists their references once', async ({ app, host, page }) => {
    await freshProject(app, host);
    await press(page, 'Control+o');
    const open = await host.waitForDialog('open');
    expect(open.filters).toEqual([{ name: 'Ferrovanta Project', extensions: ['fvx'] }]);
    await host.answerDialog(open.id, host.fixturePath('unknown-pieces.fvx'));
    await expect(dialog(page)).toContainText('2 unknown tracks were removed');
    await expect(dialog(page)).toContainText('Fleischmann 99999.');
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Unknown pieces');
    await page.getByTestId('dialog-confirm').click();
    await expect(dialog(page)).toHaveCount(0);
  });

  test('a file that cannot be opened is reported with its path and the old project stays', async ({ app, host, page }) => {
    await freshProject(app, host);
    await app.loadFixture('small-layout.fvx');
    const missing = join(host.dataDir, 'nowhere', 'gone.fvx');
    app.expectProblem(/status of 400|opening the project failed/);
    await press(page, 'Control+o');
    const open = await host.waitForDialog('open');
    await host.answerDialog(open.id, missing);
    await expect(dialog(page)).toContainText('The project could not be opened');
    await expect(page.getByTestId('dialog-literal')).toHaveText(missing);
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Small layout');
    expect(await host.title()).toMatch(/ - small-layout\.fvx$/);
  });

  test('a failed save as is shown with its error and the title keeps "*"', async ({ app, host, page }) => {
    await freshProject(app, host);
    await rename(host, 'Unsaved');
    app.expectProblem(/status of 400|saving the project failed/);
    await press(page, 'Control+Shift+S');
    const save = await host.waitForDialog('save');
    await host.answerDialog(save.id, join(host.dataDir, 'no-such-folder', 'x.fvx'));
    await expect(dialog(page)).toContainText('The project could not be saved');
    await expect(dialog(page)).toContainText('Error:');
    expect(await host.title()).toMatch(/\*$/);
  });

  test('undo restores a rename and the page reads the project again', async ({ app, host, page }) => {
    await freshProject(app, host);
    await rename(host, 'Before undo');
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Before undo');
    const before = await app.snapshotVersion();
    await press(page, 'Control+z');
    await app.waitForSnapshot(before + 1);
    await expect(page.locator('.fvu-app')).not.toHaveAttribute('data-project-name', 'Before undo');
    expect(app.callsOf('undo')).toHaveLength(1);
  });

  test('menu New on a dirty project asks first', async ({ app, host, page }) => {
    await freshProject(app, host);
    await rename(host, 'Dirty');
    await host.chooseMenu('new');
    await expect(dialog(page)).toContainText('Unsaved project');
    await page.getByTestId('dialog-confirm').click();
    await expect.poll(() => app.callsOf('new_project').length).toBe(1);
    await expect.poll(() => host.title()).not.toMatch(/\*$/);
  });
});

test.describe('own hosts', () => {
  let dataDir = '';
  let own: Host | null = null;
  test.afterEach(async () => {
    if (own) await stopOwnHost(own);
    own = null;
    rmSync(dataDir, { recursive: true, force: true });
  });

  async function openOn(page: Page, options: OwnHostOptions = {}): Promise<App> {
    own = await startOwnHost(dataDir, options);
    const app = new App(page, own);
    await app.open();
    return app;
  }

  test('closing a dirty project asks; cancel keeps the host, confirm ends it with 0', async ({ page }) => {
    dataDir = makeDataDir();
    const app = await openOn(page);
    await rename(own!, 'Closing');
    await own!.requestClose();
    await expect(dialog(page)).toContainText('Unsaved project');
    await page.getByTestId('dialog-cancel').click();
    await expect(dialog(page)).toHaveCount(0);
    expect(app.callsOf('acknowledge_close_request')).toHaveLength(1);
    expect(app.callsOf('close_window')).toHaveLength(0);
    expect(await own!.title()).toMatch(/\*$/);

    await own!.requestClose();
    await expect(dialog(page)).toContainText('Unsaved project');
    const exit = own!.exited();
    await page.getByTestId('dialog-confirm').click();
    expect(await exit).toBe(0);
    own = null;
  });

  test('a crashed run’s copy: Escape keeps it for the next start; restore opens it marked unsaved', async ({ page }) => {
    dataDir = makeDataDir();
    const folder = join(dataDir, 'autosave');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'current.fvx'), readFileSync(join(FIXTURES, 'small-layout.fvx')));
    const path = join(dataDir, 'harbour.fvx');
    writeFileSync(join(folder, 'current.json'), JSON.stringify({ path, name: 'Harbour', savedAt: Date.UTC(2026, 0, 5, 9, 30) }));

    let app = await openOn(page);
    await expect(dialog(page)).toContainText('Recover your work?');
    await expect(dialog(page)).toContainText('"Harbour"');
    await app.shot('recovery-question');
    await page.keyboard.press('Escape');
    await expect(dialog(page)).toHaveCount(0);
    expect(app.callsOf('discard_recovery')).toEqual([]);
    expect(app.callsOf('restore_recovery')).toEqual([]);
    await stopOwnHost(own!);

    app = await openOn(page);
    await expect(dialog(page)).toContainText('Recover your work?');
    await page.getByTestId('dialog-confirm').click();
    await expect.poll(() => own!.title()).toMatch(/ - harbour\.fvx\*$/);
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Small layout');
    expect(app.callsOf('discard_recovery')).toEqual([]);
  });

  test('a first recent project that is gone is reported with its path and the blank-project line', async ({ page }) => {
    dataDir = makeDataDir();
    const gone = join(dataDir, 'moved', 'layout.fvx');
    writeFileSync(join(dataDir, 'recent_projects.json'), JSON.stringify({ paths: [gone] }));
    await openOn(page);
    await expect(dialog(page)).toContainText('The project could not be opened');
    await expect(page.getByTestId('dialog-literal')).toHaveText(gone);
    await expect(dialog(page)).toContainText('A new blank project was opened instead.');
    expect(existsSync(gone)).toBe(false);
  });

  test('an example chosen in the menu opens and names the title', async ({ page }) => {
    dataDir = makeDataDir();
    const app = await openOn(page, { examples: [{ name: '1-first-steps/N-fleischmann', fixture: 'small-layout.fvx' }] });
    const menu = JSON.stringify(await own!.shell('menu'));
    expect(menu).toContain('"id":"example:1-first-steps/N-fleischmann"');
    await own!.chooseMenu('example:1-first-steps/N-fleischmann');
    await expect.poll(() => app.callsOf('open_example').map((call) => call.args)).toEqual([{ name: '1-first-steps/N-fleischmann' }]);
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Small layout');
    // An example is opened without a path of its own: the title names no file and shows no change.
    await expect.poll(() => own!.title()).not.toMatch(/\*$/);
    expect(app.unexpectedProblems()).toEqual([]);
  });
});
