// Roads, fences and water as triangles: a road's ribbon (or solid when it
// leaves its base) with its markings, a fence's posts, rails and bands, and
// the surface of a river or a lake.

import { ShapeUtils, Vector2 } from 'three';
import type { FenceStyle, SceneryKind } from '../../bridge/types';
import { kindColours, rgbOf, type Rgb } from './colour';
import { ROAD_ACROSS, type Pose } from './follow';
import { directionAt, resample, type P3 } from './lines';
import { box, type Soup } from './soup';

type Road = Extract<SceneryKind, { type: 'Road' }>;
type Fence = Extract<SceneryKind, { type: 'Fence' }>;

export const ROAD_LIFT = 0.21;
export const MARKING_COLOUR = '#f2f2ee';
export const MAX_DASHES = 10000;
const MARKING_LIFT = 0.06;

/** Where the dashes of a centre line lie along a road of this length: width × 0.5 long, gaps of width × 0.75, at most 10,000. */
export function dashIntervals(length: number, width: number): [number, number][] {
  const dash = width * 0.5;
  const period = width * 1.25;
  const out: [number, number][] = [];
  if (!(dash > 0) || !(length > 0)) return out;
  for (let s = 0; s < length && out.length < MAX_DASHES; s += period) out.push([s, Math.min(length, s + dash)]);
  return out;
}

/** Whether a road is drawn as a solid: some point lies more than 0.5 mm off its base (0). */
export const roadIsSolid = (line: readonly P3[]): boolean => line.some((p) => Math.abs(p.z) > 0.5);

interface Strip {
  /** Cumulative length at each sample. */
  at: number[];
  line: readonly P3[];
}

function stripOf(line: readonly P3[]): Strip {
  const at = [0];
  for (let i = 1; i < line.length; i += 1) at.push(at[i - 1] + Math.hypot(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y));
  return { at, line };
}

/** A band along the line between offsets `left` and `right` (mm, positive to the left), from s0 to s1 along it. */
function band(soup: Soup, strip: Strip, left: number, right: number, lift: number, colour: Rgb, s0 = 0, s1 = Infinity, heightAt?: (i: number, offset: number) => number): void {
  const { line, at } = strip;
  const point = (i: number, offset: number): P3 => {
    const d = directionAt(line, i);
    return { x: line[i].x + d.nx * offset, y: line[i].y + d.ny * offset, z: (heightAt ? heightAt(i, offset) : line[i].z) + lift };
  };
  const lerp = (a: P3, b: P3, t: number): P3 => ({ x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t });
  for (let i = 0; i + 1 < line.length; i += 1) {
    const a = at[i];
    const b = at[i + 1];
    if (b <= s0 || a >= s1 || b - a < 1e-9) continue;
    const t0 = Math.max(0, (s0 - a) / (b - a));
    const t1 = Math.min(1, (s1 - a) / (b - a));
    const l0 = point(i, left);
    const r0 = point(i, right);
    const l1 = point(i + 1, left);
    const r1 = point(i + 1, right);
    soup.quad(lerp(r0, r1, t0), lerp(r0, r1, t1), lerp(l0, l1, t1), lerp(l0, l1, t0), colour);
  }
}

/** The road's surface and markings; `pose.line` is its centre line. */
export function roadTriangles(soup: Soup, kind: Road, pose: Pose): void {
  const line = pose.line;
  if (line.length < 2) return;
  const strip = stripOf(line);
  const w = kind.width;
  const rgb = rgbOf(kindColours(kind).main);
  const across = pose.across;
  // With heights across the width the ribbon bends with the ground.
  const heightAt = across
    ? (i: number, offset: number) => {
        const f = Math.max(0, Math.min(ROAD_ACROSS.length - 1, (offset / w + 0.5) * (ROAD_ACROSS.length - 1)));
        const k = Math.min(ROAD_ACROSS.length - 2, Math.floor(f));
        const t = f - k;
        return across[i * ROAD_ACROSS.length + k] * (1 - t) + across[i * ROAD_ACROSS.length + k + 1] * t;
      }
    : undefined;
  const steps = across ? ROAD_ACROSS : [-0.5, 0.5];
  for (let k = 0; k + 1 < steps.length; k += 1) band(soup, strip, steps[k + 1] * w, steps[k] * w, ROAD_LIFT, rgb, 0, Infinity, heightAt);
  if (roadIsSolid(line)) {
    const t = Math.min(w * 0.1, 3);
    const side = (offset: number, sign: number) => {
      for (let i = 0; i + 1 < line.length; i += 1) {
        const pt = (j: number, dz: number): P3 => {
          const d = directionAt(line, j);
          return { x: line[j].x + d.nx * offset, y: line[j].y + d.ny * offset, z: (heightAt ? heightAt(j, offset) : line[j].z) + ROAD_LIFT + dz };
        };
        const [a, b] = sign > 0 ? [i, i + 1] : [i + 1, i];
        soup.quad(pt(a, -t), pt(b, -t), pt(b, 0), pt(a, 0), rgb);
      }
    };
    side(-w / 2, 1);
    side(w / 2, -1);
    const end = (j: number, sign: number) => {
      const d = directionAt(line, j);
      const p = (offset: number, dz: number): P3 => ({ x: line[j].x + d.nx * offset, y: line[j].y + d.ny * offset, z: (heightAt ? heightAt(j, offset) : line[j].z) + ROAD_LIFT + dz });
      if (sign > 0) soup.quad(p(w / 2, -t), p(-w / 2, -t), p(-w / 2, 0), p(w / 2, 0), rgb);
      else soup.quad(p(-w / 2, -t), p(w / 2, -t), p(w / 2, 0), p(-w / 2, 0), rgb);
    };
    end(0, 1);
    end(line.length - 1, -1);
  }
  const mark = rgbOf(MARKING_COLOUR);
  const lw = w * 0.02;
  const lift = ROAD_LIFT + MARKING_LIFT;
  const centreAt = heightAt ? (i: number) => heightAt(i, 0) : undefined;
  const markAt = centreAt ? (i: number) => centreAt(i) : undefined;
  if (kind.center_line === 'Solid') band(soup, strip, lw / 2, -lw / 2, lift, mark, 0, Infinity, markAt);
  else if (kind.center_line === 'Dashed') {
    for (const [s0, s1] of dashIntervals(strip.at[strip.at.length - 1], w)) band(soup, strip, lw / 2, -lw / 2, lift, mark, s0, s1, markAt);
  }
  if (kind.edge_lines) {
    const off = w / 2 - 2 * lw;
    band(soup, strip, off + lw / 2, off - lw / 2, lift, mark, 0, Infinity, heightAt ? (i) => heightAt(i, off) : undefined);
    band(soup, strip, -off + lw / 2, -off - lw / 2, lift, mark, 0, Infinity, heightAt ? (i) => heightAt(i, -off) : undefined);
  }
}

// --- fences ---------------------------------------------------------------------

export const FENCE_COLOURS: Record<FenceStyle, string> = { Wood: '#7a5634', Picket: '#efeae0', Wire: '#8c9096', Wall: '#a59a8a', Hedge: '#3f6b33' };

/** An upright block standing on the ground at (x, y, z): `along` × `across` × `height`, turned by `yaw` (radians). */
export interface FencePost {
  x: number;
  y: number;
  z: number;
  along: number;
  across: number;
  height: number;
  yaw: number;
}

/** A band along the line between two samples, `z0`..`z1` above the ground at each, `thickness` across. */
export interface FenceBand {
  a: P3;
  b: P3;
  z0: number;
  z1: number;
  thickness: number;
}

export interface FenceParts {
  posts: FencePost[];
  bands: FenceBand[];
}

const MAX_FENCE_PARTS = 50000;

/** A fence's parts along its line (world, z the ground under each point). */
export function fenceParts(kind: Fence, line: readonly P3[]): FenceParts {
  const h = kind.height;
  const posts: FencePost[] = [];
  const bands: FenceBand[] = [];
  if (line.length < 2 || !(h > 0)) return { posts, bands };
  const spacing = Math.max(kind.post_spacing, 0.1);
  const solid = kind.style === 'Wall' || kind.style === 'Hedge';
  const samples = resample(line, solid ? Math.min(spacing, 10) : spacing);
  const bandsAt = (z0: number, z1: number, thickness: number) => {
    for (let i = 0; i + 1 < samples.length && bands.length < MAX_FENCE_PARTS; i += 1) bands.push({ a: samples[i], b: samples[i + 1], z0, z1, thickness });
  };
  const postsAt = (points: readonly P3[], along: number, across: number, height: number) => {
    for (let i = 0; i < points.length && posts.length < MAX_FENCE_PARTS; i += 1) {
      const d = directionAt(points, i);
      posts.push({ x: points[i].x, y: points[i].y, z: points[i].z, along, across, height, yaw: Math.atan2(d.dy, d.dx) });
    }
  };
  switch (kind.style) {
    case 'Wood':
      postsAt(samples, 0.12 * h, 0.12 * h, h);
      for (const z of [0.45, 0.85]) bandsAt((z - 0.05) * h, (z + 0.05) * h, 0.05 * h);
      break;
    case 'Wire':
      postsAt(samples, 0.05 * h, 0.05 * h, h);
      for (const z of [0.35, 0.65, 0.95]) bandsAt(z * h - Math.max(0.05, 0.005 * h), z * h + Math.max(0.05, 0.005 * h), Math.max(0.1, 0.01 * h));
      break;
    case 'Picket':
      postsAt(resample(samples, spacing / 6), 0.07 * h, 0.03 * h, 0.9 * h);
      for (const z of [0.3, 0.7]) bandsAt((z - 0.03) * h, (z + 0.03) * h, 0.03 * h);
      break;
    case 'Wall':
      bandsAt(0, h, 0.18 * h);
      break;
    case 'Hedge':
      bandsAt(0, h, 0.6 * h);
      break;
  }
  return { posts, bands };
}

export function fenceTriangles(soup: Soup, kind: Fence, line: readonly P3[]): void {
  const parts = fenceParts(kind, line);
  const rgb = rgbOf(FENCE_COLOURS[kind.style] ?? FENCE_COLOURS.Wood);
  for (const p of parts.posts) {
    const c = Math.cos(p.yaw);
    const s = Math.sin(p.yaw);
    const at = (u: number, v: number, z: number): P3 => ({ x: p.x + u * c - v * s, y: p.y + u * s + v * c, z: p.z + z });
    const a = p.along / 2;
    const b = p.across / 2;
    box(soup, [at(-a, -b, 0), at(a, -b, 0), at(a, b, 0), at(-a, b, 0)], [at(-a, -b, p.height), at(a, -b, p.height), at(a, b, p.height), at(-a, b, p.height)], rgb);
  }
  for (const band of parts.bands) {
    const dx = band.b.x - band.a.x;
    const dy = band.b.y - band.a.y;
    const l = Math.hypot(dx, dy);
    if (l < 1e-9) continue;
    const nx = (-dy / l) * (band.thickness / 2);
    const ny = (dx / l) * (band.thickness / 2);
    const at = (p: P3, side: number, z: number): P3 => ({ x: p.x + nx * side, y: p.y + ny * side, z: p.z + z });
    box(
      soup,
      [at(band.a, -1, band.z0), at(band.b, -1, band.z0), at(band.b, 1, band.z0), at(band.a, 1, band.z0)],
      [at(band.a, -1, band.z1), at(band.b, -1, band.z1), at(band.b, 1, band.z1), at(band.a, 1, band.z1)],
      rgb,
      band.z0 > 0,
    );
  }
}

// --- water ----------------------------------------------------------------------

/** A river's surface: a ribbon of its width along its (smoothed) line, 0.21 mm up. */
export function riverTriangles(soup: Soup, kind: Extract<SceneryKind, { type: 'River' }>, pose: Pose): void {
  if (pose.line.length < 2) return;
  band(soup, stripOf(pose.line), kind.width / 2, -kind.width / 2, ROAD_LIFT, rgbOf(kindColours(kind).main));
}

/** A lake's surface: its (smoothed) outline triangulated at its height. */
export function lakeTriangles(soup: Soup, kind: Extract<SceneryKind, { type: 'Lake' }>, pose: Pose): void {
  const ring = pose.line;
  if (ring.length < 3) return;
  const rgb = rgbOf(kindColours(kind).main);
  const flat = ring.map((p) => new Vector2(p.x, p.y));
  for (const [i, j, k] of ShapeUtils.triangulateShape(flat, [])) {
    const a = { x: ring[i].x, y: ring[i].y, z: pose.base };
    const b = { x: ring[j].x, y: ring[j].y, z: pose.base };
    const c = { x: ring[k].x, y: ring[k].y, z: pose.base };
    // Facing up whichever way the outline runs.
    const up = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0;
    if (up) soup.tri(a, b, c, rgb);
    else soup.tri(a, c, b, rgb);
  }
}
