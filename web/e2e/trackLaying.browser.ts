// Laying track in the view against the real back end: the ghost of a library
// piece follows the pointer, a click lays it, suggestions chain the next pieces
// by keys, a free end within 20 mm snaps, and a refused placement keeps the
// anchor. In plan view on an empty project.

import type { Page } from '@playwright/test';
import type { LayingProbe } from '../src/tools/laying/probe';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type PageCall } from './harness';

type Point = { x: number; y: number };

async function openPlan(app: App): Promise<void> {
  // The file's host is shared: each test starts on a new, empty project.
  expect((await app.host.invoke('new_project')).status).toBe(200);
  await app.open();
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.page.getByTestId('view-2d').click();
  await app.hook('nextFrame');
}

/** Frames the layout (its tracks fill the view), then backs out `steps` wheel steps. */
async function fit(app: App, steps = 0): Promise<void> {
  const fits = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook<number>('fitsDone')).toBeGreaterThan(fits);
  if (steps > 0) {
    const centre = await canvasCentre(app.page);
    await app.page.mouse.move(centre.x, centre.y);
    for (let i = 0; i < steps; i += 1) await app.page.mouse.wheel(0, -200);
    await pointerAway(app.page);
  }
  await app.hook('nextFrame');
}

async function takePiece(page: Page, reference: string): Promise<void> {
  await page.getByTestId('library-search').fill(reference);
  await page.locator(`[data-testid="track-library"] [data-reference="${reference}"]`).first().click();
}

const laying = (app: App) => app.hook<LayingProbe>('laying');

async function canvasCentre(page: Page): Promise<Point> {
  const box = (await page.getByTestId('track-canvas').boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The pointer off the canvas: keys act on the suggestion, not on a ghost snapped by the pointer. */
async function pointerAway(page: Page): Promise<void> {
  await page.mouse.move(100, 400);
}

const places = (app: App): PageCall[] => app.callsOf('place_track_instance');

async function placedCount(app: App): Promise<number> {
  const reply = await app.host.invoke('get_all_tracks');
  return (reply.value as unknown[]).length;
}

test('a library piece follows the pointer, lays with a click, and suggestions chain by keys', async ({ app, page }) => {
  await openPlan(app);
  await takePiece(page, '22203');
  const centre = await canvasCentre(page);

  // The ghost's current port sits under the pointer, on the ground level.
  for (const dx of [0, 120]) {
    await page.mouse.move(centre.x + dx, centre.y);
    await expect.poll(async () => (await laying(app)).ghost.currentPortAt !== null).toBe(true);
    const at = (await laying(app)).ghost.currentPortAt!;
    const onScreen = await app.hook<Point>('planPoint', at.x, at.y);
    expect(Math.hypot(onScreen.x - centre.x - dx, onScreen.y - centre.y)).toBeLessThan(2);
  }
  expect((await laying(app)).ghost.target).toBeNull();

  // A click lays it with no joint; the piece is drawn once the back end pushes it.
  await page.mouse.click(centre.x + 120, centre.y);
  await expect.poll(() => places(app).length).toBe(1);
  expect(places(app)[0].args).toMatchObject({ vendor: 'Fleischmann', reference: '22203', altitude: 0, connections: [] });
  await expect.poll(() => placedCount(app)).toBe(1);
  await expect.poll(() => app.hook('screenPoint', 0, null, 0.5)).not.toBeNull();
  const point = (await app.hook<Point>('screenPoint', 0, null, 0.5))!;
  await expect.poll(async () => (await app.hook<{ id: number } | null>('pickAt', point.x, point.y))?.id).toBe(0);

  // The bar lists up to four pieces for the new free end.
  const bar = page.getByTestId('track-suggestion-bar');
  await pointerAway(page);
  await fit(app, 40);
  await expect(bar).toBeVisible();
  const buttons = bar.locator('[data-testid^="track-suggestion-"]:not([data-testid="track-suggestion-query"])');
  const count = await buttons.count();
  expect(count).toBeGreaterThanOrEqual(2);
  expect(count).toBeLessThanOrEqual(4);
  const before = await laying(app);
  expect(before.suggestions.anchor?.track).toBe(0);
  await app.shot('suggestions');

  // Alt+2 chooses the second, Enter lays it on the anchor by its ghost port.
  await page.keyboard.press('Alt+Digit2');
  await expect(page.getByTestId('track-suggestion-1')).toHaveAttribute('data-chosen', 'true');
  const second = (await laying(app)).suggestions.candidates[1];
  await page.keyboard.press('Enter');
  await expect.poll(() => places(app).length).toBe(2);
  expect(places(app)[1].args.connections).toEqual([[before.suggestions.anchor, second.ghostPortId]]);
  expect(places(app)[1].args.reference).toBe(second.reference);
  await expect.poll(() => placedCount(app)).toBe(2);
  await expect.poll(async () => (await laying(app)).suggestions.anchor?.track).toBe(1);

  // Typing filters the list; Backspace, Escape and Escape undo it step by step.
  await expect(bar).toBeVisible();
  await page.keyboard.type('r2');
  await expect(page.getByTestId('track-suggestion-query')).toContainText('r2');
  await expect.poll(async () => (await laying(app)).suggestions.candidates.length).toBeGreaterThan(0);
  for (const label of await buttons.locator('.fvu-suggestion-label').allInnerTexts()) expect(label).toMatch(/R2/);
  await page.keyboard.press('Backspace');
  await expect(page.getByTestId('track-suggestion-query')).toContainText('r');
  expect((await laying(app)).suggestions.query).toBe('r');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('track-suggestion-query')).toHaveCount(0);
  await expect(bar).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(bar).toHaveCount(0);
  expect((await laying(app)).suggestions.anchor).toBeNull();
  // The piece stays in hand.
  expect((await laying(app)).ghost.defId).not.toBeNull();
});

test('a ghost within 20 mm of a free end snaps, and the click sends the joint', async ({ app, page }) => {
  await openPlan(app);
  // Two straights laid around the page, 300 mm apart: four free ends.
  for (const x of [0, 400]) {
    const laid = await app.host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22203', position: { x, y: 0 }, rotation: 0, altitude: 0, connections: [] });
    expect(laid.status).toBe(200);
  }
  await expect.poll(async () => (await laying(app)).free.length).toBe(4);
  await fit(app);
  // The first straight's end facing the gap.
  const ends = (await laying(app)).free.filter((pr) => pr.track === 0);
  const onScreen = await Promise.all(ends.map((pr) => app.hook<Point>('portPoint', pr.track, pr.port)));
  const end = onScreen[0].x > onScreen[1].x ? ends[0] : ends[1];
  await takePiece(page, '22203');

  // 15 mm beyond the end and 5 mm aside: snapped onto it.
  const near = (await app.hook<Point>('portPoint', end.track, end.port, 15, 5))!;
  await page.mouse.move(near.x, near.y);
  await expect.poll(async () => (await laying(app)).ghost.target).toEqual(end);
  const snapped = await laying(app);
  await app.hook('nextFrame');
  await app.shot('ghost-snapped');

  // Alt lays freely.
  await page.keyboard.down('Alt');
  await page.mouse.move(near.x + 1, near.y);
  await expect.poll(async () => (await laying(app)).ghost.target).toBeNull();
  await page.keyboard.up('Alt');
  await page.mouse.move(near.x, near.y);
  await expect.poll(async () => (await laying(app)).ghost.target).toEqual(end);

  await page.mouse.click(near.x, near.y);
  await expect.poll(() => places(app).length).toBe(1);
  expect(places(app)[0].args.connections).toEqual([[end, snapped.ghost.snappedPort]]);
  // The back end lists each joint from both of its ends.
  await expect
    .poll(async () => (await app.host.invoke('get_all_connections')).value)
    .toContainEqual([end, { track: 2, port: snapped.ghost.snappedPort }]);
});

test('a refused placement shows the back end’s message and keeps the anchor', async ({ app, page, bridge }) => {
  await openPlan(app);
  await takePiece(page, '22203');
  const centre = await canvasCentre(page);
  await page.mouse.click(centre.x, centre.y);
  await expect.poll(async () => (await laying(app)).suggestions.candidates.length).toBeGreaterThan(0);
  const anchor = (await laying(app)).suggestions.anchor;
  await pointerAway(page);

  await bridge.answer('place_track_instance', null, { error: 'The piece does not fit here' });
  app.expectProblem(/Failed to place track/);
  app.expectProblem(/400/);
  await page.keyboard.press('Enter');
  await expect(page.locator('.fvu-error-toast')).toContainText('The piece does not fit here');
  expect((await laying(app)).suggestions.anchor).toEqual(anchor);
  await expect(page.getByTestId('track-suggestion-bar')).toBeVisible();
});
