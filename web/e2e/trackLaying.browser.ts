// Laying track in the view against the real back end: the ghost of a library
// piece follows the pointer, a click lays it, suggestions chain the next pieces
// by keys, a free end within 20 mm snaps, and a refused placement keeps the
// anchor. In plan view on an empty project.

import type { LayingProbe } from '../src/tools/laying/probe';
import { expect, test, type App, type PageCall } from './harness';
import { canvasCentre, openPlan, takePiece, type Point } from './planView';

/** Frames the layout (its tracks fill the view), then backs out `steps` wheel steps. */
async function fit(app: App, steps = 0): Promise<void> {
  const fits = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook<number>('fitsDone')).toBeGreaterThan(fits);
  if (steps > 0) {
    const centre = await canvasCentre(app.page);
    await app.page.mouse.move(centre.x, centre.y);
    for (let i = 0; i < steps; i += 1) await app.page.mouse.wheel(0, -200);
    await pointerAway(app);
  }
  await app.hook('nextFrame');
}

const laying = (app: App) => app.hook<LayingProbe>('laying');

/**
 * The pointer off the canvas: keys act on the suggestion, not on a ghost
 * snapped by the pointer. Waits until the page has let go of the snap.
 */
async function pointerAway(app: App): Promise<void> {
  await app.page.mouse.move(100, 400);
  await expect
    .poll(async () => {
      const { ghost, suggestions } = await laying(app);
      const anchor = suggestions.anchor;
      const onAnchor = anchor !== null && ghost.target?.track === anchor.track && ghost.target?.port === anchor.port;
      return ghost.pinned || ghost.target === null || onAnchor;
    })
    .toBe(true);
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
  await pointerAway(app);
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
  await pointerAway(app);
  // Enter lays the chosen suggestion: wait until the list is there again.
  await expect.poll(async () => (await laying(app)).suggestions.candidates.length).toBeGreaterThan(0);

  // The click's piece is the only one laid: the Enter below makes the second placement.
  expect(await placedCount(app)).toBe(1);

  await bridge.answer('place_track_instance', null, { error: 'The piece does not fit here' });
  app.expectProblem(/Failed to place track/);
  app.expectProblem(/400/);
  await page.keyboard.press('Enter');
  await expect(page.locator('.fvu-error-toast')).toContainText('The piece does not fit here');
  expect((await laying(app)).suggestions.anchor).toEqual(anchor);
  expect(bridge.calls('place_track_instance')).toHaveLength(1);
  expect(await placedCount(app)).toBe(1);
  await expect(page.getByTestId('track-suggestion-bar')).toBeVisible();
});

/** The two ports of the straight 22203 by their x in the piece: [start, end]. */
async function straightPorts(app: App): Promise<[number, number]> {
  const reply = await app.host.invoke('get_track_definitions');
  for (const id of reply.value as number[]) {
    const def = (await app.host.invoke('get_track_definition', { id })).value as { reference: string; vendor: string; ports: number[] };
    if (def.vendor !== 'Fleischmann' || def.reference !== '22203') continue;
    const ports = await Promise.all(def.ports.map(async (port) => (await app.host.invoke('get_port', { id: port })).value as { id: number; position: Point }));
    ports.sort((a, b) => a.position.x - b.position.x);
    return [ports[0].id, ports[1].id];
  }
  throw new Error('no straight 22203 in the catalogue');
}

test('the gizmo moves two tracks: cut, updated, joined where they meet; Delete and undo', async ({ app, page }) => {
  await openPlan(app);
  const [start, end] = await straightPorts(app);
  // 0 – 1 – 2 joined in a row, 3 apart: 87.4 mm between the end of 2 and the start of 3.
  const lay = async (x: number, connections: unknown[]) => {
    const reply = await app.host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22203', position: { x, y: 0 }, rotation: 0, altitude: 0, connections });
    expect(reply.status).toBe(200);
  };
  await lay(0, []);
  await lay(104.2, [[{ track: 0, port: end }, start]]);
  await lay(208.4, [[{ track: 1, port: end }, start]]);
  await lay(400, []);
  await expect.poll(async () => (await laying(app)).free.length).toBe(4);
  // Framed, backed out and moved left of the properties panel that the selection opens.
  await fit(app, 40);
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('ArrowRight');
  await app.hook('nextFrame');

  // Select 2, then 1, by clicks in the view (the first one's gizmo stays clear of the second).
  for (const [track, shift] of [[2, false], [1, true]] as const) {
    const p = (await app.hook<Point>('screenPoint', track, null, 0.5))!;
    if (shift) await page.keyboard.down('Shift');
    await page.mouse.click(p.x, p.y);
    if (shift) await page.keyboard.up('Shift');
  }
  await expect.poll(async () => (await app.hook<{ tracks: number[] }>('picked')).tracks.sort()).toEqual([1, 2]);
  await expect.poll(() => app.hook('gizmoPoint')).not.toBeNull();
  await app.hook('nextFrame');

  // Drag the x arrow by 80 mm: within 40 mm of the free end, the selection snaps onto it.
  const centre = (await app.hook<Point>('gizmoPoint'))!;
  const origin = (await app.hook<Point>('planPoint', 0, 0))!;
  const shift = (await app.hook<Point>('planPoint', 80, 0))!.x - origin.x;
  await page.mouse.move(centre.x + 88, centre.y);
  await page.mouse.down();
  await page.mouse.move(centre.x + 88 + shift / 2, centre.y, { steps: 4 });
  await page.mouse.move(centre.x + 88 + shift, centre.y, { steps: 4 });
  // Snapped: the selection stands 87.4 mm on, where the free end is.
  await expect.poll(async () => (await app.hook<{ x: number } | null>('gizmoMove'))?.x).toBeCloseTo(87.4, 6);
  await app.hook('nextFrame');
  await app.shot('gizmo-drag');

  // Nothing but the cut joint is sent while dragging.
  expect(app.callsOf('update_track_instance')).toEqual([]);
  await page.mouse.up();

  await expect.poll(() => app.callsOf('connect_ports').length).toBe(1);
  const cut = app.callsOf('disconnect_ports').map((call) => call.args);
  expect(cut).toHaveLength(1);
  expect([cut[0].a, cut[0].b]).toEqual(expect.arrayContaining([{ track: 0, port: end }, { track: 1, port: start }]));
  const updates = app
    .callsOf('update_track_instance')
    .map((call) => call.args as { id: number; position: Point; rotation: number })
    .sort((a, b) => a.id - b.id);
  expect(updates.map((u) => u.id)).toEqual([1, 2]);
  expect(updates[0].position.x).toBeCloseTo(104.2 + 87.4, 6);
  expect(updates[1].position.x).toBeCloseTo(208.4 + 87.4, 6);
  expect(updates[1].position.y).toBeCloseTo(0, 6);
  expect(app.callsOf('connect_ports')[0].args).toEqual({ a: { track: 3, port: start }, b: { track: 2, port: end } });

  // The back end agrees, once the join it was sent last has been taken in: the
  // recorder hears a request when the page sends it, not when it is answered.
  const joints = async () => (await app.host.invoke('get_all_connections')).value as [unknown, unknown][];
  const joined = (all: [unknown, unknown][], a: unknown, b: unknown) => all.some(([x, y]) => JSON.stringify([x, y]) === JSON.stringify([a, b]));
  await expect.poll(async () => joined(await joints(), { track: 2, port: end }, { track: 3, port: start })).toBe(true);
  const tracks = (await app.host.invoke('get_all_tracks')).value as { id: number; position: Point }[];
  expect(tracks.find((t) => t.id === 2)!.position.x).toBeCloseTo(295.8, 6);
  const after = await joints();
  expect(joined(after, { track: 1, port: end }, { track: 2, port: start })).toBe(true);
  expect(joined(after, { track: 0, port: end }, { track: 1, port: start })).toBe(false);

  // Delete removes both selected tracks; undo brings the last one back.
  await page.keyboard.press('Delete');
  await expect.poll(() => placedCount(app)).toBe(2);
  // The page's requests reach the recorder after the back end has them.
  await expect.poll(() => app.callsOf('delete_track_instance').length).toBe(2);
  const deleted = app.callsOf('delete_track_instance').map((call) => call.args.id as number);
  expect([...deleted].sort()).toEqual([1, 2]);
  expect((await app.host.invoke('undo')).status).toBe(200);
  await expect.poll(async () => ((await app.host.invoke('get_all_tracks')).value as { id: number }[]).map((t) => t.id).sort()).toEqual([0, 3, deleted[1]].sort());
});

test('a Shift-click on a track under the gizmo’s arrow toggles it and moves nothing', async ({ app, page }) => {
  await openPlan(app);
  const [start, end] = await straightPorts(app);
  // 0 – 1 joined in a row: a drag of 0 alone would cut their joint first.
  expect((await app.host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22203', position: { x: 0, y: 0 }, rotation: 0, altitude: 0, connections: [] })).status).toBe(200);
  expect(
    (await app.host.invoke('place_track_instance', { vendor: 'Fleischmann', reference: '22203', position: { x: 104.2, y: 0 }, rotation: 0, altitude: 0, connections: [[{ track: 0, port: end }, start]] })).status,
  ).toBe(200);
  await expect.poll(async () => (await laying(app)).free.length).toBe(2);
  // Under a pixel a millimetre, centred on their joint.
  await app.hook('closeUp', 0, null, 1, 40);
  await app.hook('nextFrame');

  const p0 = (await app.hook<Point>('screenPoint', 0, null, 0.5))!;
  await page.mouse.click(p0.x, p0.y);
  await expect.poll(async () => (await app.hook<{ tracks: number[] }>('picked')).tracks).toEqual([0]);
  await expect.poll(() => app.hook('gizmoPoint')).not.toBeNull();
  await app.hook('nextFrame');
  // The x arrow runs 100 px to the right of the gizmo's centre, over track 1.
  const centre = (await app.hook<Point>('gizmoPoint'))!;
  const from = (await app.hook<Point>('screenPoint', 1, null, 0))!.x - centre.x;
  const to = (await app.hook<Point>('screenPoint', 1, null, 1))!.x - centre.x;
  const x = Math.max(from + 8, 40);
  expect(x).toBeLessThan(Math.min(to, 80));
  const onArrow = { x: centre.x + x, y: centre.y };

  const disconnects = app.callsOf('disconnect_ports').length;
  const updates = app.callsOf('update_track_instance').length;
  // A hand's click: the pointer travels a pixel between press and release.
  const shiftClick = async () => {
    await page.mouse.move(onArrow.x + 3, onArrow.y);
    await page.mouse.move(onArrow.x, onArrow.y);
    await page.keyboard.down('Shift');
    await page.mouse.down();
    await page.mouse.move(onArrow.x + 1, onArrow.y);
    await page.mouse.up();
    await page.keyboard.up('Shift');
  };
  await shiftClick();
  await expect.poll(async () => (await app.hook<{ tracks: number[] }>('picked')).tracks.sort()).toEqual([0, 1]);
  // Shift-clicked again, it leaves the selection.
  await shiftClick();
  await expect.poll(async () => (await app.hook<{ tracks: number[] }>('picked')).tracks).toEqual([0]);
  await app.hook('nextFrame');
  expect(app.callsOf('disconnect_ports')).toHaveLength(disconnects);
  expect(app.callsOf('update_track_instance')).toHaveLength(updates);
  const tracks = (await app.host.invoke('get_all_tracks')).value as { id: number; position: Point }[];
  expect(tracks.map((t) => t.position.x).sort((a, b) => a - b)).toEqual([0, 104.2]);
  await expect.poll(async () => Math.round((await app.hook<Point>('gizmoPoint'))!.x - centre.x)).toBe(0);

  // The same spot without Shift is the arrow's: dragged 60 mm (no free end within 40 mm to snap to), it moves track 0 alone.
  const shift = (await app.hook<Point>('planPoint', 60, 0))!.x - (await app.hook<Point>('planPoint', 0, 0))!.x;
  await page.mouse.move(onArrow.x, onArrow.y);
  await page.mouse.down();
  await page.mouse.move(onArrow.x + shift / 2, onArrow.y, { steps: 4 });
  await page.mouse.move(onArrow.x + shift, onArrow.y, { steps: 4 });
  await page.mouse.up();
  await expect.poll(() => app.callsOf('update_track_instance').length).toBe(updates + 1);
  const moved = app.callsOf('update_track_instance').at(-1)!.args as { id: number; position: Point };
  expect(moved.id).toBe(0);
  expect(moved.position.x).toBeCloseTo(60, -1);
});
