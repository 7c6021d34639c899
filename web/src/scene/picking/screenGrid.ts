// Screen-space picking: the world polylines of the pickable things projected
// to the canvas and filed in a grid of cells, so that a pointer move looks only
// at the segments near the pointer. The projection is redone only when the
// camera, the viewport or the polylines change, and then only for the things
// whose world box reaches the grid: the others are projected when a box
// selection asks for them.

/** A pickable thing: its id and its world polylines (x, y, z triples). */
export interface PickItem {
  id: number;
  lines: readonly Float32Array[];
}

export interface ScreenHit {
  id: number;
  /** Which of the item's lines, and where along it (segment index + fraction). */
  line: number;
  along: number;
  distance: number;
}

/** Grid cell size, CSS pixels. */
const CELL = 24;
/** Segments this far outside the canvas can still be picked from its edge. */
const MARGIN = 16;
/** Pixels past the grid's edge a thing's world box must lie to be left unprojected (well over the rounding of a projection). */
const CULL_SLACK = 2;

/** Each pick item's world box (min x, y, z, max x, y, z), kept with the item: the items are kept per track. */
const worldBoxes = new WeakMap<PickItem, Float64Array>();

function worldBox(item: PickItem): Float64Array {
  let box = worldBoxes.get(item);
  if (box) return box;
  box = new Float64Array([Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity]);
  for (const line of item.lines) {
    for (let i = 0; i < line.length; i += 3) {
      for (let k = 0; k < 3; k += 1) {
        const v = line[i + k];
        if (v < box[k]) box[k] = v;
        if (v > box[k + 3]) box[k + 3] = v;
      }
    }
  }
  worldBoxes.set(item, box);
  return box;
}

export class ScreenGrid {
  private items: readonly PickItem[] = [];
  private matrix = new Float64Array(16);
  private width = 0;
  private height = 0;
  private projectedOnce = false;

  // Projected points, and where each line's points start.
  private sx = new Float32Array(0);
  private sy = new Float32Array(0);
  private front = new Uint8Array(0);
  private lineStart = new Int32Array(0);
  private lineItem = new Int32Array(0);
  private lineIndex = new Int32Array(0);
  // Per item: the screen box of its points, and whether all are in front of the camera.
  private box = new Float32Array(0);
  private whole = new Uint8Array(0);
  // Per item: its first line (one more at the end), its world box, and 1 while it is left unprojected (none of its
  // segments reaches the grid). The items' boxes are filed in tiles of the plan, each with the box of its items'.
  private itemLine = new Int32Array(0);
  private worldBox = new Float64Array(0);
  private culled = new Uint8Array(0);
  private tileBox = new Float64Array(0);
  private tileStart = new Int32Array(0);
  private tileItems = new Int32Array(0);
  /** Clip-space planes of the grid's edges (see project). */
  private readonly edges = new Float64Array(4);
  // The grid: segment (first point index) lists per cell, packed.
  private cols = 0;
  private rows = 0;
  private cellStart = new Int32Array(0);
  private cellSegments = new Int32Array(0);
  /** How many times the projection ran (for tests and the benchmark). */
  projections = 0;

  /** `cull: false` projects every thing at once (what the culled grid is compared with). */
  constructor(private readonly options: { cull: boolean } = { cull: true }) {}

  /**
   * Makes the grid current for these items, camera (view-projection matrix,
   * column-major) and canvas size (CSS pixels); does nothing when none of
   * them changed. Returns whether it re-projected.
   */
  update(items: readonly PickItem[], viewProjection: ArrayLike<number>, width: number, height: number): boolean {
    let same = this.projectedOnce && items === this.items && width === this.width && height === this.height;
    for (let i = 0; same && i < 16; i += 1) if (this.matrix[i] !== viewProjection[i]) same = false;
    if (same) return false;
    if (items !== this.items || !this.projectedOnce) this.layOut(items);
    this.items = items;
    for (let i = 0; i < 16; i += 1) this.matrix[i] = viewProjection[i];
    this.width = width;
    this.height = height;
    this.project();
    this.projectedOnce = true;
    return true;
  }

  /** Where each item's lines and points stand in the arrays, the items' world boxes and their tiles: what the camera does not change. */
  private layOut(items: readonly PickItem[]): void {
    let points = 0;
    let lines = 0;
    for (const item of items) {
      lines += item.lines.length;
      for (const line of item.lines) points += line.length / 3;
    }
    if (this.sx.length < points) {
      this.sx = new Float32Array(points);
      this.sy = new Float32Array(points);
      this.front = new Uint8Array(points);
    }
    this.lineStart = new Int32Array(lines + 1);
    this.lineItem = new Int32Array(lines);
    this.lineIndex = new Int32Array(lines);
    this.box = new Float32Array(items.length * 4);
    this.whole = new Uint8Array(items.length);
    this.itemLine = new Int32Array(items.length + 1);
    this.worldBox = new Float64Array(items.length * 6);
    this.culled = new Uint8Array(items.length);
    let p = 0;
    let l = 0;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let itemIndex = 0; itemIndex < items.length; itemIndex += 1) {
      const item = items[itemIndex];
      this.itemLine[itemIndex] = l;
      for (let index = 0; index < item.lines.length; index += 1) {
        this.lineStart[l] = p;
        this.lineItem[l] = itemIndex;
        this.lineIndex[l] = index;
        l += 1;
        p += item.lines[index].length / 3;
      }
      const box = worldBox(item);
      this.worldBox.set(box, itemIndex * 6);
      if (box[0] <= box[3]) {
        minX = Math.min(minX, (box[0] + box[3]) / 2);
        maxX = Math.max(maxX, (box[0] + box[3]) / 2);
        minY = Math.min(minY, (box[1] + box[4]) / 2);
        maxY = Math.max(maxY, (box[1] + box[4]) / 2);
      }
    }
    this.itemLine[items.length] = l;
    this.lineStart[l] = p;
    // Tiles of some sixteen items each, by the middle of an item's box; an item without points is in none.
    const side = Math.max(1, Math.ceil(Math.sqrt(items.length / 16)));
    const tiles = side * side;
    const spanX = maxX > minX ? (maxX - minX) / side : 1;
    const spanY = maxY > minY ? (maxY - minY) / side : 1;
    const tileOf = new Int32Array(items.length);
    const start = new Int32Array(tiles + 1);
    const tileBox = new Float64Array(tiles * 6);
    for (let t = 0; t < tiles; t += 1) tileBox.set([Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity], t * 6);
    for (let i = 0; i < items.length; i += 1) {
      const b = i * 6;
      const wb = this.worldBox;
      if (!(wb[b] <= wb[b + 3])) {
        tileOf[i] = -1;
        continue;
      }
      const tx = Math.min(side - 1, Math.floor(((wb[b] + wb[b + 3]) / 2 - minX) / spanX));
      const ty = Math.min(side - 1, Math.floor(((wb[b + 1] + wb[b + 4]) / 2 - minY) / spanY));
      const t = ty * side + tx;
      tileOf[i] = t;
      start[t + 1] += 1;
      for (let k = 0; k < 3; k += 1) {
        tileBox[t * 6 + k] = Math.min(tileBox[t * 6 + k], wb[b + k]);
        tileBox[t * 6 + 3 + k] = Math.max(tileBox[t * 6 + 3 + k], wb[b + 3 + k]);
      }
    }
    for (let t = 0; t < tiles; t += 1) start[t + 1] += start[t];
    const fill = start.slice(0, tiles);
    const tileItems = new Int32Array(start[tiles]);
    for (let i = 0; i < items.length; i += 1) if (tileOf[i] >= 0) tileItems[fill[tileOf[i]]++] = i;
    this.tileBox = tileBox;
    this.tileStart = start;
    this.tileItems = tileItems;
  }

  /** Whether every corner of a world box lies on the far side of one plane: an edge of the grid, the camera's, the near plane. */
  private outside(boxes: Float64Array, at: number): boolean {
    const m = this.matrix;
    const [kLeft, kRight, kTop, kBottom] = this.edges;
    let left = 0;
    let right = 0;
    let top = 0;
    let bottom = 0;
    let behind = 0;
    let near = 0;
    for (let corner = 0; corner < 8; corner += 1) {
      const x = boxes[at + (corner & 1 ? 3 : 0)];
      const y = boxes[at + (corner & 2 ? 4 : 1)];
      const z = boxes[at + (corner & 4 ? 5 : 2)];
      const w = m[3] * x + m[7] * y + m[11] * z + m[15];
      const cx = m[0] * x + m[4] * y + m[8] * z + m[12];
      const cy = m[1] * x + m[5] * y + m[9] * z + m[13];
      const cz = m[2] * x + m[6] * y + m[10] * z + m[14];
      if (cx < kLeft * w) left += 1;
      if (cx > kRight * w) right += 1;
      if (cy > kTop * w) top += 1;
      if (cy < kBottom * w) bottom += 1;
      if (w <= 1e-9) behind += 1;
      if (cz < -w) near += 1;
    }
    return left === 8 || right === 8 || top === 8 || bottom === 8 || behind === 8 || near === 8;
  }

  private project(): void {
    this.projections += 1;
    const cols = Math.max(1, Math.ceil((this.width + 2 * MARGIN) / CELL));
    const rows = Math.max(1, Math.ceil((this.height + 2 * MARGIN) / CELL));
    // A segment is filed in a cell when its screen box meets [-MARGIN, cols × CELL - MARGIN) across and likewise down:
    // in clip space, x / w below the left edge or past the right one, y / w above the top or past the bottom, lie outside.
    const halfW = this.width / 2;
    const halfH = this.height / 2;
    this.edges[0] = (-MARGIN - CULL_SLACK) / halfW - 1;
    this.edges[1] = (cols * CELL - MARGIN + CULL_SLACK) / halfW - 1;
    this.edges[2] = 1 - (-MARGIN - CULL_SLACK) / halfH;
    this.edges[3] = 1 - (rows * CELL - MARGIN + CULL_SLACK) / halfH;
    const count = this.items.length;
    if (!this.options.cull) {
      this.culled.fill(0);
      for (let i = 0; i < count; i += 1) this.projectItem(i, this.lineStart[this.itemLine[i]]);
    } else {
      // An item without points has nothing to project: its box stays empty.
      this.culled.fill(1);
      for (let i = 0; i < count; i += 1) {
        if (this.itemLine[i] === this.itemLine[i + 1]) this.projectItem(i, this.lineStart[this.itemLine[i]]);
      }
      for (let t = 0; t + 1 < this.tileStart.length; t += 1) {
        if (this.tileStart[t] === this.tileStart[t + 1] || this.outside(this.tileBox, t * 6)) continue;
        for (let k = this.tileStart[t]; k < this.tileStart[t + 1]; k += 1) {
          const i = this.tileItems[k];
          if (this.outside(this.worldBox, i * 6)) continue;
          this.culled[i] = 0;
          this.projectItem(i, this.lineStart[this.itemLine[i]]);
        }
      }
    }
    this.fileSegments(cols, rows);
  }

  /** Projects an item's points, from the given point index on, and its screen box. */
  private projectItem(itemIndex: number, first: number): void {
    const item = this.items[itemIndex];
    const m = this.matrix;
    const halfW = this.width / 2;
    const halfH = this.height / 2;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    let whole = 1;
    let p = first;
    for (const line of item.lines) {
      for (let i = 0; i < line.length; i += 3, p += 1) {
        const x = line[i];
        const y = line[i + 1];
        const z = line[i + 2];
        const w = m[3] * x + m[7] * y + m[11] * z + m[15];
        const cz = m[2] * x + m[6] * y + m[10] * z + m[14];
        // Behind the camera or nearer than its near plane: breaks the line.
        if (!(w > 1e-9) || cz < -w) {
          this.front[p] = 0;
          whole = 0;
          continue;
        }
        const sx = ((m[0] * x + m[4] * y + m[8] * z + m[12]) / w + 1) * halfW;
        const sy = (1 - (m[1] * x + m[5] * y + m[9] * z + m[13]) / w) * halfH;
        this.sx[p] = sx;
        this.sy[p] = sy;
        this.front[p] = 1;
        if (sx < minX) minX = sx;
        if (sx > maxX) maxX = sx;
        if (sy < minY) minY = sy;
        if (sy > maxY) maxY = sy;
      }
    }
    const b = itemIndex * 4;
    this.box[b] = minX;
    this.box[b + 1] = minY;
    this.box[b + 2] = maxX;
    this.box[b + 3] = maxY;
    this.whole[itemIndex] = whole && minX <= maxX ? 1 : 0;
  }

  private fileSegments(cols: number, rows: number): void {
    this.cols = cols;
    this.rows = rows;
    const counts = new Int32Array(cols * rows + 1);
    const lineCount = this.lineItem.length;
    // Two passes: count the segments of each cell, then place them.
    for (let pass = 0; pass < 2; pass += 1) {
      const fill = pass === 1 ? counts.slice() : null;
      for (let l = 0; l < lineCount; l += 1) {
        if (this.culled[this.lineItem[l]]) {
          l = this.itemLine[this.lineItem[l] + 1] - 1;
          continue;
        }
        const end = this.lineStart[l + 1] - 1;
        for (let a = this.lineStart[l]; a < end; a += 1) {
          if (!this.front[a] || !this.front[a + 1]) continue;
          const x0 = Math.floor((Math.min(this.sx[a], this.sx[a + 1]) + MARGIN) / CELL);
          const x1 = Math.floor((Math.max(this.sx[a], this.sx[a + 1]) + MARGIN) / CELL);
          const y0 = Math.floor((Math.min(this.sy[a], this.sy[a + 1]) + MARGIN) / CELL);
          const y1 = Math.floor((Math.max(this.sy[a], this.sy[a + 1]) + MARGIN) / CELL);
          if (x1 < 0 || y1 < 0 || x0 >= cols || y0 >= rows) continue;
          for (let cy = Math.max(0, y0); cy <= Math.min(rows - 1, y1); cy += 1) {
            for (let cx = Math.max(0, x0); cx <= Math.min(cols - 1, x1); cx += 1) {
              const cell = cy * cols + cx;
              if (fill) this.cellSegments[fill[cell]++] = a;
              else counts[cell + 1] += 1;
            }
          }
        }
      }
      if (pass === 0) {
        for (let c = 1; c <= cols * rows; c += 1) counts[c] += counts[c - 1];
        this.cellStart = counts;
        this.cellSegments = new Int32Array(counts[cols * rows]);
      }
    }
  }

  private lineOfPoint(point: number): number {
    // The last line starting at or before the point.
    let lo = 0;
    let hi = this.lineItem.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.lineStart[mid] <= point) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** The item nearest to a canvas point within `maxPx`, the closest segment winning; null when none. */
  nearest(x: number, y: number, maxPx: number, accept?: (id: number) => boolean): ScreenHit | null {
    if (!this.projectedOnce) return null;
    const x0 = Math.max(0, Math.floor((x - maxPx + MARGIN) / CELL));
    const x1 = Math.min(this.cols - 1, Math.floor((x + maxPx + MARGIN) / CELL));
    const y0 = Math.max(0, Math.floor((y - maxPx + MARGIN) / CELL));
    const y1 = Math.min(this.rows - 1, Math.floor((y + maxPx + MARGIN) / CELL));
    let best = -1;
    let bestT = 0;
    let bestDistance = maxPx;
    for (let cy = y0; cy <= y1; cy += 1) {
      for (let cx = x0; cx <= x1; cx += 1) {
        const cell = cy * this.cols + cx;
        for (let k = this.cellStart[cell]; k < this.cellStart[cell + 1]; k += 1) {
          const a = this.cellSegments[k];
          const ax = this.sx[a];
          const ay = this.sy[a];
          const dx = this.sx[a + 1] - ax;
          const dy = this.sy[a + 1] - ay;
          const span = dx * dx + dy * dy;
          const t = span > 0 ? Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / span)) : 0;
          const distance = Math.hypot(ax + dx * t - x, ay + dy * t - y);
          if (best < 0 ? distance <= bestDistance : distance < bestDistance) {
            if (accept && !accept(this.items[this.lineItem[this.lineOfPoint(a)]].id)) continue;
            best = a;
            bestT = t;
            bestDistance = distance;
          }
        }
      }
    }
    if (best < 0) return null;
    const line = this.lineOfPoint(best);
    return {
      id: this.items[this.lineItem[line]].id,
      line: this.lineIndex[line],
      along: best - this.lineStart[line] + bestT,
      distance: bestDistance,
    };
  }

  /** The items whose every point lies inside the canvas rectangle, in item order. */
  inside(left: number, top: number, right: number, bottom: number): number[] {
    const out: number[] = [];
    if (!this.projectedOnce) return out;
    this.items.forEach((item, index) => {
      // A thing left unprojected is projected now: the box may reach past the canvas.
      if (this.culled[index]) {
        this.culled[index] = 0;
        this.projectItem(index, this.lineStart[this.itemLine[index]]);
      }
      const b = index * 4;
      if (this.whole[index] && this.box[b] >= left && this.box[b + 2] <= right && this.box[b + 1] >= top && this.box[b + 3] <= bottom) {
        out.push(item.id);
      }
    });
    return out;
  }
}

/** A box not larger than this in either axis, in normalised device coordinates, selects nothing. */
export const MIN_BOX_NDC = 0.01;

export function boxSelects(widthPx: number, heightPx: number, canvasWidth: number, canvasHeight: number): boolean {
  return (2 * Math.abs(widthPx)) / canvasWidth > MIN_BOX_NDC && (2 * Math.abs(heightPx)) / canvasHeight > MIN_BOX_NDC;
}
