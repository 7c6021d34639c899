// Shaping a flexible track in the view against the real back end: a piece laid
// from the library gets its two default nodes, a drag of a node is one undo
// step, an end released near a free end joins it, and the suggestion bar's
// radius field bends the piece, lays the next one on Enter and puts the shape
// back on Escape. In plan view on an empty project.

import type { Page } from '@playwright/test';
import { expect, test, type App, type PageCall } from './harness';
import { canvasCentre, openPlan, takePiece, type Point } from './planView';

type FlexNode = { position: Point; left_handle?: Point | null; right_handle?: Point | null };
type FlexState = { trackId: number | null; radius: number | null; extent: number | null; problem: string | null; dragging: boolean; items: string[] };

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
  await expect.poll(() => updates(app).length).toBe(1);
  expect(updates(app)[0].args.commit).toBe(true);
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

test('an end node released 29 mm from a free end joins it', async ({ app, page }) => {
  await openPlan(app);
  const id = await layFlexible(app);
  const tracks = (await app.host.invoke('get_all_tracks')).value as { id: number; position: Point; rotation: number }[];
  const laid = tracks.find((t) => t.id === id)!;
  const path = await storedPath(app, id);
  // The far end of the piece in the world (it lies along +x or −x).
  const far = path[path.length - 1].position;
  const r = (laid.rotation * Math.PI) / 180;
  const end = { x: laid.position.x + far.x * Math.cos(r) - far.y * Math.sin(r), y: laid.position.y + far.x * Math.sin(r) + far.y * Math.cos(r) };
  const home = { x: laid.position.x + path[0].position.x * Math.cos(r) - path[0].position.y * Math.sin(r), y: laid.position.y + path[0].position.x * Math.sin(r) + path[0].position.y * Math.cos(r) };
  // A straight whose first port stands 150 mm back from that end and 60 mm aside.
  const back = { x: (home.x - end.x) / Math.hypot(home.x - end.x, home.y - end.y), y: (home.y - end.y) / Math.hypot(home.x - end.x, home.y - end.y) };
  const port = { x: end.x + back.x * 150 - back.y * 60, y: end.y + back.y * 150 + back.x * 60 };
  const placed = await app.host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22203', position: port, rotation: 0, altitude: 0, connections: [] });
  expect(placed.status).toBe(200);
  const straight = placed.value as number;
  await expect.poll(async () => ((await app.host.invoke('get_all_tracks')).value as unknown[]).length).toBe(2);
  // The page must know the straight before the drag, or there is no free end to snap to.
  await expect.poll(() => app.hook<Point | null>('screenPoint', straight, null, 0.5)).not.toBeNull();
  await app.hook('nextFrame');

  const from = await itemPoint(app, 'n1');
  const to = (await app.hook<Point>('planPoint', port.x + back.x * 29, port.y + back.y * 29))!;
  await dragBy(page, from, { x: to.x - from.x, y: to.y - from.y }, 15);
  await expect.poll(() => app.callsOf('connect_ports').length).toBe(1);
  expect(app.callsOf('connect_ports')[0].args).toMatchObject({ a: { track: id }, b: { track: straight } });
  await expect.poll(async () => {
    const stored = await storedPath(app, id);
    const last = stored[stored.length - 1].position;
    const world = { x: laid.position.x + last.x * Math.cos(r) - last.y * Math.sin(r), y: laid.position.y + last.x * Math.sin(r) + last.y * Math.cos(r) };
    return Math.hypot(world.x - port.x, world.y - port.y);
  }).toBeLessThan(0.01);
  expect(app.unexpectedProblems()).toEqual([]);
});

test('the radius bar bends the piece, Enter lays the next once stored, Escape puts the shape back', async ({ app, page }) => {
  await openPlan(app);
  const id = await layFlexible(app);
  const input = page.getByTestId('flex-radius-input');
  await expect(input).toBeVisible();
  const sent = updates(app).length;
  await input.click();
  await page.keyboard.type('350');
  // Applied 150 ms after the last key, as one undo step.
  await page.waitForTimeout(100);
  expect(updates(app).length).toBe(sent);
  await expect.poll(() => updates(app).length).toBe(sent + 1);
  const arc = updates(app)[sent].args;
  expect(arc).toMatchObject({ id, commit: true });
  expect((arc.path as FlexNode[]).length).toBeGreaterThan(2);
  await expect(page.getByTestId('flex-radius-label')).toHaveText(/^R350/);
  await expect.poll(async () => (await storedPath(app, id)).length).toBe((arc.path as FlexNode[]).length);
  await app.shot('radius-guide');

  // Enter: the next piece is laid once, after the shape is the stored one.
  const placesBefore = app.callsOf('place_track_instance').length;
  await input.press('Enter');
  await expect.poll(() => app.callsOf('place_track_instance').length).toBe(placesBefore + 1);
  await expect.poll(async () => (await flex(app)).trackId).not.toBe(id);
  const next = (await flex(app)).trackId;
  expect(next).not.toBeNull();

  // A radius typed on the next piece, then Escape: its shape at the start of the pass, and laying ends.
  const start = await storedPath(app, next!);
  const input2 = page.getByTestId('flex-radius-input');
  await input2.click();
  await page.keyboard.type('400');
  await expect.poll(() => updates(app).filter((u) => u.args.id === next).length).toBe(1);
  expect(updates(app).filter((u) => u.args.id === next)[0].args.commit).toBe(true);
  await input2.press('Escape');
  await expect.poll(() => updates(app).filter((u) => u.args.id === next).length).toBe(2);
  const back = updates(app).filter((u) => u.args.id === next)[1].args;
  expect(back).toMatchObject({ commit: false, path: start });
  await expect.poll(async () => (await flex(app)).trackId).toBeNull();
  await expect(page.getByTestId('flex-radius-field')).toHaveCount(0);
  await expect.poll(() => storedPath(app, next!)).toEqual(start);
  expect(app.callsOf('place_track_instance').length).toBe(placesBefore + 1);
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
