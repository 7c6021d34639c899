// The frame's side bar against the real back end, on the small fixture layout
// (two turnouts, two blocks, three sensors).

import { join } from 'node:path';
import type { Page } from '@playwright/test';
import { SECTION_IDS } from '../src/stores/sidebarItems';
import { ARTIFACTS, STARTUP_READ_TIMEOUT_MS, expect, test, type App } from './harness';

async function sectionOrder(page: Page): Promise<string[]> {
  return page.locator('[data-section]').evaluateAll((nodes) => nodes.map((node) => node.getAttribute('data-section') ?? ''));
}

function findMenuItem(node: unknown, id: string): { checked?: boolean } | null {
  if (Array.isArray(node)) {
    for (const child of node) {
      const found = findMenuItem(child, id);
      if (found) return found;
    }
    return null;
  }
  if (typeof node !== 'object' || node === null) return null;
  if ((node as { id?: unknown }).id === id) return node as { checked?: boolean };
  for (const value of Object.values(node)) {
    const found = findMenuItem(value, id);
    if (found) return found;
  }
  return null;
}

/** Opens the page on the fixture, with blocks and sensors shown through "show all". */
async function openLayout(app: App): Promise<void> {
  await app.open();
  await app.loadFixture('small-layout.fvx');
  await app.page.getByTestId('sidebar-show-all').click();
  await expect(app.page.locator('[data-section]')).toHaveCount(SECTION_IDS.length);
}

test('dragging a section by its handle onto another keeps the order across a reload', async ({ app, page }) => {
  await app.open();
  const before = await sectionOrder(page);
  expect(before.slice(0, 3)).toEqual(['locomotives', 'trains', 'switches']);
  const handle = page.getByTestId('section-handle-switches');
  const target = page.locator('[data-section="locomotives"] .fvu-section-header');
  const from = (await handle.boundingBox())!;
  const to = (await target.boundingBox())!;
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
  await page.mouse.down();
  // Past the 5 px that start a drag, then in steps onto the target.
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 - 10, { steps: 3 });
  await page.mouse.move(to.x + 20, to.y + to.height / 2 - 4, { steps: 12 });
  await page.mouse.up();
  await expect.poll(() => sectionOrder(page)).toEqual(['switches', 'locomotives', 'trains', ...before.slice(3)]);
  await app.reload();
  expect(await sectionOrder(page)).toEqual(['switches', 'locomotives', 'trains', ...before.slice(3)]);
});

test('the keyboard moves a section one place: Space, ArrowDown, Space on its handle', async ({ app, page }) => {
  await app.open();
  const before = await sectionOrder(page);
  const handle = page.getByTestId('section-handle-locomotives');
  await handle.focus();
  await page.keyboard.press('Space');
  // Each key acts once the drag has measured the sections and moved.
  await expect(handle).toHaveAttribute('aria-pressed', 'true');
  // The sections are measured in the frames after the drag starts; a key
  // before that finds nothing to move over.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await page.keyboard.press('ArrowDown');
  await expect(page.locator('[data-section="trains"]')).toHaveAttribute('style', /translate3d\(0px, -/);
  await page.keyboard.press('Space');
  await expect.poll(() => sectionOrder(page)).toEqual([before[1], before[0], ...before.slice(2)]);
});

test('hiding every section leaves "show all", which brings the nine back in canonical order', async ({ app, page }) => {
  await app.open();
  for (const id of await sectionOrder(page)) {
    await page.locator(`[data-section="${id}"] .fvu-section-header`).hover();
    await page.getByTestId(`section-hide-${id}`).click();
  }
  await expect(page.locator('[data-section]')).toHaveCount(0);
  await page.getByTestId('sidebar-show-all').click();
  expect(await sectionOrder(page)).toEqual([...SECTION_IDS]);
  await expect(page.getByTestId('sidebar-show-all')).toHaveCount(0);
});

test('a mini icon of the folded side bar opens it and glides the section to the top', async ({ app, page }) => {
  // Sensors near the top, so that enough of the list follows it to bring it up.
  const order = ['locomotives', 'sensors', 'trains', 'blocks', 'switches', 'travelRequests', 'baseboard', 'library', 'scenery'];
  await page.addInitScript((items) => {
    if (localStorage.getItem('ferrovanta_sidebar_items') !== null) return;
    localStorage.setItem('ferrovanta_sidebar_items', JSON.stringify(items.map((id) => ({ id, isExpanded: true }))));
  }, order);
  await app.open();
  await app.loadFixture('small-layout.fvx');
  await page.locator('[data-section="sensors"] .fvu-section-header').click(); // fold it first
  await expect(page.locator('[data-section="sensors"]')).toHaveAttribute('data-expanded', 'false');
  await page.getByTestId('sidebar-collapse').click();
  await expect(page.getByTestId('sidebar')).toHaveAttribute('data-collapsed', 'true');
  await app.shot('sidebar-collapsed');
  await page.getByTestId('mini-sensors').click();
  await expect(page.locator('[data-section="sensors"]')).toHaveAttribute('data-expanded', 'true');
  await page.waitForTimeout(1200); // the 350 ms delay and the 800 ms glide, as the user sees it
  const offset = await page.evaluate(() => {
    const area = document.querySelector('[data-testid="sidebar-scroll"]')!.getBoundingClientRect();
    const section = document.querySelector('[data-section="sensors"]')!.getBoundingClientRect();
    return section.top - area.top;
  });
  expect(Math.abs(offset - 16)).toBeLessThanOrEqual(1);
});

test('cards: a turnout switches, a sensor badge toggles unless something is being created', async ({ app, bridge, page }) => {
  // Answered and recorded here, so the layout stays as it was loaded.
  await bridge.answer('activate_track_next_path', null);
  await bridge.answer('toggle_sensor', null);
  await openLayout(app);

  await expect(page.locator('[data-testid^="turnout-card-"]')).toHaveCount(2, { timeout: STARTUP_READ_TIMEOUT_MS });
  await page.getByTestId('turnout-next-2').click();
  await expect.poll(() => bridge.calls('activate_track_next_path')).toEqual([{ command: 'activate_track_next_path', args: { id: 2 } }]);

  await expect(page.locator('[data-testid^="block-card-"]')).toHaveCount(2);
  // The saved flag is not trusted: at load the back end works occupancy out
  // again, and in Simulation nothing stands on block 1.
  await expect(page.getByTestId('block-card-1')).toHaveAttribute('data-state', 'free');
  await expect(page.getByTestId('sensor-card-2')).toContainText(/No block/);

  await page.getByTestId('sensor-badge-0').click();
  await expect.poll(() => bridge.calls('toggle_sensor')).toEqual([{ command: 'toggle_sensor', args: { id: 0 } }]);

  await page.getByTestId('section-add-blocks').click();
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-creation-mode', 'block');
  await page.getByTestId('sensor-badge-1').click();
  await page.waitForTimeout(300);
  expect(bridge.calls('toggle_sensor')).toHaveLength(1);
  await app.shot('frame-dark');

  // A turnout as laid: the badge numbers its active path within the piece; the
  // catalogue's path id (a 53-bit hash) stays in the card's tooltip.
  await app.loadFixture('view-layout.fvx');
  const track = (await app.host.invoke('get_track', { id: 2 })).value as { active_path_id: number; definition: number };
  const piece = (await app.host.invoke('get_track_definition', { id: track.definition })).value as { paths: number[] };
  const place = piece.paths.indexOf(track.active_path_id) + 1;
  expect(place).toBeGreaterThan(0);
  await expect(page.getByTestId('turnout-path-2')).toHaveText(`Path ${place}`, { timeout: STARTUP_READ_TIMEOUT_MS });
  await expect(page.getByTestId('turnout-card-2')).toHaveAttribute('title', `Path #${track.active_path_id}`);
  const switches = page.locator('[data-section="switches"]');
  await switches.screenshot({ path: join(ARTIFACTS, 'turnout-card-en.png') });
  await app.host.chooseMenu('lang_fr');
  await expect(page.getByTestId('turnout-path-2')).toHaveText(`Chemin ${place}`);
  await switches.screenshot({ path: join(ARTIFACTS, 'turnout-card-fr.png') });
  await app.host.chooseMenu('lang_en');
});

test('the View menu hides scenery: the flag is kept and sent at start, the menu follows', async ({ app, host, page }) => {
  await app.open();
  await expect.poll(() => app.callsOf('sync_scenery_visibility').map((call) => call.args)).toEqual([{ visible: true }]);
  await host.chooseMenu('toggle_scenery');
  await expect.poll(() => page.evaluate(() => localStorage.getItem('ferrovanta-scenery-shown'))).toBe('false');
  const calls = app.calls.length;
  await app.reload();
  const afterReload = app.calls.slice(calls).filter((call) => call.command === 'sync_scenery_visibility');
  expect(afterReload.map((call) => call.args)).toEqual([{ visible: false }]);
  const item = findMenuItem(await host.shell('menu'), 'toggle_scenery');
  expect(item?.checked).toBe(false);
});

test('the frame fills the window: no page scroll bar at 1280 × 800 and 1024 × 640', async ({ app, page }) => {
  await app.open();
  // The status bar's clock moves on by itself, with nothing else changing.
  const clock = page.getByTestId('status-clock');
  await expect(clock).not.toHaveText((await clock.textContent()) ?? '');
  for (const size of [{ width: 1280, height: 800 }, { width: 1024, height: 640 }]) {
    await page.setViewportSize(size);
    const layout = await page.evaluate(() => {
      const root = document.scrollingElement!;
      const main = document.querySelector('.fvu-main')!.getBoundingClientRect();
      // The log console and its resize bar sit between the view and the status bar.
      const parts = ['.fvu-app-header', '[data-testid="track-view-container"]', '.fvu-status-bar', '.fvu-console-resize', '.fvu-console-area'].map(
        (selector) => document.querySelector(selector)?.getBoundingClientRect().height ?? 0,
      );
      return {
        scrolls: root.scrollHeight > root.clientHeight || root.scrollWidth > root.clientWidth,
        mainHeight: main.height,
        parts,
      };
    });
    expect(layout.scrolls, `page scroll bar at ${size.width} × ${size.height}`).toBe(false);
    expect(layout.mainHeight).toBe(size.height);
    expect(Math.abs(layout.parts.reduce((sum, height) => sum + height, 0) - layout.mainHeight)).toBeLessThanOrEqual(1);
    expect(layout.parts[1]).toBeGreaterThan(size.height / 2);
  }
});

test('the light theme', async ({ app, page }) => {
  await page.addInitScript(() => localStorage.setItem('ferrovanta-theme', 'light'));
  await openLayout(app);
  await expect(page.locator('html')).toHaveAttribute('data-theme', 'light');
  // The turnouts wait for the catalogue.
  await expect(page.locator('[data-testid^="turnout-card-"]')).toHaveCount(2, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.shot('frame-light');
});
