// Locomotive cards and floating throttles in Chromium against the real
// headless host, with the fixture e2e/fixtures/locos-layout.fvx: four straight
// N pieces in a row (blocks West = 1–2, East = 3–4), "Crocodile" (0) heading
// the train "Goods" with two wagons on East, "Mikado" (1) alone on West,
// "Shunter" (2) off the layout. The project opens in Manual mode.

import { expect, test, type App, type Host } from './harness';

interface LocomotiveState {
  id: number;
  speed: number;
  target_speed: number;
  position: { track_id: number; path_id: number; abscissa: number };
  status: unknown;
  active_functions: number[];
}

async function locomotive(host: Host, id: number): Promise<LocomotiveState | undefined> {
  const reply = await host.invoke('get_all_locomotives');
  expect(reply.status).toBe(200);
  return (reply.value as LocomotiveState[]).find((view) => view.id === id);
}

async function openFixture(app: App): Promise<void> {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await expect(app.page.getByTestId('loco-card-0')).toBeVisible();
}

const lastArgs = (app: App, command: string) => app.callsOf(command).at(-1)?.args;

test('a card drives its locomotive: slider, stop, functions, and a derailed one is reset', async ({ app, bridge, host, page }) => {
  await openFixture(app);
  // Derailed behind the page's back; the page reads it at its next full read.
  expect((await host.invoke('set_locomotive_status', { id: 1, status: { Derailed: 'too fast in the curve' } })).status).toBe(200);
  await app.reload();

  // Cards in ascending id, each with its status.
  const cards = page.locator('[data-testid^="loco-card-"]');
  await expect(cards).toHaveCount(3);
  expect(await cards.evaluateAll((list) => list.map((card) => card.getAttribute('data-testid')))).toEqual(['loco-card-0', 'loco-card-1', 'loco-card-2']);
  await expect(page.getByTestId('loco-status-0')).toHaveText('STOPPED');
  await expect(page.getByTestId('loco-card-0')).toContainText('2 wagons');
  await expect(page.getByTestId('loco-status-2')).toHaveText('OFF THE LAYOUT');

  // Driven: the locomotive off the layout, whose train stores its target
  // without moving. Dragged to its right end: the locomotive's maximum, which
  // the back end turns into the top step; a double click stops it.
  const slider = page.getByTestId('loco-slider-2');
  const box = (await slider.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 4 });
  // While pressed, a bubble shows the target.
  await expect(page.locator('.fvu-loco-bubble')).toContainText('%');
  await page.mouse.move(box.x + box.width + 30, box.y + box.height / 2, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => lastArgs(app, 'set_locomotive_speed')).toEqual({ id: 2, speed: 150 });
  await expect(page.locator('.fvu-loco-bubble')).toHaveCount(0);
  await expect.poll(async () => (await locomotive(host, 2))?.target_speed).toBe(150);
  await page.getByTestId('loco-expand-2').click();
  await expect(page.getByTestId('loco-target-2')).toContainText('(steps 28)');
  const expanded = (await slider.boundingBox())!;
  await slider.dblclick({ position: { x: expanded.width - 4, y: expanded.height / 2 } });
  await expect.poll(() => lastArgs(app, 'set_locomotive_speed')).toEqual({ id: 2, speed: 0 });
  await expect.poll(async () => (await locomotive(host, 2))?.target_speed).toBe(0);
  await expect(page.getByTestId('loco-target-2')).toContainText('(steps 0)');
  // A click on the slider does not select the card.
  expect(await app.hook<{ selection: unknown }>('picked')).toMatchObject({ selection: null });
  await page.getByTestId('loco-expand-2').click();

  // The expanded card: where it stands and its functions, lit as the back end reports them.
  await page.getByTestId('loco-expand-0').click();
  await expect(page.getByTestId('loco-card-0')).toContainText('Track4');
  const lights = page.getByTestId('loco-function-0-0');
  await lights.click();
  await expect.poll(() => lastArgs(app, 'set_locomotive_function')).toEqual({ id: 0, index: 0, active: true });
  await expect(lights).toHaveAttribute('data-active', 'true');
  const horn = page.getByTestId('loco-function-0-1');
  const hornBox = (await horn.boundingBox())!;
  const before = app.callsOf('set_locomotive_function').length;
  await page.mouse.move(hornBox.x + hornBox.width / 2, hornBox.y + hornBox.height / 2);
  await page.mouse.down();
  await expect.poll(() => app.callsOf('set_locomotive_function').length).toBe(before + 1);
  await expect(horn).toHaveAttribute('data-active', 'true');
  // Leaving the held button releases it; letting go outside sends nothing more.
  await page.mouse.move(hornBox.x + hornBox.width / 2, hornBox.y - 80, { steps: 3 });
  await page.mouse.up();
  await expect.poll(() => app.callsOf('set_locomotive_function').length).toBe(before + 2);
  expect(app.callsOf('set_locomotive_function').slice(before).map((call) => call.args)).toEqual([
    { id: 0, index: 1, active: true },
    { id: 0, index: 1, active: false },
  ]);
  await expect(horn).not.toHaveAttribute('data-active');
  await expect.poll(async () => (await locomotive(host, 0))?.active_functions).toEqual([0]);
  // A function with neither number nor label shows its icon alone.
  await expect(page.getByTestId('loco-function-0-2')).not.toContainText('F2');
  await app.shot('cards');

  // A refusal (the back end refuses only a locomotive it does not know, which
  // the page cannot ask for): the banner says so with its message.
  await bridge.answer('set_locomotive_function', null, { error: 'Locomotive with ID LocomotiveID(0) not found' });
  app.expectProblem(/status of 400|set_locomotive_function failed/);
  await lights.click();
  await expect(page.locator('.fvu-error-toast')).toContainText('Locomotive with ID LocomotiveID(0) not found');

  // A derailed locomotive: its slider is disabled, its action puts it back on its wheels.
  await expect(page.getByTestId('loco-status-1')).toHaveText('DERAILED');
  await expect(page.getByTestId('loco-card-1')).toContainText('⚠️ too fast in the curve');
  await expect(page.getByTestId('loco-slider-1')).toBeDisabled();
  await page.getByTestId('loco-action-1').click();
  await expect.poll(() => app.callsOf('set_locomotive_status').map((call) => call.args)).toEqual([{ id: 1, status: 'Stopped' }]);
  await expect.poll(async () => (await locomotive(host, 1))?.status).toBe('Stopped');
});

test('Edit mode locks the throttles, Auto offers to place a stopped locomotive', async ({ app, page }) => {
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

test('floating throttles open where the cascade puts them, keep inside the window and come back with the project', async ({ app, host, page }) => {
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

  // A train that runs at a steady speed pushes nothing but where it stands:
  // the window's facts follow it all the same, and read what the back end
  // has once it stops.
  const shownAt = async () => ({
    track: Number(await first.getByTestId('loco-track-0').textContent()),
    abscissa: Number.parseFloat((await first.getByTestId('loco-pos-0').textContent()) ?? ''),
  });
  const asShown = (position: LocomotiveState['position']) => ({ track: position.track_id, abscissa: Math.round(position.abscissa) });
  expect(await shownAt()).toEqual(asShown((await locomotive(host, 0))!.position));
  expect((await host.invoke('set_locomotive_speed', { id: 0, speed: -40 })).status).toBe(200);
  await expect.poll(async () => (await locomotive(host, 0))?.speed).toBe(-40);
  // Once the window shows the steady speed, no push but the position's comes.
  await expect(first.getByTestId('loco-gauge-0')).toContainText(/\b20 %/);
  // A few steps' way on (long before the train could reach the end of the line).
  const steady = await shownAt();
  await expect.poll(shownAt, { timeout: 3000 }).not.toEqual(steady);
  expect((await host.invoke('set_locomotive_speed', { id: 0, speed: 0 })).status).toBe(200);
  await expect.poll(async () => (await locomotive(host, 0))?.speed).toBe(0);
  await expect.poll(shownAt).toEqual(asShown((await locomotive(host, 0))!.position));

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
