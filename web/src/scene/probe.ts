// What the view hands out besides its pixels: the capture for the feedback
// report, and for the browser tests the renderer's figures, where a point of
// a track lands on screen and a way to turn the camera. Filled while a view
// is mounted; everything answers null without one.

import type { DefinitionPath, DefinitionPort, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import type { Vec3 } from './geometry/curve';
import { toWorld, trackPathCurve, trackShape } from './geometry/track';
import { definitionOf, pathKey } from './trackInstances';
import { HEIGHTS, toScene } from './units';

export interface RendererFigures {
  drawCalls: number;
  triangles: number;
  /** Shader programs the renderer holds. */
  programs: number;
}

export interface ViewProbe {
  /** Renders once; the PNG data URL of the view, at most 1600 pixels wide, or null. */
  capture(): string | null;
  /** Of the last frame drawn. */
  figures(): RendererFigures;
  /** Renders once and reads the [r, g, b] of a (2r+1)² square round a page point, row by row. */
  pixels(x: number, y: number, r: number): number[][];
  /** Page (CSS) pixel coordinates of a scene point; null when behind the camera. */
  project(point: Vec3): { x: number; y: number } | null;
  /** Turns a 3D camera about the vertical through its target. */
  orbit(radians: number): void;
  /** Resolves after the next frame has been drawn. */
  nextFrame(): Promise<void>;
  /** Returns once the drawing sent so far has been carried out (waits on the GPU). */
  finish(): void;
}

export const viewProbe: { current: ViewProbe | null } = { current: null };

/** When the rails and sleepers of pushed tracks were last rewritten (performance.now()). */
export const sceneTiming = { tracksRewrittenAt: 0 };

/**
 * The scene point at the height of the rail tops at `fraction` (0..1) of a
 * drawn path of a track (null: its first), `sideMm` to the left of its centre line (a rail lies
 * half a gauge out); null when the track, its piece or the path's curve is missing.
 */
export function trackPoint(
  track: TrackInstance | undefined,
  pathId: number | null,
  fraction: number,
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>,
  sideMm = 0,
): Vec3 | null {
  if (!track) return null;
  const definition = definitionOf(track, infra);
  const id = pathId ?? definition?.paths[0];
  if (!definition || id === undefined || !definition.paths.includes(id)) return null;
  const path: DefinitionPath | undefined = infra.paths[pathKey(definition.id, id)];
  const from: DefinitionPort | undefined = path && infra.ports[String(path.from_port)];
  const to: DefinitionPort | undefined = path && infra.ports[String(path.to_port)];
  if (!path || !from || !to) return null;
  const curve = trackPathCurve(trackShape(track), path, from, to);
  if (!curve) return null;
  const centre = curve.pointAt(fraction);
  const tangent = curve.tangentAt(fraction);
  const plan = Math.hypot(tangent.x, tangent.y) || 1;
  const side = toScene(sideMm) / plan;
  const local = { x: centre.x - tangent.y * side, y: centre.y + tangent.x * side, z: centre.z };
  const world = toWorld({ ...local, heading: 0 }, track);
  return { x: world.x, y: world.y, z: world.z + HEIGHTS.RAIL_MAX };
}
