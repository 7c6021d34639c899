import { describe, expect, it } from 'vitest';
import type { SceneryKind, SceneryObject } from '../../bridge/types';
import { LandscapePicker } from '../../scene/picking/landscape';
import { crownRadius, OutlineCache, pickOutlines, toLocal, toWorld } from './outlines';

const object = (id: number, kind: SceneryKind, extra: Partial<SceneryObject> = {}): SceneryObject => ({ id, position: { x: 0, y: 0 }, kind, ...extra });
const house = (id: number, x: number, y: number, width: number, depth: number) =>
  object(id, { type: 'House', width, depth, floors: 2, floor_height: 30, roof: 'Gable', roof_pitch: 40, wall_color: '#fff', roof_color: '#a00' }, { position: { x, y } });
const fence = (id: number, points: { x: number; y: number }[]) => object(id, { type: 'Fence', points, style: 'Wood', height: 14, post_spacing: 30 });
const road = (id: number, points: { x: number; y: number }[], width: number) => object(id, { type: 'Road', points, width });

const triples = (points: Float64Array) => Array.from({ length: points.length / 3 }, (_, i) => [...points.slice(i * 3, i * 3 + 3)].map((v) => Math.round(v * 10) / 10));

describe('pick outlines', () => {
  it('a house: its turned footprint at its altitude and at its wall top', () => {
    const outlines = pickOutlines({ ...house(1, 100, 50, 40, 20), rotation: 90, altitude: 5 });
    expect(outlines.map((o) => o.area)).toEqual([true, true]);
    expect(triples(outlines[0].points)).toEqual([[110, 30, 5], [110, 70, 5], [90, 70, 5], [90, 30, 5]]);
    expect(triples(outlines[1].points).map((p) => p[2])).toEqual([65, 65, 65, 65]);
  });

  it('a house on the terrain stands on the lowest of its nine samples', () => {
    const ground = (x: number, y: number) => (x === -20 && y === 10 ? -4 : 3 + x / 100);
    const outlines = pickOutlines({ ...house(1, 0, 0, 40, 20), on_terrain: true }, ground);
    expect(outlines[0].points[2]).toBe(-4);
  });

  it.each([
    { variant: 'Bush', radius: 5.5 },
    { variant: 'Poplar', radius: 1.5 },
    { variant: 'Conifer', radius: 2.4 },
    { variant: 'Deciduous', radius: 3.2 },
  ])('a $variant tree of 10 mm: crown $radius at half height, trunk 0.4 of it at the foot', ({ variant, radius }) => {
    expect(crownRadius(variant, 10)).toBeCloseTo(radius);
    const [crown, trunk] = pickOutlines(object(1, { type: 'Tree', variant: variant as 'Bush', height: 10, color: '#0f0' }, { altitude: 2 }));
    expect([crown.points.length / 3, crown.points[0], crown.points[2]]).toEqual([16, expect.closeTo(radius), 7]);
    expect([trunk.points.length / 3, trunk.points[0], trunk.points[2]]).toEqual([8, expect.closeTo(0.4 * radius), 2]);
  });

  it('lines and bands: a fence at its foot and top, a forest area and its mean-height line, a road band of its width', () => {
    const [foot, top] = pickOutlines(fence(1, [{ x: 0, y: 0 }, { x: 100, y: 0 }]));
    expect([foot.area, top.area, top.points[2]]).toEqual([false, false, 14]);
    const forest = pickOutlines(object(2, { type: 'Forest', outline: [{ x: 0, y: 0 }, { x: 50, y: 0 }, { x: 0, y: 50 }], density: 1, variants: ['Conifer'], min_height: 10, max_height: 20 }));
    expect(forest.map((o) => [o.area, o.points[2]])).toEqual([[true, 0], [false, 15]]);
    const [band] = pickOutlines(road(3, [{ x: 0, y: 0 }, { x: 100, y: 0 }], 20));
    expect(triples(band.points)).toEqual([[0, 10, 0], [100, 10, 0], [100, -10, 0], [0, -10, 0]]);
  });

  it('turns world points into the object frame and back', () => {
    const pose = { position: { x: 10, y: 20 }, rotation: 30 };
    const back = toWorld(pose, toLocal(pose, { x: -7, y: 44 }));
    expect([back.x, back.y]).toEqual([expect.closeTo(-7), expect.closeTo(44)]);
  });
});

// With this camera 1 mm is 1 px and the world origin sits at (100, 100) on a 200 × 200 canvas.
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const screen = (x: number, y: number) => ({ x: x + 100, y: 100 - y });

function picker(objects: SceneryObject[]): LandscapePicker {
  const p = new LandscapePicker();
  p.setGroup('scenery', objects.map((o) => ({ id: o.id, outlines: pickOutlines(o) })));
  p.update(IDENTITY, 200, 200);
  return p;
}

describe('landscape picker', () => {
  const pickAt = (p: LandscapePicker, x: number, y: number) => {
    const s = screen(x, y);
    return p.pick(s.x, s.y, 10)?.id ?? null;
  };

  it('an area under the pointer wins over a nearer line; the smallest area on screen first', () => {
    const big = house(1, 0, 0, 80, 80);
    const small = house(2, 10, 10, 20, 20);
    const near = fence(3, [{ x: -50, y: 12 }, { x: 50, y: 12 }]);
    const p = picker([big, small, near]);
    expect(pickAt(p, 10, 10)).toBe(2);
    expect(pickAt(p, -20, 13)).toBe(1);
  });

  it('outside every area the nearest outline within 10 px wins; none further', () => {
    const p = picker([fence(1, [{ x: -50, y: 60 }, { x: 50, y: 60 }]), road(2, [{ x: -50, y: 40 }, { x: 50, y: 40 }], 10)]);
    expect(pickAt(p, 0, 52)).toBe(2);
    expect(pickAt(p, 0, 55)).toBe(1);
    expect(pickAt(p, 0, 71)).toBeNull();
  });

  it.each([
    { at: [57, 60], picked: 1, why: 'beyond the end, along the line' },
    { at: [56, 67], picked: 1, why: 'beyond the end, aside' },
    { at: [58, 68], picked: null, why: 'within the radius of the end on each axis, but further in all' },
    { at: [-59, 60], picked: 1, why: 'beyond the other end' },
  ])('a line is picked from outside its box within 10 px: $why', ({ at, picked }) => {
    const p = picker([fence(1, [{ x: -50, y: 60 }, { x: 50, y: 60 }])]);
    expect(pickAt(p, at[0], at[1])).toBe(picked);
  });

  it('a tie in distance goes to the smaller area', () => {
    const p = picker([house(1, -25, 0, 40, 40), house(2, 10, 0, 10, 10)]);
    // 5 px from the big house's right edge (x = -5) and from the small one's left edge (x = 5).
    expect(pickAt(p, 0, 0)).toBe(2);
  });

  it('projects again only when the camera, the canvas or a group changed', () => {
    const items = [{ id: 1, outlines: pickOutlines(house(1, 0, 0, 10, 10)) }];
    const p = new LandscapePicker();
    p.setGroup('scenery', items);
    expect(p.update(IDENTITY, 200, 200)).toBe(true);
    p.setGroup('scenery', items);
    expect(p.update(IDENTITY, 200, 200)).toBe(false);
    expect(p.update(IDENTITY, 300, 200)).toBe(true);
    const moved = [...IDENTITY];
    moved[12] = 0.5;
    expect(p.update(moved, 300, 200)).toBe(true);
    p.setGroup('structures', [{ id: 'a', outlines: pickOutlines(house(9, 50, 50, 10, 10)) }]);
    expect(p.update(moved, 300, 200)).toBe(true);
    expect(p.projections).toBe(4);
  });

  it('looks only at the outlines listed in the cell of the screen under the pointer, and at a long one run by run, and picks as if it looked at every point', () => {
    // Wiggly areas and lines of hundreds of points, crossing each other, in world mm (1 px each).
    let seed = 5;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const wiggly = (cx: number, cy: number, n: number, area: boolean) => {
      const points = new Float64Array(n * 3);
      for (let i = 0; i < n; i += 1) {
        // An area open by a fifth: its closing segment is a long chord.
        const a = (i / n) * Math.PI * (area ? 1.6 : 3);
        const r = 30 + 40 * random();
        points.set([cx + Math.cos(a) * r + (area ? 0 : i * 0.2), cy + Math.sin(a) * r * (area ? 1 : 0.3), 0], i * 3);
      }
      return { points, area };
    };
    // And small squares all over, some of them the same size.
    const square = (x: number, y: number, side: number) => ({ points: new Float64Array([x, y, 0, x + side, y, 0, x + side, y + side, 0, x, y + side, 0]), area: true });
    const items = [
      { id: 1, outlines: [wiggly(-10, 0, 300, true)] },
      { id: 2, outlines: [wiggly(20, 15, 90, true), wiggly(-60, -20, 400, false)] },
      { id: 3, outlines: [wiggly(0, -30, 65, false)] },
      ...Array.from({ length: 40 }, (_, k) => ({ id: 10 + k, outlines: [square(random() * 220 - 110, random() * 220 - 110, k % 3 === 0 ? 6 : 2 + random() * 12)] })),
      // Ties: the first in order wins.
      { id: 90, outlines: [square(47, 47, 8)] },
      { id: 91, outlines: [square(47, 47, 8)] },
    ];
    // Small cells: many outlines cross their edges.
    const runs = new LandscapePicker(undefined, 16);
    const every = new LandscapePicker(Infinity, Infinity);
    for (const p of [runs, every]) {
      p.setGroup('scenery', items);
      p.update(IDENTITY, 200, 200);
    }
    const picked = new Set<unknown>();
    for (let k = 0; k < 4000; k += 1) {
      // Some off the canvas too.
      const x = random() * 220 - 10;
      const y = random() * 220 - 10;
      const hit = every.pick(x, y, 6);
      expect(runs.pick(x, y, 6), `at ${x}, ${y}`).toEqual(hit);
      picked.add(hit?.id ?? null);
    }
    for (const id of [1, 2, 3, 12, 90, null]) expect(picked).toContain(id);
  });

  it('a box takes the objects whose every outline point lies inside it', () => {
    const p = picker([house(1, 0, 0, 10, 10), house(2, 30, 0, 10, 10), fence(3, [{ x: -20, y: -30 }, { x: 20, y: -30 }])]);
    const a = screen(-25, 10);
    const b = screen(40, -35);
    expect(p.insideBox('scenery', a.x, a.y, b.x, b.y)).toEqual([1, 2, 3]);
    const c = screen(33, -35);
    expect(p.insideBox('scenery', a.x, a.y, c.x, c.y)).toEqual([1, 3]);
  });
});

describe('outlines kept between relief changes', () => {
  it('redoes the objects on the relief where it changed, all of them for a whole change, and changed records', () => {
    // The ground: a 20 mm bump round a point, flat elsewhere.
    let bump = { x: 0, y: 0, h: 0 };
    const ground = (x: number, y: number) => (Math.hypot(x - bump.x, y - bump.y) < 30 ? bump.h : 0);
    const tree = (id: number, x: number, extra: Partial<SceneryObject> = {}) =>
      object(id, { type: 'Tree', variant: 'Poplar', height: 40, color: '#0f0' }, { position: { x, y: 0 }, on_terrain: true, ...extra });
    let objects = [tree(1, 100), tree(2, 900), { ...house(3, 100, 0, 40, 20), altitude: 4 }];
    const cache = new OutlineCache();
    const make = (o: SceneryObject) => pickOutlines(o, ground);
    const pass = () => {
      const out = cache.outlines(objects, make);
      expect(out).toEqual(new Map(objects.map((o) => [o.id, make(o)])));
      return out;
    };
    const first = pass();
    bump = { x: 100, y: 0, h: 20 };
    expect(cache.reliefChanged({ minX: 70, minY: -30, maxX: 130, maxY: 30 })).toBe(true);
    const brushed = pass();
    expect(brushed.get(1)![1].points[2]).toBe(20);
    expect(brushed.get(2)).toBe(first.get(2));
    expect(brushed.get(3)).toBe(first.get(3));
    // A change beside the trunk but under the crown reaches the tree too.
    bump = { x: 100, y: 0, h: 5 };
    cache.reliefChanged({ minX: 104, minY: 4, maxX: 106, maxY: 6 });
    expect(pass().get(1)![1].points[2]).toBe(5);
    // Nothing on the relief there: nothing to redo.
    expect(cache.reliefChanged({ minX: 400, minY: -30, maxX: 500, maxY: 30 })).toBe(false);
    cache.reliefChanged(null);
    const whole = pass();
    expect(whole.get(2)).not.toBe(first.get(2));
    expect(whole.get(3)).toBe(first.get(3));
    objects = [tree(1, 100), objects[1], { ...objects[2], altitude: 9 }];
    expect(pass().get(3)![0].points[2]).toBe(9);
  });
});
