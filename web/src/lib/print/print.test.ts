import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../../bridge/types';
import en from '../../i18n/en.json';
import type { CatalogueView } from '../../stores/catalogue';
import { catalogue, straightSpec, track, tracksById, turnoutSpec } from '../../tools/laying/fixtures';
import type { Translate } from '../billOfMaterials';
import { defaultPrintOptions, pageSetup, readPrintOptions, type PrintOptions } from './options';
import { buildPlan, type LevelChoice, type Plan, type PlanInputs } from './plan';
import { bestOrientation, planSheets, scaleText, sheetLabel, sheetLayout, type Bounds } from './planning';
import { LAYER_ORDER, coordinateText, drawSheet, gridLabelEvery, gridStep, sensorAddressText, type Shape, type SheetTexts } from './sheet';
import { pageStyle } from '../../ui/printing/PrintLayer';

const t: Translate = (key, params = {}) => {
  const lookup = (path: string) => path.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], en);
  const count = params.count;
  const plural = typeof count === 'number' ? lookup(`${key}_${count === 1 ? 'one' : 'other'}`) : undefined;
  return ((plural ?? lookup(key) ?? key) as string).replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(params[name]));
};

const options = (change: Partial<PrintOptions> = {}): PrintOptions => ({ ...defaultPrintOptions('en'), ...change });

describe('stored options', () => {
  it.each<[string, unknown, Partial<PrintOptions>]>([
    ['an unknown paper', { paper: 'B5' }, { paper: 'A4' }],
    ['a bad orientation and mode', { orientation: 'sideways', mode: 1 }, { orientation: 'landscape', mode: 'fit' }],
    ['sheet counts rounded then clamped', { cols: 2.6, rows: 40 }, { cols: 3, rows: 6 }],
    ['sheet counts below one or not numbers', { cols: -3, rows: '2' }, { cols: 1, rows: 1 }],
    ['an overlap out of range', { overlap: 60 }, { overlap: 10 }],
    ['a negative overlap', { overlap: -1 }, { overlap: 10 }],
    ['a good overlap', { overlap: 15 }, { overlap: 15 }],
    ['a bad grid and unit', { grid: 'dense', coordinateUnit: 'ft' }, { grid: 'coarse', coordinateUnit: 'mm' }],
    ['a flag that is not a boolean', { registrationMarks: 'yes', skipEmptyPages: false }, { registrationMarks: true, skipEmptyPages: false }],
  ])('%s', (_, stored, expected) => {
    expect(readPrintOptions(JSON.stringify(stored), 'en-GB')).toMatchObject(expected);
  });

  it('reads each layer on its own, and unreadable text as the defaults', () => {
    const read = readPrintOptions({ layers: { grades: false, blocks: 'no' } }, 'en');
    expect(read.layers).toMatchObject({ grades: false, blocks: true, titleBlock: true });
    expect(readPrintOptions('{not json', 'fr-FR')).toEqual(defaultPrintOptions('fr-FR'));
    expect(readPrintOptions('[1,2]', 'fr-FR')).toEqual(defaultPrintOptions('fr-FR'));
  });

  it.each([
    ['en-US', 'Letter', 'in'],
    ['es-MX', 'Letter', 'in'],
    ['fr-CA', 'Letter', 'in'],
    ['en-GB', 'A4', 'mm'],
    ['fr', 'A4', 'mm'],
    ['de_DE', 'A4', 'mm'],
    ['', 'A4', 'mm'],
  ])('the region of %j gives %s and %s', (language, paper, unit) => {
    expect(defaultPrintOptions(language)).toMatchObject({ paper, coordinateUnit: unit });
  });

  it('tells the print system the paper short side first, with the orientation and the margin', () => {
    expect(pageSetup({ paper: 'A4', orientation: 'landscape' })).toEqual({ paper: 'iso-a4', width_mm: 210, height_mm: 297, landscape: true, margin_mm: 10 });
    expect(pageSetup({ paper: 'Tabloid', orientation: 'portrait' })).toEqual({ paper: 'na-ledger', width_mm: 279.4, height_mm: 431.8, landscape: false, margin_mm: 10 });
    expect(pageStyle(297, 210, 10)).toBe('@page { size: 297mm 210mm; margin: 10mm; }');
  });
});

const box = (width: number, height: number): Bounds => ({ minX: 0, minY: 0, maxX: width, maxY: height });

describe('sheet planning', () => {
  it('cuts a 1500 × 700 mm plan at actual size on landscape A4 into 6 × 5 sheets', () => {
    const plan = planSheets(box(1500, 700), options({ paper: 'A4', mode: 'actual' }), 'landscape');
    expect(plan.layout.frame).toEqual({ x: 11, y: 11, width: 275, height: 179 });
    expect([plan.cols, plan.rows, plan.overlap, plan.scale]).toEqual([6, 5, 10, 1]);
    expect(plan.sheets).toHaveLength(30);
    // Centred on the plan, rows from the top; neighbours 265 mm apart.
    const total = 5 * 265 + 275;
    expect(plan.grid[0].world.minX).toBeCloseTo(750 - total / 2, 9);
    expect(plan.grid[1].world.minX - plan.grid[0].world.minX).toBeCloseTo(265, 9);
    expect(plan.grid[6].world.maxY).toBeLessThan(plan.grid[0].world.maxY);
    expect(plan.grid.map((sheet) => sheet.label).slice(0, 7)).toEqual(['A1', 'B1', 'C1', 'D1', 'E1', 'F1', 'A2']);
  });

  it('prints a small plan on one sheet at actual size without overlap', () => {
    const plan = planSheets(box(100, 50), options({ mode: 'actual' }), 'landscape');
    expect([plan.cols, plan.rows, plan.overlap, plan.layout.footer]).toEqual([1, 1, 0, true]);
  });

  it.each<[string, Partial<PrintOptions>, number, boolean, number]>([
    // 275 × 188 frame, no footer: min((275 − 16) / 1000, (188 − 16) / 500).
    ['one sheet without title block', { layers: { ...defaultPrintOptions('en').layers, titleBlock: false } }, 0, false, 0.259],
    ['one sheet with the title block', {}, 0, true, 0.259],
    // Two columns of 275 × 179 with a 10 mm overlap: min((550 − 10 − 16) / 1000, (179 − 16) / 500).
    ['two sheets', { cols: 2, rows: 1 }, 10, true, 0.326],
    // The overlap is capped at a third of the frame.
    // A5 landscape: a 188 × 117 frame.
    ['an overlap above a third of a frame', { cols: 2, rows: 2, overlap: 50, paper: 'A5' }, 39, true, (2 * 188 - 39 - 16) / 1000],
  ])('fit: %s', (_, change, overlap, footer, scale) => {
    const plan = planSheets(box(1000, 500), options({ mode: 'fit', ...change }), 'landscape');
    expect(plan.overlap).toBeCloseTo(overlap, 9);
    expect(plan.layout.footer).toBe(footer);
    expect(plan.scale).toBeCloseTo(scale, 3);
  });

  it('skips sheets without track and keeps the labels of the others', () => {
    // Track only at the far left and the far right of three columns.
    const lines = [[{ x: 5, y: 50 }], [{ x: 2995, y: 50 }]];
    const plan = planSheets(box(3000, 100), options({ mode: 'fit', cols: 3, rows: 1 }), 'landscape', lines);
    expect(plan.sheets.map((sheet) => sheet.label)).toEqual(['A1', 'C1']);
    expect(planSheets(box(3000, 100), options({ mode: 'fit', cols: 3, rows: 1, skipEmptyPages: false }), 'landscape', lines).sheets).toHaveLength(3);
  });

  it.each([
    [0, 0, 'A1'],
    [1, 1, 'B2'],
    [25, 0, 'Z1'],
    [26, 2, 'AA3'],
    [27, 0, 'AB1'],
    [701, 0, 'ZZ1'],
    [702, 0, 'AAA1'],
  ])('column %d row %d is %s', (col, row, label) => {
    expect(sheetLabel(col, row)).toBe(label);
  });

  it('finds the orientation with the larger plan', () => {
    expect(bestOrientation(box(300, 1000), options())).toBe('portrait');
    expect(bestOrientation(box(1000, 300), options())).toBe('landscape');
  });

  it.each([
    [1, 'en', '1:1'],
    [1 / 1.004, 'en', '1:1'],
    [1 / 1.006, 'en', '1:1'],
    [1 / 2.5, 'en', '1:2.5'],
    [1 / 2.5, 'fr', '1:2,5'],
    [1 / 87.04, 'fr', '1:87'],
    [1 / 9.96, 'en', '1:10'],
  ])('scale %d in %s reads %s', (scale, language, text) => {
    expect(scaleText(scale, language)).toBe(text);
  });
});

// N-scale pieces: a 104.2 mm straight (ports 10, 11), a turnout (20, 21, 22), a flexible 300 mm piece (30, 31).
const infra = {
  ...catalogue(
    straightSpec(1, 'S104', 104.2, 10),
    turnoutSpec(2, 'W15', 111, 430, 15, 20),
    { ...straightSpec(3, 'FLEX', 300, 30), type: 'Flexible' },
  ),
  actuators: {} as Record<string, unknown>,
  connections: [],
} as CatalogueView;

function inputs(tracks: TrackInstance[], change: Partial<PlanInputs> = {}): PlanInputs {
  return { tracks: tracksById(...tracks), infra, blocks: {}, trackToBlock: {}, sensors: {}, sensorSegments: {}, baseboard: null, projectScale: 'N', ...change };
}

const ALL: LevelChoice = { level: null, others: 'dim' };

describe('plan geometry', () => {
  const straight = track(1, 1, 'S104', 100, 50, 0, { active_path_id: 10 });

  it('samples paths every 3 mm, at least two segments, ports and label point in world mm', () => {
    const plan = buildPlan(inputs([straight, track(2, 1, 'S104', 0, 0, 90, { active_path_id: 10 })]), ALL);
    const [first, second] = plan.tracks;
    expect(first.polylines[0]).toHaveLength(Math.ceil(104.2 / 3) + 1);
    expect(first.polylines[0][0]).toEqual({ x: 100, y: 50 });
    expect(first.polylines[0].at(-1)!.x).toBeCloseTo(204.2, 9);
    expect(first.ports.map((port) => [+port.x.toFixed(6), +port.y.toFixed(6)])).toEqual([
      [100, 50],
      [204.2, 50],
    ]);
    expect(first.label).toMatchObject({ x: 152.1, y: 50, heading: 0 });
    expect(second.label!.heading).toBeCloseTo(Math.PI / 2, 9);
    expect(first.gauge).toBeCloseTo(9, 9);
    expect(plan.bounds).toEqual({ minX: expect.closeTo(-0, 9), minY: 0, maxX: expect.closeTo(204.2, 9), maxY: expect.closeTo(104.2, 9) });
    const tiny = buildPlan(inputs([track(3, 1, 'S104', 0, 0, 0, { active_path_id: 10, port_offsets: { 10: 51.5, 11: 51.5 } } as never)]), ALL);
    expect(tiny.tracks[0].polylines[0]).toHaveLength(3);
  });

  it('follows a flexible track’s own path', () => {
    const nodes = [
      { position: { x: 0, y: 0 }, left_handle: null, right_handle: null },
      { position: { x: 0, y: 200 }, left_handle: null, right_handle: null },
    ];
    const flex = track(4, 3, 'FLEX', 10, 10, 0, { active_path_id: 30, flexible_data: { path: nodes, length: 200 } } as never);
    const line = buildPlan(inputs([flex]), ALL).tracks[0].polylines[0];
    expect(line.at(-1)!.x).toBeCloseTo(10, 6);
    expect(line.at(-1)!.y).toBeCloseTo(210, 6);
  });

  it('gives turnouts and equipped tracks their addresses by actuator id', () => {
    const actuators = {
      5: { id: 5, track_id: 2, address: 12 },
      3: { id: 3, track_id: 2, address: 7 },
      9: { id: 9, track_id: 1, address: 0 },
    };
    const plan = buildPlan(inputs([straight, track(2, 2, 'W15', 0, 0, 0, { active_path_id: 20 })], { infra: { ...infra, actuators } }), ALL);
    expect(plan.tracks.map((entry) => [entry.id, entry.turnout, entry.equipped, entry.addresses])).toEqual([
      [1, false, true, [0]],
      [2, true, true, [7, 12]],
    ]);
  });

  it('hides or dims the tracks of other levels, and keeps ends only on the level', () => {
    const high = track(2, 1, 'S104', 0, 200, 0, { active_path_id: 10, port_altitudes: { 10: 60, 11: 60 } } as never);
    const ramp = track(3, 1, 'S104', 0, 100, 0, { active_path_id: 10, port_altitudes: { 10: 0, 11: 60 } } as never);
    const ground = { id: 1, name: 'Ground', altitude: 0 };
    const hide = buildPlan(inputs([straight, high, ramp]), { level: ground, others: 'hide' });
    expect(hide.tracks.map((entry) => entry.id)).toEqual([1, 3]);
    const dim = buildPlan(inputs([straight, high, ramp]), { level: ground, others: 'dim' });
    expect(dim.tracks.map((entry) => [entry.id, entry.otherLevel])).toEqual([
      [1, false],
      [2, true],
      [3, false],
    ]);
    expect(dim.ends).toHaveLength(4);
    expect(dim.tracks[2].grade).toBeCloseTo(60 / 104.2, 9);
  });

  it('drops a track end within half a millimetre of one kept, relative to the lower-left corner', () => {
    const next = track(2, 1, 'S104', 204.6, 50, 0, { active_path_id: 10 });
    const apart = track(3, 1, 'S104', 309.4, 50, 0, { active_path_id: 10 });
    const plan = buildPlan(inputs([straight, next, apart]), ALL);
    expect(plan.ends.map((end) => [+end.dx.toFixed(3), +end.dy.toFixed(3)])).toEqual([
      [0, 0],
      [104.2, 0],
      [208.8, 0],
      [209.4, 0],
      [313.6, 0],
    ]);
  });

  it('cuts sensors to their stretches and ignores one shorter than a millionth of its path', () => {
    const plan = buildPlan(
      inputs([straight], {
        sensors: { 4: { id: 4, address: { type: 'S88', module: 2, port: 5 } } },
        sensorSegments: { 4: [[1, 10, 20, 50], [1, 10, 60, 61]], 6: [[1, 10, 30, 30 + 1e-5]] },
      }),
      ALL,
    );
    expect(plan.sensors).toHaveLength(1);
    const [sensor] = plan.sensors;
    expect(sensor.polylines).toHaveLength(2);
    expect(sensor.polylines[0][0].x).toBeCloseTo(120, 9);
    expect(sensor.polylines[0].at(-1)!.x).toBeCloseTo(150, 9);
    expect(sensor.label).toMatchObject({ x: expect.closeTo(135, 9) });
  });
});

describe('drawing a sheet', () => {
  const texts: SheetTexts = { t, language: 'en', lengthUnit: 'mm', title: 'Yard', date: '1/2/2027', scaleText: '1:1' };
  const actuators = { 1: { id: 1, track_id: 2, address: 0 } };
  const tracks = [track(1, 1, 'S104', 0, 0, 0, { active_path_id: 10, port_altitudes: { 10: 0, 11: 2 } } as never), track(2, 2, 'W15', 110, 0, 0, { active_path_id: 20 })];
  const plan: Plan = buildPlan(inputs(tracks, { infra: { ...infra, actuators }, sensors: { 3: { id: 3, address: { type: 'RBus', address: 4, input: 7 } } }, sensorSegments: { 3: [[1, 10, 10, 40]] } }), ALL);
  const draw = (change: Partial<PrintOptions> = {}) => {
    const o = options(change);
    const sheets = planSheets(plan.bounds!, o, o.orientation, plan.lines);
    return { sheets, drawn: sheets.sheets.map((sheet) => drawSheet(plan, sheets, sheet, o, texts)) };
  };
  const of = (shapes: Shape[], layer: string) => shapes.filter((shape) => shape.layer === layer);
  const texts_ = (shapes: Shape[]) => shapes.flatMap((shape) => (shape.kind === 'text' ? [shape.text] : []));

  it('draws two rails at actual size and a centre line when the gauge is under 0.3 mm on paper', () => {
    const actual = draw({ mode: 'actual' }).drawn[0];
    const lines = of(actual.content, 'tracks').filter((shape) => shape.kind === 'line' && shape.width === 0.25);
    expect(lines.length).toBe(2 * 3);
    const tiny = buildPlan(inputs([tracks[0], track(9, 1, 'S104', 40000, 0, 0, { active_path_id: 10 })]), ALL);
    const o = options({ grid: 'none' });
    const sheets = planSheets(tiny.bounds!, o, 'landscape');
    const drawn = drawSheet(tiny, sheets, sheets.sheets[0], o, texts);
    expect(sheets.scale * 9).toBeLessThan(0.3);
    expect(of(drawn.content, 'tracks').filter((shape) => shape.kind === 'line' && shape.width === 0.35)).toHaveLength(2);
  });

  it('keeps the layer order, marks the turnout without address, names the sensor by its bus', () => {
    const { drawn } = draw({ mode: 'actual' });
    const content = drawn[0].content;
    const order = [...new Set(content.map((shape) => shape.layer))];
    expect(order).toEqual(LAYER_ORDER.filter((layer) => order.includes(layer)));
    const circle = of(content, 'labels').find((shape) => shape.kind === 'circle');
    expect(circle).toMatchObject({ stroke: '#c026d3', r: 4.5 + 3 });
    expect(texts_(of(content, 'labels'))).toEqual(['S104', '#2 · W15 · ⚠ no address']);
    expect(texts_(of(content, 'blockNames'))).toEqual(['S3 · R-Bus 4.7']);
    // The 2 mm rise over 104.2 mm is 1.9 %, with the altitude at each end.
    expect(texts_(of(content, 'grades'))).toEqual(['1.9 %', '0 mm', '2 mm']);
    const coordinates = texts_(of(content, 'coordinates'));
    expect(coordinates).toContain('104, 0');
    expect(coordinates.filter((text) => text === '0, 0')).toHaveLength(0);
    expect(coordinates.slice(-3)).toEqual(['X (mm)', 'Y (mm)', '0']);
  });

  it('leaves out points finer than the detail asked for, keeping each line’s ends, and all of them on paper', () => {
    const o = options({ mode: 'actual' });
    const sheets = planSheets(plan.bounds!, o, o.orientation, plan.lines);
    const lines = (detail?: number) =>
      of(drawSheet(plan, sheets, sheets.sheets[0], o, texts, detail).content, 'tracks').flatMap((shape) => (shape.kind === 'line' && shape.width === 0.25 ? [shape.points] : []));
    const full = lines();
    const coarse = lines(10);
    expect(full.map((points) => points.length)).toEqual(plan.tracks.flatMap((entry) => entry.polylines.flatMap((line) => [line.length, line.length])));
    expect(coarse.map((points) => points.length)).toEqual(full.map((points) => Math.ceil((points.length - 1) / Math.ceil(10 / 3)) + 1));
    expect(coarse.map((points) => [points[0], points.at(-1)])).toEqual(full.map((points) => [points[0], points.at(-1)]));
    // Texts under a pixel high go too; the marks that are not texts stay.
    const kinds = (detail?: number) => drawSheet(plan, sheets, sheets.sheets[0], o, texts, detail).content.map((shape) => `${shape.layer} ${shape.kind}`);
    const fine = kinds(0.8);
    const speck = kinds(0.95);
    expect(fine.filter((kind) => kind.endsWith('text'))).toHaveLength(kinds().filter((kind) => kind.endsWith('text')).length);
    expect(speck.filter((kind) => kind.endsWith('text') && /^(labels|grades|blockNames)/.test(kind))).toEqual([]);
    expect(speck.filter((kind) => !kind.endsWith('text'))).toEqual(fine.filter((kind) => !kind.endsWith('text')));
  });

  it('lays out the footer: title, date, scale, the sheet and the 100 mm bar', () => {
    const { drawn } = draw({ mode: 'actual' });
    const footer = drawn[0].footer;
    expect(texts_(footer)).toEqual(['100 mm on paper', 'Yard  ·  1/2/2027  ·  Scale 1:1']);
    const bar = footer.find((shape) => shape.kind === 'line' && shape.width === 0.3);
    expect(bar?.kind === 'line' && bar.points[1][0] - bar.points[0][0]).toBe(100);
    const ticks = footer.filter((shape) => shape.kind === 'line' && shape.width === 0.25);
    expect(ticks).toHaveLength(11);
    const fit = draw({ mode: 'fit', cols: 2, rows: 1, paper: 'A5', orientation: 'portrait' });
    const texts2 = texts_(fit.drawn[1].footer);
    expect(texts2[0]).toMatch(/^50 mm on paper = \d+ mm on the layout$/);
    expect(texts2.at(-1)).toBe('Sheet B1 (2/2)');
  });

  it('adds strips, three crosses a side and the neighbour’s name on sheets that touch', () => {
    const { drawn } = draw({ mode: 'fit', cols: 2, rows: 2, skipEmptyPages: false });
    const first = drawn[0].content;
    expect(of(first, 'overlap')).toHaveLength(2);
    expect(of(first, 'crosses').filter((shape) => shape.kind === 'circle')).toHaveLength(6);
    expect(texts_(of(first, 'neighbours'))).toEqual(['B1 →', '↓ A2']);
    const unmarked = draw({ mode: 'fit', cols: 2, rows: 2, skipEmptyPages: false, registrationMarks: false }).drawn[0].content;
    expect(of(unmarked, 'crosses')).toHaveLength(0);
  });

  it.each([
    ['fine', 'mm', 10],
    ['coarse', 'cm', 100],
    ['fine', 'in', 25.4],
    ['coarse', 'in', 254],
    ['none', 'mm', null],
  ] as const)('a %s grid in %s steps %s mm', (grid, unit, step) => {
    expect(gridStep(grid, unit)).toBe(step);
  });

  it.each([
    [10, 1, 2],
    [10, 0.1, 20],
    [100, 1, 1],
    [100, 0.05, 5],
    [25.4, 0.3, 2],
  ])('grid step %d at scale %d: a label every %d lines', (step, scale, every) => {
    expect(gridLabelEvery(step, scale)).toBe(every);
  });

  it.each([
    [-0.3, 'mm', 'en', '0'],
    [1234.4, 'mm', 'en', '1234'],
    [1234.4, 'cm', 'fr', '123,4'],
    [-0.004, 'in', 'en', '0'],
    [254, 'in', 'en', '10'],
  ] as const)('%d mm in %s (%s) reads %s', (mm, unit, language, text) => {
    expect(coordinateText(mm, unit, language)).toBe(text);
  });

  it.each([
    [{ type: 'S88', module: 1, port: 4 }, 'S88 1.4'],
    [{ type: 'RS', module: 2, input: 8 }, 'RS 2.8'],
    [{ type: 'Zeno', node: 3, pin: 1 }, 'ZENO 3.1'],
    [null, null],
  ] as const)('sensor address %j', (address, text) => {
    expect(sensorAddressText(address as never)).toBe(text);
  });

  it('takes a 50 mm bar on paper under 170 mm wide', () => {
    expect(sheetLayout({ paper: 'A5' }, 'portrait', true).usable.width).toBe(126);
  });
});
