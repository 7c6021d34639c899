// The layout view in Chromium against the real headless host: a loaded project
// is drawn in the frame's view area, in 3D and in plan, in both themes and at a
// device scale of 2; rails are where the geometry says; the capture is a PNG no
// wider than 1600 pixels; the canvas follows its container.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type MockBridge } from './harness';

// The frame's view area.
const CONTAINER = '[data-testid="track-view-container"]';

/** Waits until the scene of the latest full read is on screen (the catalogue read comes first). */
async function waitForScene(app: App): Promise<void> {
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, {
    timeout: STARTUP_READ_TIMEOUT_MS,
  });
  await expect(app.page.getByTestId('view-loading')).toHaveCount(0);
  // Block names follow the tracks, a few at a time.
  await app.page.waitForFunction(() => {
    const drawn = performance.getEntriesByName('ferrovanta:scene-drawn').at(-1);
    const names = performance.getEntriesByName('ferrovanta:block-names-drawn').at(-1);
    return drawn !== undefined && names !== undefined && names.startTime >= drawn.startTime;
  });
  await app.hook('nextFrame');
}

/** The colours the view draws round a page point: [r, g, b] of each pixel of a (2r+1)² square. */
function readBack(page: Page, point: { x: number; y: number }, r = 3): Promise<number[][]> {
  return page.evaluate(
    ({ point, r }) =>
      (window as unknown as { __ferrovantaTest: { pixels(x: number, y: number, r: number): number[][] } }).__ferrovantaTest.pixels(
        point.x,
        point.y,
        r,
      ),
    { point, r },
  );
}

// Brass, lit or in shade: clearly warmer than the grey ground and the pale blue sky.
const isBrass = ([r, g, b]: number[]) => r > 90 && r >= g && r - b > 35;

test('a loaded project is drawn in the view area, and the canvas follows it', async ({ app, page }) => {
  await app.open();
  const container = page.locator(CONTAINER);
  const canvas = container.getByTestId('track-canvas');
  await expect(canvas).toHaveCount(1);

  await app.loadFixture('small-layout.fvx');
  await waitForScene(app);
  const figures = await app.hook<{ drawCalls: number; triangles: number }>('renderer');
  expect(figures.drawCalls).toBeGreaterThan(0);
  expect(figures.triangles).toBeGreaterThan(0);
  await app.shot('view-small-3d');

  // A rail of the straight, half a gauge (4.5 mm in N) left of its middle.
  const rail = await app.hook<{ x: number; y: number }>('screenPoint', 1, null, 0.5, 4.5);
  expect(rail).not.toBeNull();
  const pixels = await readBack(page, rail);
  expect(pixels.some(isBrass), `rail colour near ${JSON.stringify(rail)}: ${JSON.stringify(pixels.slice(0, 8))}`).toBe(true);

  const capture = await app.hook<string>('capture');
  expect(capture.startsWith('data:image/png;base64,')).toBe(true);
  const width = await page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image.width;
  }, capture);
  expect(width).toBeGreaterThan(0);
  expect(width).toBeLessThanOrEqual(1600);

  // The window shrinks: the canvas matches its container again, without a reload.
  await page.setViewportSize({ width: 900, height: 640 });
  await expect
    .poll(async () => {
      const [box, inner] = await Promise.all([container.boundingBox(), canvas.locator('canvas').boundingBox()]);
      return box && inner ? [Math.round(inner.width - box.width), Math.round(inner.height - box.height)] : null;
    })
    .toEqual([0, 0]);
});

/** The contrast ratio (WCAG 2) of two sRGB colours as drawn. */
function contrast(a: number[], b: number[]): number {
  const luminance = (rgb: number[]) => {
    const [r, g, b] = rgb.map((v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * How far the rails and sleepers of the fixture's curve (off the block) and
 * the turnout's active path stand out from what lies under them, drawn in
 * plan close enough for each to cover whole pixels: the best of a few
 * points, so that one of them falls on a sleeper.
 */
async function trackContrasts(app: App): Promise<{ rail: number; sleeper: number; active: number }> {
  const best = async (track: number, path: number | null, fraction: number, points: [number, number][], under: [number, number]) => {
    await app.hook('closeUp', track, path, fraction, 900);
    await app.hook('nextFrame');
    const read = async ([f, side]: [number, number], r: number) => readBack(app.page, (await app.hook<{ x: number; y: number }>('screenPoint', track, path, f, side))!, r);
    const ground = (await read(under, 0))[0];
    let most = 0;
    for (const point of points) for (const pixel of await read(point, 2)) most = Math.max(most, contrast(pixel, ground));
    return most;
  };
  const along = [0.44, 0.47, 0.5, 0.53, 0.56];
  return {
    rail: await best(5, null, 0.5, [[0.5, 4.5]], [0.5, 20]),
    sleeper: await best(5, null, 0.5, along.map((f) => [f, 6.5]), [0.5, 20]),
    // The through route's right rail near its end, over the block's strip.
    active: await best(2, TURNOUT_THROUGH, 0.9, [[0.9, -4.5]], [0.9, -8.7]),
  };
}

// Catalogue ids of the pieces in e2e/fixtures/view-layout.fvx (Fleischmann, N).
const STRAIGHT_PATH = 6165713667257446;
const LONG_PATH = 7681081951182855;
const TURNOUT_DIVERGING = 4228197338817985;
const TURNOUT_THROUGH = 4229296850446196;
const CURVE_PATH = 5861267652150040;

/**
 * The derived reads the back end answers empty until blocks and routes are
 * computed there: answered here shaped like its replies. The straight, the
 * turnout, the trimmed piece and the long piece make block 0; sensor 0 lies on
 * the trimmed piece, sensor 1 (active) on the long one.
 */
async function answerDerivedReads(bridge: MockBridge, withTravel: boolean): Promise<void> {
  await bridge.answer('get_all_track_to_block', { 1: 0, 2: 0, 3: 0, 4: 0 });
  await bridge.answer('get_all_sensor_segments', { 0: [[3, LONG_PATH, 40, 120]], 1: [[4, STRAIGHT_PATH, 20, 80]] });
  if (!withTravel) return;
  // From the block's start, over the straight and the turnout's diverging
  // route onto the climbing curve.
  await bridge.answer('get_all_routes', [
    {
      id: 0,
      from: { block_id: 0, side: 'Start' },
      to: { block_id: 0, side: 'End' },
      path: [
        [1, STRAIGHT_PATH],
        [2, TURNOUT_DIVERGING],
        [5, CURVE_PATH],
      ],
    },
  ]);
  await bridge.answer('get_active_travels', {
    7: {
      id: 1,
      from: { block_id: 0, side: 'Start' },
      to: { block_id: 0, side: 'End' },
      routes: [0],
      current_route_index: 0,
      original_request: null,
      start_time: '2026-01-01T10:00:00',
      end_time: null,
      paused: false,
    },
  });
}

// The highlight "#22d3ee", lit or in shade, and blended with the strip under a thin rail.
const isCyan = ([r, g, b]: number[]) => g > 140 && g - r > 35 && b - r > 45;

/** Frames the layout (the header's fit button) and waits for the eased move to end. */
async function fitLayout(app: App): Promise<void> {
  const before = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(async () => (await app.hook('nextFrame'), await app.hook<number>('fitsDone'))).toBeGreaterThan(before);
  await app.hook('nextFrame');
}

const isYellow = ([r, g, b]: number[]) => r > 170 && g > 120 && b < 110 && r - b > 100;

test('the fixture layout in 3D, in plan and in the light theme, with its speed-limit signs', async ({ app, bridge, page }) => {
  await answerDerivedReads(bridge, false);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);

  // One sign for the track's limit, one for the block starting on the straight,
  // one on the turnout's diverging path; nothing else is limited.
  await expect(page.getByTestId('speed-limit-track-3')).toBeVisible();
  await expect(page.getByTestId('speed-limit-block-0')).toBeVisible();
  await expect(page.getByTestId(`speed-limit-diverging-2-${TURNOUT_DIVERGING}`)).toBeVisible();
  await expect(page.locator('[data-testid^="speed-limit-"]')).toHaveCount(3);
  // 90 mm/s in N (1:160) is 52 km/h; the project's 120 is higher, so the turnout's own limit shows.
  await expect(page.getByTestId(`speed-limit-diverging-2-${TURNOUT_DIVERGING}`)).toHaveAttribute('data-kind', 'turnout');
  await page.getByTestId('speed-limit-block-0').hover();
  await expect(page.getByRole('tooltip')).toContainText('Block Platform');
  await page.mouse.move(0, 0);

  const rail = await app.hook<{ x: number; y: number }>('screenPoint', 1, null, 0.5, 4.5);
  expect((await readBack(page, rail)).some(isBrass), 'rail colour on the straight').toBe(true);
  await app.shot('view-3d');
  // Close on the block's name beside its first piece: it lies over the rails and sleepers.
  await app.hook('lookAt', [0.5, -0.95, 0.55], [0.15, 0.12, 0]);
  await app.hook('nextFrame');
  await app.shot('block-names-3d');

  await app.hook('setView3D', false);
  await fitLayout(app);
  const planRail = await app.hook<{ x: number; y: number }>('screenPoint', 4, null, 0.25, -4.5);
  expect((await readBack(page, planRail)).some(isBrass), 'rail colour on the long piece, in plan').toBe(true);
  // The turnout's active path (its through route) glows; its other path keeps the brass.
  const through = await app.hook<{ x: number; y: number }>('screenPoint', 2, TURNOUT_THROUGH, 0.3, 4.5);
  const throughPixels = await readBack(page, through, 1);
  expect(throughPixels.some(isCyan), `highlight on the active path: ${JSON.stringify(throughPixels)}`).toBe(true);
  // Its outer rail near the end, clear of the glowing through rails beside it.
  const diverging = await app.hook<{ x: number; y: number }>('screenPoint', 2, TURNOUT_DIVERGING, 0.95, 4.5);
  const divergingPixels = await readBack(page, diverging, 1);
  expect(divergingPixels.some(isBrass) && !divergingPixels.some(isCyan), `brass on the other path: ${JSON.stringify(divergingPixels)}`).toBe(true);
  await app.shot('view-2d');

  // The wheel turned over a sign zooms the plan as it does over the canvas.
  const zoomBefore = (await app.hook<{ zoom: number }>('cameraState')).zoom;
  const sign = (await page.getByTestId('speed-limit-block-0').boundingBox())!;
  await page.mouse.move(sign.x + sign.width / 2, sign.y + sign.height / 2);
  await page.mouse.wheel(0, -240);
  await expect.poll(async () => (await app.hook<{ zoom: number }>('cameraState')).zoom).not.toBe(zoomBefore);
  await page.mouse.move(0, 0);
  await fitLayout(app);

  await app.hook('setTheme', 'light');
  await app.hook('nextFrame');
  await app.shot('light-2d');

  // Close up, the rails, a sleeper and the turnout's active path stand out in
  // the light theme at least as much as in the dark one.
  const light = await trackContrasts(app);
  await app.shot('light-2d-close');
  await app.hook('setTheme', 'dark');
  const dark = await trackContrasts(app);
  for (const part of ['rail', 'sleeper', 'active'] as const) {
    expect(dark[part], `${part} in the dark theme`).toBeGreaterThan(2);
    expect(light[part], `${part}: light ${light[part].toFixed(2)}, dark ${dark[part].toFixed(2)}`).toBeGreaterThanOrEqual(dark[part]);
  }
});

test('the routes of an active travel are drawn as tubes over the track', async ({ app, bridge, page }) => {
  await answerDerivedReads(bridge, true);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  await app.hook('setView3D', false);
  await app.hook('nextFrame');
  // In plan the tube over the curve covers its centre line.
  const curve = await app.hook<{ x: number; y: number }>('screenPoint', 5, null, 0.5, 0);
  expect((await readBack(page, curve, 2)).some(isYellow), 'route colour over the curve').toBe(true);
  await app.hook('setView3D', true);
  await app.hook('nextFrame');
  await app.shot('view-route');
});

test('a turnout switched in the view pulses; the full read of a load does not', async ({ app, bridge, host, page }) => {
  await answerDerivedReads(bridge, false);
  await app.open();
  await app.loadFixture('view-layout.fvx');
  await waitForScene(app);
  // A turnout laid here comes with its motor, which the simulation switches.
  const placed = await host.invoke('place_track_instance', {
    vendor: 'Fleischmann',
    reference: '22249',
    position: { x: 104.2, y: 260 },
    rotation: 0,
    altitude: 0,
    connections: [],
  });
  expect(placed.status, JSON.stringify(placed.value)).toBe(200);
  const id = Number(placed.value);
  // Saved as laid, to come back to through a load.
  const saved = `${host.dataDir}/laid-turnout.fvx`;
  expect((await host.invoke('save_project', { path: saved })).status).toBe(200);
  expect(await app.hook<number[]>('pulsesDrawn')).toEqual([]);

  // Manual mode: a click on the turnout switches it on the real back end, whose push starts the pulse.
  await page.getByTestId('mode-manual').click();
  await expect(page.getByTestId('mode-tag')).toHaveText('MANUAL');
  await app.hook('setView3D', false);
  await fitLayout(app);
  const activePath = async () => ((await host.invoke('get_track', { id })).value as { active_path_id: number }).active_path_id;
  const before = await activePath();
  const turnout = (await app.hook<{ x: number; y: number }>('screenPoint', id, null, 0.25, 0))!;
  await page.mouse.click(turnout.x, turnout.y);
  await expect.poll(activePath).not.toBe(before);
  await expect.poll(() => app.hook<number[]>('pulsesDrawn')).toEqual([id]);
  await app.shot('view-pulse');

  // The saved file sets the turnout back through the full read of a load: no pulse.
  const version = await app.snapshotVersion();
  expect((await host.invoke('load_project', { path: saved })).status).toBe(200);
  await app.waitForSnapshot(version + 1);
  await waitForScene(app);
  expect(await activePath()).toBe(before);
  await app.hook('nextFrame');
  expect(await app.hook<number[]>('pulsesDrawn')).toEqual([id]);
});

test.describe('at a device scale of 2', () => {
  test.use({ deviceScaleFactor: 2 });

  test('the canvas draws at twice its CSS size', async ({ app, bridge, page }) => {
    await answerDerivedReads(bridge, false);
    await app.open();
    await app.loadFixture('view-layout.fvx');
    await waitForScene(app);
    const sizes = await page.locator('[data-testid="track-canvas"] canvas').evaluate((canvas: HTMLCanvasElement) => ({
      width: canvas.width,
      css: canvas.getBoundingClientRect().width,
    }));
    expect(sizes.width).toBe(Math.round(sizes.css * 2));
    await app.shot('view-hidpi');
  });
});
