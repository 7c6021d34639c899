// Sensor strips as pick items: the stretch of path each sensor covers, as a
// world polyline at the strip's height. Each sensor's lines are kept while its
// stretches and the tracks under them are unchanged, so a push of one track
// samples again only the sensors on it.

import type { TrackInstance } from '../../bridge/types';
import type { CatalogueView } from '../../stores/catalogue';
import { drawnTrack, shapeKey } from '../drawnTracks';
import { sensorStripRange } from '../geometry/overlays';
import { toWorld } from '../geometry/track';
import { isSensorSegment } from '../strips';
import { fromScene, HEIGHTS } from '../units';
import { PICK_STEP } from './polylines';
import type { PickItem } from './screenGrid';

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

const NO_SEGMENTS = {};
const lastItems = new WeakMap<object, PickItem[]>();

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
