// The baseboard and the relief against the real back end: a board made from
// a template in the side bar, refused values, corners moved, removed and
// inserted in the view, a board drawn corner by corner; then a relief created
// over it and sculpted with real pointer strokes and keys.

import type { Page } from '@playwright/test';
import { expect, test, type App, type Host } from './harness';

interface Board {
  outline: { x: number; y: number }[];
  template?: { type: string; orientation?: number; x_arm?: number; y_arm?: number } | null;
  margin?: number | null;
  edge_margins: (number | null)[];
}

const twiceArea = (outline: { x: number; y: number }[]) =>
  outline.reduce((sum, p, i) => {
    const q = outline[(i + 1) % outline.length];
    return sum + p.x * q.y - q.x * p.y;
  }, 0);

async function storedBoard(host: Host): Promise<Board | null> {
  const reply = await host.invoke('get_baseboard');
  expect(reply.status).toBe(200);
  return reply.value as Board | null;
}

/** The last set_baseboard the page sent, after waiting for `count` of them. */
async function sentBoard(app: App, count: number): Promise<Board | null> {
  await expect.poll(() => app.callsOf('set_baseboard').length).toBe(count);
  return app.callsOf('set_baseboard')[count - 1].args.baseboard as Board | null;
}

async function planPoint(app: App, x: number, y: number): Promise<{ x: number; y: number }> {
  await app.hook('nextFrame');
  const point = await app.hook<{ x: number; y: number } | null>('planPoint', x, y);
  expect(point).not.toBeNull();
  return point!;
}

async function clickPlan(app: App, x: number, y: number, modifiers: ('Alt' | 'Shift')[] = []): Promise<void> {
  const p = await planPoint(app, x, y);
  for (const key of modifiers) await app.page.keyboard.down(key);
  await app.page.mouse.click(p.x, p.y);
  for (const key of modifiers) await app.page.keyboard.up(key);
}

/** The plan view looking at (x, y) mm, `zoom` pixels per 100 mm. */
async function planAt(app: App, x: number, y: number, zoom: number): Promise<void> {
  await app.hook('lookAt', [x / 100, y / 100, 20], [x / 100, y / 100, 0], zoom);
  await app.hook('nextFrame');
}

async function openPlan(app: App, page: Page): Promise<void> {
  await app.open();
  await app.waitForStartupRead();
  await page.getByTestId('view-2d').click();
  await expect.poll(() => app.hook<{ is_3d: boolean } | null>('cameraState').then((s) => s?.is_3d)).toBe(false);
}

test('a board from a template, refused values, corners edited and a board drawn in the view', async ({ app, host, page }) => {
  await openPlan(app, page);
  const group = page.getByTestId('baseboard-group');
  await expect(group).toContainText('No baseboard');

  // A rectangle round the empty layout's default frame, then a margin of 30 mm.
  await page.getByTestId('baseboard-shape-Rectangle').click();
  let sent = await sentBoard(app, 1);
  expect(sent!.outline).toEqual([{ x: 0, y: 0 }, { x: 1000, y: 0 }, { x: 1000, y: 1000 }, { x: 0, y: 1000 }]);
  await page.getByTestId('baseboard-margin').fill('30');
  await page.getByTestId('baseboard-margin').press('Enter');
  sent = await sentBoard(app, 2);
  expect(sent!.margin).toBe(30);

  // L, proposed from the board's bounds; an edge margin; then turned by 180°.
  await page.getByTestId('baseboard-shape-L').click();
  sent = await sentBoard(app, 3);
  expect(sent!.template).toMatchObject({ type: 'L', x_arm: 400, y_arm: 300, orientation: 0 });
  expect(sent!.margin).toBe(30);
  await page.getByTestId('baseboard-edge-margin-1').fill('12,5');
  await page.getByTestId('baseboard-edge-margin-1').press('Enter');
  sent = await sentBoard(app, 4);
  expect(sent!.edge_margins).toEqual([null, 12.5, null, null, null, null]);
  await page.getByTestId('baseboard-orientation-180').click();
  sent = await sentBoard(app, 5);
  expect(sent!.outline).toHaveLength(6);
  expect(twiceArea(sent!.outline)).toBeGreaterThan(0);
  expect(sent!.template).toMatchObject({ type: 'L', x_arm: 400, y_arm: 300, orientation: 180 });
  // The margin stays; the edge margins belong to the other orientation's edges.
  expect(sent!.margin).toBe(30);
  expect(sent!.edge_margins).toEqual([null, null, null, null, null, null]);
  expect(await storedBoard(host)).toEqual({ ...sent, template: sent!.template });
  await expect(group).toContainText('L shape · 1.00 × 1.00 m · margin 30 mm');

  // An arm wider than the board: the error, nothing sent, the stored board still drawn.
  const arm = page.getByTestId('baseboard-field-x_arm');
  await arm.fill('2000');
  await arm.press('Enter');
  await expect(page.getByTestId('baseboard-error')).toHaveText('The arms are too wide for this baseboard.');
  await app.hook('nextFrame');
  expect(app.callsOf('set_baseboard')).toHaveLength(5);
  await expect(arm).toHaveValue('400');
  await expect(group).toContainText('L shape · 1.00 × 1.00 m');

  // In the view: a Shift-drag of a corner snaps its direction to 15° and 1 mm.
  await planAt(app, 500, 500, 50);
  await page.getByTestId('baseboard-edit').click();
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Drag a corner to move it');
  await expect(page.locator('.baseboard-corner-label')).toHaveCount(6);
  await app.shot('baseboard-l-editing');
  const before = (await storedBoard(host))!;
  const corner = 0;
  const prev = before.outline[before.outline.length - 1];
  const from = await planPoint(app, before.outline[corner].x, before.outline[corner].y);
  const to = await planPoint(app, before.outline[corner].x + 37, before.outline[corner].y - 93);
  await page.keyboard.down('Shift');
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 3 });
  await page.mouse.move(to.x, to.y, { steps: 3 });
  await page.mouse.up();
  await page.keyboard.up('Shift');
  sent = await sentBoard(app, 6);
  expect(sent!.template).toBeNull();
  const moved = sent!.outline[corner];
  expect(Number.isInteger(moved.x) && Number.isInteger(moved.y)).toBe(true);
  const degrees = (Math.atan2(moved.y - prev.y, moved.x - prev.x) * 180) / Math.PI;
  expect(Math.abs(degrees / 15 - Math.round(degrees / 15))).toBeLessThan(0.02);
  expect(sent!.edge_margins).toHaveLength(6);

  // Alt + click removes a corner: the merged edge takes the larger margin, both unset here.
  const six = (await storedBoard(host))!;
  await clickPlan(app, six.outline[2].x, six.outline[2].y, ['Alt']);
  sent = await sentBoard(app, 7);
  expect(sent!.outline).toHaveLength(5);
  expect(sent!.outline).not.toContainEqual(six.outline[2]);
  expect(sent!.edge_margins).toEqual([null, null, null, null, null]);

  // A click along an edge inserts a corner there, rounded to 1 mm.
  const five = (await storedBoard(host))!;
  const a = five.outline[0];
  const b = five.outline[1];
  await clickPlan(app, (a.x + b.x) / 2, (a.y + b.y) / 2);
  sent = await sentBoard(app, 8);
  expect(sent!.outline).toHaveLength(6);
  const inserted = sent!.outline[1];
  expect(Math.abs(inserted.x - (a.x + b.x) / 2)).toBeLessThanOrEqual(3);
  expect(Math.abs(inserted.y - (a.y + b.y) / 2)).toBeLessThanOrEqual(3);
  await page.keyboard.press('Escape');
  await expect(page.locator('.baseboard-corner-label')).toHaveCount(0);

  // Drawn clockwise, one corner taken back with Backspace, then finished with Enter.
  await page.getByTestId('baseboard-draw').click();
  await expect(page.getByTestId('interaction-hint-badge')).toContainText('Click to add corners');
  for (const [x, y] of [
    [0, 0],
    [0, 800],
    [700, 900],
    [300, 300],
  ]) {
    await clickPlan(app, x, y);
  }
  await page.keyboard.press('Backspace');
  await clickPlan(app, 800, 0);
  const label = page.getByTestId('baseboard-draw-label');
  await expect(label).toBeVisible();
  await expect(label).toHaveText(/\d+ mm/);
  await app.shot('baseboard-drawing');
  expect(app.callsOf('set_baseboard')).toHaveLength(8);
  await page.keyboard.press('Enter');
  sent = await sentBoard(app, 9);
  expect(sent!.template).toBeNull();
  expect(sent!.outline).toHaveLength(4);
  expect(twiceArea(sent!.outline)).toBeGreaterThan(0);
  expect(sent!.margin).toBe(30);
  await expect(label).toHaveCount(0);
  await expect(group).toContainText('Free shape');

  // In French, the panel as a whole.
  await host.chooseMenu('lang_fr');
  await expect(group).not.toContainText('Free shape');
  await page.getByTestId('baseboard-group').scrollIntoViewIfNeeded();
  await app.shot('baseboard-panel-fr');
  await host.chooseMenu('lang_en');
  expect(app.unexpectedProblems()).toEqual([]);
});
