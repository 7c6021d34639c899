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
  const layers = thickness > 0 ? [top, top - thickness] : [top];
  const perRow = 2 * layers.length;
  const positions = new Float32Array((n + 1) * perRow * 3);
  for (let i = 0; i <= n; i += 1) {
    const v = from + ((to - from) * i) / n;
    const p = curve.pointAt(v);
    const t = curve.tangentAt(v);
    const plan = Math.hypot(t.x, t.y) || 1;
    const side = { x: -t.y / plan, y: t.x / plan };
    layers.forEach((dz, layer) => {
      for (const [k, sign] of [1, -1].entries()) {
        const o = (i * perRow + layer * 2 + k) * 3;
        positions[o] = p.x + side.x * half * sign;
        positions[o + 1] = p.y + side.y * half * sign;
        positions[o + 2] = p.z + dz;
      }
    });
  }
  if (!positions.every(Number.isFinite)) return null;
  const quads: number[] = [];
  const at = (i: number, layer: number, k: number) => i * perRow + layer * 2 + k;
  const quad = (a: number, b: number, c: number, d: number) => quads.push(a, b, c, a, c, d);
  for (let i = 0; i < n; i += 1) {
    // Top face, wound upward.
    quad(at(i, 0, 1), at(i + 1, 0, 1), at(i + 1, 0, 0), at(i, 0, 0));
    if (layers.length === 2) {
      quad(at(i, 1, 0), at(i + 1, 1, 0), at(i + 1, 1, 1), at(i, 1, 1));
      quad(at(i, 1, 0), at(i, 0, 0), at(i + 1, 0, 0), at(i + 1, 1, 0));
      quad(at(i, 1, 1), at(i + 1, 1, 1), at(i + 1, 0, 1), at(i, 0, 1));
    }
  }
  return { positions, indices: Uint32Array.from(quads) };
}
