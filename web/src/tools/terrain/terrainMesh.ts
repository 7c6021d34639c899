// The relief's buffers: one vertex per grid node with its normal and colour
// (grass, earth, rock by height and slope), filled whole or for a rectangle
// of changed nodes; the skirt that closes the sides along the board's outline
// (or the grid's border); the sculpted-relief overlay's line colours.
//
// The vertices lie in strips of columns (see nodeLayout): a brush's few
// changed columns then go to the GPU as a range per strip, not as whole rows
// of the grid, most of which did not change.

import { Box3, BufferAttribute, BufferGeometry, Float32BufferAttribute, Sphere, Uint32BufferAttribute, Vector3, type Camera } from 'three';
import type { Point } from '../../bridge/types';
import { overlayColour, TERRAIN_COLOURS, unionRect, type GridSize, type Rect } from '../../lib/terrain';
import { toScene } from '../../scene/units';
import type { TerrainModel } from './terrainModel';

/** Columns per strip of vertices. */
export const STRIP_COLUMNS = 64;

/**
 * Where each node's vertex lies: the grid's columns cut into strips of
 * STRIP_COLUMNS (the last one narrower), each strip's nodes row by row, one
 * strip after the other. The vertex of (col, row) is
 * `base[col] + row × width[col]`. A grid no wider than a strip is row by row.
 */
export interface NodeLayout {
  cols: number;
  rows: number;
  base: Int32Array;
  width: Int32Array;
}

export function nodeLayout(cols: number, rows: number): NodeLayout {
  const base = new Int32Array(cols);
  const width = new Int32Array(cols);
  for (let col = 0; col < cols; col += 1) {
    const first = col - (col % STRIP_COLUMNS);
    width[col] = Math.min(STRIP_COLUMNS, cols - first);
    base[col] = first * rows + (col - first);
  }
  return { cols, rows, base, width };
}

/** The vertex of a node. */
export const nodeVertex = (layout: NodeLayout, col: number, row: number): number => layout.base[col] + row * layout.width[col];

/** What of a rectangle lies within a grid; null when nothing does. */
function clampRect(rect: Rect, cols: number, rows: number): Rect | null {
  const r = { col0: Math.max(0, rect.col0), row0: Math.max(0, rect.row0), col1: Math.min(cols - 1, rect.col1), row1: Math.min(rows - 1, rect.row1) };
  return r.col0 <= r.col1 && r.row0 <= r.row1 ? r : null;
}

/**
 * Marks for upload the vertices of a rectangle of nodes (rows and columns
 * inclusive; what lies outside the grid left out) in an attribute of
 * `itemSize` numbers per vertex: one range per strip the columns cross, each
 * the strip's rows.
 */
export function markNodes(attribute: BufferAttribute, itemSize: number, layout: NodeLayout, rect: Rect): void {
  const r = clampRect(rect, layout.cols, layout.rows);
  if (!r) return;
  for (let col = r.col0; col <= r.col1; col += STRIP_COLUMNS - (col % STRIP_COLUMNS)) {
    const width = layout.width[col];
    const start = nodeVertex(layout, col - (col % STRIP_COLUMNS), r.row0);
    attribute.addUpdateRange(start * itemSize, (r.row1 - r.row0 + 1) * width * itemSize);
  }
  attribute.needsUpdate = true;
}

export interface TerrainBuffers {
  geometry: BufferGeometry;
  positions: Float32Array;
  /** Unit normals as 16-bit fractions of 1. */
  normals: Int16Array;
  /** Colours as bytes (stores round to the nearest). */
  colors: Uint8ClampedArray;
  cols: number;
  rows: number;
  origin: { x: number; y: number };
  cellSize: number;
  /** Where each node's vertex lies. */
  layout: NodeLayout;
  /** The drawn geometries by node step; step 1 is `geometry`. */
  levels: Map<number, BufferGeometry>;
  /** By node step: each row of quads' first and last quad cut again and not yet marked for upload (−1: none). */
  recut: Map<number, Int32Array>;
  /** The step drawn last (null: none yet): the only level cut as the heights change. */
  drawn: number | null;
  /** By node step, for the other levels: the nodes changed since the level was last cut. */
  stale: Map<number, Rect>;
}

/**
 * The mesh of a grid: positions, normals and colours filled, triangles
 * indexed. Normals and colours are kept as normalised integers: a million
 * nodes then take 21 MB beside their index instead of 36, which the page
 * allocates (and the garbage collector weighs) at every new grid.
 */
export function buildTerrainBuffers(model: TerrainModel): TerrainBuffers | null {
  const size = model.size;
  if (!size || !model.effective) return null;
  const { cols, rows } = size;
  const n = cols * rows;
  const positions = new Float32Array(n * 3);
  const normals = new Int16Array(n * 3);
  const colors = new Uint8ClampedArray(n * 3);
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(normals, 3, true));
  geometry.setAttribute('color', new BufferAttribute(colors, 3, true));
  const layout = nodeLayout(cols, rows);
  geometry.setIndex(new BufferAttribute(meshIndex(cols, rows, 1, model.effective, layout), 1));
  const buffers = { geometry, positions, normals, colors, cols, rows, origin: { ...size.origin }, cellSize: size.cellSize, layout, levels: new Map([[1, geometry]]), recut: new Map(), drawn: null, stale: new Map() };
  placeNodes(buffers);
  fillNodes(model, buffers, { col0: 0, row0: 0, col1: cols - 1, row1: rows - 1 });
  // The bounds from the grid's extent and height range, without a pass over a million vertices.
  const { origin, cellSize: c } = size;
  geometry.boundingBox = new Box3(
    new Vector3(toScene(origin.x), toScene(origin.y), toScene(model.drawnLow)),
    new Vector3(toScene(origin.x + (cols - 1) * c), toScene(origin.y + (rows - 1) * c), toScene(model.drawnHigh)),
  );
  geometry.boundingSphere = geometry.boundingBox.getBoundingSphere(new Sphere());
  return buffers;
}

/** The nodes kept along one side at a step: every `step`-th, and the last. */
function stops(count: number, step: number): number[] {
  let known = stopsKept.get(count);
  if (!known) stopsKept.set(count, (known = new Map()));
  let out = known.get(step);
  if (!out) known.set(step, (out = stopsOf(count, step)));
  return out;
}

/** The stops by side length and step, made once: a stroke's frame asks for a level's twice. Never written to. */
const stopsKept = new Map<number, Map<number, number[]>>();

function stopsOf(count: number, step: number): number[] {
  const out: number[] = [];
  for (let i = 0; i < count - 1; i += step) out.push(i);
  out.push(count - 1);
  return out;
}

/**
 * The triangles over every `step`-th node of each row and column (the last
 * row and column always in), quad row after quad row, over the vertices of
 * `layout`. Each quad is cut along the diagonal whose ends differ less in
 * height (`heights` by grid node, row by row): the cuts then follow the
 * contour lines, where one fixed diagonal would draw a steep slope's foot and
 * brow as a saw of slivers.
 */
export function meshIndex(cols: number, rows: number, step: number, heights: Float32Array | null = null, layout: NodeLayout = nodeLayout(cols, rows)): Uint32Array {
  const xs = stops(cols, step);
  const ys = stops(rows, step);
  const index = new Uint32Array((xs.length - 1) * (ys.length - 1) * 6);
  fillQuads(index, xs, ys, layout, heights, 0, ys.length - 2, 0, xs.length - 2);
  return index;
}

/**
 * The two triangles of every quad of rows r0..r1 and columns q0..q1 (of quads), counter-clockwise seen from above.
 * With `changed` (two numbers per row of quads: the first and the last quad whose cut changed, −1 for none), the
 * quads whose cut turned are added to their rows' spans.
 */
function fillQuads(index: Uint32Array, xs: readonly number[], ys: readonly number[], layout: NodeLayout, h: Float32Array | null, r0: number, r1: number, q0: number, q1: number, changed: Int32Array | null = null): void {
  const across = xs.length - 1;
  const { cols, base, width } = layout;
  for (let r = r0; r <= r1; r += 1) {
    let k = (r * across + q0) * 6;
    const y0 = ys[r];
    const y1 = ys[r + 1];
    const low = y0 * cols;
    const high = y1 * cols;
    let first = -1;
    let last = -1;
    for (let q = q0; q <= q1; q += 1, k += 6) {
      const x0 = xs[q];
      const x1 = xs[q + 1];
      // The corners' vertices, and their nodes in the heights.
      const a = base[x0] + y0 * width[x0];
      const b = base[x1] + y0 * width[x1];
      const c = base[x0] + y1 * width[x0];
      const d = base[x1] + y1 * width[x1];
      // The quad's corners stay the same: only its cut can change, and with it the third and fourth index. A recut
      // writes only the quads whose cut turned (most of a brush's keep theirs); a new index is written whole.
      // Cut along b–c where that diagonal is the flatter, else along a–d.
      const acrossBC = h !== null && Math.abs(h[low + x1] - h[high + x0]) < Math.abs(h[low + x0] - h[high + x1]);
      const third = acrossBC ? c : d;
      const fourth = acrossBC ? b : a;
      if (index[k + 2] === third && index[k + 3] === fourth && changed !== null) continue;
      if (first < 0) first = q;
      last = q;
      index[k] = a;
      index[k + 1] = b;
      index[k + 2] = third;
      index[k + 3] = fourth;
      index[k + 4] = d;
      index[k + 5] = c;
    }
    if (changed !== null && first >= 0) {
      const f = 2 * r;
      changed[f] = changed[f] < 0 ? first : Math.min(changed[f], first);
      changed[f + 1] = Math.max(changed[f + 1], last);
    }
  }
}

/**
 * Every level's quads that touch a rectangle of changed nodes: its rows and
 * columns of quads with the level's stops, handed to `each` with the level's
 * spans of recut quads not yet marked for upload (see fillQuads).
 */
function levelQuads(buffers: TerrainBuffers, rect: Rect, each: (index: BufferAttribute, changed: Int32Array, xs: number[], ys: number[], r0: number, r1: number, q0: number, q1: number) => void, only: number | null = null): void {
  const { cols, rows } = buffers;
  for (const [step, geometry] of buffers.levels) {
    if (only !== null && step !== only) continue;
    const attribute = geometry.getIndex();
    if (!attribute) continue;
    const ys = stops(rows, step);
    const r0 = Math.max(0, Math.floor(rect.row0 / step) - 1);
    const r1 = Math.min(ys.length - 2, Math.ceil(rect.row1 / step));
    if (r0 > r1) continue;
    const xs = stops(cols, step);
    const q0 = Math.max(0, Math.floor(rect.col0 / step) - 1);
    const q1 = Math.min(xs.length - 2, Math.ceil(rect.col1 / step));
    if (q0 > q1) continue;
    let changed = buffers.recut.get(step);
    if (!changed) buffers.recut.set(step, (changed = new Int32Array(2 * (ys.length - 1)).fill(-1)));
    each(attribute, changed, xs, ys, r0, r1, q0, q1);
  }
}

/**
 * The drawn level's quads that touch a rectangle of changed nodes cut again by
 * the new heights, not yet marked for upload (see markQuads); every level's
 * before any is drawn. The other levels only keep the rectangle, and are cut
 * for it when next drawn (see meshLevel): a brush's frame cuts one level.
 */
export function cutQuads(buffers: TerrainBuffers, heights: Float32Array, rect: Rect): void {
  const { drawn } = buffers;
  if (drawn !== null) {
    for (const step of buffers.levels.keys()) {
      if (step === drawn) continue;
      const stale = buffers.stale.get(step);
      buffers.stale.set(step, unionRect(stale ?? null, rect)!);
    }
  }
  cutLevel(buffers, heights, rect, drawn);
}

function cutLevel(buffers: TerrainBuffers, heights: Float32Array, rect: Rect, only: number | null): void {
  levelQuads(buffers, rect, (index, changed, xs, ys, r0, r1, q0, q1) => fillQuads(index.array as Uint32Array, xs, ys, buffers.layout, heights, r0, r1, q0, q1, changed), only);
}

/**
 * Marks for upload, in every level's rows of quads that touch a rectangle of
 * changed nodes, the quads whose cut turned since they were last marked: a
 * span per row, from the first such quad to the last. Most of a brush's quads
 * keep their cut, and a row of quads is the largest upload of a stroke's frame.
 * A level none of whose quads turned is not marked at all.
 */
export function markQuads(buffers: TerrainBuffers, rect: Rect): void {
  levelQuads(buffers, rect, markLevel);
}

function markLevel(index: BufferAttribute, changed: Int32Array, xs: number[], _ys: number[], r0: number, r1: number): void {
  const across = xs.length - 1;
  for (let r = r0; r <= r1; r += 1) {
    const first = changed[2 * r];
    if (first < 0) continue;
    index.addUpdateRange((r * across + first) * 6, (changed[2 * r + 1] - first + 1) * 6);
    index.needsUpdate = true;
    changed[2 * r] = changed[2 * r + 1] = -1;
  }
}

/** Every level's quads that touch a rectangle of changed nodes cut again by the new heights, and marked for upload. */
export function recutQuads(buffers: TerrainBuffers, heights: Float32Array, rect: Rect): void {
  cutQuads(buffers, heights, rect);
  markQuads(buffers, rect);
}

/** Drawn cells on screen stay at most this many pixels wide when the mesh is thinned out. */
const THINNED_CELL_PX = 3;

/**
 * Every how many nodes the mesh is drawn when one cell covers `cellPx` pixels
 * on screen: a power of two that keeps a drawn cell within a few pixels. From
 * afar every node would give triangles smaller than a pixel, which software
 * renderers pay for by the triangle.
 */
export function meshStep(cellPx: number): number {
  let step = 1;
  while (step < 64 && step * 2 * cellPx <= THINNED_CELL_PX) step *= 2;
  return step;
}

/**
 * The geometry drawing every `step`-th node, now the level drawn: the same
 * vertex buffers, its own triangles cut by the heights drawn, made on first
 * use, and cut for the nodes changed since it was last drawn.
 */
export function meshLevel(buffers: TerrainBuffers, step: number, heights: Float32Array | null): BufferGeometry {
  buffers.drawn = step;
  const known = buffers.levels.get(step);
  const stale = buffers.stale.get(step);
  if (known && stale && heights) {
    buffers.stale.delete(step);
    cutLevel(buffers, heights, stale, step);
    levelQuads(buffers, stale, markLevel, step);
  }
  if (known) return known;
  buffers.stale.delete(step);
  const full = buffers.geometry;
  const geometry = new BufferGeometry();
  for (const name of ['position', 'normal', 'color']) geometry.setAttribute(name, full.getAttribute(name));
  geometry.setIndex(new BufferAttribute(meshIndex(buffers.cols, buffers.rows, step, heights, buffers.layout), 1));
  geometry.boundingBox = full.boundingBox;
  geometry.boundingSphere = full.boundingSphere;
  buffers.levels.set(step, geometry);
  return geometry;
}

const frustum = Array.from({ length: 8 }, () => new Vector3());
const FRUSTUM_EDGES = [0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7];

/**
 * The rows of nodes (inclusive) that a camera can see of a relief lying
 * between the heights `low` and `high` (scene units, like the other
 * arguments): the y extent of the frustum's part between those heights, a
 * node wider each way. Null when it sees none of them.
 */
export function visibleRows(camera: Camera, originY: number, cell: number, rows: number, low: number, high: number): { row0: number; row1: number } | null {
  camera.updateMatrixWorld();
  for (let k = 0; k < 8; k += 1) {
    frustum[k].set(k % 4 === 1 || k % 4 === 2 ? 1 : -1, k % 4 >= 2 ? 1 : -1, k < 4 ? -1 : 1).applyMatrix4(camera.projectionMatrixInverse).applyMatrix4(camera.matrixWorld);
  }
  let y0 = Infinity;
  let y1 = -Infinity;
  for (const p of frustum) {
    if (p.z < low || p.z > high) continue;
    y0 = Math.min(y0, p.y);
    y1 = Math.max(y1, p.y);
  }
  // Where the frustum's edges cross the lowest and highest heights.
  for (let e = 0; e < FRUSTUM_EDGES.length; e += 2) {
    const a = frustum[FRUSTUM_EDGES[e]];
    const b = frustum[FRUSTUM_EDGES[e + 1]];
    for (const z of [low, high]) {
      if ((a.z - z) * (b.z - z) >= 0) continue;
      const y = a.y + ((z - a.z) / (b.z - a.z)) * (b.y - a.y);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  }
  if (!(y0 <= y1)) return null;
  const row0 = Math.max(0, Math.floor((y0 - originY) / cell) - 1);
  const row1 = Math.min(rows - 1, Math.ceil((y1 - originY) / cell) + 1);
  return row0 <= row1 ? { row0, row1 } : null;
}

/**
 * Draws only a level's quads over the given rows of nodes (all of them for
 * `all`): its triangles go row by row, so those rows are one range. Zoomed in
 * on a large relief, the renderer then skips the rows off screen instead of
 * clipping them triangle by triangle.
 */
export function drawRows(geometry: BufferGeometry, rows: number, step: number, shown: { row0: number; row1: number } | null | 'all'): void {
  const count = geometry.getIndex()?.count ?? 0;
  const quadRows = Math.ceil((rows - 1) / step);
  if (shown === 'all' || quadRows === 0) {
    geometry.setDrawRange(0, Infinity);
    return;
  }
  if (!shown) {
    geometry.setDrawRange(0, 0);
    return;
  }
  const perRow = count / quadRows;
  const r0 = Math.max(0, Math.floor(shown.row0 / step) - 1);
  const r1 = Math.min(quadRows - 1, Math.floor(shown.row1 / step) + 1);
  geometry.setDrawRange(r0 * perRow, (r1 - r0 + 1) * perRow);
}

/** The bounds of every level from the grid's extent and the height range (scene units), so that a raised hill is not culled. */
export function fitBounds(buffers: TerrainBuffers, low: number, high: number): void {
  const box = buffers.geometry.boundingBox;
  const sphere = buffers.geometry.boundingSphere;
  if (!box || !sphere || (box.min.z <= low && box.max.z >= high)) return;
  box.min.z = Math.min(box.min.z, low);
  box.max.z = Math.max(box.max.z, high);
  box.getBoundingSphere(sphere);
}

/** Every node's place in the plan: buffers are made for one grid, so its nodes' x and y never change (fillNodes writes the heights). */
function placeNodes(buffers: TerrainBuffers): void {
  const { cols, rows, cellSize: c, origin, positions } = buffers;
  const { base: vertexBase, width: vertexWidth } = buffers.layout;
  const x0 = toScene(origin.x);
  const sc = toScene(c);
  for (let row = 0; row < rows; row += 1) {
    const y = toScene(origin.y + row * c);
    for (let col = 0; col < cols; col += 1) {
      const k = 3 * (vertexBase[col] + row * vertexWidth[col]);
      positions[k] = x0 + col * sc;
      positions[k + 1] = y;
    }
  }
}

/** Heights, normals and colours of the nodes of a rectangle (inclusive), from the effective heights; a node's slope reads its neighbours, so a change reaches one node around it. */
export function fillNodes(model: TerrainModel, buffers: TerrainBuffers, rect: Rect): void {
  const size = model.size!;
  const h = model.effective!;
  const water = model.corridor?.water ?? null;
  const wet = water?.wet ?? null;
  const surface = water?.surface ?? null;
  const { cols, rows, cellSize: c } = size;
  const { positions, normals, colors } = buffers;
  const { base: vertexBase, width: vertexWidth } = buffers.layout;
  const col0 = Math.max(0, rect.col0);
  const col1 = Math.min(cols - 1, rect.col1);
  const row0 = Math.max(0, rect.row0);
  const row1 = Math.min(rows - 1, rect.row1);
  // The ground's colours (groundColourInto) worked out in place, rounded to 32 bits at each step as its Float32Array
  // holds them: a brush's frame colours some twenty thousand nodes, and the call per node was most of their time.
  const { grassLow, grassHigh, earth, rock, wet: damp, deep } = TERRAIN_COLOURS;
  const [gr, gg, gb] = grassLow;
  const [hr, hg, hb] = [grassHigh[0] - gr, grassHigh[1] - gg, grassHigh[2] - gb];
  const [er, eg, eb] = earth;
  const [rr, rg, rb] = rock;
  const [wr, wg, wb] = damp;
  const [dr, dg, db] = deep;
  const f32 = Math.fround;
  for (let row = row0; row <= row1; row += 1) {
    const base = row * cols;
    const up = row < rows - 1 ? base + cols : base;
    const down = row > 0 ? base - cols : base;
    const dy = (row > 0 && row < rows - 1 ? 2 : 1) * c;
    for (let col = col0; col <= col1; col += 1) {
      const i = base + col;
      // Central differences (one-sided along the border), each weighed with
      // the rows or columns beside it (1 2 1): one node's slope differs less
      // from its neighbours', so earth and rock blend in over a few cells
      // instead of in streaks from node to node.
      const r = col < cols - 1 ? col + 1 : col;
      const q = col > 0 ? col - 1 : col;
      const dx = (r - q) * c;
      const hx = (h[up + r] - h[up + q] + 2 * (h[base + r] - h[base + q]) + h[down + r] - h[down + q]) / (4 * dx);
      const hy = (h[up + q] - h[down + q] + 2 * (h[up + col] - h[down + col]) + h[up + r] - h[down + r]) / (4 * dy);
      const g2 = hx * hx + hy * hy;
      const l = 1 / Math.sqrt(g2 + 1);
      const k = 3 * (vertexBase[col] + row * vertexWidth[col]);
      const z = h[i];
      positions[k + 2] = toScene(z);
      // To the nearest 16-bit fraction: the clamped bytes round, these truncate.
      const nx = -hx * l * 32767;
      const ny = -hy * l * 32767;
      normals[k] = nx + (nx < 0 ? -0.5 : 0.5);
      normals[k + 1] = ny + (ny < 0 ? -0.5 : 0.5);
      normals[k + 2] = l * 32767 + 0.5;
      const t = Math.max(0, Math.min(z / 400, 0.6));
      let cr = f32(gr + hr * t);
      let cg = f32(gg + hg * t);
      let cb = f32(gb + hb * t);
      const slope = Math.sqrt(g2);
      if (slope > 0.45) {
        const s = Math.min(1, (slope - 0.45) / 0.4);
        cr = f32(cr + (er - cr) * s);
        cg = f32(cg + (eg - cg) * s);
        cb = f32(cb + (eb - cb) * s);
        if (slope > 1.1) {
          const u = Math.min(1, (slope - 1.1) / 0.6);
          cr = f32(cr + (rr - cr) * u);
          cg = f32(cg + (rg - cg) * u);
          cb = f32(cb + (rb - cb) * u);
        }
      }
      if (wet !== null && wet[i] === 1) {
        cr = f32(cr + (wr - cr) * 0.8);
        cg = f32(cg + (wg - cg) * 0.8);
        cb = f32(cb + (wb - cb) * 0.8);
      }
      // The water's arrays are NaN and 0 where it is dry.
      const depth = surface === null ? 0 : surface[i] - z;
      if (depth > 0) {
        const d = Math.min(1, depth / 20) * 0.85;
        cr = f32(cr + (dr - cr) * d);
        cg = f32(cg + (dg - cg) * d);
        cb = f32(cb + (db - cb) * d);
      }
      colors[k] = cr * 255;
      colors[k + 1] = cg * 255;
      colors[k + 2] = cb * 255;
    }
  }
}

/** Whether buffers were built for this grid (same nodes in the same places). */
export const sameGrid = (buffers: TerrainBuffers, size: { cols: number; rows: number; origin: { x: number; y: number }; cellSize: number }): boolean =>
  buffers.cols === size.cols && buffers.rows === size.rows && buffers.cellSize === size.cellSize && buffers.origin.x === size.origin.x && buffers.origin.y === size.origin.y;

/** Marks the nodes of a rectangle for upload (added to the ranges not yet uploaded; null: every node). */
export function markRows(buffers: TerrainBuffers, rect: Rect | null): void {
  const { geometry, cols, rows } = buffers;
  const r = rect ?? { col0: 0, row0: 0, col1: cols - 1, row1: rows - 1 };
  for (const name of ['position', 'normal', 'color']) markNodes(geometry.getAttribute(name) as BufferAttribute, 3, buffers.layout, r);
}


/** The skirt: a wall along the outline (or the grid's border), sampled at most a cell apart, from the surface down to min(0, lowest) − 10 mm. */
export function buildSkirt(model: TerrainModel, outline: readonly Point[] | null): BufferGeometry | null {
  const size = model.size;
  if (!size) return null;
  const bottom = toScene(Math.min(0, model.low) - 10);
  const points = skirtBorder(size, outline).map(({ x, y }) => ({ x, y, z: model.sample(x, y) ?? 0 }));
  const positions: number[] = [];
  const index: number[] = [];
  points.forEach((p, i) => {
    positions.push(toScene(p.x), toScene(p.y), toScene(p.z), toScene(p.x), toScene(p.y), bottom);
    const j = (i + 1) % points.length;
    index.push(2 * i, 2 * i + 1, 2 * j + 1, 2 * i, 2 * j + 1, 2 * j);
  });
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(positions, 3));
  geometry.setIndex(new Uint32BufferAttribute(index, 1));
  geometry.computeVertexNormals();
  return geometry;
}

/** The points of the board's outline (the grid's rectangle without one) the skirt samples the ground at, at most a cell apart. */
function skirtBorder(size: GridSize, outline: readonly Point[] | null): Point[] {
  const { origin, cellSize: c, cols, rows } = size;
  const border: Point[] = outline && outline.length >= 3
    ? [...outline]
    : [origin, { x: origin.x + (cols - 1) * c, y: origin.y }, { x: origin.x + (cols - 1) * c, y: origin.y + (rows - 1) * c }, { x: origin.x, y: origin.y + (rows - 1) * c }];
  const points: Point[] = [];
  for (let i = 0; i < border.length; i += 1) {
    const a = border[i];
    const b = border[(i + 1) % border.length];
    const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / c));
    for (let k = 0; k < steps; k += 1) points.push({ x: a.x + ((b.x - a.x) * k) / steps, y: a.y + ((b.y - a.y) * k) / steps });
  }
  return points;
}

/**
 * Whether the skirt reads a node of `rect`: some point it samples the ground
 * at lies in a cell with a corner there (as `sampleHeight` picks the cell).
 * When not, and the lowest height is the same, a change of the heights in
 * `rect` leaves the skirt as it was. Looks at the rows of `rect` alone (see
 * skirtCells), not along the whole outline.
 */
export function skirtReads(size: GridSize, outline: readonly Point[] | null, rect: Rect): boolean {
  const { first, cells } = skirtCells(size, outline);
  // A cell is read when its corner column c0 or c0 + 1 lies in the rectangle's columns, and likewise its row.
  const lowest = rect.col0 - 1;
  for (let r = Math.max(rect.row0 - 1, -1); r <= Math.min(rect.row1, size.rows - 2); r += 1) {
    // The first column of the row at or past the rectangle's left, by halving.
    let lo = first[r + 1];
    let hi = first[r + 2];
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cells[mid] < lowest) lo = mid + 1;
      else hi = mid;
    }
    if (lo < first[r + 2] && cells[lo] <= rect.col1) return true;
  }
  return false;
}

/**
 * The cells the skirt samples the ground in, by row: row r's columns (the
 * first column of each cell, increasing) are `cells[first[r + 1]]` up to
 * `cells[first[r + 2]]` (a grid one node wide or high has cells at −1). Made
 * for the last grid and outline asked about: a change of the heights asks
 * again for the same.
 */
function skirtCells(size: GridSize, outline: readonly Point[] | null): { first: Int32Array; cells: Int32Array } {
  const kept = keptSkirtCells;
  const { origin, cellSize: c, cols, rows } = size;
  if (kept && kept.outline === outline && kept.cols === cols && kept.rows === rows && kept.cellSize === c && kept.x === origin.x && kept.y === origin.y) return kept;
  const rowOf: number[] = [];
  const colOf: number[] = [];
  for (const { x, y } of skirtBorder(size, outline)) {
    const u = (x - origin.x) / c;
    const v = (y - origin.y) / c;
    if (!(u >= 0 && v >= 0 && u <= cols - 1 && v <= rows - 1)) continue;
    colOf.push(Math.min(cols - 2, Math.floor(u)));
    rowOf.push(Math.min(rows - 2, Math.floor(v)));
  }
  // Rows −1 up to rows − 2, counted, then filled, each row's columns sorted.
  const first = new Int32Array(rows + 2);
  for (const r of rowOf) first[r + 2] += 1;
  for (let r = 1; r < first.length; r += 1) first[r] += first[r - 1];
  const fill = first.slice();
  const cells = new Int32Array(rowOf.length);
  rowOf.forEach((r, k) => (cells[fill[r + 1]++] = colOf[k]));
  for (let r = 0; r + 1 < first.length; r += 1) cells.subarray(first[r], first[r + 1]).sort();
  keptSkirtCells = { outline, cols, rows, cellSize: c, x: origin.x, y: origin.y, first, cells };
  return keptSkirtCells;
}

let keptSkirtCells: { outline: readonly Point[] | null; cols: number; rows: number; cellSize: number; x: number; y: number; first: Int32Array; cells: Int32Array } | null = null;

/** The overlay's lines: every row and every column of the grid, over the mesh's own positions (its colours lie as the vertices do). */
export function buildOverlay(buffers: TerrainBuffers): { geometry: BufferGeometry; colors: Float32Array } {
  const { cols, rows, layout } = buffers;
  const index = new Uint32Array(rows * (cols - 1) * 2 + cols * (rows - 1) * 2);
  let k = 0;
  for (let row = 0; row < rows; row += 1) {
    for (let col = 0; col < cols - 1; col += 1) {
      index[k++] = nodeVertex(layout, col, row);
      index[k++] = nodeVertex(layout, col + 1, row);
    }
  }
  for (let col = 0; col < cols; col += 1) {
    for (let row = 0; row < rows - 1; row += 1) {
      index[k++] = nodeVertex(layout, col, row);
      index[k++] = nodeVertex(layout, col, row + 1);
    }
  }
  const colors = new Float32Array(cols * rows * 4);
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', buffers.geometry.getAttribute('position'));
  geometry.setAttribute('color', new BufferAttribute(colors, 4));
  geometry.setIndex(new BufferAttribute(index, 1));
  geometry.boundingSphere = buffers.geometry.boundingSphere;
  geometry.boundingBox = buffers.geometry.boundingBox;
  return { geometry, colors };
}

/** The overlay's colour and alpha per node of a rectangle, at the nodes' vertices: d = working − effective, free cells yellow. */
export function fillOverlay(model: TerrainModel, layout: NodeLayout, colors: Float32Array, rect: Rect | null): void {
  const size = model.size;
  if (!size || !model.working || !model.effective || !model.free || layout.cols !== size.cols || layout.rows !== size.rows) return;
  const { cols, rows } = size;
  const col0 = rect ? Math.max(0, rect.col0) : 0;
  const col1 = rect ? Math.min(cols - 1, rect.col1) : cols - 1;
  const row0 = rect ? Math.max(0, rect.row0) : 0;
  const row1 = rect ? Math.min(rows - 1, rect.row1) : rows - 1;
  for (let row = row0; row <= row1; row += 1) {
    for (let col = col0; col <= col1; col += 1) {
      const i = row * cols + col;
      const v = 4 * nodeVertex(layout, col, row);
      const [r, g, b, a] = overlayColour(model.working[i] - model.effective[i], model.free[i] === 1, model.divisor);
      colors[v] = r;
      colors[v + 1] = g;
      colors[v + 2] = b;
      colors[v + 3] = a;
    }
  }
}
