// The shipped example layouts, opened from the File menu of the real headless
// host (the examples beside the executable): each opens without a question
// or a layout issue, with its trains drawn, in 3D and in plan.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { ARTIFACTS, expect, STARTUP_READ_TIMEOUT_MS, test, type App } from './harness';

/** The examples beside the host under test. */
const SHIPPED = join(process.env.FERROVANTA_HEADLESS ? dirname(process.env.FERROVANTA_HEADLESS) : dirname(ARTIFACTS), 'example-projects');

// Each example with the name of its group.
const EXAMPLES: [string, string][] = [
  ['1-starter/HO-maerklin-c', 'Starter oval'],
  ['1-starter/HO-peco-code-100', 'Starter oval'],
  ['1-starter/N-fleischmann', 'Starter oval'],
  ['1-starter/N-peco-code-55', 'Starter oval'],
  ['1-starter/N-peco-code-80', 'Starter oval'],
  ['1-starter/Z-maerklin', 'Starter oval'],
  ['1-starter/Z-rokuhan', 'Starter oval'],
  ['2-station/HO-maerklin-c', 'Station with a siding yard'],
  ['2-station/HO-peco-code-100', 'Station with a siding yard'],
  ['2-station/N-fleischmann', 'Station with a siding yard'],
  ['2-station/N-peco-code-80', 'Station with a siding yard'],
  ['3-shelf/N-fleischmann', 'Shelf layout'],
  ['3-shelf/N-peco-code-55', 'Shelf layout'],
  ['4-case/Z-maerklin', 'Layout in a case'],
  ['4-case/Z-rokuhan', 'Layout in a case'],
];

/** The example items of the menu, in menu order. */
function exampleItems(menu: unknown): string[] {
  return [...JSON.stringify(menu).matchAll(/"id":"example:([^"]+)"/g)].map((m) => m[1]);
}

async function waitForScene(app: App): Promise<void> {
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.hook('nextFrame');
}

/** The open example in 3D as stored, then in plan fitted to the view; `suffix` after the view's name. */
async function shots(app: App, name: string, suffix = ''): Promise<void> {
  const { page } = app;
  const shot = `example-${name.replace('/', '-')}`;
  await app.shot(`${shot}-3d${suffix}`);
  await page.getByTestId('view-2d').click();
  const fits = await app.hook<number>('fitsDone');
  await page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook('fitsDone')).toBeGreaterThan(fits);
  await app.hook('nextFrame');
  await app.shot(`${shot}-2d${suffix}`);
  await page.getByTestId('view-3d').click();
}

test('every example opens from the menu in Edit mode: no question, no issue, its train drawn, in 3D and in plan', async ({ app, host, page }) => {
  // Two full reads and two drawings for each example.
  test.slow();
  await app.open();
  expect(exampleItems(await host.shell('menu'))).toEqual(EXAMPLES.map(([name]) => name));
  for (const [index, [name, project]] of EXAMPLES.entries()) {
    const before = await app.snapshotVersion();
    await host.chooseMenu(`example:${name}`);
    // Turning the view to plan and back stored the camera: the user is asked before it is dropped.
    if (index > 0) await page.getByRole('button', { name: 'Lose the changes' }).click();
    await app.waitForSnapshot(before + 1);
    await waitForScene(app);
    await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', project);
    await expect(page.locator('dialog[open]')).toHaveCount(0);
    // Opened without a path of its own and unchanged.
    await expect.poll(() => host.title()).not.toMatch(/\*$/);
    await expect(page.getByTestId('layout-issues')).toHaveCount(0);
    await expect(page.getByTestId('elevation-warning')).toHaveCount(0);
    await expect.poll(() => app.hook('vehiclePoint', 'L0'), { message: `${name}: its train drawn` }).not.toBeNull();
    // Both trains of the station layouts.
    if (name.startsWith('2-station/')) await expect.poll(() => app.hook('vehiclePoint', 'L1'), { message: `${name}: its second train drawn` }).not.toBeNull();
    await shots(app, name);
  }
  expect(app.unexpectedProblems()).toEqual([]);
});

test('an example changed asks for a path on Ctrl+S and leaves the shipped file alone; in French the menu and the example are French', async ({ app, host, page }) => {
  // The host is the file's: the test before left a changed example open.
  await host.invoke('new_project');
  await app.open();
  const name = '4-case/Z-rokuhan';
  const shipped = join(SHIPPED, 'en', `${name}.fvx`);
  const before = readFileSync(shipped);
  const opened = await app.snapshotVersion();
  await host.chooseMenu(`example:${name}`);
  await app.waitForSnapshot(opened + 1);
  await waitForScene(app);
  // A change: the view turned to plan stores its camera.
  await page.getByTestId('view-2d').click();
  await expect.poll(() => host.title()).toMatch(/\*$/);
  await page.locator('body').click({ position: { x: 1, y: 1 } });
  await page.keyboard.press('Control+s');
  const asked = await host.waitForDialog('save');
  expect(asked.filters).toEqual([{ name: 'Ferrovanta Project', extensions: ['fvx'] }]);
  await host.answerDialog(asked.id, null);
  await expect.poll(() => host.title()).toMatch(/\*$/);
  expect(readFileSync(shipped).equals(before)).toBe(true);
  await page.keyboard.press('Control+s');
  await host.answerDialog((await host.waitForDialog('save')).id, join(host.dataDir, 'my-case.fvx'));
  await expect.poll(() => host.title()).not.toMatch(/\*$/);
  expect(readFileSync(shipped).equals(before)).toBe(true);

  // In French the menu shows the French labels and an example opens under the same name.
  await host.chooseMenu('lang_fr');
  const menu = await host.shell('menu');
  expect(exampleItems(menu)).toEqual(EXAMPLES.map(([name]) => name));
  for (const label of ['1. Ovale pour débuter', '2. Gare et faisceau de garage', '3. Réseau sur étagère', '4. Réseau en valise']) expect(JSON.stringify(menu)).toContain(`"label":"${label}"`);
  const version = await app.snapshotVersion();
  await host.chooseMenu('example:1-starter/Z-rokuhan');
  await app.waitForSnapshot(version + 1);
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Ovale pour débuter');
  await expect(page.locator('dialog[open]')).toHaveCount(0);

  // One example of each group in French and in the light theme.
  await page.getByTestId('theme-toggle').click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  for (const [index, [name, project]] of (
    [
      ['1-starter/Z-rokuhan', 'Ovale pour débuter'],
      ['2-station/HO-maerklin-c', 'Gare et faisceau de garage'],
      ['3-shelf/N-fleischmann', 'Réseau sur étagère'],
      ['4-case/Z-maerklin', 'Réseau en valise'],
    ] as const
  ).entries()) {
    if (index > 0) {
      const before = await app.snapshotVersion();
      await host.chooseMenu(`example:${name}`);
      await page.getByRole('button', { name: 'Perdre les modifications' }).click();
      await app.waitForSnapshot(before + 1);
      await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', project);
    }
    await waitForScene(app);
    await shots(app, name, '-light-fr');
  }
  expect(app.unexpectedProblems()).toEqual([]);
});
