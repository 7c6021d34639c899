// Lines of scenery objects in the world: their points placed by the object's
// pose, smoothed through a centripetal Catmull-Rom spline, resampled at a
// step, and the outline tests the forest and the lake need. Lengths in mm.

import type { Point, SceneryObject, SceneryPoint } from '../../bridge/types';

export interface P3 {
  x: number;
  y: number;
  z: number;
}

const DEG = Math.PI / 180;

/** The object's frame: a local point (mm) to world plan coordinates. */
export function framePoint(object: Pick<SceneryObject, 'position' | 'rotation'>, p: { x: number; y: number }): Point {
  const a = (object.rotation ?? 0) * DEG;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: object.position.x + p.x * c - p.y * s, y: object.position.y + p.x * s + p.y * c };
}

/** The points (or outline) of an object in the world; the z of each is its own (0 when absent). */
export function worldPoints(object: Pick<SceneryObject, 'position' | 'rotation'>, points: readonly SceneryPoint[]): P3[] {
  return points.map((p) => ({ ...framePoint(object, p), z: Number.isFinite(p.z) ? (p.z as number) : 0 }));
}

export const SMOOTH_STEP_MM = 5;
export const SMOOTH_PER_POINT = 4;
export const SMOOTH_MAX = 4000;

const dist = (a: P3, b: P3) => Math.hypot(b.x - a.x, b.y - a.y);

/** How many samples a smoothed line of this length through this many points gets. */
export function smoothCount(length: number, points: number): number {
  return Math.min(SMOOTH_MAX, Math.max(Math.ceil(length / SMOOTH_STEP_MM), SMOOTH_PER_POINT * points));
}

function catmullRom(p0: P3, p1: P3, p2: P3, p3: P3, t: number): P3 {
  // Centripetal knots (alpha 0.5), Barry–Goldman's pyramid.
  const knot = (a: P3, b: P3) => Math.max(1e-6, Math.sqrt(Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z)));
  const t0 = 0;
  const t1 = t0 + knot(p0, p1);
  const t2 = t1 + knot(p1, p2);
  const t3 = t2 + knot(p2, p3);
  const u = t1 + (t2 - t1) * t;
  const lerp = (a: P3, b: P3, ta: number, tb: number): P3 => {
    const w = (u - ta) / (tb - ta);
    return { x: a.x + (b.x - a.x) * w, y: a.y + (b.y - a.y) * w, z: a.z + (b.z - a.z) * w };
  };
  const a1 = lerp(p0, p1, t0, t1);
  const a2 = lerp(p1, p2, t1, t2);
  const a3 = lerp(p2, p3, t2, t3);
  const b1 = lerp(a1, a2, t0, t2);
  const b2 = lerp(a2, a3, t1, t3);
  return lerp(b1, b2, t1, t2);
}

/**
 * A line (or, closed, a ring) smoothed through its points: one sample per
 * 5 mm, at least 4 per point, at most 4000 in all, spread over the segments
 * by their length. An open line starts and ends exactly at its end points; a
 * closed ring is returned without repeating its first sample.
 */
export function smoothLine(points: readonly P3[], closed = false): P3[] {
  const n = points.length;
  if (n < 2) return points.map((p) => ({ ...p }));
  const segments = closed ? n : n - 1;
  const lengths: number[] = [];
  let total = 0;
  for (let i = 0; i < segments; i += 1) {
    const d = dist(points[i], points[(i + 1) % n]);
    lengths.push(d);
    total += d;
  }
  const count = smoothCount(total, n);
  const steps = count - (closed ? 0 : 1);
  // Every segment gets at least one step; the rest go by length.
  const spare = Math.max(0, steps - segments);
  const per = lengths.map((d) => 1 + (total > 0 ? Math.floor((spare * d) / total) : 0));
  let left = steps - per.reduce((s, k) => s + k, 0);
  for (let i = 0; left > 0; i = (i + 1) % segments, left -= 1) per[i] += 1;
  const at = (i: number): P3 => {
    if (closed) return points[((i % n) + n) % n];
    if (i < 0) return { x: 2 * points[0].x - points[1].x, y: 2 * points[0].y - points[1].y, z: 2 * points[0].z - points[1].z };
    if (i >= n) return { x: 2 * points[n - 1].x - points[n - 2].x, y: 2 * points[n - 1].y - points[n - 2].y, z: 2 * points[n - 1].z - points[n - 2].z };
    return points[i];
  };
  const out: P3[] = [];
  for (let i = 0; i < segments; i += 1) {
    const k = per[i];
    for (let j = 0; j < k; j += 1) out.push(j === 0 ? { ...at(i) } : catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), j / k));
  }
  if (!closed) out.push({ ...points[n - 1] });
  return out;
}

/** The most samples one resampled line gets; a longer line is sampled more coarsely. */
export const RESAMPLE_MAX = 20000;

/**
 * A line resampled so that no two samples are further apart than `step`:
 * every segment divided into equal parts, its vertices kept. Closed: the
 * closing segment too, without repeating the first sample.
 */
export function resample(points: readonly P3[], step: number, closed = false): P3[] {
  const n = points.length;
  if (n < 2) return points.map((p) => ({ ...p }));
  const segments = closed ? n : n - 1;
  let total = 0;
  for (let i = 0; i < segments; i += 1) total += dist(points[i], points[(i + 1) % n]);
  const s = Math.max(step, total / RESAMPLE_MAX, 1e-3);
  const out: P3[] = [];
  for (let i = 0; i < segments; i += 1) {
    const a = points[i];
    const b = points[(i + 1) % n];
    const k = Math.max(1, Math.ceil(dist(a, b) / s - 1e-9));
    for (let j = 0; j < k; j += 1) {
      const t = j / k;
      out.push({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t });
    }
  }
  if (!closed) out.push({ ...points[n - 1] });
  return out;
}

export function lineLength(points: readonly { x: number; y: number }[], closed = false): number {
  let total = 0;
  const n = points.length;
  for (let i = 0; i + 1 < n; i += 1) total += Math.hypot(points[i + 1].x - points[i].x, points[i + 1].y - points[i].y);
  if (closed && n > 2) total += Math.hypot(points[0].x - points[n - 1].x, points[0].y - points[n - 1].y);
  return total;
}

/** Unsigned area of a ring (mm²). */
export function ringArea(points: readonly { x: number; y: number }[]): number {
  let a = 0;
  for (let i = 0, j = points.length - 1; i < points.length; j = i, i += 1) a += points[j].x * points[i].y - points[i].x * points[j].y;
  return Math.abs(a) / 2;
}

export function insideRing(points: readonly { x: number; y: number }[], x: number, y: number): boolean {
  let inside = false;
  for (let i = 0, j = points.length - 1; i < points.length; j = i, i += 1) {
    const a = points[i];
    const b = points[j];
    if (a.y > y !== b.y > y && x < a.x + ((y - a.y) * (b.x - a.x)) / (b.y - a.y)) inside = !inside;
  }
  return inside;
}

/** The unit direction of the line at sample i (central difference) and its left normal. */
export function directionAt(points: readonly P3[], i: number, closed = false): { dx: number; dy: number; nx: number; ny: number } {
  const n = points.length;
  const a = closed ? points[(i - 1 + n) % n] : points[Math.max(0, i - 1)];
  const b = closed ? points[(i + 1) % n] : points[Math.min(n - 1, i + 1)];
  let dx = b.x - a.x;
  let dy = b.y - a.y;
  const l = Math.hypot(dx, dy);
  if (l < 1e-12) {
    dx = 1;
    dy = 0;
  } else {
    dx /= l;
    dy /= l;
  }
  return { dx, dy, nx: -dy, ny: dx };
}
