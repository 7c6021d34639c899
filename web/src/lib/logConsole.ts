// The log console's rules as plain functions: the held entries (merged, in id
// order, bounded), the filters over them, the source menu, Shift ranges and
// the sizes that drags give.

import type { LogEntry } from '../bridge/types';

export type Severity = LogEntry['severity'];

export const SEVERITIES: readonly Severity[] = ['Info', 'Warning', 'Error', 'Debug'];

/** The panel keeps the last entries only; filters work over what it holds. */
export const MAX_HELD_ENTRIES = 10_000;

export interface ColumnWidths {
  time: number;
  severity: number;
  source: number;
}

export const DEFAULT_COLUMN_WIDTHS: ColumnWidths = { time: 100, severity: 100, source: 150 };
export const MIN_COLUMN_WIDTH = 50;
export const DEFAULT_CONSOLE_HEIGHT = 180;

function isEntry(value: unknown): value is LogEntry {
  if (value === null || typeof value !== 'object') return false;
  const entry = value as Partial<LogEntry>;
  return typeof entry.id === 'number' && Number.isFinite(entry.id) && typeof entry.severity === 'string';
}

/**
 * The entries the panel holds: in ascending id order, each id once, at most
 * `limit` (the oldest go first). Appends are cheap; the list is replaced, never
 * changed in place, so a render sees one consistent list.
 */
export class HeldEntries {
  private list: LogEntry[] = [];
  private readonly ids = new Set<number>();
  /** Grows whenever the list changes other than by appending (an older entry inserted, a clear). */
  reorders = 0;

  constructor(private readonly limit = MAX_HELD_ENTRIES) {}

  entries(): readonly LogEntry[] {
    return this.list;
  }

  /** Adds entries not held yet (by id), keeping id order; false when nothing changed. */
  add(incoming: readonly unknown[]): boolean {
    const fresh: LogEntry[] = [];
    for (const value of incoming) {
      if (!isEntry(value) || this.ids.has(value.id)) continue;
      this.ids.add(value.id);
      fresh.push(value);
    }
    if (fresh.length === 0) return false;
    const last = this.list.length > 0 ? this.list[this.list.length - 1].id : -Infinity;
    fresh.sort((a, b) => a.id - b.id);
    let next: LogEntry[];
    if (fresh[0].id > last) next = this.list.concat(fresh);
    else {
      next = [...this.list, ...fresh].sort((a, b) => a.id - b.id);
      this.reorders += 1;
    }
    if (next.length > this.limit) {
      const dropped = next.slice(0, next.length - this.limit);
      for (const entry of dropped) this.ids.delete(entry.id);
      next = next.slice(next.length - this.limit);
    }
    this.list = next;
    return true;
  }

  clear(): void {
    this.list = [];
    this.ids.clear();
    this.reorders += 1;
  }
}

export interface LogFilter {
  severities: readonly Severity[];
  /** null shows every source. */
  sources: readonly string[] | null;
  text: string;
}

export function entryMatches(entry: LogEntry, filter: LogFilter, needle = filter.text.toLowerCase()): boolean {
  if (!filter.severities.includes(entry.severity)) return false;
  if (filter.sources !== null && !filter.sources.includes(entry.source)) return false;
  if (needle === '') return true;
  if ((entry.message ?? '').toLowerCase().includes(needle)) return true;
  if ((entry.source ?? '').toLowerCase().includes(needle)) return true;
  for (const value of Object.values(entry.params ?? {})) {
    if (String(value).toLowerCase().includes(needle)) return true;
  }
  return false;
}

/**
 * The visible rows, kept between calls: while the filter stays the same and
 * the held entries only grew at their end (and lost their oldest), only the
 * new entries are tested.
 */
export class VisibleRows {
  private key = '';
  private reorders = -1;
  private lastId: number | null = null;
  private list: readonly LogEntry[] | null = null;
  private rows: LogEntry[] = [];

  rowsOf(held: HeldEntries, filter: LogFilter): LogEntry[] {
    const list = held.entries();
    const needle = filter.text.toLowerCase();
    const key = JSON.stringify([filter.severities, filter.sources, needle]);
    if (list === this.list && key === this.key) return this.rows;
    let rows: LogEntry[];
    if (key === this.key && held.reorders === this.reorders && this.lastId !== null) {
      const tail: LogEntry[] = [];
      for (let i = upperBound(list, this.lastId); i < list.length; i++) if (entryMatches(list[i], filter, needle)) tail.push(list[i]);
      const firstHeld = list.length > 0 ? list[0].id : Infinity;
      const kept = this.rows.length > 0 && this.rows[0].id < firstHeld ? this.rows.slice(lowerBound(this.rows, firstHeld)) : this.rows;
      rows = tail.length > 0 ? kept.concat(tail) : kept;
    } else {
      rows = list.filter((entry) => entryMatches(entry, filter, needle));
    }
    this.key = key;
    this.reorders = held.reorders;
    this.list = list;
    this.lastId = list.length > 0 ? list[list.length - 1].id : null;
    this.rows = rows;
    return rows;
  }
}

/** The first index whose id is ≥ id. */
function lowerBound(list: readonly LogEntry[], id: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].id < id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The first index whose id is > id. */
function upperBound(list: readonly LogEntry[], id: number): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid].id <= id) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// --- severity and source filters --------------------------------------------------------

export function toggleSeverity(shown: readonly Severity[], severity: Severity): Severity[] {
  const next = shown.includes(severity) ? shown.filter((s) => s !== severity) : [...shown, severity];
  return SEVERITIES.filter((s) => next.includes(s));
}

/** A click on a row's severity tag: only that severity; with Shift all four again. */
export function severityTagClick(severity: Severity, shift: boolean): Severity[] {
  return shift ? [...SEVERITIES] : [severity];
}

/** A click on a row's source: only that source; with Shift all sources. */
export function sourceTagClick(source: string, shift: boolean): string[] | null {
  return shift ? null : [source];
}

/** The sources of the held entries, distinct, sorted alphabetically. */
export function distinctSources(entries: readonly LogEntry[]): string[] {
  const seen = new Set<string>();
  for (const entry of entries) if (typeof entry.source === 'string') seen.add(entry.source);
  return [...seen].sort((a, b) => a.localeCompare(b));
}

/** A source clicked in the menu: while all are shown, every other listed source; otherwise that source toggles. */
export function sourceMenuClick(selected: readonly string[] | null, source: string, listed: readonly string[]): string[] {
  if (selected === null) return listed.filter((s) => s !== source);
  return selected.includes(source) ? selected.filter((s) => s !== source) : [...selected, source];
}

// --- selection and sizes -----------------------------------------------------------------

/** Shift+click: every visible row from the anchor to the clicked one; without an anchor (or one no longer visible) the clicked row alone. */
export function rangeSelection(visibleIds: readonly number[], anchor: number | null, clicked: number): number[] {
  const to = visibleIds.indexOf(clicked);
  const from = anchor === null ? -1 : visibleIds.indexOf(anchor);
  if (to < 0) return [];
  if (from < 0) return [clicked];
  return visibleIds.slice(Math.min(from, to), Math.max(from, to) + 1);
}

export function draggedColumnWidth(startWidth: number, travel: number): number {
  return Math.max(MIN_COLUMN_WIDTH, startWidth + travel);
}

/** The panel's height while its bar is dragged; a height out of bounds leaves the last accepted one. */
export function draggedConsoleHeight(innerHeight: number, pointerY: number, current: number): number {
  const height = innerHeight - pointerY - 32;
  return height > 60 && height < innerHeight * 0.7 ? height : current;
}

// --- stored preferences -------------------------------------------------------------------

export function parseSeverities(value: unknown): Severity[] | null {
  if (!Array.isArray(value)) return null;
  return SEVERITIES.filter((s) => value.includes(s));
}

export function parseSources(value: unknown): string[] | null | undefined {
  if (value === null) return null;
  if (!Array.isArray(value)) return undefined;
  return value.filter((s): s is string => typeof s === 'string');
}

export function parseColumnWidths(value: unknown): ColumnWidths {
  const widths = { ...DEFAULT_COLUMN_WIDTHS };
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return widths;
  for (const key of Object.keys(widths) as (keyof ColumnWidths)[]) {
    const width = (value as Record<string, unknown>)[key];
    if (typeof width === 'number' && Number.isFinite(width)) widths[key] = Math.max(MIN_COLUMN_WIDTH, width);
  }
  return widths;
}

export function parseConsoleHeight(text: string | null): number {
  if (text === null) return DEFAULT_CONSOLE_HEIGHT;
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_CONSOLE_HEIGHT;
}
