import { describe, expect, it } from 'vitest';
import { dimensions, type Portal, type StructureGroup } from '../../lib/structures';
import { bridgeSoup, hypot, mergeBucket, MeshBuilder, portalSoups, Soup, straightened, type BucketMesh } from './structureMeshes';

const D_HO = dimensions(87, 27.5, 10);

/** A mesh's buffers and sphere as one string of bytes: large meshes compare quickly. */
const bytes = (mesh: BucketMesh) =>
  [mesh.positions, mesh.normals, mesh.colors, Float64Array.from(mesh.sphere)].map((a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength).toString('base64')).join(' ');

/** The volume a closed, outward-facing triangle soup encloses (divergence theorem). */
function volume(soup: Soup): number {
  const p = soup.positions;
  let v = 0;
  for (let i = 0; i < soup.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = p.subarray(i, i + 9);
    v += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  return v;
}

describe('deck line', () => {
  const line = (points: [number, number, number][]) => points.map(([x, y, z]) => ({ x, y, z }));
  it.each([
    ['a straight, level run keeps its ends', line([[0, 0, 5], [10, 0, 5], [20, 0, 5], [30, 0, 5]]), [0, 30]],
    ['a straight ramp keeps its ends', line([[0, 0, 0], [10, 0, 1], [20, 0, 2], [30, 0, 3]]), [0, 30]],
    ['a change of gradient is kept', line([[0, 0, 0], [10, 0, 0], [20, 0, 0], [30, 0, 1], [40, 0, 2]]), [0, 20, 40]],
    ['a bend in plan is kept', line([[0, 0, 0], [10, 0, 0], [20, 0, 0], [30, 1, 0], [40, 2, 0]]), [0, 20, 40]],
    ['a wobble under the tolerance is left out', line([[0, 0, 0], [10, 0.05, 0], [20, 0, 0]]), [0, 20]],
  ])('%s', (_, samples, xs) => {
    expect(straightened(samples, 0.1).map((p) => p.x)).toEqual(xs);
  });
});

describe('plan length', () => {
  it("is Math.hypot's to the last bit", () => {
    const values = [0, -0, 1e-300, 5e-324, 0.1, 1 / 3, 2, 3, 4, 46.75, -123.456, 1e154, 1e300, Infinity, -Infinity, NaN];
    let seed = 7;
    const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) | 0) / 2 ** 31) * 10 ** ((seed >>> 8) % 12 - 4);
    for (let k = 0; k < 2000; k += 1) values.push(random());
    for (const x of values) for (const y of values.slice(0, 40)) expect(Object.is(hypot(x, y), Math.hypot(x, y)), `${x}, ${y}`).toBe(true);
  });
});

describe('portal wall', () => {
  const portal = (openings: number[]): Portal => ({ x: 100, y: 50, z: 20, dx: 0.6, dy: 0.8, top: D_HO.portalHeight + 10, openings, group: 'tunnel:1' });
  it.each([[[0]], [[-40, 40]]])('is a closed slab with its arched openings cut through, faces outward (openings %j)', (openings) => {
    const p = portal(openings);
    const { wall, inner } = portalSoups(p, D_HO);
    const half = D_HO.portalOpening / 2;
    const rise = Math.min(half, D_HO.portalHeight / 2);
    const spring = D_HO.portalHeight - rise;
    const width = openings[openings.length - 1] - openings[0] + 2 * (half + D_HO.portalFrame);
    // A doorway up to the springing and a half ellipse of 12 segments over it.
    const opening = 2 * half * (spring + 2) + 6 * half * rise * Math.sin(Math.PI / 12);
    const expected = D_HO.portalDepth * (width * (p.top + 2) - openings.length * opening);
    expect(Math.abs(volume(wall) - expected) / expected).toBeLessThan(1e-5);
    expect(inner.length).toBeGreaterThan(0);
  });
});

describe('mesh builder', () => {
  const bridge = (track: number, x: number, z = 60): StructureGroup => ({
    key: `bridge:${track}`,
    kind: 'bridge',
    tracks: [track],
    segments: [{ track, covered: true, samples: [0, 100, 200].map((dx) => ({ x: x + dx, y: 10, z, ground: 0 })) }],
    height: z,
    covered: true,
    auto: 'Piers',
    crossed: true,
    relief: z,
  });
  const stored = new Map();

  it('sends only the meshes of the squares whose groups changed, no groups when none did, and everything against another base', () => {
    const builder = new MeshBuilder();
    const near = bridge(1, 0);
    const far = bridge(2, 5000);
    const first = builder.build(1, 0, [near, far], [], stored, D_HO);
    expect(first.full).toBe(true);
    expect(Object.keys(first.meshes).sort()).toEqual(['piers|0,0', 'piers|2,0']);
    expect(first.drawn.map((d) => d.draws)).toEqual([true, true]);

    const unchanged = builder.build(2, 1, [near, far], [], stored, D_HO);
    expect([unchanged.meshes, unchanged.same]).toEqual([{}, true]);
    const raised = builder.build(3, 2, [near, bridge(2, 5000, 80)], [], stored, D_HO);
    expect(Object.keys(raised.meshes)).toEqual(['piers|2,0']);
    expect(raised.same).toBe(false);
    // The far group gone: its square's mesh is sent empty.
    expect(builder.build(4, 3, [near], [], stored, D_HO).meshes).toEqual({ 'piers|2,0': null });
    // The page did not take reply 4 over: everything again.
    const again = builder.build(5, 3, [near], [], stored, D_HO);
    expect(again.full).toBe(true);
    expect(Object.keys(again.meshes)).toEqual(['piers|0,0']);
  });

  it('builds a group again when its choice changes, and tells the page the groups differ', () => {
    const builder = new MeshBuilder();
    const groups = [bridge(1, 0), bridge(2, 5000)];
    builder.build(1, 0, groups, [], stored, D_HO);
    const viaduct = builder.build(2, 1, groups, [], new Map([[2, 'Viaduct' as const]]), D_HO);
    expect([Object.keys(viaduct.meshes).sort(), viaduct.meshes['piers|2,0'], viaduct.same]).toEqual([['piers|2,0', 'viaduct|2,0'], null, false]);
  });

  it('keeps a kept group\'s triangles intact while later groups fill the shared buffers past their size', () => {
    const builder = new MeshBuilder();
    const near = bridge(1, 0);
    const first = builder.build(1, 0, [near], [], stored, D_HO).meshes['piers|0,0']!;
    // A long bridge in the same square: far more triangles than the buffers hold at first.
    const long: StructureGroup = { ...bridge(3, 0), segments: [{ track: 3, covered: true, samples: Array.from({ length: 4000 }, (_, k) => ({ x: k / 2, y: 600 + 40 * Math.sin(k / 30), z: 60, ground: 0 })) }] };
    builder.build(2, 1, [near, long], [], stored, D_HO);
    const alone = builder.build(3, 0, [near], [], stored, D_HO).meshes['piers|0,0']!;
    expect(alone.positions).toEqual(first.positions);
  });

  it('holds, after groups were rebuilt, dropped and brought back, the meshes a fresh build merges', () => {
    // Long winding bridges: more triangles than a block of the shared buffers holds, so that blocks fill up, are given up and laid into again.
    const winding = (track: number, x: number, z: number): StructureGroup => ({
      ...bridge(track, x, z),
      segments: [{ track, covered: true, samples: Array.from({ length: 4000 }, (_, k) => ({ x: x + k / 2, y: 600 + 40 * Math.sin(k / 30 + track), z, ground: 0 })) }],
    });
    const builder = new MeshBuilder();
    // What the page holds: each reply's meshes over the last's.
    const page: Record<string, BucketMesh | null> = {};
    for (let k = 1; k <= 8; k += 1) {
      // In the first square a long bridge that stays as it is (but every fourth build) beside a short one that changes; in the next a long one that changes; in the third one that comes and goes.
      const groups = [winding(1, 0, k % 4 === 0 ? 60 + k : 60), bridge(5, 300, 60 + k), winding(2, 2500, 60 + k), ...(k % 3 === 2 ? [] : [winding(3, 5000, 60 + (k >> 1))])];
      Object.assign(page, builder.build(k, k - 1, groups, [], stored, D_HO).meshes);
      const fresh = new MeshBuilder().build(1, 0, groups, [], stored, D_HO).meshes;
      expect(Object.keys(page).filter((key) => page[key]).sort()).toEqual(Object.keys(fresh).sort());
      for (const [key, mesh] of Object.entries(fresh)) expect(bytes(page[key]!), `${key} after build ${k}`).toEqual(bytes(mesh!));
    }
  });

  it('keeps outlines as a fresh build draws them while the buffers they lie in are shared, outlived and moved together', () => {
    const winding = (track: number, x: number, z: number, n = 4000): StructureGroup => ({
      ...bridge(track, x, z),
      segments: [{ track, covered: true, samples: Array.from({ length: n }, (_, k) => ({ x: x + k / 2, y: 600 + 40 * Math.sin(k / 30 + track), z, ground: 0 })) }],
    });
    const portal: Portal = { x: 9000, y: 300, z: 10, dx: 0, dy: 1, top: D_HO.portalHeight + 5, openings: [0], group: 'tunnel:9' };
    const tunnel: StructureGroup = { ...bridge(9, 9000), key: 'tunnel:9', kind: 'tunnel', auto: 'Tunnel' };
    const outlines = (built: ReturnType<MeshBuilder['build']>) => built.drawn.map((g) => g.outlines.map((o) => Array.from(o)));
    const builder = new MeshBuilder();
    // A small group that stays beside long ones that change, then go: the buffer of the first build outlives all but the small one's outline.
    const steps: StructureGroup[][] = [
      [bridge(1, 0), winding(2, 2500, 60), winding(3, 5000, 60), winding(4, 7500, 60), tunnel],
      [bridge(1, 0), winding(2, 2500, 70), winding(3, 5000, 60), tunnel],
      [bridge(1, 0), winding(5, 2500, 60, 100)],
      [bridge(1, 0), winding(5, 2500, 61, 100), winding(2, 2500, 70), tunnel],
      [bridge(1, 0), tunnel],
    ];
    steps.forEach((groups, k) => {
      const built = builder.build(k + 1, k, groups, groups.includes(tunnel) ? [portal] : [], stored, D_HO);
      const fresh = new MeshBuilder().build(1, 0, groups, groups.includes(tunnel) ? [portal] : [], stored, D_HO);
      expect(outlines(built), `build ${k + 1}`).toEqual(outlines(fresh));
    });
  });

  it('lays a group with more triangles than a block holds whole', () => {
    const samples = Array.from({ length: 16000 }, (_, k) => ({ x: k / 8, y: 40 * Math.sin(k / 20), z: 60, ground: 0 }));
    const group: StructureGroup = { ...bridge(9, 0), segments: [{ track: 9, covered: true, samples }] };
    const mesh = new MeshBuilder().build(1, 0, [group], [], stored, D_HO).meshes['piers|0,0']!;
    const alone = bridgeSoup(samples, 'Piers', D_HO);
    expect(alone.length).toBeGreaterThan(1 << 18);
    expect(bytes(mesh)).toEqual(bytes(mergeBucket([alone.take()!])!));
  });

  it('shades faces by their facing: tops full, sides 0.85, undersides 0.55, normals as normalised shorts; its sphere holds it', () => {
    const soup = new Soup();
    soup.box(0, 0, 10, 0, 1, 0, 1);
    const mesh = mergeBucket([soup.take()!])!;
    const byFacing = new Map<number, number>();
    for (let i = 0; i < mesh.normals.length; i += 3) {
      expect(Math.hypot(mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]) / 32767).toBeCloseTo(1, 4);
      expect(mesh.colors[i]).toBe(mesh.colors[i + 2]);
      byFacing.set(Math.sign(mesh.normals[i + 2]), mesh.colors[i]);
    }
    expect(Object.fromEntries(byFacing)).toEqual({ 1: 255, 0: 217, '-1': 140 });
    // The culling sphere holds every corner.
    const [cx, cy, cz, r] = mesh.sphere;
    for (let i = 0; i < mesh.positions.length; i += 3) expect(Math.hypot(mesh.positions[i] - cx, mesh.positions[i + 1] - cy, mesh.positions[i + 2] - cz)).toBeLessThanOrEqual(r + 1e-9);
  });
});
