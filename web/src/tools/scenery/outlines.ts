// The outlines scenery objects are picked by, in world mm: areas the pointer
// may stand inside, and lines it may come near. House: its footprint at the
// foot and at the wall top; Tree: the crown circle at half height and the
// trunk circle at the foot; Forest: its outline on the ground (area) and at
// the trees' mean height (line); Road and River: the band of their width;
// Fence: the line at its foot and at its top; Lake: its outline.

import type { SceneryObject, SceneryPoint } from '../../bridge/types';
import { pointsOf } from './placing';

export interface PickOutline {
  /** x, y, z triples (mm). */
  points: Float64Array;
  area: boolean;
}

/** Where the ground is (mm), for objects that stand on the terrain; null off the grid. */
export type GroundAt = (x: number, y: number) => number | null;

const CROWN: Record<string, number> = { Bush: 0.55, Poplar: 0.15, Conifer: 0.24 };
export const crownRadius = (variant: string, height: number): number => height * (CROWN[variant] ?? 0.32);

/** p ↦ position + R(rotation)·p. */
export function toWorld(object: Pick<SceneryObject, 'position' | 'rotation'>, p: { x: number; y: number }): { x: number; y: number } {
  const a = ((object.rotation ?? 0) * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  return { x: object.position.x + p.x * c - p.y * s, y: object.position.y + p.x * s + p.y * c };
}

/** The inverse of `toWorld`: a world point in the object's frame. */
export function toLocal(object: Pick<SceneryObject, 'position' | 'rotation'>, p: { x: number; y: number }): { x: number; y: number } {
  const a = ((object.rotation ?? 0) * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  const dx = p.x - object.position.x;
  const dy = p.y - object.position.y;
  return { x: dx * c + dy * s, y: -dx * s + dy * c };
}

function triples(points: readonly { x: number; y: number; z: number }[]): Float64Array {
  const out = new Float64Array(points.length * 3);
  points.forEach((p, i) => {
    out[i * 3] = p.x;
    out[i * 3 + 1] = p.y;
    out[i * 3 + 2] = p.z;
  });
  return out;
}

function circle(cx: number, cy: number, z: number, r: number, n: number): Float64Array {
  const out: { x: number; y: number; z: number }[] = [];
  for (let i = 0; i < n; i += 1) {
    const a = (i / n) * Math.PI * 2;
    out.push({ x: cx + r * Math.cos(a), y: cy + r * Math.sin(a), z });
  }
  return triples(out);
}

/** A polyline widened to a band: its left side forward, its right side back. */
export function band(line: readonly { x: number; y: number; z: number }[], width: number): { x: number; y: number; z: number }[] {
  if (line.length < 2) return [];
  const half = width / 2;
  const left: { x: number; y: number; z: number }[] = [];
  const right: { x: number; y: number; z: number }[] = [];
  for (let i = 0; i < line.length; i += 1) {
    const a = line[Math.max(0, i - 1)];
    const b = line[Math.min(line.length - 1, i + 1)];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const length = Math.hypot(dx, dy) || 1;
    const nx = -dy / length;
    const ny = dx / length;
    left.push({ x: line[i].x + nx * half, y: line[i].y + ny * half, z: line[i].z });
    right.push({ x: line[i].x - nx * half, y: line[i].y - ny * half, z: line[i].z });
  }
  return [...left, ...right.reverse()];
}

/** The object's points in world mm, their heights from the ground when it stands on the terrain. */
export function worldPoints(object: SceneryObject, points: readonly SceneryPoint[], ground?: GroundAt): { x: number; y: number; z: number }[] {
  const follows = object.on_terrain === true && ground !== undefined;
  return points.map((p) => {
    const w = toWorld(object, p);
    return { ...w, z: follows ? (ground!(w.x, w.y) ?? 0) : (p.z ?? 0) };
  });
}

/** The height the object stands at: its altitude, or on the terrain the ground under it (its lowest sample for a house). */
export function baseHeight(object: SceneryObject, ground?: GroundAt): number {
  if (object.on_terrain !== true || !ground) return object.altitude ?? 0;
  const kind = object.kind;
  if (kind.type === 'House') {
    let low = Infinity;
    for (const fx of [-0.5, 0, 0.5]) {
      for (const fy of [-0.5, 0, 0.5]) {
        const w = toWorld(object, { x: fx * kind.width, y: fy * kind.depth });
        low = Math.min(low, ground(w.x, w.y) ?? 0);
      }
    }
    return low;
  }
  return ground(object.position.x, object.position.y) ?? 0;
}

/** How the view draws an object: its base height, and its line or outline in world mm as drawn. */
export interface DrawnPose {
  base: number;
  line: { x: number; y: number; z: number }[];
}

/** The outlines, at the heights the object is drawn at when its pose is given (else from its data and the ground). */
export function pickOutlines(object: SceneryObject, ground?: GroundAt, pose?: DrawnPose): PickOutline[] {
  const kind = object.kind;
  const line = (points: readonly SceneryPoint[]) => (pose ? pose.line : worldPoints(object, points, ground));
  const base = () => (pose ? pose.base : baseHeight(object, ground));
  switch (kind.type) {
    case 'House': {
      const foot = base();
      const top = foot + kind.floors * kind.floor_height;
      const corners = [
        { x: -kind.width / 2, y: -kind.depth / 2 },
        { x: kind.width / 2, y: -kind.depth / 2 },
        { x: kind.width / 2, y: kind.depth / 2 },
        { x: -kind.width / 2, y: kind.depth / 2 },
      ].map((p) => toWorld(object, p));
      return [
        { points: triples(corners.map((p) => ({ ...p, z: foot }))), area: true },
        { points: triples(corners.map((p) => ({ ...p, z: top }))), area: true },
      ];
    }
    case 'Tree': {
      const foot = base();
      const r = crownRadius(kind.variant, kind.height);
      const { x, y } = object.position;
      return [
        { points: circle(x, y, foot + kind.height / 2, r, 16), area: true },
        { points: circle(x, y, foot, 0.4 * r, 8), area: true },
      ];
    }
    case 'Forest': {
      const foot = line(kind.outline);
      const mean = (kind.min_height + kind.max_height) / 2;
      return [
        { points: triples(foot), area: true },
        { points: triples([...foot, foot[0]].filter(Boolean).map((p) => ({ ...p, z: p.z + mean }))), area: false },
      ];
    }
    case 'Road':
    case 'River': {
      const outline = band(line(kind.points), kind.width);
      return outline.length ? [{ points: triples(outline), area: true }] : [];
    }
    case 'Fence': {
      const foot = line(kind.points);
      return [
        { points: triples(foot), area: false },
        { points: triples(foot.map((p) => ({ ...p, z: p.z + kind.height }))), area: false },
      ];
    }
    case 'Lake': {
      const points = pose ? pose.line : worldPoints(object, kind.outline);
      const z = base();
      return [{ points: triples(points.map((p) => ({ ...p, z }))), area: true }];
    }
    default:
      return [];
  }
}

/** Whether the object has points to edit (a road, fence, river, forest or lake). */
export const hasPoints = (object: SceneryObject): boolean => pointsOf(object.kind) !== null;

/** A plan box (mm). */
export interface PlanBox {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

function planBox(outlines: readonly PickOutline[]): PlanBox | null {
  let box: PlanBox | null = null;
  for (const { points } of outlines) {
    for (let i = 0; i < points.length; i += 3) {
      const x = points[i];
      const y = points[i + 1];
      if (!box) box = { minX: x, minY: y, maxX: x, maxY: y };
      else {
        if (x < box.minX) box.minX = x;
        if (x > box.maxX) box.maxX = x;
        if (y < box.minY) box.minY = y;
        if (y > box.maxY) box.maxY = y;
      }
    }
  }
  return box;
}

const meets = (a: PlanBox, b: PlanBox) => a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;

/**
 * Objects' outlines kept from one pass to the next: an object's are made
 * again when its record changed, or when it stands on the relief and the
 * relief changed under its outlines (a brush stroke redoes the few objects
 * under the brush, not all of them). The ground an object stands on is
 * sampled inside its outlines, so their plan box is where a change reaches it.
 */
export class OutlineCache {
  private kept = new Map<number, { object: SceneryObject; outlines: PickOutline[]; box: PlanBox | null }>();
  private reliefAll = false;
  private relief: PlanBox | null = null;

  /** The relief changed inside a plan box (null: all of it, or the relief came or went); true when that reaches outlines kept. */
  reliefChanged(box: PlanBox | null): boolean {
    let reaches = false;
    for (const { object, box: own } of this.kept.values()) {
      if (object.on_terrain === true && (!box || !own || meets(own, box))) {
        reaches = true;
        break;
      }
    }
    if (!reaches) return false;
    if (!box) this.reliefAll = true;
    else if (!this.reliefAll)
      this.relief = this.relief
        ? { minX: Math.min(this.relief.minX, box.minX), minY: Math.min(this.relief.minY, box.minY), maxX: Math.max(this.relief.maxX, box.maxX), maxY: Math.max(this.relief.maxY, box.maxY) }
        : { ...box };
    return true;
  }

  /** The outlines of these objects, made with `make` where they are not up to date. */
  outlines(objects: Iterable<SceneryObject>, make: (object: SceneryObject) => PickOutline[]): Map<number, PickOutline[]> {
    const all = this.reliefAll;
    const relief = this.relief;
    this.reliefAll = false;
    this.relief = null;
    const next = new Map<number, { object: SceneryObject; outlines: PickOutline[]; box: PlanBox | null }>();
    const out = new Map<number, PickOutline[]>();
    for (const object of objects) {
      let entry = this.kept.get(object.id);
      const stale =
        !entry || entry.object !== object || (object.on_terrain === true && (all || (relief !== null && (entry.box === null || meets(entry.box, relief)))));
      if (stale) {
        const outlines = make(object);
        entry = { object, outlines, box: planBox(outlines) };
      }
      next.set(object.id, entry!);
      out.set(object.id, entry!.outlines);
    }
    this.kept = next;
    return out;
  }
}
