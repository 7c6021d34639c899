// Screen-space picking: the world polylines of the pickable things projected
// to the canvas and filed in a grid of cells, so that a pointer move looks only
// at the segments near the pointer. The projection is redone only when the
// camera or the viewport change, and then only for the things whose world box
// reaches the grid: the others are projected when a box selection asks for
// them. A change of a few things under the same camera projects and files
// those alone, beside the rest as it was filed. A whole projection can be
// made a slice at a time (updateSome); a query finishes it first.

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
/** A projection in slices pauses after about this many points filed, or a 32nd as many items projected. */
const SLICE_POINTS = 8192;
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

/** The camera and canvas the grid is projected for, and its cells. */
interface View {
  /** View-projection matrix, column-major. */
  matrix: Float64Array;
  width: number;
  height: number;
  /** Clip-space planes of the grid's edges (see ScreenGrid.setView). */
  edges: Float64Array;
  cols: number;
  rows: number;
}

/** Whether every corner of a world box lies on the far side of one plane: an edge of the grid, the camera's, the near plane. */
function outside(view: View, boxes: Float64Array, at: number): boolean {
  const m = view.matrix;
  const [kLeft, kRight, kTop, kBottom] = view.edges;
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

/**
 * A list of pick items laid out, projected and filed in the grid's cells:
 * the grid's whole list as it was last built, or the items that came into
 * the list since.
 */
class Filing {
  items: readonly PickItem[] = [];
  /**
   * Per item: its place in the grid's list, which orders it among items as
   * near to a point as a whole build's order would; -1 once it left the list.
   */
  rank = new Int32Array(0);
  /** Points of all the items. */
  points = 0;
  // Projected points, and where each line's points start.
  sx = new Float32Array(0);
  sy = new Float32Array(0);
  front = new Uint8Array(0);
  lineStart = new Int32Array(0);
  lineItem = new Int32Array(0);
  lineIndex = new Int32Array(0);
  // Per item: the screen box of its points, and whether all are in front of the camera.
  box = new Float32Array(0);
  whole = new Uint8Array(0);
  // Per item: its first line (one more at the end), its world box, and 1 while it is left unprojected (none of its
  // segments reaches the grid). The items' boxes are filed in tiles of the plan, each with the box of its items'.
  itemLine = new Int32Array(0);
  worldBox = new Float64Array(0);
  culled = new Uint8Array(0);
  tileBox = new Float64Array(0);
  tileStart = new Int32Array(0);
  tileItems = new Int32Array(0);
  // Segment (first point index) lists per cell, packed.
  cellStart = new Int32Array(0);
  cellSegments = new Int32Array(0);

  /** Where each item's lines and points stand in the arrays, the items' world boxes and their tiles: what the camera does not change. */
  layOut(items: readonly PickItem[]): void {
    this.items = items;
    let points = 0;
    let lines = 0;
    for (const item of items) {
      lines += item.lines.length;
      for (const line of item.lines) points += line.length / 3;
    }
    this.points = points;
    if (this.sx.length < points) {
      this.sx = new Float32Array(points);
      this.sy = new Float32Array(points);
      this.front = new Uint8Array(points);
    }
    this.rank = new Int32Array(items.length);
    for (let i = 0; i < items.length; i += 1) this.rank[i] = i;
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

  /** Projects the items still in the list (those whose box reaches the grid, or all of them without `cull`) and files their segments. */
  project(view: View, cull: boolean): void {
    const steps = this.projecting(view, cull);
    while (!steps.next().done);
  }

  /** `project` a slice at a time: it pauses after every `slice` points filed, or a 32nd as many items projected. */
  *projecting(view: View, cull: boolean, slice = SLICE_POINTS): Generator<void, void, void> {
    const sliceItems = Math.max(1, slice / 32);
    const count = this.items.length;
    const rank = this.rank;
    if (!cull) {
      for (let i = 0; i < count; i += 1) {
        this.culled[i] = rank[i] < 0 ? 1 : 0;
        if (rank[i] >= 0) this.projectItem(i, view);
        if ((i + 1) % sliceItems === 0) yield;
      }
    } else {
      // An item without points has nothing to project: its box stays empty.
      this.culled.fill(1);
      for (let i = 0; i < count; i += 1) {
        if (rank[i] >= 0 && this.itemLine[i] === this.itemLine[i + 1]) this.projectItem(i, view);
      }
      let projected = 0;
      for (let t = 0; t + 1 < this.tileStart.length; t += 1) {
        if (this.tileStart[t] === this.tileStart[t + 1] || outside(view, this.tileBox, t * 6)) continue;
        for (let k = this.tileStart[t]; k < this.tileStart[t + 1]; k += 1) {
          const i = this.tileItems[k];
          if (rank[i] < 0 || outside(view, this.worldBox, i * 6)) continue;
          this.culled[i] = 0;
          this.projectItem(i, view);
          projected += 1;
        }
        if (projected >= sliceItems) {
          projected = 0;
          yield;
        }
      }
    }
    yield* this.filing(view, slice);
  }

  /** Projects an item's points and its screen box. */
  projectItem(itemIndex: number, view: View): void {
    const item = this.items[itemIndex];
    const m = view.matrix;
    const halfW = view.width / 2;
    const halfH = view.height / 2;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    let whole = 1;
    let p = this.lineStart[this.itemLine[itemIndex]];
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

  /** Files the segments projected in the cells, a slice of lines at a time. */
  private *filing({ cols, rows }: View, slice: number): Generator<void, void, void> {
    const counts = new Int32Array(cols * rows + 1);
    const lineCount = this.lineItem.length;
    // Two passes: count the segments of each cell, then place them.
    for (let pass = 0; pass < 2; pass += 1) {
      const fill = pass === 1 ? counts.slice() : null;
      let points = 0;
      for (let l = 0; l < lineCount; l += 1) {
        if (this.culled[this.lineItem[l]]) {
          l = this.itemLine[this.lineItem[l] + 1] - 1;
          continue;
        }
        points += this.lineStart[l + 1] - this.lineStart[l];
        if (points >= slice) {
          points = 0;
          yield;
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

  /** Takes an item out of the list: its segments stay filed until the next projection, but measure no distance (their points are NaN). */
  drop(itemIndex: number): void {
    this.rank[itemIndex] = -1;
    this.sx.fill(NaN, this.lineStart[this.itemLine[itemIndex]], this.lineStart[this.itemLine[itemIndex + 1]]);
  }

  lineOfPoint(point: number): number {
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
}

// How a list of pick items was made from the one before it, when it replaced a
// few in place: a grid that holds the one before looks at those places alone.
const madeFrom = new WeakMap<readonly PickItem[], { from: readonly PickItem[]; places: readonly number[] }>();

/** Notes that `items` is `from` with other items at `places` only, the same length. */
export function itemsReplaced(items: readonly PickItem[], from: readonly PickItem[], places: readonly number[]): void {
  madeFrom.set(items, { from, places });
}

/** A change of the items that brings in more points than this (and than the share below of all of them) or drops more items than that share is filed by a whole build. */
const PATCH_POINTS = 4096;
const PATCH_ITEMS = 64;
const PATCH_SHARE = 1 / 8;

export class ScreenGrid {
  private items: readonly PickItem[] = [];
  private readonly view: View = { matrix: new Float64Array(16), width: 0, height: 0, edges: new Float64Array(4), cols: 0, rows: 0 };
  /** Whether the grid is projected for `view` (false while a projection is under way, and before the first). */
  private current = false;
  /** Whether the items were laid out once (the first update lays out even an empty list). */
  private laidOut = false;
  /** The projection under way, a slice per step. */
  private job: Generator<void, void, void> | null = null;
  /**
   * The list as last built whole, less the items that left it since, and the
   * items that came into it since, filed apart: a change of a few items
   * projects and files those alone while the camera and the canvas stay.
   */
  private main = new Filing();
  private added = new Filing();
  /** Per item of the list: its index in the main filing, or -1 minus its index among those added. */
  private place = new Int32Array(0);
  /** How many of the main filing's items left the list since it was built. */
  private dropped = 0;
  /** How many times the projection ran (for tests and the benchmark). */
  projections = 0;
  /** How many changes of the items were filed without projecting the others again. */
  patches = 0;

  /**
   * `cull: false` projects every thing at once (what the culled grid is
   * compared with); `slice`: the points filed in a slice of a projection
   * (see Filing.projecting).
   */
  constructor(private readonly options: { cull: boolean; slice?: number } = { cull: true }) {}

  /**
   * Makes the grid current for these items, camera (view-projection matrix,
   * column-major) and canvas size (CSS pixels); does nothing when none of
   * them changed. Returns whether the grid changed.
   */
  update(items: readonly PickItem[], viewProjection: ArrayLike<number>, width: number, height: number): boolean {
    return this.updateSome(items, viewProjection, width, height) !== 'unchanged';
  }

  /**
   * `update`, but a projection of every item stops between two of its slices
   * once `more` says so: 'pending' then, and the next call goes on from there
   * while the camera and the canvas are the same (else it starts again); a
   * query finishes it first. 'done' when the grid changed and is current,
   * 'unchanged' when nothing changed.
   */
  updateSome(items: readonly PickItem[], viewProjection: ArrayLike<number>, width: number, height: number, more?: () => boolean): 'unchanged' | 'done' | 'pending' {
    const sameView = this.sameView(viewProjection, width, height);
    let changed = false;
    if (this.job) {
      if (!sameView) this.job = null;
      else if (!this.run(more)) return 'pending';
      else changed = true;
    }
    if (sameView && this.current) {
      if (items === this.items) return changed ? 'done' : 'unchanged';
      if (this.patch(items)) {
        this.items = items;
        this.patches += 1;
        return 'done';
      }
    }
    if (!sameView) this.setView(viewProjection, width, height);
    this.current = false;
    this.job = this.rebuild(items);
    return this.run(more) ? 'done' : 'pending';
  }

  private sameView(viewProjection: ArrayLike<number>, width: number, height: number): boolean {
    const view = this.view;
    if (!this.laidOut || width !== view.width || height !== view.height) return false;
    for (let i = 0; i < 16; i += 1) if (view.matrix[i] !== viewProjection[i]) return false;
    return true;
  }

  /** Runs the projection under way until it is done (true) or `more` says stop (at least one slice). */
  private run(more?: () => boolean): boolean {
    const job = this.job!;
    do {
      if (job.next().done) {
        this.job = null;
        return true;
      }
    } while (!more || more());
    return false;
  }

  /** The items laid out again when they are another list, and every one projected for the view. */
  private *rebuild(items: readonly PickItem[]): Generator<void, void, void> {
    if (items !== this.items || !this.laidOut) {
      this.items = items;
      this.main.layOut(items);
      this.added = new Filing();
      this.dropped = 0;
      this.place = new Int32Array(items.length);
      for (let i = 0; i < items.length; i += 1) this.place[i] = i;
      this.laidOut = true;
      yield;
    }
    this.projections += 1;
    yield* this.main.projecting(this.view, this.options.cull, this.options.slice);
    if (this.added.items.length > 0) yield* this.added.projecting(this.view, this.options.cull, this.options.slice);
    this.current = true;
  }

  /** Finishes a projection under way; whether the grid has been projected at all. */
  private settle(): boolean {
    if (this.job) this.run();
    return this.current;
  }

  private setView(viewProjection: ArrayLike<number>, width: number, height: number): void {
    const view = this.view;
    for (let i = 0; i < 16; i += 1) view.matrix[i] = viewProjection[i];
    view.width = width;
    view.height = height;
    view.cols = Math.max(1, Math.ceil((width + 2 * MARGIN) / CELL));
    view.rows = Math.max(1, Math.ceil((height + 2 * MARGIN) / CELL));
    // A segment is filed in a cell when its screen box meets [-MARGIN, cols × CELL - MARGIN) across and likewise down:
    // in clip space, x / w below the left edge or past the right one, y / w above the top or past the bottom, lie outside.
    const halfW = width / 2;
    const halfH = height / 2;
    view.edges[0] = (-MARGIN - CULL_SLACK) / halfW - 1;
    view.edges[1] = (view.cols * CELL - MARGIN + CULL_SLACK) / halfW - 1;
    view.edges[2] = 1 - (-MARGIN - CULL_SLACK) / halfH;
    view.edges[3] = 1 - (view.rows * CELL - MARGIN + CULL_SLACK) / halfH;
  }

  /** Whether the items added and those dropped since the whole build would be too many after a change: then it is built whole again. */
  private tooMany(addedPoints: number, dropped: number): boolean {
    const main = this.main;
    return addedPoints > Math.max(PATCH_POINTS, main.points * PATCH_SHARE) || dropped > Math.max(PATCH_ITEMS, main.items.length * PATCH_SHARE);
  }

  /**
   * Takes a new list in under the same camera: the items that stay keep
   * their projection and cells (at their new places), those gone are
   * dropped, and the others are filed anew apart. False (nothing done) when
   * the change is too large for that.
   */
  private patch(next: readonly PickItem[]): boolean {
    const before = this.items;
    const link = madeFrom.get(next);
    let places = link?.from === before ? (link.places.length > 1 ? [...new Set(link.places)] : link.places) : null;
    if (!places && next.length === before.length) {
      const found: number[] = [];
      for (let i = 0; i < next.length; i += 1) if (next[i] !== before[i]) found.push(i);
      places = found;
    }
    return places ? this.replaceAt(next, places) : this.rebase(next);
  }

  /** A list as long as the last, other items at `places` only: those places alone are looked at. */
  private replaceAt(next: readonly PickItem[], places: readonly number[]): boolean {
    const { main, added, place } = this;
    const before = this.items;
    let incoming = 0;
    for (const i of places) for (const line of next[i].lines) incoming += line.length / 3;
    if (this.tooMany(added.points + incoming, this.dropped + places.length)) return false;
    // What stood at those places: one of them only moved to another keeps its filing.
    const left = places.map((i) => place[i]);
    const leftBy = new Map<PickItem, number>();
    places.forEach((i, k) => {
      if (!leftBy.has(before[i])) leftBy.set(before[i], left[k]);
    });
    const kept = new Set<number>();
    const coming: number[] = [];
    for (const i of places) {
      const entry = leftBy.get(next[i]);
      if (entry === undefined || kept.has(entry)) {
        coming.push(i);
        continue;
      }
      kept.add(entry);
      place[i] = entry;
      if (entry >= 0) main.rank[entry] = i;
      else added.rank[-1 - entry] = i;
    }
    for (const entry of left) {
      if (kept.has(entry)) continue;
      if (entry >= 0) {
        main.drop(entry);
        this.dropped += 1;
      } else added.rank[-1 - entry] = -1;
    }
    // As many entries left as items came: none came, none left, and the added items stay as filed.
    if (coming.length === 0) return true;
    const items: PickItem[] = [];
    const ranks: number[] = [];
    for (let k = 0; k < added.items.length; k += 1) {
      if (added.rank[k] < 0) continue;
      items.push(added.items[k]);
      ranks.push(added.rank[k]);
    }
    for (const i of coming) {
      items.push(next[i]);
      ranks.push(i);
    }
    this.fileAdded(items, ranks);
    return true;
  }

  /** Any other list: each of its items is looked up among those filed. */
  private rebase(next: readonly PickItem[]): boolean {
    const main = this.main;
    const before = this.items;
    const was = this.place;
    // The main filing's items whose place in the list changed, by their index in it.
    const moved = new Map<PickItem, number>();
    for (let j = 0; j < before.length; j += 1) if (was[j] >= 0 && (j >= next.length || next[j] !== before[j])) moved.set(before[j], was[j]);
    const rank = new Int32Array(main.items.length).fill(-1);
    const place = new Int32Array(next.length);
    const items: PickItem[] = [];
    const ranks: number[] = [];
    let points = 0;
    for (let i = 0; i < next.length; i += 1) {
      const item = next[i];
      const m = i < before.length && before[i] === item ? was[i] : (moved.get(item) ?? -1);
      if (m >= 0 && rank[m] < 0) {
        rank[m] = i;
        place[i] = m;
        continue;
      }
      items.push(item);
      ranks.push(i);
      for (const line of item.lines) points += line.length / 3;
    }
    let dropped = 0;
    for (let m = 0; m < rank.length; m += 1) if (rank[m] < 0) dropped += 1;
    if (this.tooMany(points, dropped)) return false;
    for (let m = 0; m < rank.length; m += 1) if (rank[m] < 0 && main.rank[m] >= 0) main.drop(m);
    main.rank = rank;
    this.dropped = dropped;
    this.place = place;
    this.fileAdded(items, ranks);
    return true;
  }

  /** Files these items apart from the main filing, each at its place (rank) in the list. */
  private fileAdded(items: PickItem[], ranks: number[]): void {
    const filing = new Filing();
    filing.layOut(items);
    filing.rank = Int32Array.from(ranks);
    if (items.length > 0) filing.project(this.view, this.options.cull);
    for (let k = 0; k < ranks.length; k += 1) this.place[ranks[k]] = -1 - k;
    this.added = filing;
  }

  /** Whether segment `a` of `f` comes before segment `b` of `g` in a whole build's cells: by their items' places, then along the item. */
  private static filedBefore(f: Filing, a: number, g: Filing, b: number): boolean {
    const rankA = f.rank[f.lineItem[f.lineOfPoint(a)]];
    const rankB = g.rank[g.lineItem[g.lineOfPoint(b)]];
    return rankA !== rankB ? rankA < rankB : a < b;
  }

  /** The item nearest to a canvas point within `maxPx`, the closest segment winning; null when none. */
  nearest(x: number, y: number, maxPx: number, accept?: (id: number) => boolean): ScreenHit | null {
    if (!this.settle()) return null;
    const { cols, rows } = this.view;
    const x0 = Math.max(0, Math.floor((x - maxPx + MARGIN) / CELL));
    const x1 = Math.min(cols - 1, Math.floor((x + maxPx + MARGIN) / CELL));
    const y0 = Math.max(0, Math.floor((y - maxPx + MARGIN) / CELL));
    const y1 = Math.min(rows - 1, Math.floor((y + maxPx + MARGIN) / CELL));
    const filings = this.added.items.length > 0 ? 2 : 1;
    let best = -1;
    let bestIn = this.main;
    let bestCell = -1;
    let bestT = 0;
    let bestDistance = maxPx;
    // As a whole build would: the cells in order, and in a cell the segments in the order of their items in the list;
    // a segment as near as the best wins only when it comes before it in the best's cell.
    for (let cy = y0; cy <= y1; cy += 1) {
      for (let cx = x0; cx <= x1; cx += 1) {
        const cell = cy * cols + cx;
        for (let n = 0; n < filings; n += 1) {
          const f = n === 0 ? this.main : this.added;
          const { sx, sy, cellSegments } = f;
          for (let k = f.cellStart[cell]; k < f.cellStart[cell + 1]; k += 1) {
            const a = cellSegments[k];
            const ax = sx[a];
            const ay = sy[a];
            const dx = sx[a + 1] - ax;
            const dy = sy[a + 1] - ay;
            const span = dx * dx + dy * dy;
            const t = span > 0 ? Math.min(1, Math.max(0, ((x - ax) * dx + (y - ay) * dy) / span)) : 0;
            const distance = Math.hypot(ax + dx * t - x, ay + dy * t - y);
            if (
              best < 0
                ? distance <= bestDistance
                : distance < bestDistance || (distance === bestDistance && cell === bestCell && ScreenGrid.filedBefore(f, a, bestIn, best))
            ) {
              if (accept && !accept(f.items[f.lineItem[f.lineOfPoint(a)]].id)) continue;
              best = a;
              bestIn = f;
              bestCell = cell;
              bestT = t;
              bestDistance = distance;
            }
          }
        }
      }
    }
    if (best < 0) return null;
    const line = bestIn.lineOfPoint(best);
    return {
      id: bestIn.items[bestIn.lineItem[line]].id,
      line: bestIn.lineIndex[line],
      along: best - bestIn.lineStart[line] + bestT,
      distance: bestDistance,
    };
  }

  /** The items whose every point lies inside the canvas rectangle, in item order. */
  inside(left: number, top: number, right: number, bottom: number): number[] {
    const out: number[] = [];
    if (!this.settle()) return out;
    for (let index = 0; index < this.items.length; index += 1) {
      const at = this.place[index];
      const f = at >= 0 ? this.main : this.added;
      const i = at >= 0 ? at : -1 - at;
      // A thing left unprojected is projected now: the box may reach past the canvas.
      if (f.culled[i]) {
        f.culled[i] = 0;
        f.projectItem(i, this.view);
      }
      const b = i * 4;
      if (f.whole[i] && f.box[b] >= left && f.box[b + 2] <= right && f.box[b + 1] >= top && f.box[b + 3] <= bottom) out.push(this.items[index].id);
    }
    return out;
  }
}

/** A box not larger than this in either axis, in normalised device coordinates, selects nothing. */
export const MIN_BOX_NDC = 0.01;

export function boxSelects(widthPx: number, heightPx: number, canvasWidth: number, canvasHeight: number): boolean {
  return (2 * Math.abs(widthPx)) / canvasWidth > MIN_BOX_NDC && (2 * Math.abs(heightPx)) / canvasHeight > MIN_BOX_NDC;
}
