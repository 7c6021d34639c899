// Coarser spheres for markers too small on screen for their faces to show. A
// layout seen whole puts tens of thousands of joint spheres a tenth of a
// pixel across on screen, and a software renderer spends most of such a
// frame setting up their triangles. A coarse sphere stands in for the full
// one while no marker is drawn larger than its outline stays within a small
// fraction of a pixel of the full sphere's; it is scaled to cover, on
// average, as much of the screen as the full sphere, so that a speck keeps
// its weight in the samples it shares with what is around it.

import { BufferGeometry, Vector3, type Camera } from 'three';

/** How far (pixels) a coarse sphere's outline may lie from the full one's. */
export const OUTLINE_TOLERANCE_PX = 1 / 32;

export interface MarkerLevel {
  geometry: BufferGeometry;
  /** The largest on-screen radius (pixels) of a unit marker this geometry is drawn for. */
  upToPx: number;
}

const a = new Vector3();
const b = new Vector3();
const c = new Vector3();
const ab = new Vector3();
const ac = new Vector3();

/** The surface area of a geometry's triangles; a convex shape's mean area on screen is a quarter of it. */
function surfaceArea(geometry: BufferGeometry): number {
  const position = geometry.getAttribute('position');
  const index = geometry.getIndex();
  const count = index ? index.count : position.count;
  let area = 0;
  for (let i = 0; i + 2 < count; i += 3) {
    a.fromBufferAttribute(position, index ? index.getX(i) : i);
    b.fromBufferAttribute(position, index ? index.getX(i + 1) : i + 1);
    c.fromBufferAttribute(position, index ? index.getX(i + 2) : i + 2);
    area += ab.subVectors(b, a).cross(ac.subVectors(c, a)).length() / 2;
  }
  return area;
}

/**
 * How far out a convex shape about the origin reaches along each of
 * `directions` (its support): seen from anywhere, its outline lies that far
 * from the middle of its image along each direction in the image's plane.
 */
export function reach(geometry: BufferGeometry, directions: readonly Vector3[]): Float64Array {
  const position = geometry.getAttribute('position');
  const out = new Float64Array(directions.length).fill(-Infinity);
  for (let v = 0; v < position.count; v += 1) {
    a.fromBufferAttribute(position, v);
    for (let d = 0; d < directions.length; d += 1) out[d] = Math.max(out[d], a.dot(directions[d]));
  }
  return out;
}

/** `count` directions spread evenly over the sphere. */
export function spreadDirections(count: number): Vector3[] {
  const out: Vector3[] = [];
  const turn = Math.PI * (3 - Math.sqrt(5));
  for (let i = 0; i < count; i += 1) {
    const z = 1 - (2 * (i + 0.5)) / count;
    const r = Math.sqrt(1 - z * z);
    out.push(new Vector3(r * Math.cos(turn * i), r * Math.sin(turn * i), z));
  }
  return out;
}

/**
 * The levels of detail of a marker: each coarse geometry (scaled in place to
 * the full one's mean area on screen) with the on-screen radius up to which
 * its outline stays within `tolerancePx` of the full geometry's, then the
 * full geometry for any size. Coarse ones that never allow a larger marker
 * than the level before them are left out.
 */
export function markerLevels(full: BufferGeometry, coarse: readonly BufferGeometry[], tolerancePx = OUTLINE_TOLERANCE_PX): MarkerLevel[] {
  const directions = spreadDirections(2048);
  const area = surfaceArea(full);
  const fullReach = reach(full, directions);
  const levels: MarkerLevel[] = [];
  for (const geometry of coarse) {
    const scale = Math.sqrt(area / surfaceArea(geometry));
    geometry.scale(scale, scale, scale);
    const own = reach(geometry, directions);
    let off = 0;
    for (let d = 0; d < directions.length; d += 1) off = Math.max(off, Math.abs(own[d] - fullReach[d]));
    geometry.computeBoundingSphere();
    const upToPx = off > 0 ? tolerancePx / off : Infinity;
    if (levels.length === 0 || upToPx > levels[levels.length - 1].upToPx) levels.push({ geometry, upToPx });
  }
  levels.push({ geometry: full, upToPx: Infinity });
  return levels;
}

/** The coarsest level drawn for markers at most `radiusPx` on screen. */
export function markerGeometry(levels: readonly MarkerLevel[], radiusPx: number): BufferGeometry {
  for (const level of levels) if (radiusPx <= level.upToPx) return level.geometry;
  return levels[levels.length - 1].geometry;
}

/**
 * The largest radius (pixels, of a drawing `heightPx` high) any of the first
 * `count` markers in `matrices` (instance matrices, a uniform scale of
 * `radius`) has on screen through `camera`, whose world matrices are current.
 * Infinity when a marker comes as near as the camera's near plane.
 */
export function markerRadiusPx(matrices: ArrayLike<number>, count: number, radius: number, camera: Camera, heightPx: number): number {
  const projection = camera.projectionMatrix.elements;
  // Pixels per scene unit at unit depth (perspective) or at any depth (orthographic).
  const perUnit = (projection[5] * heightPx) / 2;
  if (projection[15] === 1) return radius * perUnit;
  // Away from the middle a sphere's image stretches along the line from the
  // middle, by 1 / cos of its angle off the view's axis, the most in the corners.
  const stretch = Math.sqrt(1 + 1 / (projection[0] * projection[0]) + 1 / (projection[5] * projection[5]));
  const view = camera.matrixWorldInverse.elements;
  const near = projection[14] / (projection[10] - 1);
  let nearest = Infinity;
  for (let i = 0; i < count; i += 1) {
    const o = i * 16;
    const depth = -(view[2] * matrices[o + 12] + view[6] * matrices[o + 13] + view[10] * matrices[o + 14] + view[14]);
    // Wholly behind the camera: never drawn.
    if (depth + radius <= 0) continue;
    if (depth - radius <= near) return Infinity;
    if (depth < nearest) nearest = depth;
  }
  return nearest === Infinity ? 0 : (radius * perUnit * stretch) / nearest;
}

/**
 * `markerRadiusPx` kept from one call to the next: the markers are looked at
 * again only when the matrices (their array or its `version`), the count, the
 * radius, the camera's view or projection or the drawing's height changed.
 * A frame drawn for something else (a push elsewhere, a panel) reads none of
 * the tens of thousands of joints.
 */
export function keptMarkerRadius(): (matrices: ArrayLike<number>, version: number, count: number, radius: number, camera: Camera, heightPx: number) => number {
  let array: ArrayLike<number> | null = null;
  const seen = new Float64Array(36);
  let value = 0;
  return (matrices, version, count, radius, camera, heightPx) => {
    const view = camera.matrixWorldInverse.elements;
    const projection = camera.projectionMatrix.elements;
    let same = array === matrices && seen[32] === version && seen[33] === count && seen[34] === radius && seen[35] === heightPx;
    for (let i = 0; i < 16; i += 1) {
      if (seen[i] !== view[i]) same = false;
      if (seen[16 + i] !== projection[i]) same = false;
      seen[i] = view[i];
      seen[16 + i] = projection[i];
    }
    if (same) return value;
    array = matrices;
    seen[32] = version;
    seen[33] = count;
    seen[34] = radius;
    seen[35] = heightPx;
    value = markerRadiusPx(matrices, count, radius, camera, heightPx);
    return value;
  };
}
