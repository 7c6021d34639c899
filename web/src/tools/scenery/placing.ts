// Placing and drawing scenery as plain decisions: the ghost's rotation keys,
// the working level's say on altitude and terrain, the points a drawing
// collects and what is sent to create the object. Lengths in mm.

import type { SceneryKind, SceneryPoint } from '../../bridge/types';
import { isGroundAltitude } from '../../lib/levels';

/** A press released within this many pixels of where it started places the preset. */
export const PLACE_CLICK_TRAVEL_PX = 5;
/** A click this close to the last point adds nothing. */
export const SAME_POINT_MM = 0.5;
export const SNAP_STEP_DEG = 15;

export const round1 = (mm: number): number => Math.round(mm * 10) / 10;

/** R turns by 15° (Alt: 5°), Shift the other way; always within [0, 360). */
export function rotateStep(rotation: number, keys: { alt: boolean; shift: boolean }): number {
  const step = (keys.alt ? 5 : 15) * (keys.shift ? -1 : 1);
  return (((rotation + step) % 360) + 360) % 360;
}

/** Where new scenery stands: on the ground (on the terrain) or at the working level's altitude. */
export interface Placement {
  altitude: number;
  onTerrain: boolean;
}

/** No working level, or one within 0.5 mm of 0, is the ground. */
export function placementAt(workingAltitude: number | null): Placement {
  if (workingAltitude === null || isGroundAltitude(workingAltitude)) return { altitude: 0, onTerrain: true };
  return { altitude: workingAltitude, onTerrain: false };
}

export interface CreateArgs {
  kind: SceneryKind;
  position: { x: number; y: number };
  rotation: number;
  altitude: number;
  onTerrain: boolean;
}

export function placeArgs(kind: SceneryKind, at: { x: number; y: number }, rotation: number, workingAltitude: number | null): CreateArgs {
  const { altitude, onTerrain } = placementAt(workingAltitude);
  return { kind, position: { x: round1(at.x), y: round1(at.y) }, rotation, altitude, onTerrain };
}

// --- drawing ---------------------------------------------------------------------

export type DrawTool = 'polyline' | 'outline';

export const minimumPoints = (tool: DrawTool): number => (tool === 'outline' ? 3 : 2);

/** The point a click gives: rounded, and with Shift on a 15° step from the last point (the distance kept). */
export function drawnPoint(points: readonly { x: number; y: number }[], at: { x: number; y: number }, shift: boolean): { x: number; y: number } {
  const last = points[points.length - 1];
  if (!shift || !last) return { x: round1(at.x), y: round1(at.y) };
  const dx = at.x - last.x;
  const dy = at.y - last.y;
  const length = Math.hypot(dx, dy);
  const step = (SNAP_STEP_DEG * Math.PI) / 180;
  const angle = Math.round(Math.atan2(dy, dx) / step) * step;
  return { x: round1(last.x + length * Math.cos(angle)), y: round1(last.y + length * Math.sin(angle)) };
}

/** The points after a click; unchanged when it lands within 0.5 mm of the last one. */
export function addPoint(points: readonly { x: number; y: number }[], at: { x: number; y: number }, shift: boolean): { x: number; y: number }[] {
  const point = drawnPoint(points, at, shift);
  const last = points[points.length - 1];
  if (last && Math.hypot(point.x - last.x, point.y - last.y) <= SAME_POINT_MM) return [...points];
  return [...points, point];
}

export function polylineLength(points: readonly { x: number; y: number }[], closed = false): number {
  let length = 0;
  for (let i = 1; i < points.length; i += 1) length += Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  if (closed && points.length > 2) {
    const a = points[points.length - 1];
    length += Math.hypot(points[0].x - a.x, points[0].y - a.y);
  }
  return length;
}

/** The kind with its points (Road, Fence, River) or outline (Forest, Lake) replaced. */
export function withPoints(kind: SceneryKind, points: SceneryPoint[]): SceneryKind {
  switch (kind.type) {
    case 'Forest':
    case 'Lake':
      return { ...kind, outline: points };
    case 'Road':
    case 'Fence':
    case 'River':
      return { ...kind, points };
    default:
      return kind;
  }
}

/** The points of a kind that has them, else null. */
export function pointsOf(kind: SceneryKind): SceneryPoint[] | null {
  switch (kind.type) {
    case 'Forest':
    case 'Lake':
      return kind.outline;
    case 'Road':
    case 'Fence':
    case 'River':
      return kind.points;
    default:
      return null;
  }
}

export const isOutlineKind = (kind: SceneryKind): boolean => kind.type === 'Forest' || kind.type === 'Lake';

/**
 * What a finished drawing sends, or null with too few points: the object at
 * the first point, turned 0, its points relative to it at the ground (0) or
 * the working altitude.
 */
export function drawArgs(kind: SceneryKind, tool: DrawTool, points: readonly { x: number; y: number }[], workingAltitude: number | null): CreateArgs | null {
  if (points.length < minimumPoints(tool)) return null;
  const { onTerrain } = placementAt(workingAltitude);
  const z = onTerrain ? 0 : (workingAltitude ?? 0);
  const first = points[0];
  const relative = points.map((p) => ({ x: round1(p.x - first.x), y: round1(p.y - first.y), z }));
  return { kind: withPoints(kind, relative), position: { x: round1(first.x), y: round1(first.y) }, rotation: 0, altitude: 0, onTerrain };
}
