// The assistant in Chromium against the real headless host, with the real
// pointer and keys: its home view after New, the offer when a loop closes and
// the tour it leads to, a tour that switches the mode first, the baseboard
// fitted for the user, ticks and mute kept over a reload, a topic reset, a
// tour that selects a locomotive, a target scrolled into the side bar, a
// project change mid-tour and a tutorial link. Projects are made through the
// back end's commands (a loop of twelve HO curves with one left out) or come
// from e2e/fixtures/locos-layout.fvx (three locomotives, "Shunter" (2) off the
// layout).

import type { Locator, Page } from '@playwright/test';
import { expect, test, type App, type Host } from './harness';
import { takePiece } from './planView';

const CURVE = { vendor: 'Maerklin', reference: '24130' };
const START_PORT = 4973596648085482;
const END_PORT = 4976895182970115;
const RADIUS = 360;
const STORE = 'ferrovanta-assistant';

async function ok<T = unknown>(host: Host, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await host.invoke(command, args);
  expect(reply.status, `${command}: ${JSON.stringify(reply.value)}`).toBe(200);
  return reply.value as T;
}

/** A new HO project with `count` of the loop's twelve 30° curves round (0, 360), joined end to end; their ids. */
async function loopProject(host: Host, count: number): Promise<number[]> {
  await ok(host, 'new_project');
  await ok(host, 'update_project_metadata', { name: 'Loop', scale: 'HO', unit: 'Mm', speedUnit: 'KmH' });
  const ids: number[] = [];
  for (let k = 0; k < count; k += 1) {
    const a = (k * Math.PI) / 6;
    ids.push(await ok<number>(host, 'add_track_instance', { ...CURVE, position: { x: RADIUS * Math.sin(a), y: RADIUS * (1 - Math.cos(a)) }, rotation: k * 30 }));
  }
  for (let k = 0; k + 1 < count; k += 1) await ok(host, 'connect_ports', { a: { track: ids[k], port: END_PORT }, b: { track: ids[k + 1], port: START_PORT } });
  return ids;
}

/** Opens the page; `introduced` keeps the first visit's home view from opening by itself. */
async function openPage(app: App, options: { introduced?: boolean } = {}): Promise<void> {
  if (options.introduced !== false) {
    await app.page.addInitScript((key) => {
      if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify({ introduced: true, muted: false }));
    }, STORE);
  }
  await app.open({ greet: options.introduced === false });
  await settle(app);
}

/** Waits until the assistant has facts and they rest: tips compare what changes after that. */
async function settle(app: App): Promise<void> {
  // Facts count once the project and its catalogue are known (a project id),
  // and a change is only told against facts the tips have already compared:
  // on a loaded machine their debounce can fire well after the id is known.
  await expect
    .poll(async () => {
      const { facts, baseline } = await app.hook<{ facts: { projectId: string | null } | null; baseline: string | null }>('assistant');
      return facts?.projectId != null && baseline === facts.projectId;
    })
    .toBe(true);
  await app.page.waitForTimeout(600);
}

const panel = (page: Page) => page.getByTestId('assistant-panel');
const ring = (page: Page) => page.getByTestId('assistant-ring');
const gesture = (page: Page) => page.getByTestId('assistant-gesture');
const bubble = (page: Page) => page.getByTestId('assistant-bubble');

async function openAssistant(page: Page): Promise<void> {
  if (!(await panel(page).isVisible())) await page.getByTestId('assistant-button').click();
  await expect(panel(page)).toBeVisible();
}

async function openTopic(page: Page, topic: string): Promise<void> {
  await openAssistant(page);
  if ((await panel(page).getAttribute('data-view')) !== 'home') await page.getByTestId('assistant-back').click();
  await page.getByTestId(`assistant-topic-${topic}`).click();
  await expect(panel(page)).toHaveAttribute('data-view', topic);
}

/** The part of an element inside the window and its clipping ancestors, as the page sees it. */
async function visiblePart(target: Locator): Promise<{ left: number; top: number; right: number; bottom: number }> {
  return target.evaluate((element) => {
    const r = element.getBoundingClientRect();
    let box = { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
    for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = node.getBoundingClientRect();
      const left = c.left + node.clientLeft;
      const top = c.top + node.clientTop;
      box = { left: Math.max(box.left, left), top: Math.max(box.top, top), right: Math.min(box.right, left + node.clientWidth), bottom: Math.min(box.bottom, top + node.clientHeight) };
    }
    return { left: Math.max(0, box.left), top: Math.max(0, box.top), right: Math.min(innerWidth, box.right), bottom: Math.min(innerHeight, box.bottom) };
  });
}

/** The ring stands 4 px round the target's visible box. */
async function expectRingRound(page: Page, target: Locator): Promise<void> {
  await expect(ring(page)).toBeVisible();
  await expect
    .poll(async () => {
      const seen = await visiblePart(target);
      const box = (await ring(page).boundingBox())!;
      return [box.x - (seen.left - 4), box.y - (seen.top - 4), box.x + box.width - (seen.right + 4), box.y + box.height - (seen.bottom + 4)].every((d) => Math.abs(d) <= 1);
    })
    .toBe(true);
}

/** A screenshot once the assistant's elements have finished appearing. */
async function shot(app: App, name: string): Promise<void> {
  await app.page.waitForFunction(() =>
    [...document.querySelectorAll('.fvu-assist-panel, .fvu-assist-bubble, .fvu-assist-gesture')].every((e) => e.getAnimations().length === 0),
  );
  await app.hook('nextFrame');
  await app.shot(name);
}

const marker = (page: Page, name: string) => page.locator(`[data-assist="${name}"]`).first();

test('New opens the home view: the baseboard suggested, no topic done; in both themes and in French', async ({ app, page }) => {
  await openPage(app, { introduced: false });
  // The first visit opens the home view by itself.
  await expect(panel(page)).toBeVisible();
  await page.getByTestId('assistant-close').click();
  await expect(panel(page)).toHaveCount(0);

  await page.getByTestId('project-new').click();
  await expect(panel(page)).toBeVisible();
  await expect(panel(page)).toHaveAttribute('data-view', 'home');
  await expect(page.getByTestId('assistant-topic-frame')).toHaveAttribute('data-suggested', 'true');
  await expect(page.locator('[data-suggested]')).toHaveCount(1);
  await expect(page.getByTestId('assistant-gauge').locator('.fvu-assist-gauge-count')).toHaveText('0 of 8');
  await app.hook('setTheme', 'dark');
  await shot(app, 'assistant-home-dark');
  await app.hook('setTheme', 'light');
  await shot(app, 'assistant-home-light');

  await page.evaluate(() => localStorage.setItem('i18nextLng', 'fr'));
  await app.reload();
  await openAssistant(page);
  await expect(page.getByTestId('assistant-offers-toggle')).toContainText(/[a-zé]/i);
  await app.hook('setTheme', 'dark');
  await shot(app, 'assistant-home-fr');
});

test('laying the last piece of a loop offers to go on; "show me" rings the locomotives add button', async ({ app, page }) => {
  await loopProject(app.host, 11);
  await openPage(app);
  await page.getByTestId('view-2d').click();
  // The fit's camera move ends before the pointer aims at a port.
  const fits = await app.hook<number>('fitsDone');
  await page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook<number>('fitsDone')).toBeGreaterThan(fits);
  await app.hook('nextFrame');
  await layLastCurve(app);
  await expect.poll(async () => ((await app.host.invoke('get_all_connections')).value as unknown[]).length).toBe(2 * 12);

  await expect(bubble(page)).toHaveAttribute('data-offer', 'circuit_closed', { timeout: 5000 });
  await shot(app, 'assistant-offer');
  await page.getByTestId('assistant-offer-action').click();
  await expect(bubble(page)).toHaveCount(0);
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'loco_add');
  await expectRingRound(page, marker(page, 'loco-add'));
  await page.keyboard.press('Escape');
  await page.getByTestId('view-3d').click();
  await app.hook('nextFrame');
  await expectRingRound(page, marker(page, 'loco-add'));
  await shot(app, 'assistant-tour-3d');
});

test('a tour started in Manual mode rings the Edit switch first; its click moves on to the library', async ({ app, page }) => {
  await ok(app.host, 'new_project');
  await openPage(app);
  await page.getByTestId('mode-manual').click();
  await expect(page.locator('.fvu-app[data-app-mode="Manual"]')).toHaveCount(1);
  await page.getByTestId('view-2d').click();
  await openTopic(page, 'tracks');
  await page.getByTestId('assistant-show-me').click();
  await expect(panel(page)).toHaveCount(0);
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'mode_edit');
  await expectRingRound(page, marker(page, 'mode-edit'));
  await expect(page.getByTestId('assistant-steps')).toBeVisible();
  await marker(page, 'mode-edit').click();
  await expect.poll(() => app.callsOf('set_interaction_mode').at(-1)?.args).toEqual({ mode: 'Edit' });
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'library_piece');
  await expectRingRound(page, marker(page, 'library'));
  await shot(app, 'assistant-tour-2d');
  await page.getByTestId('assistant-stop-tour').click();
  await expect(gesture(page)).toHaveCount(0);
});

test('the baseboard topic fits a board round the tracks, reveals its section and cheers', async ({ app, page }) => {
  await loopProject(app.host, 4);
  await openPage(app);
  await openTopic(page, 'frame');
  await shot(app, 'assistant-topic');
  await page.getByTestId('assistant-do-it').click();
  await expect(bubble(page)).toHaveAttribute('data-cheer', 'frame_fitted');
  await expect(bubble(page)).toHaveAttribute('data-success', 'true');
  await expect(panel(page)).toHaveCount(0);
  const sent = app.callsOf('set_baseboard').at(-1)!.args.baseboard as { outline: { x: number; y: number }[] };
  const stored = await ok<{ outline: { x: number; y: number }[] }>(app.host, 'get_baseboard');
  expect(stored.outline).toEqual(sent.outline);
  // Round the four curves (x 0…360, y 0…360 at the track's centre line).
  const xs = stored.outline.map((p) => p.x);
  const ys = stored.outline.map((p) => p.y);
  expect(Math.min(...xs)).toBeLessThan(0);
  expect(Math.max(...xs)).toBeGreaterThan(RADIUS);
  expect(Math.min(...ys)).toBeLessThan(0);
  expect(Math.max(...ys)).toBeGreaterThan(RADIUS);
  const section = page.locator('[data-section="baseboard"]');
  await expect(section).toBeVisible();
  await expect(section.getByTestId('baseboard-fit')).toBeInViewport();
  await shot(app, 'assistant-cheer');
});

test('a ticked item stays done over a reload; muted, no offer shows but the progress does, and the mute stays', async ({ app, page }) => {
  await openPage(app);
  await app.loadFixture('locos-layout.fvx');
  // Driven once (the fixture opens in Manual mode, in Simulation): the drive item is done.
  await ok(app.host, 'set_locomotive_speed', { id: 1, speed: 40 });
  await openTopic(page, 'manual');
  await expect(page.getByTestId('assistant-item-drive')).toHaveAttribute('data-done', 'true');
  await ok(app.host, 'set_locomotive_speed', { id: 1, speed: 0 });
  const reverse = page.getByTestId('assistant-item-reverse');
  await expect(reverse).toHaveAttribute('data-current', 'true');
  await reverse.getByTestId('assistant-tick').click();
  await expect(reverse).toHaveAttribute('data-done', 'true');
  await expect(reverse).not.toHaveAttribute('data-current');
  await expect(page.locator('.fvu-assist-item[data-current]')).toHaveCount(1);

  await app.reload();
  await openTopic(page, 'manual');
  await expect(page.getByTestId('assistant-item-reverse')).toHaveAttribute('data-done', 'true');
  await page.getByTestId('assistant-number-reverse').click();
  await expect(page.getByTestId('assistant-item-reverse')).not.toHaveAttribute('data-done');
  await page.getByTestId('assistant-number-reverse').click();

  // Muted: closing a loop offers nothing, the home view still counts.
  await loopProject(app.host, 11);
  await expect(page.getByTestId('count-tracks')).toContainText('11');
  await openAssistant(page);
  if ((await panel(page).getAttribute('data-view')) !== 'home') await page.getByTestId('assistant-back').click();
  await page.getByTestId('assistant-offers-toggle').click();
  await page.getByTestId('assistant-close').click();
  await settle(app);
  await closeLoop(app);
  await page.waitForTimeout(1200);
  await expect(bubble(page)).toHaveCount(0);
  await openAssistant(page);
  await expect(page.getByTestId('assistant-status-tracks')).toContainText('12');
  await app.reload();
  await openAssistant(page);
  await expect(page.getByTestId('assistant-offers-toggle').locator('input')).not.toBeChecked();
});

/**
 * Lays the loop's twelfth curve with the pointer: the curve taken from the
 * library, snapped onto the eleventh's free end, laid with a click (its other
 * end meets the first curve, so the page sends both joints).
 */
async function layLastCurve(app: App): Promise<void> {
  const tracks = (await ok<{ id: number }[]>(app.host, 'get_all_tracks')).map((track) => track.id).sort((a, b) => a - b);
  const end = { track: tracks[10], port: END_PORT };
  await takePiece(app.page, CURVE.reference);
  const near = (await app.hook<{ x: number; y: number }>('portPoint', end.track, end.port, 15, 5))!;
  await app.page.mouse.move(near.x, near.y);
  await expect.poll(async () => (await app.hook<{ ghost: { target: unknown } }>('laying')).ghost.target).toEqual(end);
  await app.page.mouse.click(near.x, near.y);
  await expect.poll(() => app.callsOf('place_track_instance').length).toBe(1);
  await app.page.keyboard.press('Escape');
}

/** Lays the loop's twelfth curve through the back end, with both its joints. */
async function closeLoop(app: App): Promise<void> {
  const tracks = (await ok<{ id: number }[]>(app.host, 'get_all_tracks')).map((track) => track.id).sort((a, b) => a - b);
  const a = (11 * Math.PI) / 6;
  await ok(app.host, 'place_track_instance', {
    ...CURVE,
    position: { x: RADIUS * Math.sin(a), y: RADIUS * (1 - Math.cos(a)) },
    rotation: 330,
    altitude: 0,
    connections: [
      [{ track: tracks[10], port: END_PORT }, START_PORT],
      [{ track: tracks[0], port: START_PORT }, END_PORT],
    ],
  });
}

test('resetting the tracks topic forgets its ticks and offers: the offer comes again', async ({ app, page }) => {
  await loopProject(app.host, 11);
  // A baseboard already: laying offers no fitting.
  await ok(app.host, 'set_baseboard', { baseboard: { outline: [{ x: -600, y: -200 }, { x: 600, y: -200 }, { x: 600, y: 900 }, { x: -600, y: 900 }], template: null, margin: null, edge_margins: [null, null, null, null] } });
  await openPage(app);
  await openTopic(page, 'tracks');
  await page.getByTestId('assistant-number-close').click();
  await expect(page.getByTestId('assistant-item-close')).toHaveAttribute('data-done', 'true');
  await closeLoop(app);
  await expect(bubble(page)).toHaveCount(0);
  // The panel open holds the offer back; closed, it comes.
  await page.getByTestId('assistant-close').click();
  await expect(bubble(page)).toHaveAttribute('data-offer', 'circuit_closed', { timeout: 5000 });
  await page.getByTestId('assistant-dismiss').click();

  // Open the loop and close it again: already offered, nothing comes.
  const last = (await ok<{ id: number }[]>(app.host, 'get_all_tracks')).map((t) => t.id).sort((x, y) => x - y).at(-1)!;
  await ok(app.host, 'delete_track_instance', { id: last });
  // Apart by more than the tips' debounce: the opening and the closing each count.
  await page.waitForTimeout(800);
  await closeLoop(app);
  await page.waitForTimeout(1200);
  await expect(bubble(page)).toHaveCount(0);

  await openAssistant(page);
  if ((await panel(page).getAttribute('data-view')) !== 'home') await page.getByTestId('assistant-back').click();
  await page.getByTestId('assistant-reset').click();
  await page.getByTestId('assistant-reset-tracks').locator('input').check();
  await page.getByTestId('assistant-reset-confirm').click();
  await expect(panel(page)).toHaveAttribute('data-view', 'home');
  const again = (await ok<{ id: number }[]>(app.host, 'get_all_tracks')).map((t) => t.id).sort((x, y) => x - y).at(-1)!;
  await ok(app.host, 'delete_track_instance', { id: again });
  // The loop open again: the ticked closing is forgotten.
  await page.getByTestId('assistant-topic-tracks').click();
  await expect(page.getByTestId('assistant-item-close')).not.toHaveAttribute('data-done');
  await page.getByTestId('assistant-close').click();
  await page.waitForTimeout(800);
  await closeLoop(app);
  await expect(bubble(page)).toHaveAttribute('data-offer', 'circuit_closed', { timeout: 5000 });
});

test('the placing tour selects the first locomotive off the layout and rings its placing button', async ({ app, page }) => {
  await loopProject(app.host, 4);
  await openPage(app);
  const id = await ok<number>(app.host, 'create_locomotive', {
    name: 'BB 67001',
    address: 3,
    forwardDirection: true,
    scale: 'HO',
    speedSteps: 128,
    maxSpeed: 200,
    calibrationTable: [],
    functions: [],
    representation: { type: 'Default', color: '#6b7280' },
    lengthMm: 180,
  });
  await expect(bubble(page)).toHaveAttribute('data-offer', 'loco_created', { timeout: 5000 });
  await page.getByTestId('assistant-offer-action').click();
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'loco_place');
  await expect.poll(async () => (await app.hook<{ selection: unknown }>('picked')).selection).toEqual({ type: 'locomotive', id });
  await expectRingRound(page, page.locator(`[data-assist="loco-place"][data-assist-loco="${id}"]`));
});

test('a target scrolled out of the side bar is scrolled in, the ring round its visible part', async ({ app, page }) => {
  await page.setViewportSize({ width: 1280, height: 560 });
  await openPage(app);
  await app.loadFixture('locos-layout.fvx');
  const scroll = page.getByTestId('sidebar-scroll');
  // Every card expanded: the side bar scrolls.
  for (const id of [0, 1, 2]) await page.getByTestId(`loco-expand-${id}`).click();
  await expect.poll(() => scroll.evaluate((e) => e.scrollHeight > e.clientHeight + 200)).toBe(true);
  await scroll.evaluate((e) => (e.scrollTop = e.scrollHeight));
  const target = marker(page, 'trains-section');
  await expect(target).not.toBeInViewport();
  await openTopic(page, 'rolling');
  await expect(page.getByTestId('assistant-item-wagons')).toHaveAttribute('data-current', 'true');
  await page.getByTestId('assistant-show-me').click();
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'trains_section');
  await expect(target).toBeInViewport();
  await expectRingRound(page, target);
});

test('opening another project mid-tour ends the tour and takes the bubble away', async ({ app, page }) => {
  await ok(app.host, 'new_project');
  await openPage(app);
  await openTopic(page, 'tracks');
  await page.getByTestId('assistant-show-me').click();
  await expect(gesture(page)).toBeVisible();
  await app.loadFixture('locos-layout.fvx');
  await expect(gesture(page)).toHaveCount(0);
  await expect(ring(page)).toHaveCount(0);
  await expect(bubble(page)).toHaveCount(0);
});

test("a tutorial link opens through the shell at the page language's address", async ({ app, page }) => {
  await ok(app.host, 'new_project');
  await openPage(app);
  await openTopic(page, 'frame');
  await page.getByTestId('assistant-link-tutorial_frame').click();
  await expect.poll(() => app.callsOf('shell:open_url').at(-1)?.args.url).toMatch(/\/en\/tutorials\/baseboard$/);
  await page.evaluate(() => localStorage.setItem('i18nextLng', 'fr'));
  await app.reload();
  await openTopic(page, 'frame');
  await page.getByTestId('assistant-link-tutorial_frame').click();
  await expect.poll(() => app.callsOf('shell:open_url').at(-1)?.args.url).toMatch(/\/fr\/tutoriels\/cadre-du-reseau$/);
});

test('a target in a folded section: the tour selects the turnout and opens the section from its header', async ({ app, page }) => {
  await page.addInitScript(() => localStorage.setItem('ferrovanta-track-section-actuators', 'false'));
  await openPage(app);
  await app.loadFixture('track-props.fvx');
  await ok(app.host, 'set_interaction_mode', { mode: 'Edit' });
  await settle(app);
  await openTopic(page, 'turnouts');
  await expect(page.getByTestId('assistant-item-address')).toHaveAttribute('data-current', 'true');
  await page.getByTestId('assistant-show-me').click();
  await expect(gesture(page)).toHaveAttribute('data-gesture', 'turnout_address');
  const header = page.locator('[data-assist-holds~="turnout-address"]');
  await expect(header).toHaveAttribute('aria-expanded', 'true');
  await expectRingRound(page, marker(page, 'turnout-address'));
  // Folded again by the user, it stays folded: the header is clicked once.
  await header.click();
  await page.waitForTimeout(500);
  await expect(header).toHaveAttribute('aria-expanded', 'false');
});
