import { describe, expect, it } from 'vitest';
import type { LogEntry } from '../bridge/types';
import {
  DEFAULT_COLUMN_WIDTHS,
  HeldEntries,
  VisibleRows,
  distinctSources,
  draggedColumnWidth,
  draggedConsoleHeight,
  entryMatches,
  parseColumnWidths,
  parseSeverities,
  parseSources,
  rangeSelection,
  sourceMenuClick,
  toggleSeverity,
  type LogFilter,
} from './logConsole';

const entry = (id: number, changes: Partial<LogEntry> = {}): LogEntry => ({
  id,
  timestamp: '10:00:00.000',
  severity: 'Info',
  key: 'log.x',
  params: {},
  source: 'Main',
  ...changes,
});

const ALL: LogFilter = { severities: ['Info', 'Warning', 'Error', 'Debug'], sources: null, text: '' };
const ids = (list: readonly LogEntry[]) => list.map((e) => e.id);

describe('held entries', () => {
  it('shows an entry received before the history once, in id order', () => {
    const held = new HeldEntries();
    held.add([entry(5), entry(7)]);
    held.add([entry(3), entry(5), entry(6), entry(1)]);
    held.add([entry(7), entry(8)]);
    expect(ids(held.entries())).toEqual([1, 3, 5, 6, 7, 8]);
  });

  it('keeps the newest entries only, and forgets the ids it dropped', () => {
    const held = new HeldEntries(3);
    held.add([1, 2, 3, 4, 5].map((id) => entry(id)));
    expect(ids(held.entries())).toEqual([3, 4, 5]);
    held.add([entry(2)]);
    expect(ids(held.entries())).toEqual([3, 4, 5]);
  });

  it('skips values that are not entries', () => {
    const held = new HeldEntries();
    expect(held.add([null, { id: 'x' }, 42])).toBe(false);
    expect(held.entries()).toEqual([]);
  });
});

describe('filters', () => {
  const sample = entry(1, { severity: 'Warning', source: 'Z21', message: null, params: { host: '192.168.0.111', name: 'Plat' } });
  it.each<[string, Partial<LogFilter>, boolean]>([
    ['all shown', {}, true],
    ['severity hidden', { severities: ['Info'] }, false],
    ['source listed', { sources: ['Z21'] }, true],
    ['source not listed', { sources: ['Main'] }, false],
    ['no source at all', { sources: [] }, false],
    ['text in a parameter, any case', { text: 'PLAT' }, true],
    ['text in the source', { text: 'z2' }, true],
    ['a key is not searched', { text: 'log.x' }, false],
  ])('%s', (_, filter, expected) => expect(entryMatches(sample, { ...ALL, ...filter })).toBe(expected));

  it('searches the ready message', () => {
    expect(entryMatches(entry(1, { message: 'Application starting...' }), { ...ALL, text: 'starting' })).toBe(true);
  });

  it('filters only what arrived since, and drops what the held list let go', () => {
    const held = new HeldEntries(4);
    const rows = new VisibleRows();
    const filter = { ...ALL, text: 'keep' };
    held.add([entry(1, { message: 'keep' }), entry(2, { message: 'skip' })]);
    const first = rows.rowsOf(held, filter);
    expect(ids(first)).toEqual([1]);
    expect(rows.rowsOf(held, filter)).toBe(first);
    held.add([entry(3, { message: 'keep' }), entry(4), entry(5, { message: 'keep' })]);
    expect(ids(rows.rowsOf(held, filter))).toEqual([3, 5]);
    held.add([entry(0, { message: 'keep' })]);
    expect(ids(rows.rowsOf(held, filter))).toEqual([3, 5]);
    held.clear();
    held.add([entry(9, { message: 'keep' })]);
    expect(ids(rows.rowsOf(held, filter))).toEqual([9]);
    expect(ids(rows.rowsOf(held, { ...filter, text: '' }))).toEqual([9]);
  });
});

describe('severity and source buttons', () => {
  it('toggles severities in their fixed order', () => {
    expect(toggleSeverity(['Info', 'Warning', 'Error', 'Debug'], 'Warning')).toEqual(['Info', 'Error', 'Debug']);
    expect(toggleSeverity(['Error'], 'Info')).toEqual(['Info', 'Error']);
  });

  it('lists held sources once, sorted', () => {
    expect(distinctSources([entry(1, { source: 'Z21' }), entry(2, { source: 'Main' }), entry(3, { source: 'Z21' })])).toEqual(['Main', 'Z21']);
  });

  it.each<[string, string[] | null, string, string[]]>([
    ['while all are shown, every other source', null, 'B', ['A', 'C']],
    ['a selected source goes', ['A', 'B'], 'A', ['B']],
    ['another source joins', ['A'], 'C', ['A', 'C']],
    ['from none', [], 'B', ['B']],
  ])('menu click: %s', (_, selected, source, expected) => expect(sourceMenuClick(selected, source, ['A', 'B', 'C'])).toEqual(expected));
});

describe('row selection', () => {
  it.each<[string, number | null, number, number[]]>([
    ['downwards', 2, 5, [2, 3, 5]],
    ['upwards', 5, 2, [2, 3, 5]],
    ['without an anchor, the row alone', null, 3, [3]],
    ['an anchor filtered away, the row alone', 4, 3, [3]],
  ])('Shift+click %s', (_, anchor, clicked, expected) => expect(rangeSelection([1, 2, 3, 5, 8], anchor, clicked)).toEqual(expected));
});

describe('sizes', () => {
  it.each([
    [100, 30, 130],
    [100, -80, 50],
  ])('column %d dragged by %d is %d', (start, travel, expected) => expect(draggedColumnWidth(start, travel)).toBe(expected));

  it.each([
    ['taken', 1000, 700, 180, 268],
    ['above 70% of the window: kept', 1000, 200, 240, 240],
    ['60 or less: kept', 1000, 908, 240, 240],
  ])('panel height %s', (_, inner, y, current, expected) => expect(draggedConsoleHeight(inner, y, current)).toBe(expected));

  it('reads stored preferences leniently', () => {
    expect(parseColumnWidths({ time: 80, severity: 'wide' })).toEqual({ ...DEFAULT_COLUMN_WIDTHS, time: 80 });
    expect(parseColumnWidths([1])).toEqual(DEFAULT_COLUMN_WIDTHS);
    expect(parseSeverities(['Error', 'Bogus', 'Info'])).toEqual(['Info', 'Error']);
    expect(parseSeverities('Error')).toBeNull();
    expect(parseSources(null)).toBeNull();
    expect(parseSources({})).toBeUndefined();
  });
});
