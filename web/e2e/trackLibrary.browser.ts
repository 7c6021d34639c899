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

  // Long names wrap whole (the slip's angle stays in sight), and two pieces of
  // one name show their own references; in either language.
  for (const lang of ['en', 'fr'] as const) {
    await app.host.chooseMenu(`lang_${lang}`);
    await expect(page.getByTestId('library-type-all')).toHaveText(lang === 'fr' ? /Tou/ : /All/);
    await page.getByTestId('library-type-all').click();
    await page.getByTestId('library-brand-all').click();
    await page.getByTestId('library-search').fill('single-slip');
    await expect.poll(() => cards.count()).toBeGreaterThan(1);
    const names = library.locator('.fvu-library-name');
    const cut = await names.evaluateAll((list) =>
      list.filter((name) => name.scrollHeight > name.clientHeight + 1 || name.scrollWidth > name.clientWidth + 1).map((name) => name.textContent),
    );
    expect(cut, 'names cut short').toEqual([]);
    expect(await library.locator('.fvu-library-name', { hasText: /Single-slip turnout 10°$/ }).count()).toBeGreaterThan(0);
    await page.getByTestId('library-search').fill('Electric Turnout Left 24°');
    const twins = library.locator('.fvu-library-card', { hasText: 'Electric Turnout Left 24°' });
    await expect(twins).toHaveCount(2);
    expect((await twins.locator('.fvu-library-ref').allTextContents()).sort()).toEqual(['22249', '22253']);
    await page.getByTestId('library-search').fill('Code 55');
    await page.getByTestId('library-search').evaluate((node) => node.scrollIntoView({ block: 'start' }));
    await app.shot(lang === 'en' ? 'library-cards' : 'library-cards-fr');
  }
  await app.host.chooseMenu('lang_en');
  await page.getByTestId('library-search').fill('c-track');
  await page.getByTestId('library-type-Turnout').click();

  const first = cards.first();
  await first.click();
  await expect(first).toHaveAttribute('data-selected', 'true');
  expect(await app.page.evaluate(() => document.querySelector('[data-testid="interaction-hint-badge"]')?.textContent ?? '')).toContain('Alt');
});
