// The vehicles' three.js bodies: the simple locomotive and the wagon as one
// mesh each (their parts merged, coloured per vertex), kept per shape, and the
// built-in glTF bodies, loaded once each and cloned per locomotive.

import {
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  Color,
  CylinderGeometry,
  Float32BufferAttribute,
  Group,
  type InterleavedBufferAttribute,
  Matrix4,
  Mesh,
  MeshStandardMaterial,
  SphereGeometry,
  type Material,
  type Object3D,
  Box3,
  Vector3,
} from 'three';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { RoundedBoxGeometry } from 'three/examples/jsm/geometries/RoundedBoxGeometry.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { locomotiveModel, modelSize, modelUrl, placeholderLayout, wagonLayout, type LocomotiveModel } from './stock';

type Part = { geometry: BufferGeometry; colour: string | Color };

function part(geometry: BufferGeometry, colour: string, x: number, y: number, z: number, rotateX = 0): Part {
  const matrix = new Matrix4().makeTranslation(x, y, z);
  if (rotateX) matrix.multiply(new Matrix4().makeRotationX(rotateX));
  geometry.applyMatrix4(matrix);
  return { geometry, colour };
}

function merged(input: Part[]): BufferGeometry {
  // The rounded boxes come without an index: none keeps one.
  const parts = input.map(({ geometry, colour }) => {
    if (!geometry.index) return { geometry, colour };
    const flat = geometry.toNonIndexed();
    geometry.dispose();
    return { geometry: flat, colour };
  });
  for (const { geometry, colour } of parts) {
    // A material's colour as it stands; a written one is read as sRGB.
    const c = colour instanceof Color ? colour : new Color(colour);
    const count = geometry.getAttribute('position').count;
    const colours = new Float32Array(count * 3);
    for (let i = 0; i < count; i += 1) colours.set([c.r, c.g, c.b], i * 3);
    geometry.setAttribute('color', new Float32BufferAttribute(colours, 3));
  }
  const geometry = mergeGeometries(parts.map((p) => p.geometry))!;
  for (const p of parts) p.geometry.dispose();
  geometry.computeBoundingBox();
  geometry.computeBoundingSphere();
  return geometry;
}

const BOGIE = '#64748b';
const WHEEL = '#cbd5e0';
const WINDOW = '#0f172a';

/** Two wheels each side of a bogie at (x, 0), the axle `height` above the rail top. */
function wheelParts(x: number, spread: number, across: number, radius: number, width: number): Part[] {
  const out: Part[] = [];
  for (const dx of [-spread, spread]) {
    for (const dy of [-across, across]) {
      // Cylinders stand along y: turned to lie across the track.
      out.push(part(new CylinderGeometry(radius, radius, width, 10), WHEEL, x + dx, dy, radius));
    }
  }
  return out;
}

const shapes = new Map<string, BufferGeometry>();

/** The simple locomotive in N units (its group is scaled by the gauge ratio), in its colour. */
export function placeholderGeometry(lengthMm: number | null | undefined, k: number, colour: string): BufferGeometry {
  const key = `loco|${lengthMm}|${k}|${colour}`;
  let geometry = shapes.get(key);
  if (geometry) return geometry;
  const { length: L, bogieX, cabX } = placeholderLayout(lengthMm, k);
  const parts: Part[] = [];
  for (const x of [-bogieX, bogieX]) {
    parts.push(part(new BoxGeometry(0.22, 0.1, 0.04), BOGIE, x, 0, 0.035));
    parts.push(...wheelParts(x, 0.07, 0.045, 0.035, 0.015));
  }
  parts.push(part(new RoundedBoxGeometry(L, 0.18, 0.12, 2, 0.015), colour, 0, 0, 0.13));
  parts.push(part(new RoundedBoxGeometry(0.25, 0.17, 0.12, 2, 0.02), colour, cabX, 0, 0.23));
  for (const side of [-1, 1]) parts.push(part(new BoxGeometry(0.12, 0.004, 0.06), WINDOW, cabX, side * 0.086, 0.24));
  parts.push(part(new BoxGeometry(0.004, 0.12, 0.06), WINDOW, cabX + 0.126, 0, 0.24));
  for (const side of [-1, 1]) parts.push(part(new SphereGeometry(0.02, 8, 6), '#fef08a', L / 2, side * 0.05, 0.13));
  parts.push(part(new SphereGeometry(0.02, 8, 6), '#8e1010', -L / 2, 0, 0.13));
  geometry = merged(parts);
  shapes.set(key, geometry);
  return geometry;
}

/** A wagon in scene units (not scaled by the gauge ratio), in its colour. */
export function wagonGeometry(lengthMm: number, k: number, colour: string): BufferGeometry {
  const key = `wagon|${lengthMm}|${k}|${colour}`;
  let geometry = shapes.get(key);
  if (geometry) return geometry;
  const w = wagonLayout(lengthMm, k);
  const parts: Part[] = [];
  for (const x of [-w.bogieX, w.bogieX]) {
    parts.push(part(new BoxGeometry(0.18 * k, 0.1 * k, 0.04 * k), BOGIE, x, 0, 0.035 * k));
    parts.push(...wheelParts(x, 0.06 * k, 0.045 * k, 0.035 * k, 0.015 * k));
  }
  parts.push(part(new RoundedBoxGeometry(w.length, w.width, w.height, 2, 0.015 * k), colour, 0, 0, w.centre));
  geometry = merged(parts);
  shapes.set(key, geometry);
  return geometry;
}

export function vehicleMaterial(): MeshStandardMaterial {
  return new MeshStandardMaterial({ vertexColors: true, roughness: 0.6, metalness: 0.1, transparent: true });
}

/** What every simple body drawn as it stands shares (opaque: fading and glowing bodies are drawn on their own). */
export const SIMPLE_BATCH_MATERIAL = new MeshStandardMaterial({ vertexColors: true, roughness: 0.6, metalness: 0.1 });

// ---------------------------------------------------------------- glTF bodies

const loads = new Map<string, Promise<Object3D | null>>();

/** The model's scene, loaded once; null when it cannot be had (logged). */
export function loadModel(model: LocomotiveModel): Promise<Object3D | null> {
  let load = loads.get(model.id);
  if (!load) {
    load = new GLTFLoader()
      .loadAsync(modelUrl(model))
      .then((gltf) => gltf.scene as Object3D)
      .catch((error: unknown) => {
        console.warn(`the locomotive model ${model.id} could not be loaded:`, error);
        return null;
      });
    loads.set(model.id, load);
  }
  return load;
}

/** The model's scene if it is loaded already. */
const loaded = new Map<string, Object3D | null>();
export function loadedModel(id: string | null | undefined): Object3D | null | undefined {
  const model = locomotiveModel(id);
  if (loaded.has(model.id)) return loaded.get(model.id);
  void loadModel(model).then((scene) => loaded.set(model.id, scene));
  return undefined;
}

/** Resolves once the model of `id` is loaded (or failed). */
export function modelReady(id: string | null | undefined): Promise<unknown> {
  const model = locomotiveModel(id);
  return loadModel(model).then((scene) => loaded.set(model.id, scene));
}

/**
 * A body of the model for one locomotive: its own materials (colours times
 * the model's brightness), sized per axis to the prototype at `scale`, turned
 * so that model y is up, centred, its bottom just under the rail top, and
 * turned round when the model is built backwards.
 */
export function glbBody(source: Object3D, modelId: string | null | undefined, scale: string | null | undefined): { body: Group; materials: MeshStandardMaterial[] } {
  const model = locomotiveModel(modelId);
  const target = modelSize(model, scale);
  const copy = source.clone(true);
  const materials: MeshStandardMaterial[] = [];
  copy.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    const own = (Array.isArray(mesh.material) ? mesh.material : [mesh.material]).map((material: Material) => {
      const clone = material.clone() as MeshStandardMaterial;
      if (clone.color) clone.color.multiplyScalar(model.brightness);
      clone.transparent = true;
      materials.push(clone);
      return clone;
    });
    mesh.material = Array.isArray(mesh.material) ? own : own[0];
    mesh.castShadow = true;
    mesh.receiveShadow = true;
  });
  const bounds = new Box3().setFromObject(copy);
  const size = bounds.getSize(new Vector3());
  const centre = bounds.getCenter(new Vector3());
  const scaled = new Group();
  scaled.add(copy);
  copy.position.set(-centre.x, -centre.y, -centre.z);
  // Length along model x, height along y, width along z.
  scaled.scale.set(target.length / (size.x || 1), target.height / (size.y || 1), target.width / (size.z || 1));
  const body = new Group();
  body.add(scaled);
  // Model y up is scene z up.
  scaled.rotation.x = Math.PI / 2;
  body.position.z = target.height / 2 - 0.015;
  if (model.backwards) body.rotation.z = Math.PI;
  return { body, materials };
}

/**
 * A copy of an attribute in a buffer of its own. The models' parts share
 * interleaved buffers, whose clone() warns on every call while it copies
 * them out; this copies the values out itself.
 */
export function plainCopy(attribute: BufferAttribute | InterleavedBufferAttribute): BufferAttribute {
  if (!(attribute as InterleavedBufferAttribute).isInterleavedBufferAttribute) return (attribute as BufferAttribute).clone();
  const { count, itemSize } = attribute;
  const values = new Float32Array(count * itemSize);
  for (let i = 0; i < count; i += 1) {
    for (let c = 0; c < itemSize; c += 1) values[i * itemSize + c] = attribute.getComponent(i, c);
  }
  // Read as numbers already (a normalised integer comes out scaled).
  return new BufferAttribute(values, itemSize);
}

const glbBatches = new Map<string, { geometry: BufferGeometry; material: MeshStandardMaterial }[]>();

/**
 * The body of `glbBody` as geometry in the vehicle's own frame, for drawing
 * many alike at once: the model's parts merged, their colours (brightness
 * included) per vertex, one geometry per surface finish. Kept per model and scale.
 */
export function glbBatchParts(source: Object3D, modelId: string | null | undefined, scale: string | null | undefined): { geometry: BufferGeometry; material: MeshStandardMaterial }[] {
  const key = `${locomotiveModel(modelId).id}|${scale ?? ''}`;
  const known = glbBatches.get(key);
  if (known) return known;
  const { body, materials } = glbBody(source, modelId, scale);
  body.updateMatrixWorld(true);
  const byFinish = new Map<string, { roughness: number; metalness: number; parts: Part[] }>();
  body.traverse((node) => {
    const mesh = node as Mesh;
    if (!mesh.isMesh) return;
    const material = (Array.isArray(mesh.material) ? mesh.material[0] : mesh.material) as MeshStandardMaterial;
    const roughness = material.roughness ?? 1;
    const metalness = material.metalness ?? 0;
    const finish = `${roughness}|${metalness}`;
    let group = byFinish.get(finish);
    if (!group) {
      group = { roughness, metalness, parts: [] };
      byFinish.set(finish, group);
    }
    // Only what the shader reads: a glTF part may carry more (uv, tangents) than its neighbours.
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', plainCopy(mesh.geometry.getAttribute('position')));
    const normal = mesh.geometry.getAttribute('normal');
    if (normal) geometry.setAttribute('normal', plainCopy(normal));
    if (mesh.geometry.index) geometry.setIndex(mesh.geometry.index.clone());
    geometry.applyMatrix4(mesh.matrixWorld);
    if (!normal) geometry.computeVertexNormals();
    group.parts.push({ geometry, colour: material.color.clone() });
  });
  for (const material of materials) material.dispose();
  const out = [...byFinish.values()].map(({ roughness, metalness, parts }) => ({
    geometry: merged(parts),
    material: new MeshStandardMaterial({ vertexColors: true, roughness, metalness }),
  }));
  glbBatches.set(key, out);
  return out;
}
