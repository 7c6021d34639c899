// The numbers of the view's cameras, free of three.js objects: framing the
// layout in plan and in 3D, the easing of the framing move, the keyboard's
// steps and the floor the 3D camera stays above. Scene units throughout.

import type { Vec3 } from '../geometry/curve';

export interface CameraPose {
  position: Vec3;
  target: Vec3;
  /** Orthographic zoom (pixels per scene unit); a perspective camera keeps 1. */
  zoom: number;
}

export const FOV_3D_DEGREES = 15;
export const PLAN_HEIGHT = 20;
export const PLAN_ZOOM_LIMITS: [number, number] = [5, 1000];
export const FIT_SECONDS = 0.6;
/** Share of the view a framed layout fills. */
export const FIT_FILL = 0.9;
export const PAN_STEP = 0.5;
export const ORBIT_STEP = 0.05;
export const ZOOM_IN = 0.9;
export const ZOOM_OUT = 1.1;

const sub = (a: Vec3, b: Vec3): Vec3 => ({ x: a.x - b.x, y: a.y - b.y, z: a.z - b.z });
const add = (a: Vec3, b: Vec3): Vec3 => ({ x: a.x + b.x, y: a.y + b.y, z: a.z + b.z });
const scale = (a: Vec3, k: number): Vec3 => ({ x: a.x * k, y: a.y * k, z: a.z * k });
const dot = (a: Vec3, b: Vec3): number => a.x * b.x + a.y * b.y + a.z * b.z;
const length = (a: Vec3): number => Math.hypot(a.x, a.y, a.z);

export const clampZoom = (zoom: number): number => Math.min(PLAN_ZOOM_LIMITS[1], Math.max(PLAN_ZOOM_LIMITS[0], zoom));

/** The framing move's easing: a cubic ease in and out over t in [0, 1]. */
export function fitEase(t: number): number {
  const u = Math.min(1, Math.max(0, t));
  return u < 0.5 ? 4 * u * u * u : 1 - (-2 * u + 2) ** 3 / 2;
}

/** Between two poses: position and target in a straight line, the zoom by equal ratios. */
export function interpolatePose(from: CameraPose, to: CameraPose, t: number): CameraPose {
  const k = fitEase(t);
  const zoom = from.zoom > 0 && to.zoom > 0 ? from.zoom * (to.zoom / from.zoom) ** k : to.zoom;
  return {
    position: add(from.position, scale(sub(to.position, from.position), k)),
    target: add(from.target, scale(sub(to.target, from.target), k)),
    zoom,
  };
}

export interface PlanBox {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** The plan box of a flat list of x, y, z triples; null when it holds no finite point. */
export function planBox(points: Iterable<Float32Array | number[]>): PlanBox | null {
  let box: PlanBox | null = null;
  for (const list of points) {
    for (let i = 0; i + 2 < list.length; i += 3) {
      const x = list[i];
      const y = list[i + 1];
      if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
      if (!box) box = { minX: x, minY: y, maxX: x, maxY: y };
      else {
        box.minX = Math.min(box.minX, x);
        box.minY = Math.min(box.minY, y);
        box.maxX = Math.max(box.maxX, x);
        box.maxY = Math.max(box.maxY, y);
      }
    }
  }
  return box;
}

/** Plan: over the box's centre, zoomed so that the box fills 90 % of the viewport's tighter way. */
export function fitPlan(box: PlanBox, width: number, height: number): CameraPose {
  const cx = (box.minX + box.maxX) / 2;
  const cy = (box.minY + box.maxY) / 2;
  const zoom = FIT_FILL * Math.min(width / (box.maxX - box.minX), height / (box.maxY - box.minY));
  return {
    position: { x: cx, y: cy, z: PLAN_HEIGHT },
    target: { x: cx, y: cy, z: 0 },
    zoom: clampZoom(Number.isFinite(zoom) && zoom > 0 ? zoom : PLAN_ZOOM_LIMITS[1]),
  };
}

/** The camera's own axes in the world: where it looks, its right and its up. */
export interface Orientation {
  forward: Vec3;
  right: Vec3;
  up: Vec3;
}

/**
 * 3D: keeps the orientation and finds the place from which every point lies
 * within 90 % of the half field of view both ways. The centre starts at the
 * points' box centre and is moved until the points sit evenly in the view (at
 * most 5 rounds, until it moves less than 1e-9 of the distance). Null without points.
 */
export function fitPerspective(
  points: Iterable<Float32Array | number[]>,
  orientation: Orientation,
  fovDegrees: number,
  aspect: number,
): { position: Vec3; target: Vec3 } | null {
  const list: (Float32Array | number[])[] = [...points];
  let min: Vec3 | null = null;
  let max: Vec3 | null = null;
  for (const pts of list) {
    for (let i = 0; i + 2 < pts.length; i += 3) {
      const p = { x: pts[i], y: pts[i + 1], z: pts[i + 2] };
      if (![p.x, p.y, p.z].every(Number.isFinite)) continue;
      min = min ? { x: Math.min(min.x, p.x), y: Math.min(min.y, p.y), z: Math.min(min.z, p.z) } : p;
      max = max ? { x: Math.max(max.x, p.x), y: Math.max(max.y, p.y), z: Math.max(max.z, p.z) } : { ...p };
    }
  }
  if (!min || !max) return null;
  const { forward, right, up } = orientation;
  const tanY = Math.tan((fovDegrees * Math.PI) / 360) * FIT_FILL;
  const tanX = tanY * Math.max(1e-6, aspect);
  let centre = scale(add(min, max), 0.5);

  const distanceFrom = (c: Vec3) => {
    let d = 0;
    for (const pts of list) {
      for (let i = 0; i + 2 < pts.length; i += 3) {
        const q = { x: pts[i] - c.x, y: pts[i + 1] - c.y, z: pts[i + 2] - c.z };
        if (![q.x, q.y, q.z].every(Number.isFinite)) continue;
        const depth = dot(q, forward);
        d = Math.max(d, Math.abs(dot(q, right)) / tanX - depth, Math.abs(dot(q, up)) / tanY - depth);
      }
    }
    // A lone point still needs the camera somewhere in front of it.
    return Math.max(d, 0.5);
  };

  let distance = distanceFrom(centre);
  for (let round = 0; round < 5; round += 1) {
    let lowX = Infinity;
    let highX = -Infinity;
    let lowY = Infinity;
    let highY = -Infinity;
    for (const pts of list) {
      for (let i = 0; i + 2 < pts.length; i += 3) {
        const q = { x: pts[i] - centre.x, y: pts[i + 1] - centre.y, z: pts[i + 2] - centre.z };
        if (![q.x, q.y, q.z].every(Number.isFinite)) continue;
        const depth = distance + dot(q, forward);
        const sx = dot(q, right) / depth;
        const sy = dot(q, up) / depth;
        lowX = Math.min(lowX, sx);
        highX = Math.max(highX, sx);
        lowY = Math.min(lowY, sy);
        highY = Math.max(highY, sy);
      }
    }
    const shift = add(scale(right, ((lowX + highX) / 2) * distance), scale(up, ((lowY + highY) / 2) * distance));
    if (length(shift) < 1e-9 * distance) break;
    centre = add(centre, shift);
    distance = distanceFrom(centre);
  }
  return { position: sub(centre, scale(forward, distance)), target: centre };
}

/** The lowest the 3D camera and its target go: the ground, or just under the deepest track. */
export function floorHeight(lowestAltitude: number | null): number {
  return lowestAltitude !== null && lowestAltitude < 0 ? lowestAltitude - 0.05 : 0;
}

export function clampToFloor(pose: CameraPose, floor: number): CameraPose {
  return {
    ...pose,
    position: { ...pose.position, z: Math.max(pose.position.z, floor) },
    target: { ...pose.target, z: Math.max(pose.target.z, floor) },
  };
}

/** Moves camera and target together by `steps` key presses along the screen's right and up (ground-plane vectors in 3D). */
export function panPose(pose: CameraPose, right: Vec3, ahead: Vec3, steps: { x: number; y: number }): CameraPose {
  const norm = (v: Vec3) => {
    const n = length(v);
    return n > 1e-12 ? scale(v, 1 / n) : { x: 0, y: 0, z: 0 };
  };
  const move = add(scale(norm(right), steps.x * PAN_STEP), scale(norm(ahead), steps.y * PAN_STEP));
  return { ...pose, position: add(pose.position, move), target: add(pose.target, move) };
}

/**
 * Turns the camera about its target: `around` about the vertical, `over`
 * toward the top (positive) or the horizon. A step that would take the
 * camera below the target's plane, or over the top, is refused (null).
 */
export function orbitPose(pose: CameraPose, around: number, over: number): CameraPose | null {
  const offset = sub(pose.position, pose.target);
  const radius = length(offset);
  if (!(radius > 0)) return null;
  const azimuth = Math.atan2(offset.y, offset.x) + around;
  const polar = Math.acos(Math.min(1, Math.max(-1, offset.z / radius))) - over;
  if (polar > Math.PI / 2 + 1e-9 || polar < 1e-6) return null;
  const flat = radius * Math.sin(polar);
  return {
    ...pose,
    position: {
      x: pose.target.x + flat * Math.cos(azimuth),
      y: pose.target.y + flat * Math.sin(azimuth),
      z: pose.target.z + radius * Math.cos(polar),
    },
  };
}

/** One press of "+" (in) or "−" (out): the plan zoom is divided by the factor, the 3D distance multiplied. */
export function zoomPose(pose: CameraPose, direction: 'in' | 'out', is3D: boolean): CameraPose {
  const factor = direction === 'in' ? ZOOM_IN : ZOOM_OUT;
  if (!is3D) return { ...pose, zoom: clampZoom(pose.zoom / factor) };
  return { ...pose, position: add(pose.target, scale(sub(pose.position, pose.target), factor)) };
}
