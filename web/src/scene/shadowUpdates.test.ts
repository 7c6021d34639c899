import { describe, expect, it } from 'vitest';
import {
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  DirectionalLight,
  InstancedMesh,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  type Object3D,
  PerspectiveCamera,
  Scene,
  Vector3,
  Vector4,
} from 'three';
import { ShadowWatch, watchShadows } from './shadowUpdates';

/** A scene with a shadow-casting sun, a rail-like caster, an instanced caster and a ground that only receives. */
function world() {
  const scene = new Scene();
  const sun = new DirectionalLight();
  sun.castShadow = true;
  sun.position.set(1, 2, 10);
  scene.add(sun, sun.target);
  const caster = new Mesh(new BoxGeometry(), new MeshStandardMaterial());
  caster.castShadow = true;
  const instanced = new InstancedMesh(new BoxGeometry(), new MeshStandardMaterial(), 4);
  instanced.castShadow = true;
  const ground = new Mesh(new BoxGeometry(), new MeshStandardMaterial());
  ground.receiveShadow = true;
  const camera = new PerspectiveCamera();
  scene.add(caster, instanced, ground, camera);
  return { scene, sun, caster, instanced, ground, camera };
}

type World = ReturnType<typeof world>;

describe('shadow map redraws', () => {
  const cases: [string, (w: World) => void, boolean][] = [
    ['nothing changed', () => {}, false],
    ['the camera turned', (w) => w.camera.position.set(5, 5, 5), false],
    ['a receiver moved', (w) => w.ground.position.set(0, 3, 0), false],
    ['a caster moved', (w) => w.caster.position.set(0, 0, 1), true],
    ['a caster was hidden', (w) => (w.caster.visible = false), true],
    ['a caster stopped casting', (w) => (w.caster.castShadow = false), true],
    ["a caster's vertices were rewritten", (w) => (w.caster.geometry.getAttribute('position').needsUpdate = true), true],
    ["a caster's geometry was replaced", (w) => (w.caster.geometry = new BoxGeometry()), true],
    [
      'an instance moved',
      (w) => {
        w.instanced.setMatrixAt(1, new Matrix4().makeTranslation(1, 0, 0));
        w.instanced.instanceMatrix.needsUpdate = true;
      },
      true,
    ],
    ['instances were dropped', (w) => (w.instanced.count = 2), true],
    ['a caster was given another material', (w) => (w.caster.material = new MeshStandardMaterial()), true],
    ['a new caster came', (w) => w.scene.add(Object.assign(new Mesh(new BoxGeometry()), { castShadow: true })), true],
    ['the sun moved', (w) => w.sun.position.set(2, 2, 10), true],
    ["the shadow map's size changed", (w) => w.sun.shadow.mapSize.set(1024, 1024), true],
    ['the shadow box changed', (w) => (w.sun.shadow.camera.left = -20), true],
  ];

  it.each(cases)('%s: redrawn %s', (_name, change, redrawn) => {
    const w = world();
    const watch = new ShadowWatch();
    w.scene.updateMatrixWorld();
    expect(watch.changed(w.scene)).toBe(true);
    expect(watch.changed(w.scene)).toBe(false);
    change(w);
    w.scene.updateMatrixWorld();
    expect(watch.changed(w.scene)).toBe(redrawn);
    // Once seen, the change is not drawn again.
    expect(watch.changed(w.scene)).toBe(false);
  });

  it('see every change in a scene of hundreds of casters, frame after frame', () => {
    // Enough casters for the watch's kept lists to outgrow their first store several times.
    const w = world();
    const many = Array.from({ length: 300 }, (_, i) => {
      const mesh = new Mesh(new BoxGeometry(), new MeshStandardMaterial());
      mesh.castShadow = true;
      mesh.position.set(i, 0, 0);
      w.scene.add(mesh);
      return mesh;
    });
    const watch = new ShadowWatch();
    const steps: [string, () => void, boolean][] = [
      ['first frame', () => {}, true],
      ['nothing changed', () => {}, false],
      ['nothing changed', () => {}, false],
      ['the first caster moved', () => many[0].position.set(0, 1, 0), true],
      ['the last caster moved', () => many[299].position.set(0, 1, 0), true],
      ['nothing changed', () => {}, false],
      ['a caster was removed', () => w.scene.remove(many[150]), true],
      ['nothing changed', () => {}, false],
      ['it came back', () => w.scene.add(many[150]), true],
      ['the last caster (the one back) was removed again', () => w.scene.remove(many[150]), true],
      ['the sun moved', () => w.sun.position.set(3, 2, 10), true],
      ['nothing changed', () => {}, false],
    ];
    const seen = steps.map(([, change]) => {
      change();
      w.scene.updateMatrixWorld();
      return watch.changed(w.scene);
    });
    expect(steps.map(([name, , changed]) => [name, changed])).toEqual(steps.map(([name], i) => [name, seen[i]]));
  });

  it('are asked of the renderer only for frames whose casters changed, until the watch is undone', () => {
    const w = world();
    const shadowMap = { autoUpdate: true, needsUpdate: false } as never as { autoUpdate: boolean; needsUpdate: boolean };
    const gl = { shadowMap } as never;
    const frame = () => {
      w.scene.updateMatrixWorld();
      w.scene.onBeforeRender(gl, w.scene, w.camera, null as never, null as never, null as never);
      const asked = shadowMap.needsUpdate;
      // The renderer clears the request once it has drawn the map.
      shadowMap.needsUpdate = false;
      return asked;
    };
    const undo = watchShadows(gl, w.scene);
    expect(shadowMap.autoUpdate).toBe(false);
    expect(frame()).toBe(true);
    w.camera.position.set(3, 0, 0);
    expect(frame()).toBe(false);
    w.caster.position.set(0, 1, 0);
    expect(frame()).toBe(true);
    undo();
    expect(shadowMap.autoUpdate).toBe(true);
  });

  describe("the sun's map", () => {
    /** Frames drawn as the renderer does: the watch, then a shadow pass that makes a missing map at the light's size, then the frame's end. */
    function drawing(w: World) {
      const shadowMap = { autoUpdate: true, needsUpdate: false };
      const gl = { shadowMap } as never;
      const made: number[] = [];
      const disposed: number[] = [];
      watchShadows(gl, w.scene);
      const frame = () => {
        w.scene.updateMatrixWorld();
        w.scene.onBeforeRender(gl, w.scene, w.camera, null as never, null as never, null as never);
        const shadow = w.sun.shadow as unknown as { map: unknown; mapSize: { x: number; y: number } };
        if (shadowMap.needsUpdate && shadow.map === null) {
          const size = shadow.mapSize.x;
          made.push(size);
          shadow.map = { width: size, height: shadow.mapSize.y, depthTexture: { dispose() {} }, dispose: () => disposed.push(size) };
        }
        shadowMap.needsUpdate = false;
        w.scene.onAfterRender(gl, w.scene, w.camera, null as never, null as never, null as never);
      };
      return { frame, made, disposed };
    }

    it('is made at the size the light asks for again when that size changes', () => {
      const w = world();
      w.sun.shadow.mapSize.set(512, 512);
      const { frame, made, disposed } = drawing(w);
      frame();
      w.sun.shadow.mapSize.set(4096, 4096);
      frame();
      frame();
      expect(made).toEqual([512, 4096]);
      expect(disposed).toEqual([512]);
    });

    it('is a single texel until something casts, then the light\'s size, kept when casting stops', () => {
      const w = world();
      w.sun.shadow.mapSize.set(4096, 4096);
      w.caster.castShadow = false;
      w.instanced.castShadow = false;
      const { frame, made, disposed } = drawing(w);
      frame();
      frame();
      expect(made).toEqual([1]);
      // Between frames the light asks for its own size.
      expect(w.sun.shadow.mapSize.x).toBe(4096);
      w.caster.castShadow = true;
      frame();
      expect(made).toEqual([1, 4096]);
      expect(disposed).toEqual([1]);
      w.caster.castShadow = false;
      frame();
      frame();
      expect(made).toEqual([1, 4096]);
      expect(w.sun.shadow.mapSize.x).toBe(4096);
    });
  });
});

describe('a part of the map redrawn', () => {
  const SIZE = 64;

  /** A small random cloud of vertices round the origin, up to `spread` across. */
  const cloud = (random: () => number, spread: number) => {
    const g = new BufferGeometry();
    const points = new Float32Array(3 * 6);
    for (let i = 0; i < points.length; i += 1) points[i] = (random() - 0.5) * spread;
    g.setAttribute('position', new BufferAttribute(points, 3));
    return g;
  };

  /**
   * A shadow pass on a map of SIZE² depths: each caster drawn as the texels
   * whose centres lie within its projected vertices' extent, at their
   * nearest depth, only within the map's scissor when it is on (its clear
   * too), as the renderer draws the casters of a pass.
   */
  function pass(scene: Scene, sun: DirectionalLight, map: Float32Array, scissor: Vector4 | null) {
    const [x0, y0, x1, y1] = scissor ? [scissor.x, scissor.y, scissor.x + scissor.z, scissor.y + scissor.w] : [0, 0, SIZE, SIZE];
    for (let y = y0; y < y1; y += 1) map.fill(Infinity, y * SIZE + x0, y * SIZE + x1);
    sun.shadow.updateMatrices(sun);
    const view = new Matrix4().multiplyMatrices(sun.shadow.camera.projectionMatrix, sun.shadow.camera.matrixWorldInverse);
    const p = new Vector3();
    const draw = (object: Object3D) => {
      if (!object.visible) return;
      const mesh = object as Mesh;
      if (mesh.isMesh && mesh.castShadow) {
        const positions = mesh.geometry.getAttribute('position');
        const instances = (mesh as InstancedMesh).isInstancedMesh ? (mesh as InstancedMesh).count : 1;
        for (let k = 0; k < instances; k += 1) {
          const world = mesh.matrixWorld.clone();
          if ((mesh as InstancedMesh).isInstancedMesh) {
            const m = new Matrix4();
            (mesh as InstancedMesh).getMatrixAt(k, m);
            world.multiply(m);
          }
          let [u0, v0, u1, v1, depth] = [Infinity, Infinity, -Infinity, -Infinity, Infinity];
          for (let i = 0; i < positions.count; i += 1) {
            p.fromBufferAttribute(positions, i).applyMatrix4(world).applyMatrix4(view);
            const u = ((p.x + 1) / 2) * SIZE;
            const v = ((p.y + 1) / 2) * SIZE;
            [u0, v0, u1, v1, depth] = [Math.min(u0, u), Math.min(v0, v), Math.max(u1, u), Math.max(v1, v), Math.min(depth, p.z)];
          }
          for (let y = Math.max(y0, Math.ceil(v0 - 0.5)); y < y1 && y + 0.5 <= v1; y += 1) {
            for (let x = Math.max(x0, Math.ceil(u0 - 0.5)); x < x1 && x + 0.5 <= u1; x += 1) map[y * SIZE + x] = Math.min(map[y * SIZE + x], depth);
          }
        }
      }
      for (const child of object.children) draw(child);
    };
    draw(scene);
  }

  it('leaves the map as a whole redraw would, change after change, and draws parts for small changes', () => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const scene = new Scene();
    const sun = new DirectionalLight();
    sun.castShadow = true;
    sun.position.set(3, -4, 10);
    Object.assign(sun.shadow.camera, { left: -10, right: 10, top: 10, bottom: -10, near: 0.5, far: 40 });
    sun.shadow.camera.updateProjectionMatrix();
    sun.shadow.mapSize.set(SIZE, SIZE);
    scene.add(sun, sun.target);
    const material = new MeshStandardMaterial();
    const casters: Mesh[] = [];
    const place = (mesh: Mesh) => mesh.position.set((random() - 0.5) * 24, (random() - 0.5) * 24, random() * 3);
    const newCaster = () => {
      const mesh: Mesh = random() < 0.15 ? new InstancedMesh(cloud(random, 1), material, 3) : new Mesh(cloud(random, 0.5 + random() * 3), material);
      if ((mesh as InstancedMesh).isInstancedMesh) for (let k = 0; k < 3; k += 1) (mesh as InstancedMesh).setMatrixAt(k, new Matrix4().makeTranslation(k, random() * 2, 0));
      mesh.castShadow = true;
      mesh.frustumCulled = random() > 0.1;
      place(mesh);
      casters.push(mesh);
      scene.add(mesh);
    };
    for (let i = 0; i < 40; i += 1) newCaster();
    const pick = () => casters[Math.floor(random() * casters.length)];
    const changes: ((mesh: Mesh) => void)[] = [
      () => {},
      (mesh) => place(mesh),
      (mesh) => mesh.position.x += 0.3,
      (mesh) => (mesh.geometry = cloud(random, 0.5 + random() * 4)),
      () => newCaster(),
      (mesh) => {
        scene.remove(mesh);
        casters.splice(casters.indexOf(mesh), 1);
      },
      (mesh) => (mesh.visible = !mesh.visible),
      (mesh) => (mesh.material = new MeshStandardMaterial()),
      (mesh) => {
        // Written over in place: the geometry's sphere is what it was.
        const positions = mesh.geometry.getAttribute('position') as BufferAttribute;
        for (let i = 0; i < positions.array.length; i += 1) positions.array[i] += (random() - 0.5) * 8;
        positions.needsUpdate = true;
      },
      (mesh) => {
        if (!(mesh as InstancedMesh).isInstancedMesh) return;
        (mesh as InstancedMesh).setMatrixAt(0, new Matrix4().makeTranslation(random() * 6, 0, 0));
        (mesh as InstancedMesh).instanceMatrix.needsUpdate = true;
      },
      () => sun.position.set(3 + random(), -4, 10),
    ];

    const shadowMap = { autoUpdate: true, needsUpdate: false };
    const gl = { shadowMap } as never;
    const camera = new PerspectiveCamera();
    watchShadows(gl, scene);
    const kept = new Float32Array(SIZE * SIZE);
    const whole = new Float32Array(SIZE * SIZE);
    const shadow = sun.shadow as unknown as { map: unknown };
    const target = { width: SIZE, height: SIZE, scissor: new Vector4(0, 0, SIZE, SIZE), scissorTest: false, depthTexture: null, dispose() {} };
    const drawn = { part: 0, all: 0, none: 0 };
    for (let step = 0; step < 400; step += 1) {
      // Mostly one change a frame, at times a few.
      const count = random() < 0.8 ? 1 : 1 + Math.floor(random() * 3);
      for (let k = 0; k < count; k += 1) changes[Math.floor(random() * changes.length)](pick());
      scene.updateMatrixWorld();
      scene.onBeforeRender(gl, scene, camera, null as never, null as never, null as never);
      if (shadowMap.needsUpdate) {
        drawn[target.scissorTest ? 'part' : 'all'] += 1;
        shadow.map ??= target;
        pass(scene, sun, kept, target.scissorTest ? target.scissor : null);
      } else drawn.none += 1;
      shadowMap.needsUpdate = false;
      scene.onAfterRender(gl, scene, camera, null as never, null as never, null as never);
      pass(scene, sun, whole, null);
      expect(kept, `step ${step}`).toEqual(whole);
      expect(target.scissorTest).toBe(false);
      expect(casters.every((c) => c.castShadow)).toBe(true);
    }
    // A change of a plain caster reaches a small part of the map; many of the frames draw only that.
    expect(drawn.part).toBeGreaterThan(60);
    expect(drawn.all).toBeGreaterThan(20);
  });
});
