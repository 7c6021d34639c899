// Automatic travels, levels and ramps in Chromium against the real headless
// host. e2e/fixtures/travels-layout.fvx is an HO oval of sixteen C-track
// pieces cut into four blocks (North 1–4, East 5–8, South 9–12, West 13–16)
// with "Rheingold" standing in North and "Taurus" in South, in Simulation.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App } from './harness';

async function waitForScene(app: App): Promise<void> {
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await expect(app.page.getByTestId('view-loading')).toHaveCount(0);
}

async function fitLayout(app: App): Promise<void> {
  const before = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(async () => (await app.hook('nextFrame'), await app.hook<number>('fitsDone'))).toBeGreaterThan(before);
  await app.hook('nextFrame');
}

/** The calls of `command` since `from` (an index into app.calls). */
function callsSince(app: App, from: number, command: string) {
  return app.calls.slice(from).filter((call) => call.command === command);
}

async function answerDialog(page: Page, expected: { title: string; message: string }, button: 'dialog-confirm' | 'dialog-cancel' = 'dialog-confirm') {
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText(expected.title);
  await expect(dialog).toContainText(expected.message);
  await page.getByTestId(button).click();
  await expect(dialog).toHaveCount(0);
}

async function chooseOption(page: Page, testId: string, label: string) {
  await page.getByTestId(testId).click();
  await page.getByRole('option', { name: label, exact: true }).click();
}

test('travels: request from the view, follow, pause, cancel, arrive, history', async ({ app, page, host }) => {
  await app.open();
  await app.loadFixture('travels-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);
  const section = page.locator('[data-section="travelRequests"]');

  // Auto mode: the add button opens the form.
  await page.getByTestId('mode-auto').click();
  await expect(page.getByTestId('mode-tag')).toHaveText('AUTO');
  await expect(page.getByTestId('section-add-travelRequests')).toHaveAttribute('data-assist', 'travel-add');
  await page.getByTestId('section-add-travelRequests').click();
  const form = page.getByTestId('travel-form');
  await expect(form).toBeVisible();
  await expect(page.getByTestId('travel-train')).toHaveText('Rheingold');
  await expect(page.getByTestId('travel-target-block')).toHaveText('North');
  await expect(page.getByTestId('travel-send')).toHaveAttribute('data-assist', 'travel-send');

  // Picking in the view: near the end of West's last piece.
  await page.getByTestId('travel-pick').click();
  await expect(page.getByTestId('travel-pick-hint')).toBeVisible();
  await app.shot('travel-picking-3d');
  const end = (await app.hook<{ x: number; y: number }>('screenPoint', 16, null, 0.8))!;
  await page.mouse.move(end.x - 6, end.y);
  await page.mouse.move(end.x, end.y);
  await page.mouse.click(end.x, end.y);
  await expect(page.getByTestId('travel-pick-hint')).toHaveCount(0);
  await expect(page.getByTestId('travel-target-block')).toHaveText('West');
  await expect(page.getByTestId('travel-target-side').getByRole('radio', { checked: true })).toHaveText('End');

  // Send with exit side "Any".
  let mark = app.calls.length;
  await page.getByTestId('travel-send').click();
  await expect(form).toHaveCount(0);
  const created = callsSince(app, mark, 'create_travel_request');
  expect(created.map((call) => call.args)).toEqual([{ trainId: 0, exitSide: null, targetBlockId: 3, targetSide: 'End' }]);
  const gotos = callsSince(app, mark, 'goto');
  expect(gotos).toHaveLength(1);
  const active = section.getByTestId('travel-card-active-0');
  await expect(active).toBeVisible();

  // Paused, the travel waits while the panel is looked at and a second request comes in.
  mark = app.calls.length;
  await active.getByTestId('travel-pause').click();
  await expect(active.getByTestId('travel-resume')).toBeEnabled();
  await expect(active).toHaveAttribute('data-paused', 'true');
  await expect(active.getByTestId('travel-pause')).toBeEnabled();
  await expect(active.getByTestId('travel-routes')).toBeVisible();
  await expect(active.locator('.fvu-travel-route[data-current]')).toHaveCount(1);
  const travels = (await host.invoke('get_active_travels')).value as Record<string, { original_request: { id: number } }>;
  expect(travels['0'].original_request.id).toBe(gotos[0].args.id);
  await page.mouse.move(10, 10);
  await app.hook('nextFrame');
  await active.hover();
  await expect.poll(async () => (await app.hook<{ hovered: unknown }>('picked')).hovered).toEqual({ type: 'travelRequest', id: 'active-0' });
  await app.shot('travels-panel');


  // The form again: the last train and block; a target the train cannot
  // reach waits in the queue with the reason filled in; cancelling drops it.
  await page.getByTestId('section-add-travelRequests').click();
  await expect(page.getByTestId('travel-train')).toHaveText('Rheingold');
  await expect(page.getByTestId('travel-target-block')).toHaveText('West');
  await chooseOption(page, 'travel-train', 'Taurus');
  await chooseOption(page, 'travel-target-block', 'West');
  await page.getByTestId('travel-send').click();
  await expect(form).toHaveCount(0);
  const queued = section.getByTestId('travel-queued').locator('.fvu-travel-card');
  await expect(queued).toHaveCount(1);
  await expect(queued.getByTestId('travel-status')).toHaveText(/^(Target is (occupied|reserved) by Rheingold\. Reachable blocks: .+|Travel is blocked by other trains: .+)\.$/);
  const queuedId = Number((await queued.getAttribute('data-testid'))!.replace('travel-card-queued-', ''));
  await queued.getByTestId('travel-drop').click();
  await answerDialog(page, { title: 'Cancel the travel of Taurus?', message: 'The request of Taurus for West leaves the queue.' });
  await expect(queued).toHaveCount(0);

  // Resumed, then cancelled.
  await active.getByTestId('travel-resume').click();
  await expect(active).not.toHaveAttribute('data-paused', 'true');
  await active.getByTestId('travel-cancel-active').click();
  await answerDialog(page, { title: 'Cancel the travel of Rheingold?', message: 'Rheingold stops and will not reach West.' });
  await expect(active).toHaveCount(0);
  expect(
    app.calls
      .slice(mark)
      .filter((call) => ['pause_travel', 'resume_travel', 'drop_queued_travel', 'cancel_travel'].includes(call.command))
      .map((call) => [call.command, call.args]),
  ).toEqual([
    ['pause_travel', { trainId: 0 }],
    ['drop_queued_travel', { id: queuedId }],
    ['resume_travel', { trainId: 0 }],
    ['cancel_travel', { trainId: 0 }],
  ]);

  // Two travels that arrive, from the trains' first places: the history's
  // cards, resubmit, remove, clear.
  await app.loadFixture('travels-layout.fvx');
  await page.getByTestId('mode-auto').click();
  await expect(page.getByTestId('mode-tag')).toHaveText('AUTO');
  for (const [train, target] of [
    ['Taurus', 'East'],
    ['Rheingold', 'West'],
  ]) {
    await page.getByTestId('section-add-travelRequests').click();
    await chooseOption(page, 'travel-train', train);
    await chooseOption(page, 'travel-target-block', target);
    await page.getByTestId('travel-send').click();
    await expect(form).toHaveCount(0);
  }
  const finished = section.getByTestId('travel-finished').locator('.fvu-travel-card');
  await expect(finished).toHaveCount(2, { timeout: 60_000 });
  await expect(finished.first()).toContainText('Arrived');
  const history = (await host.invoke('get_finished_travels')).value as { id: number }[];
  expect(history).toHaveLength(2);
  await app.shot('travels-panel-finished');

  mark = app.calls.length;
  await finished.first().getByTestId('travel-resubmit').click();
  await expect.poll(() => callsSince(app, mark, 'resubmit_travel').map((call) => call.args)).toEqual([{ id: history[0].id }]);
  await page.getByTestId('travel-cancel-all').click();
  await answerDialog(page, { title: 'Cancel all travels?', message: 'Every waiting request is dropped and every train on a travel stops.' });
  await expect(section.getByTestId('travel-queued').locator('.fvu-travel-card')).toHaveCount(0);
  await expect(section.getByTestId('travel-active').locator('.fvu-travel-card')).toHaveCount(0);

  mark = app.calls.length;
  await finished.nth(1).getByTestId('travel-remove').click();
  await answerDialog(page, { title: 'Remove this travel from the history?', message: 'This cannot be undone.' });
  await expect(finished).toHaveCount(1);
  expect(callsSince(app, mark, 'remove_finished_travel').map((call) => call.args)).toEqual([{ id: history[1].id }]);
  await page.getByTestId('travel-clear-history').click();
  await answerDialog(page, { title: 'Clear the travel history?', message: 'This cannot be undone.' });
  await expect(finished).toHaveCount(0);
  expect((await host.invoke('get_finished_travels')).value).toEqual([]);

  // The finished list stays folded over a reload.
  await page.getByTestId('travel-finished-fold').click();
  await expect(section.getByTestId('travel-finished')).toHaveCount(0);
  await app.reload();
  await expect(page.getByTestId('travel-finished-fold')).toHaveAttribute('aria-expanded', 'false');
  await expect(section.getByTestId('travel-finished')).toHaveCount(0);
  await page.getByTestId('travel-finished-fold').click();
});
