import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { dimensions, type Portal, type StructureGroup } from '../../lib/structures';
import type { StructureKind } from '../../bridge/types';
import { MeshBuilder } from './structureMeshes';

// The builder's meshes for a table of groups, pinned to the byte: a faster
// way of laying them must lay the very same triangles (positions, normals,
// shades, order, spheres) and the same outlines.

const D = dimensions(87, 27.5, 10);

type Line = { x: number; y: number; z: number; ground: number }[];
const line = (n: number, at: (k: number) => [number, number, number, number]): Line =>
  Array.from({ length: n }, (_, k) => {
    const [x, y, z, ground] = at(k);
    return { x, y, z, ground };
  });

const group = (key: string, kind: StructureGroup['kind'], auto: StructureGroup['auto'], segments: { track: number; samples: Line }[]): StructureGroup => ({
  key,
  kind,
  tracks: segments.map((s) => s.track),
  segments: segments.map((s) => ({ ...s, covered: kind === 'tunnel' })),
  height: 50,
  covered: kind === 'tunnel',
  auto,
  crossed: false,
  relief: 50,
});

/** Piers along a straight level run, a curve climbing over a valley, a viaduct over uneven ground, a chain of two segments (one reversed), portals with one and two openings. */
function table(): { groups: StructureGroup[]; portals: Portal[]; stored: Map<number, StructureKind> } {
  const groups = [
    group('bridge:1', 'bridge', 'Piers', [{ track: 1, samples: line(40, (k) => [10 + 5 * k, 20, 60, 0]) }]),
    group('bridge:2', 'bridge', 'Piers', [{ track: 2, samples: line(73, (k) => [300 + 400 * Math.cos(k / 40), 300 + 400 * Math.sin(k / 40), 40 + k / 3, 10 * Math.sin(k / 7)]) }]),
    group('bridge:3', 'bridge', 'Viaduct', [{ track: 3, samples: line(60, (k) => [2100 + 6 * k, 150 + 0.2 * k * k / 60, 90, 25 + 20 * Math.sin(k / 5)]) }]),
    group('bridge:4', 'bridge', 'Piers', [
      { track: 4, samples: line(20, (k) => [-500 + 7 * k, -300, 70, 5]) },
      { track: 5, samples: line(25, (k) => [-500 + 133 + 7 * 24 - 7 * k, -300 + 0.1 * k, 70 + k / 10, 5]) },
    ]),
    // Drawn as a viaduct by the stored choice of its track.
    group('bridge:6', 'bridge', 'Piers', [{ track: 6, samples: line(50, (k) => [4100 + 4 * k, 4100 + 3 * k, 120, 0]) }]),
    group('tunnel:1', 'tunnel', 'Tunnel', [{ track: 7, samples: line(30, (k) => [1000 + 10 * k, 2500, 20, 80]) }]),
    group('tunnel:2', 'tunnel', 'Tunnel', [{ track: 8, samples: line(30, (k) => [-2500, -2500 + 10 * k, 30, 90]) }]),
    group('tunnel:3', 'tunnel', 'Cutting', [{ track: 9, samples: line(10, (k) => [0, 900 + 10 * k, 0, 30]) }]),
  ];
  const portals: Portal[] = [
    { x: 1000, y: 2500, z: 20, dx: -1, dy: 0, top: D.portalHeight + 12, openings: [0], group: 'tunnel:1' },
    { x: 1290, y: 2500, z: 20, dx: 1, dy: 0, top: D.portalHeight + 8, openings: [0], group: 'tunnel:1' },
    { x: -2500, y: -2500, z: 30, dx: 0.6, dy: -0.8, top: D.portalHeight + 20, openings: [22, -22], group: 'tunnel:2' },
  ];
  return { groups, portals, stored: new Map([[6, 'Viaduct' as StructureKind]]) };
}

function digest(built: ReturnType<MeshBuilder['build']>): string {
  const hash = createHash('sha256');
  const feed = (a: ArrayBufferView) => hash.update(Buffer.from(a.buffer, a.byteOffset, a.byteLength));
  hash.update(JSON.stringify([Object.keys(built.meshes), built.drawn.map((g) => [g.choices, g.draws, g.outlines.length])]));
  for (const mesh of Object.values(built.meshes)) {
    if (!mesh) continue;
    feed(mesh.positions);
    feed(mesh.normals);
    feed(mesh.colors);
    feed(Float64Array.from(mesh.sphere));
  }
  for (const g of built.drawn) for (const outline of g.outlines) feed(outline);
  return hash.digest('hex');
}

describe('structure meshes, to the byte', () => {
  it('lays the groups of the table as they were always laid, built fresh and again after a change of every group', () => {
    const { groups, portals, stored } = table();
    const builder = new MeshBuilder();
    const first = builder.build(1, 0, groups, portals, stored, D);
    expect(Object.values(first.meshes).reduce((n, m) => n + (m ? m.positions.length / 9 : 0), 0)).toBeGreaterThan(3000);
    expect(Object.keys(first.meshes).sort()).toEqual(['inner|-2,-2', 'inner|0,1', 'piers|-1,-1', 'piers|0,0', 'portal|-2,-2', 'portal|0,1', 'viaduct|1,0', 'viaduct|2,2']);
    const pinned = '10673535a7df9f303bee1d005d6557f6043f3399473ea9e138ef0d9f3739194b';
    expect(digest(first)).toBe(pinned);
    // Every group moved away and back: built again in blocks laid into before, the same bytes.
    const away = groups.map((g) => ({ ...g, segments: g.segments.map((s) => ({ ...s, samples: s.samples.map((p) => ({ ...p, z: p.z + 7 })) })) }));
    builder.build(2, 1, away, portals, stored, D);
    expect(digest(builder.build(3, 0, groups, portals, stored, D))).toBe(pinned);
  });
});
