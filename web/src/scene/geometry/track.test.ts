import { describe, expect, it } from 'vitest';
import { catalogueCurve, flexibleCurve, handleLength } from './curve';
import { path, port, portsById, quarter, shapeOf, straight } from './fixtures';
import { altitudeAt, labelPoint, portLabelPoint, portPose, toWorld, trackPathCurve, trimBounds } from './track';

describe('catalogue curves', () => {
  it('draws ports that face each other along their chord as one straight segment', () => {
    const curve = catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: 1, y: 0 }, rotation: 0 })!;
    expect(curve.segments).toEqual([{ kind: 'line', a: { x: 0, y: 0 }, b: { x: 1, y: 0 } }]);
    expect(curve.length).toBeCloseTo(1, 12);
    expect(curve.pointAt(0.25)).toEqual({ x: 0.25, y: 0 });
  });

  it('draws a quarter circle as a Bézier with handles of 0.5523 r, close to the arc', () => {
    const r = 1;
    const curve = catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: r, y: r }, rotation: 90 })!;
    const h = handleLength(Math.SQRT2 * r, -Math.SQRT1_2);
    expect(h).toBeCloseTo(0.5523 * r, 4);
    expect(curve.segments[0]).toMatchObject({
      kind: 'cubic',
      p1: { x: expect.closeTo(h, 12), y: expect.closeTo(0, 12) },
      p2: { x: expect.closeTo(r, 12), y: expect.closeTo(r - h, 12) },
    });
    for (const u of [0, 0.2, 0.5, 0.7, 1]) {
      const p = curve.pointAt(u);
      expect(Math.hypot(p.x, p.y - r)).toBeCloseTo(r, 3); // centre (0, r)
    }
    expect(curve.length).toBeCloseTo((Math.PI * r) / 2, 3);
    // The midpoint by arc length lies on the bisector.
    const mid = curve.pointAt(0.5);
    expect(mid.x).toBeCloseTo(Math.SQRT1_2 * r, 3);
    expect(curve.tangentAt(1).y).toBeCloseTo(1, 6);
  });

  it('gives no curve to ports less than 1 mm apart, a turned pair of facing ports a Bézier', () => {
    expect(catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: 0.009, y: 0 }, rotation: 0 })).toBeNull();
    const bent = catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: 1, y: 0 }, rotation: 10 })!;
    expect(bent.segments[0].kind).toBe('cubic');
  });

  it('walks a flexible chain by arc length across its joints', () => {
    // Two straight-handled segments, 1 and 3 units long: half the length is 1 unit into the second.
    const curve = flexibleCurve([
      { position: { x: 0, y: 0 }, right_handle: { x: 0.25, y: 0 } },
      { position: { x: 1, y: 0 }, left_handle: { x: 0.75, y: 0 } },
      { position: { x: 4, y: 0 }, left_handle: null },
    ])!;
    expect(curve.length).toBeCloseTo(4, 6);
    expect(curve.pointAt(0.5).x).toBeCloseTo(2, 3);
    expect(curve.pointAt(0.25).x).toBeCloseTo(1, 3);
    expect(flexibleCurve([{ position: { x: 0, y: 0 } }])).toBeNull();
  });

  it('gives the same points walking forward as looking each one up, joints, repeats and the ends included', () => {
    const curves = [
      catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: 1, y: 0 }, rotation: 0 })!,
      catalogueCurve({ position: { x: 0, y: 0 }, rotation: 180 }, { position: { x: 1, y: 1 }, rotation: 90 })!,
      flexibleCurve([
        { position: { x: 0, y: 0 }, right_handle: { x: 0.5, y: 0.4 } },
        { position: { x: 1, y: 1 }, left_handle: { x: 0.6, y: 1.2 }, right_handle: { x: 1.4, y: 0.8 } },
        { position: { x: 3, y: 0 }, left_handle: null },
      ])!,
    ];
    // Below 0, above 1, the same fraction twice, and the table's own entries (1/128 steps).
    const fractions = [-0.2, 0, 0, 1 / 128, 0.1, 0.5, 0.5, 0.5 + 1 / 256, 0.77, 127 / 128, 1, 1.5];
    for (const curve of curves) {
      const at = curve.walker();
      for (const u of fractions) expect(at(u, { x: 0, y: 0 })).toEqual(curve.pointAt(u));
    }
  });
});

describe('altitudes and trims', () => {
  it.each([
    [0, 0],
    [0.1, 0],
    [0.2, 0],
    [0.5, 30],
    [0.8, 60],
    [0.95, 60],
  ])('ramps between u1 = 0.2 and u2 = 0.8: at %f the altitude is %f', (u, z) => {
    expect(altitudeAt(u, 0.2, 0.8, 0, 60)).toBeCloseTo(z, 12);
  });

  it.each([
    ['no trim', 0, 0, [0, 1]],
    ['both ends trimmed', 0.1, 0.2, [0.1, 0.8]],
    ['from end trimmed to nothing', 0.9995, 0, [0, 1]],
    ['to end trimmed to nothing', 0, 0.9995, [0, 1]],
    ['trims that cross', 0.6, 0.6, [0, 1]],
    ['negative offsets', -0.1, -0.1, [0, 1]],
  ])('draws %s between the right bounds', (_name, fromOffset, toOffset, bounds) => {
    const [u1, u2] = trimBounds(1, fromOffset as number, toOffset as number);
    expect(u1).toBeCloseTo((bounds as number[])[0], 12);
    expect(u2).toBeCloseTo((bounds as number[])[1], 12);
  });

  it('draws a trimmed ramp from its trimmed end, climbing', () => {
    const { ports, path } = straight(100);
    const shape = shapeOf({ port_offsets: { 1: 10 }, port_altitudes: { 2: 40 } });
    const curve = trackPathCurve(shape, path, ports[1], ports[2])!;
    expect(curve.length).toBeCloseTo(0.9, 6);
    expect(curve.pointAt(0)).toMatchObject({ x: expect.closeTo(0.1, 6), z: 0 });
    expect(curve.pointAt(1)).toMatchObject({ x: expect.closeTo(1, 6), z: expect.closeTo(0.4, 12) });
    const t = curve.tangentAt(0.5);
    expect(t.z / Math.hypot(t.x, t.y)).toBeCloseTo(0.4 / 0.9, 6);
  });

  it('shares one curve between tracks of a piece, and follows a catalogue whose ports moved', () => {
    const { ports, path } = quarter(100);
    const first = trackPathCurve(shapeOf(), path, ports[1], ports[2])!;
    const trimmed = trackPathCurve(shapeOf({ port_offsets: { 1: 10 } }), path, ports[1], ports[2])!;
    expect(trimmed.base).toBe(first.base);
    expect(trimmed.pointAt(0).x).toBeGreaterThan(0);
    expect(first.pointAt(0)).toMatchObject({ x: 0, y: 0 });
    // The same ids in a new catalogue, the end moved: a curve of its own.
    const moved = portsById(port(1, 0, 0, 180), port(2, 200, 200, 90));
    const next = trackPathCurve(shapeOf(), path, moved[1], moved[2])!;
    expect(next.pointAt(1)).toMatchObject({ x: expect.closeTo(2, 9), y: expect.closeTo(2, 9) });
    expect(trackPathCurve(shapeOf(), path, ports[1], ports[2])!.pointAt(1)).toMatchObject({ x: expect.closeTo(1, 9), y: expect.closeTo(1, 9) });
  });

  it('takes the flexible shape on the active path only', () => {
    const ports = portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 100, 20, 10));
    const flexible_data = {
      path: [{ position: { x: 0, y: 0 } }, { position: { x: 100, y: 50 }, left_handle: { x: 50, y: 50 } }],
      length: 130,
    };
    const shape = shapeOf({ flexible_data, active_path_id: 1 });
    expect(trackPathCurve(shape, path(1, 1, 2, 100), ports[1], ports[2])!.pointAt(1).y).toBeCloseTo(0.5, 6);
    expect(trackPathCurve(shape, path(2, 1, 3, 100), ports[1], ports[3])!.pointAt(1).y).toBeCloseTo(0.2, 6);
  });
});

describe('port poses', () => {
  const { ports, path: p } = straight(100);

  it.each([
    ['from-port, untrimmed', 1, {}, { x: 0, heading: Math.PI }],
    ['from-port trimmed 10 mm', 1, { 1: 10 }, { x: 0.1, heading: Math.PI }],
    ['to-port trimmed 10 mm', 2, { 2: 10 }, { x: 0.9, heading: 0 }],
    ['from-port trimmed past the end', 1, { 1: 250 }, { x: 1, heading: Math.PI }],
  ])('poses the %s', (_name, portId, port_offsets, expected) => {
    const pose = portPose(shapeOf({ port_offsets }), portId as number, [p], ports)!;
    expect(pose.x).toBeCloseTo(expected.x, 6);
    expect(pose.y).toBeCloseTo(0, 9);
    expect(Math.cos(pose.heading)).toBeCloseTo(Math.cos(expected.heading), 9);
    expect(Math.sin(pose.heading)).toBeCloseTo(Math.sin(expected.heading), 9);
  });

  it('points a curve port out along its tangent and carries its altitude', () => {
    const q = quarter(100);
    const pose = portPose(shapeOf({ port_altitudes: { 2: 25 } }), 2, [q.path], q.ports)!;
    expect(pose).toMatchObject({ x: expect.closeTo(1, 6), y: expect.closeTo(1, 6), z: 0.25 });
    expect(pose.heading).toBeCloseTo(Math.PI / 2, 6);
  });

  it('falls back to the catalogue port without a path, and is placed by the track', () => {
    const lonely = portsById(port(7, 50, 20, 45));
    const pose = portPose(shapeOf(), 7, [], lonely)!;
    expect(pose).toEqual({ x: 0.5, y: 0.2, z: 0, heading: Math.PI / 4 });
    expect(portPose(shapeOf(), 8, [], lonely)).toBeNull();

    const end = portPose(shapeOf(), 2, [p], ports)!;
    const world = toWorld(end, { position: { x: 1000, y: 0 }, rotation: 90 });
    expect(world.x).toBeCloseTo(10, 9);
    expect(world.y).toBeCloseTo(1, 9);
    expect(world.heading).toBeCloseTo(Math.PI / 2, 9);
  });

  it('skips what cannot be posed rather than letting a non-finite number through', () => {
    const broken = portsById(port(1, 0, 0, 180), port(2, Number.NaN, 0, 0));
    expect(trackPathCurve(shapeOf(), path(1, 1, 2, 100), broken[1], broken[2])).toBeNull();
    expect(portPose(shapeOf(), 2, [path(1, 1, 2, 100)], broken)).toBeNull();
    // An unreadable flexible record is no flexible shape at all.
    expect(shapeOf({ flexible_data: { path: [{ position: { x: 0 } }, { position: { x: 1, y: 1 } }], length: 5 } }).flexNodes).toBeNull();
  });
});

describe('label points', () => {
  it('hangs a track tag over the middle of its first path, else at its ports', () => {
    const { ports, path: p } = straight(100);
    const curve = trackPathCurve(shapeOf({ port_altitudes: { 2: 20 } }), p, ports[1], ports[2]);
    expect(labelPoint(curve, Object.values(ports))).toEqual({ x: 0.5, y: 0, z: expect.closeTo(0.15, 12) });
    expect(labelPoint(null, Object.values(ports))).toEqual({ x: 0.5, y: 0, z: 0.05 });
    expect(labelPoint(null, [])).toBeNull();
  });

  it('sets a port tag back into the piece and to the left of the port', () => {
    const at = portLabelPoint({ x: 1, y: 0, z: 0.2, heading: 0 });
    expect(at.x).toBeCloseTo(0.9, 12);
    expect(at.y).toBeCloseTo(0.04, 12);
    expect(at.z).toBe(0.2);
  });
});
