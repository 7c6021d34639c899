// The relief as the view holds it: the stored grid decoded once per stored
// value (raw), the copy being sculpted (working) and what is drawn and
// sampled (effective; the earthworks and the water add nothing yet, so it is
// the working grid itself). Listeners hear of each changed rectangle. A
// stored value pushed while a stroke is held, or before its patch is
// answered, waits until both are over.

import type { Point } from '../../bridge/types';
import {
  decodeTerrain,
  insideMask,
  rayHit,
  sampleHeight,
  type DecodedTerrain,
  type GridSize,
  type Ray,
  type Rect,
} from '../../lib/terrain';

export type ChangeListener = (rect: Rect | null) => void;

export class TerrainModel {
  /** The stored grid, decoded; null without a relief (or with one not to draw). */
  raw: DecodedTerrain | null = null;
  working: Float32Array | null = null;
  free: Uint8Array | null = null;
  inside: Uint8Array | null = null;
  outline: Point[] | null = null;
  /** Changes whenever the envelopes of the earthworks change (none yet). */
  version = 0;
  /** Lowest and highest working height, widened as strokes go. */
  low = 0;
  high = 0;
  private storedValue: unknown = undefined;
  private pending: { value: unknown } | null = null;
  private holds = 0;
  private readonly listeners = new Set<ChangeListener>();

  get size(): GridSize | null {
    return this.raw;
  }

  /** The effective heights: the working grid while nothing else shapes the ground. */
  get effective(): Float32Array | null {
    return this.working;
  }

  listen(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  notify(rect: Rect | null): void {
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
      this.setStored(value, this.outline);
    }
  }

  get held(): boolean {
    return this.holds > 0;
  }

  /** The stored relief and the board's outline; decoded again only when the stored value is another. */
  setStored(value: unknown, outline: Point[] | null): void {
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
    const raw = value === this.storedValueDecodedFor ? this.raw : decodeTerrain(value);
    if (raw && raw !== this.raw) this.lastDecodeMs = performance.now() - decodeStarted;
    this.storedValueDecodedFor = value;
    this.raw = raw;
    if (!raw) {
      this.working = null;
      this.free = null;
      this.inside = null;
      this.notify(null);
      return;
    }
    this.inside = insideMask(raw, outline);
    const sameGrid =
      previous !== null &&
      previousWorking !== null &&
      previous.cols === raw.cols &&
      previous.rows === raw.rows &&
      previous.cellSize === raw.cellSize &&
      previous.origin.x === raw.origin.x &&
      previous.origin.y === raw.origin.y &&
      sameOutline;
    if (sameGrid) {
      // Only rows that differ from what is drawn are written again.
      let row0 = -1;
      let row1 = -1;
      const cols = raw.cols;
      for (let row = 0; row < raw.rows; row += 1) {
        let differs = false;
        for (let i = row * cols; i < (row + 1) * cols; i += 1) {
          const h = this.inside[i] ? raw.heights[i] : 0;
          if (previousWorking![i] !== h || this.free![i] !== (this.inside[i] ? raw.free[i] : 0)) {
            differs = true;
            break;
          }
        }
        if (!differs) continue;
        for (let i = row * cols; i < (row + 1) * cols; i += 1) {
          previousWorking![i] = this.inside[i] ? raw.heights[i] : 0;
          this.free![i] = this.inside[i] ? raw.free[i] : 0;
        }
        if (row0 < 0) row0 = row;
        row1 = row;
      }
      this.measure();
      if (row0 >= 0) this.notify({ col0: 0, row0, col1: cols - 1, row1 });
      return;
    }
    this.working = new Float32Array(raw.heights.length);
    this.free = new Uint8Array(raw.free.length);
    for (let i = 0; i < raw.heights.length; i += 1) {
      // Outside the board the ground counts as 0 and not free.
      this.working[i] = this.inside[i] ? raw.heights[i] : 0;
      this.free[i] = this.inside[i] ? raw.free[i] : 0;
    }
    this.measure();
    this.notify(null);
  }

  private storedValueDecodedFor: unknown = undefined;
  /** How long the last decode of a stored grid took (ms). */
  lastDecodeMs = 0;

  /** The working grid back to the stored one (a refused patch), all of it redrawn. */
  restore(): void {
    const raw = this.raw;
    if (!raw || !this.working || !this.free || !this.inside) return;
    for (let i = 0; i < raw.heights.length; i += 1) {
      this.working[i] = this.inside[i] ? raw.heights[i] : 0;
      this.free[i] = this.inside[i] ? raw.free[i] : 0;
    }
    this.measure();
    this.notify(null);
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
    for (let row = rect.row0; row <= rect.row1; row += 1) {
      for (let i = row * size.cols + rect.col0; i <= row * size.cols + rect.col1; i += 1) {
        if (w[i] < this.low) this.low = w[i];
        else if (w[i] > this.high) this.high = w[i];
      }
    }
  }

  /** The effective height at a plan point (mm); null outside the grid. */
  sample(x: number, y: number): number | null {
    return this.raw && this.working ? sampleHeight(this.raw, this.working, x, y) : null;
  }

  /** Before water: the same while there is none. */
  sampleDry(x: number, y: number): number | null {
    return this.sample(x, y);
  }

  sampleRelief(x: number, y: number): number | null {
    return this.sample(x, y);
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

/** The view's relief. */
export const terrainModel = new TerrainModel();
