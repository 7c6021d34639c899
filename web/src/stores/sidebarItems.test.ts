import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  SECTION_IDS,
  defaultSidebarItems,
  moveItem,
  readSidebarCollapsed,
  readSidebarItems,
  showAllItems,
  writeSidebarCollapsed,
  type SidebarItem,
} from './sidebarItems';
import { STORAGE_KEYS } from './storageKeys';

class MemoryStorage {
  readonly items = new Map<string, string>();
  writes = 0;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.writes += 1;
    this.items.set(key, String(value));
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

let storage: MemoryStorage;
const originalStorage = Object.getOwnPropertyDescriptor(globalThis, 'localStorage');

beforeEach(() => {
  storage = new MemoryStorage();
  Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });
});

afterEach(() => {
  if (originalStorage) Object.defineProperty(globalThis, 'localStorage', originalStorage);
  else delete (globalThis as { localStorage?: unknown }).localStorage;
});

const ALL_FLAGS = {
  [STORAGE_KEYS.sidebarTrainsShown]: 'true',
  [STORAGE_KEYS.sidebarSceneryShown]: 'true',
  [STORAGE_KEYS.sidebarBaseboardShown]: 'true',
};

const ids = (items: SidebarItem[]) => items.map((item) => (item.isExpanded ? item.id : `${item.id}-`)).join(' ');

describe('reading the side bar sections', () => {
  const cases: { name: string; stored?: unknown; raw?: string; flags?: Record<string, string>; expected: string }[] = [
    {
      name: 'nothing stored: the default list, blocks and sensors hidden',
      expected: 'locomotives trains switches travelRequests baseboard library scenery-',
    },
    {
      name: 'unparsable: as if nothing were stored',
      raw: '[{"id": "trains"',
      flags: ALL_FLAGS,
      expected: 'locomotives trains switches travelRequests baseboard library scenery-',
    },
    { name: 'not a list', raw: '{"id":"trains"}', flags: ALL_FLAGS, expected: ids(defaultSidebarItems()) },
    {
      name: 'unknown ids and malformed entries dropped',
      stored: [{ id: 'cranes', isExpanded: true }, { id: 'blocks', isExpanded: 'yes' }, 'sensors', null, { id: 'sensors', isExpanded: false }],
      flags: ALL_FLAGS,
      expected: 'sensors-',
    },
    {
      name: 'a repeated id keeps its first entry',
      stored: [{ id: 'blocks', isExpanded: false }, { id: 'sensors', isExpanded: true }, { id: 'blocks', isExpanded: true }],
      flags: ALL_FLAGS,
      expected: 'blocks- sensors',
    },
    {
      name: 'trains inserted once right after locomotives',
      stored: [{ id: 'blocks', isExpanded: true }, { id: 'locomotives', isExpanded: false }, { id: 'sensors', isExpanded: true }],
      flags: { [STORAGE_KEYS.sidebarSceneryShown]: 'true', [STORAGE_KEYS.sidebarBaseboardShown]: 'true' },
      expected: 'blocks locomotives- trains sensors',
    },
    {
      name: 'trains without locomotives go to the end',
      stored: [{ id: 'blocks', isExpanded: true }],
      flags: { [STORAGE_KEYS.sidebarSceneryShown]: 'true', [STORAGE_KEYS.sidebarBaseboardShown]: 'true' },
      expected: 'blocks trains',
    },
    {
      name: 'scenery inserted folded right after the library',
      stored: [{ id: 'library', isExpanded: true }, { id: 'blocks', isExpanded: true }],
      flags: { [STORAGE_KEYS.sidebarTrainsShown]: 'true', [STORAGE_KEYS.sidebarBaseboardShown]: 'true' },
      expected: 'library scenery- blocks',
    },
    {
      name: 'scenery without library goes to the end',
      stored: [{ id: 'blocks', isExpanded: true }],
      flags: { [STORAGE_KEYS.sidebarTrainsShown]: 'true', [STORAGE_KEYS.sidebarBaseboardShown]: 'true' },
      expected: 'blocks scenery-',
    },
    {
      name: 'baseboard inserted right before the library',
      stored: [{ id: 'blocks', isExpanded: true }, { id: 'library', isExpanded: false }],
      flags: { [STORAGE_KEYS.sidebarTrainsShown]: 'true', [STORAGE_KEYS.sidebarSceneryShown]: 'true' },
      expected: 'blocks baseboard library-',
    },
    {
      name: 'baseboard without library goes to the end',
      stored: [{ id: 'blocks', isExpanded: true }],
      flags: { [STORAGE_KEYS.sidebarTrainsShown]: 'true', [STORAGE_KEYS.sidebarSceneryShown]: 'true' },
      expected: 'blocks baseboard',
    },
    {
      name: 'all three at once, onto an older list',
      stored: [{ id: 'locomotives', isExpanded: true }, { id: 'library', isExpanded: true }],
      expected: 'locomotives trains baseboard library scenery-',
    },
    {
      name: 'a section already present is not inserted twice',
      stored: [{ id: 'scenery', isExpanded: true }, { id: 'locomotives', isExpanded: true }, { id: 'trains', isExpanded: false }],
      expected: 'scenery locomotives trains- baseboard',
    },
  ];

  it.each(cases)('$name', ({ stored, raw, flags, expected }) => {
    if (raw !== undefined) storage.items.set(STORAGE_KEYS.sidebarItems, raw);
    if (stored !== undefined) storage.items.set(STORAGE_KEYS.sidebarItems, JSON.stringify(stored));
    for (const [key, value] of Object.entries(flags ?? {})) storage.items.set(key, value);
    expect(ids(readSidebarItems())).toBe(expected);
    for (const flag of Object.keys(ALL_FLAGS)) expect(storage.items.get(flag)).toBe('true');
  });

  it('inserts once: a section removed afterwards stays removed across reloads', () => {
    storage.items.set(STORAGE_KEYS.sidebarItems, JSON.stringify([{ id: 'locomotives', isExpanded: true }]));
    const first = readSidebarItems();
    expect(first.some((item) => item.id === 'trains')).toBe(true);
    storage.items.set(STORAGE_KEYS.sidebarItems, JSON.stringify(first.filter((item) => item.id !== 'trains')));
    const writes = storage.writes;
    expect(readSidebarItems().some((item) => item.id === 'trains')).toBe(false);
    // The flags are written once, not at every read.
    expect(storage.writes).toBe(writes);
  });

  it('storage that refuses access gives the defaults', () => {
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    expect(ids(readSidebarItems())).toBe(ids(defaultSidebarItems()));
    expect(readSidebarCollapsed()).toBe(false);
    writeSidebarCollapsed(true);
  });

  it('keeps the collapsed flag as "true" or "false"', () => {
    expect(readSidebarCollapsed()).toBe(false);
    writeSidebarCollapsed(true);
    expect(storage.items.get(STORAGE_KEYS.sidebarCollapsed)).toBe('true');
    expect(readSidebarCollapsed()).toBe(true);
    storage.items.set(STORAGE_KEYS.sidebarCollapsed, 'maybe');
    expect(readSidebarCollapsed()).toBe(false);
  });
});

describe('reordering and showing all', () => {
  const items: SidebarItem[] = ['a', 'b', 'c', 'd'].map((_, index) => ({ id: SECTION_IDS[index], isExpanded: true }));
  const order = (list: SidebarItem[]) => list.map((item) => item.id).join(' ');

  it.each([
    { from: 'locomotives', to: 'switches', expected: 'trains blocks switches locomotives' },
    { from: 'switches', to: 'trains', expected: 'locomotives switches trains blocks' },
    { from: 'blocks', to: 'blocks', expected: 'locomotives trains blocks switches' },
    { from: 'blocks', to: 'scenery', expected: 'locomotives trains blocks switches' },
  ] as const)('$from onto $to', ({ from, to, expected }) => {
    expect(order(moveItem(items, from, to))).toBe(expected);
  });

  it('appends the hidden sections, expanded, in canonical order', () => {
    expect(order(showAllItems([]))).toBe(SECTION_IDS.join(' '));
    const shown = showAllItems([{ id: 'scenery', isExpanded: false }, { id: 'locomotives', isExpanded: false }]);
    expect(ids(shown)).toBe('scenery- locomotives- trains blocks switches sensors baseboard library travelRequests');
  });
});
