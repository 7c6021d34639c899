// The structures' meshes, built per group and merged per kind and colour:
// decks with parapets and piers, viaducts with their arch walls, tunnel
// portals with arched openings and a dark inner face. Faces turned downward
// are shaded darker. Each group's part is kept under a signature of what it
// was built from, so a rebuild builds again only the groups that changed.
// Also the outlines the groups are picked and outlined by.

import {
  JOIN_DISTANCE,
  archRadius,
  portalWidth,
  segmentChoice,
  supportFractions,
  type Choice,
  type Dimensions,
  type Portal,
  type SegmentSample,
  type StructureGroup,
} from '../../lib/structures';
import type { StructureKind } from '../../bridge/types';

export const STRUCTURE_COLOURS = {
  piers: '#a7a59f',
  viaduct: '#9b8d78',
  portal: '#8f8578',
  inner: '#141414',
} as const;

export type Bucket = keyof typeof STRUCTURE_COLOURS;
export const BUCKETS: Bucket[] = ['piers', 'viaduct', 'portal', 'inner'];

/** Shades of faces turned up, to the side and down, as normalised bytes. */
const SHADES = { up: 255, side: Math.round(0.85 * 255), down: Math.round(0.55 * 255) };

/**
 * The length of (x, y), exactly as Math.hypot works it out (both scaled by
 * the larger, their squares summed, the root scaled back) but without the
 * array the builtin allocates for its arguments, a garbage the collector
 * spent its time on.
 */
export function hypot(x: number, y: number): number {
  const a = Math.abs(x);
  const b = Math.abs(y);
  if (a === Infinity || b === Infinity) return Infinity;
  if (a !== a || b !== b) return NaN;
  const max = a > b ? a : b;
  if (max === 0) return 0;
  const p = a / max;
  const q = b / max;
  return Math.sqrt(p * p + q * q) * max;
}

/** The corners of the triangle or quad being laid (x, y, z each): numbers handed on in an array are not boxed from call to call. */
const CORNERS = new Float64Array(12);

/**
 * Buffers triangles are laid in: positions (three floats a vertex), normals
 * (normalised shorts) and shades (grey normalised bytes, the bucket's colour
 * is its material's). It counts the groups' stretches kept in it, so that
 * once none is it can be laid into again.
 */
export class Block {
  readonly positions: Float32Array;
  readonly normals: Int16Array;
  readonly shades: Uint8Array;
  /** Stretches taken from it and not yet released. */
  live = 0;

  constructor(capacity: number) {
    this.positions = new Float32Array(capacity);
    this.normals = new Int16Array(capacity);
    this.shades = new Uint8Array(capacity);
  }
}

/** A group's triangles of one bucket: `length` values from `start` in a block, and the box of their corners as the block holds them. */
export interface Stretch {
  block: Block;
  start: number;
  length: number;
  x0: number;
  y0: number;
  z0: number;
  x1: number;
  y1: number;
  z1: number;
}

/** The stretch of `block` from `start`, `length` values, with its box: read while its triangles are fresh, and kept for every merge it goes into. */
function stretchOf(block: Block, start: number, length: number): Stretch {
  const p = block.positions;
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let z1 = -Infinity;
  for (let i = start, end = start + length; i < end; i += 3) {
    const x = p[i];
    const y = p[i + 1];
    const z = p[i + 2];
    if (x < x0) x0 = x;
    if (x > x1) x1 = x;
    if (y < y0) y0 = y;
    if (y > y1) y1 = y;
    if (z < z0) z0 = z;
    if (z > z1) z1 = z;
  }
  return { block, start, length, x0, y0, z0, x1, y1, z1 };
}

/**
 * Triangles as they are laid, in blocks that are handed on when full. Faces
 * turned down (arch soffits, deck undersides) are shaded darker, the sides a
 * little. With `recycle`, a soup lays into the blocks whose stretches were
 * all released before it takes new ones, and new blocks hold `capacity`
 * values (twice a stretch that would not fit); else each new block is twice
 * the last.
 */
export class Soup {
  block: Block;
  positions: Float32Array;
  normals: Int16Array;
  shades: Uint8Array;
  /** Values in use in the block (three a vertex, in each buffer). */
  length = 0;
  /** Where the triangles not yet taken start. */
  private start = 0;
  /** Blocks no stretch is kept in any more, when this soup recycles. */
  private readonly spare: Block[] | null;

  constructor(
    private readonly capacity = 288,
    recycle = false,
  ) {
    this.block = new Block(capacity);
    this.positions = this.block.positions;
    this.normals = this.block.normals;
    this.shades = this.block.shades;
    this.spare = recycle ? [] : null;
  }

  /** The triangles laid since the last take, as a stretch the block keeps until it is released; null when there are none. */
  take(): Stretch | null {
    if (this.length === this.start) return null;
    const stretch = stretchOf(this.block, this.start, this.length - this.start);
    this.block.live += 1;
    this.start = this.length;
    return stretch;
  }

  /** A stretch this soup's triangles are no longer needed in: its block is laid into again once none is. */
  release(stretch: Stretch): void {
    stretch.block.live -= 1;
    if (stretch.block.live === 0 && stretch.block !== this.block) this.spare?.push(stretch.block);
  }

  private reserve(values: number): void {
    if (this.length + values <= this.positions.length) return;
    // Only what is not taken yet moves: taken stretches stay where they are.
    const kept = this.length - this.start;
    const old = this.block;
    let block: Block;
    if (this.spare) {
      // A group's stretch that outgrows a block moves to one twice its size, so that it moves only so many times.
      const size = Math.max(this.capacity, 2 * (kept + values));
      const k = this.spare.findIndex((b) => b.positions.length >= size);
      block = k >= 0 ? this.spare.splice(k, 1)[0] : new Block(size);
    } else block = new Block(Math.max(2 * this.positions.length, kept + values));
    block.positions.set(old.positions.subarray(this.start, this.length));
    block.normals.set(old.normals.subarray(this.start, this.length));
    block.shades.set(old.shades.subarray(this.start, this.length));
    this.block = block;
    this.positions = block.positions;
    this.normals = block.normals;
    this.shades = block.shades;
    this.start = 0;
    this.length = kept;
    if (old.live === 0) this.spare?.push(old);
  }

  /** A triangle by its corners' coordinates, its normal from its winding; degenerate ones are left out. */
  tri9(ax: number, ay: number, az: number, bx: number, by: number, bz: number, cx: number, cy: number, cz: number): void {
    const q = CORNERS;
    q[0] = ax;
    q[1] = ay;
    q[2] = az;
    q[3] = bx;
    q[4] = by;
    q[5] = bz;
    q[6] = cx;
    q[7] = cy;
    q[8] = cz;
    this.lay(0, 3, 6);
  }

  /** The triangle over three of the corners in `CORNERS` (the index of each one's x). */
  private lay(a: number, b: number, c: number): void {
    const q = CORNERS;
    const ax = q[a];
    const ay = q[a + 1];
    const az = q[a + 2];
    const bx = q[b];
    const by = q[b + 1];
    const bz = q[b + 2];
    const cx = q[c];
    const cy = q[c + 1];
    const cz = q[c + 2];
    const ux = bx - ax;
    const uy = by - ay;
    const uz = bz - az;
    const vx = cx - ax;
    const vy = cy - ay;
    const vz = cz - az;
    let nx = uy * vz - uz * vy;
    let ny = uz * vx - ux * vz;
    let nz = ux * vy - uy * vx;
    const l = Math.sqrt(nx * nx + ny * ny + nz * nz);
    if (l < 1e-12) return;
    // The unit normal as a float first: shorts and shade come from what a float keeps of it.
    nx = Math.fround(nx / l);
    ny = Math.fround(ny / l);
    nz = Math.fround(nz / l);
    const qx = Math.round(nx * 32767);
    const qy = Math.round(ny * 32767);
    const qz = Math.round(nz * 32767);
    const shade = nz < -0.3 ? SHADES.down : nz > 0.3 ? SHADES.up : SHADES.side;
    this.reserve(9);
    const p = this.positions;
    const n = this.normals;
    const s = this.shades;
    const o = this.length;
    p[o] = ax;
    p[o + 1] = ay;
    p[o + 2] = az;
    p[o + 3] = bx;
    p[o + 4] = by;
    p[o + 5] = bz;
    p[o + 6] = cx;
    p[o + 7] = cy;
    p[o + 8] = cz;
    // A triangle's corners share its normal and its shade.
    n[o] = qx;
    n[o + 1] = qy;
    n[o + 2] = qz;
    n[o + 3] = qx;
    n[o + 4] = qy;
    n[o + 5] = qz;
    n[o + 6] = qx;
    n[o + 7] = qy;
    n[o + 8] = qz;
    s[o] = shade;
    s[o + 1] = shade;
    s[o + 2] = shade;
    s[o + 3] = shade;
    s[o + 4] = shade;
    s[o + 5] = shade;
    s[o + 6] = shade;
    s[o + 7] = shade;
    s[o + 8] = shade;
    this.length = o + 9;
  }

  tri(a: readonly number[], b: readonly number[], c: readonly number[]): void {
    this.tri9(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]);
  }

  /** A quad a-b-c-d counter-clockwise seen from its front. */
  quad(a: readonly number[], b: readonly number[], c: readonly number[], d: readonly number[]): void {
    this.tri(a, b, c);
    this.tri(a, c, d);
  }

  /** The same as `quad`, corner by corner. */
  quad12(ax: number, ay: number, az: number, bx: number, by: number, bz: number, cx: number, cy: number, cz: number, dx: number, dy: number, dz: number): void {
    const q = CORNERS;
    q[0] = ax;
    q[1] = ay;
    q[2] = az;
    q[3] = bx;
    q[4] = by;
    q[5] = bz;
    q[6] = cx;
    q[7] = cy;
    q[8] = cz;
    q[9] = dx;
    q[10] = dy;
    q[11] = dz;
    this.lay(0, 3, 6);
    this.lay(0, 6, 9);
  }

  /** A box between two plan points (its length), `half` across, from z0 to z1. */
  box(x0: number, y0: number, x1: number, y1: number, half: number, z0: number, z1: number): void {
    const l = hypot(x1 - x0, y1 - y0) || 1;
    const nx = (-(y1 - y0) / l) * half;
    const ny = ((x1 - x0) / l) * half;
    // Corners counter-clockwise from above: a, b along one side, c, d back along the other.
    const ax = x0 - nx;
    const ay = y0 - ny;
    const bx = x1 - nx;
    const by = y1 - ny;
    const cx = x1 + nx;
    const cy = y1 + ny;
    const dx = x0 + nx;
    const dy = y0 + ny;
    this.quad12(ax, ay, z1, bx, by, z1, cx, cy, z1, dx, dy, z1);
    this.quad12(dx, dy, z0, cx, cy, z0, bx, by, z0, ax, ay, z0);
    this.quad12(ax, ay, z0, bx, by, z0, bx, by, z1, ax, ay, z1);
    this.quad12(bx, by, z0, cx, cy, z0, cx, cy, z1, bx, by, z1);
    this.quad12(cx, cy, z0, dx, dy, z0, dx, dy, z1, cx, cy, z1);
    this.quad12(dx, dy, z0, ax, ay, z0, ax, ay, z1, dx, dy, z1);
  }
}

/** Scratch arrays the laying reuses from call to call, grown as needed: a line's points, their plan corners, arc lengths. */
let pointsScratch: Float64Array = new Float64Array(1024);
let cornersScratch: Float64Array = new Float64Array(1024);
let lengthsScratch: Float64Array = new Float64Array(256);
let straightScratch: Float64Array = new Float64Array(768);
const grown = (a: Float64Array, size: number): Float64Array => (a.length >= size ? a : new Float64Array(Math.max(size, 2 * a.length)));

/**
 * A solid along a line: `half` either side of the line offset by `side`,
 * each point from its bottom to its top. The points come four numbers each:
 * x, y, top, bottom; the first `n` of them are read.
 */
export function strip(soup: Soup, points: Float64Array, half: number, side = 0, underside = true, n = points.length >> 2): void {
  if (n < 2) return;
  // Plan corners: left x, y then right x, y for each point.
  const c = (cornersScratch = grown(cornersScratch, 4 * n));
  for (let i = 0; i < n; i += 1) {
    const a = 4 * (i > 0 ? i - 1 : 0);
    const b = 4 * (i < n - 1 ? i + 1 : n - 1);
    const ex = points[b] - points[a];
    const ey = points[b + 1] - points[a + 1];
    const l = hypot(ex, ey) || 1;
    const nx = -ey / l;
    const ny = ex / l;
    const px = points[4 * i];
    const py = points[4 * i + 1];
    c[4 * i] = px + nx * (side + half);
    c[4 * i + 1] = py + ny * (side + half);
    c[4 * i + 2] = px + nx * (side - half);
    c[4 * i + 3] = py + ny * (side - half);
  }
  for (let i = 0; i + 1 < n; i += 1) {
    const pTop = points[4 * i + 2];
    const pBottom = points[4 * i + 3];
    const qTop = points[4 * i + 6];
    const qBottom = points[4 * i + 7];
    if (pTop - pBottom < 1e-6 && qTop - qBottom < 1e-6) continue;
    const lx0 = c[4 * i];
    const ly0 = c[4 * i + 1];
    const rx0 = c[4 * i + 2];
    const ry0 = c[4 * i + 3];
    const lx1 = c[4 * i + 4];
    const ly1 = c[4 * i + 5];
    const rx1 = c[4 * i + 6];
    const ry1 = c[4 * i + 7];
    soup.quad12(rx0, ry0, pTop, rx1, ry1, qTop, lx1, ly1, qTop, lx0, ly0, pTop);
    if (underside) soup.quad12(lx0, ly0, pBottom, lx1, ly1, qBottom, rx1, ry1, qBottom, rx0, ry0, pBottom);
    soup.quad12(lx0, ly0, pBottom, lx0, ly0, pTop, lx1, ly1, qTop, lx1, ly1, qBottom);
    soup.quad12(rx0, ry0, pBottom, rx1, ry1, qBottom, rx1, ry1, qTop, rx0, ry0, pTop);
  }
  // The ends.
  const top0 = points[2];
  const bottom0 = points[3];
  if (!(top0 - bottom0 < 1e-6)) soup.quad12(c[0], c[1], bottom0, c[0], c[1], top0, c[2], c[3], top0, c[2], c[3], bottom0);
  const e = 4 * (n - 1);
  const top1 = points[e + 2];
  const bottom1 = points[e + 3];
  if (!(top1 - bottom1 < 1e-6)) soup.quad12(c[e], c[e + 1], bottom1, c[e + 2], c[e + 3], bottom1, c[e + 2], c[e + 3], top1, c[e], c[e + 1], top1);
}

/** A line's points for `strip`, in the points' scratch array: each one's plan position, from `up` above to `down` below its height. */
function stripAlong(line: readonly SegmentSample[], up: number, down: number): Float64Array {
  const out = (pointsScratch = grown(pointsScratch, 4 * line.length));
  for (let i = 0; i < line.length; i += 1) {
    const p = line[i];
    out[4 * i] = p.x;
    out[4 * i + 1] = p.y;
    out[4 * i + 2] = p.z + up;
    out[4 * i + 3] = p.z - down;
  }
  return out;
}

/** Arc length at each sample of a segment, in the lengths' scratch array. */
const abscissae = (samples: readonly SegmentSample[]) => {
  const s = (lengthsScratch = grown(lengthsScratch, samples.length));
  s[0] = 0;
  for (let i = 1; i < samples.length; i += 1) s[i] = s[i - 1] + hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y);
  return s;
};

/** Where `pointAt` leaves the point it found: one record, read before the next call. */
const at = { x: 0, y: 0, z: 0, ground: 0, dx: 0, dy: 0, span: 1 };

/** The sample interpolated at arc length u, into `at`; the search for its span starts at `from` (a span at or before u's). */
function pointAt(samples: readonly SegmentSample[], s: Float64Array, u: number, from = 1): typeof at {
  let i = from;
  while (i < samples.length - 1 && s[i] < u) i += 1;
  const a = samples[i - 1];
  const b = samples[i];
  const run = s[i] - s[i - 1] || 1;
  const t = Math.max(0, Math.min(1, (u - s[i - 1]) / run));
  const l = hypot(b.x - a.x, b.y - a.y) || 1;
  at.x = a.x + (b.x - a.x) * t;
  at.y = a.y + (b.y - a.y) * t;
  at.z = a.z + (b.z - a.z) * t;
  at.ground = a.ground + (b.ground - a.ground) * t;
  at.dx = (b.x - a.x) / l;
  at.dy = (b.y - a.y) / l;
  at.span = i;
  return at;
}

/** How far (mm) a sample may stand off the straight line through its neighbours and still be left out of the deck. */
const DECK_TOLERANCE = 0.1;

/** The samples that bend the line (in plan or in height) by more than `tolerance`, ends kept. */
export function straightened<T extends { x: number; y: number; z: number }>(samples: readonly T[], tolerance: number): T[] {
  const n = samples.length;
  if (n <= 2) return [...samples];
  const out = [samples[0]];
  let from = 0;
  const t2 = tolerance * tolerance;
  // The points' coordinates side by side, read many times over: each window is checked again as it grows.
  const q = (straightScratch = grown(straightScratch, 3 * n));
  for (let i = 0; i < n; i += 1) {
    const p = samples[i];
    q[3 * i] = p.x;
    q[3 * i + 1] = p.y;
    q[3 * i + 2] = p.z;
  }
  for (let to = from + 2; to < n; to += 1) {
    // How far each point between stands off the line from `from` to `to`.
    const ax = q[3 * from];
    const ay = q[3 * from + 1];
    const az = q[3 * from + 2];
    const dx = q[3 * to] - ax;
    const dy = q[3 * to + 1] - ay;
    const dz = q[3 * to + 2] - az;
    const l2 = dx * dx + dy * dy + dz * dz;
    let fits = true;
    for (let k = from + 1; k < to; k += 1) {
      const px = q[3 * k];
      const py = q[3 * k + 1];
      const pz = q[3 * k + 2];
      const u = l2 > 0 ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy + (pz - az) * dz) / l2)) : 0;
      const ex = ax + dx * u - px;
      const ey = ay + dy * u - py;
      const ez = az + dz * u - pz;
      if (!(ex * ex + ey * ey + ez * ez <= t2)) {
        fits = false;
        break;
      }
    }
    if (fits) continue;
    from = to - 1;
    out.push(samples[from]);
  }
  out.push(samples[n - 1]);
  return out;
}

/** A deck on piers, or a viaduct with arch walls, along one segment. */
export function bridgeSoup(samples: readonly SegmentSample[], choice: 'Piers' | 'Viaduct', d: Dimensions, soup = new Soup()): Soup {
  if (samples.length < 2) return soup;
  // The deck and its parapets follow the track alone: where it runs straight, one quad spans many samples.
  const line = straightened(samples, DECK_TOLERANCE);
  const m = line.length;
  strip(soup, stripAlong(line, 0, d.deckThickness), d.deckWidth / 2, 0, true, m);
  const rail = stripAlong(line, d.parapetHeight, 0.01);
  const off = d.deckWidth / 2 - d.parapetThickness / 2;
  // A parapet's underside lies inside the deck.
  strip(soup, rail, d.parapetThickness / 2, off, false, m);
  strip(soup, rail, d.parapetThickness / 2, -off, false, m);
  const s = abscissae(samples);
  const length = s[samples.length - 1];
  const viaduct = choice === 'Viaduct';
  const spacing = viaduct ? d.viaductSpan : d.pierSpacing;
  const pierLength = viaduct ? d.viaductPierLength : d.pierLength;
  const across = viaduct ? d.deckWidth / 2 : 0.35 * d.deckWidth;
  const fractions = supportFractions(length, spacing);
  for (const f of fractions) {
    const p = pointAt(samples, s, f * length);
    const bottom = p.z - d.deckThickness;
    if (!(bottom - p.ground > d.deckThickness / 2)) continue;
    soup.box(p.x - (p.dx * pierLength) / 2, p.y - (p.dy * pierLength) / 2, p.x + (p.dx * pierLength) / 2, p.y + (p.dy * pierLength) / 2, across, p.ground - 2, bottom);
  }
  if (viaduct) {
    // Between the piers (and the ends) a wall of the deck's width with an arch cut out of it.
    const stops = [0, ...fractions.map((f) => f * length), length];
    for (let k = 0; k + 1 < stops.length; k += 1) {
      const from = stops[k] + (k > 0 ? pierLength / 2 : 0);
      const to = stops[k + 1] - (k + 1 < stops.length - 1 ? pierLength / 2 : 0);
      if (to - from < 1e-3) continue;
      const mid = (from + to) / 2;
      const centre = pointAt(samples, s, mid);
      const clearance = centre.z - d.deckThickness - centre.ground;
      const radius = archRadius(to - from, clearance, d);
      const crown = centre.z - d.deckThickness - Math.min(d.deckThickness * 0.6, Math.max(0, clearance - radius) / 2);
      const spring = crown - radius;
      const steps = Math.max(8, Math.ceil((to - from) / 2));
      const wall = (pointsScratch = grown(pointsScratch, 4 * (steps + 1)));
      // The wall's points go along the line: each one's span is searched from the last one's.
      let span = 1;
      for (let i = 0; i <= steps; i += 1) {
        const u = from + ((to - from) * i) / steps;
        const p = pointAt(samples, s, u, span);
        span = p.span;
        const off2 = u - mid;
        const top = p.z - d.deckThickness;
        const bottom = radius > 0 && Math.abs(off2) < radius ? spring + Math.sqrt(radius * radius - off2 * off2) : p.ground - 2;
        wall[4 * i] = p.x;
        wall[4 * i + 1] = p.y;
        wall[4 * i + 2] = top;
        wall[4 * i + 3] = Math.min(top, radius > 0 && Math.abs(off2) < radius && p.ground > spring ? Math.max(bottom, p.ground) : bottom);
      }
      strip(soup, wall, d.deckWidth / 2, 0, true, steps + 1);
    }
  }
  return soup;
}

/** Segments of each opening's arch: the ellipse from its right springing (0) over to its left (π). */
const ARCH_SEGMENTS = 12;

/**
 * A portal wall (stone) and the dark faces inside its openings. The wall is
 * a slab from its foot to its top, `portalDepth` thick; each opening is a
 * doorway of the opening's width up to its springing with a half ellipse
 * over it. The faces are laid as quads: solid columns between the openings,
 * over each opening a slice per arch segment from the arch up to the top.
 */
export function portalSoups(portal: Portal, d: Dimensions, wall = new Soup(), inner = new Soup()): { wall: Soup; inner: Soup } {
  const width = portalWidth(portal, d);
  const half = d.portalOpening / 2;
  const rise = Math.min(half, d.portalHeight / 2);
  const spring = d.portalHeight - rise;
  const foot = -2;
  const top = portal.top;
  const depth = d.portalDepth;
  const ax = -portal.dy;
  const ay = portal.dx;
  // Local u across, v up, w out of the hill toward the open side (right-handed: u × v = w).
  const back = d.portalSetback + depth;
  const px = portal.x;
  const py = portal.y;
  const pz = portal.z;
  const fx = portal.dx;
  const fy = portal.dy;
  /** A local quad a-b-c-e, turned to face along the local direction (nu, nv, nw). */
  const face = (soup: Soup, ua: number, va: number, wa: number, ub: number, vb: number, wb: number, uc: number, vc: number, wc: number, ue: number, ve: number, we: number, nu: number, nv: number, nw: number) => {
    const u1 = ub - ua;
    const v1 = vb - va;
    const w1 = wb - wa;
    const u2 = uc - ua;
    const v2 = vc - va;
    const w2 = wc - wa;
    const dot = (v1 * w2 - w1 * v2) * nu + (w1 * u2 - u1 * w2) * nv + (u1 * v2 - v1 * u2) * nw;
    if (dot < 0) {
      // Wound the other way: a-e-c-b.
      const u = ub;
      const v = vb;
      const w = wb;
      ub = ue;
      vb = ve;
      wb = we;
      ue = u;
      ve = v;
      we = w;
    }
    soup.quad12(
      px + ax * ua - fx * (back - wa), py + ay * ua - fy * (back - wa), pz + va,
      px + ax * ub - fx * (back - wb), py + ay * ub - fy * (back - wb), pz + vb,
      px + ax * uc - fx * (back - wc), py + ay * uc - fy * (back - wc), pz + vc,
      px + ax * ue - fx * (back - we), py + ay * ue - fy * (back - we), pz + ve,
    );
  };
  /** The front (w = depth, facing +w) and back (w = 0, facing −w) of a piece of the wall's face. */
  const faces = (u0: number, v0: number, u1: number, v1: number, u2: number, v2: number, u3: number, v3: number) => {
    face(wall, u0, v0, depth, u1, v1, depth, u2, v2, depth, u3, v3, depth, 0, 0, 1);
    face(wall, u0, v0, 0, u1, v1, 0, u2, v2, 0, u3, v3, 0, 0, 0, -1);
  };
  /** A band through the wall's thickness between two points of its face. */
  const through = (soup: Soup, u0: number, v0: number, u1: number, v1: number, nu: number, nv: number) => face(soup, u0, v0, 0, u1, v1, 0, u1, v1, depth, u0, v0, depth, nu, nv, 0);
  const X = (u: number, w: number) => px + ax * u - fx * (back - w);
  const Y = (u: number, w: number) => py + ay * u - fy * (back - w);
  const openings = [...portal.openings].sort((p, q) => p - q);
  // Solid columns from the foot to the top: before, between and after the openings.
  const edges = [-width / 2, ...openings.flatMap((o) => [o - half, o + half]), width / 2];
  for (let k = 0; k + 1 < edges.length; k += 2) {
    const u0 = edges[k];
    const u1 = edges[k + 1];
    if (u1 - u0 < 1e-6) continue;
    faces(u0, foot, u1, foot, u1, top, u0, top);
    through(wall, u0, foot, u1, foot, 0, -1);
  }
  for (const o of openings) {
    const arch: [number, number][] = [];
    for (let k = 0; k <= ARCH_SEGMENTS; k += 1) {
      const theta = Math.PI - (Math.PI * k) / ARCH_SEGMENTS;
      arch.push([o + half * Math.cos(theta), spring + rise * Math.sin(theta)]);
    }
    // Over the arch up to the top, slice by slice; the soffit under each slice faces the arch's centre.
    for (let k = 0; k < ARCH_SEGMENTS; k += 1) {
      const [ua, va] = arch[k];
      const [ub, vb] = arch[k + 1];
      faces(ua, va, ub, vb, ub, top, ua, top);
      through(wall, ua, va, ub, vb, o - (ua + ub) / 2, spring - (va + vb) / 2);
    }
    // The jambs, facing into the opening.
    through(wall, o - half, foot, o - half, spring, 1, 0);
    through(wall, o + half, foot, o + half, spring, -1, 0);
    // The dark face a little inside the wall's back: a fan from the opening's foot centre round its outline.
    const outline: [number, number][] = [[o - half, foot + 0.01], [o + half, foot + 0.01], [o + half, spring], ...[...arch].reverse().slice(1), [o - half, foot + 0.01]];
    const cx = X(o, 0.2);
    const cy = Y(o, 0.2);
    const cz = pz + 0;
    for (let i = 0; i + 1 < outline.length; i += 1) {
      const [u1, v1] = outline[i + 1];
      const [u0, v0] = outline[i];
      inner.tri9(cx, cy, cz, X(u1, 0.2), Y(u1, 0.2), pz + v1, X(u0, 0.2), Y(u0, 0.2), pz + v0);
    }
  }
  // The top, the ends.
  face(wall, -width / 2, top, 0, width / 2, top, 0, width / 2, top, depth, -width / 2, top, depth, 0, 1, 0);
  through(wall, -width / 2, foot, -width / 2, top, -1, 0);
  through(wall, width / 2, foot, width / 2, top, 1, 0);
  return { wall, inner };
}

/** A group's segments strung end to end (within the joining distance) where they share a choice: one deck, one row of piers. */
export function chainSegments(group: StructureGroup, choices: readonly Choice[]): { samples: SegmentSample[]; choice: Choice }[] {
  const left = group.segments.map((seg, k) => ({ samples: seg.samples, choice: choices[k] })).filter((c) => c.samples.length >= 2);
  const near = (a: SegmentSample, b: SegmentSample) => hypot(a.x - b.x, a.y - b.y) <= JOIN_DISTANCE;
  const out: { samples: SegmentSample[]; choice: Choice }[] = [];
  while (left.length > 0) {
    const chain = left.shift()!;
    let samples = [...chain.samples];
    for (let grown = true; grown; ) {
      grown = false;
      for (let k = 0; k < left.length; k += 1) {
        const other = left[k];
        if (other.choice !== chain.choice) continue;
        const o = other.samples;
        const first = samples[0];
        const last = samples[samples.length - 1];
        if (near(last, o[0])) samples = [...samples, ...o.slice(1)];
        else if (near(last, o[o.length - 1])) samples = [...samples, ...[...o].reverse().slice(1)];
        else if (near(first, o[o.length - 1])) samples = [...o.slice(0, -1), ...samples];
        else if (near(first, o[0])) samples = [...[...o].reverse().slice(0, -1), ...samples];
        else continue;
        left.splice(k, 1);
        grown = true;
        break;
      }
    }
    out.push({ samples, choice: chain.choice });
  }
  return out;
}

/** The side (mm) of the plan squares the meshes are merged in: a changed group sends only its square's meshes again. */
export const MESH_TILE = 2000;

/** The square a group's meshes go to: the one of its first sample. */
export function groupTile(group: StructureGroup): string {
  const s = group.segments[0]?.samples[0];
  return s ? `${Math.floor(s.x / MESH_TILE)},${Math.floor(s.y / MESH_TILE)}` : '0,0';
}

/** A merged mesh's name: its bucket and its square. */
export const meshKey = (bucket: Bucket, tile: string) => `${bucket}|${tile}`;
export const meshBucket = (key: string) => key.slice(0, key.indexOf('|')) as Bucket;

/** The choice each segment of a group is drawn with. */
export const segmentChoices = (group: StructureGroup, stored: ReadonlyMap<number, StructureKind>): Choice[] =>
  group.segments.map((seg) => segmentChoice(group.kind, group.auto, stored.get(seg.track)));

// The two running hashes of a group's geometry: the values fed in one by one, rounded.
let h1 = 0;
let h2 = 0;
function mix(v: number): void {
  const q = Number.isFinite(v) ? Math.round(v) | 0 : 0x7fffffff;
  h1 = Math.imul(h1 ^ q, 0x01000193);
  h2 = Math.imul(h2 ^ q, 0x5bd1e995) ^ (h2 >>> 15);
}

/** Two 32-bit hashes of a group's rounded geometry and its portals' (hundredths of a mm, tenths for the ground), into h1 and h2. */
function hashGeometry(group: StructureGroup, portals: readonly Portal[]): void {
  h1 = 0x811c9dc5;
  h2 = 0x01000193;
  for (const seg of group.segments) {
    mix(seg.samples.length);
    // The samples' values mixed in here as `mix` mixes them (v - v is 0 for a finite v alone), on local hashes: tens of thousands of calls are not made.
    let a = h1;
    let b = h2;
    for (const s of seg.samples) {
      let q = s.x * 100;
      q = q - q === 0 ? Math.round(q) | 0 : 0x7fffffff;
      a = Math.imul(a ^ q, 0x01000193);
      b = Math.imul(b ^ q, 0x5bd1e995) ^ (b >>> 15);
      q = s.y * 100;
      q = q - q === 0 ? Math.round(q) | 0 : 0x7fffffff;
      a = Math.imul(a ^ q, 0x01000193);
      b = Math.imul(b ^ q, 0x5bd1e995) ^ (b >>> 15);
      q = s.z * 100;
      q = q - q === 0 ? Math.round(q) | 0 : 0x7fffffff;
      a = Math.imul(a ^ q, 0x01000193);
      b = Math.imul(b ^ q, 0x5bd1e995) ^ (b >>> 15);
      q = s.ground * 10;
      q = q - q === 0 ? Math.round(q) | 0 : 0x7fffffff;
      a = Math.imul(a ^ q, 0x01000193);
      b = Math.imul(b ^ q, 0x5bd1e995) ^ (b >>> 15);
    }
    h1 = a;
    h2 = b;
  }
  for (const p of portals) {
    mix(p.x * 100);
    mix(p.y * 100);
    mix(p.top * 100);
    for (const o of p.openings) mix(o * 100);
  }
}

/** What a group's part was built from: its choices, the dimensions drawn with and its geometry's hashes. */
interface Signature {
  choices: readonly Choice[];
  deckWidth: number;
  portalDepth: number;
  h1: number;
  h2: number;
}

const sameChoices = (a: readonly Choice[], b: readonly Choice[]) => a.length === b.length && a.every((c, k) => c === b[k]);
const sameSignature = (a: Signature, b: Signature) => a.h1 === b.h1 && a.h2 === b.h2 && a.deckWidth === b.deckWidth && a.portalDepth === b.portalDepth && sameChoices(a.choices, b.choices);

/** A group's part of the meshes: its stretch of each bucket it draws in, the meshes those go to, its outlines. */
interface GroupPart {
  signature: Signature;
  stretches: (Stretch | null)[];
  /** By bucket: the mesh its stretch is merged in. */
  keys: (string | null)[];
  /** Views on `store`, filled once the build has laid every group (empty until then). */
  outlines: Float64Array[];
  /** The buffer its outlines lie in, shared with the other groups built with it. */
  store: Float64Array | null;
  /** What its outlines are drawn from until they are: its portals' faces, else its chains' decks. */
  portals: readonly Portal[] | null;
  chains: readonly { samples: readonly SegmentSample[] }[] | null;
}

/** A group's part: what its choices draw, laid in the shared soups, and the outlines it is picked by (`portals` are the group's own). */
function groupPart(scratch: Record<Bucket, Soup>, group: StructureGroup, choices: readonly Choice[], portals: readonly Portal[], d: Dimensions, signature: Signature): GroupPart {
  // A drawn tunnel is its portals and is picked by their faces; anything else by its decks.
  const tunnel = group.kind === 'tunnel' && drawsStructure(group, choices);
  const faces = tunnel && portals.length > 0;
  const chains = faces ? [] : chainSegments(group, choices);
  if (group.kind === 'bridge') {
    for (const { samples, choice } of chains) {
      if (choice === 'Piers' || choice === 'Viaduct') bridgeSoup(samples, choice, d, scratch[choice === 'Piers' ? 'piers' : 'viaduct']);
    }
  }
  if (tunnel) for (const portal of portals) portalSoups(portal, d, scratch.portal, scratch.inner);
  const tile = groupTile(group);
  const stretches = BUCKETS.map((b) => scratch[b].take());
  const keys = BUCKETS.map((b, k) => (stretches[k] ? meshKey(b, tile) : null));
  return { signature, stretches, keys, outlines: [], store: null, portals: faces ? portals : null, chains: faces ? null : chains };
}

/** The floats of a part's outlines once drawn. */
function outlineFloats(part: GroupPart): number {
  let n = 0;
  if (part.portals) n += 12 * part.portals.length;
  else if (part.chains) for (const chain of part.chains) n += 6 * chain.samples.length;
  else for (const outline of part.outlines) n += outline.length;
  return n;
}

/**
 * The outlines of the parts just built, in one buffer: one allocation for
 * the build where each outline would be its own. A buffer stays while a part
 * built with it is kept; once those it holds alive are far more than the
 * outlines kept, every part's outlines move into a buffer of their own size
 * (the arrays the page was sent are its own copies: it sees no change).
 */
function drawOutlines(built: readonly GroupPart[], parts: ReadonlyMap<string, GroupPart>, d: Dimensions): void {
  let total = 0;
  for (const part of built) total += outlineFloats(part);
  const store = new Float64Array(total);
  let o = 0;
  for (const part of built) {
    if (part.portals) {
      for (const portal of part.portals) {
        part.outlines.push(portalOutline(portal, d, store.subarray(o, o + 12)));
        o += 12;
      }
    } else if (part.chains) {
      for (const { samples } of part.chains) {
        const n = 6 * samples.length;
        part.outlines.push(deckOutline(samples, d.deckWidth / 2, store.subarray(o, o + n)));
        o += n;
      }
    }
    part.store = store;
    part.portals = null;
    part.chains = null;
  }
  const held = new Set<Float64Array>();
  let live = 0;
  let kept = 0;
  for (const part of parts.values()) {
    live += outlineFloats(part);
    if (part.store && !held.has(part.store)) {
      held.add(part.store);
      kept += part.store.length;
    }
  }
  if (kept <= 2 * live + OUTLINE_SLACK) return;
  const all = new Float64Array(live);
  let at = 0;
  for (const part of parts.values()) {
    const { outlines } = part;
    for (let k = 0; k < outlines.length; k += 1) {
      const n = outlines[k].length;
      all.set(outlines[k], at);
      outlines[k] = all.subarray(at, at + n);
      at += n;
    }
    part.store = all;
  }
}

/** Floats of outlines that buffers may hold beyond twice those kept before the kept ones move together. */
const OUTLINE_SLACK = 1 << 16;

/** Lets the shared soups lay into a part's stretches again. */
function releasePart(scratch: Record<Bucket, Soup>, part: GroupPart): void {
  part.stretches.forEach((stretch, k) => {
    if (stretch) scratch[BUCKETS[k]].release(stretch);
  });
}

/** Whether a group draws anything of its own (else only the shaped ground shows it). */
export const drawsStructure = (group: StructureGroup, choices: readonly Choice[]): boolean =>
  group.kind === 'bridge' ? choices.some((c) => c === 'Piers' || c === 'Viaduct') : choices.some((c) => c === 'Tunnel');

/** Plan outline of a segment's deck: its line offset by half the deck width either side, at the track's altitude (x, y, z triples). */
export function deckOutline(samples: readonly SegmentSample[], half: number, out = new Float64Array(6 * samples.length)): Float64Array {
  const n = samples.length;
  // The left side forward, then the right side back.
  for (let i = 0; i < n; i += 1) {
    const a = samples[Math.max(0, i - 1)];
    const b = samples[Math.min(n - 1, i + 1)];
    const l = hypot(b.x - a.x, b.y - a.y) || 1;
    const nx = (-(b.y - a.y) / l) * half;
    const ny = ((b.x - a.x) / l) * half;
    const p = samples[i];
    const left = 3 * i;
    const right = 3 * (2 * n - 1 - i);
    out[left] = p.x + nx;
    out[left + 1] = p.y + ny;
    out[left + 2] = p.z;
    out[right] = p.x - nx;
    out[right + 1] = p.y - ny;
    out[right + 2] = p.z;
  }
  return out;
}

/** A portal's front face: a rectangle standing across the track, from its foot to its top. */
export function portalOutline(portal: Portal, d: Dimensions, out = new Float64Array(12)): Float64Array {
  const half = portalWidth(portal, d) / 2;
  const ax = -portal.dy;
  const ay = portal.dx;
  const fx = portal.x - portal.dx * d.portalSetback;
  const fy = portal.y - portal.dy * d.portalSetback;
  const z0 = portal.z;
  const z1 = portal.z + portal.top;
  out[0] = fx - ax * half;
  out[1] = fy - ay * half;
  out[2] = z0;
  out[3] = fx + ax * half;
  out[4] = fy + ay * half;
  out[5] = z0;
  out[6] = fx + ax * half;
  out[7] = fy + ay * half;
  out[8] = z1;
  out[9] = fx - ax * half;
  out[10] = fy - ay * half;
  out[11] = z1;
  return out;
}

// --- the merged meshes, as the structures worker builds them --------------------

/**
 * One bucket's triangles: positions, normals (normalised shorts) and shades
 * (normalised bytes, grey: the bucket's colour is its material's), and the
 * sphere that bounds them (x, y, z, radius).
 */
export interface BucketMesh {
  positions: Float32Array;
  normals: Int16Array;
  colors: Uint8Array;
  sphere: [number, number, number, number];
}

/** What each group draws with, and the outlines it is picked by. */
export interface DrawnGroup {
  choices: Choice[];
  outlines: Float64Array[];
  draws: boolean;
}

/**
 * Stretches of one bucket in one mesh, in their order. The mesh's three
 * arrays lie in one buffer (positions, then normals, then shades), moved to
 * the page as one.
 */
export function mergeBucket(stretches: readonly Stretch[]): BucketMesh | null {
  let count = 0;
  for (const stretch of stretches) count += stretch.length;
  if (count === 0) return null;
  const buffer = new ArrayBuffer(7 * count);
  const positions = new Float32Array(buffer, 0, count);
  const normals = new Int16Array(buffer, 4 * count, count);
  const colors = new Uint8Array(buffer, 6 * count, count);
  let o = 0;
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let z1 = -Infinity;
  for (const stretch of stretches) {
    const { block, start, length } = stretch;
    positions.set(block.positions.subarray(start, start + length), o);
    normals.set(block.normals.subarray(start, start + length), o);
    colors.set(block.shades.subarray(start, start + length), o);
    o += length;
    if (stretch.x0 < x0) x0 = stretch.x0;
    if (stretch.x1 > x1) x1 = stretch.x1;
    if (stretch.y0 < y0) y0 = stretch.y0;
    if (stretch.y1 > y1) y1 = stretch.y1;
    if (stretch.z0 < z0) z0 = stretch.z0;
    if (stretch.z1 > z1) z1 = stretch.z1;
  }
  // The box's own sphere: a second pass over the vertices would find one a little smaller, for culling alone.
  return { positions, normals, colors, sphere: [(x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2, Math.hypot(x1 - x0, y1 - y0, z1 - z0) / 2] };
}

/** Of a group, what the page reads besides its part's signature: whether two rebuilds found the same groups. */
interface Summary {
  key: string;
  signature: Signature;
  auto: Choice;
  crossed: boolean;
  covered: boolean;
  tracks: readonly number[];
  height: number;
  relief: number;
}

/** Heights as the page tells them apart: to a thousandth of a mm. */
const sameHeight = (a: number, b: number) => a === b || a.toFixed(3) === b.toFixed(3);
const sameSummary = (a: Summary, b: Summary) =>
  a.key === b.key &&
  sameSignature(a.signature, b.signature) &&
  a.auto === b.auto &&
  a.crossed === b.crossed &&
  a.covered === b.covered &&
  a.tracks.length === b.tracks.length &&
  a.tracks.every((t, k) => t === b.tracks[k]) &&
  sameHeight(a.height, b.height) &&
  sameHeight(a.relief, b.relief);

const NO_PORTALS: readonly Portal[] = [];

/**
 * Builds the meshes rebuild after rebuild: a group is built again only when
 * its signature changed, and only the meshes (bucket and square) a changed
 * group touches are merged and sent again. Against a base the page did not
 * take over, every mesh is sent (`full`); `same` says that the groups, their
 * choices and portals are what the base had.
 */
export class MeshBuilder {
  private parts = new Map<string, GroupPart>();
  /**
   * The soups every group is laid in, each group taking its own stretch of
   * them; a block is laid into again once the groups that had stretches in
   * it were built again or are gone.
   */
  private readonly soups: Record<Bucket, Soup> = { piers: new Soup(1 << 18, true), viaduct: new Soup(1 << 18, true), portal: new Soup(1 << 16, true), inner: new Soup(1 << 14, true) };
  private id = 0;
  /** Everything the page reads of the last groups, and how many portals they had. */
  private summary: Summary[] = [];
  private portalCount = -1;

  build(
    id: number,
    baseline: number,
    groups: readonly StructureGroup[],
    portals: readonly Portal[],
    stored: ReadonlyMap<number, StructureKind>,
    d: Dimensions,
  ): { meshes: Record<string, BucketMesh | null>; full: boolean; drawn: DrawnGroup[]; same: boolean; kept: boolean[] } {
    const before = this.parts;
    const full = baseline === 0 || baseline !== this.id;
    const next = new Map<string, GroupPart>();
    const touched = new Set<string>();
    const drawn: DrawnGroup[] = [];
    /** By group: built as the base had it, so the page has its outlines. */
    const kept: boolean[] = [];
    const summary: Summary[] = [];
    const touch = (part: GroupPart) => {
      for (const key of part.keys) if (key !== null) touched.add(key);
    };
    const byGroup = new Map<string, Portal[]>();
    for (const p of portals) {
      const list = byGroup.get(p.group);
      if (list) list.push(p);
      else byGroup.set(p.group, [p]);
    }
    // First what each group is and whether its part is kept: the parts no group keeps give their blocks up before any is laid.
    const plans = groups.map((group) => {
      const choices = segmentChoices(group, stored);
      const own = byGroup.get(group.key) ?? NO_PORTALS;
      hashGeometry(group, own);
      const signature: Signature = { choices, deckWidth: d.deckWidth, portalDepth: d.portalDepth, h1, h2 };
      summary.push({ key: group.key, signature, auto: group.auto, crossed: group.crossed, covered: group.covered, tracks: group.tracks, height: group.height, relief: group.relief });
      const known = before.get(group.key);
      return { group, choices, own, signature, known, keep: known !== undefined && sameSignature(known.signature, signature) };
    });
    const keptParts = new Set<GroupPart>();
    for (const plan of plans) if (plan.keep) keptParts.add(plan.known!);
    for (const part of before.values()) if (!keptParts.has(part)) releasePart(this.soups, part);
    const built: GroupPart[] = [];
    let again = false;
    for (const { group, choices, own, signature, known, keep } of plans) {
      again ||= next.has(group.key);
      if (keep) {
        next.set(group.key, known!);
        drawn.push({ choices, outlines: known!.outlines, draws: drawsStructure(group, choices) });
        kept.push(!full);
        if (full) touch(known!);
        continue;
      }
      const part = groupPart(this.soups, group, choices, own, d, signature);
      built.push(part);
      drawn.push({ choices, outlines: part.outlines, draws: drawsStructure(group, choices) });
      kept.push(false);
      next.set(group.key, part);
      touch(part);
      if (known) touch(known);
    }
    for (const [key, part] of before) if (!next.has(key)) touch(part);
    // A key that came again among the groups: the parts it had before the last are not merged.
    if (again) {
      const live = new Set(next.values());
      for (const part of [...keptParts, ...built]) if (!live.has(part)) releasePart(this.soups, part);
    }
    drawOutlines(built, next, d);
    this.parts = next;
    this.id = id;
    const same = !full && portals.length === this.portalCount && summary.length === this.summary.length && summary.every((g, k) => sameSummary(g, this.summary[k]));
    this.summary = summary;
    this.portalCount = portals.length;
    const byMesh = new Map<string, Stretch[]>();
    for (const part of next.values()) {
      for (let b = 0; b < BUCKETS.length; b += 1) {
        const key = part.keys[b];
        if (key === null || !touched.has(key)) continue;
        const stretch = part.stretches[b]!;
        const list = byMesh.get(key);
        if (list) list.push(stretch);
        else byMesh.set(key, [stretch]);
      }
    }
    const meshes: Record<string, BucketMesh | null> = {};
    for (const key of touched) meshes[key] = mergeBucket(byMesh.get(key) ?? []);
    return { meshes, full, drawn, same, kept };
  }
}
