import { describe, expect, it } from 'vitest';
import { shapeOf, straight } from './fixtures';
import { ribbon } from './ribbon';
import { trackPathCurve } from './track';

const { ports, path } = straight(100);
const curve = trackPathCurve(shapeOf({ port_altitudes: { 2: 10 } }), path, ports[1], ports[2])!;

const points = (positions: Float32Array) =>
  Array.from({ length: positions.length / 3 }, (_, i) => [positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]]);

describe('ribbons', () => {
  it('lay a slab over the part of the path asked for, following its ramp', () => {
    const r = ribbon(curve, 0.2, 0.6, 20, 0.2, 0.01, 0.01)!;
    const p = points(r.positions);
    expect(p).toHaveLength(21 * 4);
    const xs = p.map(([x]) => x);
    expect(Math.min(...xs)).toBeCloseTo(0.2, 6);
    expect(Math.max(...xs)).toBeCloseTo(0.6, 6);
    expect(Math.max(...p.map(([, y]) => y))).toBeCloseTo(0.1, 6);
    // The top at the far end: path altitude 0.06 there, plus the layer.
    expect(p[20 * 4][2]).toBeCloseTo(0.07, 6);
    expect(p[20 * 4 + 2][2]).toBeCloseTo(0.06, 6);
    expect(r.indices.length).toBe(20 * 4 * 6);
    expect(Math.max(...r.indices)).toBe(p.length - 1);
  });

  it('are flat without thickness, and nothing when empty', () => {
    expect(ribbon(curve, 0, 1, 8, 0.1, 0.0025, 0)!.indices.length).toBe(8 * 6);
    expect(ribbon(curve, 0.5, 0.5, 8, 0.1, 0, 0)).toBeNull();
    expect(ribbon(curve, 0, 1, 8, 0, 0, 0)).toBeNull();
  });
});
