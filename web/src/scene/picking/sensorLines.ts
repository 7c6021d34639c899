// Sensor strips as pick items: the stretch of path each sensor covers, as a
// world polyline at the strip's height. Each sensor's lines are kept while its
// stretches and the tracks under them are unchanged, so a push of one track
// samples again only the sensors on it.

import type { TrackInstance } from '../../bridge/types';
import type { CatalogueView } from '../../stores/catalogue';
import { drawnTrack, shapeKey } from '../drawnTracks';
import { changedKeys } from '../trackDelta';
import { sensorStripRange } from '../geometry/overlays';
import { toWorld } from '../geometry/track';
import { isSensorSegment } from '../strips';
import { fromScene, HEIGHTS } from '../units';
import { PICK_STEP } from './polylines';
import { itemsReplaced, type PickItem } from './screenGrid';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

/** The sensors' stretches as pick items, but the one being redefined (`hidden`). */
export function sensorPickItems(
  segments: Record<string, unknown> | null | undefined,
  tracks: Record<string, TrackInstance>,
  infra: Catalogue,
  hidden: number | null,
): PickItem[] {
  const items: PickItem[] = [];
  for (const [key, list] of Object.entries(segments ?? {})) {
    const id = Number(key);
    if (!Array.isArray(list) || id === hidden) continue;
    const lines = sensorLines(list, tracks, infra);
    if (lines.length > 0) items.push({ id, lines });
  }
  // The list given last for these stretches when every sensor's lines are the
  // same: a push of a track under no sensor projects no sensor again.
  const from = segments ?? NO_SEGMENTS;
  const before = lastItems.get(from);
  if (before && before.length === items.length && before.every((item, i) => item.id === items[i].id && item.lines === items[i].lines)) return before;
  lastItems.set(from, items);
  return items;
}

const NO_SEGMENTS: Record<string, unknown> = {};
const lastItems = new WeakMap<object, PickItem[]>();

/** Beyond this many changed tracks every sensor is looked at again. */
const PATCH_LIMIT = 64;

/** The sensors with a stretch on each track (by the track's key), kept with the stretches. */
const sensorsByTrack = new WeakMap<object, Map<string, number[]>>();

export function sensorsOn(segments: Record<string, unknown>): Map<string, number[]> {
  let out = sensorsByTrack.get(segments);
  if (out) return out;
  out = new Map();
  for (const [key, list] of Object.entries(segments)) {
    if (!Array.isArray(list)) continue;
    for (const segment of list) {
      if (!isSensorSegment(segment)) continue;
      const track = String(segment[0]);
      const ids = out.get(track);
      if (!ids) out.set(track, [Number(key)]);
      else if (ids[ids.length - 1] !== Number(key)) ids.push(Number(key));
    }
  }
  sensorsByTrack.set(segments, out);
  return out;
}

/**
 * Files the sensors by track in idle time, for new stretches: else the first
 * push of a track after loading (or after a sensor was drawn) walks every
 * sensor's stretches while the push is taken in.
 */
function warmSensorsOn(segments: Record<string, unknown>): void {
  if (sensorsByTrack.has(segments) || Object.keys(segments).length === 0) return;
  const run = () => void sensorsOn(segments);
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: WARM_WAIT_MS });
  else setTimeout(run, WARM_WAIT_MS);
}

/** How long the filing waits for an idle moment before it runs anyway. */
const WARM_WAIT_MS = 1000;

/**
 * sensorPickItems kept from call to call: while the stretches, the catalogue's
 * shaping parts and the hidden sensor stay, a new map of tracks looks again
 * only at the sensors on the tracks it changed (a push of a track under no
 * sensor gives the very list given last).
 */
export function keptSensorPickItems(): typeof sensorPickItems {
  let last: { segments: Record<string, unknown>; tracks: Record<string, TrackInstance>; shapes: object; hidden: number | null; items: PickItem[] } | null = null;
  return (segments, tracks, infra, hidden) => {
    const from = segments ?? NO_SEGMENTS;
    const shapes = shapeKey(infra);
    let items: PickItem[] | null = null;
    if (last && last.segments === from && last.shapes === shapes && last.hidden === hidden) {
      const changed = changedKeys(last.tracks, tracks, PATCH_LIMIT);
      if (changed) items = patchedItems(last.items, from, changed, tracks, infra, hidden);
    }
    if (!items) {
      items = sensorPickItems(segments, tracks, infra, hidden);
      warmSensorsOn(from);
    }
    last = { segments: from, tracks, shapes, hidden, items };
    return items;
  };
}

/** `items` with the lines of the sensors on the `changed` tracks made again; null when one of them gains or loses its item. */
function patchedItems(
  items: PickItem[],
  segments: Record<string, unknown>,
  changed: readonly string[],
  tracks: Record<string, TrackInstance>,
  infra: Catalogue,
  hidden: number | null,
): PickItem[] | null {
  const on = sensorsOn(segments);
  const touched = new Set<number>();
  for (const key of changed) for (const id of on.get(key) ?? []) if (id !== hidden) touched.add(id);
  if (touched.size === 0) return items;
  let out: PickItem[] | null = null;
  const places: number[] = [];
  for (const id of touched) {
    const lines = sensorLines(segments[String(id)] as unknown[], tracks, infra);
    const at = items.findIndex((item) => item.id === id);
    if ((at < 0) !== (lines.length === 0)) return null;
    if (at < 0 || items[at].lines === lines) continue;
    out ??= items.slice();
    out[at] = { id, lines };
    places.push(at);
  }
  // The screen grid that holds the list before looks at those places alone.
  if (out) itemsReplaced(out, items, places);
  return out ?? items;
}

type Kept = { shapes: object; tracks: (TrackInstance | undefined)[]; lines: Float32Array[] };
const kept = new WeakMap<readonly unknown[], Kept>();

/** A sensor's lines, kept with its list of stretches while the tracks under them are the same records. */
function sensorLines(list: readonly unknown[], tracks: Record<string, TrackInstance>, infra: Catalogue): Float32Array[] {
  const under = list.map((segment) => (isSensorSegment(segment) ? tracks[String(segment[0])] : undefined));
  const known = kept.get(list);
  const shapes = shapeKey(infra);
  if (known && known.shapes === shapes && known.tracks.length === under.length && known.tracks.every((t, i) => t === under[i])) return known.lines;
  const lines: Float32Array[] = [];
  for (const segment of list) {
    if (!isSensorSegment(segment)) continue;
    const [trackId, pathId, from, to] = segment;
    const track = tracks[String(trackId)];
    const path = track && drawnTrack(track, infra)?.drawn.get(pathId);
    if (!path) continue;
    const range = sensorStripRange(from, to, fromScene(path.curve.length));
    if (!range) continue;
    const steps = Math.max(2, Math.ceil(((range[1] - range[0]) * path.curve.length) / PICK_STEP));
    const points = new Float32Array((steps + 1) * 3);
    for (let i = 0; i <= steps; i += 1) {
      const local = path.curve.pointAt(range[0] + ((range[1] - range[0]) * i) / steps);
      const world = toWorld({ ...local, heading: 0 }, track);
      points.set([world.x, world.y, world.z + HEIGHTS.SENSOR_MAX], i * 3);
    }
    if (points.every(Number.isFinite)) lines.push(points);
  }
  kept.set(list, { shapes, tracks: under, lines });
  return lines;
}
