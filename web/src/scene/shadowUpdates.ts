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
//
// A change that reaches only part of the sun's map (a structure's mesh
// replaced as the relief under it is sculpted) redraws that part alone, with
// the casters that reach it: what a whole pass would draw there, without
// clearing and drawing the rest of the map again.

import { useThree } from '@react-three/fiber';
import { useEffect } from 'react';
import { Matrix4, Sphere, type BufferGeometry, type Light, type Material, type Object3D, type OrthographicCamera, type Scene, type WebGLRenderer } from 'three';

type Caster = Object3D & {
  frustumCulled: boolean;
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
    updateMatrices?: (light: Light) => void;
    mapSize: { x: number; y: number };
    bias: number;
    normalBias: number;
    radius: number;
    camera: Object3D & { left?: number; right?: number; top?: number; bottom?: number; near?: number; far?: number; fov?: number };
  };
};

/** A rectangle of a shadow map's texels, from its lower left corner as the GPU counts them. */
export interface TexelRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * What the next shadow pass draws: nothing, the whole map, or a part of it
 * (a rectangle cleared and drawn again by the casters that reach it, the
 * others left out of the pass).
 */
export type ShadowPlan = { redraw: 'none' } | { redraw: 'all' } | { redraw: 'part'; light: ShadowLight; region: TexelRect; skipped: readonly Caster[] };

const NONE: ShadowPlan = { redraw: 'none' };
const ALL: ShadowPlan = { redraw: 'all' };

/** Texels added round a changed caster's rectangle: the rasteriser's rounding at its edges. */
const REGION_MARGIN = 2;
/** A part redrawn covers at most this share of the map; a larger one is drawn whole. */
const PART_SHARE = 0.5;

/** What one frame saw: the lights' numbers, and each caster's numbers (a slice of one list), geometry part and bounds. */
class Seen {
  lights = new NumberList();
  numbers = new NumberList();
  casters: Caster[] = [];
  /** Per caster: where its numbers start and end, and where the geometry's versions end (they start at `start` + 2). */
  starts = new IntList();
  ends = new IntList();
  geometryEnds = new IntList();
  /** Per caster: its world bounding sphere (x, y, z, radius), radius −1 when its bounds are not known. */
  spheres = new NumberList();
  lightObjects: ShadowLight[] = [];
  /** Each caster's place in this frame's lists, made only when a frame's order differs from the last one's. */
  private index: Map<Caster, number> | null = null;

  clear(): void {
    this.lights.length = 0;
    this.numbers.length = 0;
    this.casters.length = 0;
    this.starts.length = 0;
    this.ends.length = 0;
    this.geometryEnds.length = 0;
    this.spheres.length = 0;
    this.lightObjects.length = 0;
    this.index = null;
  }

  find(caster: Caster, guess: number): number {
    if (this.casters[guess] === caster) return guess;
    if (!this.index) {
      this.index = new Map();
      this.casters.forEach((c, k) => this.index!.set(c, k));
    }
    return this.index.get(caster) ?? -1;
  }
}

/**
 * Everything a shadow map depends on, as lists of numbers: the
 * shadow-casting lights (pose, map, shadow camera) and the visible casters
 * (pose, geometry and its versions, instance matrices, materials). `plan`
 * compares a scene's lists with the ones it saw last and tells what of the
 * map has to be drawn again: the rectangle of its texels that the casters
 * changed covered before or cover now, when the sun and every changed
 * caster's bounds are known, and the casters whose bounds miss it left out
 * of the pass. Inside the rectangle the pass then draws what a whole pass
 * would; outside it the map keeps what it holds, which no change reached.
 */
export class ShadowWatch {
  private last = new Seen();
  private next = new Seen();
  private first = true;
  /** The visible shadow-casting lights and casters the last call saw. */
  lights: ShadowLight[] = [];
  casters = 0;

  /** True when the scene's casters or lights differ from the last call (and the first time). */
  changed(scene: Object3D): boolean {
    return this.plan(scene).redraw !== 'none';
  }

  plan(scene: Object3D): ShadowPlan {
    const seen = this.next;
    seen.clear();
    collect(scene, seen);
    const last = this.last;
    this.next = last;
    this.last = seen;
    this.lights = seen.lightObjects;
    this.casters = seen.casters.length;
    if (this.first) {
      this.first = false;
      return ALL;
    }
    if (!sameSlice(seen.lights, 0, seen.lights.length, last.lights, 0, last.lights.length)) return ALL;
    if (seen.casters.length === last.casters.length && sameSlice(seen.numbers, 0, seen.numbers.length, last.numbers, 0, last.numbers.length)) return NONE;
    return partPlan(seen, last);
  }
}

function sameSlice(a: NumberList, a0: number, a1: number, b: NumberList, b0: number, b1: number): boolean {
  if (a1 - a0 !== b1 - b0) return false;
  const x = a.values;
  const y = b.values;
  for (let i = 0; i < a1 - a0; i += 1) if (!Object.is(x[a0 + i], y[b0 + i])) return false;
  return true;
}

const lightView = new Matrix4();
/** Each geometry's versions when first seen (see collect), and the geometries seen with others since. */
const geometryVersions = new WeakMap<BufferGeometry, number>();
const rewritten = new WeakSet<BufferGeometry>();
const sphere = new Sphere();

/** The part of the map the changes since `last` reach, or the whole map when that is not known or not worth it. */
function partPlan(seen: Seen, last: Seen): ShadowPlan {
  if (seen.lightObjects.length !== 1) return ALL;
  const light = seen.lightObjects[0];
  const shadow = light.shadow;
  const map = shadow?.map as (ShadowMap & { scissor?: unknown }) | null | undefined;
  const camera = shadow?.camera as OrthographicCamera | undefined;
  if (!shadow || !map || !map.scissor || !camera?.isOrthographicCamera || !shadow.updateMatrices) return ALL;
  const extents = shadow.getFrameExtents?.() ?? { x: 1, y: 1 };
  if (extents.x !== 1 || extents.y !== 1 || map.width !== shadow.mapSize.x || map.height !== shadow.mapSize.y) return ALL;
  // The sun's view as the pass will take it.
  shadow.updateMatrices(light);
  lightView.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse);
  const m = lightView.elements;
  if (m[3] !== 0 || m[7] !== 0 || m[11] !== 0 || m[15] !== 1) return ALL;
  const { width, height } = map;
  const region = { x0: Infinity, y0: Infinity, x1: -Infinity, y1: -Infinity };
  const add = (spheres: NumberList, k: number): boolean => {
    const r = texelRect(spheres.values, 4 * k, m, width, height);
    if (!r) return false;
    region.x0 = Math.min(region.x0, r.x0);
    region.y0 = Math.min(region.y0, r.y0);
    region.x1 = Math.max(region.x1, r.x1);
    region.y1 = Math.max(region.y1, r.y1);
    return true;
  };
  const matched = new Uint8Array(last.casters.length);
  for (let k = 0; k < seen.casters.length; k += 1) {
    const j = last.find(seen.casters[k], k);
    if (j >= 0) {
      matched[j] = 1;
      if (sameSlice(seen.numbers, seen.starts.values[k], seen.ends.values[k], last.numbers, last.starts.values[j], last.ends.values[j])) continue;
      // The same geometry with other versions was written over in place: what it covered before is not known.
      const g = seen.starts.values[k] + 2;
      const h = last.starts.values[j] + 2;
      if (seen.numbers.values[g] === last.numbers.values[h] && !sameSlice(seen.numbers, g, seen.geometryEnds.values[k], last.numbers, h, last.geometryEnds.values[j])) return ALL;
      if (!add(last.spheres, j)) return ALL;
    }
    if (!add(seen.spheres, k)) return ALL;
  }
  for (let j = 0; j < last.casters.length; j += 1) if (!matched[j] && !add(last.spheres, j)) return ALL;
  const x0 = Math.max(0, Math.floor(region.x0) - REGION_MARGIN);
  const y0 = Math.max(0, Math.floor(region.y0) - REGION_MARGIN);
  const x1 = Math.min(width, Math.ceil(region.x1) + REGION_MARGIN);
  const y1 = Math.min(height, Math.ceil(region.y1) + REGION_MARGIN);
  // Every change lies off the map.
  if (x0 >= x1 || y0 >= y1) return NONE;
  if ((x1 - x0) * (y1 - y0) > PART_SHARE * width * height) return ALL;
  const skipped: Caster[] = [];
  for (let k = 0; k < seen.casters.length; k += 1) {
    const r = texelRect(seen.spheres.values, 4 * k, m, width, height);
    if (r && (r.x1 + REGION_MARGIN <= x0 || r.x0 - REGION_MARGIN >= x1 || r.y1 + REGION_MARGIN <= y0 || r.y0 - REGION_MARGIN >= y1)) skipped.push(seen.casters[k]);
  }
  return { redraw: 'part', light, region: { x: x0, y: y0, width: x1 - x0, height: y1 - y0 }, skipped };
}

const texel = { x0: 0, y0: 0, x1: 0, y1: 0 };

/** The texels (unrounded) a world sphere covers in a map of `width` × `height` seen through `m`; null when the sphere is not known. */
function texelRect(spheres: Float64Array, at: number, m: number[], width: number, height: number): typeof texel | null {
  const r = spheres[at + 3];
  if (!(r >= 0)) return null;
  const x = spheres[at];
  const y = spheres[at + 1];
  const z = spheres[at + 2];
  const u = m[0] * x + m[4] * y + m[8] * z + m[12];
  const v = m[1] * x + m[5] * y + m[9] * z + m[13];
  const du = (Math.abs(m[0]) + Math.abs(m[4]) + Math.abs(m[8])) * r;
  const dv = (Math.abs(m[1]) + Math.abs(m[5]) + Math.abs(m[9])) * r;
  texel.x0 = ((u - du + 1) / 2) * width;
  texel.x1 = ((u + du + 1) / 2) * width;
  texel.y0 = ((v - dv + 1) / 2) * height;
  texel.y1 = ((v + dv + 1) / 2) * height;
  return texel;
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

/** The same for whole numbers (offsets into a NumberList). */
class IntList {
  values = new Int32Array(64);
  length = 0;

  add(n: number): void {
    if (this.length === this.values.length) {
      const grown = new Int32Array(this.values.length * 2);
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

/**
 * The world sphere a caster's drawing stays in, as three culls it: a plain
 * mesh, line or points culled by its geometry's sphere (made here when it has
 * none, as the renderer would). Instances, skins, batches, morphs, what is
 * never culled and a geometry ever written over in place (whose sphere may
 * be the one from before) have none.
 */
function pushSphere(out: NumberList, caster: Caster, versions: number): void {
  const g = caster.geometry!;
  const before = geometryVersions.get(g);
  if (before === undefined) geometryVersions.set(g, versions);
  else if (before !== versions) {
    geometryVersions.set(g, versions);
    rewritten.add(g);
  }
  const plain = !rewritten.has(g) && caster.frustumCulled && !caster.isInstancedMesh && !(caster as { isSkinnedMesh?: boolean }).isSkinnedMesh && !(caster as { isBatchedMesh?: boolean }).isBatchedMesh && !g.morphAttributes.position;
  if (plain && !g.boundingSphere) g.computeBoundingSphere();
  if (!plain || !g.boundingSphere || !(g.boundingSphere.radius >= 0)) {
    out.push(0, 0, 0, -1);
    return;
  }
  sphere.copy(g.boundingSphere).applyMatrix4(caster.matrixWorld);
  out.push(sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius);
}

/** Lists what `object` and its visible descendants add to the shadow maps. */
function collect(object: Object3D, seen: Seen): void {
  if (!object.visible) return;
  const light = object as ShadowLight;
  if (light.isLight && light.castShadow && light.shadow) {
    seen.lightObjects.push(light);
    const { shadow } = light;
    const c = shadow.camera;
    const out = seen.lights;
    out.push(-1, light.id, shadow.map === null ? 0 : 1, shadow.mapSize.x, shadow.mapSize.y, shadow.bias, shadow.normalBias, shadow.radius);
    out.push(c.left ?? 0, c.right ?? 0, c.top ?? 0, c.bottom ?? 0, c.near ?? 0, c.far ?? 0, c.fov ?? 0);
    pushMatrix(out, light);
    if (light.target) pushMatrix(out, light.target);
  }
  const caster = object as Caster;
  if (caster.castShadow && (caster.isMesh || caster.isLine || caster.isPoints) && caster.geometry) {
    const out = seen.numbers;
    const geometry = caster.geometry;
    seen.casters.push(caster);
    seen.starts.add(out.length);
    out.add(-2);
    out.add(caster.id);
    out.add(geometry.id);
    out.add(geometry.index?.version ?? -1);
    // Versions only grow: their sum and the count of attributes change with any of them.
    let versions = geometry.index?.version ?? -1;
    let attributes = 0;
    for (const name in geometry.attributes) {
      const version = (geometry.attributes[name] as { version: number }).version;
      out.add(version);
      versions += version;
      attributes += 1;
    }
    seen.geometryEnds.add(out.length);
    out.add(geometry.drawRange.start);
    out.add(geometry.drawRange.count);
    if (caster.isInstancedMesh) {
      out.add(caster.count ?? 0);
      out.add(caster.instanceMatrix?.version ?? 0);
    }
    pushMaterial(out, caster.material);
    pushMatrix(out, caster);
    seen.ends.add(out.length);
    pushSphere(seen.spheres, caster, versions * 64 + attributes);
  }
  for (const child of object.children) collect(child, seen);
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
 * and is asked to once per frame whose casters or lights changed (only the
 * part of the map the change reaches, when that is known). The check
 * runs as the frame starts drawing, after every object was moved into place.
 */
export function ShadowsOnChange(): null {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  useEffect(() => watchShadows(gl, scene), [gl, scene]);
  return null;
}

/**
 * Sets up the coming shadow pass to draw only a part of the sun's map: the
 * map's own scissor (which the renderer applies as it binds the map, to its
 * clear and to every draw) on the part, and the casters that miss it kept out
 * of the pass, until the frame is drawn.
 */
function drawPart(plan: Extract<ShadowPlan, { redraw: 'part' }>, restore: (() => void)[]): void {
  const map = plan.light.shadow?.map as unknown as { width: number; height: number; scissor: { set(x: number, y: number, z: number, w: number): void }; scissorTest: boolean } | null;
  if (!map) return;
  const { x, y, width, height } = plan.region;
  map.scissor.set(x, y, width, height);
  map.scissorTest = true;
  for (const caster of plan.skipped) caster.castShadow = false;
  restore.push(() => {
    map.scissorTest = false;
    map.scissor.set(0, 0, map.width, map.height);
    for (const caster of plan.skipped) caster.castShadow = true;
  });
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
    const plan = watch.plan(scene);
    if (plan.redraw !== 'none') gl.shadowMap.needsUpdate = true;
    if (fitShadowMaps(watch.lights, watch.casters > 0, restore)) gl.shadowMap.needsUpdate = true;
    else if (plan.redraw === 'part') drawPart(plan, restore);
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
