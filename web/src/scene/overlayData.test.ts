// What the view lays over the track, from a small catalogue: strips, block
// names, halos, route tubes, tags and signs, and the ground's mask.

import { describe, expect, it } from 'vitest';
import type { Block, TrackDefinition, TrackInstance } from '../bridge/types';
import { path, port, portsById } from './geometry/fixtures';
import { landscapePoints } from './bounds';
import { groundMask, keptGroundMask, MASK_CORNERS, type GroundMask } from './Ground';
import { keptOverlayItems, overlayItems } from './labels';
import { routeTubes, RouteTubeCache } from './routeTubes';
import { blockStrip, HALO_LIFT, haloBuffers, haloSkeleton, nameBand, NAME_TEXTURE_HEIGHT, placeBuffers, placeSkeleton, widenHalo } from './strips';
import { drawnTrack } from './drawnTracks';
import { HEIGHTS, TRACK_PROFILES } from './units';

const definition = (id: number, reference: string, track_type: string, ports: number[], paths: number[]): TrackDefinition => ({
  id,
  vendor: 'Generic',
  reference,
  label: reference,
  track_type,
  ports,
  paths,
  scale: 'N',
  series: null,
});

// A 100 mm straight (definition 5: ports 1, 2, path 1) and a turnout
// (definition 6: ports 3, 4, 5; through path 2, diverging path 3).
const infra = {
  definitions: {
    5: definition(5, 'S100', 'Fixed', [1, 2], [1]),
    6: definition(6, 'W', 'Turnout', [3, 4, 5], [2, 3]),
  },
  paths: { '5_1': path(1, 1, 2, 100), '6_2': path(2, 3, 4, 100), '6_3': path(3, 3, 5, 80) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 0, 0, 180), port(4, 100, 0, 0), port(5, 76, 16, 24)),
};

const track = (id: number, definitionId: number, fields: Partial<TrackInstance> = {}): TrackInstance =>
  ({
    id,
    vendor: 'Generic',
    reference: definitionId === 5 ? 'S100' : 'W',
    definition: definitionId,
    position: { x: 0, y: 0 },
    rotation: 0,
    active_path_id: definitionId === 5 ? 1 : 2,
    ...fields,
  }) as TrackInstance;

const xy = (positions: Float32Array) =>
  Array.from({ length: positions.length / 3 }, (_, i) => ({ x: positions[i * 3], y: positions[i * 3 + 1], z: positions[i * 3 + 2] }));

describe('strips', () => {
  it('lay a block strip 2.1 gauges wide on its track, placed and turned with it', () => {
    const tracks = { 1: track(1, 5, { position: { x: 100, y: 50 }, rotation: 90 }) };
    const strip = blockStrip([1], tracks, infra, null)!;
    const points = xy(strip.positions);
    const half = (TRACK_PROFILES.N.gauge * 2.1) / 2;
    // Turned a quarter: the strip runs up from (1, 0.5) to (1, 1.5).
    expect(Math.min(...points.map((p) => p.x))).toBeCloseTo(1 - half, 6);
    expect(Math.max(...points.map((p) => p.x))).toBeCloseTo(1 + half, 6);
    expect(Math.min(...points.map((p) => p.y))).toBeCloseTo(0.5, 6);
    expect(Math.max(...points.map((p) => p.y))).toBeCloseTo(1.5, 6);
    expect(Math.max(...points.map((p) => p.z))).toBeCloseTo(HEIGHTS.BLOCK_MAX, 6);
  });

  it('give no strip for a block whose tracks are unknown', () => {
    expect(blockStrip([9], {}, infra, null)).toBeNull();
  });
});

describe('block names', () => {
  const tracks = { 1: track(1, 5) };
  // 256 texture pixels are 12 mm.
  it.each([
    ['from the from-port, a short name', 1, 512, [0, 0.24]],
    ['from the to-port, running back', 2, 512, [0.76, 1]],
    ['a name longer than the path is held to it', 1, 4096, [0, 1]],
  ])('%s', (_name, startPort, width, [from, to]) => {
    const band = nameBand({ track: 1, port: startPort }, width, tracks, infra)!;
    const xs = xy(band.positions).map((p) => p.x);
    expect(Math.min(...xs)).toBeCloseTo(from, 6);
    expect(Math.max(...xs)).toBeCloseTo(to, 6);
    // 7 to 19 mm left of the way the text runs.
    const ys = xy(band.positions).map((p) => p.y * (startPort === 1 ? 1 : -1));
    expect(Math.min(...ys)).toBeCloseTo(0.07, 6);
    expect(Math.max(...ys)).toBeCloseTo(0.19, 6);
    // Over the rail tops, so that no rail crosses the text.
    const zs = band.positions.filter((_, i) => i % 3 === 2);
    expect(Math.min(...zs)).toBeGreaterThan(HEIGHTS.RAIL_MAX);
  });

  it('gives nothing at a port the track does not have', () => {
    expect(nameBand({ track: 1, port: 9 }, 512, tracks, infra)).toBeNull();
    expect(NAME_TEXTURE_HEIGHT).toBe(256);
  });
});

describe('halo', () => {
  it('reaches half its width past both ends with round caps', () => {
    const curve = drawnTrack(track(1, 5), infra)!.drawn.get(1)!.curve;
    const points = xy(haloBuffers(curve, 0.2)!.positions);
    expect(Math.min(...points.map((p) => p.x))).toBeCloseTo(-0.1, 6);
    expect(Math.max(...points.map((p) => p.x))).toBeCloseTo(1.1, 6);
    expect(Math.max(...points.map((p) => Math.abs(p.y)))).toBeCloseTo(0.1, 6);
  });

  const turnout = track(2, 6, { position: { x: 40, y: -25 }, rotation: 30 });
  const turnoutCurve = drawnTrack(turnout, infra)!.drawn.get(3)!.curve;
  it.each([
    ['moved onto the track', () => placeSkeleton(haloSkeleton(turnoutCurve)!, turnout)],
    ['sampled in place', () => haloSkeleton(turnoutCurve, turnout)!],
  ])('widened from its placed skeleton (%s), lies where a halo sampled at that width and then placed lies', (_how, placed) => {
    const skeleton = placed();
    for (const width of [0.05, 0.4]) {
      const expected = placeBuffers(haloBuffers(turnoutCurve, width)!, turnout).positions;
      // Written after another halo's vertices, as in a merged mesh.
      const out = new Float32Array(6 + expected.length);
      widenHalo(skeleton, width, out, 2);
      Array.from(expected).forEach((value, i) => expect(out[6 + i]).toBeCloseTo(value, 5));
    }
  });

  it('lies half its width off a curved path on both sides, each cap a half disc round its end', () => {
    const width = 0.3;
    const skeleton = haloSkeleton(turnoutCurve, turnout)!;
    const widened = new Float32Array(skeleton.base.length);
    widenHalo(skeleton, width, widened);
    const points = xy(widened);
    const onTrack = (v: number) => {
      const p = turnoutCurve.pointAt(v);
      const t = turnoutCurve.tangentAt(v);
      const r = (30 * Math.PI) / 180;
      const plan = Math.hypot(t.x, t.y);
      return {
        x: 0.4 + p.x * Math.cos(r) - p.y * Math.sin(r),
        y: -0.25 + p.x * Math.sin(r) + p.y * Math.cos(r),
        left: { x: (-t.y * Math.cos(r) - t.x * Math.sin(r)) / plan, y: (-t.y * Math.sin(r) + t.x * Math.cos(r)) / plan },
      };
    };
    const body = points.length - 20;
    const n = body / 2 - 1;
    expect(n).toBeGreaterThan(8);
    for (let i = 0; i <= n; i += 1) {
      const c = onTrack(i / n);
      for (const [vertex, side] of [[2 * i, 1], [2 * i + 1, -1]] as const) {
        expect(points[vertex].x).toBeCloseTo(c.x + side * c.left.x * (width / 2), 5);
        expect(points[vertex].y).toBeCloseTo(c.y + side * c.left.y * (width / 2), 5);
      }
    }
    for (const [cap, v] of [[body, 0], [body + 10, 1]] as const) {
      const c = onTrack(v);
      expect(points[cap].x).toBeCloseTo(c.x, 5);
      expect(points[cap].y).toBeCloseTo(c.y, 5);
      for (let i = 1; i < 10; i += 1) expect(Math.hypot(points[cap + i].x - c.x, points[cap + i].y - c.y)).toBeCloseTo(width / 2, 5);
      // Its far point lies half the width past the end, along the path.
      const along = { x: c.left.y * (v === 0 ? -1 : 1), y: -c.left.x * (v === 0 ? -1 : 1) };
      expect(points[cap + 5].x).toBeCloseTo(c.x + along.x * (width / 2), 5);
      expect(points[cap + 5].y).toBeCloseTo(c.y + along.y * (width / 2), 5);
    }
  });

  it.each([
    ['level', {}, [0, 0]],
    ['on a grade', { port_altitudes: { 1: 0, 2: 20 } }, [0, 0.2]],
  ])('of a straight path (%s) is one stretch from end to end', (_how, fields, [fromZ, toZ]) => {
    const curve = drawnTrack(track(1, 5, fields as Partial<TrackInstance>), infra)!.drawn.get(1)!.curve;
    const skeleton = haloSkeleton(curve)!;
    const base = xy(skeleton.base);
    expect(base).toHaveLength(4 + 20);
    expect(skeleton.indices).toHaveLength(6 + 48);
    expect(base[0].x).toBeCloseTo(0, 6);
    expect(base[2].x).toBeCloseTo(1, 6);
    expect(base[0].z - HALO_LIFT).toBeCloseTo(fromZ, 6);
    expect(base[2].z - HALO_LIFT).toBeCloseTo(toZ, 6);
  });

  it('gives no skeleton for a track placed nowhere', () => {
    expect(haloSkeleton(turnoutCurve, { ...turnout, position: { x: Number.NaN, y: 0 } })).toBeNull();
  });
});

describe('route tubes', () => {
  // Block 0 starts at the straight's port 1; the turnout (track 2) follows the
  // straight, laid backwards: its through path is entered at its to-port.
  const tracks = { 1: track(1, 5, { position: { x: -100, y: 0 } }), 2: track(2, 6, { position: { x: 100, y: 0 }, rotation: 180 }) };
  const blocks = { 0: { id: 0, name: 'A', from: { track: 1, port: 1 }, to: { track: 2, port: 3 }, occupied: false } as Block };
  const connections: [{ track: number; port: number }, { track: number; port: number }][] = [
    [{ track: 1, port: 2 }, { track: 2, port: 4 }],
  ];
  const routes = { 4: { id: 4, from: { block_id: 0, side: 'Start' }, to: { block_id: 0, side: 'End' }, path: [[1, 1], [2, 2]] } };

  it('run along the travel, the last stopping short of its arrow head', () => {
    const { tubes, arrows } = routeTubes({ 7: { routes: [4] } }, routes, blocks, connections, tracks, infra);
    expect(tubes.map((t) => [t.travel, t.routeIndex])).toEqual([['7', 0], ['7', 0]]);
    const [first, last] = tubes;
    expect(first.points[0].x).toBeCloseTo(-1, 6);
    expect(first.points.at(-1)!.x).toBeCloseTo(0, 6);
    // The turnout's through path runs from x = 1 back to 0 in the world; driven
    // from 0 it ends 0.2 units short of x = 1.
    expect(last.points[0].x).toBeCloseTo(0, 6);
    expect(last.points.at(-1)!.x).toBeCloseTo(0.8, 6);
    expect(last.points[0].z).toBeCloseTo(HEIGHTS.TRAVEL_ARROW_BASE, 6);
    expect(arrows).toHaveLength(1);
    expect(arrows[0].direction.x).toBeCloseTo(1, 6);
  });

  it('stack a travel’s second route higher and skip unknown routes', () => {
    const { tubes } = routeTubes({ 7: { routes: [99, 4] } }, routes, blocks, connections, tracks, infra);
    expect(tubes.every((t) => t.routeIndex === 1)).toBe(true);
    expect(tubes[0].points[0].z).toBeCloseTo(HEIGHTS.TRAVEL_ARROW_BASE + 0.03, 6);
  });

  it('are made again only for a travel whose routes changed, and all again when the network changes', () => {
    const cache = new RouteTubeCache();
    const travels = { 7: { routes: [4] }, 8: { routes: [4] } };
    const first = routeTubes(travels, routes, blocks, connections, tracks, infra, cache).tubes;
    // Moving on along its routes is no new tube.
    const onward = routeTubes({ ...travels, 8: { routes: [4], current_route_index: 1 } }, routes, blocks, connections, tracks, infra, cache).tubes;
    expect(onward).toEqual(first);
    expect(onward.every((tube, i) => tube === first[i])).toBe(true);
    const rerouted = routeTubes({ ...travels, 8: { routes: [99, 4] } }, routes, blocks, connections, tracks, infra, cache).tubes;
    expect(rerouted[0]).toBe(first[0]);
    expect(rerouted[2].routeIndex).toBe(1);
    const moved = { ...tracks, 2: track(2, 6, { position: { x: 200, y: 0 }, rotation: 180 }) };
    const again = routeTubes(travels, routes, blocks, connections, moved, infra, cache).tubes;
    expect(again[1].points.at(-1)!.x).toBeCloseTo(1.8, 6);
  });
});

describe('tags and signs', () => {
  const tracks = { 1: track(1, 5), 2: track(2, 6, { position: { x: 100, y: 0 } }) };
  const options = { trackReference: false, trackId: false, ports: false, paths: false, speedLimits: false };
  const base = { tracks, infra, limits: undefined, blocks: {}, projectDivergingSpeed: null };

  it.each([
    ['reference and id', { trackReference: true, trackId: true }, { reference: 'S100', id: 1 }],
    ['reference only', { trackReference: true }, { reference: 'S100', id: null }],
    ['id only', { trackId: true }, { reference: null, id: 1 }],
  ])('a track tag with its %s', (_name, on, shown) => {
    const items = overlayItems({ ...base, options: { ...options, ...on } });
    expect(items.find((i) => i.key === 'track-1')).toMatchObject({ type: 'track', ...shown });
  });

  it('tags every port and every path, the active path marked', () => {
    const items = overlayItems({ ...base, options: { ...options, ports: true, paths: true } });
    expect(items.filter((i) => i.type === 'port').map((i) => i.key)).toEqual(['port-1-1', 'port-1-2', 'port-2-3', 'port-2-4', 'port-2-5']);
    expect(items.filter((i) => i.type === 'path').map((i) => [i.key, i.type === 'path' && i.active])).toEqual([
      ['path-1-1', true],
      ['path-2-2', true],
      ['path-2-3', false],
    ]);
  });

  it('hangs the signs of limited tracks, blocks and diverging paths with their test ids', () => {
    const items = overlayItems({
      ...base,
      options: { ...options, speedLimits: true },
      limits: { tracks: { 1: 200 }, blocks: { 0: 150 }, diverging: { 2: 90 } },
      blocks: { 0: { id: 0, name: 'Platform', from: { track: 1, port: 1 }, to: { track: 2, port: 4 }, occupied: false } },
      projectDivergingSpeed: 120,
    });
    expect(items.map((i) => [i.key, i.type === 'sign' ? i.blockName : null])).toEqual([
      ['speed-limit-track-1', null],
      ['speed-limit-block-0', 'Platform'],
      ['speed-limit-diverging-2-3', null],
    ]);
    // The track's sign hangs 14 mm above the middle of its path, the block's 14 mm below.
    expect(items[0].position).toMatchObject({ x: expect.closeTo(0.5, 6), y: expect.closeTo(0.14, 6) });
    expect(items[1].position).toMatchObject({ x: expect.closeTo(0.5, 6), y: expect.closeTo(-0.14, 6) });
  });

  it('kept from input to input, reads as a fresh list: blocks renamed, moved to another track, a track pushed', () => {
    const block = (name: string, from: number) => ({ id: 0, name, from: { track: from, port: 1 }, to: { track: 2, port: 4 }, occupied: false });
    const signs = { ...base, options: { ...options, speedLimits: true }, limits: { blocks: { 0: 150 } }, projectDivergingSpeed: null };
    const steps = [
      { ...signs, blocks: { 0: block('Platform', 1) } },
      { ...signs, blocks: { 0: block('Yard', 1) } },
      { ...signs, blocks: { 0: block('Yard', 2) } },
    ];
    // The same map of blocks with a track pushed.
    steps.push({ ...steps[2], tracks: { ...tracks, 2: track(2, 6, { position: { x: 300, y: 0 } }) } });
    const kept = keptOverlayItems();
    for (const [i, inputs] of steps.entries()) expect([i, kept(inputs)]).toEqual([i, keptOverlayItems()(inputs)]);
    expect(kept(steps[3]).map((item) => item.type === 'sign' && [item.key, item.blockName])).toEqual([['speed-limit-block-0', 'Yard']]);
  });
});

describe('ground mask', () => {
  const square = [
    { x: 0, y: 0 },
    { x: 1000, y: 0 },
    { x: 1000, y: 500 },
    { x: 0, y: 500 },
  ];
  it.each([
    ['a baseboard dims outside its outline', { outline: square }, null, true, { mode: 'dimOutside', corners: 4 }],
    ['the baseboard toggle off', { outline: square }, null, false, null],
    ['a terrain is cut out along the board', { outline: [...square, { x: -50, y: 250 }] }, { origin: { x: -100, y: 0 }, cell_size: 10, cols: 30, rows: 20 }, false, { mode: 'cutInside', corners: 5 }],
    ['a terrain without a board is cut out along its span', null, { origin: { x: -100, y: 0 }, cell_size: 10, cols: 30, rows: 20 }, true, { mode: 'cutInside', corners: 4 }],
    ['a stored grid not to draw cuts nothing', { outline: square }, { origin: { x: 0, y: 0 }, cell_size: 1, cols: 30, rows: 20 }, true, { mode: 'dimOutside', corners: 4 }],
    ['an outline of two corners', { outline: square.slice(0, 2) }, null, true, null],
    ['no baseboard', null, null, true, null],
  ])('%s', (_name, baseboard, terrain, show, expected) => {
    const mask = groundMask(baseboard, terrain, show);
    expect(mask && { mode: mask.mode, corners: mask.corners.length }).toEqual(expected);
  });

  it('holds the terrain rectangle in scene units and thins a long outline to 64 corners', () => {
    const terrain = groundMask(null, { origin: { x: -100, y: 0 }, cell_size: 10, cols: 30, rows: 20 }, true)!;
    // 29 × 19 cells of 10 mm from (−100, 0).
    expect(terrain.corners[2].x).toBeCloseTo(1.9, 9);
    expect(terrain.corners[2].y).toBeCloseTo(1.9, 9);
    const circle = Array.from({ length: 100 }, (_, i) => ({ x: Math.cos(i / 16), y: Math.sin(i / 16) }));
    expect(groundMask({ outline: circle }, null, true)!.corners).toHaveLength(MASK_CORNERS);
  });

  it('is kept while a new relief over the same grid and board gives the same mask, and follows any other change', () => {
    const grid = { origin: { x: -100, y: 0 }, cell_size: 10, cols: 30, rows: 20 };
    const keep = keptGroundMask();
    // Each step: the inputs and whether the kept mask is the one before.
    const steps: [unknown, unknown, boolean, boolean][] = [
      [{ outline: square }, { ...grid, heights: 'a' }, true, false],
      [{ outline: square }, { ...grid, heights: 'b' }, true, true],
      [{ outline: [...square.slice(0, 3), { x: 0, y: 600 }] }, { ...grid, heights: 'b' }, true, false],
      [{ outline: [...square.slice(0, 3), { x: 0, y: 600 }] }, null, true, false],
      [{ outline: [...square.slice(0, 3), { x: 0, y: 600 }] }, null, true, true],
      [{ outline: [...square.slice(0, 3), { x: 0, y: 600 }] }, null, false, false],
      [null, { ...grid, cols: 31 }, true, false],
    ];
    let last: GroundMask | null = null;
    for (const [baseboard, terrain, show, same] of steps) {
      const fresh = groundMask(baseboard, terrain, show);
      const kept = keep(fresh);
      expect(kept).toEqual(fresh);
      expect(kept === last).toBe(same);
      last = kept;
    }
  });
});

describe('landscape extent', () => {
  it('holds the board corners and the grid span, heights at both ends', () => {
    const points = Array.from(landscapePoints({ outline: [{ x: 0, y: 0 }, { x: 500, y: 0 }, { x: 0, y: 300 }] }, { origin: { x: -100, y: 0 }, cell_size: 10, cols: 3, rows: 2 }, { low: -20, high: 40 }));
    expect(points.slice(0, 9)).toEqual([0, 0, 0, 5, 0, 0, 0, 3, 0]);
    // The grid's second corner (−100 + 2 × 10, 0) at the lowest and the highest height.
    expect(points.slice(15, 21).map((v) => Math.round(v * 1000) / 1000)).toEqual([-0.8, 0, -0.2, -0.8, 0, 0.4]);
    expect(landscapePoints(null, { origin: { x: 0, y: 0 }, cell_size: 1, cols: 3, rows: 2 })).toHaveLength(0);
  });
});
