// The track, block and sensor panels in Chromium against the real headless
// host, on a layout with a loop of curves, a turnout, a three-way piece, a
// trimmed and a flexible track and two blocks: motors corrected, tested and
// put back, a track's limits, trimming, length and heights saved, several
// tracks given one real length; blocks and sensors picked in the view,
// created, redefined, forced free and deleted.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type PageCall } from './harness';

const FIXTURE = 'track-props.fvx';
// Track ids of the fixture.
const LOOP = (i: number) => i; // twelve curves, 0 … 11; block "North" is 0 and 1
const STRAIGHT = 12;
const TURNOUT = 13;
const STRAIGHT_2 = 14;
const THREE_WAY = 15;
const STRAIGHT_3 = 16; // block "Siding" with the trimmed one
const FLEX = 18;
const TURNOUT_MOTOR = 0;
const THREE_WAY_MOTOR = 1;

async function openLayout(app: App): Promise<void> {
  await app.open();
  await app.loadFixture(FIXTURE);
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.page.getByTestId('view-2d').click();
  const fits = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook<number>('fitsDone')).toBeGreaterThan(fits);
  await app.hook('nextFrame');
}

async function pointOn(app: App, track: number, fraction = 0.5): Promise<{ x: number; y: number }> {
  const point = await app.hook<{ x: number; y: number } | null>('screenPoint', track, null, fraction, 0);
  expect(point, `track ${track} on screen`).not.toBeNull();
  return point!;
}

async function clickTrack(app: App, track: number, fraction = 0.5, modifiers: ('Shift')[] = []): Promise<void> {
  const point = await pointOn(app, track, fraction);
  for (const key of modifiers) await app.page.keyboard.down(key);
  await app.page.mouse.click(point.x, point.y);
  for (const key of modifiers) await app.page.keyboard.up(key);
}

async function actuator(app: App, id: number): Promise<Record<string, unknown>> {
  const all = (await app.host.invoke('get_all_actuators')).value as Record<string, unknown>[];
  return all.find((a) => a.id === id)!;
}

/** The calls made since `from`, of the listed commands. */
const since = (app: App, from: number, ...commands: string[]): PageCall[] => app.calls.slice(from).filter((call) => commands.includes(call.command));

/** Answers the open confirm dialog with its confirm button. */
async function confirmDialog(page: Page): Promise<void> {
  const dialog = page.locator('dialog[open]');
  await expect(dialog).toHaveCount(1);
  await dialog.locator('.fvu-button--primary, .fvu-button--danger').last().click();
  await expect(dialog).toHaveCount(0);
}

test('a turnout is corrected, tested and put back; a track is trimmed, lengthened and raised; several share a real length', async ({ app, page }) => {
  await openLayout(app);
  const panel = page.getByTestId('properties-panel');

  // The three-way piece: its motor was stored as Binary.
  let mark = app.calls.length;
  await clickTrack(app, THREE_WAY, 0.3);
  await expect(panel.getByTestId('track-panel')).toBeVisible();
  await expect(panel.getByTestId(`motor-${THREE_WAY_MOTOR}`)).toHaveAttribute('data-kind', 'Mapping');
  await expect.poll(() => since(app, mark, 'configure_actuator').map((c) => [c.args.kind, c.args.mapping, c.args.commit])).toEqual([
    ['Mapping', { Straight: 0, ThrownLeft: 1, ThrownRight: 2 }, false],
  ]);
  expect(await actuator(app, THREE_WAY_MOTOR)).toMatchObject({ kind: 'Mapping', mapping: { Straight: 0, ThrownLeft: 1, ThrownRight: 2 } });
  await expect(panel.getByTestId(`motor-address-${THREE_WAY_MOTOR}`)).toHaveAttribute('data-assist', 'turnout-address');
  await expect(panel.getByTestId(`motor-address-${THREE_WAY_MOTOR}`)).toHaveAttribute('data-assist-actuator', String(THREE_WAY_MOTOR));

  // The address limit follows the first command station.
  const address = panel.getByTestId(`motor-address-${THREE_WAY_MOTOR}`);
  const save = panel.getByTestId('track-save');
  const stations = (kind: string) =>
    app.host.invoke('update_hardware_config', {
      config: { command_stations: [kind === 'Lenz' ? { id: 'lenz', kind: 'Lenz', serial_port: '/dev/null' } : { id: 'z21', kind: 'Z21', host: '127.0.0.1', port: 21105 }] },
    });
  expect((await stations('Lenz')).status).toBe(200);
  await address.fill('1024');
  await expect(save).toBeEnabled();
  await address.fill('1025');
  await expect(panel.locator('.fvu-field[data-invalid]')).toHaveCount(1);
  await expect(save).toBeDisabled();
  expect((await stations('Z21')).status).toBe(200);
  await expect(panel.locator('.fvu-field[data-invalid]')).toHaveCount(0);
  await address.fill('2049');
  await expect(save).toBeDisabled();
  await address.fill('2048');
  await expect(save).toBeEnabled();

  // A test sends the typed address first (no undo step), then the next position.
  mark = app.calls.length;
  await panel.getByTestId(`motor-test-${THREE_WAY_MOTOR}`).click();
  await expect.poll(() => since(app, mark, 'configure_actuator', 'switch_actuator').map((c) => [c.command, c.args.address ?? c.args.stateVal])).toEqual([
    ['configure_actuator', 2048],
    ['switch_actuator', 'ThrownLeft'],
  ]);
  await app.shot('turnout-panel');

  // Another track, the changes discarded: the loaded motor goes back.
  mark = app.calls.length;
  await clickTrack(app, TURNOUT, 0.2);
  await confirmDialog(page);
  await expect.poll(() => since(app, mark, 'configure_actuator').map((c) => [c.args.id, c.args.address, c.args.kind, c.args.commit])).toEqual([
    [THREE_WAY_MOTOR, 0, 'Mapping', false],
  ]);
  // The request is seen as it leaves the page: the back end may answer a read before it has taken it in.
  await expect.poll(async () => actuator(app, THREE_WAY_MOTOR)).toMatchObject({ address: 0, kind: 'Mapping' });

  // The turnout: tested twice, then a route set.
  await expect(panel.getByTestId(`motor-${TURNOUT_MOTOR}`)).toHaveAttribute('data-kind', 'Binary');
  mark = app.calls.length;
  await panel.getByTestId(`motor-test-${TURNOUT_MOTOR}`).click();
  await expect.poll(async () => (await actuator(app, TURNOUT_MOTOR)).state).toBe('Thrown');
  // The next test goes on from the state the page was told of.
  await expect(panel.getByTestId(`motor-${TURNOUT_MOTOR}`)).toHaveAttribute('data-state', 'Thrown');
  await panel.getByTestId(`motor-test-${TURNOUT_MOTOR}`).click();
  await expect.poll(async () => (await actuator(app, TURNOUT_MOTOR)).state).toBe('Straight');
  expect(since(app, mark, 'switch_actuator').map((c) => c.args)).toEqual([
    { id: TURNOUT_MOTOR, stateVal: 'Thrown' },
    { id: TURNOUT_MOTOR, stateVal: 'Straight' },
  ]);
  await expect(panel.locator('[data-path-index="0"][data-active]')).toHaveCount(1);
  await panel.getByTestId('track-activate-path-1').click();
  await expect(panel.locator('[data-path-index="1"][data-active]')).toHaveCount(1);
  expect(app.callsOf('activate_track_path').at(-1)?.args).toEqual({ id: TURNOUT, pathIndex: 1 });

  // The panel in both themes and in French.
  await app.hook('setTheme', 'light');
  await app.hook('nextFrame');
  await app.shot('turnout-panel-light');
  await app.hook('setTheme', 'dark');
  await app.host.chooseMenu('lang_fr');
  await expect(panel.getByTestId('track-cancel')).toHaveText('Annuler');
  await app.shot('turnout-panel-fr');
  await app.host.chooseMenu('lang_en');
  await expect(panel.getByTestId('track-cancel')).toHaveText('Cancel');

  // Auto mode: the panel still opens from the side bar, but tests and routes are refused.
  expect((await app.host.invoke('set_interaction_mode', { mode: 'Auto' })).status).toBe(200);
  await expect(page.getByTestId('mode-tag')).toHaveAttribute('data-mode', 'Auto');
  await page.getByTestId(`turnout-card-${TURNOUT}`).click();
  await expect(panel.getByTestId(`motor-test-${TURNOUT_MOTOR}`)).toBeDisabled();
  await expect(panel.getByTestId(`motor-test-${TURNOUT_MOTOR}`)).toHaveAttribute('title', 'Testing is not available in Auto mode');
  await expect(panel.getByTestId('track-activate-path-0')).toBeDisabled();
  await expect(panel.getByTestId('track-activate-path-0')).toHaveAttribute('title', 'Testing is not available in Auto mode');
  expect((await app.host.invoke('set_interaction_mode', { mode: 'Edit' })).status).toBe(200);
  await expect(page.getByTestId('mode-tag')).toHaveAttribute('data-mode', 'Edit');

  // A plain straight: limit, trimming, real length and heights, saved together.
  await clickTrack(app, STRAIGHT);
  await expect(panel.getByTestId('track-panel')).toBeVisible();
  const definition = ((await app.host.invoke('get_track', { id: STRAIGHT })).value as { definition: number }).definition;
  const [portA, portB] = ((await app.host.invoke('get_track_definition', { id: definition })).value as { ports: number[] }).ports;
  await panel.getByTestId('track-speed-limit').fill('57,6');
  for (const title of ['Trimming', 'Length', 'Height']) {
    const header = panel.locator('.fvu-collapsible-header', { hasText: title });
    if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
  }
  await panel.getByTestId(`track-offset-${portA}`).fill('4.2');
  await expect(panel.getByTestId('track-screen-length')).toHaveText('100 mm');
  await panel.getByText('Real length differs').click();
  await panel.getByTestId('track-real-length').fill('150');
  await panel.getByTestId(`track-altitude-${portB}`).fill('3');
  await expect(panel.getByTestId('track-grade')).toContainText('2%');
  mark = app.calls.length;
  await save.click();
  await expect(panel).toHaveCount(0);
  expect(since(app, mark, 'update_track_offsets', 'set_tracks_real_length', 'set_track_altitudes', 'set_track_speed_limit', 'set_diverging_speed_limit', 'configure_actuator').map((c) => c.command)).toEqual([
    'update_track_offsets',
    'set_tracks_real_length',
    'set_track_altitudes',
    'set_track_speed_limit',
  ]);
  const tracks = (await app.host.invoke('get_all_tracks')).value as Record<string, unknown>[];
  expect(tracks.find((t) => t.id === STRAIGHT)).toMatchObject({ port_offsets: { [portA]: 4.2 }, real_length: 150, port_altitudes: { [portB]: 3 } });
  const limits = (await app.host.invoke('get_speed_limits')).value as { tracks: Record<string, number> };
  expect(limits.tracks[String(STRAIGHT)]).toBeCloseTo(100, 3);
  await expect(page.getByTestId(`speed-limit-track-${STRAIGHT}`)).toBeVisible();

  // The flexible track: shaped from its panel.
  await clickTrack(app, FLEX, 0.5);
  mark = app.calls.length;
  await panel.getByTestId('track-edit-path').click();
  await expect.poll(() => app.hook<{ trackId: number | null }>('flexState').then((s) => s.trackId)).toBe(FLEX);
  await panel.getByTestId('flex-radius-input').fill('400');
  await panel.getByTestId('flex-radius-input').press('Enter');
  await expect.poll(() => since(app, mark, 'update_flexible_track_path').length).toBeGreaterThan(0);
  await panel.getByTestId('track-edit-path').click();
  await expect.poll(() => app.hook<{ trackId: number | null }>('flexState').then((s) => s.trackId)).toBeNull();
  await expect(panel.getByTestId('track-edit-path')).toHaveText('Shape in the view');
  await panel.getByTestId('track-cancel').click();
  await expect(panel).toHaveCount(0);

  // Three straights: their drawn length, one real total, then cleared. A
  // selection on the way that is no chain has its plan_ramp refused.
  app.expectProblem(/status of 400/);
  await clickTrack(app, STRAIGHT_2);
  await clickTrack(app, STRAIGHT_3, 0.5, ['Shift']);
  await clickTrack(app, LOOP(5), 0.5, ['Shift']);
  const selection = panel.getByTestId('tracks-selection');
  await expect(selection.getByTestId('tracks-length')).toBeVisible();
  await expect(selection.getByTestId('tracks-screen-length')).toHaveText(/\d+(\.\d)? mm/);
  // Typed once the third track is in the selection and the panel has filled
  // the field with the selection's own total: a loaded machine can draw the
  // panel of the first two before the third click is taken in.
  await expect(app.page.getByText('3 tracks selected')).toBeVisible();
  // The field may still be taking the three tracks' total when it is typed
  // into: that redraw puts the caret after the old value. Typed again then.
  const realTotal = selection.getByTestId('tracks-real-total');
  await expect(realTotal).toHaveValue(/\d/);
  await expect(async () => {
    await realTotal.fill('600');
    await expect(realTotal).toHaveValue('600', { timeout: 1_000 });
  }).toPass();
  await selection.getByTestId('tracks-real-apply').click();
  await expect.poll(() => app.callsOf('set_tracks_real_length').at(-1)?.args).toEqual({ ids: [STRAIGHT_2, STRAIGHT_3, LOOP(5)], total: 600 });
  await selection.getByTestId('tracks-real-clear').click();
  await expect.poll(() => app.callsOf('set_tracks_real_length').at(-1)?.args).toEqual({ ids: [STRAIGHT_2, STRAIGHT_3, LOOP(5)], total: null });

  // A track deleted after the confirmation.
  await clickTrack(app, STRAIGHT_2);
  await expect(panel.getByTestId('track-panel')).toBeVisible();
  await panel.locator('.fvu-delete-button').click();
  await confirmDialog(page);
  await expect.poll(() => app.callsOf('delete_track_instance').map((c) => c.args)).toEqual([{ id: STRAIGHT_2 }]);
  // The call is on record once sent: the back end may still be deleting it.
  await expect
    .poll(async () => ((await app.host.invoke('get_all_tracks')).value as { id: number }[]).some((t) => t.id === STRAIGHT_2))
    .toBe(false);
});

const CURVE_A = 7737603854703963;
const CURVE_B = 7736504343075752;

interface Creation {
  blockPreview: number[];
  sensorPreview: number[][];
  searches: number;
}

async function hover(app: App, track: number, fraction: number): Promise<void> {
  const point = await pointOn(app, track, fraction);
  // Two steps: the pointer moves onto the track as a user's would.
  await app.page.mouse.move(point.x - 3, point.y - 3);
  await app.page.mouse.move(point.x, point.y);
}

test('blocks and sensors are picked in the view, created, redefined, forced free', async ({ app, page }) => {
  await openLayout(app);
  const panel = page.getByTestId('properties-panel');
  const guide = panel.getByTestId('pick-guide');

  // The block and sensor sections are hidden in a new data folder.
  await page.getByTestId('sidebar-show-all').click();

  // A way round the loop whose short side crosses block "North": the long side is taken.
  await page.getByTestId('section-add-blocks').click();
  await expect(guide).toContainText('Step 1 of 2');
  await expect(guide).toContainText('Click the track end where the block starts.');
  await clickTrack(app, LOOP(11), 0.9);
  await expect(guide).toContainText('Step 2 of 2');
  let mark = app.calls.length;
  await hover(app, LOOP(2), 0.5);
  await expect.poll(() => app.hook<Creation>('creation').then((c) => c.blockPreview.length)).toBeGreaterThan(5);
  expect(since(app, mark, 'find_track_path').every((c) => c.args.allowTurnouts === false)).toBe(true);
  const preview = (await app.hook<Creation>('creation')).blockPreview;
  expect(preview).not.toContain(LOOP(0));
  expect(preview).toEqual(expect.arrayContaining([LOOP(3), LOOP(10), LOOP(2)]));
  await clickTrack(app, LOOP(2), 0.5);
  await expect(panel.getByTestId('block-panel')).toBeVisible();
  await expect(panel.getByTestId('block-start')).toHaveText('Track 11, port B');
  await expect(panel.getByTestId('block-end')).toHaveText('Track 2, port A');
  await panel.getByTestId('block-cancel').click();
  await expect(panel).toHaveCount(0);

  // A block over three curves, with a sensor at each end.
  await page.getByTestId('section-add-blocks').click();
  await clickTrack(app, LOOP(4), 0.1);
  mark = app.calls.length;
  await hover(app, LOOP(6), 0.5);
  await expect.poll(() => app.hook<Creation>('creation').then((c) => [...c.blockPreview].sort((a, b) => a - b))).toEqual([4, 5, 6]);
  expect(since(app, mark, 'find_track_path').map((c) => c.args)).toEqual(
    expect.arrayContaining([{ from: { track: 4, port: CURVE_A }, to: { track: 6, port: CURVE_B }, allowTurnouts: false }]),
  );
  await app.hook('nextFrame');
  await app.shot('block-creation-2d');
  // The header's view buttons lie under the panel: switched through the hook.
  await app.hook('setView3D', true);
  await app.hook('nextFrame');
  await app.shot('block-creation-3d');
  await app.hook('setView3D', false);
  await app.hook('nextFrame');
  await clickTrack(app, LOOP(6), 0.5);
  await expect(panel.getByTestId('block-name')).toHaveValue(/^Block \d{1,4}$/);
  await panel.getByRole('radio', { name: 'At both ends' }).click();
  await panel.getByTestId('block-sensor-start-bus').selectOption('S88');
  await panel.getByTestId('block-sensor-start-module').fill('2');
  await panel.getByTestId('block-sensor-start-port').fill('3');
  // The end address follows the start one until set on its own.
  await expect(panel.getByTestId('block-sensor-end-port')).toHaveValue('3');
  await panel.getByTestId('block-sensor-end-port').fill('4');
  await panel.getByTestId('block-name').fill('Loop east');
  await app.shot('block-panel');
  mark = app.calls.length;
  await panel.getByTestId('block-save').click();
  await expect(panel).toHaveCount(0);
  const created = since(app, mark, 'create_block', 'create_sensor');
  expect(created.map((c) => c.command)).toEqual(['create_block', 'create_sensor', 'create_sensor']);
  expect(created[0].args).toEqual({ name: 'Loop east', from: { track: 4, port: CURVE_A }, to: { track: 6, port: CURVE_B } });
  const blocks = (await app.host.invoke('get_all_blocks')).value as { id: number; name: string }[];
  const east = blocks.find((b) => b.name === 'Loop east')!;
  const sensors = (await app.host.invoke('get_all_sensors')).value as { id: number; block_id: number; address: unknown; from: { track_id: number; abscissa: number }; to: { track_id: number; abscissa: number } }[];
  const ends = sensors.filter((s) => s.block_id === east.id);
  expect(ends.map((s) => [s.address, s.from.track_id, s.from.abscissa, s.to.track_id])).toEqual([
    [{ type: 'S88', module: 2, port: 3 }, 4, 0, 4],
    [{ type: 'S88', module: 2, port: 4 }, 6, expect.any(Number), 6],
  ]);
  expect(ends[0].to.abscissa).toBeCloseTo(10, 6);
  expect(ends[1].to.abscissa - ends[1].from.abscissa).toBeCloseTo(10, 6);

  // Redefined to the middle curve and renamed.
  await page.getByTestId(`block-card-${east.id}`).click();
  await panel.getByTestId('block-redefine').click();
  await expect(guide).toContainText('New limits of the block');
  await clickTrack(app, LOOP(5), 0.1);
  await clickTrack(app, LOOP(5), 0.9);
  await expect(panel.getByTestId('block-start')).toHaveText('Track 5, port A');
  await panel.getByTestId('block-name').fill('Bay');
  mark = app.calls.length;
  await panel.getByTestId('block-save').click();
  await expect(panel).toHaveCount(0);
  expect(since(app, mark, 'update_block_boundaries', 'update_block_name').map((c) => [c.command, c.args])).toEqual([
    ['update_block_boundaries', { id: east.id, from: { track: 5, port: CURVE_A }, to: { track: 5, port: CURVE_B } }],
    ['update_block_name', { id: east.id, name: 'Bay' }],
  ]);

  // Occupied, then forced free outside Edit mode.
  expect((await app.host.invoke('toggle_sensor', { id: ends[0].id })).status).toBe(200);
  expect((await app.host.invoke('set_interaction_mode', { mode: 'Manual' })).status).toBe(200);
  await expect(page.getByTestId('mode-tag')).toHaveAttribute('data-mode', 'Manual');
  await page.getByTestId(`block-card-${east.id}`).click();
  await panel.getByTestId('block-force-clear').click();
  await confirmDialog(page);
  await expect.poll(() => app.callsOf('force_clear_block').map((c) => c.args)).toEqual([{ id: east.id }]);
  expect((await app.host.invoke('set_interaction_mode', { mode: 'Edit' })).status).toBe(200);
  await expect(page.getByTestId('mode-tag')).toHaveAttribute('data-mode', 'Edit');

  // A sensor drawn with two clicks on a curve; turnouts refuse the pointer.
  await page.getByTestId('section-add-sensors').click();
  await expect(guide).toContainText('Click the track where the sensor starts.');
  // Near its toe, away from the speed signs over the piece.
  await hover(app, TURNOUT, 0.08);
  await expect.poll(() => page.evaluate(() => (document.querySelector('[data-testid="track-canvas"] canvas')?.parentElement as HTMLElement | null)?.style.cursor)).toBe('not-allowed');
  // Closer, so that the stretch shows in the screenshot.
  await app.hook('closeUp', LOOP(8), null, 0.5, 250);
  await app.hook('nextFrame');
  await clickTrack(app, LOOP(8), 0.2);
  await hover(app, LOOP(8), 0.8);
  await expect.poll(() => app.hook<Creation>('creation').then((c) => c.sensorPreview.length)).toBeGreaterThan(0);
  await app.hook('nextFrame');
  await app.shot('sensor-creation');
  await clickTrack(app, LOOP(8), 0.8);
  await expect(panel.getByTestId('sensor-panel')).toBeVisible();
  await panel.getByTestId('sensor-address-bus').selectOption('RBus');
  await panel.getByTestId('sensor-address-address').fill('21');
  await expect(panel.getByTestId('sensor-save')).toBeDisabled();
  await panel.getByTestId('sensor-address-address').fill('2');
  await panel.getByTestId('sensor-address-input').fill('5');
  await panel.getByText('Inverted').click();
  await expect(panel.getByTestId('sensor-block')).toHaveAttribute('data-assist', 'sensor-block');
  await expect(panel.getByTestId('sensor-address-bus')).toHaveAttribute('data-assist', 'sensor-bus');
  await panel.getByTestId('sensor-block').selectOption({ label: 'North' });
  await app.shot('sensor-panel');
  mark = app.calls.length;
  await panel.getByTestId('sensor-save').click();
  await expect(panel).toHaveCount(0);
  const made = since(app, mark, 'create_sensor');
  expect(made).toHaveLength(1);
  expect(made[0].args).toMatchObject({ address: { type: 'RBus', address: 2, input: 5 }, isInverted: true, blockId: 0, from: { track_id: 8 }, to: { track_id: 8 } });
});
