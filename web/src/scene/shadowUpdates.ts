// The sun's shadow map is drawn again only when something that casts a shadow
// (or the light itself) changed, not on every frame: turning the camera
// leaves the shadows where they are, and redrawing the map then would cost a
// pass over the casters and a clear of up to 4096² texels for nothing.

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

type ShadowLight = Light & {
  target?: Object3D;
  shadow?: {
    map: unknown;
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
  private last: number[] = [];
  private next: number[] = [];

  /** True when the scene's casters or lights differ from the last call (and the first time). */
  changed(scene: Object3D): boolean {
    const out = this.next;
    out.length = 0;
    collect(scene, out);
    const last = this.last;
    let same = out.length === last.length;
    for (let i = 0; same && i < out.length; i += 1) same = Object.is(out[i], last[i]);
    this.next = last;
    this.last = out;
    return !same;
  }
}

function pushMatrix(out: number[], object: Object3D): void {
  const e = object.matrixWorld.elements;
  for (let i = 0; i < 16; i += 1) out.push(e[i]);
}

/** A number for each material seen, so that a caster given another material counts as changed. */
const materialNumbers = new WeakMap<Material, number>();
let materialsSeen = 0;

function pushMaterial(out: number[], material: Material | Material[] | undefined): void {
  if (!material) return;
  for (const m of Array.isArray(material) ? material : [material]) {
    let number = materialNumbers.get(m);
    if (number === undefined) {
      number = (materialsSeen += 1);
      materialNumbers.set(m, number);
    }
    out.push(number, m.version, m.side, m.alphaTest, m.visible ? 1 : 0);
  }
}

function collect(object: Object3D, out: number[]): void {
  if (!object.visible) return;
  const light = object as ShadowLight;
  if (light.isLight && light.castShadow && light.shadow) {
    const { shadow } = light;
    const c = shadow.camera;
    out.push(-1, light.id, shadow.map === null ? 0 : 1, shadow.mapSize.x, shadow.mapSize.y, shadow.bias, shadow.normalBias, shadow.radius);
    out.push(c.left ?? 0, c.right ?? 0, c.top ?? 0, c.bottom ?? 0, c.near ?? 0, c.far ?? 0, c.fov ?? 0);
    pushMatrix(out, light);
    if (light.target) pushMatrix(out, light.target);
  }
  const caster = object as Caster;
  if (caster.castShadow && (caster.isMesh || caster.isLine || caster.isPoints) && caster.geometry) {
    const geometry = caster.geometry;
    out.push(-2, caster.id, geometry.id, geometry.drawRange.start, geometry.drawRange.count);
    out.push(geometry.index?.version ?? -1);
    for (const name in geometry.attributes) out.push((geometry.attributes[name] as { version: number }).version);
    if (caster.isInstancedMesh) out.push(caster.count ?? 0, caster.instanceMatrix?.version ?? 0);
    pushMaterial(out, caster.material);
    pushMatrix(out, caster);
  }
  for (const child of object.children) collect(child, out);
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
  gl.shadowMap.autoUpdate = false;
  gl.shadowMap.needsUpdate = true;
  scene.onBeforeRender = (...args) => {
    previous.apply(scene, args);
    if (watch.changed(scene)) gl.shadowMap.needsUpdate = true;
  };
  return () => {
    scene.onBeforeRender = previous;
    gl.shadowMap.autoUpdate = true;
  };
}
