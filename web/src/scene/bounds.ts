// How far the layout reaches, for framing the camera and sizing the sun's
// shadow box: each track counts as a square around its origin as wide as its
// farthest port or flexible node, which is cheap and never too small.

import type { TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import type { Vec3 } from './geometry/curve';
import { trackShape } from './geometry/track';
import { definitionOf } from './trackInstances';
import { toScene } from './units';

export interface Bounds {
  min: Vec3;
  max: Vec3;
}

/** The farthest a track's ports and flexible nodes lie from its origin, mm. */
export function trackReach(track: TrackInstance, infra: Pick<CatalogueView, 'definitions' | 'ports'>): number {
  let reach = 0;
  for (const id of definitionOf(track, infra)?.ports ?? []) {
    const port = infra.ports[String(id)];
    if (port) reach = Math.max(reach, Math.hypot(port.position.x, port.position.y));
  }
  for (const node of trackShape(track).flexNodes ?? []) {
    reach = Math.max(reach, Math.hypot(node.position.x, node.position.y));
  }
  return Number.isFinite(reach) ? reach : 0;
}

/** The plan box (scene units) of the tracks with their altitudes; null for an empty layout. */
export function layoutBounds(
  tracks: Record<string, TrackInstance>,
  infra: Pick<CatalogueView, 'definitions' | 'ports'>,
): Bounds | null {
  let bounds: Bounds | null = null;
  for (const track of Object.values(tracks)) {
    const x = toScene(track.position?.x);
    const y = toScene(track.position?.y);
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    const r = toScene(trackReach(track, infra));
    const altitudes = Object.values(trackShape(track).portAltitudes).map(toScene);
    const low = Math.min(0, ...altitudes);
    const high = Math.max(0, ...altitudes);
    if (!bounds) {
      bounds = { min: { x: x - r, y: y - r, z: low }, max: { x: x + r, y: y + r, z: high } };
      continue;
    }
    bounds.min = { x: Math.min(bounds.min.x, x - r), y: Math.min(bounds.min.y, y - r), z: Math.min(bounds.min.z, low) };
    bounds.max = { x: Math.max(bounds.max.x, x + r), y: Math.max(bounds.max.y, y + r), z: Math.max(bounds.max.z, high) };
  }
  return bounds;
}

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
