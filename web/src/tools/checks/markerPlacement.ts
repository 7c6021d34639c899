// Where the issue markers' click targets go once the camera has settled: the
// markers in front of the camera and on screen, nearest first, at most a cap.
// The markers themselves are drawn in the canvas whatever their number; only
// these few carry an element (tooltip, click) over it.

import type { ShownIssue } from '../../lib/layoutChecks';

/**
 * Whether two view-projection matrices show the same view. The orbit controls
 * work the camera's pose out again on every frame and it comes back a few
 * units in the last place off, so exact equality would take a resting camera
 * for a moving one (and ask for a frame to see it settle, for ever).
 */
export function sameView(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  let size = 0;
  for (let i = 0; i < 16; i++) size = Math.max(size, Math.abs(a[i]), Math.abs(b[i]));
  const tolerance = size * 1e-9;
  for (let i = 0; i < 16; i++) if (!(Math.abs(a[i] - b[i]) <= tolerance)) return false;
  return true;
}

/** Click targets mounted at most; the nearest markers in view win. */
export const MAX_TARGETS = 128;

export interface Placement {
  /** The marker's index in the positions (one x, y, z triple each). */
  index: number;
  /** Pixels from the canvas's top-left corner. */
  x: number;
  y: number;
}

// The markers on screen as the walk meets them: index, x, y and depth, in
// buffers kept from call to call (a large layout has thousands of markers).
let foundIndex = new Int32Array(0);
let foundX = new Float64Array(0);
let foundY = new Float64Array(0);
let foundDepth = new Float64Array(0);
/** Places of `found…` as a max-heap by depth, then index: the `cap` nearest met so far, the farthest on top. */
let heap = new Int32Array(0);

function room(size: number): void {
  if (foundIndex.length >= size) return;
  const grown = Math.max(size, foundIndex.length * 2, 64);
  const copy = <T extends Int32Array | Float64Array>(from: T, to: T): T => (to.set(from), to);
  foundIndex = copy(foundIndex, new Int32Array(grown));
  foundX = copy(foundX, new Float64Array(grown));
  foundY = copy(foundY, new Float64Array(grown));
  foundDepth = copy(foundDepth, new Float64Array(grown));
}

/** Whether found marker `a` lies farther than `b` (depth, then index): the one the cap leaves out first. */
const farther = (a: number, b: number) => foundDepth[a] > foundDepth[b] || (foundDepth[a] === foundDepth[b] && foundIndex[a] > foundIndex[b]);

function siftDown(size: number, at: number): void {
  const item = heap[at];
  for (;;) {
    let child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && farther(heap[child + 1], heap[child])) child += 1;
    if (!farther(heap[child], item)) break;
    heap[at] = heap[child];
    at = child;
  }
  heap[at] = item;
}

function siftUp(at: number): void {
  const item = heap[at];
  while (at > 0) {
    const parent = (at - 1) >> 1;
    if (!farther(item, heap[parent])) break;
    heap[at] = heap[parent];
    at = parent;
  }
  heap[at] = item;
}

/** Each marker's place on screen through one view: x, y and depth, NaN for a marker off screen. */
interface Projected {
  x: Float64Array;
  y: Float64Array;
  depth: Float64Array;
}

const projectedOf = (size: number): Projected => ({ x: new Float64Array(size), y: new Float64Array(size), depth: new Float64Array(size) });

/** Projects the markers `from` to `to` of `positions` into `into` (see placeMarkers). */
function project(positions: ArrayLike<number>, m: ArrayLike<number>, width: number, height: number, from: number, to: number, into: Projected): void {
  const { x: sx, y: sy, depth } = into;
  for (let i = from; i < to; i += 1) {
    const px = positions[i * 3];
    const py = positions[i * 3 + 1];
    const pz = positions[i * 3 + 2];
    depth[i] = NaN;
    const w = m[3] * px + m[7] * py + m[11] * pz + m[15];
    if (!(w > 0)) continue;
    const nz = (m[2] * px + m[6] * py + m[10] * pz + m[14]) / w;
    if (nz < -1 || nz > 1) continue;
    const x = (((m[0] * px + m[4] * py + m[8] * pz + m[12]) / w + 1) / 2) * width;
    const y = ((1 - (m[1] * px + m[5] * py + m[9] * pz + m[13]) / w) / 2) * height;
    if (!(x >= 0 && y >= 0 && x <= width && y <= height)) continue;
    sx[i] = x;
    sy[i] = y;
    depth[i] = nz;
  }
}

/** The first `most` markers of `projected` that are on screen, nearest first and at most `cap` of them; in their order when no more than `cap`. */
function nearest(projected: Projected, most: number, cap: number): Placement[] {
  room(most);
  const { x: sx, y: sy, depth } = projected;
  let count = 0;
  for (let i = 0; i < most; i += 1) {
    const nz = depth[i];
    if (nz !== nz) continue;
    foundIndex[count] = i;
    foundX[count] = sx[i];
    foundY[count] = sy[i];
    foundDepth[count] = nz;
    count += 1;
  }
  const place = (at: number): Placement => ({ index: foundIndex[at], x: foundX[at], y: foundY[at] });
  if (count <= cap) {
    const out: Placement[] = [];
    for (let at = 0; at < count; at += 1) out.push(place(at));
    return out;
  }
  const keep = Math.max(0, cap);
  if (keep === 0) return [];
  // The nearest `keep` through a heap of that size, then put in order, nearest first.
  if (heap.length < keep) heap = new Int32Array(keep);
  for (let at = 0; at < keep; at += 1) {
    heap[at] = at;
    siftUp(at);
  }
  for (let at = keep; at < count; at += 1) {
    if (!farther(heap[0], at)) continue;
    heap[0] = at;
    siftDown(keep, 0);
  }
  const out = new Array<Placement>(keep);
  for (let size = keep; size > 0; size -= 1) {
    out[size - 1] = place(heap[0]);
    heap[0] = heap[size - 1];
    siftDown(size - 1, 0);
  }
  return out;
}

let scratch = projectedOf(0);

/**
 * The markers of `positions` (scene units, x y z each) that land on a canvas of
 * `width` × `height` through the view-projection matrix `m` (column-major, as
 * three keeps it), nearest first and at most `cap` of them; in the order of
 * `positions` when no more than `cap` land.
 */
export function placeMarkers(positions: ArrayLike<number>, m: ArrayLike<number>, width: number, height: number, cap = MAX_TARGETS): Placement[] {
  const most = Math.floor(positions.length / 3);
  if (scratch.x.length < most) scratch = projectedOf(most);
  project(positions, m, width, height, 0, most, scratch);
  return nearest(scratch, most, cap);
}

/** How a list of markers came from the one before it: the points of that one, and how many markers lead and trail both. */
export interface KeptMarkers {
  from: ArrayLike<number>;
  head: number;
  tail: number;
}

/**
 * placeMarkers kept from call to call. Through the view of the last call, a
 * list of markers that kept the ends of the last one (a push changes a few
 * of thousands) has only the markers between those ends projected again; the
 * others keep their place on screen, and the same list keeps its placements.
 */
export function markerPlacer(): (positions: ArrayLike<number>, m: ArrayLike<number>, width: number, height: number, kept?: KeptMarkers | null, cap?: number) => Placement[] {
  let projected = projectedOf(0);
  let last: { positions: ArrayLike<number>; m: Float64Array; width: number; height: number; cap: number; placed: Placement[] } | null = null;
  return (positions, m, width, height, kept = null, cap = MAX_TARGETS) => {
    const most = Math.floor(positions.length / 3);
    let same = last !== null && last.width === width && last.height === height;
    for (let i = 0; same && i < 16; i += 1) same = last!.m[i] === m[i];
    if (same && last!.positions === positions && last!.cap === cap) return last!.placed;
    if (projected.x.length < most) {
      const grown = projectedOf(Math.max(most, projected.x.length * 2));
      grown.x.set(projected.x);
      grown.y.set(projected.y);
      grown.depth.set(projected.depth);
      projected = grown;
    }
    if (same && kept && kept.from === last!.positions) {
      const before = Math.floor(kept.from.length / 3);
      const { head, tail } = kept;
      // The trailing markers move to their new places, then the middle is projected.
      for (const values of [projected.x, projected.y, projected.depth]) values.copyWithin(most - tail, before - tail, before);
      project(positions, m, width, height, head, most - tail, projected);
    } else project(positions, m, width, height, 0, most, projected);
    const placed = nearest(projected, most, cap);
    last = { positions, m: Float64Array.from(m), width, height, cap, placed };
    return placed;
  };
}

export interface IssueTarget extends ShownIssue {
  /** The marker's place among all shown markers: stable while the issues stand, wherever the camera goes. */
  marker: number;
  /**
   * How many shown markers before it have its issue key (two joints between
   * the same tracks share one): with the key, it names the marker's click
   * target, so issues found before it leave the target and its text alone.
   */
  nth: number;
  x: number;
  y: number;
}

/**
 * The click targets of `placed` markers of `all` (with their `nths`), each
 * kept from `last` where it stands as it did there, and `last` itself when
 * every one does: the targets of a push that changed no marker in view are
 * the ones shown.
 */
export function issueTargets(last: readonly IssueTarget[], placed: readonly Placement[], all: readonly ShownIssue[], nths: readonly number[]): readonly IssueTarget[] {
  let targets: IssueTarget[] | null = placed.length === last.length ? null : [];
  for (let at = 0; at < placed.length; at += 1) {
    const { index, x, y } = placed[at];
    const { issue, key, faded } = all[index];
    const nth = nths[index];
    const was = last[at] as IssueTarget | undefined;
    const target =
      was && was.issue === issue && was.key === key && was.faded === faded && was.marker === index && was.nth === nth && was.x === x && was.y === y
        ? was
        : { issue, key, faded, marker: index, nth, x, y };
    if (targets === null && target !== was) targets = last.slice(0, at);
    targets?.push(target);
  }
  return targets ?? last;
}
