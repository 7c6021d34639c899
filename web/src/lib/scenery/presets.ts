// What each preset of the scenery library creates: its kind with the
// prototype's sizes turned into model millimetres for the project's scale.

import type { FenceStyle, SceneryKind, TreeVariant } from '../../bridge/types';
import { scaleFactor } from '../format';

/** A prototype length (m) in model mm, to 0.1 mm; HO when the scale is unknown. */
export function modelMm(metres: number, scale: string | null | undefined): number {
  return Math.round(((metres * 1000) / scaleFactor(scale)) * 10) / 10;
}

/** Trees per m² of model: one per 6 prototype metres square, at most 1000. */
export function forestDensity(scale: string | null | undefined): number {
  const t = modelMm(6, scale) / 1000;
  return Math.min(1000, Math.round(1 / (t * t)));
}

export const SEED_LIMIT = 2147483647;

export function randomSeed(random: () => number = Math.random): number {
  return Math.min(SEED_LIMIT - 1, Math.floor(random() * SEED_LIMIT));
}

const house = (width: number, depth: number, floors: number, floorHeight: number, roof: 'Gable' | 'Hip', pitch: number, wall: string, roofColour: string) =>
  (scale: string | null | undefined): SceneryKind => ({
    type: 'House',
    width: modelMm(width, scale),
    depth: modelMm(depth, scale),
    floors,
    floor_height: modelMm(floorHeight, scale),
    roof,
    roof_pitch: pitch,
    wall_color: wall,
    roof_color: roofColour,
  });

const tree = (variant: TreeVariant, height: number, color: string) =>
  (scale: string | null | undefined, seed: number): SceneryKind => ({ type: 'Tree', variant, height: modelMm(height, scale), color, seed });

const road = (width: number, color: string, line: 'Dashed' | 'None') =>
  (scale: string | null | undefined): SceneryKind => ({
    type: 'Road',
    points: [],
    width: modelMm(width, scale),
    color,
    smooth: true,
    center_line: line,
    edge_lines: false,
  });

const fence = (style: FenceStyle, height: number, spacing: number) =>
  (scale: string | null | undefined): SceneryKind => ({
    type: 'Fence',
    points: [],
    style,
    height: modelMm(height, scale),
    post_spacing: modelMm(spacing, scale),
  });

const river = (width: number, depth: number) =>
  (scale: string | null | undefined): SceneryKind => ({
    type: 'River',
    points: [],
    width: modelMm(width, scale),
    depth: modelMm(depth, scale),
    color: '#3f7f9c',
    smooth: true,
  });

type Maker = (scale: string | null | undefined, seed: number) => SceneryKind;

export const PRESET_KINDS: Record<string, Maker> = {
  house_small: house(9, 7, 2, 2.8, 'Gable', 40, '#e8dcc4', '#a0442c'),
  house_town: house(12, 10, 4, 3, 'Hip', 35, '#d8c8a8', '#5a5a62'),
  shed: house(18, 10, 1, 5, 'Gable', 20, '#8a5a3c', '#6e6e6e'),
  tree_conifer: tree('Conifer', 15, '#2f5a32'),
  tree_deciduous: tree('Deciduous', 12, '#4a7a36'),
  tree_poplar: tree('Poplar', 20, '#56803a'),
  bush: tree('Bush', 2, '#4f7d3a'),
  forest: (scale, seed) => ({
    type: 'Forest',
    outline: [],
    density: forestDensity(scale),
    variants: ['Conifer', 'Deciduous'],
    min_height: modelMm(10, scale),
    max_height: modelMm(18, scale),
    seed,
  }),
  road_asphalt: road(6, '#4b4f55', 'Dashed'),
  road_dirt: road(3.5, '#9a7b55', 'None'),
  fence_wood: fence('Wood', 1.2, 2.5),
  fence_picket: fence('Picket', 1, 2),
  fence_wire: fence('Wire', 1.4, 3),
  wall: fence('Wall', 2, 4),
  hedge: fence('Hedge', 1.5, 2),
  river: river(12, 1.5),
  stream: river(3, 0.6),
  lake: (scale) => ({ type: 'Lake', outline: [], depth: modelMm(2.5, scale), color: '#3f7f9c', smooth: true }),
};

/** The kind a preset creates (points empty), or null for an unknown id. */
export function presetKind(id: string, scale: string | null | undefined, seed: number): SceneryKind | null {
  const make = PRESET_KINDS[id];
  return make ? make(scale, seed) : null;
}

export const ROAD_SURFACES = { Asphalt: '#4b4f55', Dirt: '#9a7b55', Cobble: '#7d7468' } as const;
export type RoadSurface = keyof typeof ROAD_SURFACES;

/** The surface whose colour a road has; null for a colour of its own. */
export function roadSurface(color: string | null | undefined): RoadSurface | null {
  const text = (color ?? '').toLowerCase();
  for (const [name, value] of Object.entries(ROAD_SURFACES)) if (value === text) return name as RoadSurface;
  return null;
}
