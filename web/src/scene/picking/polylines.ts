// What the pointer picks tracks by: each drawn path of a track as a world
// polyline at the height of the rail tops, sampled every 5 mm. Kept per track
// record and catalogue, so a push of one track re-samples that track only.

import type { TrackInstance } from '../../bridge/types';
import type { CatalogueView } from '../../stores/catalogue';
import { drawnTrack, shapeKey } from '../drawnTracks';
import { keptForCurve, type TrackPathCurve } from '../geometry/track';
import { fromScene, HEIGHTS, toScene } from '../units';

/** Sampling step of the picking polylines (scene units: 5 mm). */
export const PICK_STEP = toScene(5);

export interface PickPath {
  pathId: number;
  curve: TrackPathCurve;
  /** World x, y, z of each sample, rail-top height. */
  points: Float32Array;
}

export interface TrackPolylines {
  track: TrackInstance;
  trackId: number;
  turnout: boolean;
  paths: PickPath[];
}

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

// How a list of tracks' polylines was made from the one before it, when it
// replaced a few in place: what follows the list looks at those alone.
const madeFrom = new WeakMap<readonly TrackPolylines[], { from: readonly TrackPolylines[]; places: readonly number[] }>();

/** Notes that `polylines` is `from` with others in `places` (increasing), the same length. */
export function polylinesReplaced(polylines: readonly TrackPolylines[], from: readonly TrackPolylines[], places: readonly number[]): void {
  madeFrom.set(polylines, { from, places });
}

/** The places where `polylines` differs from `from` when it was noted as made from it (null: not known, compare them all). */
export function replacedPlaces(polylines: readonly TrackPolylines[], from: readonly TrackPolylines[]): readonly number[] | null {
  const link = madeFrom.get(polylines);
  return link?.from === from ? link.places : null;
}

/** Samples of a drawn path: every 5 mm, at least two segments. */
export function sampleCount(curveLength: number): number {
  return Math.max(2, Math.ceil(curveLength / PICK_STEP));
}

/** The samples of a drawn path in its piece's frame (x, y, z each), shared by the tracks of its piece laid alike. */
function localSamples(curve: TrackPathCurve): Float64Array {
  return keptForCurve(curve, 'pick', () => {
    const segments = sampleCount(curve.length);
    const out = new Float64Array((segments + 1) * 3);
    for (let i = 0; i <= segments; i += 1) {
      const local = curve.pointAt(i / segments);
      out[i * 3] = local.x;
      out[i * 3 + 1] = local.y;
      out[i * 3 + 2] = local.z;
    }
    return out;
  });
}

export function samplePath(curve: TrackPathCurve, track: Pick<TrackInstance, 'position' | 'rotation'>): Float32Array {
  const local = localSamples(curve);
  const out = new Float32Array(local.length);
  // Placed as toWorld places a point, term for term.
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const x0 = toScene(track.position.x);
  const y0 = toScene(track.position.y);
  for (let i = 0; i < local.length; i += 3) {
    const x = local[i];
    const y = local[i + 1];
    out[i] = x0 + x * c - y * s;
    out[i + 1] = y0 + x * s + y * c;
    out[i + 2] = local[i + 2] + HEIGHTS.RAIL_MAX;
  }
  return out;
}

const cache = new WeakMap<object, WeakMap<TrackInstance, TrackPolylines | null>>();

export function trackPolylines(track: TrackInstance, infra: Catalogue): TrackPolylines | null {
  const key = shapeKey(infra);
  let byTrack = cache.get(key);
  if (!byTrack) {
    byTrack = new WeakMap();
    cache.set(key, byTrack);
  }
  const known = byTrack.get(track);
  if (known !== undefined) return known;
  const drawn = drawnTrack(track, infra);
  let result: TrackPolylines | null = null;
  if (drawn) {
    const paths: PickPath[] = [];
    for (const { path, curve } of drawn.drawn.values()) {
      const points = samplePath(curve, track);
      if (points.every(Number.isFinite)) paths.push({ pathId: path.id, curve, points });
    }
    if (paths.length > 0) result = { track, trackId: track.id, turnout: drawn.definition.track_type === 'Turnout', paths };
  }
  byTrack.set(track, result);
  return result;
}

/** The polylines of every track given, in the map's order. */
export function layoutPolylines(tracks: Record<string, TrackInstance>, infra: Catalogue): TrackPolylines[] {
  const out: TrackPolylines[] = [];
  for (const track of Object.values(tracks)) {
    const lines = trackPolylines(track, infra);
    if (lines) out.push(lines);
  }
  return out;
}

const lowest = new WeakMap<TrackPolylines, number | null>();

/** The lowest z of a track's picking points (rail tops); null without points. Kept with the polylines. */
export function lowestPoint(lines: TrackPolylines): number | null {
  let low = lowest.get(lines);
  if (low === undefined) {
    low = null;
    for (const { points } of lines.paths) for (let i = 2; i < points.length; i += 3) low = Math.min(low ?? Infinity, points[i]);
    lowest.set(lines, low);
  }
  return low;
}

/** Samples along a path used for the abscissa of a hit. */
export const ABSCISSA_SAMPLES = 101;

/**
 * How far along a path (mm) a point of the piece's own frame lies: the
 * fraction of the nearest of 101 equally spaced curve points times the
 * curve's length.
 */
export function hitAbscissa(curve: TrackPathCurve, local: { x: number; y: number }): number {
  let best = 0;
  let bestDistance = Infinity;
  for (let i = 0; i < ABSCISSA_SAMPLES; i += 1) {
    const fraction = i / (ABSCISSA_SAMPLES - 1);
    const p = curve.pointAt(fraction);
    const distance = Math.hypot(p.x - local.x, p.y - local.y);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = fraction;
    }
  }
  return best * fromScene(curve.length);
}
