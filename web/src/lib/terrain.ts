// The relief's grid as plain functions: reading the stored grid (heights in
// tenths of a millimetre as base64 of little-endian 16-bit integers, free
// cells as a bit mask), which nodes lie inside the board, bilinear height
// sampling, the four brushes applied for one frame, the patch a stroke sends,
// the colours of the mesh and of the sculpted-relief overlay, and the stored
// brush settings.

import type { Point } from '../bridge/types';

export const MIN_HEIGHT_MM = -3276.8;
export const MAX_HEIGHT_MM = 3276.7;
export const MAX_NODES = 1_000_000;

export interface GridSize {
  origin: Point;
  cellSize: number;
  cols: number;
  rows: number;
}

export interface DecodedTerrain extends GridSize {
  /** mm, row-major (row = y index). */
  heights: Float32Array;
  /** 1 where the cell was shaped by hand with a forced stroke. */
  free: Uint8Array;
}

/** The grid of a stored relief when it is one to draw and sculpt: cols, rows ≥ 2, cell 2..100 mm, at most a million nodes. */
export function storedGridSize(value: unknown): GridSize | null {
  if (value === null || typeof value !== 'object') return null;
  const t = value as { origin?: Point; cell_size?: unknown; cols?: unknown; rows?: unknown };
  const cellSize = Number(t.cell_size);
  const cols = Number(t.cols);
  const rows = Number(t.rows);
  const x = Number(t.origin?.x);
  const y = Number(t.origin?.y);
  if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(cellSize) || cellSize < 2 || cellSize > 100) return null;
  if (!Number.isInteger(cols) || !Number.isInteger(rows) || cols < 2 || rows < 2 || cols * rows > MAX_NODES) return null;
  return { origin: { x, y }, cellSize, cols, rows };
}

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const SEXTETS = (() => {
  const table = new Int16Array(128).fill(-1);
  for (let i = 0; i < BASE64.length; i += 1) table[BASE64.charCodeAt(i)] = i;
  return table;
})();

type NativeBase64 = { fromBase64?: (text: string, options?: { lastChunkHandling?: 'loose' | 'strict' | 'stop-before-partial' }) => Uint8Array };
/** The engine's own base64 decoder where it has one (several times faster than a loop over the text). */
const nativeFromBase64 = (Uint8Array as unknown as NativeBase64).fromBase64;

/** Standard base64 to bytes; nothing for a text that is not base64. */
export function base64Bytes(text: unknown): Uint8Array {
  if (typeof text !== 'string' || text.length === 0 || text.length % 4 !== 0) return new Uint8Array(0);
  if (nativeFromBase64) {
    try {
      return nativeFromBase64.call(Uint8Array, text);
    } catch {
      return new Uint8Array(0);
    }
  }
  return tableBase64Bytes(text);
}

type NativeSetBase64 = { setFromBase64?: (this: Uint8Array, text: string) => { read: number; written: number } };

/**
 * Standard base64 to bytes, written over the start of `into` when it is long
 * enough (a view of it), else into a new array; nothing for a text that is
 * not base64.
 */
export function base64Into(text: unknown, into: Uint8Array | null): Uint8Array {
  if (typeof text !== 'string' || text.length === 0 || text.length % 4 !== 0) return new Uint8Array(0);
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const length = (text.length / 4) * 3 - pad;
  const out = into && into.length >= length ? into.subarray(0, length) : new Uint8Array(length);
  // The engine's own decoder where it has one, as base64Bytes.
  const native = (Uint8Array.prototype as NativeSetBase64).setFromBase64;
  if (!native) return tableBase64Bytes(text, out);
  try {
    return out.subarray(0, native.call(out, text).written);
  } catch {
    return new Uint8Array(0);
  }
}

/** Standard base64 to bytes by table, for engines without a decoder of their own; into `out` when given (as long as the bytes). */
export function tableBase64Bytes(text: string, out?: Uint8Array): Uint8Array {
  if (text.length === 0 || text.length % 4 !== 0) return new Uint8Array(0);
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  out ??= new Uint8Array((text.length / 4) * 3 - pad);
  // Whole groups of four without a check per byte; the padded last one after.
  const whole = pad > 0 ? text.length - 4 : text.length;
  let o = 0;
  let bad = 0;
  for (let i = 0; i < whole; i += 4) {
    const a = SEXTETS[text.charCodeAt(i) & 127];
    const b = SEXTETS[text.charCodeAt(i + 1) & 127];
    const c = SEXTETS[text.charCodeAt(i + 2) & 127];
    const d = SEXTETS[text.charCodeAt(i + 3) & 127];
    bad |= a | b | c | d;
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    out[o] = n >> 16;
    out[o + 1] = n >> 8;
    out[o + 2] = n;
    o += 3;
  }
  if (pad > 0) {
    const a = SEXTETS[text.charCodeAt(whole) & 127];
    const b = SEXTETS[text.charCodeAt(whole + 1) & 127];
    const c = pad === 2 ? 0 : SEXTETS[text.charCodeAt(whole + 2) & 127];
    bad |= a | b | c;
    const n = (a << 18) | (b << 12) | (c << 6);
    out[o] = n >> 16;
    if (pad === 1) out[o + 1] = n >> 8;
  }
  return bad < 0 ? new Uint8Array(0) : out;
}

export function bytesBase64(bytes: Uint8Array): string {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * Buffers a decode writes into in place of new ones: the grids where their
 * length is the grid's (what they held does not count), the stored text's
 * bytes in `bytes`, which a decode replaces with a longer one when it is too
 * short.
 */
export interface DecodeBuffers {
  heights: Float32Array | null;
  free: Uint8Array | null;
  bytes: Uint8Array | null;
}

/** The stored relief decoded; a short list reads 0 and not free, extra values are ignored. Null for a grid not to draw. */
export function decodeTerrain(value: unknown, into?: DecodeBuffers | null): DecodedTerrain | null {
  const size = storedGridSize(value);
  if (!size) return null;
  const t = value as { heights?: unknown; free?: unknown };
  const count = size.cols * size.rows;
  const decoded = (text: unknown) => {
    if (!into) return base64Bytes(text);
    const bytes = base64Into(text, into.bytes);
    if (bytes.length > (into.bytes?.length ?? 0)) into.bytes = bytes;
    return bytes;
  };
  const heights = into?.heights?.length === count ? into.heights : new Float32Array(count);
  const bytes = decoded(t.heights);
  const stored = Math.min(count, Math.floor(bytes.length / 2));
  if (LITTLE_ENDIAN && bytes.byteOffset % 2 === 0) {
    // The stored integers read in place.
    const values = new Int16Array(bytes.buffer, bytes.byteOffset, stored);
    for (let i = 0; i < stored; i += 1) heights[i] = values[i] / 10;
  } else {
    for (let i = 0; i < stored; i += 1) heights[i] = (((bytes[2 * i] | (bytes[2 * i + 1] << 8)) << 16) >> 16) / 10;
  }
  if (stored < count) heights.fill(0, stored);
  // Set bit by bit below: cleared first.
  const free = into?.free?.length === count ? into.free.fill(0) : new Uint8Array(count);
  const bits = decoded(t.free);
  const flagged = Math.min(count, bits.length * 8);
  for (let k = 0; k < bits.length && k * 8 < flagged; k += 1) {
    const byte = bits[k];
    if (byte === 0) continue;
    const end = Math.min(flagged, k * 8 + 8);
    for (let i = k * 8; i < end; i += 1) free[i] = (byte >> (i & 7)) & 1;
  }
  return { ...size, heights, free };
}

/** A height to the nearest tenth of a millimetre (halves up) as the stored 16-bit value. */
export function tenths(mm: number): number {
  const v = Math.floor(mm * 10 + 0.5);
  return Math.max(-32768, Math.min(32767, v));
}

export const clampHeight = (mm: number) => Math.max(MIN_HEIGHT_MM, Math.min(MAX_HEIGHT_MM, mm));

/**
 * Which nodes lie inside the board's outline (1) or outside (0), one scan line
 * per row with a tolerance of 1e-6 of a cell; all inside without a board.
 */
export function insideMask(size: GridSize, outline: readonly Point[] | null): Uint8Array {
  const { cols, rows, cellSize: c, origin } = size;
  const mask = new Uint8Array(cols * rows);
  if (!outline || outline.length < 3) return mask.fill(1);
  const eps = 1e-6 * c;
  const crossings: number[] = [];
  for (let row = 0; row < rows; row += 1) {
    const y = origin.y + row * c;
    crossings.length = 0;
    for (let i = 0, j = outline.length - 1; i < outline.length; j = i, i += 1) {
      const a = outline[i];
      const b = outline[j];
      if (a.y > y !== b.y > y) crossings.push(a.x + ((y - a.y) * (b.x - a.x)) / (b.y - a.y));
    }
    crossings.sort((p, q) => p - q);
    for (let k = 0; k + 1 < crossings.length; k += 2) {
      const from = Math.max(0, Math.ceil((crossings[k] - eps - origin.x) / c));
      const to = Math.min(cols - 1, Math.floor((crossings[k + 1] + eps - origin.x) / c));
      mask.fill(1, row * cols + from, row * cols + to + 1);
    }
  }
  return mask;
}

/** Bilinear height at a plan point, in the cell that holds it; null outside the grid. */
export function sampleHeight(size: GridSize, heights: ArrayLike<number>, x: number, y: number): number | null {
  const u = (x - size.origin.x) / size.cellSize;
  const v = (y - size.origin.y) / size.cellSize;
  if (!(u >= 0 && v >= 0 && u <= size.cols - 1 && v <= size.rows - 1)) return null;
  const c0 = Math.min(size.cols - 2, Math.floor(u));
  const r0 = Math.min(size.rows - 2, Math.floor(v));
  const fu = u - c0;
  const fv = v - r0;
  const i = r0 * size.cols + c0;
  const h00 = heights[i];
  const h10 = heights[i + 1];
  const h01 = heights[i + size.cols];
  const h11 = heights[i + size.cols + 1];
  return (h00 * (1 - fu) + h10 * fu) * (1 - fv) + (h01 * (1 - fu) + h11 * fu) * fv;
}

export interface Ray {
  origin: { x: number; y: number; z: number };
  direction: { x: number; y: number; z: number };
}

/**
 * Where a ray (mm) meets the surface: clipped to the grid's rectangle,
 * marched by half a cell of plan distance until it passes below the surface,
 * then refined by 20 bisections. A ray that is nearly vertical over the grid
 * (less than half a cell of plan travel across it) hits its plan point.
 */
export function rayHit(size: GridSize, height: (x: number, y: number) => number | null, ray: Ray, low: number, high: number): { x: number; y: number; z: number } | null {
  const { origin: o, direction: d } = ray;
  const minX = size.origin.x;
  const minY = size.origin.y;
  const maxX = minX + (size.cols - 1) * size.cellSize;
  const maxY = minY + (size.rows - 1) * size.cellSize;
  // The slab of the box between the lowest and the highest ground.
  let t0 = 0;
  let t1 = Infinity;
  const slab = (p: number, dp: number, lo: number, hi: number) => {
    if (Math.abs(dp) < 1e-12) return p >= lo && p <= hi;
    let a = (lo - p) / dp;
    let b = (hi - p) / dp;
    if (a > b) [a, b] = [b, a];
    t0 = Math.max(t0, a);
    t1 = Math.min(t1, b);
    return t0 <= t1;
  };
  if (!slab(o.x, d.x, minX, maxX) || !slab(o.y, d.y, minY, maxY) || !slab(o.z, d.z, low - 1, high + 1)) return null;
  if (!Number.isFinite(t1)) return null;
  const planSpeed = Math.hypot(d.x, d.y);
  const at = (t: number) => ({ x: o.x + d.x * t, y: o.y + d.y * t, z: o.z + d.z * t });
  const above = (t: number) => {
    const p = at(t);
    const h = height(p.x, p.y);
    return h === null ? true : p.z > h;
  };
  if (planSpeed * (t1 - t0) < size.cellSize / 2) {
    const p = at((t0 + t1) / 2);
    const h = height(p.x, p.y);
    return h === null ? null : { x: p.x, y: p.y, z: h };
  }
  const step = size.cellSize / 2 / planSpeed;
  let prev = t0;
  if (!above(prev)) {
    const p = at(prev);
    return { ...p, z: height(p.x, p.y) ?? p.z };
  }
  for (let t = t0 + step; ; t += step) {
    const tt = Math.min(t, t1);
    if (!above(tt)) {
      let lo = prev;
      let hi = tt;
      for (let k = 0; k < 20; k += 1) {
        const mid = (lo + hi) / 2;
        if (above(mid)) lo = mid;
        else hi = mid;
      }
      const p = at(hi);
      return { x: p.x, y: p.y, z: height(p.x, p.y) ?? p.z };
    }
    prev = tt;
    if (tt >= t1) return null;
  }
}

// --- brushes --------------------------------------------------------------------

export type TerrainTool = 'terrain_raise' | 'terrain_dig' | 'terrain_smooth' | 'terrain_flatten';
export const TERRAIN_TOOLS: TerrainTool[] = ['terrain_raise', 'terrain_dig', 'terrain_smooth', 'terrain_flatten'];
export const isTerrainTool = (tool: string | null | undefined): tool is TerrainTool => TERRAIN_TOOLS.includes(tool as TerrainTool);

export type FlattenTarget = null | 'tracks' | number;

export interface Rect {
  col0: number;
  row0: number;
  col1: number;
  row1: number;
}

export const unionRect = (a: Rect | null, b: Rect | null): Rect | null =>
  !a ? b : !b ? a : { col0: Math.min(a.col0, b.col0), row0: Math.min(a.row0, b.row0), col1: Math.max(a.col1, b.col1), row1: Math.max(a.row1, b.row1) };

export interface BrushFrame {
  tool: TerrainTool;
  /** Plan point (mm) under the pointer. */
  at: Point;
  radius: number;
  strength: number;
  /** Seconds since the last frame; capped at 0.05. */
  dt: number;
  shift: boolean;
  forced: boolean;
  /** A number, or for "tracks" the target per cell (NaN: none). */
  target?: number | ((col: number, row: number) => number | null);
}

export const MAX_FRAME_S = 0.05;

/**
 * One frame of a stroke on the working heights and flags: every inside node
 * within the radius, weighted by (1 − (d/r)²)². Returns the changed rectangle
 * (inclusive), or null when the brush covers no inside node.
 */
export function applyBrush(size: GridSize, heights: Float32Array, free: Uint8Array, inside: Uint8Array, frame: BrushFrame): Rect | null {
  const { cols, rows, cellSize: c, origin } = size;
  const r = frame.radius;
  const dt = Math.min(MAX_FRAME_S, Math.max(0, frame.dt));
  const col0 = Math.max(0, Math.ceil((frame.at.x - r - origin.x) / c));
  const col1 = Math.min(cols - 1, Math.floor((frame.at.x + r - origin.x) / c));
  const row0 = Math.max(0, Math.ceil((frame.at.y - r - origin.y) / c));
  const row1 = Math.min(rows - 1, Math.floor((frame.at.y + r - origin.y) / c));
  if (col0 > col1 || row0 > row1) return null;
  const { tool, strength, target } = frame;
  // Smoothing reads the neighbours as they stood at the start of the frame.
  let before: Float32Array | null = null;
  const bw = col1 - col0 + 3;
  if (tool === 'terrain_smooth') {
    before = new Float32Array(bw * (row1 - row0 + 3));
    for (let row = row0 - 1; row <= row1 + 1; row += 1) {
      for (let col = col0 - 1; col <= col1 + 1; col += 1) {
        const cc = Math.max(0, Math.min(cols - 1, col));
        const rr = Math.max(0, Math.min(rows - 1, row));
        before[(row - row0 + 1) * bw + (col - col0 + 1)] = inside[rr * cols + cc] ? heights[rr * cols + cc] : 0;
      }
    }
  }
  // What a frame reads of the brush in locals: a large brush covers some twenty thousand nodes.
  const lifting = tool === 'terrain_raise' || tool === 'terrain_dig';
  const lift = ((tool === 'terrain_raise') !== frame.shift ? 1 : -1) * 1.5 * r * strength;
  const ax = frame.at.x;
  const ay = frame.at.y;
  const r2 = r * r;
  const flag = frame.forced ? 1 : 0;
  let touched = false;
  for (let row = row0; row <= row1; row += 1) {
    const dy = origin.y + row * c - ay;
    for (let col = col0; col <= col1; col += 1) {
      const i = row * cols + col;
      if (!inside[i]) continue;
      const dx = origin.x + col * c - ax;
      const q = (dx * dx + dy * dy) / r2;
      if (q >= 1) continue;
      const f = (1 - q) * (1 - q);
      let h = heights[i];
      if (lifting) {
        h += lift * f * dt;
      } else if (before !== null) {
        let sum = 0;
        for (let y = -1; y <= 1; y += 1) for (let x = -1; x <= 1; x += 1) sum += before[(row - row0 + 1 + y) * bw + (col - col0 + 1 + x)];
        h += (sum / 9 - h) * Math.min(1, strength * f * dt * 10);
      } else {
        const to = typeof target === 'function' ? target(col, row) : target;
        if (to === null || to === undefined || !Number.isFinite(to)) continue;
        h += (to - h) * Math.min(1, strength * f * dt * 6);
      }
      // clampHeight, written out: a stroke's frame runs this for every node under the brush.
      heights[i] = h < MIN_HEIGHT_MM ? MIN_HEIGHT_MM : h > MAX_HEIGHT_MM ? MAX_HEIGHT_MM : h;
      free[i] = flag;
      touched = true;
    }
  }
  return touched ? { col0, row0, col1, row1 } : null;
}

export interface TerrainPatch {
  col: number;
  row: number;
  cols: number;
  rows: number;
  heights: string;
  free: string;
}

/**
 * The patch of a stroke's rectangle: its cells' working heights in tenths,
 * and one byte per cell for the free flag; null when no cell differs from
 * the stored grid (an empty patch is refused). Cells the stroke did not
 * paint carry their stored values.
 */
export function strokePatch(size: GridSize, stored: DecodedTerrain, heights: Float32Array, free: Uint8Array, rect: Rect): TerrainPatch | null {
  const w = rect.col1 - rect.col0 + 1;
  const h = rect.row1 - rect.row0 + 1;
  const bytes = new Uint8Array(w * h * 2);
  const view = new DataView(bytes.buffer);
  const flags = new Uint8Array(w * h);
  let changed = false;
  for (let row = 0; row < h; row += 1) {
    for (let col = 0; col < w; col += 1) {
      const i = (rect.row0 + row) * size.cols + rect.col0 + col;
      const k = row * w + col;
      const value = tenths(heights[i]);
      view.setInt16(2 * k, value, true);
      flags[k] = free[i];
      if (value !== tenths(stored.heights[i]) || free[i] !== stored.free[i]) changed = true;
    }
  }
  if (!changed) return null;
  return { col: rect.col0, row: rect.row0, cols: w, rows: h, heights: bytesBase64(bytes), free: bytesBase64(flags) };
}

// --- colours --------------------------------------------------------------------

type Rgb = [number, number, number];
const hex = (text: string): Rgb => [parseInt(text.slice(1, 3), 16) / 255, parseInt(text.slice(3, 5), 16) / 255, parseInt(text.slice(5, 7), 16) / 255];
const mix = (a: Rgb, b: Rgb, t: number): Rgb => [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t];

export const TERRAIN_COLOURS = {
  grassLow: hex('#6f9a4a'),
  grassHigh: hex('#93a35a'),
  earth: hex('#8a6a48'),
  rock: hex('#8c8780'),
  wet: hex('#a8956d'),
  deep: hex('#1d3b3f'),
  skirt: '#5d4a36',
};

function mixInto(out: Float32Array | number[], at: number, b: Rgb, t: number): void {
  out[at] += (b[0] - out[at]) * t;
  out[at + 1] += (b[1] - out[at + 1]) * t;
  out[at + 2] += (b[2] - out[at + 2]) * t;
}

/** A node's colour written at `at` of `out`: grass by height, toward earth above a slope of 0.45, toward rock above 1.1. */
export function groundColourInto(out: Float32Array | number[], at: number, height: number, slope: number, wet = false, depth = 0): void {
  const { grassLow: g, grassHigh: h } = TERRAIN_COLOURS;
  const t = Math.max(0, Math.min(height / 400, 0.6));
  out[at] = g[0] + (h[0] - g[0]) * t;
  out[at + 1] = g[1] + (h[1] - g[1]) * t;
  out[at + 2] = g[2] + (h[2] - g[2]) * t;
  if (slope > 0.45) mixInto(out, at, TERRAIN_COLOURS.earth, Math.min(1, (slope - 0.45) / 0.4));
  if (slope > 1.1) mixInto(out, at, TERRAIN_COLOURS.rock, Math.min(1, (slope - 1.1) / 0.6));
  if (wet) mixInto(out, at, TERRAIN_COLOURS.wet, 0.8);
  if (depth > 0) mixInto(out, at, TERRAIN_COLOURS.deep, Math.min(1, depth / 20) * 0.85);
}

export function groundColour(height: number, slope: number, wet = false, depth = 0): Rgb {
  const out: Rgb = [0, 0, 0];
  groundColourInto(out, 0, height, slope, wet, depth);
  return out;
}

const WHITE: Rgb = [1, 1, 1];
const CUT = hex('#ff8a1f');
const FILLED = hex('#2f8cff');
const FREE = hex('#ffd60a');

/** A node's colour and alpha in the sculpted-relief overlay, from d = working − effective (mm). */
export function overlayColour(d: number, free: boolean, divisor = 1): [number, number, number, number] {
  if (free) return [...FREE, 0.9];
  if (Math.abs(d) < 0.05) return [...WHITE, 0.22];
  const amount = 0.4 + 0.6 * Math.min(1, Math.abs(d) / (1000 / divisor));
  return [...mix(WHITE, d > 0 ? CUT : FILLED, amount), 0.22 + 0.78 * amount];
}

// --- brush settings -------------------------------------------------------------

export interface TerrainBrushSettings {
  radius: number;
  strength: number;
}

export const DEFAULT_BRUSH: TerrainBrushSettings = { radius: 60, strength: 0.5 };
export const RADIUS_LIMITS = [5, 500] as const;
export const STRENGTH_LIMITS = [0.05, 1] as const;
export const RADIUS_STEP = 1.25;

export const clampRadius = (r: number) => Math.round(Math.max(RADIUS_LIMITS[0], Math.min(RADIUS_LIMITS[1], r)));
export const clampStrength = (s: number) => Math.max(STRENGTH_LIMITS[0], Math.min(STRENGTH_LIMITS[1], s));

/** Stored settings read back: a value that is not a number takes its default; numbers are clamped. */
export function readBrushSettings(value: unknown): TerrainBrushSettings {
  const v = (value ?? {}) as { radius?: unknown; strength?: unknown };
  const radius = typeof v.radius === 'number' && Number.isFinite(v.radius) ? clampRadius(v.radius) : DEFAULT_BRUSH.radius;
  const strength = typeof v.strength === 'number' && Number.isFinite(v.strength) ? clampStrength(v.strength) : DEFAULT_BRUSH.strength;
  return { radius, strength };
}

/** The radius after a "+" (bigger) or "−" key. */
export const steppedRadius = (radius: number, bigger: boolean) => clampRadius(bigger ? radius * RADIUS_STEP : radius / RADIUS_STEP);

/** The radius slider's position (0..1) on its logarithmic scale, and back. */
export const radiusToSlider = (r: number) => Math.log(r / RADIUS_LIMITS[0]) / Math.log(RADIUS_LIMITS[1] / RADIUS_LIMITS[0]);
export const sliderToRadius = (s: number) => clampRadius(RADIUS_LIMITS[0] * (RADIUS_LIMITS[1] / RADIUS_LIMITS[0]) ** s);
