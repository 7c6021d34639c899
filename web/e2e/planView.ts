// What the laying and shaping browser tests share: a new, empty project in
// plan view, the canvas's centre, and a library piece taken in hand.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, type App } from './harness';

export type Point = { x: number; y: number };

/** A new, empty project (the file's host is shared) drawn in plan view. */
export async function openPlan(app: App): Promise<void> {
  expect((await app.host.invoke('new_project')).status).toBe(200);
  await app.open();
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.page.getByTestId('view-2d').click();
  await app.hook('nextFrame');
}

export async function canvasCentre(page: Page): Promise<Point> {
  const box = (await page.getByTestId('track-canvas').boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Finds a piece by its reference in the library and takes it. */
export async function takePiece(page: Page, reference: string): Promise<void> {
  await page.getByTestId('library-search').fill(reference);
  await page.locator(`[data-testid="track-library"] [data-reference="${reference}"]`).first().click();
}
