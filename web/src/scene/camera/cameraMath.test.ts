import { describe, expect, it } from 'vitest';
import {
  clampToFloor,
  fitEase,
  fitPerspective,
  fitPlan,
  floorHeight,
  interpolatePose,
  orbitPose,
  panPose,
  planBox,
  zoomPose,
  type CameraPose,
} from './cameraMath';

const pose = (position: [number, number, number], target: [number, number, number], zoom = 1): CameraPose => ({
  position: { x: position[0], y: position[1], z: position[2] },
  target: { x: target[0], y: target[1], z: target[2] },
  zoom,
});

describe('fitting the view', () => {
  it.each([
    // box, viewport, zoom: 0.9 × the tighter of width/box width and height/box height
    ['wide box in a wide view', { minX: -5, minY: -1, maxX: 5, maxY: 1 }, [1000, 500], 90],
    ['tall box', { minX: 0, minY: 0, maxX: 2, maxY: 10 }, [1000, 500], 45],
    ['a lone point is held to the closest zoom', { minX: 3, minY: 4, maxX: 3, maxY: 4 }, [800, 600], 1000],
    ['a huge layout is held to the farthest', { minX: 0, minY: 0, maxX: 1000, maxY: 1000 }, [800, 600], 5],
  ] as const)('plan: %s', (_name, box, [width, height], zoom) => {
    const fitted = fitPlan(box, width, height);
    expect(fitted.zoom).toBeCloseTo(zoom, 9);
    expect(fitted.position).toEqual({ x: (box.minX + box.maxX) / 2, y: (box.minY + box.maxY) / 2, z: 20 });
    expect(fitted.target).toEqual({ x: (box.minX + box.maxX) / 2, y: (box.minY + box.maxY) / 2, z: 0 });
  });

  it('the plan box skips points that are not finite', () => {
    expect(planBox([new Float32Array([1, 2, 0, NaN, 9, 0, -3, 5, 1])])).toEqual({ minX: -3, minY: 2, maxX: 1, maxY: 5 });
    expect(planBox([])).toBeNull();
  });

  it('3D keeps the orientation and brings every point within 90 % of the half field of view', () => {
    const forward = { x: 0, y: 0.6, z: -0.8 };
    const right = { x: 1, y: 0, z: 0 };
    const up = { x: 0, y: 0.8, z: 0.6 };
    const points = new Float32Array([-4, -2, 0, 6, 3, 0, 1, 0, 0.5, 2, -1, 0]);
    const placed = fitPerspective([points], { forward, right, up }, 15, 1.5)!;
    const tanY = Math.tan((7.5 * Math.PI) / 180);
    let widest = 0;
    for (let i = 0; i < points.length; i += 3) {
      const q = { x: points[i] - placed.position.x, y: points[i + 1] - placed.position.y, z: points[i + 2] - placed.position.z };
      const depth = q.x * forward.x + q.y * forward.y + q.z * forward.z;
      const sx = Math.abs(q.x * right.x + q.y * right.y + q.z * right.z) / depth / (tanY * 1.5);
      const sy = Math.abs(q.x * up.x + q.y * up.y + q.z * up.z) / depth / tanY;
      widest = Math.max(widest, sx, sy);
    }
    expect(widest).toBeLessThanOrEqual(0.9 + 1e-6);
    expect(widest).toBeGreaterThan(0.85);
    // Looking the same way, at the target.
    const d = { x: placed.target.x - placed.position.x, y: placed.target.y - placed.position.y, z: placed.target.z - placed.position.z };
    const n = Math.hypot(d.x, d.y, d.z);
    expect([d.x / n, d.y / n, d.z / n].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([0, 0.6, -0.8]);
    expect(fitPerspective([new Float32Array(0)], { forward, right, up }, 15, 1)).toBeNull();
  });

  it.each([
    [0, 0],
    [0.25, 0.0625],
    [0.5, 0.5],
    [0.75, 0.9375],
    [1, 1],
    [-1, 0],
    [2, 1],
  ])('easing at %s is %s', (t, eased) => {
    expect(fitEase(t)).toBeCloseTo(eased, 12);
  });

  it('the move interpolates position and target in a line, the zoom by equal ratios', () => {
    const from = pose([0, 0, 20], [0, 0, 0], 10);
    const to = pose([10, -4, 20], [10, -4, 0], 1000);
    const half = interpolatePose(from, to, 0.5);
    expect(half.position).toEqual({ x: 5, y: -2, z: 20 });
    expect(half.zoom).toBeCloseTo(100, 9);
    expect(interpolatePose(from, to, 1)).toEqual(to);
  });
});

describe('keyboard steps', () => {
  it.each([
    ['right, along the screen axis', [1, 0], { x: 1.5, y: 0, z: 0 }],
    ['up, ahead', [0, 1], { x: 1, y: 0.5, z: 0 }],
    ['two at once', [-1, -1], { x: 0.5, y: -0.5, z: 0 }],
  ] as const)('pan %s: 0.5 units per press, camera and target together', (_name, [x, y], target) => {
    const moved = panPose(pose([1, -5, 5], [1, 0, 0]), { x: 2, y: 0, z: 0 }, { x: 0, y: 3, z: 0 }, { x, y });
    expect(moved.target).toEqual(target);
    expect(moved.position).toEqual({ x: target.x, y: target.y - 5, z: 5 });
  });

  it('orbit turns about the target; a step under the target plane or over the top is refused', () => {
    const start = pose([10, 0, 0.02], [0, 0, 0]);
    const around = orbitPose(start, Math.PI / 2, 0)!;
    expect(around.position.x).toBeCloseTo(0, 9);
    expect(around.position.y).toBeCloseTo(10, 6);
    expect(orbitPose(start, 0, -0.05)).toBeNull();
    expect(orbitPose(start, 0, 0.05)!.position.z).toBeGreaterThan(0.02);
    expect(orbitPose(pose([0.001, 0, 10], [0, 0, 0]), 0, 0.05)).toBeNull();
  });

  it.each([
    ['plan in', false, 'in', 30, 30 / 0.9],
    ['plan out', false, 'out', 30, 30 / 1.1],
    ['plan in at the limit', false, 'in', 1000, 1000],
    ['plan out at the limit', false, 'out', 5, 5],
  ] as const)('zoom %s', (_name, is3D, direction, zoom, expected) => {
    expect(zoomPose(pose([0, 0, 20], [0, 0, 0], zoom), direction, is3D).zoom).toBeCloseTo(expected, 9);
  });

  it.each([
    ['in', 0.9],
    ['out', 1.1],
  ] as const)('3D zoom %s scales the distance by %s', (direction, factor) => {
    const moved = zoomPose(pose([1, -9, 8], [1, 1, 0]), direction, true);
    expect(moved.position.y).toBeCloseTo(1 - 10 * factor, 9);
    expect(moved.position.z).toBeCloseTo(8 * factor, 9);
    expect(moved.target).toEqual({ x: 1, y: 1, z: 0 });
  });

  it.each([
    ['nothing below ground: the ground', 0.2, 0],
    ['no tracks', null, 0],
    ['a track 30 mm down', -0.3, -0.35],
  ] as const)('floor: %s', (_name, lowest, floor) => {
    expect(floorHeight(lowest)).toBeCloseTo(floor, 12);
  });

  it('camera and target are kept at or above the floor', () => {
    expect(clampToFloor(pose([0, 0, -1], [0, 0, -0.5]), -0.35)).toEqual(pose([0, 0, -0.35], [0, 0, -0.35]));
    expect(clampToFloor(pose([0, 0, 3], [0, 0, 0]), -0.35)).toEqual(pose([0, 0, 3], [0, 0, 0]));
  });
});
