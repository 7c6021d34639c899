// Automatic travels, levels and ramps in Chromium against the real headless
// host. e2e/fixtures/travels-layout.fvx is an HO oval of sixteen C-track
// pieces cut into four blocks (North 1–4, East 5–8, South 9–12, West 13–16)
// with "Rheingold" standing in North, facing East, and "Taurus" in West, in Simulation.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type Host } from './harness';
import { canvasCentre, openPlan, takePiece } from './planView';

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

  // Picking in the view: near the start of South's first piece.
  await page.getByTestId('travel-pick').click();
  await expect(page.getByTestId('travel-pick-hint')).toBeVisible();
  await app.shot('travel-picking-3d');
  const end = (await app.hook<{ x: number; y: number }>('screenPoint', 9, null, 0.2))!;
  await page.mouse.move(end.x - 6, end.y);
  await page.mouse.move(end.x, end.y);
  await page.mouse.click(end.x, end.y);
  await expect(page.getByTestId('travel-pick-hint')).toHaveCount(0);
  await expect(page.getByTestId('travel-target-block')).toHaveText('South');
  await expect(page.getByTestId('travel-target-side').getByRole('radio', { checked: true })).toHaveText('Start');

  // Send with exit side "Any".
  let mark = app.calls.length;
  await page.getByTestId('travel-send').click();
  await expect(form).toHaveCount(0);
  const created = callsSince(app, mark, 'create_travel_request');
  expect(created.map((call) => call.args)).toEqual([{ trainId: 0, exitSide: null, targetBlockId: 2, targetSide: 'Start' }]);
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
  await app.hook('setTheme', 'light');
  await app.shot('travels-panel-light');
  await app.hook('setTheme', 'dark');
  await host.chooseMenu('lang_fr');
  await expect(active.locator('.fvu-travel-label').nth(1)).toHaveText('Vers');
  await app.shot('travels-panel-fr');
  await host.chooseMenu('lang_en');
  await expect(active.locator('.fvu-travel-label').nth(1)).toHaveText('To');


  // The form again: the last train and block; a target the train cannot
  // reach waits in the queue with the reason filled in; cancelling drops it.
  await page.getByTestId('section-add-travelRequests').click();
  await expect(page.getByTestId('travel-train')).toHaveText('Rheingold');
  await expect(page.getByTestId('travel-target-block')).toHaveText('South');
  await chooseOption(page, 'travel-train', 'Taurus');
  await chooseOption(page, 'travel-target-block', 'North');
  await page.getByTestId('travel-send').click();
  await expect(form).toHaveCount(0);
  const queued = section.getByTestId('travel-queued').locator('.fvu-travel-card');
  await expect(queued).toHaveCount(1);
  await expect(queued.getByTestId('travel-status')).toHaveText(/^(Target is (occupied|reserved) by Rheingold\. Reachable blocks: .+|Travel is blocked by other trains: .+)\.$/);
  const queuedId = Number((await queued.getAttribute('data-testid'))!.replace('travel-card-queued-', ''));
  await queued.getByTestId('travel-drop').click();
  await answerDialog(page, { title: 'Cancel the travel of Taurus?', message: 'The request of Taurus for North leaves the queue.' });
  await expect(queued).toHaveCount(0);

  // Resumed, then cancelled.
  await active.getByTestId('travel-resume').click();
  await expect(active).not.toHaveAttribute('data-paused', 'true');
  await active.getByTestId('travel-cancel-active').click();
  await answerDialog(page, { title: 'Cancel the travel of Rheingold?', message: 'Rheingold stops and will not reach South.' });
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
    ['Taurus', 'South'],
    ['Rheingold', 'East'],
  ]) {
    await page.getByTestId('section-add-travelRequests').click();
    await chooseOption(page, 'travel-train', train);
    await chooseOption(page, 'travel-target-block', target);
    await page.getByTestId('travel-target-side').getByRole('radio', { name: 'Any' }).click();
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

interface TrackRecord {
  id: number;
  port_altitudes?: Record<string, number>;
}

async function portAltitudes(app: App, id: number): Promise<number[]> {
  const tracks = (await app.host.invoke('get_all_tracks')).value as TrackRecord[];
  return Object.values(tracks.find((track) => track.id === id)?.port_altitudes ?? {});
}

async function levelIds(app: App): Promise<Record<string, number>> {
  const levels = (await app.host.invoke('get_levels')).value as { entities: Record<string, { id: number; name: string }> };
  return Object.fromEntries(Object.values(levels.entities).map((level) => [level.name, level.id]));
}

const syncs = (app: App) => app.callsOf('sync_level_picker_visibility').map((call) => call.args.visible);
// The harness records a call as it is sent: the menu's check mark is the host's own word that it was taken in.
const pickerChecked = async (host: Host): Promise<boolean | undefined> => {
  const find = (items: { id: string; checked: boolean; children: unknown[] }[]): boolean | undefined => {
    for (const item of items) {
      if (item.id === 'toggle_level_picker') return item.checked;
      const inner = find(item.children as typeof items);
      if (inner !== undefined) return inner;
    }
    return undefined;
  };
  return find((await host.shell('menu')) as { id: string; checked: boolean; children: unknown[] }[]);
};

test('levels: the picker per project, laying on the working level, the level panel, ramps and lay flat', async ({ app, page, host }) => {
  await openPlan(app);
  expect((await host.invoke('update_project_metadata', { name: 'Levels', scale: 'HO', unit: 'Inch', speedUnit: 'Percent' })).status).toBe(200);
  const picker = page.getByTestId('level-picker');
  await expect(picker).toHaveCount(0);
  expect(syncs(app).at(-1)).toBe(false);
  await host.chooseMenu('toggle_level_picker');
  await expect(picker).toBeVisible();

  // The first level brings the ground with it.
  let mark = app.calls.length;
  await page.getByTestId('level-add').click();
  await expect(picker.locator('.fvu-level-card')).toHaveCount(2);
  expect(callsSince(app, mark, 'create_level').map((call) => call.args)).toEqual([
    { name: 'Ground', altitude: 0 },
    { name: 'Level 1', altitude: 101.6 },
  ]);
  const ids = await levelIds(app);
  await expect(page.getByTestId(`level-card-${ids['Level 1']}`)).toHaveAttribute('data-working', 'true');
  await expect(page.getByTestId(`level-card-${ids['Level 1']}`)).toHaveAttribute('data-selected', 'true');
  await expect(page.getByTestId('level-properties')).toBeVisible();
  await expect(page.getByTestId('properties-panel')).toContainText('Level · 4 in');
  await app.shot('level-properties');

  // Closing the picker, and the View menu bringing it back.
  await page.getByTestId('level-picker-close').click();
  await expect(picker).toHaveCount(0);
  await expect.poll(() => syncs(app).at(-1)).toBe(false);
  await expect.poll(() => pickerChecked(host)).toBe(false);
  await host.chooseMenu('toggle_level_picker');
  await expect(picker).toBeVisible();
  await expect.poll(() => syncs(app).at(-1)).toBe(true);

  // A piece laid on the working level, another on the ground.
  await page.getByTestId('properties-panel').getByTitle('Close').click();
  const centre = await canvasCentre(page);
  await takePiece(page, '24188');
  await page.mouse.move(centre.x - 150, centre.y);
  await page.mouse.click(centre.x - 150, centre.y);
  await expect.poll(async () => ((await host.invoke('get_all_tracks')).value as unknown[]).length).toBe(1);
  expect(await portAltitudes(app, 0)).toEqual([101.6, 101.6]);
  await page.keyboard.press('Escape');
  await page.getByTestId(`level-card-${ids.Ground}`).click();
  await expect(page.getByTestId(`level-card-${ids.Ground}`)).toHaveAttribute('data-working', 'true');
  await takePiece(page, '24188');
  await page.mouse.move(centre.x - 150, centre.y + 150);
  await page.mouse.click(centre.x - 150, centre.y + 150);
  await expect.poll(async () => ((await host.invoke('get_all_tracks')).value as unknown[]).length).toBe(2);
  expect((await portAltitudes(app, 1)).every((altitude) => altitude === 0)).toBe(true);
  await page.keyboard.press('Escape');
  await app.shot('level-picker-2d');

  // Hiding Level 1 hides its piece; the choice is the project's, once it has a file.
  await page.getByTestId(`level-eye-${ids['Level 1']}`).click();
  const upper = (await app.hook<{ x: number; y: number }>('screenPoint', 0, null, 0.5))!;
  await expect.poll(async () => (await app.hook<{ id: number } | null>('pickAt', upper.x, upper.y))?.id ?? null).toBeNull();
  const saved = `${host.dataDir}/levels.fvx`;
  await page.keyboard.press('Control+s');
  const dialog = await host.waitForDialog('save');
  await host.answerDialog(dialog.id, saved);
  await expect.poll(async () => (await host.invoke('get_current_project_path')).value).toBe(saved);
  // The untitled project's choices go under its id and its new file, never the bare id.
  await expect
    .poll(() => page.evaluate(() => Object.keys(localStorage).filter((key) => key.startsWith('ferrovanta-levels:'))))
    .toEqual([`ferrovanta-levels:default-id:${saved}`]);
  await app.reload();
  await expect(page.getByTestId(`level-eye-${ids['Level 1']}`)).toHaveAttribute('aria-pressed', 'false');
  await app.loadFixture('travels-layout.fvx');
  await expect(picker).toHaveCount(0);
  await host.chooseMenu('toggle_level_picker');
  await expect(picker.locator('.fvu-level-card')).toHaveCount(0);
  const before = await app.snapshotVersion();
  expect((await host.invoke('load_project', { path: saved })).status).toBe(200);
  await app.waitForSnapshot(before + 1);
  await expect(page.getByTestId(`level-eye-${ids['Level 1']}`)).toHaveAttribute('aria-pressed', 'false');
  await page.getByTestId(`level-eye-${ids['Level 1']}`).click();
  await page.getByTestId('view-3d').click();
  await fitLayout(app);
  await app.shot('level-picker-3d');

  // The level panel: a new name and height, then deleting a level with a track on it.
  await page.getByTestId(`level-open-${ids['Level 1']}`).click();
  await page.getByTestId('level-name').fill('Upper');
  await page.getByTestId('level-height').fill('5');
  mark = app.calls.length;
  await page.getByTestId('level-save').click();
  await expect.poll(() => callsSince(app, mark, 'update_level').map((call) => call.args)).toEqual([{ id: ids['Level 1'], name: 'Upper', altitude: 127 }]);
  await expect(page.getByTestId('properties-panel')).toContainText('Level · 5 in');
  await page.getByTestId('level-delete').click();
  await expect(page.getByTestId('level-move-to')).toHaveText('Ground (0 in)');
  await expect(page.getByTestId('level-properties')).toContainText('Move 1 track to');
  mark = app.calls.length;
  await page.getByTestId('level-move-and-delete').click();
  await expect(picker.locator('.fvu-level-card')).toHaveCount(1);
  expect(callsSince(app, mark, 'delete_level').map((call) => call.args)).toEqual([{ id: ids['Level 1'], moveTo: ids.Ground }]);
});

test('heights of selected tracks: a ramp along a chain, none for a loop, lay flat', async ({ app, page, host }) => {
  // Two pieces apart and the whole loop are no chain: plan_ramp refuses them.
  app.expectProblem(/status of 400 \(Bad Request\)/);
  await app.open();
  await app.loadFixture('travels-layout.fvx');
  await waitForScene(app);
  await page.getByTestId('view-2d').click();
  await fitLayout(app);
  await page.getByTestId('mode-edit').click();

  // East's pieces 6 to 8, clear of the trains: a chain. The rightmost first,
  // before the panel covers it.
  const chain = [6, 7, 8];
  for (const [index, id] of [chain[0], chain[2], chain[1]].entries()) {
    const point = (await app.hook<{ x: number; y: number }>('screenPoint', id, null, 0.5))!;
    if (index > 0) await page.keyboard.down('Shift');
    await page.mouse.click(point.x, point.y);
    if (index > 0) await page.keyboard.up('Shift');
  }
  const panel = page.getByTestId('tracks-selection');
  await expect(panel).toBeVisible();
  await expect.poll(() => app.callsOf('plan_ramp').at(-1)?.args).toEqual({ ids: chain });
  await page.getByTestId('height-mode').getByRole('radio', { name: 'Ramp' }).click();
  const grade = page.getByTestId('ramp-grade');
  await expect(grade).toHaveText('Grade: 0.0 %');
  await page.getByTestId('ramp-end').fill('40');
  await expect(grade).toContainText('steeper than the maximum of 3%');
  await expect(grade).toHaveAttribute('data-steep', 'true');
  await app.shot('ramp');
  let mark = app.calls.length;
  await page.getByTestId('ramp-create').click();
  await expect.poll(() => callsSince(app, mark, 'create_ramp').map((call) => call.args)).toEqual([{ ids: chain, startAltitude: 0, endAltitude: 40 }]);
  await expect.poll(async () => Math.max(...(await portAltitudes(app, chain[2])), ...(await portAltitudes(app, chain[0])))).toBeCloseTo(40, 6);

  // The whole loop is no chain: the back end's text, no button; flat instead.
  await page.mouse.move(5, 400);
  await page.locator('.fvu-layout-view').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+a');
  await expect(page.getByTestId('properties-panel')).toContainText('16 tracks');
  await expect.poll(() => app.callsOf('plan_ramp').at(-1)?.args.ids).toEqual(Array.from({ length: 16 }, (_, i) => i + 1));
  await page.getByTestId('height-mode').getByRole('radio', { name: 'Ramp' }).click();
  await expect(page.getByTestId('ramp-not-a-chain')).toBeVisible();
  await expect(page.getByTestId('ramp-create')).toHaveCount(0);
  await page.getByTestId('height-mode').getByRole('radio', { name: 'Flat' }).click();
  await page.getByTestId('flat-altitude').fill('12');
  mark = app.calls.length;
  await page.getByTestId('lay-flat').click();
  await expect.poll(() => callsSince(app, mark, 'set_tracks_altitude').map((call) => call.args)).toEqual([{ ids: Array.from({ length: 16 }, (_, i) => i + 1), altitude: 12 }]);
  await expect.poll(async () => portAltitudes(app, 7)).toEqual([12, 12]);
  expect(host).toBeTruthy();
});
