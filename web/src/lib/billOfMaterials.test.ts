import { describe, expect, it } from 'vitest';
import type { BillOfMaterials, BomTrackLine } from '../bridge/types';
import en from '../i18n/en.json';
import {
  DEFAULT_BOM_OPTIONS,
  barText,
  bomFileName,
  bomRows,
  bomText,
  bomTotals,
  cuttingPlanAvailable,
  readBill,
  type BomOptions,
  type Translate,
} from './billOfMaterials';

// The English table with i18next's {{name}} interpolation and its _one/_other plurals.
const t: Translate = (key, params = {}) => {
  const lookup = (path: string) => path.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], en);
  const count = params.count;
  const plural = typeof count === 'number' ? lookup(`${key}_${count === 1 ? 'one' : 'other'}`) : undefined;
  const text = (plural ?? lookup(key) ?? key) as string;
  return text.replace(/\{\{(\w+)\}\}/g, (_, name: string) => String(params[name]));
};

const track = (line: Partial<BomTrackLine>): BomTrackLine => ({
  vendor: 'Fleischmann',
  reference: '22203',
  label: 'Straight 104 mm',
  track_type: 'Fixed',
  quantity_to_buy: 4,
  pieces: 4,
  cut_pieces: 0,
  ...line,
});

const flex = track({
  vendor: 'Peco',
  reference: 'SL-300',
  label: 'Flexible; code 55',
  track_type: 'Flexible',
  quantity_to_buy: 2,
  pieces: 3,
  cut_pieces: 2,
  total_length_mm: 1234.6,
  nominal_length_mm: 914,
  cutting_plan: [
    { cuts: [{ track_id: 7, length_mm: 600.4, part: 1, parts: 1 }, { track_id: 8, length_mm: 300, part: 1, parts: 2 }], offcut_mm: 13.6 },
    { cuts: [{ track_id: 8, length_mm: 334.2, part: 2, parts: 2 }], offcut_mm: 0.4 },
  ],
});

const bill: BillOfMaterials = {
  tracks: [track({}), flex, track({ reference: '22249', label: 'Turnout "left"', series: 'N piccolo', track_type: 'Turnout', quantity_to_buy: 1, pieces: 1 })],
  locomotives: [{ id: 3, name: 'BB 67001', address: 3, model: 'BB67000', length_mm: 106.8 }],
  wagons: [
    { model: null, color: '#aa3322', length_mm: 80, triggers_sensors: true, trains: ['Express', 'Goods'], quantity: 3 },
    { model: null, color: null, length_mm: 60.4, triggers_sensors: false, trains: [], quantity: 1 },
  ],
};

const only = (options: Partial<BomOptions>): BomOptions => ({ ...DEFAULT_BOM_OPTIONS, ...options });

describe('the screen table', () => {
  it('groups tracks by maker in the order of their first line, then locomotives and wagons', () => {
    const rows = bomRows(bill, DEFAULT_BOM_OPTIONS, t, 'en');
    const shape = rows.map((row) => (row.kind === 'category' ? `#${row.category}` : row.kind === 'vendor' ? `@${row.vendor}` : `${row.quantity} ${row.label}`));
    expect(shape).toEqual([
      '#tracks',
      '@Fleischmann',
      '4 Straight 104 mm',
      '1 Turnout "left" · N piccolo',
      '@Peco',
      '2 Flexible; code 55',
      '#locomotives',
      '1 BB 67001',
      '#wagons',
      '3 Wagon',
      '1 Wagon',
    ]);
    const flexRow = rows.find((row) => row.kind === 'track' && row.line === flex);
    expect(flexRow).toMatchObject({ cutBadge: 2, detail: '3 pieces · 1235 mm in all · 914 mm per bar', bars: [], type: 'Flexible track' });
    expect(rows.filter((row) => row.kind === 'track').map((row) => row.kind === 'track' && row.cutBadge)).toEqual([0, 0, 2]);
    expect(rows.find((row) => row.kind === 'locomotive')).toMatchObject({ detail: 'Address 3 · BB67000 · 107 mm', type: 'Locomotive' });
    expect(rows.filter((row) => row.kind === 'wagon').map((row) => row.kind === 'wagon' && [row.color, row.detail])).toEqual([
      ['#aa3322', '80 mm · detected · in trains Express, Goods'],
      [null, '60 mm · not detected'],
    ]);
  });

  it.each([
    ['a nominal length unknown', { nominal_length_mm: null }, '3 pieces · 1235 mm in all · ? mm per bar'],
    ['no total length', { total_length_mm: null }, null],
  ])('a flexible line with %s', (_, change, detail) => {
    const rows = bomRows({ tracks: [{ ...flex, ...change }], locomotives: [], wagons: [] }, DEFAULT_BOM_OPTIONS, t, 'en');
    expect(rows.find((row) => row.kind === 'track')).toMatchObject({ detail });
  });

  it('lists the cutting plan bars with parts, and an offcut only from half a millimetre', () => {
    const rows = bomRows(bill, only({ cuttingPlan: true }), t, 'en');
    expect(rows.find((row) => row.kind === 'track' && row.line === flex)).toMatchObject({
      bars: ['T7 600 mm + T8 (1/2) 300 mm · offcut 14 mm', 'T8 (2/2) 334 mm'],
    });
    expect(barText({ cuts: [{ track_id: 1, length_mm: 10, part: 1, parts: 1 }], offcut_mm: 0.5 }, t, 'en')).toBe('T1 10 mm · offcut 1 mm');
  });

  it.each<[string, Partial<BomOptions>, { quantity: number; references: number }, boolean]>([
    ['everything', {}, { quantity: 12, references: 6 }, true],
    ['without tracks', { tracks: false }, { quantity: 5, references: 3 }, false],
    ['without rolling stock', { locomotives: false, wagons: false }, { quantity: 7, references: 3 }, true],
    ['nothing', { tracks: false, locomotives: false, wagons: false }, { quantity: 0, references: 0 }, false],
  ])('totals and the cutting plan option with %s', (_, options, totals, plan) => {
    expect(bomTotals(bill, only(options))).toEqual(totals);
    expect(cuttingPlanAvailable(bill, only(options))).toBe(plan);
  });

  it('reads missing lists as empty', () => {
    expect(readBill({ tracks: [flex] })).toEqual({ tracks: [flex], locomotives: [], wagons: [] });
    expect(readBill(null)).toEqual({ tracks: [], locomotives: [], wagons: [] });
  });
});

describe('the exported text', () => {
  const header = 'Brand;Reference;Name;Series;Type;Quantity;Pieces;Cut pieces;Total length;Details';

  it('writes the CSV with quoted cells, the cutting plan after its line, CR LF endings', () => {
    expect(bomText(bill, only({ cuttingPlan: true }), ';', t, 'en').split('\r\n')).toEqual([
      header,
      'Fleischmann;22203;Straight 104 mm;;Track;4;4;0;;',
      'Peco;SL-300;"Flexible; code 55";;Flexible track;2;3;2;1235;',
      'Peco;SL-300;Bar 1:;;;;;;;T7 600 mm + T8 (1/2) 300 mm · offcut 14 mm',
      'Peco;SL-300;Bar 2:;;;;;;;T8 (2/2) 334 mm',
      'Fleischmann;22249;"Turnout ""left""";N piccolo;Turnout;1;1;0;;',
      ';;BB 67001;;Locomotive;1;;;;Address 3 · BB67000 · 107 mm',
      ';;Wagon;;Wagon;3;;;;80 mm · detected · in trains Express, Goods',
      ';;Wagon;;Wagon;1;;;;60 mm · not detected',
      '',
    ]);
  });

  it('separates the clipboard text by TAB: a ";" stays unquoted there', () => {
    const lines = bomText(bill, DEFAULT_BOM_OPTIONS, '\t', t, 'en').split('\r\n');
    expect(lines[2]).toBe('Peco\tSL-300\tFlexible; code 55\t\tFlexible track\t2\t3\t2\t1235\t');
    expect(lines).toHaveLength(8);
  });

  it('leaves out the categories not shown, and the cutting plan with tracks', () => {
    expect(bomText(bill, only({ tracks: false, cuttingPlan: true }), ';', t, 'en').split('\r\n').slice(1, -1).map((line) => line.split(';')[4])).toEqual([
      'Locomotive',
      'Wagon',
      'Wagon',
    ]);
    expect(bomText({ tracks: [], locomotives: [], wagons: [] }, DEFAULT_BOM_OPTIONS, ';', t, 'en')).toBe(`${header}\r\n`);
  });

  it.each([
    ['Station: Nord/Süd ', 'Station NordSüd - bill of materials.csv'],
    ['  a\\b*c?d"e<f>g|h  ', 'abcdefgh - bill of materials.csv'],
    ['', 'bill of materials.csv'],
    ['/:?', 'bill of materials.csv'],
    [null, 'bill of materials.csv'],
  ])('the file name for %j is %j', (name, file) => {
    expect(bomFileName(name, t)).toBe(file);
  });
});
