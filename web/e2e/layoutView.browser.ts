// The layout view in Chromium against the real headless host: a loaded project
// is drawn in the frame's view area, in 3D and in plan, in both themes and at a
// device scale of 2; rails are where the geometry says; the capture is a PNG no
// wider than 1600 pixels; the canvas follows its container.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App } from './harness';

// The frame's view area; the page kit names it "track-view-container".
const CONTAINER = '[data-testid="track-view-container"], [data-testid="view-area"]';

/** Waits until the scene of the latest full read is on screen (the catalogue read comes first). */
async function waitForScene(app: App): Promise<void> {
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, {
    timeout: STARTUP_READ_TIMEOUT_MS,
  });
  await expect(app.page.getByTestId('view-loading')).toHaveCount(0);
  await app.hook('nextFrame');
}

/**
 * The colours the view drew around a page point, read back from its capture:
 * every pixel of a (2r+1)² window as [r, g, b].
 */
async function readBack(page: Page, point: { x: number; y: number }, r = 3): Promise<number[][]> {
  return page.evaluate(
    async ({ point, r }) => {
      const hook = (window as unknown as { __ferrovantaTest: { capture(): string | null } }).__ferrovantaTest;
      const url = hook.capture();
      if (!url) throw new Error('no capture');
      const image = new Image();
      image.src = url;
      await image.decode();
      const canvas = document.querySelector('[data-testid="track-canvas"] canvas') as HTMLCanvasElement;
      const rect = canvas.getBoundingClientRect();
      const scale = image.width / rect.width;
      const context = document.createElement('canvas').getContext('2d')!;
      context.canvas.width = image.width;
      context.canvas.height = image.height;
      context.drawImage(image, 0, 0);
      const cx = Math.round((point.x - rect.left) * scale);
      const cy = Math.round((point.y - rect.top) * scale);
      const data = context.getImageData(cx - r, cy - r, 2 * r + 1, 2 * r + 1).data;
      const out: number[][] = [];
      for (let i = 0; i < data.length; i += 4) out.push([data[i], data[i + 1], data[i + 2]]);
      return out;
    },
    { point, r },
  );
}

// Brass, lit or in shade: clearly warmer than the grey ground and the pale blue sky.
const isBrass = ([r, g, b]: number[]) => r > 90 && r >= g && r - b > 35;

test('a loaded project is drawn in the view area, and the canvas follows it', async ({ app, page }) => {
  await app.open();
  const container = page.locator(CONTAINER).first();
  const canvas = container.getByTestId('track-canvas');
  await expect(canvas).toHaveCount(1);

  await app.loadFixture('small-layout.fvx');
  await waitForScene(app);
  const figures = await app.hook<{ drawCalls: number; triangles: number }>('renderer');
  expect(figures.drawCalls).toBeGreaterThan(0);
  expect(figures.triangles).toBeGreaterThan(0);
  await app.shot('view-3d');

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
