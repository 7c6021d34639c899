// The queued confirm and alert dialogs on the browser's own <dialog>: order,
// focus, Escape, the backdrop and keys kept from the page.

import { expect, test, type App } from './harness';

const answer = (app: App, ticket: number) => app.hook<boolean | null>('answer', ticket);

test('two confirms asked together are answered one after the other, each with its own answer', async ({ app, page }) => {
  await app.open();
  const first = await app.hook<number>('confirm', { title: 'First question', message: 'Keep the first?' });
  const second = await app.hook<number>('confirm', { title: 'Second question', message: 'Keep the second?' });
  const dialog = page.getByTestId('dialog');
  await expect(dialog).toContainText('First question');
  await page.getByTestId('dialog-confirm').click();
  await expect(dialog).toContainText('Second question');
  await page.getByTestId('dialog-cancel').click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(() => answer(app, first)).toBe(true);
  await expect.poll(() => answer(app, second)).toBe(false);
});

test('a danger confirm starts on its cancel button; Escape answers no', async ({ app, page }) => {
  await app.open();
  const ticket = await app.hook<number>('confirmDelete', 'Delete block "Platform"?');
  await expect(page.getByTestId('dialog-cancel')).toBeFocused();
  await expect(page.getByTestId('dialog')).toHaveAttribute('data-tone', 'danger');
  await app.shot('dialog-danger-confirm');
  await page.keyboard.press('Escape');
  await expect(page.getByTestId('dialog')).toHaveCount(0);
  await expect.poll(() => answer(app, ticket)).toBe(false);
});

test('the backdrop closes only for a press and a release both on it', async ({ app, page }) => {
  await app.open();
  const ticket = await app.hook<number>('confirm', { title: 'Backdrop', message: 'Click around me' });
  const panel = (await page.locator('.fvd-panel').boundingBox())!;
  const inside = { x: panel.x + panel.width / 2, y: panel.y + panel.height / 2 };
  const outside = { x: 10, y: 10 };

  await page.mouse.move(outside.x, outside.y);
  await page.mouse.down();
  await page.mouse.move(inside.x, inside.y, { steps: 5 });
  await page.mouse.up();
  await expect(page.getByTestId('dialog')).toBeVisible();

  await page.mouse.move(inside.x, inside.y);
  await page.mouse.down();
  await page.mouse.move(outside.x, outside.y, { steps: 5 });
  await page.mouse.up();
  await expect(page.getByTestId('dialog')).toBeVisible();

  await page.mouse.click(outside.x, outside.y);
  await expect(page.getByTestId('dialog')).toHaveCount(0);
  await expect.poll(() => answer(app, ticket)).toBe(false);
});

test('keys pressed inside a dialog never reach the window', async ({ app, page }) => {
  await app.open();
  await page.evaluate(() => {
    (window as unknown as { seenKeys: string[] }).seenKeys = [];
    window.addEventListener('keydown', (event) => (window as unknown as { seenKeys: string[] }).seenKeys.push(event.key));
  });
  await app.hook<number>('alert', { title: 'Keys', message: 'Type here' });
  await expect(page.getByTestId('dialog-confirm')).toBeFocused();
  await page.keyboard.press('z');
  await page.keyboard.press('Control+z');
  await page.keyboard.press('Delete');
  expect(await page.evaluate(() => (window as unknown as { seenKeys: string[] }).seenKeys)).toEqual([]);
  // Outside a dialog the same listener hears them.
  await page.getByTestId('dialog-confirm').click();
  await page.keyboard.press('z');
  expect(await page.evaluate(() => (window as unknown as { seenKeys: string[] }).seenKeys)).toEqual(['z']);
});
