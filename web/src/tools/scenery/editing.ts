// Moving selected scenery with the gizmo and editing one object's points, as
// plain functions: the pivot, the poses a rigid move gives, what is sent on
// release, and the point lists an insert, a midpoint or a removal leaves.

import type { SceneryObject, SceneryPoint } from '../../bridge/types';
import { applyRigid, type Rigid } from '../laying/gizmo';
import type { PickOutline } from './outlines';
import { round1 } from './placing';

/** An edge click inserts a point only when the pointer travelled no more than this. */
export const INSERT_TRAVEL_PX = 4;

/** The centre of the outlines' bounding box, at its bottom (mm). */
export function selectionPivot(outlines: readonly PickOutline[]): { x: number; y: number; z: number } | null {
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const o of outlines) {
    for (let i = 0; i < o.points.length; i += 3) {
      x0 = Math.min(x0, o.points[i]);
      x1 = Math.max(x1, o.points[i]);
      y0 = Math.min(y0, o.points[i + 1]);
      y1 = Math.max(y1, o.points[i + 1]);
      z0 = Math.min(z0, o.points[i + 2]);
    }
  }
  if (!Number.isFinite(x0)) return null;
  return { x: (x0 + x1) / 2, y: (y0 + y1) / 2, z: z0 };
}

const normalDegrees = (deg: number): number => {
  const d = ((deg % 360) + 360) % 360;
  return Math.round(d * 1000) / 1000 % 360;
};

export interface SceneryMove {
  id: number;
  position: { x: number; y: number };
  rotation: number;
}

/** An object's pose after a rigid move (turning about wherever the move turns). */
export function movedPose(object: Pick<SceneryObject, 'id' | 'position' | 'rotation'>, move: Rigid): SceneryMove {
  const p = applyRigid(move, object.position);
  return { id: object.id, position: { x: round1(p.x), y: round1(p.y) }, rotation: normalDegrees((object.rotation ?? 0) + (move.rot * 180) / Math.PI) };
}

/** What the end of a drag sends: every object whose pose changed. */
export function moveArgs(objects: readonly Pick<SceneryObject, 'id' | 'position' | 'rotation'>[], move: Rigid): SceneryMove[] {
  return objects
    .map((object) => ({ object, pose: movedPose(object, move) }))
    .filter(
      ({ object, pose }) =>
        pose.position.x !== round1(object.position.x) ||
        pose.position.y !== round1(object.position.y) ||
        pose.rotation !== normalDegrees(object.rotation ?? 0),
    )
    .map(({ pose }) => pose);
}

// --- point editing ---------------------------------------------------------------

export const roundPoint = (p: SceneryPoint): SceneryPoint => ({ x: round1(p.x), y: round1(p.y), z: round1(p.z ?? 0) });

/** The edges of a point list: consecutive pairs, and the closing one for an outline. */
export function edgeCount(points: readonly SceneryPoint[], closed: boolean): number {
  if (points.length < 2) return 0;
  return closed && points.length > 2 ? points.length : points.length - 1;
}

/** A point dragged to a new place (object frame); its height stays. */
export function movePoint(points: readonly SceneryPoint[], index: number, to: { x: number; y: number }): SceneryPoint[] {
  return points.map((p, i) => (i === index ? roundPoint({ x: to.x, y: to.y, z: p.z ?? 0 }) : roundPoint(p)));
}

/**
 * A point inserted on edge `edge` where it was clicked (object frame), its
 * height interpolated along the edge; null once the press travelled more than 4 px.
 */
export function insertOnEdge(points: readonly SceneryPoint[], edge: number, at: { x: number; y: number }, travelPx: number): SceneryPoint[] | null {
  if (travelPx > INSERT_TRAVEL_PX) return null;
  const a = points[edge];
  const b = points[(edge + 1) % points.length];
  if (!a || !b) return null;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((at.x - a.x) * dx + (at.y - a.y) * dy) / l2)) : 0;
  const za = a.z ?? 0;
  const zb = b.z ?? 0;
  const inserted = roundPoint({ x: a.x + t * dx, y: a.y + t * dy, z: za + t * (zb - za) });
  const out = points.map(roundPoint);
  out.splice(edge + 1, 0, inserted);
  return out;
}

export function insertMidpoint(points: readonly SceneryPoint[], edge: number): SceneryPoint[] | null {
  const a = points[edge];
  const b = points[(edge + 1) % points.length];
  if (!a || !b) return null;
  return insertOnEdge(points, edge, { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, 0);
}

/** A point removed while more than the minimum (2, 3 for an outline) remain; null otherwise. */
export function removePoint(points: readonly SceneryPoint[], index: number, closed: boolean): SceneryPoint[] | null {
  if (points.length <= (closed ? 3 : 2) || index < 0 || index >= points.length) return null;
  return points.filter((_, i) => i !== index).map(roundPoint);
}
