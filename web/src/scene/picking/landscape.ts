// Picking the landscape (scenery objects, and any other group that joins, such
// as track structures) by outlines on screen. Each group hands in its world
// outlines once per change; they are projected again only when the camera or
// the canvas changed, each with its box on screen. A pointer inside area
// outlines picks the smallest of them on screen; otherwise the nearest outline
// within the radius, ties going to the smaller area. An outline whose box lies
// further than the radius from the pointer is never looked at point by point.

import type { PickOutline } from '../../tools/scenery/outlines';

export interface LandscapeItem {
  /** The group's own id of the thing (an object id, a structure key). */
  id: number | string;
  outlines: readonly PickOutline[];
}

export interface LandscapeHit {
  group: string;
  id: number | string;
}

interface Projected {
  group: string;
  id: number | string;
  /** Screen x, y pairs; empty when a point is behind the camera. */
  xy: Float64Array;
  area: boolean;
  /** Projected area (px²) of an area outline, 0 for a line. */
  size: number;
  /** The outline's box on screen. */
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
  /** For a long outline, the box of each run of `chunk` segments (points k·chunk to (k+1)·chunk), minX, minY, maxX, maxY each; else null. */
  runs: Float64Array | null;
}

/** Segments in a run of a long outline: a pick looks point by point only at the runs near the pointer. */
const CHUNK = 32;
/** The screen is cut in cells of this size (px), each listing the outlines whose box, widened by REACH, overlaps it. */
const CELL = 64;
/** How far (px) from its box an outline is still listed in a cell: picks of a larger radius look at every outline. */
const REACH = 16;

/** The boxes of the runs of `chunk` segments p → p + 1 of the screen points `xy` (the closing segment of an area not included). */
function runBoxes(xy: Float64Array, chunk: number): Float64Array | null {
  const n = xy.length / 2;
  if (!(n > 2 * chunk)) return null;
  const count = Math.ceil((n - 1) / chunk);
  const runs = new Float64Array(count * 4);
  for (let r = 0; r < count; r += 1) {
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    const last = Math.min(n - 1, (r + 1) * chunk);
    for (let p = r * chunk; p <= last; p += 1) {
      const x = xy[p * 2];
      const y = xy[p * 2 + 1];
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    runs[r * 4] = minX;
    runs[r * 4 + 1] = minY;
    runs[r * 4 + 2] = maxX;
    runs[r * 4 + 3] = maxY;
  }
  return runs;
}

function polygonArea(xy: Float64Array): number {
  let sum = 0;
  const n = xy.length / 2;
  for (let i = 0, j = n - 1; i < n; j = i, i += 1) sum += xy[j * 2] * xy[i * 2 + 1] - xy[i * 2] * xy[j * 2 + 1];
  return Math.abs(sum) / 2;
}

/** Whether the edge from point j to point i crosses the ray from (x, y) towards +x. */
function crosses(xy: Float64Array, i: number, j: number, x: number, y: number): boolean {
  const xi = xy[i * 2];
  const yi = xy[i * 2 + 1];
  const xj = xy[j * 2];
  const yj = xy[j * 2 + 1];
  return yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi;
}

function inside(o: Projected, x: number, y: number, chunk: number): boolean {
  const xy = o.xy;
  const n = xy.length / 2;
  let hit = crosses(xy, 0, n - 1, x, y);
  const runs = o.runs;
  if (!runs) {
    for (let i = 1; i < n; i += 1) if (crosses(xy, i, i - 1, x, y)) hit = !hit;
    return hit;
  }
  // A run lying wholly above or wholly below the pointer holds no crossing.
  for (let r = 0; r * 4 < runs.length; r += 1) {
    if (runs[r * 4 + 1] > y || runs[r * 4 + 3] <= y) continue;
    const last = Math.min(n - 1, (r + 1) * chunk);
    for (let i = r * chunk + 1; i <= last; i += 1) if (crosses(xy, i, i - 1, x, y)) hit = !hit;
  }
  return hit;
}

/** The squared distance from p to the segment a–b. */
function segmentDistance2(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const dx = bx - ax;
  const dy = by - ay;
  const l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / l2)) : 0;
  const ex = px - ax - t * dx;
  const ey = py - ay - t * dy;
  return ex * ex + ey * ey;
}

/** The distance from (x, y) to the outline; a long outline's runs further than `radius` are left out (the outline is then further than `radius` or as near as said). */
function outlineDistance(o: Projected, x: number, y: number, radius: number, chunk: number): number {
  const xy = o.xy;
  const n = xy.length / 2;
  if (n === 1) return Math.hypot(x - xy[0], y - xy[1]);
  let best = Infinity;
  const segment = (i: number, j: number) => {
    const d2 = segmentDistance2(x, y, xy[i * 2], xy[i * 2 + 1], xy[j * 2], xy[j * 2 + 1]);
    if (d2 < best) best = d2;
  };
  const runs = o.runs;
  if (!runs) {
    for (let i = 0; i < n - 1; i += 1) segment(i, i + 1);
  } else {
    for (let r = 0; r * 4 < runs.length; r += 1) {
      if (x < runs[r * 4] - radius || x > runs[r * 4 + 2] + radius || y < runs[r * 4 + 1] - radius || y > runs[r * 4 + 3] + radius) continue;
      const last = Math.min(n - 1, (r + 1) * chunk);
      for (let i = r * chunk; i < last; i += 1) segment(i, i + 1);
    }
  }
  if (o.area) segment(n - 1, 0);
  return Math.sqrt(best);
}

export class LandscapePicker {
  /**
   * `chunk`: segments in a run of a long outline (Infinity: none, every point
   * looked at); `cell`: the size of the screen's cells (Infinity: one for all).
   */
  constructor(
    private readonly chunk = CHUNK,
    private readonly cell = CELL,
  ) {}

  private groups = new Map<string, readonly LandscapeItem[]>();
  private projected: Projected[] = [];
  private matrix = new Float64Array(16);
  private width = 0;
  private height = 0;
  private stale = true;
  /** The outlines listed in each cell of the screen, in their order: cell c's are cellItems[cellStart[c] … cellStart[c + 1]). */
  private cols = 0;
  private rows = 0;
  private cellStart = new Int32Array(1);
  private cellItems = new Int32Array(0);
  /** How many times the outlines were projected (for tests and the benchmark). */
  projections = 0;

  /** A group's items; the same array again changes nothing. */
  setGroup(group: string, items: readonly LandscapeItem[]): void {
    if (this.groups.get(group) === items) return;
    if (items.length === 0) this.groups.delete(group);
    else this.groups.set(group, items);
    this.stale = true;
  }

  has(group: string): boolean {
    return this.groups.has(group);
  }

  /** Projects again when the camera (view-projection, column-major), the canvas or a group changed; returns whether it did. */
  update(viewProjection: ArrayLike<number>, width: number, height: number): boolean {
    let same = !this.stale && width === this.width && height === this.height;
    for (let i = 0; same && i < 16; i += 1) if (this.matrix[i] !== viewProjection[i]) same = false;
    if (same) return false;
    for (let i = 0; i < 16; i += 1) this.matrix[i] = viewProjection[i];
    this.width = width;
    this.height = height;
    this.stale = false;
    this.projections += 1;
    const m = this.matrix;
    const out: Projected[] = [];
    for (const [group, items] of this.groups) {
      for (const item of items) {
        for (const outline of item.outlines) {
          const n = outline.points.length / 3;
          if (n === 0) continue;
          const xy = new Float64Array(n * 2);
          let front = true;
          let minX = Infinity;
          let minY = Infinity;
          let maxX = -Infinity;
          let maxY = -Infinity;
          for (let i = 0; i < n; i += 1) {
            const x = outline.points[i * 3];
            const y = outline.points[i * 3 + 1];
            const z = outline.points[i * 3 + 2];
            // Scene units are centimetres of mm: the matrix works in them.
            const sx = x * 0.01;
            const sy = y * 0.01;
            const sz = z * 0.01;
            const w = m[3] * sx + m[7] * sy + m[11] * sz + m[15];
            if (w <= 1e-9) {
              front = false;
              break;
            }
            const px = (((m[0] * sx + m[4] * sy + m[8] * sz + m[12]) / w + 1) / 2) * width;
            const py = ((1 - (m[1] * sx + m[5] * sy + m[9] * sz + m[13]) / w) / 2) * height;
            xy[i * 2] = px;
            xy[i * 2 + 1] = py;
            if (px < minX) minX = px;
            if (px > maxX) maxX = px;
            if (py < minY) minY = py;
            if (py > maxY) maxY = py;
          }
          if (!front) continue;
          const area = outline.area && n >= 3;
          out.push({ group, id: item.id, xy, area, size: area ? polygonArea(xy) : 0, minX, minY, maxX, maxY, runs: runBoxes(xy, this.chunk) });
        }
      }
    }
    this.projected = out;
    this.list(width, height);
    return true;
  }

  /** Lists each outline in the cells its widened box overlaps. */
  private list(width: number, height: number): void {
    const size = this.cell;
    const cols = Math.max(1, Math.ceil(width / size));
    const rows = Math.max(1, Math.ceil(height / size));
    this.cols = cols;
    this.rows = rows;
    const counts = new Int32Array(cols * rows + 1);
    const span = (o: Projected, each: (cell: number) => void) => {
      const x0 = Math.max(0, Math.floor((o.minX - REACH) / size));
      const x1 = Math.min(cols - 1, Math.floor((o.maxX + REACH) / size));
      const y0 = Math.max(0, Math.floor((o.minY - REACH) / size));
      const y1 = Math.min(rows - 1, Math.floor((o.maxY + REACH) / size));
      for (let cy = y0; cy <= y1; cy += 1) for (let cx = x0; cx <= x1; cx += 1) each(cy * cols + cx);
    };
    for (const o of this.projected) span(o, (cell) => (counts[cell + 1] += 1));
    for (let c = 0; c < cols * rows; c += 1) counts[c + 1] += counts[c];
    const items = new Int32Array(counts[cols * rows]);
    const fill = counts.slice(0, cols * rows);
    this.projected.forEach((o, k) => span(o, (cell) => (items[fill[cell]++] = k)));
    this.cellStart = counts;
    this.cellItems = items;
  }

  /** What the pointer (CSS px on the canvas) picks, or null. */
  pick(x: number, y: number, radius: number): LandscapeHit | null {
    // Only the outlines of the pointer's cell can be under it or within the radius, in their order.
    const cx = Math.floor(x / this.cell);
    const cy = Math.floor(y / this.cell);
    const listed = radius <= REACH && cx >= 0 && cx < this.cols && cy >= 0 && cy < this.rows;
    const cell = cy * this.cols + cx;
    const from = listed ? this.cellStart[cell] : 0;
    const to = listed ? this.cellStart[cell + 1] : this.projected.length;
    const at = (k: number) => this.projected[listed ? this.cellItems[k] : k];
    let best: Projected | null = null;
    for (let k = from; k < to; k += 1) {
      const o = at(k);
      if (!o.area || x < o.minX || x > o.maxX || y < o.minY || y > o.maxY) continue;
      // Only a smaller area can take the place of the one found.
      if (best && o.size >= best.size) continue;
      if (inside(o, x, y, this.chunk)) best = o;
    }
    if (best) return { group: best.group, id: best.id };
    let bestDistance = Infinity;
    for (let k = from; k < to; k += 1) {
      const o = at(k);
      if (x < o.minX - radius || x > o.maxX + radius || y < o.minY - radius || y > o.maxY + radius) continue;
      const d = outlineDistance(o, x, y, radius, this.chunk);
      if (d > radius) continue;
      const tie = Math.abs(d - bestDistance) <= 1e-9;
      if (!best || (d < bestDistance && !tie) || (tie && o.size < best.size)) {
        best = o;
        bestDistance = d;
      }
    }
    return best ? { group: best.group, id: best.id } : null;
  }

  /** The ids of a group whose every outline point lies inside the screen box. */
  insideBox(group: string, x0: number, y0: number, x1: number, y1: number): (number | string)[] {
    const whole = new Map<number | string, boolean>();
    for (const o of this.projected) {
      if (o.group !== group) continue;
      const all = (whole.get(o.id) ?? true) && o.minX >= x0 && o.maxX <= x1 && o.minY >= y0 && o.maxY <= y1;
      whole.set(o.id, all);
    }
    return [...whole].filter(([, all]) => all).map(([id]) => id);
  }
}

/** The view's landscape picker: the scenery layer and the structures add their groups to it. */
export const landscapePicker = new LandscapePicker();

/** What a landscape group other than the scenery does with a click or a hover on one of its things. */
export interface LandscapeGroupHandler {
  select: (id: number | string, toggle: boolean) => void;
  hover?: (id: number | string | null) => void;
}

/** The groups that joined the picker with their own selection (the scenery's is built in). */
export const landscapeGroups = new Map<string, LandscapeGroupHandler>();
