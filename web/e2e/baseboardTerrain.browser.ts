// The baseboard and the relief against the real back end: a board made from
// a template in the side bar, refused values, corners moved, removed and
// inserted in the view, a board drawn corner by corner; then a relief created
// over it and sculpted with real pointer strokes and keys.

import type { Page } from '@playwright/test';
import { expect, test, type App, type Host } from './harness';

interface Board {
  outline: { x: number; y: number }[];
  template?: { type: string; orientation?: number; x_arm?: number; y_arm?: number } | null;
  margin?: number | null;
  edge_margins: (number | null)[];
}

const twiceArea = (outline: { x: number; y: number }[]) =>
  outline.reduce((sum, p, i) => {
    const q = outline[(i + 1) % outline.length];
    return sum + p.x * q.y - q.x * p.y;
  }, 0);

async function storedBoard(host: Host): Promise<Board | null> {
  const reply = await host.invoke('get_baseboard');
  expect(reply.status).toBe(200);
  return reply.value as Board | null;
}

/** The last set_baseboard the page sent, after waiting for `count` of them and for the board to be stored and shown. */
async function sentBoard(app: App, count: number): Promise<Board | null> {
  await expect.poll(() => app.callsOf('set_baseboard').length).toBe(count);
  const sent = app.callsOf('set_baseboard')[count - 1].args.baseboard as Board | null;
  if (sent) {
    const shape = (b: Board | null | undefined) => JSON.stringify(b && { outline: b.outline, margin: b.margin ?? null, edge_margins: b.edge_margins });
    await expect.poll(async () => shape(await storedBoard(app.host))).toBe(shape(sent));
    // The page has it too: one margin field per edge.
    await expect(app.page.locator('[data-testid^="baseboard-edge-margin-"]')).toHaveCount(sent.outline.length);
  }
  return sent;
}

/** Where a plan point is on the page, for the camera as last drawn (moves of the camera wait for a frame themselves). */
async function planPoint(app: App, x: number, y: number): Promise<{ x: number; y: number }> {
  const point = await app.hook<{ x: number; y: number } | null>('planPoint', x, y);
  expect(point).not.toBeNull();
  return point!;
}

async function clickPlan(app: App, x: number, y: number, modifiers: ('Alt' | 'Shift')[] = []): Promise<void> {
  const p = await planPoint(app, x, y);
  for (const key of modifiers) await app.page.keyboard.down(key);
  await app.page.mouse.click(p.x, p.y);
  for (const key of modifiers) await app.page.keyboard.up(key);
}

/** The plan view looking at (x, y) mm, `zoom` pixels per 100 mm. */
async function planAt(app: App, x: number, y: number, zoom: number): Promise<void> {
  await app.hook('lookAt', [x / 100, y / 100, 20], [x / 100, y / 100, 0], zoom);
  await app.hook('nextFrame');
}

async function openPlan(app: App, page: Page): Promise<void> {
  await app.open();
  await app.waitForStartupRead();
  await page.getByTestId('view-2d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(false);
}

test('a board from a template, refused values, corners edited and a board drawn in the view', async ({ app, host, page }) => {
  await openPlan(app, page);
  const group = page.getByTestId('baseboard-group');
  await expect(group).toContainText('No baseboard');

  // A rectangle round the empty layout's default frame, then a margin of 30 mm.
  await page.getByTestId('baseboard-shape-Rectangle').click();
  let sent = await sentBoard(app, 1);
  expect(sent!.outline).toEqual([{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 1000 }, { x: 0, y: 1000 }]);
  await page.getByTestId('baseboard-margin').fill('30');
  await page.getByTestId('baseboard-margin').press('Enter');
  sent = await sentBoard(app, 2);
  expect(sent!.margin).toBe(30);

  // L, proposed from the board's bounds; an edge margin; then turned by 180°.
  await page.getByTestId('baseboard-shape-L').click();
  sent = await sentBoard(app, 3);
  expect(sent!.template).toMatchObject({ type: 'L', x_arm: 400, y_arm: 300, orientation: 0 });
  expect(sent!.margin).toBe(30);
  await page.getByTestId('baseboard-edge-margin-1').fill('12,5');
  await page.getByTestId('baseboard-edge-margin-1').press('Enter');
  sent = await sentBoard(app, 4);
  expect(sent!.edge_margins).toEqual([null, 12.5, null, null, null, null]);
  await page.getByTestId('baseboard-orientation-180').click();
  sent = await sentBoard(app, 5);
  expect(sent!.outline).toHaveLength(6);
  expect(twiceArea(sent!.outline)).toBeGreaterThan(0);
  expect(sent!.template).toMatchObject({ type: 'L', x_arm: 400, y_arm: 300, orientation: 180 });
  // The margin stays; the edge margins belong to the other orientation's edges.
  expect(sent!.margin).toBe(30);
  expect(sent!.edge_margins).toEqual([null, null, null, null, null, null]);
  expect(await storedBoard(host)).toEqual({ ...sent, template: sent!.template });
  await expect(group).toContainText('L shape · 1.00 × 1.00 m · margin 30 mm');

  // An arm wider than the board: the error, nothing sent, the stored board still drawn.
  const arm = page.getByTestId('baseboard-field-x_arm');
  await arm.fill('2000');
  await arm.press('Enter');
  await expect(page.getByTestId('baseboard-error')).toHaveText('The arms are too wide for this baseboard.');
  await app.hook('nextFrame');
  expect(app.callsOf('set_baseboard')).toHaveLength(5);
  await expect(arm).toHaveValue('400');
  await expect(group).toContainText('L shape · 1.00 × 1.00 m');

  // In the view: a Shift-drag of a corner snaps its direction to 15° and 1 mm.
  await planAt(app, 500, 500, 50);
  await page.getByTestId('baseboard-edit').click();
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Drag a corner to move it');
  await expect(page.locator('.baseboard-corner-label')).toHaveCount(6);
  await app.shot('baseboard-l-editing');
  const before = (await storedBoard(host))!;
  const corner = 0;
  const prev = before.outline[before.outline.length - 1];
  const from = await planPoint(app, before.outline[corner].x, before.outline[corner].y);
  const to = await planPoint(app, before.outline[corner].x + 37, before.outline[corner].y - 93);
  await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  sent = await sentBoard(app, 6);
  expect(sent!.template).toBeNull();
  const moved = sent!.outline[corner];
  expect(Number.isInteger(moved.x) && Number.isInteger(moved.y)).toBe(true);
  const degrees = (Math.atan2(moved.y - prev.y, moved.x - prev.x) * 180) / Math.PI;
  expect(Math.abs(degrees / 15 - Math.round(degrees / 15))).toBeLessThan(0.02);
  expect(sent!.edge_margins).toHaveLength(6);

  // Alt + click removes a corner: the merged edge takes the larger margin, both unset here.
  const six = (await storedBoard(host))!;
  await clickPlan(app, six.outline[2].x, six.outline[2].y, ['Alt']);
  sent = await sentBoard(app, 7);
  expect(sent!.outline).toHaveLength(5);
  expect(sent!.outline).not.toContainEqual(six.outline[2]);
  expect(sent!.edge_margins).toEqual([null, null, null, null, null]);

  // A click along an edge inserts a corner there, rounded to 1 mm.
  const five = (await storedBoard(host))!;
  const a = five.outline[0];
  const b = five.outline[1];
  await clickPlan(app, (a.x + b.x) / 2, (a.y + b.y) / 2);
  sent = await sentBoard(app, 8);
  expect(sent!.outline).toHaveLength(6);
  const inserted = sent!.outline[1];
  expect(Math.abs(inserted.x - (a.x + b.x) / 2)).toBeLessThanOrEqual(3);
  expect(Math.abs(inserted.y - (a.y + b.y) / 2)).toBeLessThanOrEqual(3);
  await page.keyboard.press('Escape');
  await expect(page.locator('.baseboard-corner-label')).toHaveCount(0);

  // Drawn clockwise, one corner taken back with Backspace, then finished with Enter.
  await page.getByTestId('baseboard-draw').click();
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Click to add corners');
  for (const [x, y] of [
    [0, 0],
    [0, 800],
    [700, 900],
    [300, 300],
  ]) {
    await clickPlan(app, x, y);
  }
  await page.keyboard.press('Backspace');
  await clickPlan(app, 800, 0);
  const label = page.getByTestId('baseboard-draw-label');
  await expect(label).toBeVisible();
  await expect(label).toHaveText(/\d+ mm/);
  await app.shot('baseboard-drawing');
  expect(app.callsOf('set_baseboard')).toHaveLength(8);
  await page.keyboard.press('Enter');
  sent = await sentBoard(app, 9);
  expect(sent!.template).toBeNull();
  expect(sent!.outline).toHaveLength(4);
  expect(twiceArea(sent!.outline)).toBeGreaterThan(0);
  expect(sent!.margin).toBe(30);
  await expect(label).toHaveCount(0);
  await expect(group).toContainText('Free shape');

  // In French, the panel as a whole.
  await host.chooseMenu('lang_fr');
  await expect(group).not.toContainText('Free shape');
  await page.getByTestId('baseboard-group').scrollIntoViewIfNeeded();
  await app.shot('baseboard-panel-fr');
  await host.chooseMenu('lang_en');
  expect(app.unexpectedProblems()).toEqual([]);
});

interface StoredTerrain {
  origin: { x: number; y: number };
  cell_size: number;
  cols: number;
  rows: number;
  heights: string;
  free?: string;
}

async function storedTerrain(host: Host): Promise<StoredTerrain | null> {
  const reply = await host.invoke('get_scenery');
  expect(reply.status).toBe(200);
  return ((reply.value as { terrain?: StoredTerrain }).terrain ?? null) as StoredTerrain | null;
}

/** The stored height (mm) and free flag at a plan point's nearest node. */
function nodeAt(t: StoredTerrain, x: number, y: number): { height: number; free: boolean } {
  const col = Math.round((x - t.origin.x) / t.cell_size);
  const row = Math.round((y - t.origin.y) / t.cell_size);
  const i = row * t.cols + col;
  const heights = Buffer.from(t.heights, 'base64');
  const free = t.free ? Buffer.from(t.free, 'base64') : Buffer.alloc(0);
  const height = 2 * i + 1 < heights.length ? heights.readInt16LE(2 * i) / 10 : 0;
  return { height, free: i >> 3 < free.length && ((free[i >> 3] >> (i & 7)) & 1) === 1 };
}

const brushFrames = (app: App) => app.hook<{ timings: { frameMs: number[] } }>('terrain').then((t) => t.timings.frameMs.length);

/**
 * Presses at a plan point, holds for `frames` painted frames (a software
 * renderer draws few a second, and a frame longer than 0.05 s paints as one
 * of 0.05 s), moves along `path` and releases.
 */
// A brush works by the time it is held: `frames` is how many brush frames to wait for, and faster frames each do less.
async function stroke(app: App, at: [number, number], frames: number, options: { modifiers?: ('Control' | 'Shift' | ' ')[]; path?: [number, number][]; beforeRelease?: () => Promise<void> } = {}) {
  const page = app.page;
  const start = await planPoint(app, at[0], at[1]);
  await page.mouse.move(start.x, start.y);
  for (const key of options.modifiers ?? []) await page.keyboard.down(key);
  const before = await brushFrames(app);
  await page.mouse.down();
  // Software frames of a loaded machine can take seconds each: the wait is for frames, not for a time.
  await expect.poll(() => brushFrames(app), { intervals: [50], timeout: 60_000 }).toBeGreaterThanOrEqual(before + frames);
  for (const [x, y] of options.path ?? []) {
    const p = await planPoint(app, x, y);
    await page.mouse.move(p.x, p.y, { steps: 8 });
  }
  if (options.beforeRelease) await options.beforeRelease();
  await page.mouse.up();
  for (const key of options.modifiers ?? []) await page.keyboard.up(key);
}

test('a relief created over the board, sculpted with the brushes, refused and hidden', async ({ app, host, page }) => {
  await openPlan(app, page);
  const board = { outline: [{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 800 }, { x: 0, y: 800 }], template: null, margin: null, edge_margins: [null, null, null, null] };
  expect((await host.invoke('set_baseboard', { baseboard: board })).status).toBe(200);
  expect((await host.invoke('create_level', { name: 'Quai', altitude: 50 })).status).toBe(200);
  await page.locator('[data-section="scenery"] .fvu-section-header').click();
  const section = page.getByTestId('terrain-section');
  await expect(section).toContainText('Create a relief over the baseboard');

  // Created with 10 mm cells over the board's box.
  await page.getByTestId('terrain-create').click();
  await expect.poll(() => app.callsOf('create_terrain').length).toBe(1);
  expect(app.callsOf('create_terrain')[0].args).toEqual({ origin: { x: 0, y: 0 }, cellSize: 10, cols: 101, rows: 81, baseboard: null });
  await expect(page.getByTestId('terrain-size')).toHaveText('1.00 × 0.80 m · one point every 10 mm');
  expect(await storedTerrain(host)).toMatchObject({ origin: { x: 0, y: 0 }, cell_size: 10, cols: 101, rows: 81 });
  await expect.poll(() => app.hook<{ drawn: boolean; ground: string | null }>('terrain')).toMatchObject({ drawn: true, ground: 'cutInside' });

  // The board cannot go while the relief lies on it.
  const boardCalls = app.callsOf('set_baseboard').length;
  await page.getByTestId('baseboard-delete').click();
  await expect(page.getByTestId('baseboard-error')).toHaveText('The relief lies on the baseboard: delete the relief first.');
  expect(app.callsOf('set_baseboard')).toHaveLength(boardCalls);

  // Raise, held for a second at full strength: one patch; the centre up, the rim not; Ctrl+Z takes it back.
  await planAt(app, 500, 400, 60);
  await page.getByTestId('terrain-tool-terrain_raise').click();
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Drag to sculpt');
  await page.getByTestId('terrain-strength').fill('100');
  await stroke(app, [500, 400], 4);
  await expect.poll(() => app.callsOf('apply_terrain_patch').length).toBe(1);
  // At least four frames of at most 0.05 s each, 1.5 × 60 mm × 1 a second: up, but not above the second's 90 mm.
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 500, 400).height).toBeGreaterThan(5);
  let t = (await storedTerrain(host))!;
  expect(nodeAt(t, 500, 400).height).toBeLessThanOrEqual(91);
  expect(nodeAt(t, 570, 400).height).toBe(0);
  await page.getByTestId('track-canvas').hover();
  await page.keyboard.press('Control+z');
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 500, 400).height).toBe(0);
  // The undo's read of the project lands in the page before the next stroke.
  await expect.poll(() => app.hook<{ drawn: boolean }>('terrain')).toMatchObject({ drawn: true });
  await app.hook('nextFrame');
  await app.hook('nextFrame');

  // A forced stroke marks its cells free; a plain one over half of them clears only those.
  await stroke(app, [300, 400], 1, {
    modifiers: ['Control'],
    beforeRelease: async () => {
      await app.hook('nextFrame');
      await app.shot('terrain-forced-ring');
    },
  });
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 300, 400).free).toBe(true);
  await stroke(app, [340, 400], 1);
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 340, 400).free).toBe(false);
  t = (await storedTerrain(host))!;
  expect(nodeAt(t, 260, 400).free).toBe(true);
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-sculptedRelief').click();
  await page.getByTestId('display-menu-button').click();
  await app.hook('nextFrame');
  await app.shot('terrain-relief-overlay');
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-sculptedRelief').click();
  await page.getByTestId('display-menu-button').click();

  // Flatten to the level "Quai" (50 mm).
  await page.getByTestId('terrain-tool-terrain_flatten').click();
  await page.getByTestId('terrain-flatten-target').selectOption({ label: 'Quai (50 mm)' });
  await stroke(app, [700, 300], 25);
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 700, 300).height).toBeGreaterThan(40);
  expect(nodeAt((await storedTerrain(host))!, 700, 300).height).toBeLessThanOrEqual(50);

  // Flatten to the tracks: a straight piece raised to 30 mm, the ground under it brought to its altitude.
  const track = (await host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22200', position: { x: 300, y: 650 }, rotation: 0, altitude: 0, connections: [] })).value as number;
  expect((await host.invoke('set_tracks_altitude', { ids: [track], altitude: 30 })).status).toBe(200);
  await page.getByTestId('terrain-flatten-target').selectOption('tracks');
  await stroke(app, [350, 650], 25);
  await expect.poll(async () => nodeAt((await storedTerrain(host))!, 350, 650).height).toBeGreaterThan(25);
  expect(nodeAt((await storedTerrain(host))!, 350, 650).height).toBeLessThanOrEqual(30);

  // "+" and "−" size the brush and leave the camera alone.
  const camera = await app.hook<unknown>('cameraState');
  await page.keyboard.press('+');
  await expect(page.getByTestId('terrain-radius-value')).toHaveText('75 mm');
  await page.keyboard.press('-');
  await page.keyboard.press('-');
  await expect(page.getByTestId('terrain-radius-value')).toHaveText('48 mm');
  expect(JSON.parse((await page.evaluate(() => localStorage.getItem('ferrovanta-terrain-brush')))!)).toEqual({ radius: 48, strength: 1 });
  expect(await app.hook('cameraState')).toEqual(camera);

  // A hill and a valley in 3D; Space gives the left button back to the camera: it turns, and nothing is painted.
  await page.getByTestId('terrain-tool-terrain_raise').click();
  await page.keyboard.press('+');
  await page.keyboard.press('+');
  await stroke(app, [600, 500], 4);
  await page.getByTestId('terrain-tool-terrain_dig').click();
  await stroke(app, [250, 200], 3);
  await expect.poll(() => app.callsOf('apply_terrain_patch').length).toBe(7);
  await page.getByTestId('view-3d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(true);
  await app.hook('lookAt', [4, -9, 8], [5, 4, 0]);
  await app.hook('nextFrame');
  const ringAt = await planPoint(app, 450, 450);
  const before = JSON.stringify(await app.hook('cameraState'));
  await page.mouse.move(ringAt.x, ringAt.y);
  await page.keyboard.down(' ');
  await page.mouse.down();
  await page.mouse.move(ringAt.x + 120, ringAt.y + 10, { steps: 10 });
  await page.mouse.up();
  await page.keyboard.up(' ');
  await expect.poll(async () => JSON.stringify(await app.hook('cameraState'))).not.toBe(before);
  await app.hook('nextFrame');
  expect(app.callsOf('apply_terrain_patch')).toHaveLength(7);
  await app.hook('lookAt', [4, -9, 8], [5, 4, 0]);
  await app.hook('nextFrame');
  await page.mouse.move(ringAt.x, ringAt.y);
  await app.hook('nextFrame');
  await app.shot('terrain-hill-3d-dark');
  await page.getByTestId('theme-toggle').click();
  // Back over the relief, so that the ring shows again.
  await page.mouse.move(ringAt.x, ringAt.y);
  await app.hook('nextFrame');
  await app.shot('terrain-hill-3d-light');
  await page.getByTestId('theme-toggle').click();

  // In plan, a stroke is sent like any other.
  await page.getByTestId('view-2d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(false);
  await planAt(app, 500, 400, 60);
  await stroke(app, [800, 600], 1);
  await expect.poll(() => app.callsOf('apply_terrain_patch').length).toBe(8);
  await app.shot('terrain-plan-2d');

  // The relief deleted under a held stroke: the push waits, the patch is refused for real, its message shows, no relief is left.
  app.expectProblem(/status of 400/);
  await stroke(app, [500, 400], 1, {
    beforeRelease: async () => {
      expect((await host.invoke('delete_terrain')).status).toBe(200);
      await page.waitForTimeout(200);
      expect(await app.hook<{ drawn: boolean }>('terrain')).toMatchObject({ drawn: true });
    },
  });
  await expect(page.getByTestId('terrain-error')).toHaveText('There is no relief.');
  await expect.poll(() => app.hook<{ drawn: boolean }>('terrain')).toMatchObject({ drawn: false });
  await expect(page.getByTestId('terrain-create')).toBeVisible();

  // Hidden scenery: the relief is not drawn, the ground not cut, the tool dropped; then deleted after a danger confirm.
  await page.getByTestId('terrain-create').click();
  await expect.poll(() => app.hook<{ drawn: boolean }>('terrain')).toMatchObject({ drawn: true });
  await page.getByTestId('terrain-tool-terrain_smooth').click();
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-scenery').click();
  await page.getByTestId('display-menu-button').click();
  await expect.poll(() => app.hook<{ drawn: boolean; ground: string | null }>('terrain')).toMatchObject({ drawn: false, ground: 'dimOutside' });
  await expect(page.getByTestId('terrain-tool-terrain_smooth')).not.toHaveAttribute('data-active');
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-scenery').click();
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('terrain-delete').click();
  const dialog = page.getByRole('dialog');
  await expect(dialog).toContainText('Delete the relief?');
  await dialog.getByRole('button', { name: 'Delete' }).click();
  await expect.poll(() => app.callsOf('delete_terrain').length).toBe(1);
  await expect(page.getByTestId('terrain-create')).toBeVisible();
  expect(app.unexpectedProblems()).toEqual([]);
});

test('the brush ring is ready as a terrain tool is picked: the first frame over the relief links no program', async ({ app, host, page }) => {
  await openPlan(app, page);
  const board = [{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 800 }, { x: 0, y: 800 }];
  expect((await host.invoke('set_baseboard', { baseboard: { outline: board, template: null, margin: null, edge_margins: board.map(() => null) } })).status).toBe(200);
  expect((await host.invoke('create_terrain', { origin: { x: 0, y: 0 }, cellSize: 10, cols: 101, rows: 81, baseboard: null })).status).toBe(200);
  await expect.poll(() => app.hook<{ drawn: boolean }>('terrain')).toMatchObject({ drawn: true });
  await planAt(app, 500, 400, 60);
  // Picked away from the relief: the ring is not drawn yet.
  await page.mouse.move(5, 5);
  await page.locator('[data-section="scenery"] .fvu-section-header').click();
  await page.getByTestId('terrain-tool-terrain_raise').click();
  const programs = () => app.hook<{ programs: number }>('renderer').then((f) => f.programs);
  // Linked in the background: the count settles.
  let settled = -1;
  await expect
    .poll(async () => {
      await app.hook('nextFrame');
      const now = await programs();
      const same = now === settled;
      settled = now;
      return same;
    }, { intervals: [300] })
    .toBe(true);
  expect(settled).toBeGreaterThan(0);
  const over = await planPoint(app, 500, 400);
  await page.mouse.move(over.x, over.y);
  await app.hook('nextFrame');
  await app.hook('nextFrame');
  expect(await programs()).toBe(settled);
});
