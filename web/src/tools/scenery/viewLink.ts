// What the scenery tools outside the canvas need of the view: its camera and
// canvas, to turn world mm into canvas pixels and pointer positions into rays,
// and a call after every drawn frame to place their overlays again.

import { Vector3, type Camera } from 'three';
import type { Ray } from '../../lib/terrain';
import { terrainModel } from '../terrain/terrainModel';
import { fromScene, toScene } from '../../scene/units';

export const sceneryView: { camera: Camera | null; canvas: HTMLCanvasElement | null; frame: number } = { camera: null, canvas: null, frame: 0 };

const frameListeners = new Set<() => void>();

export function onViewFrame(listener: () => void): () => void {
  frameListeners.add(listener);
  return () => frameListeners.delete(listener);
}

export function viewFrameDrawn(): void {
  sceneryView.frame += 1;
  for (const listener of frameListeners) listener();
}

const v = new Vector3();
/** How far back (scene units) a plan camera's rays start, so that high levels lie ahead of them. */
const ORTHO_BACK_UNITS = 10_000;

/** A world point (mm) in canvas CSS pixels, or null behind the camera. */
export function projectMm(p: { x: number; y: number; z: number }): { x: number; y: number } | null {
  const { camera, canvas } = sceneryView;
  if (!camera || !canvas) return null;
  v.set(toScene(p.x), toScene(p.y), toScene(p.z)).project(camera);
  if (v.z > 1 || v.z < -1) return null;
  const rect = canvas.getBoundingClientRect();
  return { x: ((v.x + 1) / 2) * rect.width, y: ((1 - v.y) / 2) * rect.height };
}

/** The ray (mm) under a pointer given in client pixels. */
export function rayAt(clientX: number, clientY: number): Ray | null {
  const { camera, canvas } = sceneryView;
  if (!camera || !canvas) return null;
  const rect = canvas.getBoundingClientRect();
  const nx = ((clientX - rect.left) / rect.width) * 2 - 1;
  const ny = 1 - ((clientY - rect.top) / rect.height) * 2;
  const near = new Vector3(nx, ny, -1).unproject(camera);
  const far = new Vector3(nx, ny, 1).unproject(camera);
  const d = far.sub(near).normalize();
  // A plan camera sees along parallel lines: a level above it is still under the pointer.
  if ((camera as { isOrthographicCamera?: boolean }).isOrthographicCamera) near.addScaledVector(d, -ORTHO_BACK_UNITS);
  return { origin: { x: fromScene(near.x), y: fromScene(near.y), z: fromScene(near.z) }, direction: { x: d.x, y: d.y, z: d.z } };
}

/** Where a ray meets the horizontal plane at height z (mm). */
export function onPlane(ray: Ray, z: number): { x: number; y: number; z: number } | null {
  const { origin, direction } = ray;
  if (Math.abs(direction.z) < 1e-9) return null;
  const t = (z - origin.z) / direction.z;
  if (t < 0) return null;
  return { x: origin.x + t * direction.x, y: origin.y + t * direction.y, z };
}

/** The ground under the pointer: the relief when the working level is the ground and a relief exists, else the working plane. */
export function groundHit(ray: Ray, onTerrain: boolean, altitude: number): { x: number; y: number; z: number } | null {
  if (onTerrain && terrainModel.size) {
    const hit = terrainModel.hit(ray);
    if (hit) return hit;
  }
  return onPlane(ray, altitude);
}

/** The height of the ground at a plan point: the relief where there is one, else 0. */
export const groundAt = (x: number, y: number): number | null => terrainModel.sample(x, y);
