// The scenery library's presets as the side bar shows them: group, tool and
// icon. What each preset creates belongs to the scenery editor.

export type SceneryGroup = 'buildings' | 'vegetation' | 'roads' | 'fences' | 'water';
export type SceneryToolKind = 'place' | 'polyline' | 'outline';

export const SCENERY_GROUPS: SceneryGroup[] = ['buildings', 'vegetation', 'roads', 'fences', 'water'];

export interface SceneryPreset {
  id: string;
  group: SceneryGroup;
  tool: SceneryToolKind;
}

export const SCENERY_PRESETS: SceneryPreset[] = [
  { id: 'house_small', group: 'buildings', tool: 'place' },
  { id: 'house_town', group: 'buildings', tool: 'place' },
  { id: 'shed', group: 'buildings', tool: 'place' },
  { id: 'tree_conifer', group: 'vegetation', tool: 'place' },
  { id: 'tree_deciduous', group: 'vegetation', tool: 'place' },
  { id: 'tree_poplar', group: 'vegetation', tool: 'place' },
  { id: 'bush', group: 'vegetation', tool: 'place' },
  { id: 'forest', group: 'vegetation', tool: 'outline' },
  { id: 'road_asphalt', group: 'roads', tool: 'polyline' },
  { id: 'road_dirt', group: 'roads', tool: 'polyline' },
  { id: 'fence_wood', group: 'fences', tool: 'polyline' },
  { id: 'fence_picket', group: 'fences', tool: 'polyline' },
  { id: 'fence_wire', group: 'fences', tool: 'polyline' },
  { id: 'wall', group: 'fences', tool: 'polyline' },
  { id: 'hedge', group: 'fences', tool: 'polyline' },
  { id: 'river', group: 'water', tool: 'polyline' },
  { id: 'stream', group: 'water', tool: 'polyline' },
  { id: 'lake', group: 'water', tool: 'outline' },
];
