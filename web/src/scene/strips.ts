// Geometry laid along the track for the network overlays: block strips (every
// drawn path of the block's tracks), sensor strips (the stretch a sensor
// covers) and block names (a flat band beside the block's first path). Built
// in the piece frame, placed in the world, merged per block or sensor.

import type { PortReference, Scale, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { sensorStripRange } from './geometry/overlays';
import { allFinite, ribbon, type RibbonBuffers } from './geometry/ribbon';
import { BLOCK_STRIP_SEGMENTS, blockStripWidth, SENSOR_STRIP_SEGMENTS, sensorStripWidth, STRIP_THICKNESS } from './geometry/styles';
import { drawnTrack, pathAtPort } from './drawnTracks';
import { haloSampleCount } from './geometry/rails';
import type { TrackPathCurve } from './geometry/track';
import { fromScene, HEIGHTS, toScene, trackProfile } from './units';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

/** Moves piece-frame positions onto the track's place (in place). */
export function placeBuffers(buffers: RibbonBuffers, track: Pick<TrackInstance, 'position' | 'rotation'>): RibbonBuffers {
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const tx = toScene(track.position.x);
  const ty = toScene(track.position.y);
  const p = buffers.positions;
  for (let i = 0; i < p.length; i += 3) {
    const x = p[i];
    const y = p[i + 1];
    p[i] = tx + x * c - y * s;
    p[i + 1] = ty + x * s + y * c;
  }
  return buffers;
}

export function mergeBuffers(list: readonly RibbonBuffers[]): RibbonBuffers | null {
  const usable = list.filter((b) => allFinite(b.positions));
  if (usable.length === 0) return null;
  const vertices = usable.reduce((n, b) => n + b.positions.length, 0);
  const indices = usable.reduce((n, b) => n + b.indices.length, 0);
  const out = { positions: new Float32Array(vertices), indices: new Uint32Array(indices) };
  let v = 0;
  let k = 0;
  for (const b of usable) {
    out.positions.set(b.positions, v);
    const shift = v / 3;
    const from = b.indices;
    const to = out.indices;
    for (let i = 0; i < from.length; i += 1) to[k + i] = from[i] + shift;
    v += b.positions.length;
    k += b.indices.length;
  }
  return out;
}

/** The strip of a block: every drawn path of every track the block holds. */
export function blockStrip(
  trackIds: readonly number[],
  tracks: Record<string, TrackInstance>,
  infra: Catalogue,
  projectScale: Scale | null,
): RibbonBuffers | null {
  const parts: RibbonBuffers[] = [];
  for (const id of trackIds) {
    const track = tracks[String(id)];
    const drawn = track && drawnTrack(track, infra);
    if (!drawn) continue;
    const gauge = trackProfile(drawn.definition.scale, projectScale).gauge;
    for (const { curve } of drawn.drawn.values()) {
      const strip = ribbon(curve, 0, 1, BLOCK_STRIP_SEGMENTS, blockStripWidth(gauge), HEIGHTS.BLOCK_MAX, STRIP_THICKNESS);
      if (strip) parts.push(placeBuffers(strip, track));
    }
  }
  return mergeBuffers(parts);
}

/** One covered stretch of a sensor: [track, path, from mm, to mm]. */
export type SensorSegment = [number, number, number, number];

export function isSensorSegment(value: unknown): value is SensorSegment {
  return Array.isArray(value) && value.length === 4 && value.every((v) => typeof v === 'number' && Number.isFinite(v));
}

/** The strip of a sensor over each stretch it covers, held to the drawn path. */
export function sensorStrip(
  segments: readonly SensorSegment[],
  tracks: Record<string, TrackInstance>,
  infra: Catalogue,
  projectScale: Scale | null,
): RibbonBuffers | null {
  const parts: RibbonBuffers[] = [];
  for (const [trackId, pathId, from, to] of segments) {
    const track = tracks[String(trackId)];
    const drawn = track && drawnTrack(track, infra);
    const path = drawn?.drawn.get(pathId);
    if (!drawn || !path) continue;
    const range = sensorStripRange(from, to, fromScene(path.curve.length));
    if (!range) continue;
    const gauge = trackProfile(drawn.definition.scale, projectScale).gauge;
    const strip = ribbon(path.curve, range[0], range[1], SENSOR_STRIP_SEGMENTS, sensorStripWidth(gauge), HEIGHTS.SENSOR_MAX, STRIP_THICKNESS);
    if (strip) parts.push(placeBuffers(strip, track));
  }
  return mergeBuffers(parts);
}

/** A block name lies 7 mm to 19 mm left of the centre line; 256 texture pixels are 12 mm. */
export const NAME_BAND_MM: [number, number] = [7, 19];
export const NAME_TEXTURE_HEIGHT = 256;
/**
 * A name lies just over the rail tops: in the larger scales the band reaches
 * under the rails and sleepers, and neighbouring paths cross it, so lower
 * down the rails would cut through the text.
 */
export const NAME_LIFT = HEIGHTS.RAIL_MAX + 0.002;

export interface NameBand {
  positions: Float32Array;
  uvs: Float32Array;
  indices: Uint32Array;
}

/**
 * The band a block's name is printed on: on its first track, along the path
 * that holds its start port, from that port inward, as long as the text
 * (`textWidthPx` at 256 px = 12 mm) but never past the path's end.
 */
export function nameBand(start: PortReference, textWidthPx: number, tracks: Record<string, TrackInstance>, infra: Catalogue): NameBand | null {
  const track = tracks[String(start.track)];
  const drawn = track && drawnTrack(track, infra);
  const entry = drawn && pathAtPort(drawn, start.port);
  if (!track || !entry || !(textWidthPx > 0)) return null;
  const { curve, path } = entry;
  const textMm = (textWidthPx / NAME_TEXTURE_HEIGHT) * (NAME_BAND_MM[1] - NAME_BAND_MM[0]);
  const cover = Math.min(1, toScene(textMm) / curve.length);
  const inward = path.from_port === start.port ? 1 : -1;
  const segments = 16;
  const positions = new Float32Array((segments + 1) * 2 * 3);
  const uvs = new Float32Array((segments + 1) * 2 * 2);
  const [near, far] = NAME_BAND_MM.map(toScene);
  for (let i = 0; i <= segments; i += 1) {
    const along = (cover * i) / segments;
    const v = inward > 0 ? along : 1 - along;
    const p = curve.pointAt(v);
    const t = curve.tangentAt(v);
    const plan = Math.hypot(t.x, t.y) || 1;
    // Left of the way the text reads (from the start port inward).
    const left = { x: (-t.y / plan) * inward, y: (t.x / plan) * inward };
    [near, far].forEach((d, k) => {
      const o = (i * 2 + k) * 3;
      positions[o] = p.x + left.x * d;
      positions[o + 1] = p.y + left.y * d;
      positions[o + 2] = p.z + NAME_LIFT;
      // The text's top edge is the far one.
      uvs[(i * 2 + k) * 2] = i / segments;
      uvs[(i * 2 + k) * 2 + 1] = k === 0 ? 0 : 1;
    });
  }
  const indices: number[] = [];
  for (let i = 0; i < segments; i += 1) {
    const a = i * 2;
    indices.push(a, a + 2, a + 3, a, a + 3, a + 1);
  }
  const placed = placeBuffers({ positions, indices: Uint32Array.from(indices) }, track);
  if (!allFinite(placed.positions)) return null;
  return { positions: placed.positions, uvs, indices: placed.indices };
}

/** The halo lies just above the ground under the track. */
export const HALO_LIFT = 0.0025;
const CAP_SEGMENTS = 8;
const CAP_VERTICES = CAP_SEGMENTS + 2;
// From a cap's left edge round its far side to its right edge.
const CAP_COS = Array.from({ length: CAP_SEGMENTS + 1 }, (_, i) => Math.cos((Math.PI * i) / CAP_SEGMENTS));
const CAP_SIN = Array.from({ length: CAP_SEGMENTS + 1 }, (_, i) => Math.sin((Math.PI * i) / CAP_SEGMENTS));

/**
 * A halo drawn at any width without sampling its path again: vertex i lies at
 * `base[i] + dir[i] × width / 2` (dir is level: x and y only). The body is a
 * flat ribbon along the path, each end a half disc (its centre has no
 * direction).
 */
export interface HaloSkeleton {
  base: Float32Array;
  dir: Float32Array;
  indices: Uint32Array;
}

/** The stretches of a path's halo body: a straight path needs one, however long. */
function haloStretches(curve: TrackPathCurve): number {
  return curve.straight ? 1 : Math.max(1, Math.floor(haloSampleCount(curve.length)));
}

/** The vertices and indices of a path's halo. */
export function haloSize(curve: TrackPathCurve): { vertices: number; indices: number } {
  const n = haloStretches(curve);
  return { vertices: (n + 1) * 2 + 2 * CAP_VERTICES, indices: n * 6 + 2 * CAP_SEGMENTS * 3 };
}

const point = { x: 0, y: 0, z: 0 };
const tangent = { x: 0, y: 0 };

/**
 * Where a halo's centre and its width close up go when the view works the
 * width out per path: four numbers per vertex (x, y, z of the path's middle
 * point, then the width).
 */
export interface HaloParts {
  part: Float32Array;
  width: number;
}

/**
 * Writes the halo of a drawn path into `into` (placed by `track` when given)
 * from vertex `vertex` and index `index`, as many of each as `haloSize`
 * says, and its centre into `parts` when given; false when the path gives a
 * point or direction that is not finite.
 */
export function writeHalo(
  curve: TrackPathCurve,
  track: Pick<TrackInstance, 'position' | 'rotation'> | undefined,
  into: HaloSkeleton,
  vertex: number,
  index: number,
  parts?: HaloParts,
): boolean {
  const { base, dir, indices } = into;
  const n = haloStretches(curve);
  const r = track ? (track.rotation * Math.PI) / 180 : 0;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const tx = track ? toScene(track.position.x) : 0;
  const ty = track ? toScene(track.position.y) : 0;
  let sum = c + s + tx + ty;
  const sample = curve.sampler();
  let o = vertex * 3;
  let d = vertex * 2;
  // The body: two vertices per point, left then right of the way along.
  let x0 = 0;
  let y0 = 0;
  let z0 = 0;
  let dx0 = 0;
  let dy0 = 0;
  for (let i = 0; i <= n; i += 1) {
    sample(i / n, point, tangent);
    const px = tx + point.x * c - point.y * s;
    const py = ty + point.x * s + point.y * c;
    const pz = point.z + HALO_LIFT;
    const lx = -tangent.y * c - tangent.x * s;
    const ly = -tangent.y * s + tangent.x * c;
    sum += px + py + pz + lx + ly;
    base[o] = px;
    base[o + 1] = py;
    base[o + 2] = pz;
    base[o + 3] = px;
    base[o + 4] = py;
    base[o + 5] = pz;
    dir[d] = lx;
    dir[d + 1] = ly;
    dir[d + 2] = -lx;
    dir[d + 3] = -ly;
    o += 6;
    d += 4;
    if (i === 0) {
      x0 = px;
      y0 = py;
      z0 = pz;
      // Out of the start: back along the path.
      dx0 = -(tangent.x * c - tangent.y * s);
      dy0 = -(tangent.x * s + tangent.y * c);
    }
  }
  let k = index;
  for (let i = 0; i < n; i += 1) {
    // Wound upward, as the strips are: (2i+1, 2i+3, 2i+2) and (2i+1, 2i+2, 2i).
    const a = vertex + 2 * i + 1;
    indices[k] = a;
    indices[k + 1] = a + 2;
    indices[k + 2] = a + 1;
    indices[k + 3] = a;
    indices[k + 4] = a + 1;
    indices[k + 5] = a - 1;
    k += 6;
  }
  // The caps: a centre, then from the left edge round the far side to the right edge.
  const last = (o - 6) / 3;
  for (let end = 0; end < 2; end += 1) {
    const at = end === 0 ? vertex * 3 : last * 3;
    const px = end === 0 ? x0 : base[at];
    const py = end === 0 ? y0 : base[at + 1];
    const pz = end === 0 ? z0 : base[at + 2];
    // Out of the end: along the path.
    const outX = end === 0 ? dx0 : dir[last * 2 + 1];
    const outY = end === 0 ? dy0 : -dir[last * 2];
    const leftX = -outY;
    const leftY = outX;
    const centre = o / 3;
    for (let i = 0; i <= CAP_SEGMENTS + 1; i += 1) {
      base[o] = px;
      base[o + 1] = py;
      base[o + 2] = pz;
      o += 3;
    }
    dir[d] = 0;
    dir[d + 1] = 0;
    d += 2;
    for (let i = 0; i <= CAP_SEGMENTS; i += 1) {
      dir[d] = leftX * CAP_COS[i] + outX * CAP_SIN[i];
      dir[d + 1] = leftY * CAP_COS[i] + outY * CAP_SIN[i];
      d += 2;
    }
    for (let i = 1; i <= CAP_SEGMENTS; i += 1) {
      indices[k] = centre;
      indices[k + 1] = centre + i;
      indices[k + 2] = centre + i + 1;
      k += 3;
    }
  }
  if (parts) {
    const middle = curve.pointAt(0.5);
    const cx = tx + middle.x * c - middle.y * s;
    const cy = ty + middle.x * s + middle.y * c;
    const cz = middle.z;
    sum += cx + cy + cz;
    const { part, width } = parts;
    for (let p = vertex * 4, end = (o / 3) * 4; p < end; p += 4) {
      part[p] = cx;
      part[p + 1] = cy;
      part[p + 2] = cz;
      part[p + 3] = width;
    }
  }
  return Number.isFinite(sum);
}

/**
 * The halo of a drawn path in the piece frame, or straight onto the track's
 * place when `track` is given (as placeSkeleton would move it); null when the
 * path gives no finite point.
 */
export function haloSkeleton(curve: TrackPathCurve, track?: Pick<TrackInstance, 'position' | 'rotation'>): HaloSkeleton | null {
  const size = haloSize(curve);
  const skeleton = { base: new Float32Array(size.vertices * 3), dir: new Float32Array(size.vertices * 2), indices: new Uint32Array(size.indices) };
  return writeHalo(curve, track, skeleton, 0, 0) ? skeleton : null;
}

/** The skeleton moved onto the track's place (a new one; see placeBuffers). */
export function placeSkeleton(skeleton: HaloSkeleton, track: Pick<TrackInstance, 'position' | 'rotation'>): HaloSkeleton {
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const base = placeBuffers({ positions: skeleton.base.slice(), indices: skeleton.indices }, track).positions;
  const dir = skeleton.dir.slice();
  for (let i = 0; i < dir.length; i += 2) {
    const x = dir[i];
    const y = dir[i + 1];
    dir[i] = x * c - y * s;
    dir[i + 1] = x * s + y * c;
  }
  return { base, dir, indices: skeleton.indices };
}

/** Writes the skeleton's positions at `width` into `out` from vertex `at`. */
export function widenHalo(skeleton: HaloSkeleton, width: number, out: Float32Array, at = 0): void {
  const half = width / 2;
  const { base, dir } = skeleton;
  const o = at * 3;
  for (let v = 0; v * 3 < base.length; v += 1) {
    out[o + v * 3] = base[v * 3] + dir[v * 2] * half;
    out[o + v * 3 + 1] = base[v * 3 + 1] + dir[v * 2 + 1] * half;
    out[o + v * 3 + 2] = base[v * 3 + 2];
  }
}

/** A flat ribbon of `width` under a drawn path, with half-disc caps at both ends (piece frame). */
export function haloBuffers(curve: TrackPathCurve, width: number): RibbonBuffers | null {
  if (!(width > 0)) return null;
  const skeleton = haloSkeleton(curve);
  if (!skeleton) return null;
  const positions = new Float32Array(skeleton.base.length);
  widenHalo(skeleton, width, positions);
  return { positions, indices: skeleton.indices };
}
