// Rolling stock in the layout view, in Chromium against the real headless
// host with e2e/fixtures/locos-layout.fvx: "Crocodile" (simple body, red) with
// a blue and a yellow wagon on the East block, "Mikado" (the 141-R model) on
// West, "Shunter" off the layout. The project opens in Manual mode.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type Host } from './harness';

interface TrainView {
  id: number;
  composition: unknown[];
  front: { track_id: number; path_id: number; abscissa: number };
  status: unknown;
  vehicles: { position: { track_id: number; path_id: number; abscissa: number }; forward_direction: boolean; length_mm: number }[];
}

async function trains(host: Host): Promise<TrainView[]> {
  const reply = await host.invoke('get_all_trains');
  expect(reply.status).toBe(200);
  return reply.value as TrainView[];
}

async function waitForScene(app: App): Promise<void> {
  await app.waitForStartupRead();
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

function readBack(page: Page, point: { x: number; y: number }, r = 2): Promise<number[][]> {
  return page.evaluate(
    ({ point, r }) => (window as unknown as { __ferrovantaTest: { pixels(x: number, y: number, r: number): number[][] } }).__ferrovantaTest.pixels(point.x, point.y, r),
    { point, r },
  );
}

// The bodies' colours, lit or in shade: which channel leads, and by how much.
const COLOURS: Record<string, (rgb: number[]) => boolean> = {
  // The simple locomotive, "#b91c1c".
  L0: ([r, g, b]) => r > 30 && r > 2 * g + 10 && r > 2 * b + 10,
  // The blue wagon "#1d4ed8" and the yellow one "#ca8a04".
  'W0.1': ([r, g, b]) => b > 50 && b > 1.5 * r + 10 && b > g,
  'W0.2': ([r, g, b]) => r > 40 && g > 0.3 * r && r > 2 * b + 10,
  // The steam engine: black and dark green, far darker than the grey ground and the sky.
  L1: ([r, g, b]) => Math.max(r, g, b) < 80,
};

async function expectBodies(app: App, view: string): Promise<void> {
  for (const [key, matches] of Object.entries(COLOURS)) {
    await expect.poll(() => app.hook('vehiclePoint', key), { message: `${key} drawn` }).not.toBeNull();
    const point = (await app.hook<{ x: number; y: number }>('vehiclePoint', key))!;
    const pixels = await readBack(app.page, point);
    expect(pixels.some(matches), `${view}: ${key} at ${JSON.stringify(point)}: ${JSON.stringify(pixels.slice(0, 6))}`).toBe(true);
  }
}

test('locomotives, a simple body and wagons stand on the track in 3D and in plan, with their labels', async ({ app, host, page }) => {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);

  // Nothing for the locomotive off the layout.
  await expect.poll(() => app.hook('vehiclePoint', 'L1')).not.toBeNull();
  expect(await app.hook('vehiclePoint', 'L2')).toBeNull();
  await expectBodies(app, '3D');
  // The models' bodies are copied without three's warnings, and the icon the
  // page names is served to a fetch without the session's cookie, as the
  // browser's own may be.
  expect(app.consoleLines.filter((line) => /^(warning|log): THREE\.(?!Clock|WebGLRenderer: KHR)/.test(line))).toEqual([]);
  const icon = await page.locator('link[rel="icon"]').getAttribute('href');
  const served = await fetch(new URL(icon!, host.origin));
  expect([served.status, served.headers.get('content-type')]).toEqual([200, 'image/png']);
  await expect(page.getByTestId('stock-label-0')).toHaveText('Crocodile');
  await expect(page.getByTestId('stock-label-1')).toHaveText('Mikado');
  await expect(page.getByTestId('stock-label-0')).toHaveCSS('border-top-color', 'rgb(100, 116, 139)');
  await expect(page.getByTestId('stock-label-2')).toHaveCount(0);
  await app.shot('rolling-stock-3d');

  // Hovering a vehicle marks it (a wagon stands for its train) and shows the
  // pointer cursor; the locomotive glows, drawn on its own.
  const surface = page.locator('[data-testid="track-canvas"] > div').first();
  const loco = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'L0'))!;
  const plain = await readBack(page, loco);
  await page.mouse.move(loco.x, loco.y);
  await expect.poll(async () => (await app.hook<{ hovered: unknown }>('picked')).hovered).toEqual({ type: 'locomotive', id: 0 });
  await expect(surface).toHaveCSS('cursor', 'pointer');
  await app.hook('nextFrame');
  const glowing = await readBack(page, loco);
  const blue = (pixels: number[][]) => Math.max(...pixels.map(([, , b]) => b));
  expect(blue(glowing), `hovered: ${JSON.stringify(glowing.slice(0, 4))}`).toBeGreaterThan(blue(plain) + 20);
  const wagon = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'W0.1'))!;
  await page.mouse.move(wagon.x, wagon.y, { steps: 4 });
  await expect.poll(async () => (await app.hook<{ hovered: unknown }>('picked')).hovered).toEqual({ type: 'train', id: 0 });
  await app.shot('rolling-stock-hover');

  // A click on a wagon selects its train; on a label, its locomotive.
  await page.mouse.click(wagon.x, wagon.y);
  await expect.poll(async () => (await app.hook<{ selection: unknown }>('picked')).selection).toEqual({ type: 'train', id: 0 });
  await page.getByTestId('stock-label-1').click();
  await expect.poll(async () => (await app.hook<{ selection: unknown }>('picked')).selection).toEqual({ type: 'locomotive', id: 1 });
  await page.keyboard.press('Escape');

  await app.hook('setView3D', false);
  await fitLayout(app);
  await expectBodies(app, 'plan');
  // In plan every body has a rim that stands out from the ground: light on
  // the dark one round the black engine, dark on the light one round the red
  // locomotive on its red occupied block.
  const rimAround = async (key: string, rim: number[]) => {
    const pixels = await readBack(page, (await app.hook<{ x: number; y: number }>('vehiclePoint', key))!, 30);
    return pixels.some((pixel) => pixel.every((v, i) => Math.abs(v - rim[i]) <= 6));
  };
  expect(await rimAround('L1', [248, 250, 252]), 'a light rim round the engine').toBe(true);
  await app.shot('rolling-stock-2d-dark');
  await app.hook('setTheme', 'light');
  await app.hook('nextFrame');
  expect(await rimAround('L0', [15, 23, 42]), 'a dark rim round the red locomotive').toBe(true);
  await app.shot('rolling-stock-2d-light');
  await app.hook('setTheme', 'dark');
});

test("a train's composition preview stands highlighted where it would go; the train's own vehicles turn to ghosts that take no pointer", async ({ app, page }) => {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);
  await expect.poll(() => app.hook('vehiclePoint', 'W0.1')).not.toBeNull();
  const wagon = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'W0.1'))!;
  const blue = (pixels: number[][]) => Math.max(...pixels.map(([, , b]) => b));
  const plain = blue(await readBack(page, wagon));

  // The Goods train without its wagons, composed in its panel: the preview
  // stands where the back end would put it, and the train's own wagons turn
  // to ghosts.
  await page.getByTestId('mode-edit').click();
  await page.getByTestId('train-card-0').click();
  await page.getByTestId('train-remove-1').click();
  await page.getByTestId('train-remove-1').click();
  // The preview of the locomotive alone, not one of the composition on the way there.
  await expect.poll(() => (app.callsOf('preview_train_composition').at(-1)?.args.composition as unknown[] | undefined)?.length).toBe(1);
  await expect.poll(async () => [await app.hook('vehiclePoint', 'preview.P0'), await app.hook('vehiclePoint', 'preview.P1')].map((point) => point !== null)).toEqual([true, false]);
  await app.hook('nextFrame');
  const ghost = blue(await readBack(page, wagon));
  // See-through: the wagon's blue gives way to the dark ground under it.
  expect(ghost, `the blue wagon as a ghost: ${ghost}, drawn plainly: ${plain}`).toBeLessThan(0.75 * plain);
  await app.shot('composition-preview');
  // A ghost takes no pointer: hovering it marks neither it nor its train.
  await page.mouse.move(wagon.x, wagon.y - 10);
  await page.mouse.move(wagon.x, wagon.y, { steps: 2 });
  await app.hook('nextFrame');
  expect((await app.hook<{ hovered: unknown }>('picked')).hovered).not.toEqual({ type: 'train', id: 0 });

  // Leaving the panel (its changes dropped) ends the preview.
  await page.getByTestId('properties-panel').getByTitle('Close').click();
  await page.getByTestId('dialog-confirm').click();
  await expect.poll(() => app.hook('vehiclePoint', 'preview.P0')).toBeNull();
  await app.hook('nextFrame');
  expect(blue(await readBack(page, wagon))).toBeGreaterThan(0.9 * plain);
});

test('a locomotive off the layout is placed by pointing at a block, the ghost showing where and which way; Auto refuses a place over another train', async ({ app, host, page }) => {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);

  // Over the West block's second track, 70 % along it, where the Goods
  // train's last wagon stands.
  const pointAt = async () => {
    const point = (await app.hook<{ x: number; y: number }>('screenPoint', 2, null, 0.7))!;
    await page.mouse.move(point.x, point.y - 20);
    await page.mouse.move(point.x, point.y, { steps: 3 });
    await expect.poll(() => app.hook('vehiclePoint', 'ghost')).not.toBeNull();
    return point;
  };
  await page.getByTestId('mode-auto').click();
  await page.getByTestId('loco-action-2').click();
  const point = await pointAt();
  const ghost = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'ghost'))!;
  expect(Math.hypot(ghost.x - point.x, ghost.y - point.y)).toBeLessThan(30);
  const heading = (await app.hook<number>('ghostHeading'))!;
  await page.keyboard.press(' ');
  await expect.poll(async () => Math.cos((await app.hook<number>('ghostHeading'))! - heading)).toBeCloseTo(-1, 6);
  await app.shot('assignment-ghost');

  app.expectProblem(/status of 400/);
  await page.mouse.click(point.x, point.y);
  await expect.poll(() => app.callsOf('assign_locomotive').length).toBe(1);
  const { args } = app.callsOf('assign_locomotive')[0] as { args: { locoId: number; forward: boolean; pos: { track_id: number; path_id: number; abscissa: number } } };
  expect(args).toMatchObject({ locoId: 2, forward: false, pos: { track_id: 2, path_id: 6165713667257446 } });
  expect(args.pos.abscissa).toBeCloseTo(0.7 * 104.2, 0);
  // Refused by the back end: the Goods train stands there, and the execution
  // step has marked its block occupied.
  await expect(page.getByTestId('dialog-confirm')).toBeVisible();
  await expect(page.locator('dialog')).toContainText('Block West is already occupied by locomotive Goods');
  await page.getByTestId('dialog-confirm').click();
  // The assignment is over either way: the ghost is gone, the card offers to place again.
  await expect(page.getByTestId('loco-action-2')).toHaveAttribute('data-action', 'assign');
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).toBeNull();
  expect(await app.hook('vehiclePoint', 'L2')).toBeNull();

  // In Manual mode nothing is checked: the locomotive stands where the ghost was, facing back.
  await page.getByTestId('mode-manual').click();
  await page.getByTestId('loco-action-2').click();
  await pointAt();
  await page.mouse.click(point.x, point.y);
  await expect.poll(() => app.callsOf('assign_locomotive').length).toBe(2);
  await expect.poll(async () => (await trains(host)).find((train) => train.id === 2)?.status).toBe('Stopped');
  const [placed] = (await trains(host)).find((train) => train.id === 2)!.vehicles;
  expect(placed.position.track_id).toBe(2);
  await expect.poll(() => app.hook('vehiclePoint', 'L2')).not.toBeNull();
  await expect(page.getByTestId('loco-status-2')).toHaveText('STOPPED');
  await app.shot('assignment-placed');
});

test('placing a locomotive: a blue ghost follows the pointer over the track, a green one stands at the position typed in its panel', async ({ app, page }) => {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);

  // The Shunter, off the layout, placed from its panel.
  await page.getByTestId('mode-edit').click();
  await page.getByTestId('loco-card-2').click();
  await page.getByTestId('loco-select-from-view').click();
  const point = (await app.hook<{ x: number; y: number }>('screenPoint', 2, null, 0.3))!;
  await page.mouse.move(point.x, point.y - 20);
  await page.mouse.move(point.x, point.y, { steps: 3 });
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).not.toBeNull();
  await app.hook('nextFrame');
  const ghost = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'ghost'))!;
  expect(Math.hypot(ghost.x - point.x, ghost.y - point.y)).toBeLessThan(30);
  const blue = await readBack(page, ghost);
  expect(blue.some(([r, g, b]) => b > 60 && b > r + 25 && b > g), `the placing ghost: ${JSON.stringify(blue.slice(0, 6))}`).toBe(true);

  // A position typed in the panel shows as a second, green ghost.
  await page.getByTestId('loco-track').fill('1');
  await page.getByTestId('loco-abscissa').fill('50');
  await expect(page.getByTestId('loco-block-chip')).toHaveText('West');
  await expect.poll(() => app.hook('vehiclePoint', 'pending')).not.toBeNull();
  await app.hook('nextFrame');
  const pending = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'pending'))!;
  const green = await readBack(page, pending);
  expect(green.some(([r, g, b]) => g > 60 && g > r + 25 && g > b), `the typed position's ghost: ${JSON.stringify(green.slice(0, 6))}`).toBe(true);
  await app.shot('placing-ghosts');

  await page.getByTestId('loco-track').fill('');
  await expect.poll(() => app.hook('vehiclePoint', 'pending')).toBeNull();
  await page.getByTestId('loco-select-from-view').click();
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).toBeNull();
});

test('a push of the track a vehicle stands on poses it again; one of a track none stands on leaves them where they were', async ({ app }) => {
  await app.open();
  await app.loadFixture('locos-layout.fvx');
  await waitForScene(app);
  await fitLayout(app);
  await expect.poll(() => app.hook('vehiclePoint', 'L0')).not.toBeNull();
  // On screen to a hundredth of a pixel (the view's projection is not bit for bit the same after a push).
  const points = async () =>
    (await Promise.all(['L0', 'L1', 'W0.1', 'W0.2'].map((key) => app.hook<{ x: number; y: number } | null>('vehiclePoint', key)))).map((p) => p && [p.x.toFixed(2), p.y.toFixed(2)]);
  const list = (await app.host.invoke('get_all_tracks')).value as { id: number; position: { x: number; y: number } }[];
  const shifted = (id: number, by: number) => {
    const track = list.find((t) => t.id === id)!;
    return { path: `infra.tracks.entities.${id}`, value: { ...track, position: { ...track.position, y: track.position.y + by } } };
  };
  const before = await points();
  // The same record again, as a fresh object: every vehicle stays.
  await app.hook('push', [shifted(4, 0)]);
  await app.hook('nextFrame');
  expect(await points()).toEqual(before);
  // The locomotive's own track moved 40 mm: it moves with it.
  await app.hook('push', [shifted(4, 40)]);
  await app.hook('nextFrame');
  const after = await points();
  expect(after[0]).not.toEqual(before[0]);
  expect(after[1]).toEqual(before[1]);
});
