import { describe, expect, it } from 'vitest';
import type { SceneryObject } from '../../bridge/types';
import { SCENERY_PRESETS } from '../../ui/sidebar/scenery';
import { kindColours, safeColour } from './colour';
import { forestDensity, modelMm, presetKind, roadSurface } from './presets';

describe('model sizes', () => {
  it.each([
    ['HO', 9, 103.4],
    ['HO', 7, 80.5],
    ['HO', 2.8, 32.2],
    ['N', 9, 56.3],
    ['N', 7, 43.8],
    ['Z', 6, 27.3],
    [null, 9, 103.4],
    ['G', 9, 103.4],
  ])('%s: %d m is %d mm', (scale, metres, mm) => {
    expect(modelMm(metres, scale)).toBe(mm);
  });

  it('sizes a preset for the scale, HO when unknown', () => {
    expect(presetKind('house_small', 'HO', 7)).toMatchObject({ type: 'House', width: 103.4, depth: 80.5, floors: 2, floor_height: 32.2, roof: 'Gable', roof_pitch: 40 });
    expect(presetKind('house_small', 'N', 7)).toMatchObject({ width: 56.3, depth: 43.8 });
    expect(presetKind('house_small', undefined, 7)).toEqual(presetKind('house_small', 'HO', 7));
    expect(presetKind('tree_conifer', 'HO', 1234)).toEqual({ type: 'Tree', variant: 'Conifer', height: 172.4, color: '#2f5a32', seed: 1234 });
    expect(presetKind('no_such_preset', 'HO', 1)).toBeNull();
  });

  it('gives every library tile a kind its tool can make', () => {
    const kinds: Record<string, string[]> = { place: ['House', 'Tree'], polyline: ['Road', 'Fence', 'River'], outline: ['Forest', 'Lake'] };
    for (const preset of SCENERY_PRESETS) {
      const kind = presetKind(preset.id, 'HO', 5);
      expect(kind, preset.id).not.toBeNull();
      expect(kinds[preset.tool], preset.id).toContain(kind!.type);
    }
  });

  it.each([
    ['HO', 210],
    ['N', 711],
    ['Z', 1000],
  ])('a forest in %s starts at %d trees per m²', (scale, density) => {
    expect(forestDensity(scale)).toBe(density);
    expect(presetKind('forest', scale, 3)).toMatchObject({ density, variants: ['Conifer', 'Deciduous'] });
  });

  it('knows a road surface by its colour only', () => {
    expect(roadSurface('#4B4F55')).toBe('Asphalt');
    expect(roadSurface('#9a7b55')).toBe('Dirt');
    expect(roadSurface('#123456')).toBeNull();
  });
});

describe('colour guard', () => {
  it.each([
    ['#abc', '#aabbcc'],
    ['#A0442C', '#a0442c'],
    ['red', 'FALLBACK'],
    ['#12345', 'FALLBACK'],
    ['#1234567', 'FALLBACK'],
    ['#ggg', 'FALLBACK'],
    ['#fff;background:url(x)', 'FALLBACK'],
    [' #ffffff', 'FALLBACK'],
    ['', 'FALLBACK'],
    [null, 'FALLBACK'],
    [42, 'FALLBACK'],
  ])('%j is drawn as %s', (text, expected) => {
    expect(safeColour(text, 'FALLBACK')).toBe(expected);
  });

  it("draws a bad colour in the kind's default", () => {
    const house = presetKind('house_small', 'HO', 1) as Extract<SceneryObject['kind'], { type: 'House' }>;
    expect(kindColours({ ...house, wall_color: 'expression(alert(1))', roof_color: '#0f0' })).toEqual({ main: '#e8dcc4', roof: '#00ff00' });
    expect(kindColours({ type: 'Tree', variant: 'Poplar', height: 10, color: 'green' }).main).toBe('#56803a');
    expect(kindColours({ type: 'Lake', outline: [], depth: 2, color: 'blue' }).main).toBe('#3f7f9c');
  });
});
