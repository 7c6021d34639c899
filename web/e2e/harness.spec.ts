// The browser suite's own parts: the fixture project, the stand-in answers and
// the test hook object.

import { expect, test } from './harness';

test('the small fixture layout loads through load_project', async ({ app, host }) => {
  await app.open();
  await app.loadFixture('small-layout.fvx');
  const count = async (command: string) => ((await host.invoke(command)).value as unknown[]).length;
  expect(await count('get_all_tracks')).toBe(3);
  expect(await count('get_all_blocks')).toBe(2);
  expect(await count('get_all_sensors')).toBe(3);
  const metadata = (await host.invoke('get_project_metadata')).value as { name: string };
  expect(metadata.name).toBe('Small layout');
});

test('the mock bridge answers and records a listed command, the rest reach the back end', async ({ app, bridge, page }) => {
  await bridge.answer('toggle_sensor', null);
  await bridge.answer('activate_track_next_path', null, { error: { key: 'errors.turnout_toggle', params: {} } });
  await app.open();
  app.expectProblem(/status of 400/);
  const status = (command: string, args: unknown) =>
    page.evaluate(
      async ([name, body]) =>
        (await fetch(`/invoke/${name}`, { method: 'POST', body: JSON.stringify(body), credentials: 'same-origin' })).status,
      [command, args] as const,
    );
  expect(await status('toggle_sensor', { id: 4 })).toBe(200);
  expect(await status('activate_track_next_path', { id: 1 })).toBe(400);
  expect(bridge.calls()).toEqual([
    { command: 'toggle_sensor', args: { id: 4 } },
    { command: 'activate_track_next_path', args: { id: 1 } },
  ]);
  expect(app.callsOf('get_project_metadata').length).toBeGreaterThan(0);
});

test('the test hook exists only when the page is opened with the test parameter', async ({ app, page }) => {
  await app.open({ test: false });
  expect(await page.evaluate(() => 'ferrovantaTestHook' in window || '__ferrovantaTest' in window)).toBe(false);
  await page.goto(`${app.host.origin}/?test=1`);
  await app.waitForSnapshot(1);
  expect(await page.evaluate(() => typeof window.__ferrovantaTest?.confirm)).toBe('function');
});
