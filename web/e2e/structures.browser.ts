// Track structures and earthworks in Chromium against the real headless host,
// with e2e/fixtures/structures-layout.fvx (HO): a board and its relief, a
// forced hill on the loop's west side, a forced valley deeper than the
// viaduct height with a river in it on the east side, a shallow forced dip in
// the south, an unforced dip deeper than the earthwork threshold in the north,
// one loop of twelve curves at 0 crossing them all, and a town with houses,
// trees, a road and a lake. FERROVANTA_MAKE_FIXTURES=1 makes the fixture
// again through the program's own commands.

import { copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type Host } from './harness';

const FIXTURE = 'structures-layout.fvx';
const CURVE = { vendor: 'Maerklin', reference: '24130' };
const START_PORT = 4973596648085482;
const END_PORT = 4976895182970115;
const RADIUS = 360;
const BOARD = { x0: -750, y0: -300, x1: 1200, y1: 1100 };

const bump = (d: number, inner: number, outer: number) => (d <= inner ? 1 : d >= outer ? 0 : 0.5 + 0.5 * Math.cos((Math.PI * (d - inner)) / (outer - inner)));

/** The sculpted relief: height (mm) and whether the cell was shaped by a forced stroke. */
function relief(x: number, y: number): { h: number; free: boolean } {
  const hill = 130 * bump(Math.hypot(x + 440, y - 360), 110, 240);
  if (hill > 0.5) return { h: hill, free: true };
  const along = bump(Math.max(0, 240 - x), 0, 80);
  const valley = 170 * bump(Math.abs(y - 360), 90, 200) * along;
  if (valley > 0.5) return { h: -valley, free: true };
  const shallow = 30 * bump(Math.hypot(x, y), 130, 220);
  if (shallow > 0.5) return { h: -shallow, free: true };
  return { h: -90 * bump(Math.hypot(x, y - 720), 80, 190), free: false };
}

async function ok<T = unknown>(host: Host, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await host.invoke(command, args);
  expect(reply.status, `${command}: ${JSON.stringify(reply.value)}`).toBe(200);
  return reply.value as T;
}

const P = (x: number, y: number) => ({ x, y, z: 0 });

async function makeFixture(host: Host): Promise<void> {
  await ok(host, 'new_project');
  await ok(host, 'update_project_metadata', { name: 'Structures', scale: 'HO', unit: 'Mm', speedUnit: 'KmH' });
  const { x0, y0, x1, y1 } = BOARD;
  await ok(host, 'set_baseboard', {
    baseboard: { outline: [{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }], template: null, margin: null, edge_margins: [null, null, null, null] },
  });
  const cell = 10;
  const cols = (x1 - x0) / cell + 1;
  const rows = (y1 - y0) / cell + 1;
  await ok(host, 'create_terrain', { origin: { x: x0, y: y0 }, cellSize: cell, cols, rows, baseboard: null });
  const heights = Buffer.alloc(cols * rows * 2);
  const free = Buffer.alloc(cols * rows);
  for (let row = 0; row < rows; row += 1) {
    for (let col = 0; col < cols; col += 1) {
      const r = relief(x0 + col * cell, y0 + row * cell);
      heights.writeInt16LE(Math.round(r.h * 10), 2 * (row * cols + col));
      free[row * cols + col] = r.free ? 1 : 0;
    }
  }
  await ok(host, 'apply_terrain_patch', { col: 0, row: 0, cols, rows, heights: heights.toString('base64'), free: free.toString('base64') });
  // The loop: twelve 30° curves round (0, 360), joined end to end.
  const ids: number[] = [];
  for (let k = 0; k < 12; k += 1) {
    const a = (k * Math.PI) / 6;
    ids.push(await ok<number>(host, 'add_track_instance', { ...CURVE, position: { x: RADIUS * Math.sin(a), y: RADIUS * (1 - Math.cos(a)) }, rotation: k * 30 }));
  }
  for (let k = 0; k < 12; k += 1) await ok(host, 'connect_ports', { a: { track: ids[k], port: END_PORT }, b: { track: ids[(k + 1) % 12], port: START_PORT } });
  const place = (kind: Record<string, unknown>, x: number, y: number, rotation = 0) => ok(host, 'create_scenery_object', { kind, position: { x, y }, rotation, altitude: 0, onTerrain: true });
  await place({ type: 'River', points: [P(0, 0), P(260, 12), P(560, -10), P(890, 0)], width: 60, depth: 10, color: '#3f7f9c', smooth: true }, 300, 360);
  await place({ type: 'Lake', outline: [P(-180, -90), P(-60, -140), P(150, -110), P(200, 20), P(90, 120), P(-120, 110)], depth: 28.7, color: '#3f7f9c', smooth: true }, 880, 840);
  await place({ type: 'Road', points: [P(0, 0), P(300, -40), P(680, -10)], width: 69, color: '#4b4f55', smooth: true, center_line: 'Dashed', edge_lines: false }, 480, -40);
  const house = (w: number, d: number, floors: number, roof: string, wall: string, roofColour: string) => ({
    type: 'House',
    width: w,
    depth: d,
    floors,
    floor_height: 33,
    roof,
    roof_pitch: roof === 'Hip' ? 35 : 40,
    wall_color: wall,
    roof_color: roofColour,
  });
  await place(house(103, 80, 2, 'Gable', '#e8dcc4', '#a0442c'), 600, -150, 0);
  await place(house(103, 80, 2, 'Gable', '#e8dcc4', '#a0442c'), 740, -165, 8);
  await place(house(138, 115, 3, 'Hip', '#d8c8a8', '#5a5a62'), 900, -150, -5);
  await place(house(103, 80, 2, 'Gable', '#d8c8a8', '#a0442c'), 1060, -140, 4);
  await place(house(138, 115, 2, 'Hip', '#e8dcc4', '#5a5a62'), 720, 70, 2);
  const trees: [number, number, string, number][] = [
    [-520, 300, 'Conifer', 172],
    [-470, 440, 'Conifer', 150],
    [-560, 400, 'Deciduous', 138],
    [-420, 250, 'Conifer', 160],
    [-600, 520, 'Deciduous', 130],
    [560, 40, 'Deciduous', 138],
    [1000, 60, 'Poplar', 200],
    [660, 840, 'Deciduous', 138],
    [1100, 760, 'Conifer', 172],
    [980, 990, 'Poplar', 200],
  ];
  for (const [x, y, variant, height] of trees) {
    const color = variant === 'Conifer' ? '#2f5a32' : variant === 'Poplar' ? '#56803a' : '#4a7a36';
    await place({ type: 'Tree', variant, height, color, seed: Math.abs(Math.round(x * 31 + y * 7)) + 1 }, x, y);
  }
  await ok(host, 'set_interaction_mode', { mode: 'Edit' });
  const saved = join(host.dataDir, FIXTURE);
  await ok(host, 'save_project', { path: saved });
  copyFileSync(saved, join(dirname(fileURLToPath(import.meta.url)), 'fixtures', FIXTURE));
}

interface Group {
  key: string;
  kind: string;
  auto: string;
  choices: string[];
  drawn: boolean;
  tracks: number[];
  deck: number[] | null;
  portal: number[] | null;
  pier: number[] | null;
  arch: number[] | null;
  outline: number[];
}

interface Probe {
  groups: Group[];
  outlines: { key: string; dashed: boolean; width: number; color: string }[];
  buckets: Record<string, number>;
  version: number;
  busy: boolean;
  timings: { workerMs: number[]; started: number };
}

const probe = (app: App) => app.hook<Probe>('structures');

/** Waits until no rebuild is asked for or running and the view has drawn it. */
async function settled(app: App): Promise<Probe> {
  await expect.poll(async () => (await probe(app)).busy, { timeout: 20_000 }).toBe(false);
  await app.hook('nextFrame');
  await app.hook('nextFrame');
  return probe(app);
}

const byAuto = (p: Probe, auto: string) => p.groups.find((g) => g.auto === auto);

async function screen(app: App, p: number[]): Promise<{ x: number; y: number }> {
  const point = await app.hook<{ x: number; y: number } | null>('worldPoint', p[0], p[1], p[2]);
  expect(point).not.toBeNull();
  return point!;
}

/** The mean colour of a 5 × 5 square round a page point. */
async function colourAt(app: App, at: { x: number; y: number }): Promise<number[]> {
  const pixels = await app.hook<number[][]>('pixels', Math.round(at.x), Math.round(at.y), 2);
  return [0, 1, 2].map((c) => Math.round(pixels.reduce((s, p) => s + p[c], 0) / pixels.length));
}

async function openFixture(app: App): Promise<Probe> {
  await app.open();
  await app.loadFixture(FIXTURE);
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await expect.poll(async () => (await probe(app)).groups.length, { timeout: 20_000 }).toBeGreaterThan(0);
  // The log console closed: the view gets the whole column.
  if (await app.page.locator('.fvu-console').count()) await app.host.chooseMenu('toggle_console');
  return settled(app);
}

/** The 3D camera looking from `from` at `to` (mm). */
async function look(app: App, from: number[], to: number[]): Promise<void> {
  await view3D(app, true);
  await app.hook('lookAt', from.map((v) => v / 100), to.map((v) => v / 100));
  await app.hook('nextFrame');
  await app.hook('nextFrame');
}

/** 3D or plan, once the view has switched and drawn. */
async function view3D(app: App, is3D: boolean): Promise<void> {
  if ((await app.hook<{ is_3d: boolean } | null>('cameraState'))?.is_3d === is3D) return;
  await app.hook('setView3D', is3D);
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(is3D);
  await app.hook('nextFrame');
  await app.hook('nextFrame');
}

/** A plan view centred on (x, y) mm at `zoom` pixels per 100 mm. */
async function plan(app: App, x: number, y: number, zoom: number): Promise<void> {
  await view3D(app, false);
  await app.hook('lookAt', [x / 100, y / 100, 40], [x / 100, y / 100, 0], zoom);
  await app.hook('nextFrame');
  await app.hook('nextFrame');
}

test('make the fixture', async ({ app, host }) => {
  test.skip(!process.env.FERROVANTA_MAKE_FIXTURES, 'only when the fixture is made again');
  await app.open();
  await makeFixture(host);
});

test('structures on the showcase layout: found, drawn, picked and changed in the panel', async ({ app, host, page }) => {
  test.skip(!!process.env.FERROVANTA_MAKE_FIXTURES);
  let p = await openFixture(app);
  const viaduct = byAuto(p, 'Viaduct')!;
  const piers = byAuto(p, 'Piers')!;
  const tunnel = byAuto(p, 'Tunnel')!;
  const embankment = byAuto(p, 'Embankment')!;
  expect([viaduct, piers, tunnel, embankment].map((g) => g?.kind)).toEqual(['bridge', 'bridge', 'tunnel', 'bridge']);
  expect(p.buckets.viaduct).toBeGreaterThan(0);
  expect(p.buckets.portal).toBeGreaterThan(0);

  // The whole layout, in both themes.
  await look(app, [1485, -4136, 4158], [225, 400, -40]);
  await app.hook('setTheme', 'dark');
  await app.hook('nextFrame');
  await app.shot('landscape-showcase-3d-dark');
  await app.hook('setTheme', 'light');
  await app.hook('nextFrame');
  await app.shot('landscape-showcase-3d-light');

  // The viaduct from the river, the portal from the track, the deck on piers from the side.
  await look(app, [1650, 560, 330], [360, 360, -80]);
  await app.shot('structures-viaduct');
  const wall = await colourAt(app, await screen(app, viaduct.arch!));
  // Stone under the deck beside a pier (#9b8d78 in light, shaded).
  expect(wall[0]).toBeGreaterThan(wall[2]);
  const portal = tunnel.portal!;
  const [px, py, pz, top, dx, dy] = portal;
  await look(app, [px + dx * 900 - dy * 200, py + dy * 900 + dx * 200, pz + 260], [px, py, pz + 30]);
  await app.shot('structures-tunnel-portal');
  // The wall's face stands t = 10 mm × √2 behind the portal's point.
  const face = (up: number) => screen(app, [px - dx * 14.2, py - dy * 14.2, pz + up]);
  const opening = await colourAt(app, await face(25));
  const above = await colourAt(app, await face(top - 3));
  expect(Math.max(...opening)).toBeLessThan(60);
  expect(above[0]).toBeGreaterThan(90);
  const deck = piers.deck!;
  await look(app, [deck[0] + 900, deck[1] - 1500, 1000], [deck[0], deck[1] + 40, -20]);
  await app.shot('structures-piers');

  // The plan.
  await plan(app, 225, 400, 38);
  await app.shot('structures-plan-2d');

  // A click on the viaduct's deck more than 10 px from the track opens the panel on it.
  await look(app, [360 + 1400, 360 - 200, 1500], [360, 360, -40]);
  const edge = await screen(app, edgePoint(viaduct, 20));
  const centre = await screen(app, viaduct.deck!);
  expect(Math.hypot(edge.x - centre.x, edge.y - centre.y)).toBeGreaterThan(10);
  await page.mouse.click(edge.x, edge.y);
  const panel = page.getByTestId('structure-properties');
  await expect(panel).toBeVisible();
  await expect(page.getByTestId('structure-section-bridge')).toBeVisible();
  await expect(page.getByTestId('structure-section-tunnel')).toHaveCount(0);
  await expect(page.getByTestId('structure-hint-bridge')).toHaveText('Automatic gives: Viaduct');

  // Piers, then automatic again: the arches go and come back.
  const choose = async (kind: string, label: string) => {
    await page.getByTestId(`structure-choice-${kind}`).click();
    await page.getByRole('option', { name: label, exact: true }).click();
  };
  await choose('bridge', 'Piers');
  await expect.poll(() => app.callsOf('set_track_structures').length).toBe(1);
  expect(app.callsOf('set_track_structures')[0].args).toEqual({ tracks: viaduct.tracks, choice: 'Piers' });
  await expect.poll(async () => ((await ok<{ structures?: Record<string, string> }>(host, 'get_scenery')).structures ?? {})[String(viaduct.tracks[0])]).toBe('Piers');
  await expect.poll(async () => (await settled(app)).buckets.viaduct ?? 0).toBe(0);
  await choose('bridge', 'Automatic');
  await expect.poll(() => app.callsOf('set_track_structures').length).toBe(2);
  expect(app.callsOf('set_track_structures')[1].args).toEqual({ tracks: viaduct.tracks, choice: null });
  await expect.poll(async () => (await ok<{ structures?: Record<string, string> }>(host, 'get_scenery')).structures ?? {}).toEqual({});
  await expect.poll(async () => (await settled(app)).buckets.viaduct ?? 0).toBeGreaterThan(0);

  // One of the viaduct's tracks set apart, then Shift+click on the portal wall over its opening: two sections, "—" for the bridge.
  if (viaduct.tracks.length > 1) await ok(host, 'set_track_structures', { tracks: [viaduct.tracks[0]], choice: 'Viaduct' });
  await look(app, [px + dx * 1000, py + dy * 1000, pz + 300], [px, py, pz + 30]);
  const wallTop = await face(top - 3);
  await page.keyboard.down('Shift');
  await page.mouse.click(wallTop.x, wallTop.y);
  await page.keyboard.up('Shift');
  await expect(page.getByTestId('structure-section-tunnel')).toBeVisible();
  await expect(page.getByTestId('structure-section-bridge')).toBeVisible();
  if (viaduct.tracks.length > 1) {
    await expect(page.getByTestId('structure-choice-bridge')).toHaveText('—');
    await expect(page.getByTestId('structure-hint-bridge')).toHaveText('The tracks have different settings');
  }
  await expect(page.getByTestId('structure-hint-tunnel')).toHaveText('Automatic gives: Tunnel');
  await host.chooseMenu('lang_fr');
  await expect(page.getByTestId('structure-hint-tunnel')).toHaveText("L'automatique donne : Tunnel");
  await app.hook('nextFrame');
  await app.shot('structure-panel-fr');
  await host.chooseMenu('lang_en');

  // Edit mode with scenery shown: the embankment, drawn as ground only, outlined dashed grey.
  await page.keyboard.press('Escape');
  await expect(panel).toHaveCount(0);
  p = await settled(app);
  const bank = byAuto(p, 'Embankment')!;
  expect(bank.drawn).toBe(false);
  await expect.poll(async () => (await probe(app)).outlines.filter((o) => o.key.startsWith(`${bank.key}/`)).map((o) => [o.dashed, o.color])).toEqual([[true, '#9ca3af']]);
  await plan(app, 0, 720, 260);
  await app.shot('structures-outlines');
  const corner = await app.hook<{ x: number; y: number }>('planPoint', bank.outline[0], bank.outline[1]);
  const grey = await app.hook<number[][]>('pixels', Math.round(corner.x), Math.round(corner.y), 3);
  expect(grey.some(([r, g, b]) => Math.abs(r - g) < 14 && Math.abs(g - b) < 20 && r > 120)).toBe(true);
});

/** A point on the deck `off` mm to the left of the track, in the middle of the group's first segment. */
function edgePoint(group: Group, off: number): number[] {
  const o = group.outline;
  const n = o.length / 3 / 2;
  const i = Math.floor(n / 2);
  const left = [o[3 * i], o[3 * i + 1], o[3 * i + 2]];
  const d = group.deck!;
  const l = Math.hypot(left[0] - d[0], left[1] - d[1]) || 1;
  return [d[0] + ((left[0] - d[0]) / l) * off, d[1] + ((left[1] - d[1]) / l) * off, d[2]];
}

test('the ground follows sculpting beside the loop and a new track over the river gets its bridge', async ({ app, host, page }) => {
  test.skip(!!process.env.FERROVANTA_MAKE_FIXTURES);
  await openFixture(app);
  await page.locator('[data-section="scenery"] .fvu-section-header').click();
  await page.getByTestId('display-menu-button').click();
  await page.getByTestId('display-sculptedRelief').click();
  await page.getByTestId('display-menu-button').click();
  // The loop's south-west, where the ground is flat.
  const at = { x: -RADIUS * Math.sin(Math.PI / 4), y: RADIUS * (1 - Math.cos(Math.PI / 4)) };
  await plan(app, at.x, at.y, 90);
  await page.getByTestId('terrain-tool-terrain_raise').click();
  await page.getByTestId('terrain-strength').fill('100');
  const started = (await probe(app)).timings.started;
  await stroke(app, [at.x, at.y], 12);
  // Raised over the track: cut away along it, in the overlay's orange.
  await expect.poll(async () => (await app.hook<{ working: number; effective: number }>('reliefAt', at.x, at.y)).working, { timeout: 20_000 }).toBeGreaterThan(20);
  await settled(app);
  let node = (await app.hook<{ working: number; effective: number; overlay: number[] }>('reliefAt', at.x, at.y))!;
  expect(node.effective).toBeLessThan(3);
  expect(node.overlay[0]).toBeGreaterThan(node.overlay[2]);
  expect((await probe(app)).timings.started - started).toBeGreaterThan(0);
  await app.shot('structures-sculpt-cut');

  // Dug below it: filled under the track, in blue.
  await page.getByTestId('terrain-tool-terrain_dig').click();
  await stroke(app, [at.x, at.y], 22);
  await expect.poll(async () => (await app.hook<{ working: number }>('reliefAt', at.x, at.y)).working, { timeout: 20_000 }).toBeLessThan(-20);
  await settled(app);
  node = (await app.hook<{ working: number; effective: number; overlay: number[] }>('reliefAt', at.x, at.y))!;
  expect(node.effective).toBeGreaterThan(-3);
  expect(node.overlay[2]).toBeGreaterThan(node.overlay[0]);
  await page.getByTestId('terrain-tool-terrain_dig').click();

  // A straight piece laid over the river east of the loop: a bridge group on it.
  const before = (await probe(app)).groups.length;
  const track = await ok<number>(host, 'place_track_instance', { vendor: 'Maerklin', reference: '24236', position: { x: 700, y: 250 }, rotation: 90, altitude: 0, connections: [] });
  await expect.poll(async () => (await settled(app)).groups.some((g) => g.kind === 'bridge' && g.tracks.includes(track)), { timeout: 20_000 }).toBe(true);
  expect((await probe(app)).groups.length).toBeGreaterThan(before);
});

const brushFrames = (app: App) => app.hook<{ timings: { frameMs: number[] } }>('terrain').then((t) => t.timings.frameMs.length);

/** Presses at a plan point, holds for `frames` painted frames, releases. */
async function stroke(app: App, at: [number, number], frames: number) {
  const page = app.page;
  const start = await app.hook<{ x: number; y: number }>('planPoint', at[0], at[1]);
  await page.mouse.move(start.x, start.y);
  const before = await brushFrames(app);
  await page.mouse.down();
  await expect.poll(() => brushFrames(app), { intervals: [50], timeout: 60_000 }).toBeGreaterThanOrEqual(before + frames);
  await page.mouse.up();
}
