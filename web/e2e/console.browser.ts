// The log console under the layout view: the back end's entries, the filters,
// hiding it from the View menu, and what survives a reload.

import { expect, test } from './harness';

test('lists the back end’s log, filters it, and keeps filters and height across a reload', async ({ app, host, page }) => {
  await app.open();
  const console_ = page.getByTestId('log-console');
  await expect(console_).toBeVisible();
  expect(app.callsOf('sync_console_visibility')[0]?.args).toEqual({ visible: true });
  const rows = page.getByTestId('log-row');
  await expect(rows.filter({ hasText: 'Application starting...' })).toHaveCount(1);

  // An entry that arrives while the panel is open: a failed load logs an error.
  app.expectProblem(/load_project|400/);
  expect((await host.invoke('load_project', { path: `${host.dataDir}/missing.fvx` })).status).toBe(400);
  await expect(rows.filter({ has: page.locator('[data-severity="Error"]') }).first()).toBeVisible();

  await page.getByTestId('log-severity-info').click();
  await expect(rows.filter({ hasText: 'Application starting...' })).toHaveCount(0);
  await page.getByTestId('log-severity-all').click();
  await page.getByTestId('log-search').fill('STARTING');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText('Application starting...');
  await app.shot('console-filtered');

  // The source menu opens from a button near the window's bottom: it stays
  // inside the window, its last entry within reach, in either language.
  for (const lang of ['en', 'fr'] as const) {
    await host.chooseMenu(`lang_${lang}`);
    await expect(page.getByTestId('log-search')).toHaveAttribute('placeholder', lang === 'fr' ? /journal/i : /log/i);
    await page.getByTestId('log-sources').click();
    const menu = page.getByTestId('log-source-menu');
    await expect(menu).toBeVisible();
    const box = (await menu.boundingBox())!;
    const viewport = page.viewportSize()!;
    expect(box.y, 'top inside the window').toBeGreaterThanOrEqual(0);
    expect(box.y + box.height, 'bottom inside the window').toBeLessThanOrEqual(viewport.height);
    const last = menu.locator('.fvu-menu-item').last();
    await last.scrollIntoViewIfNeeded();
    const lastBox = (await last.boundingBox())!;
    expect(lastBox.y + lastBox.height).toBeLessThanOrEqual(Math.min(viewport.height, box.y + box.height) + 1);
    await app.shot(lang === 'en' ? 'console-source-menu' : 'console-source-menu-fr');
    await page.getByTestId('log-sources').click();
    await expect(menu).toHaveCount(0);
  }
  await host.chooseMenu('lang_en');

  // The panel's bar dragged upwards makes it taller.
  const bar = (await page.getByTestId('console-resize').boundingBox())!;
  const before = (await page.locator('.fvu-console-area').boundingBox())!.height;
  await page.mouse.move(bar.x + 200, bar.y + 2);
  await page.mouse.down();
  await page.mouse.move(bar.x + 200, bar.y - 100, { steps: 5 });
  await page.mouse.up();
  const after = (await page.locator('.fvu-console-area').boundingBox())!.height;
  expect(after).toBeGreaterThan(before + 80);


  await page.getByTestId('log-severity-debug').click();
  await app.reload();
  await expect(page.getByTestId('log-severity-debug')).toHaveAttribute('aria-pressed', 'false');
  await expect(page.getByTestId('log-severity-info')).toHaveAttribute('aria-pressed', 'true');
  expect(Math.abs((await page.locator('.fvu-console-area').boundingBox())!.height - after)).toBeLessThan(2);
  // The text filter lives only as long as the panel.
  await expect(page.getByTestId('log-search')).toHaveValue('');
});

test('hidden from the View menu: the back end is told and the panel unmounts', async ({ app, host, page }) => {
  await app.open();
  await expect(page.getByTestId('log-console')).toBeVisible();
  await host.chooseMenu('toggle_console');
  await expect(page.getByTestId('log-console')).toHaveCount(0);
  await expect.poll(() => app.callsOf('sync_console_visibility').map((call) => call.args.visible)).toEqual([true, false]);
  await host.chooseMenu('toggle_console');
  await expect(page.getByTestId('log-console')).toBeVisible();
  // Shown again, it reads the history anew.
  await expect.poll(() => app.callsOf('get_log_history').length).toBe(2);
});
