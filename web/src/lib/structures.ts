// Earthworks and track structures as plain functions over the relief's grid:
// the thresholds of a scale, the envelopes the tracks put on the ground (a
// floor for banks, a ceiling for cuttings), the beds and banks of rivers and
// lakes, the effective height of a cell, and the bridges and tunnels found
// along the tracks with their automatic choice, keys, portals, piers and
// arches. Nothing here touches the page or the scene, so the worker runs it
// as it stands.

import type { SceneryObject, SceneryPoint, StructureKind } from '../bridge/types';

// --- sizes ----------------------------------------------------------------------

export interface Thresholds {
  gap: number;
  minLength: number;
  viaductHeight: number;
  earthwork: number;
  maxDifference: number;
  forcedDifference: number;
  topRounding: number;
  waterBankHeight: number;
}

/** Prototype lengths (mm) brought to the model with the scale's divisor. */
export function thresholds(divisor: number): Thresholds {
  const d = divisor;
  return {
    gap: 1000 / d,
    minLength: 3000 / d,
    viaductHeight: 12000 / d,
    earthwork: 5000 / d,
    maxDifference: 5000 / d,
    forcedDifference: 1000 / d,
    topRounding: 6000 / d,
    waterBankHeight: 20000 / d,
  };
}

export const BANK_RUN = 1.5;

export interface Shaping {
  halfWidth: number;
  bankRun: number;
  bottomRounding: number;
}

export const shaping = (sleeperLength: number): Shaping => ({ halfWidth: sleeperLength * 0.8, bankRun: BANK_RUN, bottomRounding: sleeperLength * 0.5 });

export interface Dimensions {
  deckWidth: number;
  deckThickness: number;
  parapetHeight: number;
  parapetThickness: number;
  pierSpacing: number;
  pierLength: number;
  viaductSpan: number;
  viaductPierLength: number;
  portalOpening: number;
  portalHeight: number;
  portalFrame: number;
  portalLeastFrame: number;
  portalThickness: number;
  portalSetback: number;
  portalDepth: number;
}

/** Structure sizes in model mm: prototype metres over the divisor, widths from the sleeper length s (mm). */
export function dimensions(divisor: number, sleeperLength: number, cellSize: number): Dimensions {
  const m = (metres: number) => (metres * 1000) / divisor;
  const t = cellSize * Math.SQRT2;
  return {
    deckWidth: sleeperLength * 1.7,
    deckThickness: m(1.2),
    parapetHeight: m(1),
    parapetThickness: m(0.3),
    pierSpacing: m(18),
    pierLength: m(1.6),
    viaductSpan: m(14),
    viaductPierLength: m(3),
    portalOpening: sleeperLength * 2.2,
    portalHeight: m(6.2),
    portalFrame: m(1.6),
    portalLeastFrame: m(0.5),
    portalThickness: m(1.2),
    portalSetback: t,
    portalDepth: m(1.2) + 2 * t,
  };
}

/** The bottom of a bank rounded over r: x beyond r/2, nothing before −r/2, a parabola between. */
export function ramp(x: number, r: number): number {
  if (x >= r / 2) return x;
  if (x <= -r / 2) return 0;
  return (x + r / 2) ** 2 / (2 * r);
}

/** How far above (fill) or below (cut) the track a bank may stand at a plan distance from its centre line. */
export const bankOffset = (distance: number, s: Shaping): number => ramp(distance - s.halfWidth, s.bottomRounding) / s.bankRun;

/** min(a, b) with its corner rounded over k; k = 0 is the plain minimum. */
export function softmin(a: number, b: number, k: number): number {
  const m = Math.min(a, b);
  if (!(k > 0)) return m;
  const q = Math.max(k - Math.abs(a - b), 0) / k;
  return m - q * q * (k / 4);
}

export const softmax = (a: number, b: number, k: number): number => -softmin(-a, -b, k);

// --- flags ----------------------------------------------------------------------

export const CUT = 1;
export const FILL = 2;

/**
 * What a track point may do to the ground under it: cut (lower it), fill
 * (raise it) or both. g is the ground at the point (null: none, the point is
 * left out), z the track's altitude.
 */
export function pointFlags(g: number | null, z: number, free: boolean, choice: StructureKind | null, t: Thresholds): number {
  if (g === null) return 0;
  const delta = g - z;
  const high = delta > t.forcedDifference;
  const deep = -delta > t.forcedDifference;
  let flags: number;
  if (free) flags = (high ? 0 : CUT) | (deep ? 0 : FILL);
  else if (z > t.maxDifference) flags = CUT | (deep ? 0 : FILL);
  else if (z < -t.maxDifference) flags = FILL | (high ? 0 : CUT);
  else flags = CUT | FILL;
  if (choice === 'Embankment') flags |= FILL;
  if (choice === 'Cutting') flags |= CUT;
  if (choice === 'Tunnel' && high) flags &= ~CUT;
  if ((choice === 'Piers' || choice === 'Viaduct') && deep) flags &= ~FILL;
  return flags;
}

/** The bits an explicit choice gives on a hand-shaped cell (nothing for automatic). */
export const choiceBits = (choice: StructureKind | null): number => (choice === 'Embankment' ? FILL : choice === 'Cutting' ? CUT : 0);

// --- grid -----------------------------------------------------------------------

export interface Grid {
  origin: { x: number; y: number };
  cellSize: number;
  cols: number;
  rows: number;
  /** Working heights (mm), row-major. */
  heights: Float32Array;
  free: Uint8Array;
}

export interface Rect {
  col0: number;
  row0: number;
  col1: number;
  row1: number;
}

/** The lowest and highest of `heights` over a rectangle of a grid `cols` wide (NaNs left out; ±Infinity when none is a number). */
export function heightRange(heights: Float32Array, cols: number, rect: Rect): { low: number; high: number } {
  let low = Infinity;
  let high = -Infinity;
  for (let row = rect.row0; row <= rect.row1; row += 1) {
    const end = row * cols + rect.col1;
    for (let i = row * cols + rect.col0; i <= end; i += 1) {
      const h = heights[i];
      if (h < low) low = h;
      if (h > high) high = h;
    }
  }
  return { low, high };
}

/** Lowest and highest height of each 8 × 8 block of cells. */
export interface Blocks {
  bcols: number;
  brows: number;
  low: Float32Array;
  high: Float32Array;
}

export const BLOCK = 8;

export function heightBlocks(grid: Grid): Blocks {
  const bcols = Math.ceil(grid.cols / BLOCK);
  const brows = Math.ceil(grid.rows / BLOCK);
  const low = new Float32Array(bcols * brows).fill(Infinity);
  const high = new Float32Array(bcols * brows).fill(-Infinity);
  for (let row = 0; row < grid.rows; row += 1) {
    const b = ((row / BLOCK) | 0) * bcols;
    for (let col = 0; col < grid.cols; col += 1) {
      const h = grid.heights[row * grid.cols + col];
      const k = b + ((col / BLOCK) | 0);
      if (h < low[k]) low[k] = h;
      if (h > high[k]) high[k] = h;
    }
  }
  return { bcols, brows, low, high };
}

/** Lowest and highest ground over the square of half side r round (x, y), by blocks; null off the grid. */
export function rangeAround(grid: Grid, blocks: Blocks, x: number, y: number, r: number): { low: number; high: number } | null {
  const c = grid.cellSize;
  const col0 = Math.max(0, Math.floor((x - r - grid.origin.x) / c));
  const col1 = Math.min(grid.cols - 1, Math.ceil((x + r - grid.origin.x) / c));
  const row0 = Math.max(0, Math.floor((y - r - grid.origin.y) / c));
  const row1 = Math.min(grid.rows - 1, Math.ceil((y + r - grid.origin.y) / c));
  if (col0 > col1 || row0 > row1) return null;
  let low = Infinity;
  let high = -Infinity;
  for (let br = (row0 / BLOCK) | 0; br <= ((row1 / BLOCK) | 0); br += 1) {
    for (let bc = (col0 / BLOCK) | 0; bc <= ((col1 / BLOCK) | 0); bc += 1) {
      const k = br * blocks.bcols + bc;
      low = Math.min(low, blocks.low[k]);
      high = Math.max(high, blocks.high[k]);
    }
  }
  return { low, high };
}

/** Bilinear height in the cell that holds (x, y); null outside the grid. */
export function gridSample(grid: Pick<Grid, 'origin' | 'cellSize' | 'cols' | 'rows'>, heights: ArrayLike<number>, x: number, y: number): number | null {
  const u = (x - grid.origin.x) / grid.cellSize;
  const v = (y - grid.origin.y) / grid.cellSize;
  if (!(u >= 0 && v >= 0 && u <= grid.cols - 1 && v <= grid.rows - 1)) return null;
  const c0 = Math.min(grid.cols - 2, Math.floor(u));
  const r0 = Math.min(grid.rows - 2, Math.floor(v));
  const fu = u - c0;
  const fv = v - r0;
  const i = r0 * grid.cols + c0;
  return (heights[i] * (1 - fu) + heights[i + 1] * fu) * (1 - fv) + (heights[i + grid.cols] * (1 - fu) + heights[i + grid.cols + 1] * fu) * fv;
}

const nearestCell = (grid: Grid, x: number, y: number): number => {
  const col = Math.round((x - grid.origin.x) / grid.cellSize);
  const row = Math.round((y - grid.origin.y) / grid.cellSize);
  if (col < 0 || row < 0 || col >= grid.cols || row >= grid.rows) return -1;
  return row * grid.cols + col;
};

// --- water ----------------------------------------------------------------------

export interface Water {
  /** Ceiling the water puts on the ground (Infinity: none). */
  ceiling: Float32Array;
  /** Water surface of cells under water (NaN: dry). */
  surface: Float32Array;
  wet: Uint8Array;
}

/** No water on `count` cells; written over `into` when its grids have that length (whatever they held). */
export function emptyWater(count: number, into?: Water | null): Water {
  if (into && into.ceiling.length === count && into.surface.length === count && into.wet.length === count) {
    into.ceiling.fill(Infinity);
    into.surface.fill(NaN);
    into.wet.fill(0);
    return into;
  }
  return { ceiling: new Float32Array(count).fill(Infinity), surface: new Float32Array(count).fill(NaN), wet: new Uint8Array(count) };
}

type P3 = { x: number; y: number; z: number };

/** Centripetal Catmull-Rom through the points, about one sample per `step` mm, ends kept exact. */
export function smoothLine(points: readonly P3[], closed: boolean, step: number): P3[] {
  const n = points.length;
  if (n < 3) return points.map((p) => ({ ...p }));
  const at = (i: number) => (closed ? points[((i % n) + n) % n] : points[Math.max(0, Math.min(n - 1, i))]);
  const out: P3[] = [];
  const spans = closed ? n : n - 1;
  for (let i = 0; i < spans; i += 1) {
    const p0 = at(i - 1);
    const p1 = at(i);
    const p2 = at(i + 1);
    const p3 = at(i + 2);
    const knot = (a: P3, b: P3) => Math.max(1e-6, Math.sqrt(Math.hypot(b.x - a.x, b.y - a.y)));
    const t1 = knot(p0, p1);
    const t2 = t1 + knot(p1, p2);
    const t3 = t2 + knot(p2, p3);
    const len = Math.hypot(p2.x - p1.x, p2.y - p1.y);
    const count = Math.max(4, Math.min(4000, Math.ceil(len / step)));
    for (let k = 0; k < count; k += 1) {
      const t = t1 + ((t2 - t1) * k) / count;
      const lerp = (a: P3, b: P3, ta: number, tb: number): P3 => {
        const w = tb - ta < 1e-12 ? 0 : (t - ta) / (tb - ta);
        return { x: a.x + (b.x - a.x) * w, y: a.y + (b.y - a.y) * w, z: a.z + (b.z - a.z) * w };
      };
      const a1 = lerp(p0, p1, 0, t1);
      const a2 = lerp(p1, p2, t1, t2);
      const a3 = lerp(p2, p3, t2, t3);
      const b1 = lerp(a1, a2, 0, t2);
      const b2 = lerp(a2, a3, t1, t3);
      out.push(lerp(b1, b2, t1, t2));
    }
  }
  out.push({ ...(closed ? points[0] : points[n - 1]) });
  return out;
}

/** Points of a line at most `step` apart. */
export function resample(points: readonly P3[], step: number): P3[] {
  const out: P3[] = [];
  for (let i = 0; i < points.length; i += 1) {
    const p = points[i];
    if (i > 0) {
      const q = points[i - 1];
      const n = Math.ceil(Math.hypot(p.x - q.x, p.y - q.y) / step);
      for (let k = 1; k < n; k += 1) out.push({ x: q.x + ((p.x - q.x) * k) / n, y: q.y + ((p.y - q.y) * k) / n, z: q.z + ((p.z - q.z) * k) / n });
    }
    out.push({ ...p });
  }
  return out;
}

const worldPoint = (object: SceneryObject, p: SceneryPoint): P3 => {
  const r = ((object.rotation ?? 0) * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return { x: object.position.x + p.x * c - p.y * s, y: object.position.y + p.x * s + p.y * c, z: p.z ?? 0 };
};

const lowering = (depth: number) => Math.max(0.3, depth * 0.15);

/** A river's surface line in world mm: smoothed, and on the terrain its heights follow the relief downhill. */
export function riverLine(object: SceneryObject, grid: Grid | null): P3[] {
  if (object.kind.type !== 'River') return [];
  const raw = object.kind.points.map((p) => worldPoint(object, p));
  let line = object.kind.smooth !== false ? smoothLine(raw, false, 5) : raw;
  if (object.on_terrain && grid) {
    line = resample(line, 10);
    const h = line.map((p) => gridSample(grid, grid.heights, p.x, p.y) ?? 0);
    const fromEnd = h[h.length - 1] > h[0];
    const order = fromEnd ? [...h.keys()].reverse() : [...h.keys()];
    let level = Infinity;
    const drop = lowering(object.kind.depth);
    for (const i of order) {
      level = Math.min(level, h[i]);
      line[i] = { ...line[i], z: level - drop };
    }
  }
  return line;
}

/** A lake's shore in world mm and its surface. */
export function lakeShore(object: SceneryObject, grid: Grid | null): { shore: P3[]; surface: number } {
  if (object.kind.type !== 'Lake') return { shore: [], surface: 0 };
  const raw = object.kind.outline.map((p) => worldPoint(object, p));
  const shore = object.kind.smooth !== false ? smoothLine(raw, true, 5) : [...raw, raw[0]];
  let surface = object.altitude ?? 0;
  if (object.on_terrain && grid) {
    let low = Infinity;
    for (const p of resample(shore, 10)) low = Math.min(low, gridSample(grid, grid.heights, p.x, p.y) ?? 0);
    surface = (Number.isFinite(low) ? low : 0) - lowering(object.kind.depth);
  }
  return { shore, surface };
}

const segmentDistance = (px: number, py: number, a: P3, b: P3): number => {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  const t = l2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - a.x) * dx + (py - a.y) * dy) / l2));
  return Math.hypot(px - a.x - dx * t, py - a.y - dy * t);
};

function insidePolygon(px: number, py: number, ring: readonly P3[]): boolean {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i, i += 1) {
    const a = ring[i];
    const b = ring[j];
    if (a.y > py !== b.y > py && px < a.x + ((py - a.y) * (b.x - a.x)) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

const cellRange = (grid: Grid, x0: number, y0: number, x1: number, y1: number): Rect | null => {
  const c = grid.cellSize;
  const col0 = Math.max(0, Math.ceil((x0 - grid.origin.x) / c));
  const col1 = Math.min(grid.cols - 1, Math.floor((x1 - grid.origin.x) / c));
  const row0 = Math.max(0, Math.ceil((y0 - grid.origin.y) / c));
  const row1 = Math.min(grid.rows - 1, Math.floor((y1 - grid.origin.y) / c));
  return col0 > col1 || row0 > row1 ? null : { col0, row0, col1, row1 };
};

/** The beds, banks and surfaces rivers and lakes put on the grid; water only ever lowers the ground. */
export function waterOnGrid(grid: Grid, objects: readonly SceneryObject[], t: Thresholds, into?: Water | null): Water {
  const water = emptyWater(grid.cols * grid.rows, into);
  const { ceiling, surface, wet } = water;
  const c = grid.cellSize;
  const reach = 1.5 * t.waterBankHeight;
  for (const object of objects) {
    if (object.kind.type === 'River') {
      const w = object.kind.width / 2;
      const depth = object.kind.depth;
      const line = resample(riverLine(object, grid), c / 2);
      const far = w + reach;
      for (const s of line) {
        const rect = cellRange(grid, s.x - far, s.y - far, s.x + far, s.y + far);
        if (!rect) continue;
        for (let row = rect.row0; row <= rect.row1; row += 1) {
          const y = grid.origin.y + row * c;
          for (let col = rect.col0; col <= rect.col1; col += 1) {
            const x = grid.origin.x + col * c;
            const d = Math.hypot(x - s.x, y - s.y);
            if (d > far) continue;
            const i = row * grid.cols + col;
            let h: number;
            if (d <= w) {
              h = s.z - depth * (1 - (d / w) ** 2);
              if (!(surface[i] >= s.z)) surface[i] = s.z;
            } else h = s.z + (d - w) / 1.5;
            if (h < ceiling[i]) ceiling[i] = h;
            if (d <= w + 1.5 * depth) wet[i] = 1;
          }
        }
      }
    } else if (object.kind.type === 'Lake') {
      const depth = object.kind.depth;
      const { shore, surface: level } = lakeShore(object, grid);
      if (shore.length < 4) continue;
      let x0 = Infinity;
      let y0 = Infinity;
      let x1 = -Infinity;
      let y1 = -Infinity;
      for (const p of shore) {
        x0 = Math.min(x0, p.x);
        y0 = Math.min(y0, p.y);
        x1 = Math.max(x1, p.x);
        y1 = Math.max(y1, p.y);
      }
      const rect = cellRange(grid, x0 - reach, y0 - reach, x1 + reach, y1 + reach);
      if (!rect) continue;
      for (let row = rect.row0; row <= rect.row1; row += 1) {
        const y = grid.origin.y + row * c;
        for (let col = rect.col0; col <= rect.col1; col += 1) {
          const x = grid.origin.x + col * c;
          let d = Infinity;
          for (let k = 1; k < shore.length; k += 1) d = Math.min(d, segmentDistance(x, y, shore[k - 1], shore[k]));
          const i = row * grid.cols + col;
          let h: number;
          if (insidePolygon(x, y, shore)) {
            h = level - Math.min(depth, d / 4);
            wet[i] = 1;
            if (!(surface[i] >= level)) surface[i] = level;
          } else {
            if (d > reach) continue;
            h = level + d / 1.5;
            if (d <= 1.5 * depth) wet[i] = 1;
          }
          if (h < ceiling[i]) ceiling[i] = h;
        }
      }
    }
  }
  return water;
}

// --- envelopes ------------------------------------------------------------------

/** One track's line: plan points (mm) with the track's altitude, at most a cell apart. */
export interface TrackLine {
  track: number;
  /** x, y, z triples (mm). */
  points: Float64Array | number[];
}

export interface Envelope {
  low: Float32Array;
  high: Float32Array;
  slackLow: Float32Array;
  slackHigh: Float32Array;
}

/** No floor and no ceiling on `count` cells; written over `into` when its grids have that length (whatever they held). */
export function emptyEnvelope(count: number, into?: Envelope | null): Envelope {
  if (into && into.low.length === count && into.high.length === count && into.slackLow.length === count && into.slackHigh.length === count) {
    into.low.fill(-Infinity);
    into.high.fill(Infinity);
    into.slackLow.fill(0);
    into.slackHigh.fill(0);
    return into;
  }
  return {
    low: new Float32Array(count).fill(-Infinity),
    high: new Float32Array(count).fill(Infinity),
    slackLow: new Float32Array(count),
    slackHigh: new Float32Array(count),
  };
}

export const JOIN_DISTANCE = 1.5;

const pointOf = (line: TrackLine, i: number): P3 => ({ x: line.points[3 * i], y: line.points[3 * i + 1], z: line.points[3 * i + 2] });
const pointCount = (line: TrackLine) => Math.floor(line.points.length / 3);

/** Each line's ends (0: start, 1: end) and the ends of other lines within the joining distance. */
function lineJoints(lines: readonly TrackLine[]): { line: number; end: 0 | 1 }[][][] {
  const ends: { line: number; end: 0 | 1; p: P3 }[] = [];
  lines.forEach((line, k) => {
    const n = pointCount(line);
    if (n === 0) return;
    ends.push({ line: k, end: 0, p: pointOf(line, 0) }, { line: k, end: 1, p: pointOf(line, n - 1) });
  });
  const joints = lines.map(() => [[], []] as { line: number; end: 0 | 1 }[][]);
  // A plan grid of the ends keeps this linear on large layouts.
  const bucket = new Map<number, number[]>();
  const keyOf = (cx: number, cy: number) => cx * 4194304 + cy;
  ends.forEach((e, i) => {
    const k = keyOf(Math.floor(e.p.x / 10), Math.floor(e.p.y / 10));
    const list = bucket.get(k);
    if (list) list.push(i);
    else bucket.set(k, [i]);
  });
  ends.forEach((e) => {
    const cx = Math.floor(e.p.x / 10);
    const cy = Math.floor(e.p.y / 10);
    for (let dx = -1; dx <= 1; dx += 1) {
      for (let dy = -1; dy <= 1; dy += 1) {
        for (const j of bucket.get(keyOf(cx + dx, cy + dy)) ?? []) {
          const o = ends[j];
          if (o.line === e.line) continue;
          if (Math.hypot(o.p.x - e.p.x, o.p.y - e.p.y) <= JOIN_DISTANCE && Math.abs(o.p.z - e.p.z) <= JOIN_DISTANCE) joints[e.line][e.end].push({ line: o.line, end: o.end });
        }
      }
    }
  });
  return joints;
}

export interface EnvelopeInput {
  grid: Grid;
  water: Water;
  lines: readonly TrackLine[];
  /** The stored structure of each track. */
  choices: ReadonlyMap<number, StructureKind>;
  thresholds: Thresholds;
  shaping: Shaping;
}

/** The flags of every point of every line (no ground off the grid or under water). */
export function lineFlags(input: EnvelopeInput): Uint8Array[] {
  const { grid, water, lines, choices, thresholds: t } = input;
  return lines.map((line) => {
    const n = pointCount(line);
    const flags = new Uint8Array(n);
    const choice = choices.get(line.track) ?? null;
    for (let i = 0; i < n; i += 1) {
      const p = pointOf(line, i);
      const cell = nearestCell(grid, p.x, p.y);
      const dry = cell >= 0 && Number.isNaN(water.surface[cell]);
      const g = dry ? gridSample(grid, grid.heights, p.x, p.y) : null;
      flags[i] = pointFlags(g, p.z, cell >= 0 && grid.free[cell] === 1, choice, t);
    }
    return flags;
  });
}

/** A plane through a point; cells on its far side (dot > 0 along `dir`) get nothing from a run. */
interface Plane {
  x: number;
  y: number;
  dx: number;
  dy: number;
}

const direction = (line: TrackLine, i: number, forward: boolean): { dx: number; dy: number } => {
  const n = pointCount(line);
  const a = pointOf(line, Math.max(0, Math.min(n - 1, forward ? i : i - 1)));
  const b = pointOf(line, Math.max(0, Math.min(n - 1, forward ? i + 1 : i)));
  const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  return { dx: (b.x - a.x) / l, dy: (b.y - a.y) / l };
};

/**
 * The planes that close each run of a bit: at a run's ends inside its line,
 * and at a line end joined to a line whose end there lacks the bit.
 */
export function runPlanes(lines: readonly TrackLine[], flags: readonly Uint8Array[], bit: number, joints = lineJoints(lines)): { before: (Plane | null)[]; after: (Plane | null)[] }[] {
  const endFlag = (line: number, end: 0 | 1) => (end === 0 ? flags[line][0] : flags[line][flags[line].length - 1]);
  return lines.map((line, k) => {
    const n = pointCount(line);
    const before: (Plane | null)[] = new Array(n).fill(null);
    const after: (Plane | null)[] = new Array(n).fill(null);
    let i = 0;
    while (i < n) {
      if (!(flags[k][i] & bit)) {
        i += 1;
        continue;
      }
      let j = i;
      while (j + 1 < n && flags[k][j + 1] & bit) j += 1;
      const closedStart = i > 0 || joints[k][0].some((o) => !(endFlag(o.line, o.end) & bit));
      const closedEnd = j < n - 1 || joints[k][1].some((o) => !(endFlag(o.line, o.end) & bit));
      const p0 = pointOf(line, i);
      const d0 = direction(line, i, true);
      const p1 = pointOf(line, j);
      const d1 = direction(line, j, false);
      const start = closedStart ? { x: p0.x, y: p0.y, dx: -d0.dx, dy: -d0.dy } : null;
      const end = closedEnd ? { x: p1.x, y: p1.y, dx: d1.dx, dy: d1.dy } : null;
      for (let q = i; q <= j; q += 1) {
        before[q] = start;
        after[q] = end;
      }
      i = j + 1;
    }
    return { before, after };
  });
}

const beyond = (plane: Plane | null, x: number, y: number) => plane !== null && (x - plane.x) * plane.dx + (y - plane.y) * plane.dy > 1e-9;

/** How far a point's banks reach: from the least radius, grown with the ground round it (at most 8 times). */
export function influenceRadius(grid: Grid, blocks: Blocks, p: P3, flags: number, t: Thresholds, s: Shaping): number {
  let r = s.halfWidth + t.maxDifference * s.bankRun;
  for (let k = 0; k < 8; k += 1) {
    const range = rangeAround(grid, blocks, p.x, p.y, r);
    if (!range) break;
    const need = s.halfWidth + s.bankRun * Math.max(flags & CUT ? range.high - p.z : 0, flags & FILL ? p.z - range.low : 0);
    if (!(need > r)) break;
    r = need;
  }
  return r;
}

/** 1 for each cell no water lies on. */
function dryCells(water: Water): Uint8Array {
  const dry = new Uint8Array(water.surface.length);
  for (let i = 0; i < dry.length; i += 1) dry[i] = Number.isNaN(water.surface[i]) ? 1 : 0;
  return dry;
}

/** The floor and ceiling the tracks put on each dry cell, with the conflict rule applied. */
export function trackEnvelope(input: EnvelopeInput, flags = lineFlags(input), into?: Envelope | null): Envelope {
  const { grid, water, lines, choices, thresholds: t, shaping: s } = input;
  const env = emptyEnvelope(grid.cols * grid.rows, into);
  const { low, high, slackLow, slackHigh } = env;
  const blocks = heightBlocks(grid);
  const joints = lineJoints(lines);
  const cutPlanes = runPlanes(lines, flags, CUT, joints);
  const fillPlanes = runPlanes(lines, flags, FILL, joints);
  const c = grid.cellSize;
  const { cols, origin, free } = grid;
  const dry = dryCells(water);
  const hw = s.halfWidth;
  const rounding = s.bottomRounding;
  const run = s.bankRun;
  lines.forEach((line, k) => {
    const explicit = choiceBits(choices.get(line.track) ?? null);
    const n = pointCount(line);
    const pts = line.points;
    const lineFlags = flags[k];
    const fill = fillPlanes[k];
    const cut = cutPlanes[k];
    // The point before, while it counts: same flags and run ends, and every cell of its disk done.
    let qf = 0;
    let qx = 0;
    let qy = 0;
    let qz = 0;
    let qr2 = 0;
    for (let i = 0; i < n; i += 1) {
      const f = lineFlags[i];
      if (!f) {
        qf = 0;
        continue;
      }
      const px = pts[3 * i];
      const py = pts[3 * i + 1];
      const pz = pts[3 * i + 2];
      const r = influenceRadius(grid, blocks, { x: px, y: py, z: pz }, f, t, s);
      const rect = cellRange(grid, px - r, py - r, px + r, py + r);
      const r2 = r * r;
      const fb = fill.before[i];
      const fa = fill.after[i];
      const cb = cut.before[i];
      const ca = cut.after[i];
      // A cell of the point before's disk that is no nearer to this point got at least as much from that
      // one (the same track height or a lower floor, a higher ceiling), so it is left out.
      const behind =
        qf === f &&
        i > 0 &&
        fb === fill.before[i - 1] &&
        fa === fill.after[i - 1] &&
        cb === cut.before[i - 1] &&
        ca === cut.after[i - 1] &&
        (!(f & FILL) || pz <= qz) &&
        (!(f & CUT) || pz >= qz);
      // Behind: in the point before's disk and past the bisector of the two, (cell − mid) · (p − q) ≤ −margin.
      const bx = qx;
      const by = qy;
      const br2 = qr2;
      const ux = px - bx;
      const uy = py - by;
      const mx = (px + bx) / 2;
      const my = (py + by) / 2;
      qf = rect ? f : 0;
      qx = px;
      qy = py;
      qz = pz;
      qr2 = r2;
      if (!rect) continue;
      for (let row = rect.row0; row <= rect.row1; row += 1) {
        const y = origin.y + row * c;
        const dy = y - py;
        const dy2 = dy * dy;
        if (dy2 > r2) continue;
        // Only the cells of the disk's chord on this row.
        const chord = Math.sqrt(r2 - dy2);
        const col0 = Math.max(rect.col0, Math.floor((px - chord - origin.x) / c));
        const col1 = Math.min(rect.col1, Math.ceil((px + chord - origin.x) / c));
        // The columns left out as behind (none when skip0 > skip1).
        let skip0 = 1;
        let skip1 = 0;
        if (behind) {
          const dq = y - by;
          const inside = br2 - dq * dq - 1e-6;
          if (inside > 0) {
            const half = Math.sqrt(inside);
            let x0 = bx - half;
            let x1 = bx + half;
            const rest = -(y - my) * uy - 1e-7;
            if (ux > 0) x1 = Math.min(x1, mx + rest / ux);
            else if (ux < 0) x0 = Math.max(x0, mx + rest / ux);
            else if (rest < 0) x1 = x0 - 1;
            if (x0 <= x1) {
              skip0 = Math.ceil((x0 - origin.x) / c);
              skip1 = Math.floor((x1 - origin.x) / c);
            }
          }
        }
        const base = row * cols;
        // No cell of the row is nearer than |dy|, and the bank only grows with the distance:
        // a cell whose floor (ceiling) already reaches the row's best gains nothing.
        const least = ramp(Math.abs(dy) - hw, rounding) / run;
        const rowFill = pz - least;
        const rowCut = pz + least;
        for (let col = col0; col <= col1; col += 1) {
          if (col === skip0 && skip0 <= skip1) {
            col = skip1;
            continue;
          }
          const cell = base + col;
          if (!dry[cell]) continue;
          const bits = free[cell] ? f & explicit : f;
          if (!bits) continue;
          const wantFill = (bits & FILL) !== 0 && rowFill > low[cell];
          const wantCut = (bits & CUT) !== 0 && rowCut < high[cell];
          if (!wantFill && !wantCut) continue;
          const x = origin.x + col * c;
          const dx = x - px;
          const d2 = dx * dx + dy2;
          if (d2 > r2) continue;
          const b = ramp(Math.sqrt(d2) - hw, rounding) / run;
          if (wantFill && !beyond(fb, x, y) && !beyond(fa, x, y)) {
            const v = pz - b;
            if (v > low[cell]) {
              low[cell] = v;
              slackLow[cell] = b;
            }
          }
          if (wantCut && !beyond(cb, x, y) && !beyond(ca, x, y)) {
            const v = pz + b;
            if (v < high[cell]) {
              high[cell] = v;
              slackHigh[cell] = b;
            }
          }
        }
      }
    }
  });
  resolveConflicts(env, t);
  return env;
}

/** Where a floor stands more than the forced difference over a ceiling with the same slack, the floor gives way. */
export function resolveConflicts(env: Envelope, t: Thresholds): void {
  for (let i = 0; i < env.low.length; i += 1) {
    if (env.low[i] - env.high[i] > t.forcedDifference && Math.abs(env.slackLow[i] - env.slackHigh[i]) < 1e-6) env.low[i] = env.high[i];
  }
}

/** The effective height of one cell: the sculpted height h held between the floor and the ceiling, then under the water. */
export function effectiveHeight(h: number, low: number, high: number, slackLow: number, slackHigh: number, waterCeiling: number, t: Thresholds, bankRun = BANK_RUN): number {
  const r = t.topRounding / bankRun;
  let v: number;
  if (low > high) v = slackLow < slackHigh ? low : slackHigh < slackLow ? high : (low + high) / 2;
  else {
    v = high === Infinity ? h : softmin(h, high, Math.min(r, slackHigh));
    if (low !== -Infinity) v = softmax(v, low, Math.min(r, slackLow));
  }
  return Math.min(v, waterCeiling);
}

/**
 * Effective heights of a rectangle (inclusive) written into `out`; returns whether any changed. The cell's sum is
 * effectiveHeight's, worked out in place: a brush's frame shapes some twenty thousand cells, and the calls per cell
 * (which the engine did not fold in) were most of their time. `range`, when given, is widened to the lowest and
 * highest of `out` over the rectangle (what `heightRange` measures there), in the same pass.
 */
export function fillEffective(grid: Grid, env: Envelope, water: Water, t: Thresholds, out: Float32Array, rect: Rect, range?: { low: number; high: number }): boolean {
  const { cols, heights } = grid;
  const { low, high, slackLow, slackHigh } = env;
  const ceiling = water.ceiling;
  const r = t.topRounding / BANK_RUN;
  let changed = false;
  let lowest = range ? range.low : Infinity;
  let highest = range ? range.high : -Infinity;
  for (let row = rect.row0; row <= rect.row1; row += 1) {
    const end = row * cols + rect.col1;
    for (let i = row * cols + rect.col0; i <= end; i += 1) {
      const h = heights[i];
      const floor = low[i];
      const top = high[i];
      let v: number;
      if (floor > top) {
        const sL = slackLow[i];
        const sH = slackHigh[i];
        v = sL < sH ? floor : sH < sL ? top : (floor + top) / 2;
      } else {
        v = h;
        if (top !== Infinity) {
          // softmin(h, top, k)
          const k = Math.min(r, slackHigh[i]);
          v = Math.min(h, top);
          if (k > 0) {
            const q = Math.max(k - Math.abs(h - top), 0) / k;
            v -= q * q * (k / 4);
          }
        }
        if (floor !== -Infinity) {
          // softmax(v, floor, k) = −softmin(−v, −floor, k)
          const k = Math.min(r, slackLow[i]);
          let m = Math.min(-v, -floor);
          if (k > 0) {
            const q = Math.max(k - Math.abs(-v - -floor), 0) / k;
            m -= q * q * (k / 4);
          }
          v = -m;
        }
      }
      v = Math.min(v, ceiling[i]);
      if (v !== out[i]) {
        out[i] = v;
        changed = true;
      }
      // As stored: a single-precision number.
      const stored = out[i];
      if (stored < lowest) lowest = stored;
      if (stored > highest) highest = stored;
    }
  }
  if (range) {
    range.low = lowest;
    range.high = highest;
  }
  return changed;
}

// --- detection ------------------------------------------------------------------

export type StructureClass = 'bridge' | 'tunnel' | 'level';
export type GroupKind = 'bridge' | 'tunnel';
export type Choice = StructureKind;

export interface SegmentSample {
  x: number;
  y: number;
  z: number;
  ground: number;
}

export interface StructureSegment {
  track: number;
  samples: SegmentSample[];
  covered: boolean;
}

export interface StructureGroup {
  key: string;
  kind: GroupKind;
  tracks: number[];
  segments: StructureSegment[];
  height: number;
  covered: boolean;
  auto: Choice;
  crossed: boolean;
  /** Largest |z − relief| over the group. */
  relief: number;
}

export const CHOICES: Record<GroupKind, Choice[]> = {
  bridge: ['Embankment', 'Piers', 'Viaduct', 'None'],
  tunnel: ['Cutting', 'Tunnel', 'None'],
};

/** What a segment of a group of this kind is: the track's stored structure when the kind allows it, else the automatic one. */
export const segmentChoice = (kind: GroupKind, auto: Choice, stored: StructureKind | null | undefined): Choice =>
  stored && CHOICES[kind].includes(stored) ? stored : auto;

export function automaticChoice(kind: GroupKind, crossed: boolean, covered: boolean, height: number, t: Thresholds): Choice {
  if (kind === 'tunnel') return crossed ? (covered ? 'Tunnel' : 'None') : 'Cutting';
  return crossed ? (height > t.viaductHeight ? 'Viaduct' : 'Piers') : 'Embankment';
}

export interface Sample extends SegmentSample {
  relief: number;
  /** Highest water surface within half the deck width; null without water. */
  water: number | null;
  inGrid: boolean;
}

export function classify(s: Sample, t: Thresholds): StructureClass {
  if (s.z - s.relief > t.gap || s.z - s.ground > t.gap || (s.water !== null && s.z >= s.water)) return 'bridge';
  if (s.relief - s.z > t.gap) return 'tunnel';
  return 'level';
}

const crossing = (s: Sample, kind: GroupKind, t: Thresholds) =>
  kind === 'bridge' ? s.z - s.ground > t.gap || (s.water !== null && s.z >= s.water) : s.ground - s.z > t.gap;

interface Run {
  cls: StructureClass;
  from: number;
  to: number;
}

const lengthOf = (samples: readonly Sample[], from: number, to: number) => {
  let l = 0;
  for (let i = Math.max(0, from) + 1; i <= Math.min(samples.length - 1, to); i += 1) l += Math.hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
  return l;
};

/** Runs of one class, smoothed: short level gaps between runs of one class are filled, then short runs go back to level. */
export function classRuns(samples: readonly Sample[], t: Thresholds): Run[] {
  const classes = samples.map((s) => classify(s, t));
  const runsOf = () => {
    const runs: Run[] = [];
    classes.forEach((cls, i) => {
      const last = runs[runs.length - 1];
      if (last && last.cls === cls) last.to = i;
      else runs.push({ cls, from: i, to: i });
    });
    return runs;
  };
  // Counted with one extra point on each side.
  const short = (run: Run) => lengthOf(samples, run.from - 1, run.to + 1) < t.minLength;
  let runs = runsOf();
  for (let k = 1; k + 1 < runs.length; k += 1) {
    const run = runs[k];
    if (run.cls === 'level' && runs[k - 1].cls === runs[k + 1].cls && short(run)) classes.fill(runs[k - 1].cls, run.from, run.to + 1);
  }
  runs = runsOf();
  for (const run of runs) if (run.cls !== 'level' && short(run)) classes.fill('level', run.from, run.to + 1);
  return runsOf().filter((run) => run.cls !== 'level');
}

export interface DetectLine {
  track: number;
  samples: Sample[];
}

interface Part {
  track: number;
  kind: GroupKind;
  samples: Sample[];
  crossed: boolean;
}

/** Bridges and tunnels along the lines, joined where their ends meet, each with its automatic choice and key. */
export function detectGroups(lines: readonly DetectLine[], t: Thresholds): StructureGroup[] {
  const parts: Part[] = [];
  for (const line of lines) {
    for (const run of classRuns(line.samples, t)) {
      const kind = run.cls as GroupKind;
      let first = -1;
      let last = -1;
      for (let i = run.from; i <= run.to; i += 1) {
        if (crossing(line.samples[i], kind, t)) {
          if (first < 0) first = i;
          last = i;
        }
      }
      const crossed = first >= 0;
      const from = crossed ? Math.max(0, first - 1) : run.from;
      const to = crossed ? Math.min(line.samples.length - 1, last + 1) : run.to;
      parts.push({ track: line.track, kind, samples: line.samples.slice(from, to + 1), crossed });
    }
  }
  // Parts of one kind whose end samples meet join one group.
  const parent = parts.map((_, i) => i);
  const find = (i: number): number => (parent[i] === i ? i : (parent[i] = find(parent[i])));
  // Ends filed in a plan grid of 10 mm squares: each end meets only its neighbours.
  const bucket = new Map<string, { part: number; s: Sample }[]>();
  const square = (v: number) => Math.floor(v / 10);
  parts.forEach((p, i) => {
    for (const s of [p.samples[0], p.samples[p.samples.length - 1]]) {
      const key = `${p.kind}:${square(s.x)},${square(s.y)}`;
      const list = bucket.get(key);
      if (list) list.push({ part: i, s });
      else bucket.set(key, [{ part: i, s }]);
    }
  });
  parts.forEach((p, a) => {
    for (const s of [p.samples[0], p.samples[p.samples.length - 1]]) {
      for (let dx = -1; dx <= 1; dx += 1) {
        for (let dy = -1; dy <= 1; dy += 1) {
          for (const o of bucket.get(`${p.kind}:${square(s.x) + dx},${square(s.y) + dy}`) ?? []) {
            if (o.part === a) continue;
            if (Math.hypot(o.s.x - s.x, o.s.y - s.y) <= JOIN_DISTANCE && Math.abs(o.s.z - s.z) <= JOIN_DISTANCE) parent[find(o.part)] = find(a);
          }
        }
      }
    }
  });
  const byRoot = new Map<number, Part[]>();
  parts.forEach((p, i) => {
    const root = find(i);
    const list = byRoot.get(root);
    if (list) list.push(p);
    else byRoot.set(root, [p]);
  });
  const groups: StructureGroup[] = [];
  const seen = new Map<string, number>();
  for (const members of byRoot.values()) {
    const kind = members[0].kind;
    const crossed = members.some((m) => m.crossed);
    let height = 0;
    let relief = 0;
    let covered = false;
    const segments: StructureSegment[] = members.map((m) => {
      let segCovered = false;
      for (const s of m.samples) {
        height = Math.max(height, Math.abs(s.z - s.ground));
        relief = Math.max(relief, Math.abs(s.z - s.relief));
        if (s.inGrid) segCovered = true;
      }
      covered ||= segCovered;
      return { track: m.track, samples: m.samples.map(({ x, y, z, ground }) => ({ x, y, z, ground })), covered: segCovered };
    });
    if (!crossed && !(relief > t.earthwork)) continue;
    const tracks = [...new Set(members.map((m) => m.track))].sort((a, b) => a - b);
    const text = `${kind}:${tracks.join(',')}`;
    const n = (seen.get(text) ?? 0) + 1;
    seen.set(text, n);
    groups.push({
      key: n >= 2 ? `${text}#${n}` : text,
      kind,
      tracks,
      segments,
      height,
      covered,
      crossed,
      relief,
      auto: automaticChoice(kind, crossed, covered, height, t),
    });
  }
  return groups;
}

/** Each line's samples read off the grids: effective ground (0 off the grid), relief under the water, the water in reach. */
export function lineSamples(grid: Grid, effective: Float32Array, water: Water, lines: readonly TrackLine[], deckWidth: number): DetectLine[] {
  const c = grid.cellSize;
  const reach = deckWidth / 2;
  const relief = new Float32Array(grid.heights.length);
  let anyWater = false;
  for (let i = 0; i < relief.length; i += 1) {
    relief[i] = Math.min(grid.heights[i], water.ceiling[i]);
    if (!anyWater && !Number.isNaN(water.surface[i])) anyWater = true;
  }
  const reach2 = reach * reach;
  return lines.map((line) => {
    const n = pointCount(line);
    const samples: Sample[] = new Array(n);
    const pts = line.points;
    for (let i = 0; i < n; i += 1) {
      const x = pts[3 * i];
      const y = pts[3 * i + 1];
      const z = pts[3 * i + 2];
      const ground = gridSample(grid, effective, x, y);
      let top: number | null = null;
      const rect = anyWater ? cellRange(grid, x - reach, y - reach, x + reach, y + reach) : null;
      if (rect) {
        for (let row = rect.row0; row <= rect.row1; row += 1) {
          const dy = grid.origin.y + row * c - y;
          for (let col = rect.col0; col <= rect.col1; col += 1) {
            const s = water.surface[row * grid.cols + col];
            if (Number.isNaN(s)) continue;
            const dx = grid.origin.x + col * c - x;
            if (dx * dx + dy * dy > reach2) continue;
            if (top === null || s > top) top = s;
          }
        }
      }
      samples[i] = { x, y, z, ground: ground ?? 0, relief: gridSample(grid, relief, x, y) ?? 0, water: top, inGrid: ground !== null };
    }
    return { track: line.track, samples };
  });
}

// --- portals --------------------------------------------------------------------

export interface Portal {
  /** Centre of the wall's foot (mm) and the track's altitude there. */
  x: number;
  y: number;
  z: number;
  /** Unit plan direction toward the open side. */
  dx: number;
  dy: number;
  top: number;
  /** Offsets of the openings across the wall (mm, 0 for one opening). */
  openings: number[];
  group: string;
}

/** A portal's top: the opening and its least frame at the least, the full frame at the most, else up to the ground behind. */
export const portalTop = (groundBehind: number, z: number, d: Dimensions): number =>
  Math.min(d.portalHeight + d.portalFrame, Math.max(d.portalHeight + d.portalLeastFrame, groundBehind - z));

/** The portals at the open ends of a tunnel group: one per end not joined to another of its segments. */
export function groupPortals(group: StructureGroup, grid: Grid | null, heights: ArrayLike<number> | null, d: Dimensions): Portal[] {
  const out: Portal[] = [];
  const ends: { s: SegmentSample; toward: SegmentSample }[] = [];
  for (const seg of group.segments) {
    const n = seg.samples.length;
    if (n < 2) continue;
    ends.push({ s: seg.samples[0], toward: seg.samples[1] }, { s: seg.samples[n - 1], toward: seg.samples[n - 2] });
  }
  for (const end of ends) {
    const joined = ends.some((o) => o !== end && Math.hypot(o.s.x - end.s.x, o.s.y - end.s.y) <= JOIN_DISTANCE);
    if (joined) continue;
    const l = Math.hypot(end.s.x - end.toward.x, end.s.y - end.toward.y) || 1;
    const dx = (end.s.x - end.toward.x) / l;
    const dy = (end.s.y - end.toward.y) / l;
    const behind = grid && heights ? gridSample(grid, heights, end.s.x - dx * d.portalDepth, end.s.y - dy * d.portalDepth) : null;
    out.push({ x: end.s.x, y: end.s.y, z: end.s.z, dx, dy, top: portalTop(behind ?? 0, end.s.z, d), openings: [0], group: group.key });
  }
  return out;
}

/**
 * Portals that face the same way (within 30°) and stand side by side become
 * one wall with several openings: close along their facing, their openings
 * less than two frames and 2t apart.
 */
export function mergePortals(portals: readonly Portal[], d: Dimensions): Portal[] {
  const out: Portal[] = [];
  const used = new Array(portals.length).fill(false);
  const half = d.portalOpening / 2;
  for (let a = 0; a < portals.length; a += 1) {
    if (used[a]) continue;
    used[a] = true;
    const members = [portals[a]];
    for (let changed = true; changed; ) {
      changed = false;
      for (let b = 0; b < portals.length; b += 1) {
        if (used[b]) continue;
        const q = portals[b];
        const fits = members.some((p) => {
          const cos = p.dx * q.dx + p.dy * q.dy;
          if (cos < Math.cos(Math.PI / 6) - 1e-9) return false;
          const ox = q.x - p.x;
          const oy = q.y - p.y;
          const along = Math.abs(ox * p.dx + oy * p.dy);
          const across = Math.abs(-ox * p.dy + oy * p.dx);
          const gap = across - 2 * half;
          return along <= d.portalSetback + 2 * d.portalFrame && gap < 2 * d.portalFrame + 2 * d.portalSetback;
        });
        if (fits) {
          used[b] = true;
          members.push(q);
          changed = true;
        }
      }
    }
    if (members.length === 1) {
      out.push(members[0]);
      continue;
    }
    const base = members[0];
    let dx = 0;
    let dy = 0;
    for (const m of members) {
      dx += m.dx;
      dy += m.dy;
    }
    const l = Math.hypot(dx, dy) || 1;
    dx /= l;
    dy /= l;
    const across = members.map((m) => -(m.x - base.x) * dy + (m.y - base.y) * dx);
    const mid = (Math.min(...across) + Math.max(...across)) / 2;
    out.push({
      x: base.x - dy * mid + dx * 0,
      y: base.y + dx * mid,
      z: Math.min(...members.map((m) => m.z)),
      dx,
      dy,
      top: Math.max(...members.map((m) => m.top)),
      openings: across.map((a) => a - mid).sort((p, q) => p - q),
      group: base.group,
    });
  }
  return out;
}

/** The wall's width: every opening with its frame. */
export const portalWidth = (p: Portal, d: Dimensions) => Math.max(...p.openings) - Math.min(...p.openings) + 2 * (d.portalOpening / 2 + d.portalFrame);

/**
 * The ground at a portal: a mound up to its top round the wall, falling off
 * at the bank run, and in front of the wall the ground dug down to the floor,
 * sloping up at the bank run beyond the opening's half width and t.
 */
export function portalEnvelope(grid: Grid, env: Envelope, water: Water, portals: readonly Portal[], d: Dimensions, s: Shaping): Rect | null {
  // The changed rectangle's bounds (none while col0 > col1).
  let col0 = Infinity;
  let row0 = Infinity;
  let col1 = -Infinity;
  let row1 = -Infinity;
  const c = grid.cellSize;
  const { low, high, slackLow, slackHigh } = env;
  const run = s.bankRun;
  const halfOpening = d.portalOpening / 2;
  for (const p of portals) {
    const half = portalWidth(p, d) / 2;
    const inner = halfOpening + d.portalSetback;
    const front = -d.portalSetback;
    const back = front - d.portalDepth;
    const reach = half + p.top * run + d.portalDepth + 2 * c;
    const rect = cellRange(grid, p.x - reach, p.y - reach, p.x + reach, p.y + reach);
    if (!rect) continue;
    const openings = p.openings;
    const crown = p.z + p.top;
    const inWall = back - 1.5 * c;
    for (let row = rect.row0; row <= rect.row1; row += 1) {
      const y = grid.origin.y + row * c;
      const oy = y - p.y;
      for (let col = rect.col0; col <= rect.col1; col += 1) {
        const x = grid.origin.x + col * c;
        const i = row * grid.cols + col;
        if (!Number.isNaN(water.surface[i])) continue;
        const ox = x - p.x;
        const along = ox * p.dx + oy * p.dy;
        const side = -ox * p.dy + oy * p.dx;
        // Plan distance to the wall's footprint.
        const outAlong = along > front ? along - front : along < back ? back - along : 0;
        const outSide = Math.max(0, Math.abs(side) - half);
        let floor = crown - Math.sqrt(outAlong * outAlong + outSide * outSide) / run;
        let across = Infinity;
        for (let k = 0; k < openings.length; k += 1) across = Math.min(across, Math.abs(side - openings[k]));
        // Through the openings the floor stays down to a cell past the wall's back, where the dark inner face hides the hill.
        const open = along > front || (across < halfOpening && along > inWall);
        let changed = false;
        if (open) {
          const ceiling = p.z + Math.max(0, across - inner) / run;
          floor = Math.min(floor, ceiling);
          if (ceiling < high[i]) {
            high[i] = ceiling;
            slackHigh[i] = 0;
            changed = true;
          }
        }
        if (floor > p.z && floor > low[i]) {
          low[i] = floor;
          slackLow[i] = 0;
          if (high[i] < floor) high[i] = floor;
          changed = true;
        }
        if (changed) {
          if (col < col0) col0 = col;
          if (col > col1) col1 = col;
          if (row < row0) row0 = row;
          if (row > row1) row1 = row;
        }
      }
    }
  }
  return col0 <= col1 ? { col0, row0, col1, row1 } : null;
}

// --- piers and arches ----------------------------------------------------------

/** Positions (fractions of the length) of the supports under a deck: ceil(length / spacing) − 1, equally spaced. */
export function supportFractions(length: number, spacing: number): number[] {
  const count = Math.max(0, Math.ceil(length / spacing - 1e-9) - 1);
  return Array.from({ length: count }, (_, k) => (k + 1) / (count + 1));
}

/** An arch's radius: half the clear span, or 0.8 of the clearance under the deck when that is less; none under a deck thickness. */
export function archRadius(clearSpan: number, clearance: number, d: Dimensions): number {
  if (!(clearance > d.deckThickness)) return 0;
  return Math.max(0, Math.min(clearSpan / 2, 0.8 * clearance));
}

// --- the whole rebuild ----------------------------------------------------------

export interface RebuildInput {
  grid: Grid;
  lines: TrackLine[];
  choices: [number, StructureKind][];
  water: SceneryObject[];
  divisor: number;
  sleeperLength: number;
}

export interface RebuildResult {
  envelope: Envelope;
  water: Water;
  effective: Float32Array;
  groups: StructureGroup[];
  portals: Portal[];
  /** Milliseconds spent on detection alone. */
  detectMs: number;
}

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

/** Grids of an earlier rebuild that a rebuild may write its own into, each where its length fits: what they hold does not count. */
export interface RebuildGrids {
  envelope: Envelope | null;
  water: Water | null;
  effective: Float32Array | null;
}

/**
 * Envelopes, effective grid, structures and portals from the working grid,
 * the track lines and the water; the grids written into `into`'s where they
 * fit, else new.
 */
export function rebuild(input: RebuildInput, into?: RebuildGrids | null): RebuildResult {
  const { grid } = input;
  const t = thresholds(input.divisor);
  const s = shaping(input.sleeperLength);
  const d = dimensions(input.divisor, input.sleeperLength, grid.cellSize);
  const choices = new Map(input.choices);
  const water = waterOnGrid(grid, input.water, t, into?.water);
  const envelopeInput = { grid, water, lines: input.lines, choices, thresholds: t, shaping: s };
  const envelope = trackEnvelope(envelopeInput, lineFlags(envelopeInput), into?.envelope);
  const all: Rect = { col0: 0, row0: 0, col1: grid.cols - 1, row1: grid.rows - 1 };
  // Cleared as a new one would be: a cell is written only where its value differs.
  const effective = into?.effective?.length === grid.heights.length ? into.effective.fill(0) : new Float32Array(grid.heights.length);
  fillEffective(grid, envelope, water, t, effective, all);
  const started = now();
  const groups = detectGroups(lineSamples(grid, effective, water, input.lines, d.deckWidth), t);
  const detectMs = now() - started;
  const drawn: Portal[] = [];
  for (const group of groups) {
    if (group.kind !== 'tunnel') continue;
    const shown = group.segments.some((seg) => segmentChoice('tunnel', group.auto, choices.get(seg.track)) === 'Tunnel');
    if (shown) drawn.push(...groupPortals(group, grid, grid.heights, d));
  }
  const portals = mergePortals(drawn, d);
  const touched = portalEnvelope(grid, envelope, water, portals, d, s);
  if (touched) fillEffective(grid, envelope, water, t, effective, touched);
  return { envelope, water, effective, groups, portals, detectMs };
}
