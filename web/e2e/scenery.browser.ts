// Scenery against the real back end, with the real pointer and keys: presets
// placed and drawn on a relief, objects picked, moved with the gizmo,
// duplicated, deleted and given heights; a road's points edited in the view;
// the panel's refusals, preview and save; the back end's refusal of a
// placement too high.

import type { Page } from '@playwright/test';
import { expect, test, type App, type Host } from './harness';

interface Point {
  x: number;
  y: number;
}
interface ScenePoint {
  x: number;
  y: number;
  z?: number;
}
interface StoredObject {
  id: number;
  position: Point;
  rotation?: number;
  altitude?: number;
  on_terrain?: boolean;
  kind: { type: string; points?: ScenePoint[]; outline?: ScenePoint[]; [field: string]: unknown };
}

async function storedObjects(host: Host): Promise<StoredObject[]> {
  const reply = await host.invoke('get_scenery');
  expect(reply.status).toBe(200);
  const entities = (reply.value as { objects?: { entities?: Record<string, StoredObject> } } | null)?.objects?.entities ?? {};
  return Object.values(entities).sort((a, b) => a.id - b.id);
}

const callsSince = (app: App, mark: number, command: string) => app.calls.slice(mark).filter((call) => call.command === command);

/** Where a world point is on the page; z the ground's height when left out. */
async function at(app: App, x: number, y: number, z?: number): Promise<Point> {
  const p = await app.hook<Point | null>('sceneryPoint', x, y, z);
  expect(p).not.toBeNull();
  return p!;
}

async function clickAt(app: App, x: number, y: number, modifiers: ('Shift' | 'Alt')[] = []): Promise<void> {
  const p = await at(app, x, y);
  for (const key of modifiers) await app.page.keyboard.down(key);
  await app.page.mouse.click(p.x, p.y);
  for (const key of modifiers) await app.page.keyboard.up(key);
}

/** A click on a scenery object, once the pointer hovers it. */
async function clickObject(app: App, x: number, y: number, shift = false): Promise<void> {
  const p = await at(app, x, y);
  // Moved onto it afresh each try: a pointer already standing there sends no move, and hovers nothing.
  await expect
    .poll(async () => {
      await app.page.mouse.move(p.x + 4, p.y + 4);
      await app.page.mouse.move(p.x, p.y);
      return app.hook<{ hovered: { type: string } | null }>('picked').then((picked) => picked.hovered?.type ?? null);
    })
    .toBe('scenery');
  if (shift) await app.page.keyboard.down('Shift');
  await app.page.mouse.click(p.x, p.y);
  if (shift) await app.page.keyboard.up('Shift');
}

/** Keys for the view, not for a field that kept the focus. */
async function press(page: Page, keys: string): Promise<void> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await page.keyboard.press(keys);
}

async function openFixture(app: App, page: Page): Promise<void> {
  await app.open();
  await app.waitForStartupRead();
  await app.loadFixture('scenery-layout.fvx');
  await page.getByTestId('view-2d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(false);
  // The whole board in sight: 1200 × 800 mm at 0.5 px per mm.
  await app.hook('lookAt', [6, 4, 20], [6, 4, 0], 50);
  await app.hook('nextFrame');
}

async function openScenery(page: Page): Promise<void> {
  const section = page.locator('[data-section="scenery"]');
  if ((await section.locator('.fvu-tile').count()) === 0) await section.locator('.fvu-section-header').click();
  await expect(section.locator('.fvu-tile').first()).toBeVisible();
}

const tile = (page: Page, name: string) => page.locator('.fvu-tile', { hasText: new RegExp(`^${name}$`) });

test('placing, drawing, picking, moving, duplicating, deleting and heights of scenery', async ({ app, host, page }) => {
  await openFixture(app, page);
  const levels = Object.values(((await host.invoke('get_levels')).value as { entities: Record<string, { id: number; name: string; altitude: number }> }).entities);
  const upper = levels.find((level) => level.name === 'Upper')!;

  await openScenery(page);
  // A small house turned twice by R, on the slope.
  let mark = app.calls.length;
  await tile(page, 'Small house').click();
  await press(page, 'r');
  await press(page, 'r');
  await clickAt(app, 300, 300);
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  const house = callsSince(app, mark, 'create_scenery_object')[0].args;
  expect(house).toMatchObject({
    kind: { type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40 },
    rotation: 30,
    altitude: 0,
    onTerrain: true,
  });
  expect((house.position as Point).x).toBeCloseTo(300, 0);
  await expect.poll(async () => (await storedObjects(host)).length).toBe(1);
  const [houseObject] = await storedObjects(host);
  // It stands on the lowest of its centre, corners and edge middles.
  const samples: number[] = [];
  const turn = (30 * Math.PI) / 180;
  for (const fx of [-0.5, 0, 0.5]) {
    for (const fy of [-0.5, 0, 0.5]) {
      const lx = fx * 103.4;
      const ly = fy * 80.5;
      const x = houseObject.position.x + lx * Math.cos(turn) - ly * Math.sin(turn);
      const y = houseObject.position.y + lx * Math.sin(turn) + ly * Math.cos(turn);
      samples.push((await app.hook<number | null>('groundHeight', x, y)) ?? 0);
    }
  }
  const outlines = await app.hook<{ points: number[] }[]>('sceneryOutlines', houseObject.id);
  expect(outlines[0].points[2]).toBeCloseTo(Math.min(...samples), 3);
  expect(Math.min(...samples)).toBeLessThan(Math.max(...samples));

  // A tree beside it, clear of the house's gizmo arrows.
  mark = app.calls.length;
  await tile(page, 'Conifer').click();
  await clickAt(app, 300, 150);
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  expect(callsSince(app, mark, 'create_scenery_object')[0].args).toMatchObject({ kind: { type: 'Tree', variant: 'Conifer', height: 172.4 }, rotation: 0 });
  await expect.poll(async () => (await storedObjects(host)).length).toBe(2);

  // A road: four clicks, one with Shift, the last taken back, Enter.
  mark = app.calls.length;
  await tile(page, 'Road').click();
  await clickAt(app, 500, 100);
  await clickAt(app, 650, 100);
  const label = page.getByTestId('scenery-draw-label');
  await expect(label).toHaveText(/^\d+ mm$/);
  await clickAt(app, 750, 160, ['Shift']);
  await clickAt(app, 850, 300);
  await press(page, 'Backspace');
  await press(page, 'Enter');
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  expect(callsSince(app, mark, 'delete_scenery_objects')).toHaveLength(0);
  const road = callsSince(app, mark, 'create_scenery_object')[0].args as { position: Point; kind: { points: ScenePoint[] } };
  expect(road.kind.points).toHaveLength(3);
  expect(road.kind.points[0]).toEqual({ x: 0, y: 0, z: 0 });
  const [a, b, c] = road.kind.points;
  const heading = (Math.atan2(c.y - b.y, c.x - b.x) * 180) / Math.PI;
  expect(heading).toBeCloseTo(30, 0);
  expect(Math.hypot(b.x - a.x, b.y - a.y)).toBeCloseTo(150, 0);
  await expect(label).toHaveCount(0);
  await expect.poll(async () => (await storedObjects(host)).filter((o) => o.kind.type === 'Road').length).toBe(1);

  // A forest: two corners are not enough; a third closes it.
  mark = app.calls.length;
  await tile(page, 'Forest').click();
  await clickAt(app, 550, 450);
  await clickAt(app, 750, 450);
  await press(page, 'Enter');
  await app.hook('nextFrame');
  expect(callsSince(app, mark, 'create_scenery_object')).toHaveLength(0);
  await clickAt(app, 650, 600);
  await press(page, 'Enter');
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  await expect.poll(async () => (await storedObjects(host)).filter((o) => o.kind.type === 'Forest').length).toBe(1);
  await press(page, 'Escape');

  // A house and then, with Shift, the tree; the gizmo moves both at once.
  const objects = await storedObjects(host);
  const [houseId, treeId] = [objects[0].id, objects[1].id];
  await clickObject(app, 300, 300);
  await expect(page.getByTestId('scenery-properties')).toBeVisible();
  await clickObject(app, 300, 150, true);
  await expect(page.getByTestId('scenery-selection-properties')).toBeVisible();
  await expect.poll(() => app.hook('sceneryGizmoPoint')).not.toBeNull();
  await app.hook('nextFrame');
  mark = app.calls.length;
  const pivot = (await app.hook<Point>('sceneryGizmoPoint'))!;
  const shift = (await at(app, 50, 0, 0)).x - (await at(app, 0, 0, 0)).x;
  await page.mouse.move(pivot.x + 88, pivot.y);
  await page.mouse.down();
  await page.mouse.move(pivot.x + 88 + shift / 2, pivot.y, { steps: 4 });
  await page.mouse.move(pivot.x + 88 + shift, pivot.y, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => callsSince(app, mark, 'move_scenery_objects').length).toBe(1);
  const moves = callsSince(app, mark, 'move_scenery_objects')[0].args.moves as { id: number; position: Point }[];
  expect(moves.map((m) => m.id).sort()).toEqual([houseId, treeId].sort());
  for (const move of moves) {
    const before = objects.find((o) => o.id === move.id)!;
    expect(move.position.x - before.position.x).toBeCloseTo(50, -1);
  }
  await app.hook('nextFrame');

  // Ctrl+D copies the two beside themselves and selects the copies; Delete removes them.
  mark = app.calls.length;
  await press(page, 'Control+d');
  await expect.poll(() => callsSince(app, mark, 'duplicate_scenery_objects').length).toBe(1);
  expect(callsSince(app, mark, 'duplicate_scenery_objects')[0].args).toEqual({ ids: [houseId, treeId], offset: { x: 20, y: -20 } });
  await expect.poll(async () => (await storedObjects(host)).length).toBe(6);
  const copies = (await storedObjects(host)).slice(4).map((o) => o.id);
  // The page selects the copies once the command's reply is in, which can come after the host has them.
  await expect.poll(async () => (await app.hook<{ scenery: number[] }>('picked')).scenery.sort()).toEqual([...copies].sort());
  await expect(page.getByTestId('scenery-selection-properties')).toBeVisible();
  expect(await app.hook('sceneryPreview')).toBeNull();
  await press(page, 'Delete');
  await expect.poll(() => callsSince(app, mark, 'delete_scenery_objects').length).toBe(1);
  expect(callsSince(app, mark, 'delete_scenery_objects')[0].args).toEqual({ ids: copies });
  await expect.poll(async () => (await storedObjects(host)).length).toBe(4);

  // A box over ground without track takes the scenery in it, and says so in its pill.
  await press(page, 'Escape');
  const from = await at(app, 180, 60);
  const to = await at(app, 440, 400);
  await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= 8; i += 1) await page.mouse.move(from.x + ((to.x - from.x) * i) / 8, from.y + ((to.y - from.y) * i) / 8);
  await expect(page.getByTestId('selection-box-count')).toHaveAttribute('data-count', '2');
  await expect(page.getByTestId('selection-box-count')).toHaveText('2 objects');
  await page.mouse.up();
  await page.keyboard.up('Shift');
  await expect(page.getByTestId('scenery-selection-properties')).toBeVisible();
  await press(page, 'Escape');

  // The two again: on the terrain, then at the upper level.
  const moved = await storedObjects(host);
  const moveHouse = moved.find((o) => o.id === houseId)!;
  const moveTree = moved.find((o) => o.id === treeId)!;
  await clickObject(app, moveHouse.position.x, moveHouse.position.y);
  await clickObject(app, moveTree.position.x, moveTree.position.y, true);
  const panel = page.getByTestId('scenery-selection-properties');
  await expect(panel).toBeVisible();
  mark = app.calls.length;
  await panel.getByTestId('scenery-height-choice').selectOption('terrain');
  await panel.getByTestId('scenery-apply-height').click();
  await expect.poll(() => callsSince(app, mark, 'set_scenery_on_terrain').length).toBe(1);
  expect(callsSince(app, mark, 'set_scenery_on_terrain')[0].args).toEqual({ ids: [houseId, treeId] });
  await panel.getByTestId('scenery-height-choice').selectOption(`level:${upper.id}`);
  await panel.getByTestId('scenery-apply-height').click();
  await expect.poll(() => callsSince(app, mark, 'set_scenery_altitude').length).toBe(1);
  expect(callsSince(app, mark, 'set_scenery_altitude')[0].args).toEqual({ ids: [houseId, treeId], altitude: 80 });
  await expect.poll(async () => (await storedObjects(host)).find((o) => o.id === houseId)?.altitude).toBe(80);

  // With scenery selected, Ctrl+A takes every object in sight.
  await press(page, 'Control+a');
  await expect(page.getByTestId('properties-panel')).toContainText('4 objects');
  expect(app.unexpectedProblems()).toEqual([]);
});

test('a road’s points edited in the view, the panel, and a placement and a drawing the back end refuses', async ({ app, host, page }) => {
  await openFixture(app, page);
  const ok = async (command: string, args: Record<string, unknown>) => {
    const reply = await host.invoke(command, args);
    expect(reply.status, `${command}: ${JSON.stringify(reply.value)}`).toBe(200);
    return reply.value;
  };
  await ok('create_scenery_object', {
    kind: { type: 'Road', width: 69, color: '#4b4f55', smooth: false, center_line: 'Dashed', points: [{ x: 0, y: 0, z: 0 }, { x: 300, y: 0, z: 0 }, { x: 400, y: 200, z: 0 }] },
    position: { x: 300, y: 150 },
    rotation: 0,
    altitude: 0,
    onTerrain: true,
  });
  await ok('create_scenery_object', { kind: { type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40, wall_color: '#e8dcc4', roof_color: '#a0442c' }, position: { x: 300, y: 500 }, rotation: 0, altitude: 0, onTerrain: true });
  await expect.poll(async () => (await storedObjects(host)).length).toBe(2);
  const [road, house] = await storedObjects(host);
  await app.hook('nextFrame');

  // A double click on the road opens its points.
  const middle = await at(app, 450, 150);
  await page.mouse.move(middle.x, middle.y);
  await expect.poll(() => app.hook<{ hovered: { type: string; id: number } | null }>('picked').then((picked) => picked.hovered)).toEqual({ type: 'scenery', id: road.id });
  await page.mouse.dblclick(middle.x, middle.y);
  const editor = page.getByTestId('scenery-point-editor');
  await expect(editor).toBeVisible();
  await expect(editor.locator('[data-testid^="scenery-point-handle-"]')).toHaveCount(3);
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Alt+click removes one');
  await app.hook('nextFrame');
  await app.shot('scenery-point-editing');

  // The middle point dragged 60 mm up: one update on release.
  let mark = app.calls.length;
  const handle = (await editor.getByTestId('scenery-point-handle-1').boundingBox())!;
  const target = await at(app, 600, 210, 0);
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move((handle.x + target.x) / 2, (handle.y + target.y) / 2, { steps: 3 });
  await page.mouse.move(target.x, target.y, { steps: 3 });
  await page.mouse.up();
  await expect.poll(() => callsSince(app, mark, 'update_scenery_object').length).toBe(1);
  const dragged = (callsSince(app, mark, 'update_scenery_object')[0].args.object as StoredObject).kind.points!;
  expect(dragged[1].x).toBeCloseTo(300, -1);
  expect(dragged[1].y).toBeCloseTo(60, -1);
  await expect.poll(async () => (await storedObjects(host))[0].kind.points![1].y).toBeCloseTo(dragged[1].y, 5);

  // A click on the first edge inserts a point there; Alt+click removes the last one.
  const edgeAt = await at(app, 375, 150 + dragged[1].y / 4, 0);
  await page.mouse.click(edgeAt.x, edgeAt.y);
  await expect.poll(() => callsSince(app, mark, 'update_scenery_object').length).toBe(2);
  await expect(editor.locator('[data-testid^="scenery-point-handle-"]')).toHaveCount(4);
  const last = (await editor.getByTestId('scenery-point-handle-3').boundingBox())!;
  await page.keyboard.down('Alt');
  await page.mouse.click(last.x + last.width / 2, last.y + last.height / 2);
  await page.keyboard.up('Alt');
  await expect.poll(() => callsSince(app, mark, 'update_scenery_object').length).toBe(3);
  await expect.poll(async () => (await storedObjects(host))[0].kind.points!.length).toBe(3);

  // Undo takes back the removal only.
  await press(page, 'Control+z');
  await expect.poll(async () => (await storedObjects(host))[0].kind.points!.length).toBe(4);
  expect((await storedObjects(host))[0].kind.points![2].y).toBeCloseTo(dragged[1].y, 5);
  // The page has the undone road too (a band of 4 points each side).
  await expect.poll(async () => (await app.hook<{ points: number[] }[]>('sceneryOutlines', road.id))[0]?.points.length).toBe(24);
  await expect(editor.locator('[data-testid^="scenery-point-handle-"]')).toHaveCount(4);
  await press(page, 'Escape');
  await expect(editor).toHaveCount(0);
  await expect(page.getByTestId('properties-panel')).toHaveCount(0);

  // The house's panel: 61 floors are refused, 3 floors with a flat roof are saved.
  await clickObject(app, house.position.x, house.position.y);
  const panel = page.getByTestId('scenery-properties');
  await expect(panel).toBeVisible();
  mark = app.calls.length;
  await panel.getByTestId('scenery-floors').fill('61');
  await panel.getByTestId('scenery-validate').click();
  await expect(panel.getByTestId('scenery-error')).toHaveText('A building has from 1 to 60 floors.');
  expect(callsSince(app, mark, 'update_scenery_object')).toHaveLength(0);
  await panel.getByTestId('scenery-floors').fill('3');
  await panel.getByTestId('scenery-roof').selectOption('Flat');
  await expect(panel.getByTestId('scenery-roof-pitch')).toHaveCount(0);
  // Previewed in the view while it differs from what is stored.
  await expect.poll(() => app.hook<{ id?: number; kind?: { floors?: number; roof?: string } } | null>('sceneryPreview')).toMatchObject({ id: house.id, kind: { floors: 3, roof: 'Flat' } });
  await panel.getByTestId('scenery-validate').click();
  await expect.poll(() => callsSince(app, mark, 'update_scenery_object').length).toBe(1);
  expect((callsSince(app, mark, 'update_scenery_object')[0].args.object as StoredObject).kind).toMatchObject({ type: 'House', floors: 3, roof: 'Flat' });
  await expect.poll(async () => (await storedObjects(host)).find((o) => o.id === house.id)?.kind.floors).toBe(3);
  await expect.poll(() => app.hook('sceneryPreview')).toBeNull();

  // The panel in French.
  await host.chooseMenu('lang_fr');
  await expect(panel.getByTestId('scenery-validate')).toHaveText('Valider');
  await app.shot('scenery-panel-fr');
  await host.chooseMenu('lang_en');
  await press(page, 'Escape');

  await openScenery(page);
  // A working level higher than scenery may stand: the back end's refusal, the tool kept.
  const high = (await ok('create_level', { name: 'Sky', altitude: 12000 })) as number;
  await page.getByTestId(`level-card-${high}`).click();
  await expect(page.getByTestId(`level-card-${high}`)).toHaveAttribute('data-working', 'true');
  await press(page, 'Escape');
  app.expectProblem(/400/);
  mark = app.calls.length;
  await tile(page, 'Small house').click();
  await clickAt(app, 600, 600);
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  await expect(page.locator('.fvu-error-toast')).toContainText('The height must be between -10 m and 10 m.');
  await expect(tile(page, 'Small house')).toHaveAttribute('data-active', 'true');
  expect((await storedObjects(host)).length).toBe(2);

  // A road drawn up there is refused as well: the label says why, the points stay for another try.
  mark = app.calls.length;
  await tile(page, 'Road').click();
  await clickAt(app, 500, 650);
  await clickAt(app, 700, 650);
  await press(page, 'Enter');
  await expect.poll(() => callsSince(app, mark, 'create_scenery_object').length).toBe(1);
  const drawLabel = page.getByTestId('scenery-draw-label');
  await expect(drawLabel).toHaveAttribute('data-refused', 'true');
  await expect(drawLabel).toContainText('Cannot draw this: ');
  await clickAt(app, 800, 700);
  await expect(drawLabel).toHaveText(/^\d+ mm$/);
  expect((await storedObjects(host)).length).toBe(2);
  expect(app.unexpectedProblems()).toEqual([]);
});

test('a Shift-click on an object under the move gizmo’s arrow toggles it and moves nothing', async ({ app, host, page }) => {
  await openFixture(app, page);
  const house = { type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40, wall_color: '#e8dcc4', roof_color: '#a0442c' };
  for (const [kind, x] of [[house, 300], [{ type: 'Tree', variant: 'Conifer', height: 172.4, color: '#2f5a32', seed: 5 }, 400]] as const) {
    expect((await host.invoke('create_scenery_object', { kind, position: { x, y: 300 }, rotation: 0, altitude: 0, onTerrain: true })).status).toBe(200);
  }
  await expect.poll(async () => (await storedObjects(host)).length).toBe(2);
  const [houseObject, tree] = await storedObjects(host);
  await app.hook('nextFrame');

  // The house alone: its gizmo's x arrow runs 100 px to the right, over the tree 50 px away.
  await clickObject(app, 300, 300);
  await expect(page.getByTestId('scenery-properties')).toBeVisible();
  await expect.poll(() => app.hook('sceneryGizmoPoint')).not.toBeNull();
  await app.hook('nextFrame');
  const pivot = (await app.hook<Point>('sceneryGizmoPoint'))!;
  const onArrow = { x: (await at(app, 400, 300)).x, y: pivot.y };
  expect(onArrow.x - pivot.x).toBeGreaterThan(30);
  expect(onArrow.x - pivot.x).toBeLessThan(70);

  const mark = app.calls.length;
  await page.mouse.move(onArrow.x + 3, onArrow.y);
  await page.mouse.move(onArrow.x, onArrow.y);
  await expect.poll(() => app.hook<{ hovered: { type: string; id: number } | null }>('picked').then((picked) => picked.hovered)).toEqual({ type: 'scenery', id: tree.id });
  // A hand's click: the pointer travels a pixel between press and release.
  const shiftClick = async () => {
    await page.keyboard.down('Shift');
    await page.mouse.move(onArrow.x, onArrow.y);
    await page.mouse.down();
    await page.mouse.move(onArrow.x + 1, onArrow.y);
    await page.mouse.up();
    await page.keyboard.up('Shift');
  };
  await shiftClick();
  await expect(page.getByTestId('scenery-selection-properties')).toBeVisible();
  await expect(page.getByTestId('properties-panel')).toContainText('2 objects');
  // Shift-clicked again, it leaves the selection.
  await shiftClick();
  await expect(page.getByTestId('scenery-properties')).toBeVisible();
  await app.hook('nextFrame');
  expect(callsSince(app, mark, 'move_scenery_objects')).toHaveLength(0);
  expect((await storedObjects(host)).map((o) => o.position)).toEqual([houseObject.position, tree.position]);
  await expect.poll(() => app.hook<Point | null>('sceneryGizmoPoint').then((p) => p && Math.round(p.x - pivot.x))).toBe(0);

  // The same spot without Shift is the arrow's: dragged, it moves the house alone.
  const shift = (await at(app, 50, 0, 0)).x - (await at(app, 0, 0, 0)).x;
  await page.mouse.move(onArrow.x, onArrow.y);
  await page.mouse.down();
  await page.mouse.move(onArrow.x + shift / 2, onArrow.y, { steps: 4 });
  await page.mouse.move(onArrow.x + shift, onArrow.y, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => callsSince(app, mark, 'move_scenery_objects').length).toBe(1);
  const moves = callsSince(app, mark, 'move_scenery_objects')[0].args.moves as { id: number; position: Point }[];
  expect(moves.map((m) => m.id)).toEqual([houseObject.id]);
  expect(moves[0].position.x - houseObject.position.x).toBeCloseTo(50, -1);
  expect(app.unexpectedProblems()).toEqual([]);
});
