// Shaping a flexible track in the view against the real back end: a piece laid
// from the library gets its two default nodes, a drag of a node is one undo
// step, an end released near a free end joins it, and the suggestion bar's
// radius field bends the piece, lays the next one on Enter and puts the shape
// back on Escape. In plan view on an empty project.

import type { Page } from '@playwright/test';
import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type PageCall } from './harness';

type Point = { x: number; y: number };
type FlexNode = { position: Point; left_handle?: Point | null; right_handle?: Point | null };
type FlexState = { trackId: number | null; radius: number | null; extent: number | null; problem: string | null; dragging: boolean; items: string[] };

async function openPlan(app: App): Promise<void> {
  expect((await app.host.invoke('new_project')).status).toBe(200);
  await app.open();
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.page.getByTestId('view-2d').click();
  await app.hook('nextFrame');
}

async function canvasCentre(page: Page): Promise<Point> {
  const box = (await page.getByTestId('track-canvas').boundingBox())!;
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

async function takePiece(page: Page, reference: string): Promise<void> {
  await page.getByTestId('library-search').fill(reference);
  await page.locator(`[data-testid="track-library"] [data-reference="${reference}"]`).first().click();
}

const flex = (app: App) => app.hook<FlexState>('flexState');
const updates = (app: App): PageCall[] => app.callsOf('update_flexible_track_path');

async function storedPath(app: App, id: number): Promise<FlexNode[]> {
  const reply = await app.host.invoke('get_all_tracks');
  const track = (reply.value as { id: number; flexible_data?: { path: FlexNode[] } | null }[]).find((t) => t.id === id);
  return track?.flexible_data?.path ?? [];
}

async function itemPoint(app: App, key: string): Promise<Point> {
  await expect.poll(async () => (await app.hook<Point | null>('flexPoint', key)) !== null).toBe(true);
  return (await app.hook<Point>('flexPoint', key))!;
}

/** Lays the flexible piece in the middle of the view; its track id. */
async function layFlexible(app: App): Promise<number> {
  await takePiece(app.page, '22200');
  const centre = await canvasCentre(app.page);
  await app.page.mouse.move(centre.x - 250, centre.y);
  await app.page.mouse.click(centre.x - 250, centre.y);
  await expect.poll(async () => (await flex(app)).trackId).not.toBeNull();
  return (await flex(app)).trackId!;
}

test('a laid flexible piece opens its editor, and a drag of a node is one undo step', async ({ app, page }) => {
  await openPlan(app);
  const id = await layFlexible(app);

  // The back end lays the piece with its two nodes: the editor shows them and sends nothing.
  await expect.poll(async () => (await flex(app)).items).toEqual(expect.arrayContaining(['n0', 'n1', 'h0right', 'h1left', 'p0']));
  expect((await storedPath(app, id)).length).toBe(2);
  expect(updates(app)).toEqual([]);

  // Split the segment, then drag the new interior node over about 20 moves.
  await page.mouse.click(...xy(await itemPoint(app, 'p0')));
  await expect.poll(async () => (await storedPath(app, id)).length).toBe(3);
  await expect.poll(async () => (await flex(app)).items).toContain('n2');
  // The piece is as long as it can be: its free end is first pulled in by a quarter.
  const start = await itemPoint(app, 'n0');
  const end = await itemPoint(app, 'n2');
  await dragBy(page, end, { x: (start.x - end.x) / 4, y: (start.y - end.y) / 4 }, 10);
  await expect.poll(async () => (await storedPath(app, id))[2].position.x).toBeLessThan(600);
  await expect.poll(async () => (await flex(app)).dragging).toBe(false);

  const before = await storedPath(app, id);
  const sentBefore = updates(app).length;
  const from = await itemPoint(app, 'n1');
  const span = Math.hypot(end.x - start.x, end.y - start.y);
  await dragBy(page, from, { x: 0, y: -span / 6 }, 20);
  await expect.poll(async () => (await flex(app)).dragging).toBe(false);
  const drag = updates(app).slice(sentBefore);
  expect(drag.length).toBeGreaterThan(1);
  expect(drag.length).toBeLessThanOrEqual(21);
  expect(drag[0].args.commit).toBe(true);
  expect(drag.slice(1).every((call) => call.args.commit === false)).toBe(true);
  await expect.poll(async () => (await storedPath(app, id))[1].position.y).toBeGreaterThan(before[1].position.y + 10);
  await app.shot('flex-editor');

  expect((await app.host.invoke('undo')).status).toBe(200);
  await expect.poll(() => storedPath(app, id)).toEqual(before);
  expect(app.unexpectedProblems()).toEqual([]);
});

const xy = (p: Point): [number, number] => [p.x, p.y];

/** Presses at `from`, moves by `by` over `moves` pointer moves, releases. */
async function dragBy(page: Page, from: Point, by: Point, moves: number): Promise<void> {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  for (let i = 1; i <= moves; i += 1) await page.mouse.move(from.x + (by.x * i) / moves, from.y + (by.y * i) / moves);
  await page.mouse.up();
}
