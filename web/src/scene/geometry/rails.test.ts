import { describe, expect, it } from 'vitest';
import { COLORS, HEIGHTS, RAIL_HEIGHT, TRACK_PROFILES, gaugeRatio, trackProfile } from '../units';
import { path, quarter, shapeOf, straight } from './fixtures';
import {
  haloSampleCount,
  lengthScale,
  railSampleCount,
  railLines,
  sleeperColor,
  sleeperLayout,
  sleeperPoses,
} from './rails';
import { trackPathCurve } from './track';

const N = TRACK_PROFILES.N;

describe('track profiles', () => {
  it('derives HO and Z from N by their gauges', () => {
    expect(TRACK_PROFILES.HO.gauge).toBeCloseTo(0.165, 12);
    expect(TRACK_PROFILES.HO.sleeperLength).toBeCloseTo(0.275, 12);
    expect(TRACK_PROFILES.HO.sleeperSpacing).toBeCloseTo(0.1 * (16.5 / 9), 12);
    expect(TRACK_PROFILES.Z.gauge).toBeCloseTo(0.065, 12);
    expect(TRACK_PROFILES.Z.railWidth).toBeCloseTo(0.007 * (6.5 / 9), 12);
    expect(gaugeRatio('HO')).toBeCloseTo(16.5 / 9, 12);
  });

  it("takes the piece's scale, else the project's, else N", () => {
    expect(trackProfile('Z', 'HO')).toBe(TRACK_PROFILES.Z);
    expect(trackProfile(null, 'HO')).toBe(TRACK_PROFILES.HO);
    expect(trackProfile(null, null)).toBe(N);
  });
});

describe('sample counts', () => {
  it.each([
    [0.1, 10, 8],
    [0.5, 10, 10],
    [1, 20, 20],
    [1.01, 20, 21],
    [2.04, 40, 41],
  ])('a path %f units long gets %i rail points and %i halo points', (length, rail, halo) => {
    expect(railSampleCount(length)).toBe(rail);
    expect(haloSampleCount(length)).toBe(halo);
  });
});

describe('sleepers and the real-length stretch', () => {
  it.each([
    ['no real length', 1, 10, 0.04, false],
    ['twice the drawn length', 2, 20, 0.02, false],
    ['half the drawn length', 0.5, 5, 0.08, false],
    ['the upper limit', 8, 80, 0.005, false],
    ['20 times, held at 8', 20, 80, 0.005, true],
    ['a quarter, held at 0.5', 0.25, 5, 0.08, true],
  ])('a 100 mm N path with %s', (_name, scale, count, width, tinted) => {
    const layout = sleeperLayout(1, N, scale as number);
    expect(layout.count).toBe(count);
    expect(layout.width).toBeCloseTo(width as number, 12);
    expect(layout.tinted).toBe(tinted);
  });

  it('keeps at least one sleeper and counts exact multiples of the spacing fully', () => {
    expect(sleeperLayout(0.01, N, 1).count).toBe(1);
    // 0.3 / 0.1 is 2.9999999999999996 in floating point.
    expect(sleeperLayout(0.3, N, 1).count).toBe(3);
  });

  it('reads the stretch from the real length over the usable length of a single-path track', () => {
    const p = path(1, 1, 2, 100);
    expect(lengthScale(shapeOf(), [p])).toBe(1);
    expect(lengthScale(shapeOf({ real_length: 200 }), [p])).toBe(2);
    expect(lengthScale(shapeOf({ real_length: 200, port_offsets: { 1: 10, 2: 10 } }), [p])).toBe(2.5);
    expect(lengthScale(shapeOf({ real_length: 200 }), [p, path(2, 1, 3, 100)])).toBe(1);
    expect(lengthScale(shapeOf({ real_length: 0 }), [p])).toBe(1);
    expect(lengthScale(shapeOf({ real_length: 200, port_offsets: { 1: 50, 2: 50 } }), [p])).toBe(1);
    const flexible_data = { path: [{ position: { x: 0, y: 0 } }, { position: { x: 100, y: 0 } }], length: 50 };
    expect(lengthScale(shapeOf({ real_length: 200, flexible_data }), [p])).toBe(4);
  });

  it('tints held sleepers 60 % toward violet, in either theme', () => {
    expect(sleeperColor(false, false)).toBe(COLORS.SLEEPER);
    expect(sleeperColor(true, false)).toBe(COLORS.SLEEPER_DARK_MODE);
    expect(sleeperColor(false, true)).toBe('#8765bc');
  });

  it('places sleepers at the middles of equal parts, at the sleeper layer, pitched on a ramp', () => {
    const { ports, path: p } = straight(100);
    const curve = trackPathCurve(shapeOf({ port_altitudes: { 2: 10 } }), p, ports[1], ports[2])!;
    const poses = sleeperPoses(curve, sleeperLayout(curve.length, N, 2));
    expect(poses).toHaveLength(20);
    expect(poses[0].x).toBeCloseTo(0.025, 6);
    expect(poses[19].x).toBeCloseTo(0.975, 6);
    expect(poses[0].z).toBeCloseTo(0.0025 + HEIGHTS.BLOCK_MAX, 6);
    expect(poses[0].length).toBeCloseTo(0.02, 12);
    expect(Math.tan(poses[5].pitch)).toBeCloseTo(0.1, 6);
  });
});

describe('rail lines', () => {
  const centreZ = HEIGHTS.RAIL_MAX - RAIL_HEIGHT / 2;

  it('lay a straight rail half a gauge either side as one piece end to end', () => {
    const { ports, path: p } = straight(100);
    const [left, right] = railLines(trackPathCurve(shapeOf(), p, ports[1], ports[2])!, N);
    expect(left.map((q) => [q.x, q.y, q.z])).toEqual([
      [0, 0.045, centreZ],
      [1, 0.045, centreZ],
    ]);
    expect(right.map((q) => q.y)).toEqual([-0.045, -0.045]);
    expect(left[0]).toMatchObject({ sx: -0, sy: 1, ux: -0, uy: -0, uz: 1 });
  });

  it('keep every sample of a curve, the left rail on the inside', () => {
    const { ports, path: p } = quarter(200);
    const curve = trackPathCurve(shapeOf(), p, ports[1], ports[2])!;
    const [left, right] = railLines(curve, N);
    expect(left).toHaveLength(railSampleCount(curve.length));
    expect(right).toHaveLength(left.length);
    // The Bézier stands in for a circle about (0, 2): within a fraction of a millimetre.
    const radius = (q: { x: number; y: number }) => Math.hypot(q.x, q.y - 2);
    expect(left.every((q) => Math.abs(radius(q) - 1.955) < 0.005)).toBe(true);
    expect(right.every((q) => Math.abs(radius(q) - 2.045) < 0.005)).toBe(true);
  });

  it('lean the cross-section back on a ramp and keep the points where the slope changes', () => {
    const { ports, path: p } = straight(100);
    const ramp = railLines(trackPathCurve(shapeOf({ port_altitudes: { 2: 10 } }), p, ports[1], ports[2])!, N)[0];
    // Level at both ends, climbing between: the ends and their neighbours stay.
    expect(ramp).toHaveLength(4);
    expect(ramp[3].z - ramp[0].z).toBeCloseTo(0.1, 9);
    expect(ramp[0].uz).toBe(1);
    // Square to the climbing rail's direction (1, 0, 0.1), pointing up.
    expect(ramp[1].ux + 0.1 * ramp[1].uz).toBeCloseTo(0, 9);
    expect(Math.hypot(ramp[1].ux, ramp[1].uy, ramp[1].uz)).toBeCloseTo(1, 9);
  });
});
