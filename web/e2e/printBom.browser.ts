// The print layout and the bill of materials against the real back end: the
// dialogs open from the header, the menu and Ctrl+P; the list is copied,
// exported as CSV and printed; the plan is printed to PDF at actual size and
// measured on the paper, fitted to four sheets with assembly marks, and
// limited to one level; the options survive a reload.

import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, expect, test, type App, type Host } from './harness';

const OPTIONS_KEY = 'ferrovanta-print-options';

// The view fixture (a row of tracks, a turnout without address, a flexible
// piece, a block with two sensors, a ramp up to a second level, a baseboard),
// and, added with the commands, a row of four straights, a Peco turnout and a
// locomotive.
let prepared = false;
async function prepare(app: App, host: Host): Promise<void> {
  if (!prepared) {
    const loaded = await host.invoke('load_project', { path: host.fixturePath('view-layout.fvx') });
    expect(loaded.status).toBe(200);
    for (let i = 0; i < 4; i++) {
      const added = await host.invoke('add_track_instance', { vendor: 'Fleischmann', reference: '22203', position: { x: 104.2 * i, y: -80 }, rotation: 0 });
      expect(added.status, JSON.stringify(added.value)).toBe(200);
    }
    const peco = await host.invoke('add_track_instance', { vendor: 'Peco', reference: 'SL-E392F', position: { x: 300, y: 120 }, rotation: 0 });
    expect(peco.status, JSON.stringify(peco.value)).toBe(200);
    const loco = await host.invoke('create_locomotive', {
      name: 'BB 67001',
      address: 3,
      forwardDirection: true,
      scale: 'N',
      speedSteps: 128,
      maxSpeed: 200,
      calibrationTable: [],
      functions: [],
      representation: { type: 'Glb', model: 'BB67000' },
      lengthMm: 106.8,
    });
    expect(loco.status, JSON.stringify(loco.value)).toBe(200);
    prepared = true;
  }
  await app.open();
}

/** The page count and the page size in millimetres (Chromium rounds the points to whole CSS pixels). */
function pdf(file: string): { pages: number; width: number; height: number } {
  const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
  const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info)!;
  const mm = (points: string) => Math.round((Number(points) / 72) * 25.4 * 10) / 10;
  return { pages: Number(/Pages:\s+(\d+)/.exec(info)![1]), width: mm(width), height: mm(height) };
}

/** A page of a PDF in grey at 254 dpi (10 pixels a millimetre). */
function greyPage(file: string, page: number): { width: number; height: number; at: (x: number, y: number) => number } {
  const bytes = execFileSync('pdftoppm', ['-gray', '-r', '254', '-f', String(page), '-l', String(page), file], { maxBuffer: 1 << 28 });
  // PGM: "P5\n<width> <height>\n255\n" then one byte a pixel.
  const header = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(bytes.subarray(0, 40).toString('latin1'))!;
  const offset = header[0].length;
  const width = Number(header[1]);
  const height = Number(header[2]);
  return { width, height, at: (x, y) => bytes[offset + y * width + x] };
}

// Lines 0.3 mm wide come out of the rasteriser in greys up to about 90.
const DARK = 100;

/**
 * The scale bar in rows y0..y1: the row of its longest dark run, then the
 * distance between the first and the last of the long ticks 1.2 mm above it.
 */
function scaleBarLength(image: ReturnType<typeof greyPage>, y0: number, y1: number): number {
  const dark = (x: number, y: number) => image.at(x, y) < 128;
  let barRow = y0;
  let best = 0;
  for (let y = y0; y <= y1; y++) {
    let run = 0;
    for (let x = 0; x < image.width; x++) {
      run = dark(x, y) ? run + 1 : 0;
      if (run > best) [best, barRow] = [run, y];
    }
  }
  const ticks: number[] = [];
  for (let x = 0, start = -1; x <= image.width; x++) {
    const on = x < image.width && dark(x, barRow - 12);
    if (on && start < 0) start = x;
    if (!on && start >= 0) {
      ticks.push((start + x - 1) / 2);
      start = -1;
    }
  }
  return ticks.length >= 2 ? ticks.at(-1)! - ticks[0] : 0;
}

/** Columns where a vertical dark run of `min`..`max` pixels starts: the end bars of horizontal tracks, by their top. */
function endBars(image: ReturnType<typeof greyPage>, min: number, max: number): { x: number; top: number }[] {
  const found: { x: number; top: number }[] = [];
  for (let x = 0; x < image.width; x++) {
    let run = 0;
    for (let y = 0; y <= image.height; y++) {
      if (y < image.height && image.at(x, y) < DARK) {
        run++;
        continue;
      }
      if (run >= min && run <= max) found.push({ x, top: y - run });
      run = 0;
    }
  }
  // A bar is a few columns wide: one entry each, at its centre.
  const bars: { x: number; top: number; n: number }[] = [];
  for (const entry of found) {
    const last = bars.find((bar) => Math.abs(bar.top - entry.top) <= 3 && entry.x - (bar.x + bar.n - 1) <= 1);
    if (last) last.n++;
    else bars.push({ ...entry, n: 1 });
  }
  return bars.map((bar) => ({ x: bar.x + (bar.n - 1) / 2, top: bar.top }));
}

function savePages(file: string, name: string): void {
  execFileSync('pdftoppm', ['-png', '-r', '60', file, join(ARTIFACTS, name)]);
}

test('the bill of materials: from the header and the menu, by maker, copied, exported and printed', async ({ app, host, page, context }) => {
  await prepare(app, host);
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.origin });
  const dialog = page.getByTestId('bom-dialog');

  await page.getByTestId('project-bill-of-materials').click();
  await expect(dialog).toHaveCount(1);
  await expect(dialog.getByTestId('bom-vendor')).toHaveText(['Fleischmann', 'Peco']);
  expect(app.callsOf('get_bill_of_materials')).toHaveLength(1);
  expect(app.callsOf('get_project_metadata').length).toBeGreaterThan(0);
  await expect(dialog.getByRole('heading', { level: 2 })).toHaveText('Bill of materials — View layout');
  // 22203 ×6, 22202 (trimmed at both ends), 22221, 22249 and 250 mm of the flexible 22201, the Peco turnout, the locomotive.
  await expect(dialog.locator('[data-testid="bom-line"][data-reference="22203"] td').first()).toHaveText('6');
  await expect(dialog.locator('[data-testid="bom-line"][data-reference="22202"] [data-testid="bom-cut-badge"]')).toHaveText('1 cut');
  await expect(dialog.getByTestId('bom-cut-badge')).toHaveCount(1);
  await expect(dialog.locator('[data-testid="bom-line"][data-reference="22201"]')).toContainText('1 pieces · 250 mm in all · 730 mm per bar');
  await expect(dialog.locator('[data-testid="bom-line"][data-kind="locomotive"]')).toContainText('Address 3 · BB67000 · 107 mm');
  await expect(dialog.getByTestId('bom-total')).toHaveText('12 items, 7 references');
  await app.hook('setTheme', 'dark');
  await app.shot('bom-dialog');
  await app.hook('setTheme', 'light');
  await app.shot('bom-dialog-light');
  await app.hook('setTheme', 'dark');

  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await host.chooseMenu('bill_of_materials');
  await expect(dialog).toHaveCount(1);
  await expect(dialog.getByTestId('bom-vendor')).toHaveCount(2);

  // The cutting plan of the flexible piece, then the list without tracks.
  await dialog.getByTestId('bom-cutting-plan').check();
  await expect(dialog.getByTestId('bom-bars')).toHaveText(/Bar 1: T6 250 mm · offcut 480 mm/);
  await dialog.getByTestId('bom-show-tracks').uncheck();
  await expect(dialog.locator('[data-testid="bom-line"][data-kind="track"]')).toHaveCount(0);
  await expect(dialog.getByTestId('bom-total')).toHaveText('1 items, 1 references');
  await expect(dialog.getByTestId('bom-cutting-plan')).toBeDisabled();

  await dialog.getByTestId('bom-copy').click();
  await expect(dialog.getByTestId('bom-copy')).toHaveText('Copied');
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied).toBe(
    'Brand\tReference\tName\tSeries\tType\tQuantity\tPieces\tCut pieces\tTotal length\tDetails\r\n' +
      '\t\tBB 67001\t\tLocomotive\t1\t\t\t\tAddress 3 · BB67000 · 107 mm\r\n',
  );
  await expect(dialog.getByTestId('bom-copy')).toHaveText('Copy', { timeout: 5000 });

  await dialog.getByTestId('bom-show-tracks').check();
  await dialog.getByTestId('bom-export').click();
  const save = await host.waitForDialog('save');
  expect(save.filters).toEqual([{ name: 'CSV', extensions: ['csv'] }]);
  expect(save.defaultPath).toBe('View layout - bill of materials.csv');
  const target = join(host.dataDir, 'list.csv');
  await host.answerDialog(save.id, target);
  await expect(dialog.getByTestId('bom-status')).toHaveText(`Saved to ${target}`);
  const bytes = readFileSync(target);
  expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  const lines = bytes.subarray(3).toString('utf8').split('\r\n');
  expect(lines[0]).toBe('Brand;Reference;Name;Series;Type;Quantity;Pieces;Cut pieces;Total length;Details');
  expect(lines).toContain('Fleischmann;22201;Flexible track 730mm;;Flexible track;1;1;0;250;');
  expect(lines).toContain('Fleischmann;22201;Bar 1:;;;;;;;T6 250 mm · offcut 480 mm');
  expect(lines.at(-1)).toBe('');

  app.expectProblem(/Not a CSV file|status of 400/);
  await dialog.getByTestId('bom-export').click();
  const refused = await host.waitForDialog('save');
  await host.answerDialog(refused.id, join(host.dataDir, 'list.txt'));
  await expect(dialog.getByTestId('bom-status')).toHaveText(/^The file could not be saved: Not a CSV file: .*list\.txt$/);
  await expect(dialog.getByTestId('bom-status')).toHaveAttribute('data-error', 'true');

  await host.chooseMenu('lang_fr');
  await expect(dialog.getByTestId('bom-print')).toHaveText('Imprimer');
  await app.shot('bom-dialog-fr');
  await host.chooseMenu('lang_en');

  const printsBefore = app.callsOf('print_window').length;
  await dialog.getByTestId('bom-print').click();
  await expect.poll(() => app.callsOf('print_window').length).toBe(printsBefore + 1);
  expect(app.callsOf('print_window').at(-1)!.args).toEqual({});
  // What the system print puts on paper: Chromium's PDF of the page in print media.
  mkdirSync(ARTIFACTS, { recursive: true });
  const listPdf = join(ARTIFACTS, 'bom-printed.pdf');
  await page.emulateMedia({ media: 'print' });
  writeFileSync(listPdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  await page.emulateMedia({ media: 'screen' });
  const text = execFileSync('pdftotext', ['-layout', listPdf, '-'], { encoding: 'utf8' });
  expect(text).toContain('Bill of materials — View layout');
  expect(text).toMatch(/Printed on \d+\/\d+\/\d{4}/);
  expect(text).toMatch(/6\s+22203\s+Straight track 104\.2mm/);
  expect(text).not.toContain('Export as CSV');
  execFileSync('pdftoppm', ['-png', '-r', '60', '-singlefile', listPdf, join(ARTIFACTS, 'bom-printed')]);
  expect(app.unexpectedProblems()).toEqual([]);
});

test('the print layout: opened three ways, printed at actual size and measured, fitted to four sheets, one level, options kept', async ({ app, host, page }) => {
  await prepare(app, host);
  await page.evaluate((key) => localStorage.removeItem(key), OPTIONS_KEY);
  const dialog = page.getByTestId('print-dialog');

  await page.getByTestId('project-print-layout').click();
  await expect(dialog).toHaveCount(1);
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);
  await page.getByTestId('track-view-container').click({ position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+p');
  await expect(dialog).toHaveCount(1);
  await page.keyboard.press('Escape');
  await host.chooseMenu('print_layout');
  await expect(dialog).toHaveCount(1);

  // A4 landscape at actual size.
  await dialog.getByTestId('print-paper').selectOption('A4');
  await dialog.getByTestId('print-orientation').selectOption('landscape');
  await dialog.getByTestId('print-mode-actual').check();
  const summary = dialog.getByTestId('print-summary');
  await expect(summary).toHaveText(/sheets? \(\d × \d\) · scale 1:1$/);
  const sheets = Number(await summary.getAttribute('data-sheets'));
  expect(sheets).toBeGreaterThan(1);
  await dialog.getByTestId('print-print').click();
  await expect.poll(() => app.callsOf('print_window').length).toBeGreaterThan(0);
  expect(app.callsOf('print_window').at(-1)!.args).toEqual({ page: { paper: 'iso-a4', width_mm: 210, height_mm: 297, landscape: true, margin_mm: 10 } });
  await expect(page.getByTestId('print-layer')).toHaveAttribute('data-sheets', String(sheets));

  const planPdf = join(ARTIFACTS, 'print-actual.pdf');
  await page.emulateMedia({ media: 'print' });
  writeFileSync(planPdf, await page.pdf({ preferCSSPageSize: true, printBackground: true }));
  await page.emulateMedia({ media: 'screen' });
  expect(pdf(planPdf)).toEqual({ pages: sheets, width: 297, height: 209.9 });
  // The 100 mm scale bar is 1000 pixels at 254 dpi, and two end bars of a 104.2 mm straight lie 1042 pixels apart.
  const first = greyPage(planPdf, 1);
  expect(Math.abs(scaleBarLength(first, 1900, 1960) - 1000)).toBeLessThanOrEqual(3);
  const gaps: number[] = [];
  for (let index = 1; index <= sheets; index++) {
    const bars = endBars(index === 1 ? first : greyPage(planPdf, index), 100, 130).sort((a, b) => a.top - b.top || a.x - b.x);
    for (let i = 1; i < bars.length; i++) if (Math.abs(bars[i].top - bars[i - 1].top) <= 3) gaps.push(bars[i].x - bars[i - 1].x);
  }
  expect(gaps.some((gap) => Math.abs(gap - 1042) <= 3), `gaps between end bars: ${gaps.join(', ')}`).toBe(true);
  savePages(planPdf, 'print-sheet-actual');

  // Fitted to 2 × 2 sheets with assembly marks.
  await dialog.getByTestId('print-mode-fit').check();
  await dialog.getByTestId('print-preset-4').click();
  await dialog.getByTestId('print-marks').check();
  await dialog.getByTestId('print-skip-empty').uncheck();
  await expect(summary).toHaveText(/^4 sheets \(2 × 2\) · scale 1:\d/);
  const preview = dialog.getByTestId('print-preview-sheet');
  await expect(preview).toHaveCount(4);
  await expect(dialog.locator('[data-testid="print-preview-sheet"][data-drawn]')).toHaveCount(4);
  // What goes to paper: the first sheet's three crosses on each of its two inner edges, and its right neighbour's name.
  const printedSheet = page.getByTestId('print-layer').locator('svg').first();
  await dialog.getByTestId('print-print').click();
  await expect(page.getByTestId('print-layer')).toHaveAttribute('data-sheets', '4');
  await expect(printedSheet.locator('circle[r="1.5"]')).toHaveCount(6);
  await expect(printedSheet.locator('text', { hasText: 'B1 →' })).toHaveCount(1);
  await expect(dialog.getByText('Cut along the frame of each sheet and line up the crosses.')).toBeVisible();
  await app.shot('print-sheets-fit-2x2');
  await dialog.getByTestId('print-preset-1').click();
  await app.hook('setTheme', 'dark');
  await app.shot('print-dialog-fit');
  await app.hook('setTheme', 'light');
  await app.shot('print-dialog-fit-light');
  await app.hook('setTheme', 'dark');
  await host.chooseMenu('lang_fr');
  await expect(dialog.getByTestId('print-print')).toHaveText('Imprimer');
  await app.shot('print-dialog-fr');
  await host.chooseMenu('lang_en');

  // The upper level: the ground's tracks dashed grey, then left out.
  const dashed = printedSheet.locator('[stroke-dasharray="1.5 1"]');
  const rails = printedSheet.locator('[stroke="#1f2937"]');
  const printOnce = async () => {
    await expect(page.getByTestId('print-layer')).toHaveCount(0);
    await dialog.getByTestId('print-print').click();
    await expect(page.getByTestId('print-layer')).toHaveAttribute('data-sheets', '1');
  };
  await printOnce();
  await expect(rails).not.toHaveCount(0);
  await expect(dashed).toHaveCount(0);
  await dialog.getByTestId('print-level').selectOption({ label: 'Upper (40 mm)' });
  await printOnce();
  await expect(dashed).not.toHaveCount(0);
  await dialog.getByTestId('print-other-levels').uncheck();
  await printOnce();
  await expect(dashed).toHaveCount(0);
  await expect(rails).not.toHaveCount(0);

  // Options are kept across a reload; a corrupt stored value gives the defaults.
  await dialog.getByTestId('print-paper').selectOption('A3');
  await dialog.getByTestId('print-grid').selectOption('fine');
  await app.reload();
  await page.getByTestId('project-print-layout').click();
  await expect(dialog.getByTestId('print-paper')).toHaveValue('A3');
  await expect(dialog.getByTestId('print-grid')).toHaveValue('fine');
  await expect(dialog.getByTestId('print-mode-fit')).toBeChecked();
  await page.evaluate((key) => localStorage.setItem(key, '{"paper":"B9","cols":"x","grid":7,"overlap":99'), OPTIONS_KEY);
  await app.reload();
  await page.getByTestId('project-print-layout').click();
  const region = await page.evaluate(() => navigator.languages[0] ?? navigator.language);
  await expect(dialog.getByTestId('print-paper')).toHaveValue(/US|CA|MX/.test(region) ? 'Letter' : 'A4');
  await expect(dialog.getByTestId('print-grid')).toHaveValue('coarse');
  await expect(dialog.getByTestId('print-mode-fit')).toBeChecked();
  expect(app.unexpectedProblems()).toEqual([]);
});
