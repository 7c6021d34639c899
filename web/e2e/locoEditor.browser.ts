// The locomotive and train panels in Chromium against the real headless host,
// with e2e/fixtures/loco-editor.fvx: a loop of twelve HO curves (tracks 0–11),
// blocks West (tracks 1–3) and East (7–9), "Crocodile" (0, address 3) heading
// the train "Goods" with two wagons in West, "Shunter" (1, address 7) and
// "Twin" (2, address 3) off the layout. The project opens in Edit mode.

import { expect, STARTUP_READ_TIMEOUT_MS, test, type App, type Host } from './harness';

interface Position {
  track_id: number;
  path_id: number;
  abscissa: number;
}

interface LocoView {
  id: number;
  name: string;
  address: number;
  status: unknown;
  position: Position;
  forward_direction: boolean;
  functions: { f_num: number; func_type: string }[];
  active_functions: number[];
}

interface TrainView {
  id: number;
  name: string;
  composition: { type: string; id?: number; length_mm?: number; representation?: { color?: string } }[];
  cruise_speed: number | null;
  vehicles: { position: Position }[];
}

async function value<T>(host: Host, command: string, args: Record<string, unknown> = {}): Promise<T> {
  const reply = await host.invoke(command, args);
  expect(reply.status, `${command}: ${JSON.stringify(reply.value)}`).toBe(200);
  return reply.value as T;
}

const loco = (host: Host, id: number) => value<LocoView | null>(host, 'get_locomotive', { id });
const trains = (host: Host) => value<TrainView[]>(host, 'get_all_trains');
const trainOf = async (host: Host, locoId: number) => (await trains(host)).find((train) => train.composition.some((v) => v.type === 'Locomotive' && v.id === locoId));

async function openLayout(app: App): Promise<void> {
  await app.open();
  await app.loadFixture('loco-editor.fvx');
  await app.waitForStartupRead();
  const snapshot = await app.snapshotVersion();
  await expect(app.page.locator(`.fvu-layout-view[data-scene-drawn="${snapshot}"]`)).toHaveCount(1, { timeout: STARTUP_READ_TIMEOUT_MS });
  await expect(app.page.getByTestId('view-loading')).toHaveCount(0);
  await planLeftOfPanel(app);
}

/** The loop in plan, in the part of the view the properties panel leaves free. */
async function planLeftOfPanel(app: App): Promise<void> {
  await app.hook('setView3D', false);
  await app.hook('lookAt', [2.9, 3.6, 50], [2.9, 3.6, 0], 60);
}

const since = (app: App, mark: number, commands: string[]) => app.calls.slice(mark).filter((call) => commands.includes(call.command));

test('the locomotive panel creates, places, edits, tests functions, deletes and takes locomotives off the layout', async ({ app, host, page }) => {
  await openLayout(app);
  const panel = page.getByTestId('loco-editor');

  // A new locomotive: the proposed name, typed over; the form's values go to the back end.
  await page.getByTestId('section-add-locomotives').click();
  await expect(page.getByTestId('loco-name')).toHaveValue('Locomotive 1');
  await page.getByTestId('loco-name').fill('Pacific');
  await page.getByTestId('loco-address').fill('12');
  await expect(page.getByTestId('loco-block-chip')).toHaveText('Off the layout');
  await app.shot('loco-editor');
  await app.hook('setTheme', 'light');
  await app.shot('loco-editor-light');
  await app.hook('setTheme', 'dark');
  await host.chooseMenu('lang_fr');
  await expect(page.getByTestId('loco-save')).toHaveText('Créer la locomotive');
  await app.shot('loco-editor-fr');
  await host.chooseMenu('lang_en');
  await page.getByTestId('loco-save').click();
  await expect(panel).toHaveCount(0);
  const [create] = app.callsOf('create_locomotive');
  expect(create.args).toEqual({
    name: 'Pacific',
    address: 12,
    forwardDirection: true,
    scale: 'HO',
    speedSteps: 28,
    maxSpeed: 200,
    calibrationTable: [],
    functions: [{ f_num: 0, label: 'Lights', func_type: 'Toggle', icon: 'Lightbulb', show_number: true }],
    representation: { type: 'Default', color: '#6b7280' },
    lengthMm: 230,
    decoderReversed: false,
    gradeSensitivity: 5,
  });
  expect(app.callsOf('assign_locomotive')).toHaveLength(0);
  const pacific = (await loco(host, 3))!;
  expect(pacific).toMatchObject({ name: 'Pacific', address: 12, status: 'OffNetwork' });
  expect((await trainOf(host, 3))?.composition).toEqual([{ type: 'Locomotive', id: 3, reversed: false }]);

  // Placed from the view: the blue ghost follows the pointer, Space turns it, a click fills the form.
  await page.getByTestId('loco-card-3').click();
  await expect(panel).toHaveAttribute('data-loco-id', '3');
  await page.getByTestId('loco-select-from-view').click();
  const point = (await app.hook<{ x: number; y: number }>('screenPoint', 7, null, 0.5))!;
  await page.mouse.move(point.x, point.y - 20);
  await page.mouse.move(point.x, point.y, { steps: 3 });
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).not.toBeNull();
  await page.keyboard.press(' ');
  await page.mouse.click(point.x, point.y);
  await expect(page.getByTestId('loco-select-from-view')).toHaveAttribute('aria-pressed', 'false');
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).toBeNull();
  await expect.poll(() => app.hook('vehiclePoint', 'pending')).not.toBeNull();
  await expect(page.getByTestId('loco-track')).toHaveValue('7');
  await expect(page.getByTestId('loco-block-chip')).toHaveText('East');
  expect(app.callsOf('assign_locomotive')).toHaveLength(0);
  await page.getByTestId('loco-save').click();
  await expect(panel).toHaveCount(0);
  const [assign] = app.callsOf('assign_locomotive');
  expect(assign.args).toMatchObject({ locoId: 3, forward: false, pos: { track_id: 7 } });
  const placed = (await loco(host, 3))!;
  expect(placed.status).toBe('Stopped');
  expect(placed.forward_direction).toBe(false);
  expect((await trainOf(host, 3))!.vehicles[0].position.track_id).toBe(7);

  // Manual mode: a stored locomotive goes where it is picked at once.
  await page.getByTestId('mode-manual').click();
  await page.getByTestId('loco-card-1').click();
  await expect(panel).toHaveAttribute('data-loco-id', '1');
  await page.getByTestId('loco-select-from-view').click();
  const far = (await app.hook<{ x: number; y: number }>('screenPoint', 10, null, 0.5))!;
  await page.mouse.move(far.x, far.y - 20);
  await page.mouse.move(far.x, far.y, { steps: 3 });
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).not.toBeNull();
  await page.mouse.click(far.x, far.y);
  await expect.poll(() => app.callsOf('assign_locomotive').length).toBe(2);
  expect(app.callsOf('assign_locomotive')[1].args).toMatchObject({ locoId: 1, forward: true, pos: { track_id: 10 } });
  await expect(page.getByTestId('loco-editor-track')).toHaveText('10');
  expect((await loco(host, 1))!.position.track_id).toBe(10);

  // A function switched on from the side-bar card lights the panel's key; its click switches it off.
  await page.getByTestId('loco-expand-1').click();
  await page.getByTestId('loco-function-1-0').click();
  await expect(page.getByTestId('loco-editor-fkey-0')).toHaveAttribute('data-active', 'true');
  await page.getByTestId('loco-editor-fkey-0').click();
  await expect.poll(() => app.callsOf('set_locomotive_function').at(-1)?.args).toEqual({ id: 1, index: 0, active: false });
  await expect(page.getByTestId('loco-editor-fkey-0')).not.toHaveAttribute('data-active', 'true');
  await page.getByTestId('loco-expand-1').click();

  // Auto mode: placing the Twin where the Goods train stands is refused, and nothing moves.
  await page.getByTestId('mode-auto').click();
  await page.getByTestId('loco-card-2').click();
  await page.getByTestId('loco-assign').click();
  await expect(page.getByTestId('loco-assign')).toHaveAttribute('data-assist', 'loco-place');
  await expect(page.getByTestId('loco-assign')).toHaveAttribute('data-assist-loco', '2');
  const west = (await app.hook<{ x: number; y: number }>('screenPoint', 1, null, 0.4))!;
  await page.mouse.move(west.x, west.y - 20);
  await page.mouse.move(west.x, west.y, { steps: 3 });
  await expect.poll(() => app.hook('vehiclePoint', 'ghost')).not.toBeNull();
  app.expectProblem(/status of 400/);
  await page.mouse.click(west.x, west.y);
  await expect(page.locator('dialog')).toContainText('The locomotive could not be placed');
  await expect(page.locator('dialog')).toContainText('Block West is already reserved by locomotive Goods');
  await page.getByTestId('dialog-confirm').click();
  expect((await loco(host, 2))!.status).toBe('OffNetwork');

  // Functions: F5 momentary added and dragged first; the order stays after the save; its key is pressed and left.
  await page.getByTestId('mode-edit').click();
  await page.getByTestId('loco-card-3').click();
  await expect(panel).toHaveAttribute('data-loco-id', '3');
  await page.getByTestId('loco-function-number').fill('5');
  await page.getByTestId('loco-function-type').selectOption('Momentary');
  await page.getByTestId('loco-function-label').fill('Horn');
  await page.getByTestId('loco-function-commit').click();
  const grip = (await page.getByTestId('loco-function-row-5-grip').boundingBox())!;
  const first = (await page.getByTestId('loco-function-row-0').boundingBox())!;
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2, grip.y - 10, { steps: 4 });
  await page.mouse.move(grip.x + grip.width / 2, first.y + 2, { steps: 6 });
  await page.mouse.up();
  const rows = page.locator('[data-testid^="loco-function-row-"]:not([data-testid$="-grip"])');
  await expect(rows.first()).toHaveAttribute('data-testid', 'loco-function-row-5');
  await page.getByTestId('loco-save').click();
  await expect(panel).toHaveCount(0);
  expect((await loco(host, 3))!.functions.map((fn) => fn.f_num)).toEqual([5, 0]);
  await page.getByTestId('loco-card-3').click();
  await expect(rows.first()).toHaveAttribute('data-testid', 'loco-function-row-5');
  const key = (await page.getByTestId('loco-editor-fkey-5').boundingBox())!;
  await page.mouse.move(key.x + key.width / 2, key.y + key.height / 2);
  await page.mouse.down();
  await expect.poll(async () => (await loco(host, 3))!.active_functions).toEqual([5]);
  await page.mouse.move(key.x + key.width / 2, key.y + 80, { steps: 3 });
  await expect.poll(async () => (await loco(host, 3))!.active_functions).toEqual([]);
  await page.mouse.up();
  expect(app.callsOf('set_locomotive_function').slice(2).map((call) => call.args)).toEqual([
    { id: 3, index: 5, active: true },
    { id: 3, index: 5, active: false },
  ]);

  // Calibration: a point past the top step of fewer speed steps is marked and blocks the save.
  await page.getByText('Driving').click();
  await page.getByText('Speed calibration').click();
  await page.getByTestId('loco-calibration-step').fill('20');
  await page.getByTestId('loco-calibration-speed').fill('40');
  await page.getByTestId('loco-calibration-add').click();
  await page.getByTestId('loco-calibration-step').fill('27');
  await page.getByTestId('loco-calibration-speed').fill('55');
  await page.getByTestId('loco-calibration-add').click();
  await expect(page.getByTestId('loco-save')).toBeEnabled();
  await page.getByRole('radio', { name: '14' }).click();
  await expect(page.getByTestId('loco-calibration-row-20')).toHaveAttribute('data-invalid', 'true');
  await expect(page.getByTestId('loco-calibration-row-27')).toHaveAttribute('data-invalid', 'true');
  await expect(page.getByTestId('loco-save')).toBeDisabled();
  await page.getByTestId('loco-calibration').scrollIntoViewIfNeeded();
  await app.shot('loco-calibration');
  await page.getByTestId('loco-calibration-add').click();
  await expect(page.getByTestId('loco-calibration-error')).toHaveText('The highest step is 14');

  // Deleted after its confirmation; another taken off the layout.
  await page.locator('.fvu-delete-button').click();
  await expect(page.locator('dialog')).toContainText('Delete locomotive "Pacific"?');
  await page.getByTestId('dialog-confirm').click();
  await expect(panel).toHaveCount(0);
  expect(await loco(host, 3)).toBeNull();
  await page.getByTestId('loco-card-1').click();
  await page.getByTestId('loco-remove-from-network').click();
  await page.getByTestId('dialog-confirm').click();
  await expect.poll(async () => (await loco(host, 1))!.status).toBe('OffNetwork');
});

test('the train panel composes a train, previews it in the view and saves name, composition and cruise speed', async ({ app, host, page }) => {
  await openLayout(app);
  // The 3D overview, fitted before a panel covers the header, turned so that the train stands clear of the panel.
  await app.hook('setView3D', true);
  const fits = await app.hook<number>('fitsDone');
  await page.getByTestId('fit-view').click();
  await expect.poll(async () => (await app.hook('nextFrame'), await app.hook<number>('fitsDone'))).toBeGreaterThan(fits);
  await app.hook('orbit', Math.PI * 0.8);
  const overview = (await app.hook<{ position: [number, number, number]; target: [number, number, number] }>('cameraState'))!;
  await planLeftOfPanel(app);
  const panel = page.getByTestId('train-editor');
  const vehicles = page.locator('[data-testid^="train-vehicle-"]:not([data-testid$="-grip"])');

  // A lone locomotive cannot be removed from its train.
  await page.getByTestId('train-card-2').click();
  await expect(panel).toBeVisible();
  await expect(vehicles).toHaveCount(1);
  await expect(page.getByTestId('train-remove-0')).toHaveCount(0);

  // Goods: a wagon added, duplicated, and the copy dragged to the front; the preview follows the last change.
  await page.getByTestId('train-card-0').click();
  await expect(vehicles).toHaveCount(3);
  await expect(page.getByTestId('train-remove-0')).toHaveCount(0);
  await page.getByTestId('train-add-wagon').click();
  await page.getByTestId('train-duplicate-3').click();
  await expect(vehicles).toHaveCount(5);
  const grip = (await page.getByTestId('train-vehicle-4-grip').boundingBox())!;
  const front = (await page.getByTestId('train-vehicle-0').boundingBox())!;
  await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
  await page.mouse.down();
  await page.mouse.move(grip.x + grip.width / 2, grip.y - 10, { steps: 4 });
  await page.mouse.move(grip.x + grip.width / 2, front.y + 2, { steps: 8 });
  await page.mouse.up();
  await expect(page.getByTestId('train-vehicle-0')).toContainText('Wagon');
  await expect(page.getByTestId('train-remove-1')).toHaveCount(0);
  const wanted = ['Wagon', 'Locomotive', 'Wagon', 'Wagon', 'Wagon'];
  await expect.poll(() => (app.callsOf('preview_train_composition').at(-1)?.args.composition as { type: string }[] | undefined)?.map((v) => v.type)).toEqual(wanted);
  expect(app.callsOf('preview_train_composition').length).toBeLessThanOrEqual(3);
  await expect.poll(() => app.hook('vehiclePoint', 'preview.P0')).not.toBeNull();
  // Drawn where nothing stood, in the preview's highlight over the wagon's brown
  // (read again until the newest preview's frame is in: on a loaded machine
  // the reply for the reordered train can come a frame or two late).
  const highlighted = (pixels: number[][]) => pixels.some(([r, g, b]) => g > r + 20 && b > r + 20 && r > 60);
  let pixels: number[][] = [];
  await expect
    .poll(
      async () => {
        await app.hook('nextFrame');
        const ghost = (await app.hook<{ x: number; y: number }>('vehiclePoint', 'preview.P0'))!;
        pixels = await page.evaluate(({ x, y }) => (window as unknown as { __ferrovantaTest: { pixels(x: number, y: number, r: number): number[][] } }).__ferrovantaTest.pixels(x, y, 2), ghost);
        return highlighted(pixels);
      },
      { message: "the front wagon's preview", timeout: 15_000 },
    )
    .toBe(true);
  await app.shot('composition-preview-2d');
  expect(highlighted(pixels), `the front wagon's preview: ${JSON.stringify(pixels.slice(0, 6))}`).toBe(true);
  await app.hook('setView3D', true);
  await app.hook('lookAt', overview.position, overview.target);
  await app.shot('composition-preview-3d');
  await planLeftOfPanel(app);

  // The Twin shares the Crocodile's address: reversed in the train, it runs against it.
  await page.getByTestId('train-add-locomotive').click();
  await page.getByRole('option', { name: 'Twin' }).click();
  await expect(vehicles).toHaveCount(6);
  await expect(page.getByTestId('train-shared-address')).toContainText('Crocodile, Twin share DCC address 3');
  await expect(page.getByTestId('train-shared-direction')).toHaveCount(0);
  await page.getByTestId('train-reversed-5').locator('label').click();
  await expect(page.getByTestId('train-shared-direction')).toBeVisible();

  // Renamed, a cruise speed refused, then typed with a comma; saved in order.
  await page.getByTestId('train-name').fill('Mixed');
  await page.getByTestId('train-cruise').fill('0');
  await expect(panel).toContainText('Enter a positive speed');
  await expect(page.getByTestId('train-save')).toBeDisabled();
  await page.getByTestId('train-cruise').fill('45,5');
  await app.shot('train-editor');
  const mark = app.calls.length;
  await page.getByTestId('train-save').click();
  await expect(panel).toHaveCount(0);
  expect(since(app, mark, ['set_train_name', 'set_train_composition', 'set_train_cruise_speed']).map((call) => call.command)).toEqual(['set_train_name', 'set_train_composition', 'set_train_cruise_speed']);
  await expect.poll(() => app.hook('vehiclePoint', 'preview.P0')).toBeNull();
  const mixed = (await trains(host)).find((train) => train.id === 0)!;
  expect(mixed.name).toBe('Mixed');
  expect(mixed.composition.map((v) => v.type)).toEqual([...wanted, 'Locomotive']);
  expect(mixed.cruise_speed).toBeCloseTo(45.5 / (87 * 0.0036), 3);
  await page.getByTestId('train-card-0').click();
  await expect(page.getByTestId('train-cruise')).toHaveValue('45.5');
  await page.getByTestId('train-cruise').fill('');
  await page.getByTestId('train-save').click();
  await expect(panel).toHaveCount(0);
  expect(app.callsOf('set_train_cruise_speed').at(-1)!.args).toEqual({ trainId: 0, speed: null });

  // Manual mode: the composition is only shown, the cruise speed is still saved.
  await page.getByTestId('mode-manual').click();
  await page.getByTestId('train-card-0').click();
  await expect(panel).toContainText('The composition can be changed in Edit mode only.');
  await expect(page.locator('[data-testid$="-grip"]')).toHaveCount(0);
  await expect(page.getByTestId('train-add-wagon')).toHaveCount(0);
  await page.getByTestId('train-cruise').fill('30');
  await page.getByTestId('train-save').click();
  await expect(panel).toHaveCount(0);
  expect(app.callsOf('set_train_cruise_speed').at(-1)!.args).toMatchObject({ trainId: 0 });
  await expect.poll(async () => (await trains(host)).find((train) => train.id === 0)!.cruise_speed).toBeCloseTo(30 / (87 * 0.0036), 3);
});
