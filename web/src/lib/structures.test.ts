import { describe, expect, it } from 'vitest';
import type { SceneryObject } from '../bridge/types';
import {
  archRadius,
  automaticChoice,
  bankOffset,
  choiceBits,
  CHOICES,
  CUT,
  detectGroups,
  dimensions,
  effectiveHeight,
  emptyWater,
  fillEffective,
  heightRange,
  FILL,
  heightBlocks,
  influenceRadius,
  lineFlags,
  mergePortals,
  pointFlags,
  portalTop,
  ramp,
  rebuild,
  resolveConflicts,
  runPlanes,
  segmentChoice,
  shaping,
  softmin,
  supportFractions,
  thresholds,
  trackEnvelope,
  waterOnGrid,
  type Grid,
  type Portal,
  type Sample,
  type TrackLine,
} from './structures';

const HO = thresholds(87);
const S_HO = shaping(27.5);
const D_HO = dimensions(87, 27.5, 10);

const flatGrid = (cols: number, rows: number, cell = 10, h = 0, origin = { x: 0, y: 0 }): Grid => ({
  origin,
  cellSize: cell,
  cols,
  rows,
  heights: new Float32Array(cols * rows).fill(h),
  free: new Uint8Array(cols * rows),
});

/** A straight line along x at y, from x0 to x1, a point every `step` mm, at altitude z(x). */
const straight = (track: number, x0: number, x1: number, y: number, z: (x: number) => number, step = 5): TrackLine => {
  const points: number[] = [];
  const n = Math.round((x1 - x0) / step);
  for (let i = 0; i <= n; i += 1) {
    const x = x0 + ((x1 - x0) * i) / n;
    points.push(x, y, z(x));
  }
  return { track, points };
};

const samples = (from: number, to: number, step: number, at: (x: number) => Partial<Sample>): Sample[] => {
  const out: Sample[] = [];
  for (let x = from; x <= to + 1e-9; x += step) out.push({ x, y: 0, z: 0, ground: 0, relief: 0, water: null, inGrid: true, ...at(x) });
  return out;
};

describe('thresholds of a scale', () => {
  it.each([
    ['HO', 87, { gap: 11.494, minLength: 34.483, viaductHeight: 137.931, earthwork: 57.471, topRounding: 68.966, waterBankHeight: 229.885 }],
    ['N', 160, { gap: 6.25, minLength: 18.75, viaductHeight: 75, earthwork: 31.25, topRounding: 37.5, waterBankHeight: 125 }],
    ['Z', 220, { gap: 4.545, minLength: 13.636, viaductHeight: 54.545, earthwork: 22.727, topRounding: 27.273, waterBankHeight: 90.909 }],
  ])('%s', (_, divisor, expected) => {
    const t = thresholds(divisor);
    for (const [name, value] of Object.entries(expected)) expect(t[name as keyof typeof t]).toBeCloseTo(value, 2);
    expect(t.forcedDifference).toBe(t.gap);
    expect(t.maxDifference).toBe(t.earthwork);
  });
});

describe('bank shape', () => {
  it.each([
    // x, r, ramp
    [10, 4, 10],
    [2, 4, 2],
    [-2, 4, 0],
    [-5, 4, 0],
    [0, 4, 0.5],
    [1, 4, 1.125],
    [-1, 4, 0.125],
  ])('ramp(%d) over %d is %d', (x, r, expected) => expect(ramp(x, r)).toBeCloseTo(expected, 9));

  it('is continuous with its slope at the ends of the rounding', () => {
    const r = 13.75;
    expect(ramp(r / 2 - 1e-6, r)).toBeCloseTo(r / 2, 5);
    expect(ramp(-r / 2 + 1e-6, r)).toBeCloseTo(0, 5);
    expect((ramp(r / 2, r) - ramp(r / 2 - 1e-4, r)) / 1e-4).toBeCloseTo(1, 3);
  });

  it('offsets the bank by the distance past the half width over the bank run', () => {
    // HO: sleeper 27.5 mm, half width 22, bottom rounding 13.75.
    expect(S_HO.halfWidth).toBeCloseTo(22);
    expect(bankOffset(22 - 6.875, S_HO)).toBe(0);
    expect(bankOffset(22 + 30, S_HO)).toBeCloseTo(20);
    expect(bankOffset(22, S_HO)).toBeCloseTo(13.75 / 8 / 1.5);
  });
});

describe('point flags', () => {
  const f = HO.forcedDifference; // 11.5
  const m = HO.maxDifference; // 57.5
  it.each([
    // ground g, track z, free, choice, flags
    ['free, ground level', 0, 0, true, null, CUT | FILL],
    ['free, hill above the forced difference', f + 1, 0, true, null, FILL],
    ['free, valley below it', -f - 1, 0, true, null, CUT],
    ['high track, level ground', m + 10, m + 10, false, null, CUT | FILL],
    ['high track over a deep valley', 0, m + 20, false, null, CUT],
    ['low track under a hill', 0, -m - 20, false, null, FILL],
    ['low track, ground at its level', -m - 20, -m - 20, false, null, CUT | FILL],
    ['otherwise both', 200, 0, false, null, CUT | FILL],
    ['no ground: left out', null, 0, false, 'Embankment', 0],
    ['Embankment adds fill', -f - 1, 0, true, 'Embankment', CUT | FILL],
    ['Cutting adds cut', f + 1, 0, true, 'Cutting', CUT | FILL],
    ['Tunnel removes cut under a hill', f + 1, 0, false, 'Tunnel', FILL],
    ['Tunnel keeps cut on low ground', f - 1, 0, false, 'Tunnel', CUT | FILL],
    ['Piers remove fill over a valley', -f - 1, 0, false, 'Piers', CUT],
    ['Viaduct removes fill over a valley', -f - 1, 0, false, 'Viaduct', CUT],
    ['Viaduct keeps fill over a shallow dip', -f + 1, 0, false, 'Viaduct', CUT | FILL],
  ] as const)('%s', (_, g, z, free, choice, expected) => expect(pointFlags(g, z, free, choice, HO)).toBe(expected));
});

describe('influence radius', () => {
  it('starts at the half width and the max difference on flat ground and grows with the relief round it', () => {
    const grid = flatGrid(201, 201, 10, 0, { x: -1000, y: -1000 });
    const least = S_HO.halfWidth + HO.maxDifference * S_HO.bankRun;
    expect(influenceRadius(grid, heightBlocks(grid), { x: 0, y: 0, z: 0 }, CUT | FILL, HO, S_HO)).toBeCloseTo(least);
    // A track 100 mm over the ground needs 22 + 150 mm of fill.
    expect(influenceRadius(grid, heightBlocks(grid), { x: 0, y: 0, z: 100 }, FILL, HO, S_HO)).toBeCloseTo(22 + 150);
    // Cut alone does not care how low the ground is.
    expect(influenceRadius(grid, heightBlocks(grid), { x: 0, y: 0, z: 100 }, CUT, HO, S_HO)).toBeCloseTo(least);
  });

  it('grows at most eight times over ever higher ground', () => {
    // Ground rising 0.8 mm per mm away from the point: every growth finds higher ground, 1.2 times further.
    const grid = flatGrid(4001, 3, 10, 0, { x: -20000, y: -10 });
    for (let col = 0; col < 4001; col += 1) for (let row = 0; row < 3; row += 1) grid.heights[row * 4001 + col] = 0.8 * Math.abs(-20000 + col * 10);
    const r = influenceRadius(grid, heightBlocks(grid), { x: 0, y: 0, z: 0 }, CUT, HO, S_HO);
    const least = S_HO.halfWidth + HO.maxDifference * 1.5;
    // Unbounded it would run to the grid's edge.
    expect(r).toBeGreaterThan(least * 1.2 ** 7);
    expect(r).toBeLessThan(2000);
  });
});

describe('envelopes along a track', () => {
  it('fills a dip under a track and cuts a rise, with banks at the bank run', () => {
    const grid = flatGrid(61, 41, 10, -40);
    for (let col = 30; col < 61; col += 1) for (let row = 0; row < 41; row += 1) grid.heights[row * 61 + col] = 40;
    const line = straight(1, 0, 600, 200, () => 0);
    const env = trackEnvelope({ grid, water: emptyWater(61 * 41), lines: [line], choices: new Map(), thresholds: HO, shaping: S_HO });
    const at = (x: number, y: number) => {
      const i = (y / 10) * 61 + x / 10;
      return effectiveHeight(grid.heights[i], env.low[i], env.high[i], env.slackLow[i], env.slackHigh[i], Infinity, HO);
    };
    expect(at(100, 200)).toBeCloseTo(0, 5);
    expect(at(500, 200)).toBeCloseTo(0, 5);
    // 50 mm off the centre line: 28 mm past the half width, down the bank at 1:1.5.
    expect(at(100, 250)).toBeCloseTo(-28 / 1.5, 3);
    expect(at(500, 250)).toBeCloseTo(28 / 1.5, 3);
    // Far away the ground is left as sculpted.
    expect(at(100, 0)).toBe(-40);
  });

  it('stops a run of fill at a half-plane where the track leaves it, also at a joint to a track without it', () => {
    // A forced valley under the second half of the line drops the fill there.
    const grid = flatGrid(61, 41, 10, -40);
    const run = (lines: TrackLine[]) => trackEnvelope({ grid, water: emptyWater(61 * 41), lines, choices: new Map([[2, 'Piers']]), thresholds: HO, shaping: S_HO });
    const cell = (x: number, y: number) => (y / 10) * 61 + x / 10;
    const one = run([straight(1, 0, 600, 200, () => 0)]);
    expect(one.low[cell(580, 200)]).toBeCloseTo(0);
    // Joined to a track whose choice (Piers over a deep dip) drops the fill: nothing past the joint.
    const two = run([straight(1, 0, 300, 200, () => 0), straight(2, 300, 600, 200, () => 0)]);
    expect(two.low[cell(290, 200)]).toBeCloseTo(0);
    expect(two.low[cell(330, 200)]).toBe(-Infinity);
    expect(two.low[cell(330, 240)]).toBe(-Infinity);
    // A free end wraps its bank round it.
    const free = run([straight(1, 0, 300, 200, () => 0)]);
    expect(free.low[cell(310, 200)]).toBeGreaterThan(-40);
  });

  it('leaves every cell as visiting each point\'s whole disk would: bends, slopes, both flags, free cells, run ends', () => {
    // A hill and a dip, both hand-shaped, a bent line up and down over them, one along x through both and off the grid, one along y through the dip.
    const grid = flatGrid(81, 81, 10, 0);
    for (let row = 0; row < 81; row += 1) {
      for (let col = 0; col < 81; col += 1) {
        const i = row * 81 + col;
        grid.heights[i] = 90 * Math.exp(-((col - 25) ** 2 + (row - 40) ** 2) / 80) - 80 * Math.exp(-((col - 55) ** 2 + (row - 40) ** 2) / 80);
        grid.free[i] = (col > 18 && col < 32) || (col > 48 && col < 62) ? 1 : 0;
      }
    }
    const bent: number[] = [];
    for (let k = 0; k <= 160; k += 1) {
      const a = (Math.PI * k) / 160;
      bent.push(400 - 320 * Math.cos(a), 400 - 300 * Math.sin(a) + 150, 30 * Math.sin(3 * a));
    }
    // Track 3 runs along y at x = 550: a straight line's x and y swapped.
    const along = straight(3, 50, 780, 550, (y) => 40 - y / 10, 6).points;
    const down = along.map((v, i) => (i % 3 === 0 ? along[i + 1] : i % 3 === 1 ? along[i - 1] : v));
    const lines: TrackLine[] = [{ track: 1, points: bent }, straight(2, -100, 900, 400, (x) => 20 - x / 20, 7), { track: 3, points: down }];
    const choices = new Map([[1, 'Embankment' as const]]);
    const input = { grid, water: emptyWater(81 * 81), lines, choices, thresholds: HO, shaping: S_HO };
    const env = trackEnvelope(input);

    const flags = lineFlags(input);
    const fill = runPlanes(lines, flags, FILL);
    const cut = runPlanes(lines, flags, CUT);
    const blocks = heightBlocks(grid);
    const beyond = (p: { x: number; y: number; dx: number; dy: number } | null, x: number, y: number) => p !== null && (x - p.x) * p.dx + (y - p.y) * p.dy > 1e-9;
    const low = new Float32Array(81 * 81).fill(-Infinity);
    const high = new Float32Array(81 * 81).fill(Infinity);
    const slackLow = new Float32Array(81 * 81);
    const slackHigh = new Float32Array(81 * 81);
    lines.forEach((line, k) => {
      const explicit = choiceBits(choices.get(line.track) ?? null);
      for (let i = 0; i < flags[k].length; i += 1) {
        const f = flags[k][i];
        if (!f) continue;
        const [px, py, pz] = [line.points[3 * i], line.points[3 * i + 1], line.points[3 * i + 2]];
        const r = influenceRadius(grid, blocks, { x: px, y: py, z: pz }, f, HO, S_HO);
        for (let cell = 0; cell < 81 * 81; cell += 1) {
          const x = (cell % 81) * 10;
          const y = Math.floor(cell / 81) * 10;
          const d2 = (x - px) ** 2 + (y - py) ** 2;
          const bits = grid.free[cell] ? f & explicit : f;
          if (d2 > r * r || !bits) continue;
          const b = ramp(Math.sqrt(d2) - S_HO.halfWidth, S_HO.bottomRounding) / S_HO.bankRun;
          if (bits & FILL && !beyond(fill[k].before[i], x, y) && !beyond(fill[k].after[i], x, y) && pz - b > low[cell]) [low[cell], slackLow[cell]] = [pz - b, b];
          if (bits & CUT && !beyond(cut[k].before[i], x, y) && !beyond(cut[k].after[i], x, y) && pz + b < high[cell]) [high[cell], slackHigh[cell]] = [pz + b, b];
        }
      }
    });
    const full = { low, high, slackLow, slackHigh };
    resolveConflicts(full, HO);
    expect(new Set(flags.flatMap((f) => [...f]))).toEqual(new Set([0, CUT, FILL, CUT | FILL]));
    expect(env).toEqual(full);
  });

  it('gives the floor way to the ceiling only with equal slacks and beyond the forced difference', () => {
    const env = {
      low: Float32Array.from([30, 30, 5]),
      high: Float32Array.from([0, 0, 0]),
      slackLow: Float32Array.from([4, 4, 4]),
      slackHigh: Float32Array.from([4, 6, 4]),
    };
    resolveConflicts(env, HO);
    expect([...env.low]).toEqual([0, 30, 5]);
  });

  it.each([
    // h, low, high, sL, sH, water, expected
    ['between: left alone', 5, -10, 10, 0, 0, Infinity, 5],
    ['hard clamp to the ceiling', 30, -10, 10, 0, 0, Infinity, 10],
    ['hard clamp to the floor', -30, -10, 10, 0, 0, Infinity, -10],
    ['floor over ceiling, smaller floor slack wins', 0, 10, 0, 1, 2, Infinity, 10],
    ['floor over ceiling, smaller ceiling slack wins', 0, 10, 0, 2, 1, Infinity, 0],
    ['floor over ceiling, equal slacks: the mean', 0, 10, 0, 2, 2, Infinity, 5],
    ['the water ceiling last', 30, 20, Infinity, 0, 0, 12, 12],
  ])('effective height: %s', (_, h, low, high, sL, sH, water, expected) => expect(effectiveHeight(h, low, high, sL, sH, water, HO)).toBeCloseTo(expected, 9));

  it('fills a rectangle of cells as effectiveHeight gives each, and only the rectangle', () => {
    const r = HO.topRounding / 1.5;
    // low, high, slackLow, slackHigh, water ceiling: free ground, hard and soft floors and ceilings, both at once,
    // floors over ceilings, a slack past the rounding, and the water.
    const cases = [
      [-Infinity, Infinity, 0, 0, Infinity],
      [-10, 10, 0, 0, Infinity],
      [-Infinity, 4, 0, r / 2, Infinity],
      [2, Infinity, r / 3, 0, Infinity],
      [1, 6, r / 2, 2 * r, Infinity],
      [10, 0, 1, 2, Infinity],
      [10, 0, 2, 1, Infinity],
      [10, 0, 2, 2, Infinity],
      [10, 0, 2, 2, 3],
      [-Infinity, Infinity, 0, 0, 1.5],
    ];
    const [cols, rows] = [cases.length + 2, 6];
    const grid = flatGrid(cols, rows);
    grid.heights.forEach((_, i) => (grid.heights[i] = ((i * 37) % 23) - 8 + (i % 3) / 4));
    const env = { low: new Float32Array(cols * rows), high: new Float32Array(cols * rows), slackLow: new Float32Array(cols * rows), slackHigh: new Float32Array(cols * rows) };
    const water = emptyWater(cols * rows);
    for (let i = 0; i < cols * rows; i += 1) {
      [env.low[i], env.high[i], env.slackLow[i], env.slackHigh[i], water.ceiling[i]] = cases[i % cases.length];
    }
    const out = new Float32Array(cols * rows).fill(-99);
    const rect = { col0: 1, row0: 1, col1: cols - 2, row1: rows - 2 };
    // The range measured in the same pass is that of what was written.
    const range = { low: Infinity, high: -Infinity };
    expect(fillEffective(grid, env, water, HO, out, rect, range)).toBe(true);
    for (let i = 0; i < cols * rows; i += 1) {
      const [col, row] = [i % cols, Math.floor(i / cols)];
      const inside = col >= rect.col0 && col <= rect.col1 && row >= rect.row0 && row <= rect.row1;
      const expected = Math.fround(effectiveHeight(grid.heights[i], env.low[i], env.high[i], env.slackLow[i], env.slackHigh[i], water.ceiling[i], HO));
      expect(out[i]).toBe(inside ? expected : -99);
    }
    expect(range).toEqual(heightRange(out, cols, rect));
  });

  it('rounds the top of a bank over the top rounding', () => {
    const r = HO.topRounding / 1.5;
    expect(effectiveHeight(10, -Infinity, 10, 0, 100, Infinity, HO)).toBeCloseTo(10 - r / 4);
    expect(effectiveHeight(10 + r, -Infinity, 10, 0, 100, Infinity, HO)).toBeCloseTo(10);
  });

  it.each([
    [3, 5, 0, 3],
    [3, 5, 4, 3 - (2 / 4) ** 2],
    [5, 5, 4, 4],
    [1, 9, 4, 1],
  ])('softmin(%d, %d, %d)', (a, b, k, expected) => expect(softmin(a, b, k)).toBeCloseTo(expected, 9));
});

describe('water', () => {
  const river = (points: { x: number; y: number; z: number }[], width = 20, depth = 4): SceneryObject => ({
    id: 1,
    position: { x: 0, y: 0 },
    kind: { type: 'River', points, width, depth, color: '#3f7f9c', smooth: false },
  });

  it('digs a parabolic river bed, banks at 1:1.5 and wets a strip beside it', () => {
    const grid = flatGrid(101, 41, 10, 50);
    const water = waterOnGrid(grid, [river([{ x: 0, y: 200, z: 10 }, { x: 1000, y: 200, z: 10 }])], HO);
    const i = (x: number, y: number) => (y / 10) * 101 + x / 10;
    expect(water.ceiling[i(500, 200)]).toBeCloseTo(6);
    expect(water.ceiling[i(500, 210)]).toBeCloseTo(10);
    expect(water.ceiling[i(500, 250)]).toBeCloseTo(10 + 40 / 1.5);
    expect(water.surface[i(500, 200)]).toBe(10);
    expect(water.surface[i(500, 220)]).toBeNaN();
    // Wet up to 1.5 × depth = 6 mm past the edge.
    expect([water.wet[i(500, 210)], water.wet[i(500, 220)], water.wet[i(500, 230)]]).toEqual([1, 0, 0]);
  });

  it('lowers the lake floor toward the middle and keeps the shore', () => {
    const grid = flatGrid(61, 61, 10, 50);
    const lake: SceneryObject = {
      id: 2,
      position: { x: 300, y: 300 },
      altitude: 20,
      kind: { type: 'Lake', outline: [{ x: -200, y: -200 }, { x: 200, y: -200 }, { x: 200, y: 200 }, { x: -200, y: 200 }], depth: 8, color: '#3f7f9c', smooth: false },
    };
    const water = waterOnGrid(grid, [lake], HO);
    const i = (x: number, y: number) => (y / 10) * 61 + x / 10;
    expect(water.ceiling[i(300, 300)]).toBeCloseTo(12);
    expect(water.ceiling[i(120, 300)]).toBeCloseTo(20 - 20 / 4);
    expect(water.ceiling[i(70, 300)]).toBeCloseTo(20 + 30 / 1.5);
    expect(water.surface[i(300, 300)]).toBe(20);
    expect(water.surface[i(90, 300)]).toBeNaN();
    expect([water.wet[i(300, 300)], water.wet[i(90, 300)], water.wet[i(80, 300)]]).toEqual([1, 1, 0]);
  });

  it('follows the relief downhill for a river on the terrain, never rising', () => {
    const grid = flatGrid(101, 21, 10, 0);
    for (let col = 0; col < 101; col += 1) for (let row = 0; row < 21; row += 1) grid.heights[row * 101 + col] = col === 50 ? 40 : 30 - col * 0.2;
    const object = { ...river([{ x: 0, y: 100, z: 0 }, { x: 1000, y: 100, z: 0 }]), on_terrain: true };
    const water = waterOnGrid(grid, [object], HO);
    const surfaces = Array.from({ length: 101 }, (_, col) => water.surface[10 * 101 + col]);
    for (let col = 1; col < 101; col += 1) expect(surfaces[col]).toBeLessThanOrEqual(surfaces[col - 1] + 1e-6);
    // The bump at 500 mm does not lift the water; lowered by max(0.3, 0.15 × depth).
    expect(surfaces[50]).toBeCloseTo(30 - 49 * 0.2 - 0.6, 3);
  });
});

describe('detection', () => {
  it.each([
    ['a track 15 mm over the ground along 100 mm is a bridge on piers', 15, 100, 'bridge', 'Piers', true],
    ['140 mm high it is a viaduct', 140, 100, 'bridge', 'Viaduct', true],
    ['15 mm under the relief it is a tunnel', -15, 100, 'tunnel', 'Tunnel', true],
  ])('%s', (_, lift, length, kind, auto, crossed) => {
    const s = samples(0, 400, 5, (x) => {
      const inside = x >= 150 && x <= 150 + length;
      return lift > 0 ? { z: 0, ground: inside ? -lift : 0, relief: inside ? -lift : 0 } : { z: 0, ground: inside ? -lift : 0, relief: inside ? -lift : 0 };
    });
    const groups = detectGroups([{ track: 3, samples: s }], HO);
    expect(groups).toHaveLength(1);
    expect(groups[0]).toMatchObject({ kind, auto, crossed, key: `${kind}:3`, tracks: [3] });
    // The crossing part with one sample each side.
    expect(groups[0].segments[0].samples[0].x).toBe(145);
  });

  it('leaves a run shorter than minLength (with a sample each side) level: an embankment carries it', () => {
    // 25 mm of dip: 35 mm with a sample each side is just over 34.5 mm in HO; 20 mm is not.
    const dip = (length: number) => samples(0, 400, 5, (x) => (x >= 150 && x <= 150 + length ? { ground: -15, relief: -15 } : {}));
    expect(detectGroups([{ track: 1, samples: dip(25) }], HO)).toHaveLength(1);
    expect(detectGroups([{ track: 1, samples: dip(20) }], HO)).toHaveLength(0);
    // Its relief over the earthwork threshold keeps it, carried by an embankment: shaped ground left it uncrossed.
    const filled = samples(0, 400, 5, (x) => (x >= 150 && x <= 250 ? { ground: 0, relief: -70 } : {}));
    expect(detectGroups([{ track: 1, samples: filled }], HO)).toMatchObject([{ kind: 'bridge', auto: 'Embankment', crossed: false }]);
    const shallow = samples(0, 400, 5, (x) => (x >= 150 && x <= 250 ? { ground: 0, relief: -30 } : {}));
    expect(detectGroups([{ track: 1, samples: shallow }], HO)).toHaveLength(0);
  });

  it('fills a short level gap between two runs of one class', () => {
    const s = samples(0, 400, 5, (x) => ((x >= 100 && x <= 180) || (x >= 200 && x <= 280) ? { ground: -20, relief: -20 } : {}));
    const groups = detectGroups([{ track: 1, samples: s }], HO);
    expect(groups).toHaveLength(1);
    expect(groups[0].segments[0].samples.at(-1)!.x).toBe(285);
  });

  it('counts water under the deck as a crossing, and only within reach', () => {
    const s = samples(0, 400, 5, (x) => (x >= 150 && x <= 250 ? { water: -2, ground: -6, relief: -6 } : {}));
    expect(detectGroups([{ track: 1, samples: s }], HO)).toMatchObject([{ kind: 'bridge', crossed: true, auto: 'Piers' }]);
  });

  it('joins runs whose ends meet within 1.5 mm into one group, and numbers groups of the same tracks', () => {
    const dip = (from: number, to: number) => (x: number) => (x >= from && x <= to ? { ground: -20, relief: -20 } : {});
    const a = samples(0, 300, 5, dip(200, 300));
    const b = samples(0, 300, 5, dip(0, 100)).map((s) => ({ ...s, x: s.x + 301 }));
    const far = samples(0, 300, 5, dip(0, 100)).map((s) => ({ ...s, x: s.x + 305 }));
    expect(detectGroups([{ track: 7, samples: a }, { track: 2, samples: b }], HO).map((g) => g.key)).toEqual(['bridge:2,7']);
    expect(detectGroups([{ track: 7, samples: a }, { track: 2, samples: far }], HO).map((g) => g.key)).toEqual(['bridge:7', 'bridge:2']);
    const twice = samples(0, 800, 5, (x) => ((x >= 100 && x <= 200) || (x >= 500 && x <= 600) ? { ground: -20, relief: -20 } : {}));
    expect(detectGroups([{ track: 4, samples: twice }], HO).map((g) => g.key)).toEqual(['bridge:4', 'bridge:4#2']);
  });

  it('makes a tunnel whose ground lies off the grid automatically none', () => {
    const s = samples(0, 400, 5, (x) => ({ inGrid: false, ...(x >= 100 && x <= 300 ? { z: -20 } : {}) }));
    expect(detectGroups([{ track: 1, samples: s }], HO)).toMatchObject([{ kind: 'tunnel', crossed: true, covered: false, auto: 'None' }]);
  });

  it.each([
    ['tunnel', true, true, 0, 'Tunnel'],
    ['tunnel', true, false, 0, 'None'],
    ['tunnel', false, true, 0, 'Cutting'],
    ['bridge', true, true, 138, 'Viaduct'],
    ['bridge', true, true, 137, 'Piers'],
    ['bridge', false, true, 200, 'Embankment'],
  ] as const)('automatic %s crossed %s covered %s height %d: %s', (kind, crossed, covered, height, expected) =>
    expect(automaticChoice(kind, crossed, covered, height, HO)).toBe(expected),
  );

  it('offers each kind its own choices and falls back to automatic for another kind’s', () => {
    expect(CHOICES.tunnel).not.toContain('Viaduct');
    expect(CHOICES.bridge).not.toContain('Tunnel');
    expect(segmentChoice('tunnel', 'Tunnel', 'Viaduct')).toBe('Tunnel');
    expect(segmentChoice('tunnel', 'Tunnel', 'Cutting')).toBe('Cutting');
    expect(segmentChoice('bridge', 'Piers', null)).toBe('Piers');
  });
});

describe('portals', () => {
  it.each([
    // ground behind above the track, top
    ['low ground: the least frame', 20, D_HO.portalHeight + D_HO.portalLeastFrame],
    ['between: up to the ground', 78, 78],
    ['high ground: the full frame', 300, D_HO.portalHeight + D_HO.portalFrame],
  ])('top with %s', (_, ground, top) => expect(portalTop(ground, 0, D_HO)).toBeCloseTo(top, 6));

  const portal = (x: number, y: number, angle: number): Portal => ({
    x,
    y,
    z: 0,
    dx: Math.cos(angle),
    dy: Math.sin(angle),
    top: 80,
    openings: [0],
    group: 'tunnel:1',
  });

  it('merges portals side by side facing within 30° into one wall with several openings', () => {
    const spacing = D_HO.portalOpening + D_HO.portalFrame; // openings a frame apart
    const merged = mergePortals([portal(0, 0, 0), portal(0, spacing, 0)], D_HO);
    expect(merged).toHaveLength(1);
    expect(merged[0]).toMatchObject({ x: 0, y: spacing / 2 });
    expect(merged[0].openings).toEqual([-spacing / 2, spacing / 2]);
    expect(mergePortals([portal(0, 0, 0), portal(0, spacing, (25 * Math.PI) / 180)], D_HO)[0].openings).toHaveLength(2);
    // Turned by more than 30°, too far apart across, or set back along: separate walls.
    expect(mergePortals([portal(0, 0, 0), portal(0, spacing, (35 * Math.PI) / 180)], D_HO)).toHaveLength(2);
    expect(mergePortals([portal(0, 0, 0), portal(0, D_HO.portalOpening + 2 * D_HO.portalFrame + 2 * D_HO.portalSetback + 1, 0)], D_HO)).toHaveLength(2);
    expect(mergePortals([portal(0, 0, 0), portal(D_HO.portalSetback + 2 * D_HO.portalFrame + 1, spacing, 0)], D_HO)).toHaveLength(2);
  });
});

describe('piers and arches', () => {
  it.each([
    [100, 18000 / 87, []],
    [300, 18000 / 87, [0.5]],
    [207, 206.9, [0.5]],
    [500, 14000 / 87, [0.25, 0.5, 0.75]],
  ])('a deck %d mm long with supports every %d mm', (length, spacing, expected) => {
    const f = supportFractions(length, spacing);
    expect(f).toHaveLength(expected.length);
    f.forEach((v, k) => expect(v).toBeCloseTo(expected[k]));
  });

  it.each([
    ['half the clear span', 100, 200, 50],
    ['0.8 of the clearance', 100, 40, 32],
    ['none under a deck thickness', 100, D_HO.deckThickness, 0],
  ])('arch radius: %s', (_, span, clearance, expected) => expect(archRadius(span, clearance, D_HO)).toBeCloseTo(expected));
});

describe('the whole rebuild', () => {
  // 2 m of board: a forced valley 200 mm deep at 500, an unforced one 80 mm deep at 1000, a river at 1500.
  const valleys = () => {
    const grid = flatGrid(201, 41, 10, 0);
    for (let row = 0; row < 41; row += 1) {
      for (let col = 0; col < 201; col += 1) {
        const x = col * 10;
        const i = row * 201 + col;
        if (Math.abs(x - 500) <= 100) {
          grid.heights[i] = -200;
          grid.free[i] = 1;
        } else if (Math.abs(x - 1000) <= 100) grid.heights[i] = -80;
      }
    }
    const river: SceneryObject = { id: 9, position: { x: 1500, y: 0 }, kind: { type: 'River', points: [{ x: 0, y: 0, z: -5 }, { x: 0, y: 400, z: -5 }], width: 30, depth: 3, color: '#3f7f9c', smooth: false } };
    return { grid, river };
  };
  const across = (y: number, grid = valleys().grid, water = [valleys().river]) => ({ grid, lines: [straight(1, 0, 2000, y, () => 0, 10)], choices: [], water, divisor: 87, sleeperLength: 27.5 });

  it('carries the track over a forced valley on a deck, fills an unforced one and sees a river', () => {
    const result = rebuild(across(200));
    const kinds = result.groups.map((g) => [g.auto, Math.round(g.segments[0].samples[0].x / 100)]);
    expect(kinds).toEqual([
      ['Viaduct', 4],
      ['Embankment', 9],
      ['Piers', 15],
    ]);
    // The embankment fills the unforced valley under the track; the forced one is left.
    expect(result.effective[20 * 201 + 100]).toBeCloseTo(0, 3);
    expect(result.effective[20 * 201 + 50]).toBe(-200);
  });

  it("writes its grids into an earlier rebuild's, whatever they hold, as a fresh one would be; grids of another size are not taken", () => {
    // The earlier rebuild had the track elsewhere and no river; a stretch of every grid is then scribbled over.
    const earlier = rebuild(across(80, valleys().grid, []));
    const scribbles = [NaN, Infinity, -Infinity, 1e6, -3, 1];
    const { low, high, slackLow, slackHigh } = earlier.envelope;
    for (const a of [low, high, slackLow, slackHigh, earlier.water.ceiling, earlier.water.surface, earlier.water.wet, earlier.effective]) {
      for (let i = 3000; i < 5000; i += 1) a[i] = scribbles[i % scribbles.length];
    }
    const fresh = rebuild(across(300));
    const reused = rebuild(across(300), earlier);
    expect([reused.envelope, reused.water, reused.effective]).toEqual([fresh.envelope, fresh.water, fresh.effective]);
    expect([reused.groups, reused.portals]).toEqual([fresh.groups, fresh.portals]);
    expect(reused.envelope.low).toBe(low);
    expect(reused.water.wet).toBe(earlier.water.wet);
    expect(reused.effective).toBe(earlier.effective);
    const smaller = flatGrid(101, 41);
    const other = rebuild(across(300, smaller, []), fresh);
    expect(other.effective).toHaveLength(101 * 41);
    expect(other.envelope.high).not.toBe(fresh.envelope.high);
    expect(other.effective).toEqual(rebuild(across(300, smaller, [])).effective);
  });
});
