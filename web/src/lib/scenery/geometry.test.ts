import { describe, expect, it } from 'vitest';
import type { SceneryKind, SceneryObject } from '../../bridge/types';
import { presetKind } from './presets';
import { houseParts, houseTriangles, windowCount } from './house';
import { resample, smoothCount, smoothLine, type P3 } from './lines';
import { dashIntervals, fenceParts, MAX_DASHES, roadIsSolid, roadTriangles } from './road';
import { Soup } from './soup';
import { forestLimits, mulberry32, scatterForest, shadeColour, TREE_STRIDE, treeLook } from './trees';
import { rgbOf, rgbToHsl } from './colour';

type House = Extract<SceneryKind, { type: 'House' }>;
type Forest = Extract<SceneryKind, { type: 'Forest' }>;
const smallHouse = presetKind('house_small', 'HO', 1) as House;
const square = (side: number): P3[] => [
  { x: 0, y: 0, z: 0 },
  { x: side, y: 0, z: 0 },
  { x: side, y: side, z: 0 },
  { x: 0, y: side, z: 0 },
];

describe('houses', () => {
  it('has walls of all its floors, a window per 1.1 floor heights on every floor and the door in the middle of the front', () => {
    const parts = houseParts(smallHouse);
    expect(parts.wallHeight).toBeCloseTo(64.4, 9);
    const fh = 32.2;
    // 103.4 mm walls take 2 windows a floor, 80.5 mm ones 2; the door takes a ground-floor window's place.
    expect(windowCount(103.4, fh)).toBe(2);
    expect(parts.door).toMatchObject({ wall: 0, z0: 0 });
    expect(parts.door.u1 - parts.door.u0).toBeCloseTo(0.4 * fh, 9);
    expect(parts.door.z1).toBeCloseTo(0.75 * fh, 9);
    expect((parts.door.u0 + parts.door.u1) / 2).toBeCloseTo(103.4 / 2, 9);
    for (const w of parts.windows) {
      expect(w.u1 - w.u0).toBeCloseTo(0.35 * fh, 9);
      expect(w.z1 - w.z0).toBeCloseTo(0.42 * fh, 9);
      const floor = Math.floor(w.z0 / fh);
      expect(w.z1).toBeLessThanOrEqual((floor + 1) * fh);
      const overlapsDoor = w.wall === 0 && w.z0 < parts.door.z1 && w.u1 > parts.door.u0 && w.u0 < parts.door.u1;
      expect(overlapsDoor).toBe(false);
    }
    expect(parts.windows.filter((w) => w.wall === 0 && w.z0 < fh)).toHaveLength(2);
    expect(parts.windows).toHaveLength(4 * 2 * 2);
  });

  it.each([
    ['shorter than 1.6 window widths', 0.35 * 30 * 1.6 - 0.01, 0],
    ['exactly 1.6 window widths', 0.35 * 30 * 1.6, 1],
    ['2.2 floor heights', 66, 2],
  ])('a wall %s has %d windows a floor', (_, length, n) => {
    expect(windowCount(length, 30)).toBe(n);
  });

  it.each([
    ['Gable along the width', { roof: 'Gable', roof_pitch: 40 }, (80.5 / 2) * Math.tan((40 * Math.PI) / 180), true],
    ['Hip along the longer side', { roof: 'Hip', roof_pitch: 35, width: 60, depth: 90 }, 30 * Math.tan((35 * Math.PI) / 180), false],
    ['pitch above 75° taken as 75°', { roof: 'Gable', roof_pitch: 89 }, (80.5 / 2) * Math.tan((75 * Math.PI) / 180), true],
  ] as const)('%s', (_, over, ridge, alongX) => {
    const roof = houseParts({ ...smallHouse, ...over } as House).roof;
    expect(roof.shape).not.toBe('Flat');
    if (roof.shape === 'Flat') return;
    expect(roof.ridgeHeight).toBeCloseTo(ridge, 9);
    expect(roof.ridgeAlongX).toBe(alongX);
    expect(roof.overhang).toBeCloseTo(0.15 * smallHouse.floor_height, 9);
  });

  it.each([
    [10, 1.2, 0.75],
    [32.2, 3, 2.415],
  ])('a flat roof on floors of %d mm is min(0.12 fh, 3) = %d mm thick and overhangs %d mm', (fh, thickness, overhang) => {
    const roof = houseParts({ ...smallHouse, roof: 'Flat', floor_height: fh }).roof;
    expect(roof).toEqual({ shape: 'Flat', thickness: expect.closeTo(thickness, 9), overhang: expect.closeTo(overhang, 9) });
  });

  it.each([
    [0, (p: P3) => p.y < -80.5 / 2],
    [90, (p: P3) => p.x > 80.5 / 2],
  ])('turned %d°, the door faces the front (local −y) in the world', (rotation, inFront) => {
    const soup = new Soup();
    const object: SceneryObject = { id: 1, position: { x: 0, y: 0 }, rotation, kind: smallHouse };
    houseTriangles(soup, object, smallHouse, 0);
    const { positions, colours, count } = soup.take();
    const door = rgbOf('#5a3a22');
    const doorPoints: P3[] = [];
    for (let i = 0; i < count; i += 1) {
      if (Math.abs(colours[i * 3] - door[0]) < 1e-6 && Math.abs(colours[i * 3 + 1] - door[1]) < 1e-6) doorPoints.push({ x: positions[i * 3], y: positions[i * 3 + 1], z: positions[i * 3 + 2] });
    }
    expect(doorPoints).toHaveLength(6);
    expect(doorPoints.every(inFront)).toBe(true);
  });
});

describe('trees', () => {
  it('takes shade and yaw from the seed and the rotation', () => {
    expect(treeLook(1234, 10)).toEqual({ shade: 0.234, yaw: 154 + 10 });
    expect(treeLook(360999, 0)).toEqual({ shade: 0.999, yaw: 279 });
  });

  it('varies hue and lightness with the shade', () => {
    const [h, s, l] = rgbToHsl(rgbOf('#4a7a36'));
    const mid = rgbToHsl(shadeColour('#4a7a36', 0.5));
    expect(mid[0]).toBeCloseTo(h, 6);
    expect(mid[2]).toBeCloseTo(l, 6);
    const dark = rgbToHsl(shadeColour('#4a7a36', 0));
    expect(dark[0]).toBeCloseTo(h - 0.015, 6);
    expect(dark[1]).toBeCloseTo(s, 6);
    expect(dark[2]).toBeCloseTo(l * 0.85, 6);
  });

  it('uses the published mulberry32', () => {
    const random = mulberry32(1);
    expect([random(), random(), random()]).toEqual([0.6270739405881613, 0.002735721180215478, 0.5274470399599522]);
  });
});

describe('forests', () => {
  const forest = (over: Partial<Forest> = {}): Forest => ({ type: 'Forest', outline: [], density: 1000, variants: ['Conifer', 'Deciduous'], min_height: 100, max_height: 200, seed: 42, ...over });

  it.each([
    ['1 m²', 1000, 1000, 1000],
    ['100 m²', 10000, 200, 20000],
  ])('a forest of %s at 1000 per m² holds %d per m², %d trees', (_, side, density, trees) => {
    expect(forestLimits(1000, (side * side) / 1e6)).toEqual({ density, trees });
    expect(scatterForest(forest(), square(side), null).count).toBe(trees);
  });

  it('drops the extra cells across the whole outline, the same for the same seed', () => {
    const a = scatterForest(forest(), square(1000), null);
    const b = scatterForest(forest(), square(1000), null);
    expect(Array.from(b.data)).toEqual(Array.from(a.data));
    expect(Array.from(scatterForest(forest({ seed: 43 }), square(1000), null).data)).not.toEqual(Array.from(a.data));
    let top = 0;
    let right = 0;
    for (let i = 0; i < a.count; i += 1) {
      if (a.data[i * TREE_STRIDE + 1] > 500) top += 1;
      if (a.data[i * TREE_STRIDE] > 500) right += 1;
    }
    for (const half of [top, right]) expect(Math.abs(half - a.count / 2)).toBeLessThan(a.count * 0.05);
  });

  it('keeps every tree inside, heights between min and max, bushes at a fifth', () => {
    const triangle: P3[] = [
      { x: 0, y: 0, z: 0 },
      { x: 400, y: 0, z: 0 },
      { x: 0, y: 400, z: 0 },
    ];
    const trees = scatterForest(forest({ variants: ['Bush', 'Poplar'], density: 300 }), triangle, null);
    expect(trees.count).toBeGreaterThan(10);
    for (let i = 0; i < trees.count; i += 1) {
      const [x, y, , h] = trees.data.subarray(i * TREE_STRIDE, i * TREE_STRIDE + 4);
      expect(x + y).toBeLessThanOrEqual(400);
      const bush = trees.variants[i] === 3;
      expect(h).toBeGreaterThanOrEqual(bush ? 20 : 100);
      expect(h).toBeLessThanOrEqual(bush ? 40 : 200);
    }
    expect(new Set(trees.variants)).toEqual(new Set([2, 3]));
  });

  it('stands trees on the outline heights (barycentric) without terrain, on the ground with it', () => {
    const tilted = square(1000).map((p) => ({ ...p, z: p.x / 10 + p.y / 20 }));
    const free = scatterForest(forest({ density: 50 }), tilted, null);
    const onGround = scatterForest(forest({ density: 50 }), tilted, (x) => -x);
    for (let i = 0; i < free.count; i += 1) {
      const [x, y, z] = free.data.subarray(i * TREE_STRIDE, i * TREE_STRIDE + 3);
      expect(z).toBeCloseTo(x / 10 + y / 20, 3);
      expect(onGround.data[i * TREE_STRIDE + 2]).toBeCloseTo(-x, 3);
    }
  });
});

describe('roads', () => {
  it.each([
    ['2 points 1 mm apart', 1, 2, 8],
    ['10 points over 100 mm', 100, 10, 40],
    ['500 mm', 500, 2, 100],
    ['100 m', 100000, 2, 4000],
  ])('a smoothed line of %s gets %d samples', (_, length, points, samples) => {
    expect(smoothCount(length, points)).toBe(samples);
  });

  it('smooths through its points with the ends exact', () => {
    const pts: P3[] = [
      { x: 0, y: 0, z: 1 },
      { x: 100, y: 50, z: 2 },
      { x: 200, y: 0, z: 3 },
    ];
    const line = smoothLine(pts);
    expect(line).toHaveLength(smoothCount(100 * Math.hypot(1, 0.5) * 2, 3));
    expect(line[0]).toEqual(pts[0]);
    expect(line[line.length - 1]).toEqual(pts[2]);
    expect(line.some((p) => p.x === 100 && p.y === 50)).toBe(true);
    const closed = smoothLine(square(100), true);
    expect(closed).toHaveLength(smoothCount(400, 4));
  });

  it('resamples every segment evenly, keeping its corners', () => {
    const line = resample([{ x: 0, y: 0, z: 0 }, { x: 30, y: 0, z: 0 }, { x: 30, y: 5, z: 0 }], 10);
    expect(line.map((p) => [p.x, p.y])).toEqual([[0, 0], [10, 0], [20, 0], [30, 0], [30, 5]]);
  });

  it('dashes the centre line width × 0.5 long with gaps of width × 0.75, at most 10,000', () => {
    expect(dashIntervals(100, 40)).toEqual([[0, 20], [50, 70]]);
    expect(dashIntervals(60, 40)).toEqual([[0, 20], [50, 60]]);
    expect(dashIntervals(1e7, 10)).toHaveLength(MAX_DASHES);
  });

  it('lies flat 0.21 mm up, a solid when a point leaves its base', () => {
    const flat: P3[] = [{ x: 0, y: 0, z: 0 }, { x: 100, y: 0, z: 0.4 }];
    expect(roadIsSolid(flat)).toBe(false);
    expect(roadIsSolid([...flat, { x: 200, y: 0, z: 0.6 }])).toBe(true);
    const road: Extract<SceneryKind, { type: 'Road' }> = { type: 'Road', points: [], width: 20, center_line: 'None' };
    const soup = new Soup();
    roadTriangles(soup, road, { base: 0, line: [{ x: 0, y: 0, z: 0 }, { x: 100, y: 0, z: 0 }] });
    const { positions, count } = soup.take();
    expect(count).toBe(6);
    for (let i = 0; i < count; i += 1) expect(positions[i * 3 + 2]).toBeCloseTo(0.21, 6);
    const raised = new Soup();
    roadTriangles(raised, road, { base: 0, line: [{ x: 0, y: 0, z: 10 }, { x: 100, y: 0, z: 10 }] });
    const zs = Array.from(raised.take().positions.filter((_, i) => i % 3 === 2));
    expect(Math.min(...zs)).toBeCloseTo(10.21 - 2, 6);
  });
});

describe('fences', () => {
  const fence = (style: Extract<SceneryKind, { type: 'Fence' }>['style']) => ({ type: 'Fence' as const, points: [], style, height: 20, post_spacing: 25 });
  const line: P3[] = [{ x: 0, y: 0, z: 0 }, { x: 100, y: 0, z: 0 }];
  it.each([
    ['Wood', 5, 0.12 * 20, [0.45, 0.85], 4],
    ['Wire', 5, 0.05 * 20, [0.35, 0.65, 0.95], 4],
    ['Picket', 25, 0.07 * 20, [0.3, 0.7], 4],
    ['Wall', 0, 0, [0.5], 10],
    ['Hedge', 0, 0, [0.5], 10],
  ] as const)('%s: %d posts %d mm wide, bands at %j of the height', (style, posts, width, heights, perBand) => {
    const parts = fenceParts(fence(style), line);
    expect(parts.posts).toHaveLength(posts);
    for (const p of parts.posts) expect(p.along).toBeCloseTo(width, 9);
    const mids = [...new Set(parts.bands.map((b) => Math.round(((b.z0 + b.z1) / 2 / 20) * 100) / 100))];
    expect(mids).toEqual([...heights]);
    expect(parts.bands).toHaveLength(heights.length * perBand);
  });

  it.each([
    ['Wall', 0.18],
    ['Hedge', 0.6],
  ] as const)('a %s is a full-height band %d of its height thick', (style, thickness) => {
    for (const b of fenceParts(fence(style), line).bands) expect(b).toMatchObject({ z0: 0, z1: 20, thickness: expect.closeTo(thickness * 20, 9) });
  });
});
