import { describe, expect, it } from 'vitest';
import { presetKind } from '../../lib/scenery/presets';
import { addPoint, drawArgs, placeArgs, rotateStep } from './placing';

describe('presets', () => {
  it.each([
    { scale: 'HO', width: 103.4, depth: 80.5, floor: 32.2 },
    { scale: null, width: 103.4, depth: 80.5, floor: 32.2 },
    { scale: 'N', width: 56.3, depth: 43.8, floor: 17.5 },
  ])('a small house in $scale is $width × $depth mm', ({ scale, width, depth, floor }) => {
    expect(presetKind('house_small', scale, 1)).toMatchObject({ type: 'House', width, depth, floors: 2, floor_height: floor, roof: 'Gable', roof_pitch: 40 });
  });

  it('a forest in HO gets one tree per 6 m square and the seed it is given', () => {
    expect(presetKind('forest', 'HO', 42)).toMatchObject({ type: 'Forest', density: 210, min_height: 114.9, max_height: 206.9, seed: 42, outline: [] });
    expect(presetKind('nothing', 'HO', 1)).toBeNull();
  });
});

describe('placing', () => {
  it.each([
    { from: 0, alt: false, shift: false, to: 15 },
    { from: 350, alt: false, shift: false, to: 5 },
    { from: 0, alt: false, shift: true, to: 345 },
    { from: 2, alt: true, shift: true, to: 357 },
    { from: 358, alt: true, shift: false, to: 3 },
  ])('R from $from (alt $alt, shift $shift) gives $to', ({ from, alt, shift, to }) => {
    expect(rotateStep(from, { alt, shift })).toBe(to);
  });

  const kind = presetKind('house_small', 'HO', 1)!;
  it.each([
    { working: null, altitude: 0, onTerrain: true },
    { working: 0.4, altitude: 0, onTerrain: true },
    { working: -0.5, altitude: 0, onTerrain: true },
    { working: 60, altitude: 60, onTerrain: false },
    { working: -40, altitude: -40, onTerrain: false },
  ])('at working altitude $working: altitude $altitude, on the terrain $onTerrain', ({ working, altitude, onTerrain }) => {
    expect(placeArgs(kind, { x: 12.345, y: -7.06 }, 30, working)).toEqual({ kind, position: { x: 12.3, y: -7.1 }, rotation: 30, altitude, onTerrain });
  });
});

describe('drawing', () => {
  it('rounds clicks to 0.1 mm and ignores one within 0.5 mm of the last point', () => {
    let points = addPoint([], { x: 10.04, y: 5.06 }, false);
    points = addPoint(points, { x: 10.4, y: 5.3 }, false);
    expect(points).toEqual([{ x: 10, y: 5.1 }]);
    points = addPoint(points, { x: 10.6, y: 5.1 }, false);
    expect(points).toEqual([{ x: 10, y: 5.1 }, { x: 10.6, y: 5.1 }]);
  });

  it.each([
    { at: { x: 100, y: 10 }, expected: { x: 100.5, y: 0 } },
    { at: { x: 100, y: 20 }, expected: { x: 98.5, y: 26.4 } },
    { at: { x: -5, y: 100 }, expected: { x: 0, y: 100.1 } },
  ])('Shift snaps the direction from the last point to 15° steps: $at', ({ at, expected }) => {
    expect(addPoint([{ x: 0, y: 0 }], at, true)[1]).toEqual(expected);
  });

  it.each([
    { tool: 'polyline' as const, count: 1, created: false },
    { tool: 'polyline' as const, count: 2, created: true },
    { tool: 'outline' as const, count: 2, created: false },
    { tool: 'outline' as const, count: 3, created: true },
  ])('a $tool of $count points is created: $created', ({ tool, count, created }) => {
    const points = [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 50, y: 50 }].slice(0, count);
    expect(drawArgs(presetKind('road_dirt', 'HO', 1)!, tool, points, null) !== null).toBe(created);
  });

  it('creates the object at its first point with the others relative, at the ground or the working altitude', () => {
    const road = presetKind('road_asphalt', 'HO', 1)!;
    const points = [{ x: 100, y: 200 }, { x: 150.2, y: 200 }, { x: 150.2, y: 260 }];
    expect(drawArgs(road, 'polyline', points, null)).toMatchObject({
      position: { x: 100, y: 200 },
      rotation: 0,
      altitude: 0,
      onTerrain: true,
      kind: { type: 'Road', points: [{ x: 0, y: 0, z: 0 }, { x: 50.2, y: 0, z: 0 }, { x: 50.2, y: 60, z: 0 }] },
    });
    const lake = drawArgs(presetKind('lake', 'HO', 1)!, 'outline', points, 80)!;
    expect(lake).toMatchObject({ altitude: 0, onTerrain: false });
    expect(lake.kind.type === 'Lake' && lake.kind.outline.map((p) => p.z)).toEqual([80, 80, 80]);
  });
});
