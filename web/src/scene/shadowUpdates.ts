// The sun's shadow map is drawn again only when something that casts a shadow
// (or the light itself) changed, not on every frame: turning the camera
// leaves the shadows where they are, and redrawing the map then would cost a
// pass over the casters and a clear of up to 4096² texels for nothing.
//
// Each sun's map is kept at the size its light asks for: three makes a map
// once and keeps it when the size changes, so a map made for a small layout
// would stay small (and be drawn through a viewport larger than itself) once
// the layout grows. Until something casts a shadow, a sun makes a map of a
// single texel: an empty map is lit wherever it is looked up, whatever its
// size, and the first frame of a large layout need not make and clear one
// of 4096² texels that nothing is drawn into.

import { useThree } from '@react-three/fiber';
import { useEffect } from 'react';
import type { BufferGeometry, Light, Material, Object3D, Scene, WebGLRenderer } from 'three';

type Caster = Object3D & {
  isMesh?: boolean;
  isLine?: boolean;
  isPoints?: boolean;
  isInstancedMesh?: boolean;
  count?: number;
  geometry?: BufferGeometry;
  material?: Material | Material[];
  instanceMatrix?: { version: number };
};

type ShadowMap = { width: number; height: number; depthTexture?: { dispose(): void } | null; dispose(): void };

type ShadowLight = Light & {
  target?: Object3D;
  shadow?: {
    map: ShadowMap | null;
    getFrameExtents?: () => { x: number; y: number };
    mapSize: { x: number; y: number };
    bias: number;
    normalBias: number;
    radius: number;
    camera: Object3D & { left?: number; right?: number; top?: number; bottom?: number; near?: number; far?: number; fov?: number };
  };
};

/**
 * Everything a shadow map depends on, as a list of numbers: the shadow-casting
 * lights (pose, map, shadow camera) and the visible casters (pose, geometry
 * and its versions, instance matrices, materials). `changed` compares a
 * scene's list with the one it saw last.
 */
export class ShadowWatch {
  private last = new NumberList();
  private next = new NumberList();
  /** The visible shadow-casting lights and casters the last call saw. */
  lights: ShadowLight[] = [];
  casters = 0;

  /** True when the scene's casters or lights differ from the last call (and the first time). */
  changed(scene: Object3D): boolean {
    const out = this.next;
    out.length = 0;
    this.lights.length = 0;
    this.casters = collect(scene, out, this.lights);
    const last = this.last;
    let same = out.length === last.length;
    const a = out.values;
    const b = last.values;
    for (let i = 0; same && i < out.length; i += 1) same = Object.is(a[i], b[i]);
    this.next = last;
    this.last = out;
    return !same;
  }
}

/**
 * A list of numbers written over from the start on each frame: its store is
 * kept between frames and only grows, so that listing a large scene's casters
 * makes no garbage once their count is reached.
 */
class NumberList {
  values = new Float64Array(256);
  length = 0;

  push(...numbers: number[]): void {
    for (const n of numbers) this.add(n);
  }

  add(n: number): void {
    if (this.length === this.values.length) {
      const grown = new Float64Array(this.values.length * 2);
      grown.set(this.values);
      this.values = grown;
    }
    this.values[this.length] = n;
    this.length += 1;
  }
}

function pushMatrix(out: NumberList, object: Object3D): void {
  const e = object.matrixWorld.elements;
  for (let i = 0; i < 16; i += 1) out.add(e[i]);
}

/** A number for each material seen, so that a caster given another material counts as changed. */
const materialNumbers = new WeakMap<Material, number>();
let materialsSeen = 0;

function pushMaterial(out: NumberList, material: Material | Material[] | undefined): void {
  if (!material) return;
  for (const m of Array.isArray(material) ? material : [material]) {
    let number = materialNumbers.get(m);
    if (number === undefined) {
      number = (materialsSeen += 1);
      materialNumbers.set(m, number);
    }
    out.add(number);
    out.add(m.version);
    out.add(m.side);
    out.add(m.alphaTest);
    out.add(m.visible ? 1 : 0);
  }
}

/** Pushes what `object` and its visible descendants add to the shadow maps; returns how many casters it saw. */
function collect(object: Object3D, out: NumberList, lights: ShadowLight[]): number {
  if (!object.visible) return 0;
  let casters = 0;
  const light = object as ShadowLight;
  if (light.isLight && light.castShadow && light.shadow) {
    lights.push(light);
    const { shadow } = light;
    const c = shadow.camera;
    out.push(-1, light.id, shadow.map === null ? 0 : 1, shadow.mapSize.x, shadow.mapSize.y, shadow.bias, shadow.normalBias, shadow.radius);
    out.push(c.left ?? 0, c.right ?? 0, c.top ?? 0, c.bottom ?? 0, c.near ?? 0, c.far ?? 0, c.fov ?? 0);
    pushMatrix(out, light);
    if (light.target) pushMatrix(out, light.target);
  }
  const caster = object as Caster;
  if (caster.castShadow && (caster.isMesh || caster.isLine || caster.isPoints) && caster.geometry) {
    casters += 1;
    const geometry = caster.geometry;
    out.add(-2);
    out.add(caster.id);
    out.add(geometry.id);
    out.add(geometry.drawRange.start);
    out.add(geometry.drawRange.count);
    out.add(geometry.index?.version ?? -1);
    for (const name in geometry.attributes) out.add((geometry.attributes[name] as { version: number }).version);
    if (caster.isInstancedMesh) {
      out.add(caster.count ?? 0);
      out.add(caster.instanceMatrix?.version ?? 0);
    }
    pushMaterial(out, caster.material);
    pushMatrix(out, caster);
  }
  for (const child of object.children) casters += collect(child, out, lights);
  return casters;
}

/**
 * Sizes the maps of `lights` for the frame about to be drawn: with casters,
 * the size each light asks for (a map of another size is dropped, for the
 * renderer to make anew); without, the map there is (or a single texel),
 * which the light asks for until `restore` is called after the frame.
 * Returns whether a map was dropped.
 */
export function fitShadowMaps(lights: readonly ShadowLight[], casting: boolean, restore: (() => void)[]): boolean {
  let dropped = false;
  for (const light of lights) {
    const shadow = light.shadow;
    if (!shadow) continue;
    const extents = shadow.getFrameExtents?.() ?? { x: 1, y: 1 };
    const map = shadow.map;
    if (casting) {
      if (map && (map.width !== shadow.mapSize.x * extents.x || map.height !== shadow.mapSize.y * extents.y)) {
        map.depthTexture?.dispose();
        map.depthTexture = null;
        map.dispose();
        shadow.map = null;
        dropped = true;
      }
      continue;
    }
    const { x, y } = shadow.mapSize;
    const width = map ? map.width / extents.x : 1;
    const height = map ? map.height / extents.y : 1;
    if (width === x && height === y) continue;
    shadow.mapSize.x = width;
    shadow.mapSize.y = height;
    restore.push(() => {
      shadow.mapSize.x = x;
      shadow.mapSize.y = y;
    });
  }
  return dropped;
}

/**
 * Inside the canvas: the renderer stops redrawing the shadow map by itself
 * and is asked to once per frame whose casters or lights changed. The check
 * runs as the frame starts drawing, after every object was moved into place.
 */
export function ShadowsOnChange(): null {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  useEffect(() => watchShadows(gl, scene), [gl, scene]);
  return null;
}

/** Hands the shadow map's redraws to a watch of `scene`; the returned function undoes it. */
export function watchShadows(gl: Pick<WebGLRenderer, 'shadowMap'>, scene: Scene): () => void {
  const watch = new ShadowWatch();
  const previous = scene.onBeforeRender;
  const previousAfter = scene.onAfterRender;
  const restore: (() => void)[] = [];
  const restoreSizes = () => {
    for (const undo of restore.splice(0)) undo();
  };
  gl.shadowMap.autoUpdate = false;
  gl.shadowMap.needsUpdate = true;
  scene.onBeforeRender = (...args) => {
    previous.apply(scene, args);
    restoreSizes();
    if (watch.changed(scene)) gl.shadowMap.needsUpdate = true;
    if (fitShadowMaps(watch.lights, watch.casters > 0, restore)) gl.shadowMap.needsUpdate = true;
  };
  scene.onAfterRender = (...args) => {
    previousAfter.apply(scene, args);
    restoreSizes();
  };
  return () => {
    restoreSizes();
    scene.onBeforeRender = previous;
    scene.onAfterRender = previousAfter;
    gl.shadowMap.autoUpdate = true;
  };
}
