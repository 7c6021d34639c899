// Locomotive cards and floating throttles in Chromium against the real
// headless host, with the fixture e2e/fixtures/locos-layout.fvx: four straight
// N pieces in a row (blocks West = 1–2, East = 3–4), "Crocodile" (0) heading
// the train "Goods" with two wagons on East, "Mikado" (1) alone on West,
// "Shunter" (2) off the layout. The driving commands and the train views are
// answered and recorded here until the back end has them.

import type { Page } from '@playwright/test';
import { expect, test, type App, type MockBridge } from './harness';
import { TRAIN_VIEWS } from './locoFixture';

/** The back end's own locomotive views, with one locomotive's status changed on the way. */
async function patchLocomotiveStatus(page: Page, id: number, status: unknown): Promise<void> {
  await page.route('**/invoke/get_all_locomotives', async (route) => {
    const response = await route.fetch();
    const views = (await response.json()) as { id: number; status: unknown }[];
    await route.fulfill({ response, json: views.map((view) => (view.id === id ? { ...view, status } : view)) });
  });
}

async function answerDriving(bridge: MockBridge): Promise<void> {
  await bridge.answer('get_all_trains', TRAIN_VIEWS);
  await bridge.answer('set_locomotive_speed', null);
  await bridge.answer('set_locomotive_status', null);
  await bridge.answer('set_locomotive_function', null);
  await bridge.answer('get_locomotive_speed_steps', 7);
}

async function openFixture(app: App): Promise<void> {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await expect(app.page.getByTestId('loco-card-0')).toBeVisible();
}

const lastArgs = (bridge: MockBridge, command: string) => bridge.calls(command).at(-1)?.args;

test('a card drives its locomotive: slider, stop, functions, and a derailed one is reset', async ({ app, bridge, page }) => {
  await answerDriving(bridge);
  await patchLocomotiveStatus(page, 1, { Derailed: 'too fast in the curve' });
  await openFixture(app);

  // Cards in ascending id, each with its status.
  const cards = page.locator('[data-testid^="loco-card-"]');
  await expect(cards).toHaveCount(3);
  expect(await cards.evaluateAll((list) => list.map((card) => card.getAttribute('data-testid')))).toEqual(['loco-card-0', 'loco-card-1', 'loco-card-2']);
  await expect(page.getByTestId('loco-status-0')).toHaveText('STOPPED');
  await expect(page.getByTestId('loco-card-0')).toContainText('2 wagons');
  await expect(page.getByTestId('loco-status-2')).toHaveText('OFF THE LAYOUT');

  // Dragged to its right end: the locomotive's maximum; a double click stops it.
  const slider = page.getByTestId('loco-slider-0');
  const box = (await slider.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 4 });
  // While pressed, a bubble shows the target.
  await expect(page.locator('.fvu-loco-bubble')).toContainText('%');
  await page.mouse.move(box.x + box.width + 30, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => lastArgs(bridge, 'set_locomotive_speed')).toEqual({ id: 0, speed: 200 });
  await expect(page.locator('.fvu-loco-bubble')).toHaveCount(0);
  await slider.dblclick({ position: { x: box.width - 4, y: box.height / 2 } });
  await expect.poll(() => lastArgs(bridge, 'set_locomotive_speed')).toEqual({ id: 0, speed: 0 });
  // A click on the slider does not select the card.
  expect(await app.hook<{ selection: unknown }>('picked')).toMatchObject({ selection: null });

  // The expanded card: where it stands and its functions.
  await page.getByTestId('loco-expand-0').click();
  await expect(page.getByTestId('loco-card-0')).toContainText('Track4');
  await expect(page.getByTestId('loco-target-0')).toContainText('(steps 7)');
  await page.getByTestId('loco-function-0-0').click();
  await expect.poll(() => lastArgs(bridge, 'set_locomotive_function')).toEqual({ id: 0, index: 0, active: true });
  const horn = page.getByTestId('loco-function-0-1');
  const hornBox = (await horn.boundingBox())!;
  const before = bridge.calls('set_locomotive_function').length;
  await page.mouse.move(hornBox.x + hornBox.width / 2, hornBox.y + hornBox.height / 2);
  await page.mouse.down();
  await expect.poll(() => bridge.calls('set_locomotive_function').length).toBe(before + 1);
  // Leaving the held button releases it; letting go outside sends nothing more.
  await page.mouse.move(hornBox.x + hornBox.width / 2, hornBox.y - 80, { steps: 3 });
  await page.mouse.up();
  await expect.poll(() => bridge.calls('set_locomotive_function').length).toBe(before + 2);
  expect(bridge.calls('set_locomotive_function').slice(before).map((call) => call.args)).toEqual([
    { id: 0, index: 1, active: true },
    { id: 0, index: 1, active: false },
  ]);
  // A function with neither number nor label shows its icon alone.
  await expect(page.getByTestId('loco-function-0-2')).not.toContainText('F2');
  await app.shot('cards');

  // The station refuses: the banner says so with its message.
  await bridge.answer('set_locomotive_function', null, { error: 'the station did not answer' });
  app.expectProblem(/status of 400|set_locomotive_function failed/);
  await page.getByTestId('loco-function-0-0').click();
  await expect(page.locator('.fvu-error-toast')).toContainText('the station did not answer');

  // A derailed locomotive: its slider is disabled, its action puts it back on its wheels.
  await expect(page.getByTestId('loco-status-1')).toHaveText('DERAILED');
  await expect(page.getByTestId('loco-card-1')).toContainText('⚠️ too fast in the curve');
  await expect(page.getByTestId('loco-slider-1')).toBeDisabled();
  await page.getByTestId('loco-action-1').click();
  await expect.poll(() => bridge.calls('set_locomotive_status').map((call) => call.args)).toEqual([{ id: 1, status: 'Stopped' }]);
});

test('Edit mode locks the throttles, Auto offers to place a stopped locomotive', async ({ app, bridge, page }) => {
  await answerDriving(bridge);
  await openFixture(app);
  await expect(page.getByTestId('loco-action-0')).toHaveCount(0);
  await page.getByTestId('loco-action-2').click();
  expect(await app.hook<{ selection: unknown }>('picked')).toMatchObject({ selection: null });
  await expect(page.getByTestId('loco-action-2')).toHaveAttribute('data-action', 'cancelAssign');
  await page.getByTestId('loco-action-2').click();
  await expect(page.getByTestId('loco-action-2')).toHaveAttribute('data-action', 'assign');

  await page.getByTestId('mode-auto').click();
  await expect(page.getByTestId('loco-action-0')).toHaveAttribute('data-action', 'assign');
  await page.getByTestId('mode-edit').click();
  await expect(page.getByTestId('loco-slider-0')).toBeDisabled();
  await expect(page.getByTestId('loco-action-0')).toHaveCount(0);
});

test('floating throttles open where the cascade puts them, keep inside the window and come back with the project', async ({ app, bridge, host, page }) => {
  await answerDriving(bridge);
  await openFixture(app);

  await page.getByTestId('loco-detach-0').click();
  await page.getByTestId('loco-detach-2').click();
  const first = page.getByTestId('floating-loco-0');
  const second = page.getByTestId('floating-loco-2');
  await expect(first).toBeVisible();
  await expect(second).toBeVisible();
  expect(await first.boundingBox()).toMatchObject({ x: 100, y: 100, width: 280 });
  expect(await second.boundingBox()).toMatchObject({ x: 120, y: 120 });
  expect((await host.invoke('get_floating_locomotives')).value).toEqual([
    { id: 0, position: { x: 100, y: 100 } },
    { id: 2, position: { x: 120, y: 120 } },
  ]);
  // The side bar keeps a placeholder with a way back.
  await expect(page.getByTestId('loco-placeholder-0')).toContainText('Floating');
  await expect(page.getByTestId('loco-card-0')).toHaveCount(0);
  await app.shot('floating-throttles');

  // The window on top, dragged by its header past the window's bottom right
  // corner: it stops where its header can still be reached.
  const header = (await page.getByTestId('floating-header-2').boundingBox())!;
  await page.mouse.move(header.x + 40, header.y + header.height / 2);
  await page.mouse.down();
  await page.mouse.move(1400, 900, { steps: 6 });
  await page.mouse.up();
  await expect.poll(async () => (await host.invoke('get_floating_locomotives')).value).toEqual([
    { id: 0, position: { x: 100, y: 100 } },
    { id: 2, position: { x: 980, y: 700 } },
  ]);
  await expect.poll(async () => (await second.boundingBox())?.x).toBe(980);

  // Reopened with the page: the windows come back where they were left.
  await app.reload();
  await expect(second).toBeVisible();
  expect(await second.boundingBox()).toMatchObject({ x: 980, y: 700 });

  // A smaller window pulls it in and keeps the new place.
  await page.setViewportSize({ width: 900, height: 600 });
  await expect.poll(async () => (await host.invoke('get_floating_locomotives')).value).toEqual([
    { id: 0, position: { x: 100, y: 100 } },
    { id: 2, position: { x: 600, y: 500 } },
  ]);

  // Closing a window puts its card back in the side bar.
  await page.getByTestId('floating-close-0').click();
  await expect(first).toHaveCount(0);
  await expect(page.getByTestId('loco-card-0')).toBeVisible();
});
