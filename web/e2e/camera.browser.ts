// The view's cameras, picking and selection, the header and the status bar in
// Chromium against the real headless host, with a real pointer and keys.

import { join } from 'node:path';
import type { Locator } from '@playwright/test';
import { ARTIFACTS, expect, STARTUP_READ_TIMEOUT_MS, test, type App } from './harness';

/** Waits until the scene of the latest full read is on screen. */
async function waitForScene(app: App): Promise<void> {
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, {
    timeout: STARTUP_READ_TIMEOUT_MS,
  });
  await app.hook('nextFrame');
}

interface CameraState {
  is_3d: boolean;
  position: number[];
  target: number[];
  zoom: number;
}

const rounded = (state: CameraState) => ({
  is_3d: state.is_3d,
  position: state.position.map((v) => Math.round(v * 1000) / 1000),
  target: state.target.map((v) => Math.round(v * 1000) / 1000),
  zoom: Math.round(state.zoom * 1000) / 1000,
});

async function canvasCentre(canvas: Locator): Promise<{ x: number; y: number }> {
  const box = (await canvas.boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('the camera: 2D stores its default pose; an orbit is stored, marks the project and comes back after a reload', async ({ app, host, page }) => {
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);

  await page.getByTestId('view-2d').click();
  await expect
    .poll(async () => (await host.invoke('get_camera_state')).value)
    .toEqual({ is_3d: false, position: [0.0, 0.0, 20.0], target: [0.0, 0.0, 0.0], zoom: 30.0 });
  await app.hook('nextFrame');
  await app.shot('camera-2d');

  await page.getByTestId('view-3d').click();
  await expect.poll(async () => ((await host.invoke('get_camera_state')).value as CameraState).is_3d).toBe(true);
  await host.invoke('save_project', { path: host.fixturePath('view-layout.fvx') });
  await expect.poll(async () => String(await host.shell('title'))).not.toMatch(/\*$/);

  // A real drag over the canvas turns the 3D camera.
  const canvas = page.getByTestId('track-canvas');
  const centre = await canvasCentre(canvas);
  await page.mouse.move(centre.x, centre.y);
  await page.mouse.down();
  for (let i = 1; i <= 10; i += 1) await page.mouse.move(centre.x + i * 12, centre.y - i * 3);
  await page.mouse.up();
  await app.hook('nextFrame');
  const orbited = (await app.hook<CameraState>('cameraState'))!;
  expect(orbited.is_3d).toBe(true);
  await expect.poll(async () => rounded((await host.invoke('get_camera_state')).value as CameraState)).toEqual(rounded(orbited));
  expect(rounded(orbited).position).not.toEqual([5, -15, 7]);
  await expect.poll(async () => String(await host.shell('title'))).toMatch(/\*$/);
  await app.shot('camera-orbited');

  // Fit keeps the orbited direction and frames the whole layout.
  const fitted = await fit(app);
  await app.shot('camera-fitted');
  const direction = (state: CameraState) => {
    const d = state.target.map((v, i) => v - state.position[i]);
    const n = Math.hypot(...d);
    return d.map((v) => Math.round((v / n) * 1000) / 1000);
  };
  expect(direction(fitted)).toEqual(direction(orbited));
  for (const [track, fraction] of [[6, 0], [4, 1], [5, 1]] as const) {
    const end = (await app.hook<Point>('screenPoint', track, null, fraction, 0))!;
    const box = (await canvas.boundingBox())!;
    expect(end.x, `track ${track} inside the view`).toBeGreaterThan(box.x);
    expect(end.x).toBeLessThan(box.x + box.width);
    expect(end.y).toBeGreaterThan(box.y);
    expect(end.y).toBeLessThan(box.y + box.height);
  }

  await app.reload();
  await waitForScene(app);
  await expect.poll(async () => rounded((await app.hook<CameraState>('cameraState'))!)).toEqual(rounded(orbited));
});

// Catalogue ids of e2e/fixtures/view-layout.fvx (Fleischmann, N), as in layoutView.browser.ts.
const STRAIGHT_PATH = 6165713667257446;
const LONG_PATH = 7681081951182855;

/** The derived reads the back end answers empty until blocks are computed there: sensor 0 on the long piece (track 3). */
async function answerSensors(bridge: import('./harness').MockBridge): Promise<void> {
  await bridge.answer('get_all_track_to_block', { 1: 0, 2: 0, 3: 0, 4: 0 });
  await bridge.answer('get_all_sensor_segments', { 0: [[3, LONG_PATH, 40, 120]], 1: [[4, STRAIGHT_PATH, 20, 80]] });
}

type Point = { x: number; y: number };

/** Frames the layout and waits for the eased move to end. */
async function fit(app: App): Promise<CameraState> {
  const before = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(async () => (await app.hook('nextFrame'), await app.hook<number>('fitsDone'))).toBeGreaterThan(before);
  await app.hook('nextFrame');
  return (await app.hook<CameraState>('cameraState'))!;
}
interface Picked {
  hovered: { type: string; id: number } | null;
  selection: { type: string; id: number } | null;
  tracks: number[];
}

async function trackPoint(app: App, track: number, fraction = 0.5): Promise<Point> {
  const point = await app.hook<Point | null>('screenPoint', track, null, fraction, 0);
  expect(point, `track ${track} on screen`).not.toBeNull();
  return point!;
}

async function shiftDrag(app: App, from: Point, to: Point, during?: () => Promise<void>): Promise<void> {
  const { page } = app;
  await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i += 1) await page.mouse.move(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
  await during?.();
  await page.mouse.up();
  await page.keyboard.up('Shift');
}

test('picking and selection: hover, click, Shift-click, a box, Ctrl+A, Escape, Delete', async ({ app, bridge, page }) => {
  // Selections that are no chain of tracks: the height section's plan_ramp is refused.
  app.expectProblem(/status of 400/);
  await answerSensors(bridge);
  await bridge.answer('delete_track_instance', null);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await page.getByTestId('view-2d').click();
  await fit(app);
  const surface = page.locator('[data-testid="track-canvas"] > div').first();

  // Hover: the halo and the pointer cursor (clear of the speed-limit sign at the block's start).
  const straight = await trackPoint(app, 1, 0.75);
  expect(await app.hook('pickAt', straight.x, straight.y)).toMatchObject({ id: 1 });
  await page.mouse.move(straight.x, straight.y);
  await expect.poll(async () => (await app.hook<Picked>('picked')).hovered).toEqual({ type: 'track', id: 1 });
  await expect(surface).toHaveCSS('cursor', 'pointer');
  // The hover halo ("#155e75" in the dark theme) shows beside the sleepers, 9 mm off the centre line.
  const beside = (await app.hook<Point>('screenPoint', 1, null, 0.8, 9))!;
  const halo = ([r, g, b]: number[]) => b > r + 50 && g > r + 30;
  await expect.poll(async () => (await app.hook<number[][]>('pixels', beside.x, beside.y, 1)).some(halo)).toBe(true);
  await expect(page.getByTestId('interaction-hint-badge')).toBeVisible();

  // Click, then Shift-click another.
  await page.mouse.click(straight.x, straight.y);
  await expect(page.getByTestId('properties-panel')).toHaveAttribute('data-editor', 'track');
  const curve = await trackPoint(app, 6, 0.5);
  await page.keyboard.down('Shift');
  await page.mouse.click(curve.x, curve.y);
  await page.keyboard.up('Shift');
  await expect(page.getByTestId('properties-panel')).toHaveAttribute('data-editor', 'tracks');
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('2 tracks selected');
  // Nothing in hand: no word of snapping.
  await expect(page.getByTestId('interaction-hint-badge')).not.toContainText('snapping');

  // Escape clears; a Shift box around the straight, the turnout and the trimmed piece selects those three.
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('properties-panel')).toHaveCount(0);
  const from = (await app.hook<Point>('planPoint', -6, -14))!;
  const to = (await app.hook<Point>('planPoint', 515, 26))!;
  await shiftDrag(app, from, to, async () => {
    await expect(page.getByTestId('selection-box')).toBeVisible();
    await expect(page.getByTestId('selection-box-count')).toHaveAttribute('data-count', '3');
    await app.shot('box-selection');
  });
  await expect(page.getByTestId('selection-box')).toHaveCount(0);
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('3 tracks selected');
  expect((await app.hook<Picked>('picked')).tracks.sort()).toEqual([1, 2, 3]);

  // Ctrl+A selects every track, Escape none. With every track of the layout
  // selected the selected halo ("#7c2d12") is drawn from the list of all its
  // triangles: it shows beside the straight as the box's did, and goes.
  const selectedHalo = ([r, g, b]: number[]) => r > g + 25 && r > b + 25;
  const haloBeside = async () => (await app.hook<number[][]>('pixels', beside.x, beside.y, 1)).some(selectedHalo);
  await page.mouse.move(5, 5);
  await expect.poll(haloBeside).toBe(true);
  await page.keyboard.press('Control+a');
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('6 tracks selected');
  await expect.poll(haloBeside).toBe(true);
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('properties-panel')).toHaveCount(0);
  await expect.poll(haloBeside).toBe(false);

  // Delete with two selected: one command per track.
  await page.mouse.click(straight.x, straight.y);
  await page.keyboard.down('Shift');
  await page.mouse.click(curve.x, curve.y);
  await page.keyboard.up('Shift');
  await page.keyboard.press('Delete');
  await expect.poll(() => bridge.calls('delete_track_instance').map((call) => call.args)).toEqual([{ id: 1 }, { id: 6 }]);
  await expect(page.getByTestId('properties-panel')).toHaveCount(0);
});

test('sensor strips in Edit mode: a Shift click toggles the sensor, a Shift drag from the strip draws a box instead', async ({ app, bridge, page }) => {
  await answerSensors(bridge);
  await bridge.answer('toggle_sensor', null);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await page.getByTestId('view-2d').click();
  await fit(app);

  const strip = (await app.hook<Point | null>('sensorPoint', 0))!;
  expect(strip).not.toBeNull();
  await page.keyboard.down('Shift');
  await page.mouse.click(strip.x, strip.y);
  await page.keyboard.up('Shift');
  await expect.poll(() => bridge.calls('toggle_sensor').map((call) => call.args)).toEqual([{ id: 0 }]);

  let boxSeen = false;
  await shiftDrag(app, strip, { x: strip.x + 120, y: strip.y + 60 }, async () => {
    boxSeen = await page.getByTestId('selection-box').isVisible();
  });
  expect(boxSeen).toBe(true);
  await app.hook('nextFrame');
  expect(bridge.calls('toggle_sensor')).toHaveLength(1);
});

test('modes, turnouts in Manual mode and the emergency stop', async ({ app, bridge, host, page }) => {
  await bridge.answer('activate_track_next_path', null);
  await bridge.answer('emergency_stop', null);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  // The station worker that Real starts talks to this machine only.
  const stations = await host.invoke('update_hardware_config', { config: { command_stations: [{ id: 'z21', kind: 'Z21', host: '127.0.0.1', port: 21105 }] } });
  expect(stations.status, JSON.stringify(stations.value)).toBe(200);
  await waitForScene(app);

  for (const [button, mode, tag] of [
    ['mode-manual', 'Manual', 'MANUAL'],
    ['mode-auto', 'Auto', 'AUTO'],
    ['mode-edit', 'Edit', 'EDIT'],
  ]) {
    await page.getByTestId(button).click();
    await expect.poll(async () => (await host.invoke('get_interaction_mode')).value).toBe(mode);
    await expect(page.getByTestId('mode-tag')).toHaveText(tag);
  }
  await page.getByTestId('exec-normal').click();
  await expect.poll(async () => (await host.invoke('get_execution_mode')).value).toBe('Normal');
  await expect(page.getByTestId('station-z21')).toBeVisible();
  await page.getByTestId('exec-simulation').click();
  await expect.poll(async () => (await host.invoke('get_execution_mode')).value).toBe('Simulation');
  await expect(page.getByTestId('station-z21')).toContainText('SIMULATED');

  // Manual mode: a click on the turnout switches it; the pointer shows it can.
  await page.getByTestId('mode-manual').click();
  await expect(page.getByTestId('mode-tag')).toHaveText('MANUAL');
  await page.getByTestId('view-2d').click();
  await fit(app);
  const turnout = (await app.hook<Point>('screenPoint', 2, null, 0.25, 0))!;
  await page.mouse.move(turnout.x, turnout.y);
  await expect(page.locator('[data-testid="track-canvas"] > div').first()).toHaveCSS('cursor', 'pointer');
  await page.mouse.click(turnout.x, turnout.y);
  await expect.poll(() => bridge.calls('activate_track_next_path').map((call) => call.args)).toEqual([{ id: 2 }]);

  // The emergency stop; a refused one shows the banner.
  await page.getByTestId('emergency-stop').click();
  await expect.poll(() => bridge.calls('emergency_stop')).toHaveLength(1);
  // Done: the button says so for a moment.
  await expect(page.getByTestId('emergency-stop')).toHaveAttribute('data-done', 'true');
  await page.getByTestId('view-header').screenshot({ path: join(ARTIFACTS, 'emergency-stop-done.png') });
  await bridge.answer('emergency_stop', null, { error: 'the station did not answer' });
  app.expectProblem(/emergency stop failed|status of 400/);
  await page.getByTestId('emergency-stop').click();
  await expect(page.locator('.fvu-error-toast')).toContainText('the station did not answer');
  await expect(page.getByTestId('emergency-stop')).not.toHaveAttribute('data-done');
});

test('Delete: a refused deletion shows the back end\'s message', async ({ app, bridge, page }) => {
  await bridge.answer('delete_track_instance', null, { error: 'track 1 is occupied' });
  app.expectProblem(/Failed to delete track: 1|status of 400/);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await page.getByTestId('view-2d').click();
  await fit(app);
  const straight = await trackPoint(app, 1, 0.75);
  await page.mouse.click(straight.x, straight.y);
  await expect(page.getByTestId('properties-panel')).toHaveAttribute('data-editor', 'track');
  await page.keyboard.press('Delete');
  await expect(page.locator('.fvu-error-toast')).toContainText('track 1 is occupied');
  expect(bridge.calls('delete_track_instance').map((call) => call.args)).toEqual([{ id: 1 }]);
});

test('the display menu and the theme are kept across a reload', async ({ app, page }) => {
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await expect(page.getByTestId('display-menu-count')).toHaveText('2');
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-trackId').click();
  await expect(page.getByTestId('display-menu-count')).toHaveText('3');
  await expect(page.locator('.fvu-view-tag').filter({ hasText: 'T:' }).first()).toBeVisible();
  await app.shot('display-menu');
  // A press outside closes the menu.
  await page.mouse.click(5, 795);
  await expect(page.getByTestId('display-menu')).toHaveCount(0);

  await page.getByTestId('theme-toggle').click();
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');

  await app.reload();
  await waitForScene(app);
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  await expect(page.getByTestId('display-menu-count')).toHaveText('3');
  await expect(page.locator('.fvu-view-tag').filter({ hasText: 'T:' }).first()).toBeVisible();
  await page.getByTestId('display-menu-button').click();
  await expect(page.getByTestId('display-trackId')).toHaveAttribute('aria-checked', 'true');
});

test('Normal mode: stations, track power and the power alert', async ({ app, bridge, page }) => {
  await bridge.answer('get_execution_mode', 'Normal');
  await bridge.answer('get_hardware_config', {
    command_stations: [
      { id: 'main', kind: 'Z21', host: '127.0.0.1', port: 21105 },
      { id: 'yard', kind: 'Lenz', serial_port: '/dev/ttyUSB0' },
    ],
  });
  await bridge.answer('get_station_statuses', { main: 'online', yard: 'offline' });
  await bridge.answer('get_track_powers', { main: 'off', yard: 'short-circuit' });
  await bridge.answer('set_track_power', null);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);

  await expect(page.getByTestId('station-main')).toContainText('ONLINE');
  await expect(page.getByTestId('station-yard')).toContainText('OFFLINE');
  await expect(page.getByTestId('station-yard')).toHaveAttribute('title', /YARD \(Lenz, \/dev\/ttyUSB0\)/);
  await expect(page.getByTestId('track-power-main')).toContainText('OFF');
  await expect(page.getByTestId('track-power-yard')).toContainText('SHORT CIRCUIT');
  await expect(page.getByTestId('stations-overall')).toHaveAttribute('data-status', 'offline');
  const alert = page.getByTestId('power-alert');
  await expect(alert).toContainText('Short circuit on YARD');
  await app.shot('status-bar-normal');
  await page.getByTestId('power-alert-on').click();
  await expect.poll(() => bridge.calls('set_track_power').map((call) => call.args)).toEqual([{ on: true }]);
});

test('hidden scenery disables the sculpted relief without changing its flag', async ({ app, bridge, page }) => {
  await bridge.answer('get_scenery', {
    objects: { next_id: 0, entities: {} },
    terrain: { origin: { x: -100, y: -100 }, cell_size: 50, cols: 4, rows: 4, heights: new Array(25).fill(0) },
    structures: null,
  });
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await page.getByTestId('display-menu-button').click();
  const relief = page.getByTestId('display-sculptedRelief');
  await relief.click();
  await expect(relief).toHaveAttribute('aria-checked', 'true');
  await page.getByTestId('display-scenery').click();
  await expect(relief).toBeDisabled();
  await expect(relief).toHaveAttribute('aria-checked', 'true');
  await expect(page.getByTestId('display-menu-count')).toHaveText('2');
});
