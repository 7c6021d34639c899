// Geometry laid along the track for the network overlays: block strips (every
// drawn path of the block's tracks), sensor strips (the stretch a sensor
// covers) and block names (a flat band beside the block's first path). Built
// in the piece frame, placed in the world, merged per block or sensor.

import type { PortReference, Scale, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { sensorStripRange } from './geometry/overlays';
import { ribbon, type RibbonBuffers } from './geometry/ribbon';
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
  const usable = list.filter((b) => b.positions.every(Number.isFinite));
  if (usable.length === 0) return null;
  const vertices = usable.reduce((n, b) => n + b.positions.length, 0);
  const indices = usable.reduce((n, b) => n + b.indices.length, 0);
  const out = { positions: new Float32Array(vertices), indices: new Uint32Array(indices) };
  let v = 0;
  let k = 0;
  for (const b of usable) {
    out.positions.set(b.positions, v);
    for (let i = 0; i < b.indices.length; i += 1) out.indices[k + i] = b.indices[i] + v / 3;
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
  if (!placed.positions.every(Number.isFinite)) return null;
  return { positions: placed.positions, uvs, indices: placed.indices };
}

/** The halo lies just above the ground under the track. */
export const HALO_LIFT = 0.0025;
const CAP_SEGMENTS = 8;

/**
 * A halo drawn at any width without sampling its path again: vertex i lies at
 * `base[i] + dir[i] × width / 2`. The body is a flat ribbon along the path,
 * each end a half disc (its centre has no direction).
 */
export interface HaloSkeleton {
  base: Float32Array;
  dir: Float32Array;
  indices: Uint32Array;
}

/**
 * The halo of a drawn path in the piece frame, or straight onto the track's
 * place when `track` is given (as placeSkeleton would move it); null when the
 * path gives no finite point.
 */
export function haloSkeleton(curve: TrackPathCurve, track?: Pick<TrackInstance, 'position' | 'rotation'>): HaloSkeleton | null {
  const n = Math.max(1, Math.floor(haloSampleCount(curve.length)));
  const bodyVertices = (n + 1) * 2;
  const capVertices = CAP_SEGMENTS + 2;
  const count = bodyVertices + 2 * capVertices;
  const base = new Float32Array(count * 3);
  const dir = new Float32Array(count * 3);
  const indices = new Uint32Array(n * 6 + 2 * CAP_SEGMENTS * 3);
  const r = track ? (track.rotation * Math.PI) / 180 : 0;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const tx = track ? toScene(track.position.x) : 0;
  const ty = track ? toScene(track.position.y) : 0;
  let finite = Number.isFinite(c) && Number.isFinite(s) && Number.isFinite(tx) && Number.isFinite(ty);
  const put = (vertex: number, p: { x: number; y: number; z: number }, dx: number, dy: number) => {
    const o = vertex * 3;
    const z = p.z + HALO_LIFT;
    base[o] = tx + p.x * c - p.y * s;
    base[o + 1] = ty + p.x * s + p.y * c;
    base[o + 2] = z;
    dir[o] = dx * c - dy * s;
    dir[o + 1] = dx * s + dy * c;
    if (!(Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(z) && Number.isFinite(dx) && Number.isFinite(dy))) finite = false;
  };
  for (let i = 0; i <= n; i += 1) {
    const p = curve.pointAt(i / n);
    const t = curve.tangentAt(i / n);
    const plan = Math.hypot(t.x, t.y) || 1;
    put(2 * i, p, -t.y / plan, t.x / plan);
    put(2 * i + 1, p, t.y / plan, -t.x / plan);
  }
  let k = 0;
  for (let i = 0; i < n; i += 1) {
    // Wound upward, as the strips are: (2i+1, 2i+3, 2i+2) and (2i+1, 2i+2, 2i).
    const a = 2 * i + 1;
    indices[k] = a;
    indices[k + 1] = a + 2;
    indices[k + 2] = a + 1;
    indices[k + 3] = a;
    indices[k + 4] = a + 1;
    indices[k + 5] = a - 1;
    k += 6;
  }
  for (let end = 0; end < 2; end += 1) {
    const v = end;
    const sign = end === 0 ? -1 : 1;
    const first = end === 0 ? bodyVertices : bodyVertices + capVertices;
    const p = curve.pointAt(v);
    const t = curve.tangentAt(v);
    const plan = Math.hypot(t.x, t.y) || 1;
    const outX = (t.x / plan) * sign;
    const outY = (t.y / plan) * sign;
    const leftX = -outY;
    const leftY = outX;
    put(first, p, 0, 0);
    for (let i = 0; i <= CAP_SEGMENTS; i += 1) {
      // From the left edge round the far side to the right edge.
      const a = (Math.PI * i) / CAP_SEGMENTS;
      put(first + 1 + i, p, leftX * Math.cos(a) + outX * Math.sin(a), leftY * Math.cos(a) + outY * Math.sin(a));
    }
    for (let i = 1; i <= CAP_SEGMENTS; i += 1) {
      indices[k] = first;
      indices[k + 1] = first + i;
      indices[k + 2] = first + i + 1;
      k += 3;
    }
  }
  return finite ? { base, dir, indices } : null;
}

/** The skeleton moved onto the track's place (a new one; see placeBuffers). */
export function placeSkeleton(skeleton: HaloSkeleton, track: Pick<TrackInstance, 'position' | 'rotation'>): HaloSkeleton {
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const base = placeBuffers({ positions: skeleton.base.slice(), indices: skeleton.indices }, track).positions;
  const dir = skeleton.dir.slice();
  for (let i = 0; i < dir.length; i += 3) {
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
  for (let i = 0; i < base.length; i += 1) out[o + i] = base[i] + dir[i] * half;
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
