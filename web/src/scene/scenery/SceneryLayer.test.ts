import { describe, expect, it } from 'vitest';
import type { SceneryObject } from '../../bridge/types';
import { presetKind } from '../../lib/scenery/presets';
import type { SceneryVisibility } from '../../lib/scenery/visibility';
import { GHOST_ID, previewOpacity, readPreview, sceneryToDraw } from './SceneryLayer';

const tree = (id: number, altitude = 0): SceneryObject => ({ id, position: { x: id * 100, y: 0 }, altitude, kind: presetKind('tree_poplar', 'HO', id)! });
const entities = { 1: tree(1), 2: tree(2), 3: tree(3, 100) };
const view = (over: Partial<SceneryVisibility> = {}): SceneryVisibility => ({ shown: true, levels: [{ id: 9, name: 'upper', altitude: 100 }], hidden: new Set(), hideGroundObjects: false, ...over });

describe('what the layer draws', () => {
  it('draws the panel preview in place of the object it edits, the same record while it lasts', () => {
    const preview = readPreview({ ...tree(2), position: { x: 555, y: 5 } });
    const first = sceneryToDraw(entities, preview, view());
    expect(first.objects.map((o) => [o.id, o.position.x])).toEqual([[1, 100], [2, 555], [3, 300]]);
    expect(first.ghostObjects).toEqual([]);
    const again = sceneryToDraw({ ...entities, 1: tree(1) }, preview, view());
    expect(again.objects[1]).toBe(first.objects[1]);
  });

  it('judges the preview where it stands: moved onto a hidden level, it is hidden', () => {
    const preview = readPreview({ ...tree(2), altitude: 100 });
    expect(sceneryToDraw(entities, preview, view({ hidden: new Set([9]) })).objects.map((o) => o.id)).toEqual([1]);
  });

  it('draws a preview without an id as the ghost, and nothing while scenery is hidden', () => {
    const { id: _, ...fresh } = tree(7);
    const preview = readPreview(fresh);
    const drawn = sceneryToDraw(entities, preview, view());
    expect(drawn.objects).toHaveLength(3);
    expect(drawn.ghostObjects.map((o) => o.id)).toEqual([GHOST_ID]);
    expect(sceneryToDraw(entities, preview, view({ shown: false }))).toEqual({ objects: [], ghostObjects: [] });
  });

  it.each([
    ['house_small', 0.55],
    ['bush', 0.55],
    ['road_asphalt', 0.5],
    ['lake', 0.5],
    [null, 0.5],
  ])('a new object of %s is previewed at opacity %d', (tool, opacity) => {
    expect(previewOpacity(tool)).toBe(opacity);
  });

  it.each([
    ['no kind', { position: { x: 0, y: 0 } }],
    ['no position', { kind: { type: 'Tree' } }],
    ['a position not a number', { kind: { type: 'Tree' }, position: { x: 'a', y: 0 } }],
    ['a text', 'house'],
  ])('ignores a preview with %s', (_, value) => {
    expect(readPreview(value)).toBeNull();
  });
});
