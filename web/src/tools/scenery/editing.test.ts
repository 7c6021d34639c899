import { describe, expect, it } from 'vitest';
import { turnAbout } from '../laying/gizmo';
import { insertMidpoint, insertOnEdge, moveArgs, removePoint, selectionPivot } from './editing';
import { pickOutlines } from './outlines';

describe('moving with the gizmo', () => {
  const objects = [
    { id: 1, position: { x: 0, y: 0 }, rotation: 0 },
    { id: 2, position: { x: 100, y: 0 }, rotation: 350 },
  ];

  it('sends only the objects whose pose changed, rounded to 0.1 mm', () => {
    expect(moveArgs(objects, { rot: 0, x: 0.04, y: 0 })).toEqual([]);
    expect(moveArgs(objects, { rot: 0, x: 12.34, y: -5 })).toEqual([
      { id: 1, position: { x: 12.3, y: -5 }, rotation: 0 },
      { id: 2, position: { x: 112.3, y: -5 }, rotation: 350 },
    ]);
  });

  it('turns the objects about the centre, rotations within [0, 360)', () => {
    const moves = moveArgs(objects, turnAbout({ x: 50, y: 0 }, Math.PI / 2));
    expect(moves).toEqual([
      { id: 1, position: { x: 50, y: -50 }, rotation: 90 },
      { id: 2, position: { x: 50, y: 50 }, rotation: 80 },
    ]);
  });

  it('the pivot is the bottom centre of the selection box', () => {
    const house = { id: 1, position: { x: 0, y: 0 }, altitude: 4, kind: { type: 'House' as const, width: 40, depth: 20, floors: 1, floor_height: 30, roof: 'Flat' as const, roof_pitch: 0, wall_color: '#fff', roof_color: '#000' } };
    const tree = { id: 2, position: { x: 100, y: 50 }, altitude: 10, kind: { type: 'Tree' as const, variant: 'Bush' as const, height: 10, color: '#0f0' } };
    expect(selectionPivot([...pickOutlines(house), ...pickOutlines(tree)])).toEqual({ x: 40 + 5.5 / 2, y: 20 + 5.5 / 2, z: 4 });
  });
});

describe('point editing', () => {
  const line = [{ x: 0, y: 0, z: 0 }, { x: 100, y: 0, z: 10 }, { x: 100, y: 100, z: 10 }];

  it.each([
    { edge: 0, at: { x: 25, y: 3 }, travel: 0, inserted: { x: 25, y: 0, z: 2.5 } },
    { edge: 0, at: { x: 33.33, y: -2 }, travel: 4, inserted: { x: 33.3, y: 0, z: 3.3 } },
    { edge: 2, at: { x: 50, y: 50 }, travel: 0, inserted: { x: 50, y: 50, z: 5 }, closed: true },
    { edge: 0, at: { x: 25, y: 0 }, travel: 4.5, inserted: null },
  ])('inserting on edge $edge at $at after $travel px', ({ edge, at, travel, inserted }) => {
    const out = insertOnEdge(line, edge, at, travel);
    expect(out === null ? null : out[edge + 1]).toEqual(inserted);
    if (out) expect(out).toHaveLength(4);
  });

  it('a midpoint handle inserts the middle of its edge', () => {
    expect(insertMidpoint(line, 1)?.[2]).toEqual({ x: 100, y: 50, z: 10 });
  });

  it.each([
    { count: 3, closed: false, removed: true },
    { count: 2, closed: false, removed: false },
    { count: 4, closed: true, removed: true },
    { count: 3, closed: true, removed: false },
  ])('Alt+click on one of $count points (closed $closed) removes it: $removed', ({ count, closed, removed }) => {
    const points = [...line, { x: 0, y: 100, z: 0 }].slice(0, count);
    const out = removePoint(points, 1, closed);
    expect(out === null ? null : out.length).toBe(removed ? count - 1 : null);
  });
});
