// Scenery in the layout view against the real back end: a small board with a
// relief and two levels, a town, a forest and water made through the
// commands; the ground raised under a house and the forest with the brush
// (both follow once the stroke is stored), a road on a hidden level, the
// scenery switched off, and the town, the forest, the water and the plan
// looked at in both themes.

import { expect, test, type App, type Host } from './harness';

interface Drawn {
  id: number;
  type: string;
  base: number;
  box: { minZ: number; maxZ: number };
  trees: number;
  treeBase: number | null;
}
interface Probe {
  objects: Drawn[];
  preview: Drawn[];
  stats: { meshes: number; trees: number } | null;
}

const probe = (app: App) => app.hook<Probe>('scenery');
const drawnIds = async (app: App) => (await probe(app)).objects.map((o) => o.id).sort((a, b) => a - b);

type Point = { x: number; y: number; z?: number };

async function create(host: Host, kind: Record<string, unknown>, position: Point, options: { rotation?: number; altitude?: number; onTerrain?: boolean } = {}): Promise<number> {
  const reply = await host.invoke('create_scenery_object', { kind, position, rotation: options.rotation ?? 0, altitude: options.altitude ?? 0, onTerrain: options.onTerrain ?? true });
  expect(reply.status, JSON.stringify(reply.value)).toBe(200);
  return Number(reply.value);
}

/** Points relative to the first, as the drawing tools send them. */
const relative = (points: [number, number][], z = 0) => points.map(([x, y]) => ({ x: x - points[0][0], y: y - points[0][1], z }));

// HO sizes of the library's presets.
const HOUSES = {
  small: { type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40, wall_color: '#e8dcc4', roof_color: '#a0442c' },
  town: { type: 'House', width: 137.9, depth: 114.9, floors: 4, floor_height: 34.5, roof: 'Hip', roof_pitch: 35, wall_color: '#d8c8a8', roof_color: '#5a5a62' },
  shed: { type: 'House', width: 206.9, depth: 114.9, floors: 1, floor_height: 57.5, roof: 'Gable', roof_pitch: 20, wall_color: '#8a5a3c', roof_color: '#6e6e6e' },
};
const tree = (variant: string, height: number, color: string, seed: number) => ({ type: 'Tree', variant, height, color, seed });
const fence = (style: string, height: number, spacing: number, points: [number, number][]) => ({ type: 'Fence', points: relative(points), style, height, post_spacing: spacing });

/** A patch of the 10 mm grid over y < 200 lowering the ground 12 mm within `reach` of the river and inside the lake, with 15 mm banks. */
function waterBed(river: [number, number][], reach: number, lake: [number, number][]) {
  const toSegment = (x: number, y: number, [ax, ay]: [number, number], [bx, by]: [number, number]) => {
    const t = Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)));
    return Math.hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay));
  };
  const inside = (x: number, y: number) => {
    let hit = false;
    for (let i = 0, j = lake.length - 1; i < lake.length; j = i, i += 1) {
      const [ax, ay] = lake[i];
      const [bx, by] = lake[j];
      if (ay > y !== by > y && x < ax + ((y - ay) * (bx - ax)) / (by - ay)) hit = !hit;
    }
    return hit;
  };
  const cols = 101;
  const rows = 20;
  const heights = Buffer.alloc(cols * rows * 2);
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const x = c * 10;
      const y = r * 10;
      let d = Math.min(...river.slice(1).map((b, i) => toSegment(x, y, river[i], b))) - reach;
      const shore = Math.min(...lake.map((b, i) => toSegment(x, y, lake[(i + lake.length - 1) % lake.length], b)));
      d = Math.min(d, inside(x, y) ? -shore : shore);
      const depth = d <= 0 ? 12 : Math.max(0, 12 * (1 - d / 15));
      heights.writeInt16LE(-Math.round(depth * 10), 2 * (r * cols + c));
    }
  }
  return { col: 0, row: 0, cols, rows, heights: heights.toString('base64'), free: Buffer.alloc(cols * rows).toString('base64') };
}

async function planPoint(app: App, x: number, y: number): Promise<{ x: number; y: number }> {
  const point = await app.hook<{ x: number; y: number } | null>('planPoint', x, y);
  expect(point).not.toBeNull();
  return point!;
}

const brushFrames = (app: App) => app.hook<{ timings: { frameMs: number[] } }>('terrain').then((t) => t.timings.frameMs.length);

/** A raise stroke held at a plan point for some painted frames. */
async function raiseAt(app: App, x: number, y: number, frames: number): Promise<void> {
  const p = await planPoint(app, x, y);
  await app.page.mouse.move(p.x, p.y);
  const before = await brushFrames(app);
  await app.page.mouse.down();
  await expect.poll(() => brushFrames(app), { intervals: [50] }).toBeGreaterThanOrEqual(before + frames);
  await app.page.mouse.up();
}

async function look(app: App, position: [number, number, number], target: [number, number, number]): Promise<void> {
  await app.hook('lookAt', position, target);
  await app.hook('nextFrame');
  await app.hook('nextFrame');
}

test('scenery follows the relief and the levels, and reads as a town', async ({ app, host, page }) => {
  test.setTimeout(180_000);
  await app.open();
  await app.waitForStartupRead();

  // The fixture: a 1 × 0.8 m board with a relief of 10 mm cells, the ground and a level at 100 mm.
  const board = { outline: [{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 800 }, { x: 0, y: 800 }], template: null, margin: null, edge_margins: [null, null, null, null] };
  expect((await host.invoke('set_baseboard', { baseboard: board })).status).toBe(200);
  expect((await host.invoke('create_terrain', { origin: { x: 0, y: 0 }, cellSize: 10, cols: 101, rows: 81, baseboard: null })).status).toBe(200);
  // A low rise to the north-east for the forest to stand on.
  const cols = 41;
  const rows = 31;
  const heights = Buffer.alloc(cols * rows * 2);
  for (let r = 0; r < rows; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const d = Math.hypot(c - cols / 2, r - rows / 2) / (cols / 2);
      heights.writeInt16LE(Math.round(Math.max(0, 1 - d) * 300), 2 * (r * cols + c));
    }
  }
  expect((await host.invoke('apply_terrain_patch', { col: 55, row: 48, cols, rows, heights: heights.toString('base64'), free: Buffer.alloc(cols * rows).toString('base64') })).status).toBe(200);
  expect((await host.invoke('create_level', { name: 'Ground', altitude: 0 })).status).toBe(200);
  expect((await host.invoke('create_level', { name: 'Viaduct', altitude: 100 })).status).toBe(200);
  const levels = (await host.invoke('get_levels')).value as { entities: Record<string, { id: number; name: string }> };
  const viaduct = Object.values(levels.entities).find((l) => l.name === 'Viaduct')!.id;

  // The town along an asphalt road, a dirt road up to the forest, fences, a wall, a hedge and trees.
  const road = [[60, 250], [360, 268], [660, 240], [940, 252]] as [number, number][];
  await create(host, { type: 'Road', points: relative(road), width: 69, color: '#4b4f55', smooth: true, center_line: 'Dashed', edge_lines: false }, { x: road[0][0], y: road[0][1] });
  const dirt = [[760, 285], [790, 420], [770, 540]] as [number, number][];
  await create(host, { type: 'Road', points: relative(dirt), width: 40.2, color: '#9a7b55', smooth: true, center_line: 'None', edge_lines: false }, { x: dirt[0][0], y: dirt[0][1] });
  const house = await create(host, HOUSES.small, { x: 170, y: 345 });
  await create(host, HOUSES.town, { x: 340, y: 365 });
  await create(host, HOUSES.shed, { x: 560, y: 360 });
  for (const [style, h, s, pts] of [
    ['Wood', 13.8, 28.7, [[80, 195], [420, 200]]],
    ['Picket', 11.5, 23, [[110, 400], [110, 450], [230, 450], [230, 400]]],
    ['Wire', 16.1, 34.5, [[960, 80], [960, 720]]],
    ['Wall', 23, 46, [[440, 200], [700, 190]]],
    ['Hedge', 17.2, 23, [[270, 460], [640, 470]]],
  ] as const) {
    await create(host, fence(style, h, s, pts as unknown as [number, number][]), { x: pts[0][0], y: pts[0][1] });
  }
  let seed = 101;
  for (const [variant, height, color, x, y] of [
    ['Conifer', 172.4, '#2f5a32', 70, 350],
    ['Deciduous', 137.9, '#4a7a36', 460, 430],
    ['Deciduous', 137.9, '#4a7a36', 680, 420],
    ['Poplar', 229.9, '#56803a', 720, 320],
    ['Poplar', 229.9, '#56803a', 725, 390],
    ['Poplar', 229.9, '#56803a', 730, 460],
    ['Bush', 23, '#4f7d3a', 250, 310],
    ['Bush', 23, '#4f7d3a', 470, 320],
  ] as const) {
    await create(host, tree(variant, height, color, (seed += 7919)), { x, y });
  }
  const forestOutline = [[560, 560], [940, 560], [950, 780], [540, 770]] as [number, number][];
  const forest = await create(host, { type: 'Forest', outline: relative(forestOutline), density: 210, variants: ['Conifer', 'Deciduous'], min_height: 114.9, max_height: 206.9, seed: 4242 }, { x: forestOutline[0][0], y: forestOutline[0][1] });
  // A river running into a lake, their water at the ground's level in a bed dug 12 mm into the relief.
  const river = [[930, 60], [760, 110], [600, 80], [430, 110]] as [number, number][];
  const lake = [[180, 30], [420, 40], [450, 150], [300, 175], [150, 140]] as [number, number][];
  expect((await host.invoke('apply_terrain_patch', waterBed(river, 28, lake))).status).toBe(200);
  await create(host, { type: 'River', points: relative(river), width: 40, depth: 17.2, color: '#3f7f9c', smooth: true }, { x: river[0][0], y: river[0][1] }, { onTerrain: false });
  await create(host, { type: 'Lake', outline: relative(lake), depth: 28.7, color: '#3f7f9c', smooth: true }, { x: lake[0][0], y: lake[0][1] }, { onTerrain: false });
  // A road on the viaduct's level, off the ground.
  const upper = [[80, 640], [460, 660]] as [number, number][];
  const upperRoad = await create(host, { type: 'Road', points: relative(upper, 100), width: 50, color: '#7d7468', smooth: false, center_line: 'Solid', edge_lines: true }, { x: upper[0][0], y: upper[0][1] }, { onTerrain: false });

  const stored = (await host.invoke('get_scenery')).value as { objects: { entities: Record<string, unknown> } };
  const all = Object.keys(stored.objects.entities).map(Number).sort((a, b) => a - b);
  await expect.poll(() => drawnIds(app)).toEqual(all);
  const drawnOf = async (id: number) => (await probe(app)).objects.find((o) => o.id === id)!;
  // About 0.084 m² of forest at 210 per m²; the trees on the rise stand above the flat ground.
  // The trees are drawn as soon as they come and stood on the relief once it reaches them.
  await expect.poll(async () => (await drawnOf(forest)).treeBase ?? 0).toBeGreaterThan(1);
  const forestBefore = await drawnOf(forest);
  expect(forestBefore.trees).toBeGreaterThan(0.9 * 0.084 * 210);
  expect((await drawnOf(house)).base).toBe(0);
  expect((await probe(app)).stats!.meshes).toBeLessThanOrEqual(20);

  // Raise the ground under the house and the forest's west end with the brush, in plan.
  await page.getByTestId('view-2d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(false);
  await app.hook('lookAt', [5, 4, 20], [5, 4, 0], 60);
  await app.hook('nextFrame');
  await page.locator('[data-section="scenery"] .fvu-section-header').click();
  await page.getByTestId('terrain-tool-terrain_raise').click();
  await page.getByTestId('terrain-strength').fill('100');
  // A brush wider than the house, so that its corners rise too.
  await page.getByTestId('terrain-strength').blur();
  await page.getByTestId('track-canvas').hover();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('+');
  await expect(page.getByTestId('terrain-radius-value')).toHaveText('118 mm');
  await raiseAt(app, 170, 345, 4);
  await expect.poll(() => app.callsOf('apply_terrain_patch').length).toBe(1);
  await raiseAt(app, 600, 640, 4);
  await expect.poll(() => app.callsOf('apply_terrain_patch').length).toBe(2);
  // The house stands on the lowest of its nine samples: above the flat ground once the stroke is in.
  await expect.poll(async () => (await drawnOf(house)).base).toBeGreaterThan(0.5);
  await expect.poll(async () => (await drawnOf(forest)).treeBase!).toBeGreaterThan(forestBefore.treeBase! + 0.5);
  await page.keyboard.press('Escape');

  // Hiding the viaduct's level hides the road on it, and only that.
  const picker = page.getByTestId('level-picker');
  if ((await picker.count()) === 0) await host.chooseMenu('toggle_level_picker');
  await expect(picker).toBeVisible();
  await page.getByTestId(`level-eye-${viaduct}`).click();
  await expect.poll(() => drawnIds(app)).toEqual(all.filter((id) => id !== upperRoad));
  await page.getByTestId(`level-eye-${viaduct}`).click();
  await expect.poll(() => drawnIds(app)).toEqual(all);
  await page.getByTestId('level-picker-close').click();

  // The scenery display flag hides everything and brings it back.
  await host.chooseMenu('toggle_scenery');
  await expect.poll(() => drawnIds(app)).toEqual([]);
  await host.chooseMenu('toggle_scenery');
  await expect.poll(() => drawnIds(app)).toEqual(all);

  // Looked at: the plan, the town in both themes, the forest and the water.
  if (await page.getByTestId('log-console').isVisible()) await page.getByTestId('log-close').click();
  await app.hook('lookAt', [5, 4, 20], [5, 4, 0], 85);
  await app.hook('nextFrame');
  await app.shot('scenery-plan-2d');
  await page.getByTestId('view-3d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(true);
  // The 3D view's narrow field (15°) wants the camera some metres away.
  const town: [[number, number, number], [number, number, number]] = [[4.4, -18.5, 15.4], [4.4, 3.4, 0.3]];
  await look(app, ...town);
  await app.shot('scenery-town-3d');
  await app.hook('setTheme', 'light');
  await look(app, ...town);
  await app.shot('scenery-town-3d-light');
  await app.hook('setTheme', 'dark');
  await look(app, [7.4, -11.0, 13.0], [7.4, 6.6, 0.9]);
  await app.shot('scenery-forest');
  await look(app, [5.4, -24.0, 19.0], [5.4, 1.0, 0]);
  await app.shot('scenery-water');
  expect(app.unexpectedProblems()).toEqual([]);
});
