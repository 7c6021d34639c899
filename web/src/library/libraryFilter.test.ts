import { describe, expect, it } from 'vitest';
import type { TrackDefinition } from '../bridge/types';
import { matchesQuery } from '../lib/pieceSearch';
import { libraryView, NO_FILTERS, type LibraryFilters } from './libraryFilter';

let nextId = 1;
const piece = (vendor: TrackDefinition['vendor'], reference: string, fields: Partial<TrackDefinition> = {}): TrackDefinition => ({
  id: nextId++,
  vendor,
  reference,
  label: reference,
  track_type: 'Fixed',
  ports: [],
  paths: [],
  scale: 'N',
  series: null,
  ...fields,
});

const definitions = Object.fromEntries(
  [
    piece('Maerklin', '24188', { label: 'Straight 188 mm', series: 'C Track', scale: 'HO' }),
    piece('Maerklin', '24130', { label: 'Curve R1 30°', series: 'C Track', scale: 'HO' }),
    piece('Maerklin', '8500', { label: 'Straight 110 mm', series: 'mini-club', scale: 'Z' }),
    piece('Fleischmann', '10', { label: 'Straight 10' }),
    piece('Fleischmann', '2', { label: 'Straight 2' }),
    piece('Fleischmann', '22215', { label: 'Weiche links', track_type: 'Turnout' }),
    piece('Peco', 'SL-E391F', { label: 'Turnout Code 55 R2', series: 'Code 55', track_type: 'Turnout' }),
    piece('Generic', 'FLEX-1', { label: 'Flexible', scale: null, track_type: 'Flexible' }),
  ].map((d) => [String(d.id), d]),
);

const refs = (query: string, filters: Partial<LibraryFilters> = {}, chainedFrom: TrackDefinition | null = null) =>
  libraryView(definitions, query, { ...NO_FILTERS, ...filters }, chainedFrom).pieces.map((p) => p.reference);

describe('the track library', () => {
  it('orders by vendor, series, then reference with numbers compared as numbers', () => {
    expect(refs('')).toEqual(['2', '10', '22215', 'FLEX-1', '24130', '24188', '8500', 'SL-E391F']);
  });

  it.each([
    ['a word of the series with its hyphen', 'c-track', ['24130', '24188']],
    ['the series squeezed', 'ctrack', ['24130', '24188']],
    ['words anywhere, in any order', 'straight maerklin', ['24188', '8500']],
    ['an accented query finds the plain word', 'wéiche', ['22215']],
    ['case and accents on the piece side too', 'LINKS', ['22215']],
    ['a hyphenated reference', 'sl-e391', ['SL-E391F']],
    ['nothing', 'r9', []],
  ])('search: %s', (_name, query, expected) => {
    expect(refs(query)).toEqual(expected);
  });

  it('matches over reference, label, vendor and series', () => {
    const p = piece('Peco', 'X1', { label: 'Y', series: 'Code 80' });
    expect(['x1', 'y', 'peco', 'code 80', 'code80'].map((q) => matchesQuery(p, q))).toEqual([true, true, true, true, true]);
  });

  it.each([
    ['a brand', { brand: 'Fleischmann' }, ['2', '10', '22215']],
    ['a type', { type: 'Turnout' }, ['22215', 'SL-E391F']],
    ['a scale', { scale: 'Z' }, ['8500']],
    ['no scale', { scale: 'none' }, ['FLEX-1']],
    ['a series of the brand', { brand: 'Maerklin', series: 'mini-club' }, ['8500']],
    ['a series the brand does not offer counts as all', { brand: 'Fleischmann', series: 'C Track' }, ['2', '10', '22215']],
  ])('pills: %s', (_name, filters, expected) => {
    expect(refs('', filters)).toEqual(expected);
  });

  it('offers series only for the chosen brand, and none for a brand without series', () => {
    const view = (brand: string | null) => libraryView(definitions, '', { ...NO_FILTERS, brand }, null).options;
    expect(view(null).series).toEqual(['C Track', 'Code 55', 'mini-club']);
    expect(view('Maerklin').series).toEqual(['C Track', 'mini-club']);
    expect(view('Fleischmann').series).toEqual([]);
    expect(view(null).brands).toEqual(['Fleischmann', 'Generic', 'Maerklin', 'Peco']);
    expect(view(null).scales).toEqual(['HO', 'N', 'Z']);
  });

  it('while chaining, lists only pieces of the last piece’s vendor and scale', () => {
    const last = Object.values(definitions).find((d) => d.reference === '24188')!;
    expect(refs('', {}, last)).toEqual(['24130', '24188']);
    const flex = Object.values(definitions).find((d) => d.reference === 'FLEX-1')!;
    expect(refs('', {}, flex)).toEqual(['FLEX-1']);
  });
});
