import { BoxGeometry, Color, Matrix4, MeshBasicMaterial, MeshStandardMaterial, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { VehicleBatches, type BatchPart, type Look } from './batches';

const box = new BoxGeometry(1, 1, 1);
const material = new MeshBasicMaterial();
const wagon = (): BatchPart[] => [{ geometry: box, material }];
// A body of two parts, the second drawn at half size.
const twoParts = (): BatchPart[] => [
  { geometry: box, material },
  { geometry: box, material, local: new Matrix4().makeScale(0.5, 0.5, 0.5) },
];
const at = (x: number) => new Matrix4().makeTranslation(x, 0, 0);

/** One frame of `vehicles` ([key, shape, x]); whether it changed anything. */
function frame(batches: VehicleBatches, vehicles: [string, string, number][]): boolean {
  batches.begin();
  for (const [key, shape, x] of vehicles) batches.add(shape, shape === 'two' ? twoParts : wagon, key, at(x));
  return batches.end();
}

const xOf = (batches: VehicleBatches, mesh: number, instance: number) => {
  const m = new Matrix4();
  batches.meshes[mesh].getMatrixAt(instance, m);
  return new Vector3().setFromMatrixPosition(m).x;
};

describe('vehicles drawn together', () => {
  it('share one instanced mesh per shape and part, and an instance tells its vehicle', () => {
    const batches = new VehicleBatches();
    expect(frame(batches, [['W1.1', 'wagon', 1], ['L2', 'two', 2], ['W1.2', 'wagon', 3]])).toBe(true);
    const [wagons, body, half] = batches.meshes;
    expect(batches.meshes).toHaveLength(3);
    expect([wagons.count, body.count, half.count]).toEqual([2, 1, 1]);
    expect(batches.keyOf(wagons, 1)).toBe('W1.2');
    expect(batches.keyOf(half, 0)).toBe('L2');
    // The part's own matrix comes after the vehicle's.
    const m = new Matrix4();
    half.getMatrixAt(0, m);
    expect(new Vector3(1, 0, 0).applyMatrix4(m).x).toBeCloseTo(2.5, 6);
    expect(wagons.boundingSphere!.containsPoint(new Vector3(3.4, 0, 0))).toBe(true);
    expect(batches.keyOf(box as never, 0)).toBeNull();
  });

  it('upload only when a vehicle moved, came or went', () => {
    const batches = new VehicleBatches();
    const standing: [string, string, number][] = [['W1.1', 'wagon', 1], ['W1.2', 'wagon', 3]];
    frame(batches, standing);
    const matrices = batches.meshes[0].instanceMatrix;
    const version = matrices.version;
    // The camera turns: nothing moved.
    expect(frame(batches, standing)).toBe(false);
    expect(matrices.version).toBe(version);

    expect(frame(batches, [['W1.1', 'wagon', 1], ['W1.2', 'wagon', 4]])).toBe(true);
    expect(matrices.version).toBeGreaterThan(version);
    expect(xOf(batches, 0, 1)).toBe(4);

    // The first wagon glows and is drawn on its own: the other takes its place.
    expect(frame(batches, [['W1.2', 'wagon', 4]])).toBe(true);
    expect(batches.meshes[0].count).toBe(1);
    expect(batches.keyOf(batches.meshes[0], 0)).toBe('W1.2');
    expect(batches.keyOf(batches.meshes[0], 1)).toBeNull();

    expect(frame(batches, [])).toBe(true);
    expect(batches.meshes[0].visible).toBe(false);
  });

  it('grow past their first room without losing a vehicle', () => {
    const batches = new VehicleBatches();
    const many = Array.from({ length: 40 }, (_, i) => [`W${i}.1`, 'wagon', i] as [string, string, number]);
    frame(batches, many);
    expect(batches.meshes).toHaveLength(1);
    expect(batches.root.children).toHaveLength(1);
    const [mesh] = batches.meshes;
    expect(mesh.count).toBe(40);
    for (const i of [0, 15, 16, 39]) {
      expect(xOf(batches, 0, i)).toBe(i);
      expect(batches.keyOf(mesh, i)).toBe(`W${i}.1`);
    }
    expect(frame(batches, many)).toBe(false);
  });

  it('draw each look in batches of its own, dressed once per material and look', () => {
    const batches = new VehicleBatches();
    const plain = new MeshStandardMaterial();
    const body = (): BatchPart[] => [{ geometry: box, material: plain }];
    const glowing: Look = { opacity: 1, emissive: new Color(1, 0, 0), intensity: 0.5, behind: false };
    const ghost: Look = { opacity: 0.3, emissive: new Color(0, 0, 0), intensity: 0, behind: true };
    const draw = (vehicles: [string, string, Look | null][]) => {
      batches.begin();
      vehicles.forEach(([key, shape, look], x) => batches.add(shape, body, key, at(x), look));
      batches.end();
    };
    draw([['W1.1', 'wagon', null], ['W1.2', 'wagon', glowing], ['W2.1', 'other', glowing], ['W3.1', 'wagon', ghost], ['W3.2', 'wagon', ghost]]);
    const byKey = (key: string) => batches.meshes.find((mesh) => mesh.userData.vehicleKeys.includes(key))!;
    expect(byKey('W1.1').material).toBe(plain);
    const glow = byKey('W1.2').material as MeshStandardMaterial;
    // Two shapes in one look wear one material.
    expect(byKey('W2.1').material).toBe(glow);
    expect([glow.emissive.getHex(), glow.emissiveIntensity]).toEqual([0xff0000, 0.5]);
    // A solid look differs from its material in the glow's uniforms alone: it
    // shares the compiled program of the batch as it stands.
    const unlike = (a: MeshStandardMaterial, b: MeshStandardMaterial) => {
      const [ja, jb] = [a.toJSON() as unknown as Record<string, unknown>, b.toJSON() as unknown as Record<string, unknown>];
      return [...new Set([...Object.keys(ja), ...Object.keys(jb)])].filter((k) => JSON.stringify(ja[k]) !== JSON.stringify(jb[k])).sort();
    };
    expect(unlike(glow, plain)).toEqual(['emissive', 'emissiveIntensity', 'uuid']);
    const see = byKey('W3.1').material as MeshStandardMaterial;
    expect([see.transparent, see.opacity, see.depthWrite, see.polygonOffset]).toEqual([true, 0.3, false, true]);
    expect(byKey('W3.1').count).toBe(2);
    // The plan view turns every look's shadows off, the 3D view on again.
    batches.castShadow = false;
    expect(batches.meshes.some((mesh) => mesh.castShadow)).toBe(false);
    batches.castShadow = true;
    expect(batches.meshes.every((mesh) => mesh.castShadow)).toBe(true);
    // A vehicle that stops glowing leaves its look's batch; a shape let go takes its looks along.
    draw([['W1.1', 'wagon', null], ['W1.2', 'wagon', null], ['W2.1', 'other', glowing]]);
    expect([byKey('W1.1').count, glow === byKey('W2.1').material]).toEqual([2, true]);
    expect(batches.meshes.filter((mesh) => mesh.visible)).toHaveLength(2);
    batches.keep(new Set(['other']));
    expect(batches.meshes.map((mesh) => mesh.userData.vehicleKeys)).toEqual([['W2.1']]);
  });

  it('have a look drawn once, empty, before any vehicle wears it, and then hidden until one does', () => {
    const batches = new VehicleBatches();
    const ghost: Look = { opacity: 0.3, emissive: new Color(0, 0, 0), intensity: 0, behind: true };
    const lit = new MeshStandardMaterial();
    const twoParts = (): BatchPart[] => [
      { geometry: box, material: lit },
      { geometry: box, material: lit, local: new Matrix4().makeScale(0.5, 0.5, 0.5) },
    ];
    batches.warm('two', twoParts, ghost);
    const warmed = batches.meshes;
    expect(warmed.map((mesh) => [mesh.count, mesh.visible, mesh.frustumCulled])).toEqual([
      [0, true, false],
      [0, true, false],
    ]);
    // A frame posed before the renderer drew leaves them waiting for it.
    frame(batches, []);
    expect(warmed.every((mesh) => mesh.visible)).toBe(true);
    const renderer = {} as never;
    for (const mesh of warmed) mesh.onAfterRender(renderer, {} as never, {} as never, mesh.geometry, mesh.material as never, null as never);
    expect(warmed.map((mesh) => [mesh.visible, mesh.frustumCulled])).toEqual([
      [false, true],
      [false, true],
    ]);
    // The vehicle that wears the look is drawn by the batches that were drawn empty.
    batches.begin();
    batches.add('two', twoParts, 'W1.1', at(1), ghost);
    batches.end();
    expect(batches.meshes).toEqual(warmed);
    expect(warmed.map((mesh) => [mesh.count, mesh.visible, mesh.frustumCulled])).toEqual([
      [1, true, true],
      [1, true, true],
    ]);
    // A look worn before the renderer drew it empty stays drawn once drawn.
    const faded: Look = { opacity: 0.5, emissive: new Color(0, 0, 0), intensity: 0, behind: false };
    batches.warm('two', twoParts, faded);
    batches.begin();
    batches.add('two', twoParts, 'W1.1', at(1), faded);
    batches.end();
    const worn = batches.meshes.filter((mesh) => !warmed.includes(mesh));
    for (const mesh of worn) mesh.onAfterRender(renderer, {} as never, {} as never, mesh.geometry, mesh.material as never, null as never);
    expect(worn.map((mesh) => [mesh.count, mesh.visible, mesh.frustumCulled])).toEqual([
      [1, true, true],
      [1, true, true],
    ]);
  });

  it('drop the shapes no longer drawn', () => {
    const batches = new VehicleBatches();
    frame(batches, [['W1.1', 'wagon', 1], ['L2', 'two', 2]]);
    batches.keep(new Set(['two']));
    expect(batches.meshes).toHaveLength(2);
    expect(batches.root.children).toHaveLength(2);
    batches.dispose();
    expect(batches.root.children).toHaveLength(0);
  });
});
