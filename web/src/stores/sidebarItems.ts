// The side bar's sections: which are shown, in what order, and which are
// expanded, kept in local storage. Reading is defensive: the stored list comes
// from an older page or a hand edit, and a repeated id would break sorting.

import { readBoolean, readStorage, writeJson, writeStorage } from './storage';
import { STORAGE_KEYS } from './storageKeys';

export const SECTION_IDS = [
  'locomotives',
  'trains',
  'blocks',
  'switches',
  'sensors',
  'baseboard',
  'library',
  'scenery',
  'travelRequests',
] as const;

export type SectionId = (typeof SECTION_IDS)[number];

export interface SidebarItem {
  id: SectionId;
  isExpanded: boolean;
}

export function isSectionId(value: unknown): value is SectionId {
  return typeof value === 'string' && (SECTION_IDS as readonly string[]).includes(value);
}

/** Without a stored list: blocks and sensors start hidden, scenery folded. */
export function defaultSidebarItems(): SidebarItem[] {
  return [
    { id: 'locomotives', isExpanded: true },
    { id: 'trains', isExpanded: true },
    { id: 'switches', isExpanded: true },
    { id: 'travelRequests', isExpanded: true },
    { id: 'baseboard', isExpanded: true },
    { id: 'library', isExpanded: true },
    { id: 'scenery', isExpanded: false },
  ];
}

/** The stored entries that are well formed, with known ids, each id once (its first entry). */
export function parseStoredItems(text: string | null): SidebarItem[] | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  const seen = new Set<SectionId>();
  const items: SidebarItem[] = [];
  for (const entry of value) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, isExpanded } = entry as Record<string, unknown>;
    if (!isSectionId(id) || typeof isExpanded !== 'boolean' || seen.has(id)) continue;
    seen.add(id);
    items.push({ id, isExpanded });
  }
  return items;
}

function insertAfter(items: SidebarItem[], anchor: SectionId, item: SidebarItem): SidebarItem[] {
  const index = items.findIndex((entry) => entry.id === anchor);
  if (index < 0) return [...items, item];
  return [...items.slice(0, index + 1), item, ...items.slice(index + 1)];
}

function insertBefore(items: SidebarItem[], anchor: SectionId, item: SidebarItem): SidebarItem[] {
  const index = items.findIndex((entry) => entry.id === anchor);
  if (index < 0) return [...items, item];
  return [...items.slice(0, index), item, ...items.slice(index)];
}

interface Insertion {
  flag: string;
  item: SidebarItem;
  place: (items: SidebarItem[], item: SidebarItem) => SidebarItem[];
}

// Sections added after users already had a stored list: each is inserted once,
// so a user who hides it afterwards keeps it hidden.
const INSERTIONS: Insertion[] = [
  {
    flag: STORAGE_KEYS.sidebarTrainsShown,
    item: { id: 'trains', isExpanded: true },
    place: (items, item) => insertAfter(items, 'locomotives', item),
  },
  {
    flag: STORAGE_KEYS.sidebarSceneryShown,
    item: { id: 'scenery', isExpanded: false },
    place: (items, item) => insertAfter(items, 'library', item),
  },
  {
    flag: STORAGE_KEYS.sidebarBaseboardShown,
    item: { id: 'baseboard', isExpanded: true },
    place: (items, item) => insertBefore(items, 'library', item),
  },
];

/** The side bar's sections as stored, with the one-time insertions applied (and their flags set). */
export function readSidebarItems(): SidebarItem[] {
  let items = parseStoredItems(readStorage(STORAGE_KEYS.sidebarItems)) ?? defaultSidebarItems();
  for (const { flag, item, place } of INSERTIONS) {
    if (readStorage(flag) === 'true') continue;
    if (!items.some((entry) => entry.id === item.id)) items = place(items, item);
    writeStorage(flag, 'true');
  }
  return items;
}

export function writeSidebarItems(items: SidebarItem[]): void {
  writeJson(STORAGE_KEYS.sidebarItems, items);
}

export function readSidebarCollapsed(): boolean {
  return readBoolean(STORAGE_KEYS.sidebarCollapsed, false);
}

export function writeSidebarCollapsed(collapsed: boolean): void {
  writeStorage(STORAGE_KEYS.sidebarCollapsed, collapsed ? 'true' : 'false');
}

/** Moves the item `from` to the place of `to`, the others shifting; unknown ids change nothing. */
export function moveItem(items: SidebarItem[], from: SectionId, to: SectionId): SidebarItem[] {
  const fromIndex = items.findIndex((item) => item.id === from);
  const toIndex = items.findIndex((item) => item.id === to);
  if (fromIndex < 0 || toIndex < 0 || fromIndex === toIndex) return items;
  const next = [...items];
  const [moved] = next.splice(fromIndex, 1);
  next.splice(toIndex, 0, moved);
  return next;
}

/** "Show all": the hidden sections appended, expanded, in canonical order. */
export function showAllItems(items: SidebarItem[]): SidebarItem[] {
  const shown = new Set(items.map((item) => item.id));
  return [...items, ...SECTION_IDS.filter((id) => !shown.has(id)).map((id) => ({ id, isExpanded: true }))];
}
