import { describe, expect, it } from 'vitest';
import type { BufferAttribute, InstancedMesh, Mesh } from 'three';
import type { SceneryKind, SceneryObject } from '../../bridge/types';
import { presetKind } from '../../lib/scenery/presets';
import { SlotAllocator } from './batches';
import { objectBox, SceneryScene } from './sceneryScene';
import { poseOf } from '../../lib/scenery/follow';
import { houseHeight } from '../../lib/scenery/house';
import { sceneryPoints } from '../bounds';

const house = (id: number, x: number, over: Partial<SceneryObject> = {}): SceneryObject => ({ id, position: { x, y: 0 }, kind: presetKind('house_small', 'HO', 1)!, ...over });
const tree = (id: number, x: number, seed = 5): SceneryObject => ({ id, position: { x, y: 0 }, kind: presetKind('tree_deciduous', 'HO', seed)! });
const forest = (id: number, x0: number): SceneryObject => {
  const kind = presetKind('forest', 'HO', 9) as Extract<SceneryKind, { type: 'Forest' }>;
  return { id, position: { x: x0, y: 0 }, on_terrain: true, kind: { ...kind, outline: [{ x: 0, y: 0 }, { x: 300, y: 0 }, { x: 300, y: 300 }, { x: 0, y: 300 }] } };
};

const meshes = (scene: SceneryScene) => {
  const out: Mesh[] = [];
  scene.group.traverse((o) => {
    if ((o as Mesh).isMesh && o.visible) out.push(o as Mesh);
  });
  return out;
};
const houseMesh = (scene: SceneryScene) => meshes(scene).find((m) => m.material === scene.materials.house)!;
const ranges = (a: BufferAttribute) => a.updateRanges.map((r) => [r.start, r.start + r.count]);
const clearRanges = (scene: SceneryScene) =>
  scene.group.traverse((o) => {
    const m = o as Mesh;
    if (!m.isMesh) return;
    for (const a of Object.values(m.geometry.attributes)) (a as BufferAttribute).clearUpdateRanges();
    (m as InstancedMesh).instanceMatrix?.clearUpdateRanges();
    (m as InstancedMesh).instanceColor?.clearUpdateRanges();
  });

describe('the scenery layer', () => {
  it('rewrites only the range of the object that changed', () => {
    const scene = new SceneryScene();
    const objects = [house(1, 0), house(2, 300), house(3, 600), tree(4, 900), tree(5, 1000)];
    scene.sync(objects);
    const geometry = houseMesh(scene).geometry;
    clearRanges(scene);
    // The same records: nothing is written.
    expect(scene.sync([...objects])).toBe(false);
    expect(ranges(geometry.getAttribute('position') as BufferAttribute)).toEqual([]);

    const moved = house(2, 320);
    scene.sync([objects[0], moved, objects[2], objects[3], objects[4]]);
    expect(houseMesh(scene).geometry).toBe(geometry);
    const written = ranges(geometry.getAttribute('position') as BufferAttribute);
    expect(written).toHaveLength(1);
    const [start, end] = written[0];
    // Inside the second house's slot only: the first house's vertices stay as they were.
    const slot = scene['houses'][0].batch.allocator.slots.get(2)!;
    expect([start, end]).toEqual([slot.start * 3, (slot.start + slot.capacity) * 3]);
    const crowns = meshes(scene).filter((m) => m.material === scene.materials.crown) as InstancedMesh[];
    expect(crowns.every((c) => c.instanceMatrix.updateRanges.length === 0)).toBe(true);
  });

  it('draws every tree of every forest and tree in one crown mesh per variant, and frees what is gone', () => {
    const scene = new SceneryScene();
    scene.sync([forest(1, 0), forest(2, 1000), tree(3, 2000)]);
    const counts = scene.instanceCounts();
    const stats = scene.stats();
    expect(stats.trees).toBeGreaterThan(2 * 0.09 * 210 * 0.9);
    expect(counts.Conifer + counts.Deciduous).toBeGreaterThanOrEqual(stats.trees);
    // Crowns of two variants with their trunks, no houses, lines or water drawn.
    expect(meshes(scene)).toHaveLength(4);
    scene.sync([tree(3, 2000)]);
    expect(scene.stats()).toMatchObject({ objects: 1, trees: 1 });
    // A forest placed again reuses the freed room rather than growing the buffer.
    const before = scene.instanceCounts().Conifer;
    scene.sync([tree(3, 2000), forest(1, 0)]);
    expect(scene.instanceCounts().Conifer).toBe(before);
  });

  it('sets down again only the objects on the terrain that reach into the changed box', () => {
    let height = 0;
    const scene = new SceneryScene();
    scene.setTerrainQuietly({ surface: (x) => (x < 500 ? height : 0) });
    const onTerrain = house(1, 100, { on_terrain: true });
    const farAway = house(2, 2000, { on_terrain: true });
    const free = house(3, 200, { altitude: 7 });
    scene.sync([onTerrain, farAway, free, forest(4, 0)]);
    height = 12;
    expect(scene.repose({ minX: 0, minY: -50, maxX: 400, maxY: 400 })).toBe(2);
    const drawn = scene.drawn;
    expect(drawn.get(1)!.pose.base).toBe(12);
    expect(drawn.get(2)!.pose.base).toBe(0);
    expect(drawn.get(3)!.pose.base).toBe(7);
    // The forest's trees west of x = 500 only were lifted.
    const trees = (drawn.get(4) as unknown as { trees: { count: number; data: Float32Array } }).trees;
    for (let i = 0; i < trees.count; i += 1) expect(trees.data[i * 8 + 2]).toBe(trees.data[i * 8] <= 400 && trees.data[i * 8 + 1] <= 400 ? 12 : 0);
  });

  it('never lets a triangle straddle two objects, however their sizes come out', () => {
    const scene = new SceneryScene();
    const road = (id: number, n: number): SceneryObject => ({ id, position: { x: 0, y: id * 100 }, kind: { type: 'Road', points: Array.from({ length: n }, (_, i) => ({ x: i * 37, y: (i % 2) * 11 })), width: 20, center_line: 'Dashed' } });
    scene.sync([house(1, 0), house(2, 300, { kind: { ...presetKind('house_town', 'HO', 1)! } }), road(3, 3), road(4, 7), road(5, 2)]);
    scene.sync([house(1, 10), road(3, 9), road(4, 2), road(5, 2), road(6, 5)]);
    for (const mesh of meshes(scene)) {
      const p = mesh.geometry.getAttribute('position').array as Float32Array;
      for (let t = 0; t < mesh.geometry.drawRange.count; t += 3) {
        const empty = [0, 1, 2].map((k) => p[(t + k) * 3] === 0 && p[(t + k) * 3 + 1] === 0 && p[(t + k) * 3 + 2] === 0);
        expect(new Set(empty).size, `triangle ${t / 3}`).toBe(1);
      }
    }
  });

  it('draws a ghost see-through, not writing depth', () => {
    const ghost = new SceneryScene(0.55);
    ghost.sync([house(-1, 0)]);
    expect(houseMesh(ghost).material).toMatchObject({ transparent: true, opacity: 0.55, depthWrite: false });
    expect(houseMesh(ghost).castShadow).toBe(false);
  });
});

describe('how far scenery reaches, for the fit and the shadow box', () => {
  it.each([
    ['a house up to its ridge, round its overhang', house(1, 500, { altitude: 40, rotation: 30 }), { minZ: 40, maxZ: 40 + houseHeight(presetKind('house_small', 'HO', 1) as never) }, Math.hypot(103.4, 80.5) / 2 + 0.15 * 32.2],
    ['a tree round its crown', tree(2, 500), { minZ: 0, maxZ: 137.9 }, 0.32 * 137.9],
    ['a road round its width', { id: 3, position: { x: 500, y: 0 }, kind: { type: 'Road', points: [{ x: 0, y: 0, z: 5 }, { x: 100, y: 0, z: 5 }], width: 60, smooth: false } } as SceneryObject, { minZ: 5 }, 30],
  ])('%s', (_, object, heights, reach) => {
    const box = objectBox(object, poseOf(object, null));
    expect(box).toMatchObject(heights);
    expect(box.minX).toBeCloseTo(500 - reach, 6);
    const corners = sceneryPoints(box);
    expect(corners).toHaveLength(24);
    expect(Math.min(...corners.filter((_, i) => i % 3 === 0))).toBeCloseTo((500 - reach) / 100, 6);
  });
});

describe('slots', () => {
  it('keeps an object in place while it fits, moves it when it grows past its room, and reuses freed room first', () => {
    const slots = new SlotAllocator<string>(1000);
    const a = slots.place('a', 100)!;
    slots.place('b', 100);
    expect(slots.place('a', 110)!.moved).toBe(false);
    const grown = slots.place('a', 400)!;
    expect(grown.moved).toBe(true);
    expect(grown.old!.start).toBe(a.slot.start);
    expect(slots.place('c', 50)!.slot.start).toBe(a.slot.start);
    expect(slots.place('d', 2000)).toBeNull();
    const vertices = new SlotAllocator<number>(10000, 3);
    for (const [key, count] of [[1, 30], [2, 7 * 3], [3, 100 * 3], [1, 500 * 3], [4, 2 * 3]]) expect(vertices.place(key, count)!.slot.start % 3).toBe(0);
  });
});
