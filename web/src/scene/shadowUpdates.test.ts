import { describe, expect, it } from 'vitest';
import {
  BoxGeometry,
  DirectionalLight,
  InstancedMesh,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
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
