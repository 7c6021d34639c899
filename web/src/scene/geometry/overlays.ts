// Sizes of the view's overlays that depend on the camera or the data rather
// than on the track alone: the halo's screen minimum, sensor strip ranges, the
// shadow box and the ground's height.

import { toScene } from '../units';
import type { Vec3 } from './curve';

/** Halos stay at least this wide on screen, however far the camera zooms out. */
export const HALO_MIN_PIXELS = 8;

export type CameraFrame =
  | { kind: 'orthographic'; top: number; bottom: number; zoom: number }
  | { kind: 'perspective'; fov: number; zoom: number; distance: number };

/** Scene units that one screen pixel spans (perspective: at `distance` from the camera; fov in degrees). */
export function unitsPerPixel(camera: CameraFrame, viewportHeight: number): number {
  if (!(viewportHeight > 0)) return 0;
  if (camera.kind === 'orthographic') return (camera.top - camera.bottom) / camera.zoom / viewportHeight;
  const fov = (camera.fov * Math.PI) / 180;
  return (2 * camera.distance * Math.tan(fov / 2)) / camera.zoom / viewportHeight;
}

/** A halo's width close up, in sleeper lengths. */
export const HALO_SLEEPER_LENGTHS = 1.35;

/** A halo's full width: 1.35 sleeper lengths, widened to 8 pixels when the camera is far (the halo shader's sum). */
export function haloWidth(sleeperLength: number, pixelSize: number): number {
  const width = Math.max(sleeperLength * HALO_SLEEPER_LENGTHS, HALO_MIN_PIXELS * pixelSize);
  return Number.isFinite(width) ? width : sleeperLength * HALO_SLEEPER_LENGTHS;
}

/**
 * Where a sensor lies on its path, as fractions of the path's drawn length:
 * its two ends in either order, held to the path. Null when nothing of it is
 * on the path.
 */
export function sensorStripRange(fromMm: number, toMm: number, pathLengthMm: number): [number, number] | null {
  if (![fromMm, toMm, pathLengthMm].every(Number.isFinite) || !(pathLengthMm > 0)) return null;
  const start = Math.min(pathLengthMm, Math.max(0, Math.min(fromMm, toMm)));
  const end = Math.min(pathLengthMm, Math.max(0, Math.max(fromMm, toMm)));
  if (!(end > start)) return null;
  return [start / pathLengthMm, end / pathLengthMm];
}

export interface ShadowSetup {
  centre: Vec3;
  halfSize: number;
  light: Vec3;
  near: number;
  far: number;
  mapSize: number;
}

const LIGHT_DIRECTION = (() => {
  const n = Math.hypot(5, 10, 40);
  return { x: 5 / n, y: 10 / n, z: 40 / n };
})();

/** Shadow texels per scene unit of the shadow box before the size is rounded up to a power of two. */
const TEXELS_PER_UNIT = 51.2;

export function shadowMapSize(halfSize: number): number {
  const wanted = 2 ** Math.ceil(Math.log2(2 * halfSize * TEXELS_PER_UNIT));
  return Number.isFinite(wanted) ? Math.min(4096, Math.max(512, wanted)) : 512;
}

/** The sun's shadow box around everything that casts: `points` in scene units (an empty list is the origin). */
export function shadowSetup(points: readonly Vec3[]): ShadowSetup {
  const finite = points.filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.z));
  const min = { x: 0, y: 0, z: 0 };
  const max = { x: 0, y: 0, z: 0 };
  finite.forEach((p, i) => {
    for (const k of ['x', 'y', 'z'] as const) {
      min[k] = i === 0 ? p[k] : Math.min(min[k], p[k]);
      max[k] = i === 0 ? p[k] : Math.max(max[k], p[k]);
    }
  });
  const centre = { x: (min.x + max.x) / 2, y: (min.y + max.y) / 2, z: (min.z + max.z) / 2 };
  const halfSize = Math.hypot(max.x - min.x, max.y - min.y, max.z - min.z) / 2 + 1;
  const distance = halfSize + 10;
  return {
    centre,
    halfSize,
    light: {
      x: centre.x + LIGHT_DIRECTION.x * distance,
      y: centre.y + LIGHT_DIRECTION.y * distance,
      z: centre.z + LIGHT_DIRECTION.z * distance,
    },
    near: 0.5,
    far: distance + halfSize + 10,
    mapSize: shadowMapSize(halfSize),
  };
}

const sameVec = (a: Vec3, b: Vec3) => Object.is(a.x, b.x) && Object.is(a.y, b.y) && Object.is(a.z, b.z);

/**
 * A `shadowSetup` that hands back the setup it gave last while every number
 * of it is the same: a push that leaves the box where it was (most pushes of
 * a track) re-renders neither the light nor the meshes that read it.
 */
export function keptShadowSetup(): (points: readonly Vec3[]) => ShadowSetup {
  let last: ShadowSetup | null = null;
  return (points) => {
    const next = shadowSetup(points);
    if (
      last &&
      sameVec(last.centre, next.centre) &&
      sameVec(last.light, next.light) &&
      Object.is(last.halfSize, next.halfSize) &&
      Object.is(last.near, next.near) &&
      Object.is(last.far, next.far) &&
      Object.is(last.mapSize, next.mapSize)
    ) {
      return last;
    }
    return (last = next);
  };
}

/** Shadow-map texels up to this size (scene units, 2 mm) can show a rail's shadow. */
export const RAIL_SHADOW_TEXEL = 0.02;

/**
 * Whether rails cast shadows: only while a texel of the shadow map is fine
 * enough to show one. On a large layout the map is stretched so far that no
 * rail shadow would show, and drawing the rails again into it would be wasted.
 */
export function railsCastShadows(shadow: Pick<ShadowSetup, 'halfSize' | 'mapSize'>): boolean {
  return (2 * shadow.halfSize) / shadow.mapSize <= RAIL_SHADOW_TEXEL;
}

/** Two altitudes closer than this are the same height (mm). */
export const ALTITUDE_TOLERANCE = 0.5;

export interface GroundPlacement {
  /** Height of the ground plane, scene units. */
  z: number;
  /** Drawn at 35 % opacity without depth writes, so tracks under it show. */
  seeThrough: boolean;
  /** Things standing on the ground are hidden when the ground sank under the layout. */
  hideGroundObjects: boolean;
}

export const SEE_THROUGH_OPACITY = 0.35;

/**
 * The ground from the altitudes (mm) of what is visible: it sinks under a
 * layout that lies wholly below it, and turns see-through when the layout is
 * partly above and partly below.
 */
export function groundPlacement(altitudes: readonly number[]): GroundPlacement {
  const heights = altitudes.filter(Number.isFinite);
  const below = heights.filter((a) => a < -ALTITUDE_TOLERANCE);
  const above = heights.length - below.length;
  if (below.length > 0 && above === 0) {
    return { z: toScene(Math.min(...below)) - 0.05, seeThrough: false, hideGroundObjects: true };
  }
  return { z: 0, seeThrough: below.length > 0 && above > 0, hideGroundObjects: false };
}
