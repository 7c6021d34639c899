import { describe, expect, it } from 'vitest';
import type { SceneryKind, SceneryObject, TreeVariant } from '../../bridge/types';
import { presetKind } from '../../lib/scenery/presets';
import { applyHeightChoice, heightChoiceOf, kindError, toggleVariant } from './sceneryForm';

const levels = [{ id: 7, name: 'Upper', altitude: 60 }];
const road = (zs: number[], extra: Partial<SceneryObject> = {}): SceneryObject => ({
  id: 1,
  position: { x: 0, y: 0 },
  kind: { type: 'Road', width: 50, points: zs.map((z, i) => ({ x: i === 3 ? 300 : i * 100, y: 0, z })) },
  ...extra,
});

describe('height choice', () => {
  it.each([
    { name: 'on the terrain', object: road([5, 9], { on_terrain: true }), choice: { type: 'terrain' } },
    { name: 'all at a level', object: road([60.3, 60.3, 60.3]), choice: { type: 'level', id: 7 } },
    { name: 'all at one free height', object: road([12, 12]), choice: { type: 'free', height: 12 } },
    { name: 'a slope along the length', object: road([0, 10.1, 20]), choice: { type: 'slope', start: 0, end: 20 } },
    { name: 'a slope off by 0.11 mm', object: road([0, 10.11, 20]), choice: { type: 'slope' } },
    { name: 'off the slope by more', object: road([0, 10.2, 20]), choice: { type: 'perPoint', heights: [0, 10.2, 20] } },
    { name: 'a house at a level', object: { id: 2, position: { x: 0, y: 0 }, altitude: 59.8, kind: presetKind('shed', 'HO', 1)! }, choice: { type: 'level', id: 7 } },
    { name: 'a house at another height', object: { id: 2, position: { x: 0, y: 0 }, altitude: 30, kind: presetKind('shed', 'HO', 1)! }, choice: { type: 'free', height: 30 } },
  ])('$name', ({ object, choice }) => {
    expect(heightChoiceOf(object, levels)).toMatchObject(choice);
  });

  it('a slope spreads the heights by the length along the line', () => {
    const out = applyHeightChoice(road([0, 0, 0, 0], { on_terrain: true }), { type: 'slope', start: 10, end: 40 });
    expect(out.on_terrain).toBe(false);
    expect(out.kind.type === 'Road' && out.kind.points.map((p) => p.z)).toEqual([10, 20, 30, 40]);
  });
});

describe('panel ranges', () => {
  const house = presetKind('house_small', 'HO', 1) as Extract<SceneryKind, { type: 'House' }>;
  const forest = { ...(presetKind('forest', 'HO', 1) as Extract<SceneryKind, { type: 'Forest' }>), outline: [{ x: 0, y: 0 }, { x: 9, y: 0 }, { x: 0, y: 9 }] };
  it.each([
    { name: 'floors 61', kind: { ...house, floors: 61 }, error: 'scenery.error.invalid_floors' },
    { name: 'floors 2.5', kind: { ...house, floors: 2.5 }, error: 'scenery.error.invalid_floors' },
    { name: 'floors 60', kind: { ...house, floors: 60 }, error: null },
    { name: 'width 0.9', kind: { ...house, width: 0.9 }, error: 'scenery.error.invalid_size' },
    { name: 'pitch 76', kind: { ...house, roof_pitch: 76 }, error: 'scenery.error.invalid_roof_pitch' },
    { name: 'pitch 76 on a flat roof', kind: { ...house, roof: 'Flat' as const, roof_pitch: 76 }, error: null },
    { name: 'density 0.05', kind: { ...forest, density: 0.05 }, error: 'scenery.error.invalid_density' },
    { name: 'density 1000', kind: { ...forest, density: 1000 }, error: null },
    { name: 'forest of two corners', kind: { ...forest, outline: forest.outline.slice(0, 2) }, error: 'scenery.error.invalid_points' },
    { name: 'water depth 0.05', kind: { type: 'Lake' as const, outline: forest.outline, depth: 0.05, color: '#00f' }, error: 'scenery.error.invalid_size' },
  ])('$name → $error', ({ kind, error }) => {
    expect(kindError(kind as SceneryKind)).toBe(error);
  });

  it.each([
    { variants: ['Conifer', 'Deciduous'], variant: 'Conifer', on: false, expected: ['Deciduous'] },
    { variants: ['Deciduous'], variant: 'Deciduous', on: false, expected: ['Deciduous'] },
    { variants: ['Bush'], variant: 'Conifer', on: true, expected: ['Conifer', 'Bush'] },
  ])('switching $variant to $on among $variants', ({ variants, variant, on, expected }) => {
    expect(toggleVariant(variants as TreeVariant[], variant as TreeVariant, on)).toEqual(expected);
  });
});
