// Trees as the view instances them: one record per tree (position, height,
// yaw, colour, variant), for single trees and for the trees a forest
// scatters inside its outline with its own seeded generator.

import { ShapeUtils, Vector2 } from 'three';
import type { SceneryKind, TreeVariant } from '../../bridge/types';
import { hslToRgb, rgbOf, rgbToHsl, safeColour, TREE_COLOURS, type Rgb } from './colour';
import { insideRing, ringArea, type P3 } from './lines';

export const VARIANTS: TreeVariant[] = ['Conifer', 'Deciduous', 'Poplar', 'Bush'];
export const variantIndex = (v: TreeVariant): number => Math.max(0, VARIANTS.indexOf(v));

/** The published 32-bit generator: numbers in [0, 1). */
export function mulberry32(seed: number): () => number {
  let a = seed | 0;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The crown's radius over the tree's height (also what picking uses). */
export const CROWN_RADIUS: Record<TreeVariant, number> = { Bush: 0.55, Poplar: 0.15, Conifer: 0.24, Deciduous: 0.32 };

/** A colour varied by a shade in [0, 1): the hue moved by up to ±0.015, the lightness scaled by 0.85..1.15. */
export function shadeColour(base: string, shade: number): Rgb {
  const [h, s, l] = rgbToHsl(rgbOf(base));
  return hslToRgb([h + (shade - 0.5) * 0.03, s, Math.min(1, l * (0.85 + 0.3 * shade))]);
}

const positiveMod = (a: number, m: number) => ((Math.trunc(a) % m) + m) % m;

/** A single tree's shade and yaw (degrees) from its seed and the object's rotation. */
export function treeLook(seed: number | undefined, rotation: number | undefined): { shade: number; yaw: number } {
  const s = Number.isFinite(seed) ? (seed as number) : 0;
  return { shade: positiveMod(s, 1000) / 1000, yaw: positiveMod(s, 360) + (rotation ?? 0) };
}

/** Trees packed for instancing: per tree x, y, z (mm), height (mm), yaw (radians), r, g, b. */
export const TREE_STRIDE = 8;

export interface TreeSet {
  count: number;
  data: Float32Array;
  variants: Uint8Array;
}

export function singleTree(kind: Extract<SceneryKind, { type: 'Tree' }>, x: number, y: number, z: number, rotation: number | undefined): TreeSet {
  const { shade, yaw } = treeLook(kind.seed, rotation);
  const [r, g, b] = shadeColour(safeColour(kind.color, TREE_COLOURS[kind.variant] ?? TREE_COLOURS.Deciduous), shade);
  return {
    count: 1,
    data: Float32Array.from([x, y, z, kind.height, (yaw * Math.PI) / 180, r, g, b]),
    variants: Uint8Array.of(variantIndex(kind.variant)),
  };
}

export const MAX_FOREST_TREES = 20000;

/** A forest's shades come in this many steps (a step of lightness is below 0.03 %). */
const SHADE_STEPS = 1024;
const shadeTables = new Map<string, Float32Array>();

/** The colour of every shade step of a base colour, r g b. */
function shadeTable(base: string): Float32Array {
  let table = shadeTables.get(base);
  if (!table) {
    table = new Float32Array(SHADE_STEPS * 3);
    for (let i = 0; i < SHADE_STEPS; i += 1) table.set(shadeColour(base, (i + 0.5) / SHADE_STEPS), i * 3);
    shadeTables.set(base, table);
  }
  return table;
}

/** A forest's density (per m²) once capped so that it holds at most 20,000 trees. */
export function forestLimits(density: number, areaM2: number): { density: number; trees: number } {
  const c = Math.max(0, Math.min(density, areaM2 > 0 ? MAX_FOREST_TREES / areaM2 : density));
  return { density: c, trees: Math.min(MAX_FOREST_TREES, Math.round(c * areaM2)) };
}

/** Heights inside an outline from its vertices: barycentric in its triangles, the nearest vertex outside them. */
export function outlineHeights(ring: readonly P3[]): (x: number, y: number) => number {
  const first = ring[0]?.z ?? 0;
  if (ring.every((p) => p.z === first)) return () => first;
  const triangles = ShapeUtils.triangulateShape(ring.map((p) => new Vector2(p.x, p.y)), []);
  return (x, y) => {
    for (const [i, j, k] of triangles) {
      const a = ring[i];
      const b = ring[j];
      const c = ring[k];
      const d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
      if (Math.abs(d) < 1e-12) continue;
      const u = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / d;
      const v = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / d;
      const w = 1 - u - v;
      if (u >= -1e-9 && v >= -1e-9 && w >= -1e-9) return u * a.z + v * b.z + w * c.z;
    }
    let best = first;
    let bestD = Infinity;
    for (const p of ring) {
      const dd = (p.x - x) ** 2 + (p.y - y) ** 2;
      if (dd < bestD) {
        bestD = dd;
        best = p.z;
      }
    }
    return best;
  };
}

/**
 * The trees of a forest: a jittered grid (spacing 1000/√c mm, jitter ±0.4
 * of it) laid centred on the outline's box, a cell kept when its jittered
 * point (else its centre) lies inside; when more cells are inside than the
 * forest may hold, the extra ones are dropped in seeded random order. Each
 * tree draws its variant, height (bushes × 0.2), yaw and shade. Base heights
 * from `ground` (the terrain) when given, else from the outline's heights.
 */
export function scatterForest(kind: Extract<SceneryKind, { type: 'Forest' }>, ring: readonly P3[], ground: ((x: number, y: number) => number) | null): TreeSet {
  const none: TreeSet = { count: 0, data: new Float32Array(0), variants: new Uint8Array(0) };
  if (ring.length < 3) return none;
  const areaM2 = ringArea(ring) / 1e6;
  const { density: c, trees: cap } = forestLimits(kind.density, areaM2);
  if (!(c > 0) || cap <= 0) return none;
  const spacing = 1000 / Math.sqrt(c);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of ring) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  const cols = Math.max(1, Math.ceil((maxX - minX) / spacing));
  const rows = Math.max(1, Math.ceil((maxY - minY) / spacing));
  const x0 = (minX + maxX) / 2 - ((cols - 1) * spacing) / 2;
  const y0 = (minY + maxY) / 2 - ((rows - 1) * spacing) / 2;
  const random = mulberry32(kind.seed ?? 0);
  const variants = (kind.variants ?? []).filter((v) => VARIANTS.includes(v));
  const pool = variants.length > 0 ? variants : (['Deciduous'] as TreeVariant[]);
  const low = Math.min(kind.min_height, kind.max_height);
  const high = Math.max(kind.min_height, kind.max_height);
  // Candidates as they come in grid order: x, y, variant, height, yaw, shade.
  const found = new Float64Array(cols * rows * 6);
  let candidates = 0;
  for (let row = 0; row < rows; row += 1) {
    for (let col = 0; col < cols; col += 1) {
      const cx = x0 + col * spacing;
      const cy = y0 + row * spacing;
      let x = cx + (random() - 0.5) * 0.8 * spacing;
      let y = cy + (random() - 0.5) * 0.8 * spacing;
      if (!insideRing(ring, x, y)) {
        if (!insideRing(ring, cx, cy)) continue;
        x = cx;
        y = cy;
      }
      const variant = pool[Math.min(pool.length - 1, Math.floor(random() * pool.length))];
      let h = low + random() * (high - low);
      if (variant === 'Bush') h *= 0.2;
      const f = candidates * 6;
      found[f] = x;
      found[f + 1] = y;
      found[f + 2] = variantIndex(variant);
      found[f + 3] = h;
      found[f + 4] = random() * Math.PI * 2;
      found[f + 5] = random();
      candidates += 1;
    }
  }
  const keep = new Uint8Array(candidates).fill(1);
  const extra = candidates - cap;
  if (extra > 0) {
    const order = new Uint32Array(candidates);
    for (let i = 0; i < candidates; i += 1) order[i] = i;
    for (let k = 0; k < extra; k += 1) {
      const j = k + Math.floor(random() * (candidates - k));
      const t = order[k];
      order[k] = order[j];
      order[j] = t;
      keep[order[k]] = 0;
    }
  }
  const count = Math.min(cap, candidates);
  const data = new Float32Array(count * TREE_STRIDE);
  const kinds = new Uint8Array(count);
  const heights = ground ?? outlineHeights(ring);
  const shades = VARIANTS.map((v) => shadeTable(TREE_COLOURS[v]));
  let n = 0;
  for (let i = 0; i < candidates; i += 1) {
    if (!keep[i]) continue;
    const f = i * 6;
    const x = found[f];
    const y = found[f + 1];
    const v = found[f + 2];
    const table = shades[v];
    const t = Math.min(SHADE_STEPS - 1, Math.floor(found[f + 5] * SHADE_STEPS)) * 3;
    const o = n * TREE_STRIDE;
    data[o] = x;
    data[o + 1] = y;
    data[o + 2] = heights(x, y);
    data[o + 3] = found[f + 3];
    data[o + 4] = found[f + 4];
    data[o + 5] = table[t];
    data[o + 6] = table[t + 1];
    data[o + 7] = table[t + 2];
    kinds[n] = v;
    n += 1;
  }
  return { count: n, data, variants: kinds };
}
