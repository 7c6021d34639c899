// The relief as the view holds it: the stored grid decoded once per stored
// value (raw), the copy being sculpted (working) and what is drawn and
// sampled (effective: the working grid held between the earthworks' floor
// and ceiling and under the water, the corridor the structures worker
// computes). Until a corridor is there the effective grid is the working one.
// Listeners hear of each changed rectangle; working listeners only of what
// was sculpted or stored. A stored value pushed while a stroke is held, or
// before its patch is answered, waits until both are over.

import type { Point } from '../../bridge/types';
import {
  decodeTerrain,
  insideMask,
  type DecodeBuffers,
  rayHit,
  sampleHeight,
  type DecodedTerrain,
  type GridSize,
  type Ray,
  type Rect,
} from '../../lib/terrain';
import { effectiveHeight, fillEffective, gridSample, heightRange, thresholds, type Envelope, type Grid, type RebuildGrids, type Water } from '../../lib/structures';

/** What the earthworks and the water put on the grid, for one grid size. */
export interface Corridor {
  envelope: Envelope;
  water: Water;
  cols: number;
  rows: number;
}

export type ChangeListener = (rect: Rect | null) => void;

/** For each row of a grid's mask, 1 when every node of it is inside. */
function wholeRows(inside: Uint8Array, cols: number, rows: number): Uint8Array {
  const out = new Uint8Array(rows);
  for (let row = 0; row < rows; row += 1) {
    const end = (row + 1) * cols;
    let i = row * cols;
    while (i < end && inside[i]) i += 1;
    out[row] = i === end ? 1 : 0;
  }
  return out;
}

/** Nodes [start, end) of the stored grid into the working one, 0 and not free outside the board. */
function copyInside(working: Float32Array, free: Uint8Array, heights: Float32Array, storedFree: Uint8Array, inside: Uint8Array, start: number, end: number): void {
  for (let i = start; i < end; i += 1) {
    working[i] = inside[i] ? heights[i] : 0;
    free[i] = inside[i] ? storedFree[i] : 0;
  }
}

export class TerrainModel {
  /** The stored grid, decoded; null without a relief (or with one not to draw). */
  raw: DecodedTerrain | null = null;
  working: Float32Array | null = null;
  free: Uint8Array | null = null;
  inside: Uint8Array | null = null;
  /** 1 for each row of nodes wholly inside the board, made with `inside`: such a row is copied from the stored grid as it is. */
  private insideRows: Uint8Array | null = null;
  outline: Point[] | null = null;
  /** Changes whenever the envelopes of the earthworks change. */
  version = 0;
  /**
   * Counts every change told to the listeners. What reads the relief before it
   * listens (a layer mounted over a relief already in) compares it once
   * listening: a change in between reached no listener of its own.
   */
  changes = 0;
  /** The earthworks' floor and ceiling and the water; null until the worker has answered for this grid. */
  corridor: Corridor | null = null;
  /** The scale's divisor (mm of prototype per model mm). */
  divisor = 87;
  private shaped: Float32Array | null = null;
  private readonly workingListeners = new Set<ChangeListener>();
  /** Lowest and highest working height, widened as strokes go. */
  low = 0;
  high = 0;
  /** Lowest and highest effective height where the earthworks shape the ground (0 without them). */
  private shapedLow = 0;
  private shapedHigh = 0;
  private storedValue: unknown = undefined;
  private pending: { value: unknown } | null = null;
  private holds = 0;
  private readonly listeners = new Set<ChangeListener>();

  get size(): GridSize | null {
    return this.raw;
  }

  /** The effective heights: the working grid while no corridor shapes the ground. */
  get effective(): Float32Array | null {
    return this.shaped ?? this.working;
  }

  listen(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Hears of changes to the working grid only (sculpted, stored, restored). */
  listenWorking(listener: ChangeListener): () => void {
    this.workingListeners.add(listener);
    return () => this.workingListeners.delete(listener);
  }

  /** The working grid as the earthworks read it; null without a relief. */
  grid(): Grid | null {
    const size = this.raw;
    if (!size || !this.working || !this.free) return null;
    return { origin: size.origin, cellSize: size.cellSize, cols: size.cols, rows: size.rows, heights: this.working, free: this.free };
  }

  /** Effective heights of a rectangle again from the working heights and the corridor. */
  private reshape(rect: Rect | null): void {
    const grid = this.grid();
    if (!grid || !this.corridor || !this.shaped) return;
    const all = { col0: 0, row0: 0, col1: grid.cols - 1, row1: grid.rows - 1 };
    const r = rect
      ? { col0: Math.max(0, rect.col0), row0: Math.max(0, rect.row0), col1: Math.min(grid.cols - 1, rect.col1), row1: Math.min(grid.rows - 1, rect.row1) }
      : all;
    if (r.col0 > r.col1 || r.row0 > r.row1) return;
    const range = { low: Infinity, high: -Infinity };
    fillEffective(grid, this.corridor.envelope, this.corridor.water, thresholds(this.divisor), this.shaped, r, range);
    this.widenShaped(r, range);
  }

  /**
   * Widens the effective height range by the shaped heights of a rectangle
   * (null: measured again over the grid); `range`, when given, is theirs as
   * measured already (`heightRange` of the same heights and rectangle).
   */
  private widenShaped(rect: Rect | null, range: { low: number; high: number } | null = null): void {
    const h = this.shaped;
    const size = this.raw;
    if (!rect) {
      this.shapedLow = 0;
      this.shapedHigh = 0;
    }
    if (!h || !size) return;
    const { low, high } = range ?? heightRange(h, size.cols, rect ?? { col0: 0, row0: 0, col1: size.cols - 1, row1: size.rows - 1 });
    if (low < this.shapedLow) this.shapedLow = low;
    if (high > this.shapedHigh) this.shapedHigh = high;
  }

  /** Lowest and highest height drawn (mm): the working range widened by what the earthworks raise or cut. */
  get drawnLow(): number {
    return Math.min(this.low, this.shapedLow);
  }

  get drawnHigh(): number {
    return Math.max(this.high, this.shapedHigh);
  }

  private workingChanged(rect: Rect | null): void {
    this.reshape(rect);
    for (const listener of this.workingListeners) listener(rect);
    this.notify(rect);
  }

  /** A brush changed the working heights of a rectangle: its effective heights follow at once. */
  sculpted(rect: Rect): void {
    this.workingChanged(rect);
  }

  /**
   * A corridor and the effective grid computed from it (by the worker) are
   * taken over; the rectangle sculpted since the worker's copy was taken is
   * shaped again here. `changed` is what differs from the effective grid
   * before (null: all of it); `range`, when known, the lowest and highest
   * of `effective` over `changed` (over all of it when null), so that they
   * are not measured again here. Gives back the grids it held before and
   * let go of, which nothing reads any more.
   */
  applyCorridor(
    corridor: Corridor | null,
    effective: Float32Array | null,
    changed: Rect | null,
    sculptedSince: Rect | null,
    envelopeChanged: boolean,
    range: { low: number; high: number } | null = null,
  ): RebuildGrids | null {
    const size = this.raw;
    if (!size || (corridor && (corridor.cols !== size.cols || corridor.rows !== size.rows))) return null;
    const had = this.shaped !== null;
    const before = { corridor: this.corridor, shaped: this.shaped };
    this.corridor = corridor;
    this.shaped = corridor && effective && effective.length === size.cols * size.rows ? effective : null;
    // The range measured again over a new corridor, else widened by what changed.
    const whole = changed === null || (changed.col0 <= 0 && changed.row0 <= 0 && changed.col1 >= size.cols - 1 && changed.row1 >= size.rows - 1);
    if (!had || !this.shaped) this.widenShaped(null, whole ? range : null);
    else if (changed) this.widenShaped(changed, range);
    if (sculptedSince) this.reshape(sculptedSince);
    if (envelopeChanged) this.version += 1;
    if (!had || !this.shaped) this.notify(null);
    else if (changed || sculptedSince) this.notify(changed && sculptedSince ? unionOf(changed, sculptedSince) : (changed ?? sculptedSince));
    const envelope = before.corridor && before.corridor.envelope !== corridor?.envelope ? before.corridor.envelope : null;
    const water = before.corridor && before.corridor.water !== corridor?.water ? before.corridor.water : null;
    const shaped = before.shaped !== this.shaped ? before.shaped : null;
    return envelope || water || shaped ? { envelope, water, effective: shaped } : null;
  }

  /** 1 where the ground is wet, by cell index. */
  wet(i: number): boolean {
    return this.corridor?.water.wet[i] === 1;
  }

  /** The water surface over a cell (mm), null where it is dry. */
  waterSurface(i: number): number | null {
    const s = this.corridor?.water.surface[i];
    return s === undefined || Number.isNaN(s) ? null : s;
  }

  notify(rect: Rect | null): void {
    this.changes += 1;
    for (const listener of this.listeners) listener(rect);
  }

  /** A stroke or its reply is under way: pushes wait. */
  hold(): void {
    this.holds += 1;
  }

  release(): void {
    this.holds = Math.max(0, this.holds - 1);
    if (this.holds === 0 && this.pending) {
      const { value } = this.pending;
      this.pending = null;
      this.store(value, this.outline);
    }
  }

  get held(): boolean {
    return this.holds > 0;
  }

  private soon: ReturnType<typeof setTimeout> | null = null;
  /** What `storeSoon` takes in last asked for. */
  private soonTarget: { value: unknown; outline: Point[] | null; after?: () => void } | null = null;

  /** A stored value decoded in a task before the one that takes it in. */
  private decodedAhead: { value: unknown; raw: DecodedTerrain | null; ms: number } | null = null;

  /**
   * `setStored` in tasks of their own (the decode of a new value in one, the
   * rest in the next), then `after`. A call while one is under way only
   * changes what it takes in (the last value asked for, and its `after`):
   * calls in every task still see a value taken in within two; a
   * `setStored` takes the place of all.
   */
  storeSoon(value: unknown, outline: Point[] | null, after?: () => void): void {
    this.soonTarget = { value, outline, after };
    if (this.soon !== null) return;
    const take = () => {
      this.soon = null;
      const target = this.soonTarget;
      this.soonTarget = null;
      if (!target) return;
      this.store(target.value, target.outline);
      target.after?.();
    };
    this.soon = setTimeout(() => {
      const v = this.soonTarget?.value;
      if (v === this.storedValueDecodedFor || this.decodedAhead?.value === v) return take();
      const started = performance.now();
      const before = this.decodedAhead;
      this.decodedAhead = null;
      this.letGo(before?.raw ?? null);
      const raw = this.decode(v);
      this.decodedAhead = { value: v, raw, ms: performance.now() - started };
      this.soon = setTimeout(take, 0);
    }, 0);
  }

  cancelSoon(): void {
    if (this.soon !== null) clearTimeout(this.soon);
    this.soon = null;
    this.soonTarget = null;
  }

  /** A stored value waits for its task (`storeSoon`). */
  get storing(): boolean {
    return this.soon !== null;
  }

  /** The stored relief and the board's outline; decoded again only when the stored value is another. */
  setStored(value: unknown, outline: Point[] | null): void {
    this.cancelSoon();
    this.store(value, outline);
  }

  private store(value: unknown, outline: Point[] | null): void {
    const sameOutline = outline === this.outline;
    if (value === this.storedValue && sameOutline) return;
    if (this.holds > 0 && value !== this.storedValue) {
      this.pending = { value };
      if (!sameOutline) this.outline = outline;
      return;
    }
    const previous = this.raw;
    const previousWorking = this.working;
    this.storedValue = value;
    this.outline = outline;
    const decodeStarted = performance.now();
    const decodedAhead = this.decodedAhead;
    const ahead = decodedAhead?.value === value ? decodedAhead : null;
    this.decodedAhead = null;
    const same = value === this.storedValueDecodedFor;
    if (decodedAhead && (same || !ahead)) this.letGo(decodedAhead.raw);
    const raw = same ? this.raw : ahead ? ahead.raw : this.decode(value);
    if (raw && raw !== this.raw) this.lastDecodeMs = ahead ? ahead.ms : performance.now() - decodeStarted;
    this.storedValueDecodedFor = value;
    this.raw = raw;
    if (previous !== raw) this.letGo(previous);
    if (!raw) {
      this.working = null;
      this.free = null;
      this.inside = null;
      this.insideRows = null;
      this.corridor = null;
      this.shaped = null;
      this.widenShaped(null);
      this.workingChanged(null);
      return;
    }
    const sameSize =
      previous !== null &&
      previous.cols === raw.cols &&
      previous.rows === raw.rows &&
      previous.cellSize === raw.cellSize &&
      previous.origin.x === raw.origin.x &&
      previous.origin.y === raw.origin.y;
    const sameGrid = sameSize && previousWorking !== null && sameOutline;
    // The same grid and board as the mask was made for: the same nodes inside.
    if (!sameSize || !this.inside || !this.insideRows || this.insideOutline !== outline) {
      this.inside = insideMask(raw, outline);
      this.insideRows = wholeRows(this.inside, raw.cols, raw.rows);
    }
    this.insideOutline = outline;
    if (sameGrid) {
      // Only rows that differ from what is drawn are written again. The arrays
      // are read into locals: this runs once per push, mostly before the
      // engine has compiled it, where every property read in the loop costs.
      let row0 = -1;
      let row1 = -1;
      const cols = raw.cols;
      const inside = this.inside;
      const wholly = this.insideRows!;
      const heights = raw.heights;
      const storedFree = raw.free;
      const working = previousWorking!;
      const free = this.free!;
      for (let row = 0; row < raw.rows; row += 1) {
        const start = row * cols;
        const end = start + cols;
        let i = start;
        if (wholly[row]) {
          while (i < end && working[i] === heights[i] && free[i] === storedFree[i]) i += 1;
          if (i === end) continue;
          working.set(heights.subarray(start, end), start);
          free.set(storedFree.subarray(start, end), start);
        } else {
          while (i < end && working[i] === (inside[i] ? heights[i] : 0) && free[i] === (inside[i] ? storedFree[i] : 0)) i += 1;
          if (i === end) continue;
          copyInside(working, free, heights, storedFree, inside, start, end);
        }
        if (row0 < 0) row0 = row;
        row1 = row;
      }
      this.measure();
      if (row0 >= 0) this.workingChanged({ col0: 0, row0, col1: cols - 1, row1 });
      return;
    }
    // Another grid: its corridor comes with the next answer of the worker.
    this.corridor = null;
    this.shaped = null;
    this.widenShaped(null);
    this.working = new Float32Array(raw.heights.length);
    this.free = new Uint8Array(raw.free.length);
    this.copyStored(raw);
    this.measure();
    this.workingChanged(null);
  }

  private storedValueDecodedFor: unknown = undefined;
  /** The board's outline the mask of the nodes inside was made for. */
  private insideOutline: Point[] | null = null;
  /** What the next decode writes into: the grids of a decoded relief the model let go of, and the stored text's bytes. */
  private readonly decodeBuffers: DecodeBuffers = { heights: null, free: null, bytes: null };

  private decode(value: unknown): DecodedTerrain | null {
    const raw = decodeTerrain(value, this.decodeBuffers);
    // Its grids are the decoded relief's now.
    if (raw?.heights === this.decodeBuffers.heights) this.decodeBuffers.heights = null;
    if (raw?.free === this.decodeBuffers.free) this.decodeBuffers.free = null;
    return raw;
  }

  /** A decoded relief that neither is nor waits to be the model's: its grids go to the next decode. */
  private letGo(raw: DecodedTerrain | null): void {
    if (!raw) return;
    this.decodeBuffers.heights = raw.heights;
    this.decodeBuffers.free = raw.free;
  }
  /** How long the last decode of a stored grid took (ms). */
  lastDecodeMs = 0;

  /** The working grid back to the stored one (a refused patch), all of it redrawn. */
  restore(): void {
    const raw = this.raw;
    if (!raw || !this.working || !this.free || !this.inside) return;
    this.copyStored(raw);
    this.measure();
    this.workingChanged(null);
  }

  /** The stored grid into the working one: outside the board the ground counts as 0 and not free. */
  private copyStored(raw: DecodedTerrain): void {
    const working = this.working!;
    const free = this.free!;
    const inside = this.inside!;
    const wholly = this.insideRows;
    for (let row = 0; row < raw.rows; row += 1) {
      const start = row * raw.cols;
      const end = start + raw.cols;
      if (wholly?.[row]) {
        working.set(raw.heights.subarray(start, end), start);
        free.set(raw.free.subarray(start, end), start);
      } else copyInside(working, free, raw.heights, raw.free, inside, start, end);
    }
  }

  private measure(): void {
    let low = 0;
    let high = 0;
    const w = this.working;
    if (w) {
      for (let i = 0; i < w.length; i += 1) {
        if (w[i] < low) low = w[i];
        else if (w[i] > high) high = w[i];
      }
    }
    this.low = low;
    this.high = high;
  }

  /** Widens the height range by the heights of a rectangle just changed. */
  widen(rect: Rect): void {
    const w = this.working;
    const size = this.raw;
    if (!w || !size) return;
    let low = this.low;
    let high = this.high;
    for (let row = rect.row0; row <= rect.row1; row += 1) {
      for (let i = row * size.cols + rect.col0; i <= row * size.cols + rect.col1; i += 1) {
        if (w[i] < low) low = w[i];
        else if (w[i] > high) high = w[i];
      }
    }
    this.low = low;
    this.high = high;
  }

  /** The effective height at a plan point (mm); null outside the grid. */
  sample(x: number, y: number): number | null {
    const h = this.effective;
    return this.raw && h ? sampleHeight(this.raw, h, x, y) : null;
  }

  /** The effective height before the water's ceiling: the ground the tracks shaped. */
  sampleDry(x: number, y: number): number | null {
    const grid = this.grid();
    const c = this.corridor;
    if (!grid) return null;
    if (!c) return this.sample(x, y);
    const t = thresholds(this.divisor);
    const e = c.envelope;
    return nodeSample(grid, x, y, (i) => effectiveHeight(grid.heights[i], e.low[i], e.high[i], e.slackLow[i], e.slackHigh[i], Infinity, t));
  }

  /** The sculpted relief limited by the water's ceiling. */
  sampleRelief(x: number, y: number): number | null {
    const grid = this.grid();
    const c = this.corridor;
    if (!grid) return null;
    if (!c) return gridSample(grid, grid.heights, x, y);
    return nodeSample(grid, x, y, (i) => Math.min(grid.heights[i], c.water.ceiling[i]));
  }

  /** Where a ray (mm) meets the effective surface. */
  hit(ray: Ray): { x: number; y: number; z: number } | null {
    const size = this.raw;
    if (!size || !this.working) return null;
    return rayHit(size, (x, y) => this.sample(x, y), ray, this.low, this.high);
  }

  /** Everything recomputed from the stored value again (after a change of the envelopes). */
  refresh(): void {
    this.version += 1;
    this.notify(null);
  }
}

const unionOf = (a: Rect, b: Rect): Rect => ({ col0: Math.min(a.col0, b.col0), row0: Math.min(a.row0, b.row0), col1: Math.max(a.col1, b.col1), row1: Math.max(a.row1, b.row1) });

/** Bilinear over node values computed on demand. */
function nodeSample(grid: Grid, x: number, y: number, at: (i: number) => number): number | null {
  const u = (x - grid.origin.x) / grid.cellSize;
  const v = (y - grid.origin.y) / grid.cellSize;
  if (!(u >= 0 && v >= 0 && u <= grid.cols - 1 && v <= grid.rows - 1)) return null;
  const c0 = Math.min(grid.cols - 2, Math.floor(u));
  const r0 = Math.min(grid.rows - 2, Math.floor(v));
  const fu = u - c0;
  const fv = v - r0;
  const i = r0 * grid.cols + c0;
  return (at(i) * (1 - fu) + at(i + 1) * fu) * (1 - fv) + (at(i + grid.cols) * (1 - fu) + at(i + grid.cols + 1) * fu) * fv;
}

/** The view's relief. */
export const terrainModel = new TerrainModel();
