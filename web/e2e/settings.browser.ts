// The project settings form: what a save sends and stores, the keys it leaves
// to its fields, undo after a rename, and the command station part.

import type { Page } from '@playwright/test';
import { expect, test, type App, type Host } from './harness';

async function openSettings(app: App, host: Host, page: Page): Promise<void> {
  expect((await host.invoke('new_project')).status).toBe(200);
  await app.open();
  await page.getByTestId('project-settings').click();
  await expect(page.getByTestId('settings-name')).toBeVisible();
}

const metadata = async (host: Host) => (await host.invoke('get_project_metadata')).value as Record<string, unknown>;

test('name, speed unit and automatic speed are stored, and nothing else changes', async ({ app, host, page }) => {
  await openSettings(app, host, page);
  // A new project has no diverging limit: the empty field says so.
  await expect(page.getByTestId('settings-diverging-speed')).toHaveValue('');
  await expect(page.getByTestId('settings-diverging-speed')).toHaveAttribute('placeholder', 'No limit');
  const before = await metadata(host);
  await page.getByTestId('settings-name').fill('Harbour line');
  await page.getByTestId('settings-speed-unit').selectOption('MpH');
  await page.getByTestId('settings-auto-speed').fill('50');
  await page.getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form')).toHaveCount(0);

  const after = await metadata(host);
  expect(after.name).toBe('Harbour line');
  expect(after.speed_unit).toBe('MpH');
  // 50 mph at the project's scale, in model mm/s.
  const divisor = { HO: 87, N: 160, Z: 220 }[String(after.scale)] ?? 87;
  expect(after.auto_speed as number).toBeCloseTo((50 * 1.609) / (divisor * 0.0036), 6);
  const { name: _n, speed_unit: _s, auto_speed: _a, ...rest } = after;
  const { name: _n0, speed_unit: _s0, auto_speed: _a0, ...restBefore } = before;
  expect(rest).toEqual(restBefore);
  expect(app.callsOf('set_grade_limits')).toEqual([]);
  expect(app.callsOf('set_min_flex_radius')).toEqual([]);
});

test('Ctrl+Z in a field leaves the project alone; outside, it undoes the rename and the page reads again', async ({ app, host, page }) => {
  await openSettings(app, host, page);
  const original = (await metadata(host)).name;
  const name = page.getByTestId('settings-name');
  await name.fill('Renamed');
  await name.press('Control+z');
  expect(app.callsOf('undo')).toEqual([]);
  await name.fill('Renamed');
  await page.getByTestId('settings-save').click();
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', 'Renamed');

  const version = await app.snapshotVersion();
  await page.locator('body').press('Control+z');
  await app.waitForSnapshot(version + 1);
  expect(app.callsOf('undo')).toHaveLength(1);
  expect((await metadata(host)).name).toBe(original);
  await expect(page.locator('.fvu-app')).toHaveAttribute('data-project-name', String(original));
});

test('the command station: the kind switch, validation and the stored station', async ({ app, host, page }) => {
  const stations = { command_stations: [{ id: 'z21', kind: 'Z21', host: '192.168.0.111', port: 21105 }] };
  expect((await host.invoke('new_project')).status).toBe(200);
  expect((await host.invoke('update_hardware_config', { config: stations })).status).toBe(200);
  await app.open();
  await page.getByTestId('project-settings').click();

  await page.getByTestId('settings-station-kind').selectOption('ECoS');
  await expect(page.getByTestId('settings-station-id')).toHaveValue('ecos');
  await expect(page.getByTestId('settings-port')).toHaveValue('15471');
  await page.getByTestId('settings-host').fill('192.168 .0.2');
  await expect(page.getByTestId('settings-save')).toBeDisabled();
  await page.getByTestId('settings-host').fill('ecos.local');
  await app.shot('settings-station');
  await page.getByTestId('settings-save').click();
  await expect(page.getByTestId('settings-form')).toHaveCount(0);
  const stored = (await host.invoke('get_hardware_config')).value as { command_stations: unknown[] };
  expect(stored.command_stations).toEqual([{ id: 'ecos', kind: 'ECoS', host: 'ecos.local', port: 15471 }]);

  await page.getByTestId('project-settings').click();
  await page.getByTestId('settings-station-kind').selectOption('Lenz');
  await expect.poll(() => app.callsOf('list_serial_ports').length).toBeGreaterThan(0);
  await page.getByTestId('settings-serial-port').fill('/dev/ttyUSB0');
  await page.getByTestId('settings-xpressnet').fill('32');
  await expect(page.getByTestId('settings-form')).toContainText('The XpressNet address goes from 1 to 31.');
  await expect(page.getByTestId('settings-save')).toBeDisabled();
});
