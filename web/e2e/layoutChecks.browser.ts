// The layout checks on a loaded project against the real back end: a step
// between two raised tracks and a flexible curve tighter than the minimum are
// marked in the view and listed in the status bar, a click selects their
// tracks, Manual mode hides them; a chain of tracks with a real length carries
// a label that selects the chain.

import { expect, STARTUP_READ_TIMEOUT_MS, test, type App } from './harness';

async function openFixture(app: App): Promise<void> {
  await app.open();
  await app.waitForStartupRead();
  await app.loadFixture('layout-checks.fvx');
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await app.page.getByTestId('view-2d').click();
  const fits = await app.hook<number>('fitsDone');
  await app.page.getByTestId('fit-view').click();
  await expect.poll(() => app.hook<number>('fitsDone')).toBeGreaterThan(fits);
  await app.hook('nextFrame');
}

const selected = async (app: App) => (await app.hook<{ tracks: number[] }>('picked')).tracks.slice().sort((a, b) => a - b);

test('issues are marked in the view and listed in the status bar; a click selects their tracks; Manual mode hides them', async ({ app, page }) => {
  await openFixture(app);
  const markers = page.getByTestId('elevation-warning');
  await expect(page.locator('[data-testid="elevation-warning"][data-issue="step:1,2"]')).toHaveCount(1);
  await expect(page.locator('[data-testid="elevation-warning"][data-issue="tight_curve:3"]')).toHaveCount(1);
  await expect(markers).toHaveCount(2);
  await expect(page.locator('[data-issue="step:1,2"]').first()).toHaveAttribute('title', /Step of 1 mm between 1 and 2/);

  await page.getByTestId('layout-issues').click();
  await expect(page.getByTestId('layout-issues')).toHaveText(/2 issues/);
  const list = page.getByTestId('layout-issue');
  await expect(list).toHaveCount(2);
  await expect(page.locator('[data-testid="layout-issue"][data-issue="tight_curve:3"]')).toHaveText(/radius 100 mm is tighter than 188 mm \(N\)/);
  await app.shot('layout-issues');
  await page.locator('[data-testid="layout-issue"][data-issue="step:1,2"]').click();
  await expect.poll(() => selected(app)).toEqual([1, 2]);

  // The list stays open for the next issue; Escape closes it; a marker's click selects too.
  await expect(page.getByTestId('layout-issues-list')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('layout-issues-list')).toHaveCount(0);
  await page.locator('[data-testid="elevation-warning"][data-issue="tight_curve:3"]').click();
  await expect.poll(() => selected(app)).toEqual([3]);

  await page.getByTestId('mode-manual').click();
  await expect(markers).toHaveCount(0);
  await expect(page.getByTestId('layout-issues')).toHaveCount(0);
  expect(app.unexpectedProblems()).toEqual([]);
});

test('a chain of tracks with a real length is labelled, and its label selects the chain', async ({ app, page }) => {
  await openFixture(app);
  const label = page.getByTestId('real-length-label-4');
  await expect(label).toBeVisible();
  await expect(label).toHaveText(/625 mm\s*×2/);
  await expect(label).toHaveAttribute('title', /3 tracks: real length 625 mm, drawn 313 mm/);
  await label.click();
  await expect.poll(() => selected(app)).toEqual([4, 5, 6]);
  expect(app.unexpectedProblems()).toEqual([]);
});
