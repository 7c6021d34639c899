// How far the layout reaches, for framing the camera and sizing the sun's
// shadow box: the box round every track's ports (a flexible track's nodes),
// the board's corners and the relief's grid.

import type { TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { drawnPortPose, drawnTrack, worldPoint, type DrawnTrack } from './drawnTracks';
import type { Vec3 } from './geometry/curve';
import { changedKeys, FEW_TRACKS, PerTrack } from './trackDelta';
import { storedGridSize } from '../lib/terrain';
import { toScene } from './units';

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

const trackBoxes = new WeakMap<object, Bounds | null>();

/** The box of one drawn track's ports (a flexible track's nodes) as placed; kept with the drawn track. */
function trackBounds(drawn: DrawnTrack, infra: Pick<CatalogueView, 'ports'>): Bounds | null {
  const known = trackBoxes.get(drawn);
  if (known !== undefined) return known;
  const local: Vec3[] = [];
  if (drawn.shape.flexNodes) {
    for (const node of drawn.shape.flexNodes) local.push({ x: toScene(node.position.x), y: toScene(node.position.y), z: 0 });
  } else {
    for (const port of drawn.ports) {
      const pose = drawnPortPose(drawn, port.id, infra.ports);
      if (pose) local.push(pose);
    }
  }
  let box: Bounds | null = null;
  for (const p of local) {
    const world = worldPoint(drawn.track, p);
    if (!world) continue;
    if (!box) box = { min: { ...world }, max: { ...world } };
    else {
      box.min = { x: Math.min(box.min.x, world.x), y: Math.min(box.min.y, world.y), z: Math.min(box.min.z, world.z) };
      box.max = { x: Math.max(box.max.x, world.x), y: Math.max(box.max.y, world.y), z: Math.max(box.max.z, world.z) };
    }
  }
  trackBoxes.set(drawn, box);
  return box;
}

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
type ShapeParts = [Catalogue['definitions'], Catalogue['paths'], Catalogue['ports']];

/** The six ends of a box: its least x, y, z and its greatest x, y, z. */
const ends = (box: Bounds): number[] => [box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z];

/** Bounds and, for each of their six ends, how many boxes reach it. */
interface Reach {
  bounds: Bounds | null;
  counts: number[];
}

/** The bounds of `boxes` and how many of them reach each end. */
function reachOf(boxes: Iterable<Bounds | null>): Reach {
  const end = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  const counts = [0, 0, 0, 0, 0, 0];
  for (const box of boxes) if (box) reachInto(end, counts, box);
  return { bounds: end[0] === Infinity ? null : boundsOf(end), counts };
}

/** Widens `end` to `box`, counting the boxes at each end. */
function reachInto(end: number[], counts: number[], box: Bounds): void {
  const e = ends(box);
  for (let k = 0; k < 6; k += 1) {
    if (e[k] === end[k]) counts[k] += 1;
    else if (k < 3 ? e[k] < end[k] : e[k] > end[k]) {
      end[k] = e[k];
      counts[k] = 1;
    }
  }
}

const boundsOf = (end: readonly number[]): Bounds => ({ min: { x: end[0], y: end[1], z: end[2] }, max: { x: end[3], y: end[4], z: end[5] } });

/**
 * `reach` with the boxes `before` taken out and `after` put in; undefined
 * when an end loses the last box that reached it (the bounds must then be
 * found again from every box).
 */
function moved(reach: Reach, before: readonly (Bounds | null)[], after: readonly (Bounds | null)[]): Reach | undefined {
  const end = reach.bounds ? ends(reach.bounds) : [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  const counts = reach.counts.slice();
  for (const box of before) {
    if (!box) continue;
    const e = ends(box);
    for (let k = 0; k < 6; k += 1) if (e[k] === end[k]) counts[k] -= 1;
  }
  for (const box of after) if (box) reachInto(end, counts, box);
  if (end[0] === Infinity) return { bounds: null, counts };
  if (counts.some((c) => c <= 0)) return undefined;
  return { bounds: boundsOf(end), counts };
}

/**
 * A `layoutBounds` of its own: it keeps each track's box, so that after a
 * push of one track it poses that track only.
 */
export interface KeptLayoutBounds {
  (tracks: Record<string, TrackInstance>, infra: Catalogue): Bounds | null;
  /** A track record's box made ahead of the call that takes it in (nothing under another catalogue). */
  ahead(track: TrackInstance, infra: Catalogue): void;
}

export function keptLayoutBounds(): KeptLayoutBounds {
  // Keyed by the catalogue's shaping parts alone: a motor's or a joint's push
  // makes a new catalogue view but moves no track's ports.
  const boxes = new PerTrack<Bounds | null, ShapeParts>((track, [definitions, paths, ports]) => {
    const infra = { definitions, paths, ports };
    const drawn = drawnTrack(track, infra);
    return drawn && trackBounds(drawn, infra);
  });
  let last: { tracks: Record<string, TrackInstance>; parts: ShapeParts; reach: Reach } | null = null;
  const ahead = (track: TrackInstance, infra: Catalogue) => void boxes.ahead(track, [infra.definitions, infra.paths, infra.ports]);
  const bounds = (tracks: Record<string, TrackInstance>, infra: Catalogue): Bounds | null => {
    const parts: ShapeParts = [infra.definitions, infra.paths, infra.ports];
    const sameParts = last !== null && last.parts.every((part, i) => part === parts[i]);
    if (last && sameParts && last.tracks === tracks) return last.reach.bounds;
    // The boxes of the tracks a push replaced, as they were: the bounds are
    // brought up to the new boxes from them, unless an end loses the last
    // box that reached it.
    const changed = last && sameParts ? changedKeys(last.tracks, tracks, FEW_TRACKS) : null;
    const before = changed?.map((key) => boxes.values.get(key) ?? null);
    const { all } = boxes.update(tracks, parts);
    const next =
      (last && changed && before && !all ? moved(last.reach, before, changed.map((key) => boxes.values.get(key) ?? null)) : undefined) ??
      reachOf(boxes.values.values());
    // Bounds where they were are the same object.
    const was = last?.reach.bounds ?? null;
    if (was && next.bounds && next.bounds !== was && ends(was).every((v, k) => v === ends(next.bounds!)[k])) next.bounds = was;
    last = { tracks, parts, reach: next };
    return next.bounds;
  };
  return Object.assign(bounds, { ahead });
}

/**
 * The plan box (scene units) of the tracks' ports as placed, with their
 * altitudes; null for an empty layout. A flexible track counts by its nodes.
 */
export const layoutBounds = keptLayoutBounds();

export interface CameraFraming {
  target: Vec3;
  /** Perspective: where the camera stands. */
  position: Vec3;
  /** Orthographic: screen pixels per scene unit. */
  zoom: number;
}

// The 3D view looks at the layout from the south, 37° above the horizon.
const VIEW_DIRECTION = { x: 0, y: -0.6, z: 0.8 };
// A framed layout keeps this much room around it.
const MARGIN = 1.15;
// An empty layout is framed as if it were this wide (2 m), a lone piece as at least 200 mm.
const MIN_EXTENT = 20;
const MIN_SPAN = 2;

/** Where the camera goes to show the whole layout in a viewport of `width` × `height` pixels. */
export function frameLayout(bounds: Bounds | null, width: number, height: number, fovDegrees: number): CameraFraming {
  const b = bounds ?? { min: { x: -MIN_EXTENT / 2, y: -MIN_EXTENT / 2, z: 0 }, max: { x: MIN_EXTENT / 2, y: MIN_EXTENT / 2, z: 0 } };
  const target = { x: (b.min.x + b.max.x) / 2, y: (b.min.y + b.max.y) / 2, z: (b.min.z + b.max.z) / 2 };
  const spanX = Math.max(b.max.x - b.min.x, MIN_SPAN) * MARGIN;
  const spanY = Math.max(b.max.y - b.min.y, MIN_SPAN) * MARGIN;
  const w = Math.max(1, width);
  const h = Math.max(1, height);
  const zoom = Math.min(w / spanX, h / spanY);
  // The plan box seen from above fills the frustum's narrower way; the tilt
  // of the 3D view foreshortens its depth, which leaves room for the height.
  const halfTan = Math.tan((fovDegrees * Math.PI) / 360);
  const aspect = w / h;
  const distance = Math.max(spanX / aspect, spanY, b.max.z - b.min.z) / (2 * halfTan);
  return {
    target,
    position: {
      x: target.x + VIEW_DIRECTION.x * distance,
      y: target.y + VIEW_DIRECTION.y * distance,
      z: target.z + VIEW_DIRECTION.z * distance,
    },
    zoom: Number.isFinite(zoom) && zoom > 0 ? zoom : 1,
  };
}

/**
 * The landscape's extent as points (scene units, x y z triples): the board's
 * corners and the relief's grid span at its lowest and highest stored heights
 * (0 when flat), for the shadow box and the fit.
 */
export function landscapePoints(baseboard: unknown, terrain: unknown, heights: { low: number; high: number } = { low: 0, high: 0 }): Float32Array {
  const out: number[] = [];
  const outline = (baseboard as { outline?: { x: number; y: number }[] } | null | undefined)?.outline;
  if (Array.isArray(outline)) {
    for (const p of outline) if (Number.isFinite(p?.x) && Number.isFinite(p?.y)) out.push(toScene(p.x), toScene(p.y), 0);
  }
  const grid = storedGridSize(terrain);
  if (grid) {
    const x1 = grid.origin.x + (grid.cols - 1) * grid.cellSize;
    const y1 = grid.origin.y + (grid.rows - 1) * grid.cellSize;
    for (const [x, y] of [[grid.origin.x, grid.origin.y], [x1, grid.origin.y], [x1, y1], [grid.origin.x, y1]]) {
      out.push(toScene(x), toScene(y), toScene(heights.low), toScene(x), toScene(y), toScene(heights.high));
    }
  }
  return new Float32Array(out);
}

/** The drawn scenery's box (world mm) as its eight corners (scene units, x y z triples), for the shadow box and the fit. */
export function sceneryPoints(box: { minX: number; minY: number; minZ: number; maxX: number; maxY: number; maxZ: number } | null): Float32Array {
  if (!box) return new Float32Array(0);
  const out: number[] = [];
  for (const x of [box.minX, box.maxX]) for (const y of [box.minY, box.maxY]) for (const z of [box.minZ, box.maxZ]) out.push(toScene(x), toScene(y), toScene(z));
  return new Float32Array(out);
}
