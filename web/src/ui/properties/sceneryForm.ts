// The scenery panels' rules apart from React: which height choice the data
// shows, the heights a choice gives, the ranges a form must keep and the
// forest's variant switches.

import type { SceneryKind, SceneryObject, SceneryPoint, TreeVariant } from '../../bridge/types';
import { sameAltitude, type Level } from '../../lib/levels';
import { pointsOf, round1, withPoints } from '../../tools/scenery/placing';

/** Heights within this of the straight rise count as a slope. */
export const SLOPE_TOLERANCE_MM = 0.11;

export type HeightChoice =
  | { type: 'terrain' }
  | { type: 'level'; id: number; height: number }
  | { type: 'free'; height: number }
  | { type: 'slope'; start: number; end: number }
  | { type: 'perPoint'; heights: number[] };

const levelAt = (height: number, levels: readonly Level[]): Level | undefined => levels.find((level) => sameAltitude(level.altitude, height));

/** One height: a level when one is at it, else a free height. */
function single(height: number, levels: readonly Level[]): HeightChoice {
  const level = levelAt(height, levels);
  return level ? { type: 'level', id: level.id, height: level.altitude } : { type: 'free', height };
}

/** How far along the line each point lies, from 0 at the first to 1 at the last (evenly when the line has no length). */
function fractions(points: readonly { x: number; y: number }[]): number[] {
  const along = [0];
  for (let i = 1; i < points.length; i += 1) along.push(along[i - 1] + Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y));
  const total = along[along.length - 1];
  return along.map((d, i) => (total > 0 ? d / total : points.length > 1 ? i / (points.length - 1) : 0));
}

/** The choice the stored object shows: on the terrain; one height (a level or free); a slope; else per point. */
export function heightChoiceOf(object: SceneryObject, levels: readonly Level[]): HeightChoice {
  if (object.on_terrain) return { type: 'terrain' };
  const points = pointsOf(object.kind);
  if (!points) return single(object.altitude ?? 0, levels);
  const heights = points.map((p) => p.z ?? 0);
  if (heights.length === 0 || heights.every((h) => h === heights[0])) return single(heights[0] ?? 0, levels);
  const start = heights[0];
  const end = heights[heights.length - 1];
  const at = fractions(points);
  if (heights.every((h, i) => Math.abs(h - (start + (end - start) * at[i])) <= SLOPE_TOLERANCE_MM)) return { type: 'slope', start, end };
  return { type: 'perPoint', heights };
}

/** Heights rising linearly along the line from `start` to `end`, to 0.1 mm. */
export function slopeHeights(points: readonly { x: number; y: number }[], start: number, end: number): number[] {
  return fractions(points).map((t) => round1(start + (end - start) * t));
}

/** The object as a height choice leaves it. */
export function applyHeightChoice(object: SceneryObject, choice: HeightChoice): SceneryObject {
  const points = pointsOf(object.kind);
  const onTerrain = choice.type === 'terrain';
  if (!points) {
    const altitude = choice.type === 'level' || choice.type === 'free' ? choice.height : 0;
    return { ...object, on_terrain: onTerrain, altitude };
  }
  let heights: number[];
  switch (choice.type) {
    case 'terrain':
      heights = points.map(() => 0);
      break;
    case 'level':
    case 'free':
      heights = points.map(() => choice.height);
      break;
    case 'slope':
      heights = slopeHeights(points, choice.start, choice.end);
      break;
    case 'perPoint':
      heights = points.map((p, i) => choice.heights[i] ?? p.z ?? 0);
      break;
  }
  const next: SceneryPoint[] = points.map((p, i) => ({ x: p.x, y: p.y, z: round1(heights[i]) }));
  return { ...object, on_terrain: onTerrain, altitude: 0, kind: withPoints(object.kind, next) };
}

/** The first range the kind breaks, as an error key; null when it keeps them all. */
export function kindError(kind: SceneryKind): string | null {
  const atLeast = (value: number, min: number) => Number.isFinite(value) && value >= min;
  switch (kind.type) {
    case 'House':
      if (!atLeast(kind.width, 1) || !atLeast(kind.depth, 1) || !atLeast(kind.floor_height, 1)) return 'scenery.error.invalid_size';
      if (!Number.isInteger(kind.floors) || kind.floors < 1 || kind.floors > 60) return 'scenery.error.invalid_floors';
      if (kind.roof !== 'Flat' && !(kind.roof_pitch >= 0 && kind.roof_pitch <= 75)) return 'scenery.error.invalid_roof_pitch';
      return null;
    case 'Tree':
      return atLeast(kind.height, 1) ? null : 'scenery.error.invalid_size';
    case 'Forest':
      if (!(kind.density >= 0.1 && kind.density <= 1000)) return 'scenery.error.invalid_density';
      if (!atLeast(kind.min_height, 1) || !atLeast(kind.max_height, 1)) return 'scenery.error.invalid_size';
      if (kind.variants.length === 0) return 'scenery.error.no_variant';
      return kind.outline.length < 3 ? 'scenery.error.invalid_points' : null;
    case 'Road':
      if (!atLeast(kind.width, 1)) return 'scenery.error.invalid_size';
      return kind.points.length < 2 ? 'scenery.error.invalid_points' : null;
    case 'Fence':
      if (!atLeast(kind.height, 1) || !atLeast(kind.post_spacing, 1)) return 'scenery.error.invalid_size';
      return kind.points.length < 2 ? 'scenery.error.invalid_points' : null;
    case 'River':
      if (!atLeast(kind.width, 1) || !atLeast(kind.depth, 0.1)) return 'scenery.error.invalid_size';
      return kind.points.length < 2 ? 'scenery.error.invalid_points' : null;
    case 'Lake':
      if (!atLeast(kind.depth, 0.1)) return 'scenery.error.invalid_size';
      return kind.outline.length < 3 ? 'scenery.error.invalid_points' : null;
    default:
      return null;
  }
}

export const TREE_VARIANTS: TreeVariant[] = ['Conifer', 'Deciduous', 'Poplar', 'Bush'];

/** A forest's variants with one switched; the last one left stays on. */
export function toggleVariant(variants: readonly TreeVariant[], variant: TreeVariant, on: boolean): TreeVariant[] {
  if (on) return TREE_VARIANTS.filter((v) => v === variant || variants.includes(v));
  if (variants.length <= 1 && variants.includes(variant)) return [...variants];
  return variants.filter((v) => v !== variant);
}

export const ROAD_SURFACES = { Asphalt: '#4b4f55', Dirt: '#9a7b55', Cobble: '#7d7468' } as const;
export type RoadSurface = keyof typeof ROAD_SURFACES;

/** A road's surface: the one whose colour it has, else none. */
export function surfaceOf(color: string | undefined): RoadSurface | null {
  const c = (color ?? '').toLowerCase();
  return (Object.keys(ROAD_SURFACES) as RoadSurface[]).find((s) => ROAD_SURFACES[s] === c) ?? null;
}

/** A colour a colour input can show: "#rrggbb" from "#rgb" or "#rrggbb", else the fallback. */
export function inputColour(text: string | undefined, fallback: string): string {
  const c = (text ?? '').trim().toLowerCase();
  if (/^#[0-9a-f]{6}$/.test(c)) return c;
  if (/^#[0-9a-f]{3}$/.test(c)) return `#${c[1]}${c[1]}${c[2]}${c[2]}${c[3]}${c[3]}`;
  return fallback;
}

/** Whether two objects differ in anything the form edits. */
export function sameObject(a: SceneryObject, b: SceneryObject): boolean {
  return JSON.stringify(normal(a)) === JSON.stringify(normal(b));
}

function normal(o: SceneryObject) {
  return { name: o.name ?? '', position: o.position, rotation: o.rotation ?? 0, altitude: o.altitude ?? 0, on_terrain: o.on_terrain ?? false, kind: o.kind };
}
