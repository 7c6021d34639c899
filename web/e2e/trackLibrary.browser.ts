// The track library section against the real back end's catalogue: search,
// pills, the count, and a card taken in hand.

import { expect, STARTUP_READ_TIMEOUT_MS, test } from './harness';

test('search and pills narrow the library; a card is taken in hand', async ({ app, page }) => {
  await app.open();
  const library = page.getByTestId('track-library');
  await expect(library).toBeVisible({ timeout: STARTUP_READ_TIMEOUT_MS });
  const cards = library.locator('[data-testid^="library-card-"]');
  const total = await cards.count();
  expect(total).toBeGreaterThan(100);
  await expect(page.getByTestId('library-count')).toContainText(String(total));

  // "c-track" finds the series "C Track"; every card found carries its badge.
  await page.getByTestId('library-search').fill('c-track');
  await expect.poll(() => cards.count()).toBeLessThan(total);
  const found = await cards.count();
  expect(found).toBeGreaterThan(10);
  expect(await library.locator('.fvu-library-card', { hasText: 'C Track' }).count()).toBe(found);

  // A type pill narrows further; the count follows.
  await page.getByTestId('library-type-Turnout').click();
  await expect.poll(() => cards.count()).toBeLessThan(found);
  const turnouts = await cards.count();
  await expect(page.getByTestId('library-count')).toContainText(String(turnouts));

  // A brand without series hides the series pills.
  await page.getByTestId('library-search').fill('');
  await page.getByTestId('library-type-all').click();
  await page.getByTestId('library-brand-Fleischmann').click();
  await expect(library.locator('[data-testid^="library-series-"]')).toHaveCount(0);
  await page.getByTestId('library-brand-all').click();
  await page.getByTestId('library-search').fill('c-track');
  await page.getByTestId('library-type-Turnout').click();
  await page.getByTestId('library-search').evaluate((node) => node.scrollIntoView({ block: 'start' }));
  await app.shot('library-filtered');

  const first = cards.first();
  await first.click();
  await expect(first).toHaveAttribute('data-selected', 'true');
  expect(await app.page.evaluate(() => document.querySelector('[data-testid="interaction-hint-badge"]')?.textContent ?? '')).toContain('Alt');
});
