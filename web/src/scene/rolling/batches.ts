// Vehicles that look alike drawn together: one instanced mesh per body shape,
// material and look, whatever the number of locomotives and wagons. Each frame
// the vehicles are handed over in order; a batch uploads its matrices and
// works out its bounds again only when a vehicle moved, came or went.

import { Group, InstancedMesh, Matrix4, type BufferGeometry, type Color, type Material, type MeshStandardMaterial, type Object3D } from 'three';

/** One drawn part of a shape: its geometry and material, placed in the vehicle by `local` (none: as it stands). */
export interface BatchPart {
  geometry: BufferGeometry;
  material: Material;
  local?: Matrix4 | null;
}

/**
 * How vehicles look other than as they stand: see-through, glowing. Looks are
 * compared by identity: make each one once.
 */
export interface Look {
  opacity: number;
  emissive: Color;
  intensity: number;
  /**
   * Loses to a body drawn in the same place (a ghost under the preview that
   * stands where it stands), whichever of the two is drawn first.
   */
  behind: boolean;
}

const dressed = new WeakMap<Material, Map<Look, Material>>();

/**
 * `material` in `look`: made once per pair and kept (a handful of looks for a
 * handful of materials). A solid look stays as opaque as its material: the
 * glow is the shader's uniforms alone, so a glowing or previewed vehicle is
 * drawn with the program its batch already has, and the first selection does
 * not wait for a shader to be compiled and linked.
 */
export function lookMaterial(material: Material, look: Look): Material {
  let looks = dressed.get(material);
  if (!looks) {
    looks = new Map();
    dressed.set(material, looks);
  }
  let out = looks.get(look);
  if (!out) {
    const made = material.clone() as MeshStandardMaterial;
    made.transparent = material.transparent || look.opacity < 1;
    made.opacity = look.opacity;
    made.depthWrite = look.opacity === 1;
    made.emissive.copy(look.emissive);
    made.emissiveIntensity = look.intensity;
    if (look.behind) {
      made.polygonOffset = true;
      made.polygonOffsetFactor = 1;
      made.polygonOffsetUnits = 1;
    }
    out = made;
    looks.set(look, out);
  }
  return out;
}

interface Batch {
  mesh: InstancedMesh;
  look: Look | null;
  local: Matrix4 | null;
  /** The vehicle drawn by each instance. */
  keys: string[];
  used: number;
  dirty: boolean;
}

const FIRST_CAPACITY = 16;
const NOTHING = () => {};
const placed = new Matrix4();

export class VehicleBatches {
  /** Holds every batch's mesh; put it in the scene once. */
  readonly root = new Group();
  /** The batches of each shape, by look (null: as they stand). */
  private readonly byShape = new Map<string, Map<Look | null, Batch[]>>();
  private shadows = true;

  /** Whether the batches cast shadows (meshes made later follow). */
  get castShadow(): boolean {
    return this.shadows;
  }

  set castShadow(on: boolean) {
    this.shadows = on;
    for (const batch of this.all()) batch.mesh.castShadow = on;
  }

  /** Starts a frame: every vehicle is handed over again, in its order. */
  begin(): void {
    for (const looks of this.byShape.values()) for (const batches of looks.values()) for (const batch of batches) batch.used = 0;
  }

  /**
   * Draws vehicle `key` with shape `shape` at `matrix` this frame, in `look`
   * (null or absent: as it stands). `parts` makes the shape's parts the first
   * time the shape is seen in a look.
   */
  add(shape: string, parts: () => readonly BatchPart[], key: string, matrix: Matrix4, look: Look | null = null): void {
    const batches = this.batchesOf(shape, parts, look);
    for (let b = 0; b < batches.length; b += 1) {
      let batch: Batch = batches[b];
      if (batch.used === batch.mesh.instanceMatrix.count) {
        batch = this.grow(batch);
        batches[b] = batch;
      }
      const slot = batch.used;
      batch.used += 1;
      if (batch.keys[slot] !== key) {
        batch.keys[slot] = key;
        batch.dirty = true;
      }
      const m = batch.local ? placed.multiplyMatrices(matrix, batch.local) : matrix;
      const array = batch.mesh.instanceMatrix.array as Float32Array;
      const e = m.elements;
      const at = slot * 16;
      for (let i = 0; i < 16; i += 1) {
        // Compared as stored: a float32 copy of the same matrix is no change.
        const value = Math.fround(e[i]);
        if (array[at + i] !== value) {
          array[at + i] = value;
          batch.dirty = true;
        }
      }
    }
  }

  /**
   * Has the renderer set up the program of `shape` in `look` at its next
   * frame, before any vehicle is drawn so: the shape's empty batches are
   * drawn once. A program's first use waits for the graphics process to catch
   * up with all the frames it was handed, which under software rendering is
   * seconds; done while the page starts, it is not waited for later, in the
   * middle of an edit or a run of pushes.
   */
  warm(shape: string, parts: () => readonly BatchPart[], look: Look | null): void {
    for (const { mesh } of this.batchesOf(shape, parts, look)) {
      if (mesh.count > 0) continue;
      // Nothing to bound: drawn wherever the camera looks, and nothing drawn.
      mesh.frustumCulled = false;
      mesh.visible = true;
      mesh.onAfterRender = () => {
        mesh.onAfterRender = NOTHING;
        mesh.frustumCulled = true;
        if (mesh.count === 0) mesh.visible = false;
      };
    }
  }

  /** Ends a frame; true when something drawn changed (a frame is then worth drawing). */
  end(): boolean {
    let changed = false;
    for (const looks of this.byShape.values()) {
      for (const batches of looks.values()) {
        for (const batch of batches) if (this.settle(batch)) changed = true;
      }
    }
    return changed;
  }

  /** The vehicle an instance draws (from a ray's hit), or null when the object is not one of these batches. */
  keyOf(object: Object3D, instanceId: number | undefined): string | null {
    if (instanceId === undefined) return null;
    const key = (object.userData as { vehicleKeys?: string[] }).vehicleKeys?.[instanceId];
    return typeof key === 'string' && object.parent === this.root ? key : null;
  }

  /** Drops the batches of shapes no longer wanted (their geometries and materials are the caller's). */
  keep(shapes: ReadonlySet<string>): void {
    for (const [shape, looks] of this.byShape) {
      if (shapes.has(shape)) continue;
      for (const batches of looks.values()) for (const batch of batches) this.drop(batch);
      this.byShape.delete(shape);
    }
  }

  dispose(): void {
    this.keep(new Set());
  }

  /** Instanced meshes in use, for tests and figures. */
  get meshes(): InstancedMesh[] {
    return [...this.all()].map((batch) => batch.mesh);
  }

  private *all(): Generator<Batch> {
    for (const looks of this.byShape.values()) for (const batches of looks.values()) yield* batches;
  }

  /** Brings a batch's mesh up to date with this frame's instances; true when it changed. */
  private settle(batch: Batch): boolean {
    const { mesh } = batch;
    if (batch.used !== mesh.count) batch.dirty = true;
    if (!batch.dirty) return false;
    batch.dirty = false;
    mesh.count = batch.used;
    batch.keys.length = batch.used;
    mesh.visible = batch.used > 0;
    mesh.instanceMatrix.clearUpdateRanges();
    mesh.instanceMatrix.addUpdateRange(0, batch.used * 16);
    mesh.instanceMatrix.needsUpdate = true;
    if (batch.used > 0) mesh.computeBoundingSphere();
    return true;
  }

  /** The batches of `shape` in `look`, one per part, made the first time. */
  private batchesOf(shape: string, parts: () => readonly BatchPart[], look: Look | null): Batch[] {
    let looks = this.byShape.get(shape);
    if (!looks) {
      looks = new Map();
      this.byShape.set(shape, looks);
    }
    let batches = looks.get(look);
    if (!batches) {
      batches = parts().map((part) => this.make(look ? { ...part, material: lookMaterial(part.material, look) } : part, look, FIRST_CAPACITY));
      looks.set(look, batches);
    }
    return batches;
  }

  private make(part: BatchPart, look: Look | null, capacity: number): Batch {
    const mesh = new InstancedMesh(part.geometry, part.material, capacity);
    mesh.count = 0;
    mesh.visible = false;
    mesh.castShadow = this.shadows;
    mesh.receiveShadow = true;
    mesh.frustumCulled = true;
    const batch: Batch = { mesh, look, local: part.local ?? null, keys: [], used: 0, dirty: false };
    mesh.userData.vehicleKeys = batch.keys;
    this.root.add(mesh);
    return batch;
  }

  /** The same batch with twice the room, its instances so far kept. */
  private grow(batch: Batch): Batch {
    const old = batch.mesh;
    const bigger = this.make({ geometry: old.geometry, material: old.material as Material, local: batch.local }, batch.look, old.instanceMatrix.count * 2);
    (bigger.mesh.instanceMatrix.array as Float32Array).set(old.instanceMatrix.array);
    bigger.keys.push(...batch.keys);
    bigger.used = batch.used;
    bigger.dirty = true;
    this.drop(batch);
    return bigger;
  }

  private drop(batch: Batch): void {
    this.root.remove(batch.mesh);
    batch.mesh.dispose();
  }
}
