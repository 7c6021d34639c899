// Flat ribbons laid along a drawn path: block and sensor strips (a slab of
// some thickness) and the selection halo (flat, with round caps). One
// vertex layout serves all three, so they can share merged buffers.

import type { TrackPathCurve } from './track';

export interface RibbonBuffers {
  positions: Float32Array;
  indices: Uint32Array;
}

/**
 * A slab between fractions `from` and `to` of the curve, `segments` long,
 * `width` across, its top `top` above the path and `thickness` deep (0 for a
 * flat ribbon: top face only).
 */
export function ribbon(
  curve: TrackPathCurve,
  from: number,
  to: number,
  segments: number,
  width: number,
  top: number,
  thickness: number,
): RibbonBuffers | null {
  const n = Math.max(1, Math.floor(segments));
  if (!(to > from) || !(width > 0)) return null;
  const half = width / 2;
  const slab = thickness > 0;
  const perRow = slab ? 4 : 2;
  const bottom = top - thickness;
  const positions = new Float32Array((n + 1) * perRow * 3);
  // Hundreds of strips are laid again when many tracks move at once: plain
  // loops, and one index pattern per count of segments.
  for (let i = 0; i <= n; i += 1) {
    const v = from + ((to - from) * i) / n;
    const p = curve.pointAt(v);
    const t = curve.tangentAt(v);
    const plan = Math.hypot(t.x, t.y) || 1;
    const sx = (-t.y / plan) * half;
    const sy = (t.x / plan) * half;
    const o = i * perRow * 3;
    // Each layer: its left edge (+side), then its right edge.
    positions[o] = p.x + sx;
    positions[o + 1] = p.y + sy;
    positions[o + 2] = p.z + top;
    positions[o + 3] = p.x - sx;
    positions[o + 4] = p.y - sy;
    positions[o + 5] = p.z + top;
    if (slab) {
      positions[o + 6] = p.x + sx;
      positions[o + 7] = p.y + sy;
      positions[o + 8] = p.z + bottom;
      positions[o + 9] = p.x - sx;
      positions[o + 10] = p.y - sy;
      positions[o + 11] = p.z + bottom;
    }
  }
  if (!allFinite(positions)) return null;
  return { positions, indices: ribbonIndices(n, slab).slice() };
}

/** Whether every value is a finite number: a loop, not a call per value. */
export function allFinite(values: Float32Array): boolean {
  for (let i = 0; i < values.length; i += 1) if (!Number.isFinite(values[i])) return false;
  return true;
}

const indexPatterns = new Map<number, Uint32Array>();

/** The triangles of a ribbon of `n` segments (a slab's four faces, or the top alone); kept, so callers get a copy. */
function ribbonIndices(n: number, slab: boolean): Uint32Array {
  const key = slab ? -n : n;
  let pattern = indexPatterns.get(key);
  if (pattern) return pattern;
  const perRow = slab ? 4 : 2;
  const quads: number[] = [];
  const at = (i: number, layer: number, k: number) => i * perRow + layer * 2 + k;
  const quad = (a: number, b: number, c: number, d: number) => quads.push(a, b, c, a, c, d);
  for (let i = 0; i < n; i += 1) {
    // Top face, wound upward.
    quad(at(i, 0, 1), at(i + 1, 0, 1), at(i + 1, 0, 0), at(i, 0, 0));
    if (slab) {
      quad(at(i, 1, 0), at(i + 1, 1, 0), at(i + 1, 1, 1), at(i, 1, 1));
      quad(at(i, 1, 0), at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 1, 0));
      quad(at(i, 1, 1), at(i + 1, 1, 1), at(i + 1, 0, 1), at(i, 0, 1));
    }
  }
  pattern = Uint32Array.from(quads);
  indexPatterns.set(key, pattern);
  return pattern;
}
