// What each preset of the scenery library creates: prototype sizes turned
// into model millimetres with the project's scale, and the kind a new object
// of that preset starts with.

import type { Scale, SceneryKind } from '../../bridge/types';
import { scaleFactor } from '../format';

/** A prototype length (metres) as a model length (mm, to 0.1 mm); HO when the scale is unknown. */
export function modelMm(metres: number, scale: Scale | string | null | undefined): number {
  return Math.round(((metres * 1000) / scaleFactor(scale)) * 10) / 10;
}

/** A forest's default density (trees per m²): one tree per 6 m of prototype, at most 1000. */
export function forestDensity(scale: Scale | string | null | undefined): number {
  const t = modelMm(6, scale) / 1000;
  return Math.min(1000, Math.round(1 / (t * t)));
}

/** Seeds are integers in [0, 2147483647). */
export const SEED_LIMIT = 2147483647;
export const randomSeed = (random: () => number = Math.random): number => Math.floor(random() * SEED_LIMIT) % SEED_LIMIT;

export const ROAD_SURFACES = { Asphalt: '#4b4f55', Dirt: '#9a7b55', Cobble: '#7d7468' } as const;
export type RoadSurface = keyof typeof ROAD_SURFACES;

/** The surface whose colour a road has; null for a colour of its own. */
export function roadSurface(color: string | null | undefined): RoadSurface | null {
  const text = (color ?? '').toLowerCase();
  for (const [name, value] of Object.entries(ROAD_SURFACES)) if (value === text) return name as RoadSurface;
  return null;
}

/**
 * The kind a new object of a preset starts with, sized for the scale; null
 * for an id that is no preset. Drawn kinds start without points: the drawing
 * tool adds them.
 */
export function presetKind(id: string, scale: Scale | string | null | undefined, seed: number): SceneryKind | null {
  const mm = (metres: number) => modelMm(metres, scale);
  const house = (width: number, depth: number, floors: number, floorHeight: number, roof: 'Gable' | 'Hip', pitch: number, wall: string, roofColour: string): SceneryKind => ({
    type: 'House',
    width: mm(width),
    depth: mm(depth),
    floors,
    floor_height: mm(floorHeight),
    roof,
    roof_pitch: pitch,
    wall_color: wall,
    roof_color: roofColour,
  });
  const tree = (variant: 'Conifer' | 'Deciduous' | 'Poplar' | 'Bush', height: number, color: string): SceneryKind => ({ type: 'Tree', variant, height: mm(height), color, seed });
  const fence = (style: 'Wood' | 'Picket' | 'Wire' | 'Wall' | 'Hedge', height: number, spacing: number): SceneryKind => ({
    type: 'Fence',
    points: [],
    style,
    height: mm(height),
    post_spacing: mm(spacing),
  });
  switch (id) {
    case 'house_small':
      return house(9, 7, 2, 2.8, 'Gable', 40, '#e8dcc4', '#a0442c');
    case 'house_town':
      return house(12, 10, 4, 3, 'Hip', 35, '#d8c8a8', '#5a5a62');
    case 'shed':
      return house(18, 10, 1, 5, 'Gable', 20, '#8a5a3c', '#6e6e6e');
    case 'tree_conifer':
      return tree('Conifer', 15, '#2f5a32');
    case 'tree_deciduous':
      return tree('Deciduous', 12, '#4a7a36');
    case 'tree_poplar':
      return tree('Poplar', 20, '#56803a');
    case 'bush':
      return tree('Bush', 2, '#4f7d3a');
    case 'forest':
      return { type: 'Forest', outline: [], density: forestDensity(scale), variants: ['Conifer', 'Deciduous'], min_height: mm(10), max_height: mm(18), seed };
    case 'road_asphalt':
      return { type: 'Road', points: [], width: mm(6), color: ROAD_SURFACES.Asphalt, smooth: true, center_line: 'Dashed', edge_lines: false };
    case 'road_dirt':
      return { type: 'Road', points: [], width: mm(3.5), color: ROAD_SURFACES.Dirt, smooth: true, center_line: 'None', edge_lines: false };
    case 'fence_wood':
      return fence('Wood', 1.2, 2.5);
    case 'fence_picket':
      return fence('Picket', 1, 2);
    case 'fence_wire':
      return fence('Wire', 1.4, 3);
    case 'wall':
      return fence('Wall', 2, 4);
    case 'hedge':
      return fence('Hedge', 1.5, 2);
    case 'river':
      return { type: 'River', points: [], width: mm(12), depth: mm(1.5), color: '#3f7f9c', smooth: true };
    case 'stream':
      return { type: 'River', points: [], width: mm(3), depth: mm(0.6), color: '#3f7f9c', smooth: true };
    case 'lake':
      return { type: 'Lake', outline: [], depth: mm(2.5), color: '#3f7f9c', smooth: true };
    default:
      return null;
  }
}
