// A ray pick from the camera through a point of the canvas that looks at a
// mesh, or an instance of an instanced mesh, only when the point falls in its
// box on screen. The box is the geometry's own bounding box, the one three.js
// tests the ray against before any triangle, and a ray through the point can
// only meet the box where the box's corners, projected, surround the point:
// the hits are three.js's own, in its order, for the same objects. The boxes
// on screen are kept and worked out again only for what moved, or for all
// when the camera did.

import { InstancedMesh, Matrix4, Mesh, Sphere, type Camera, type Intersection, type Object3D, type Raycaster } from 'three';

/** How far (in normalised device units, ~0.5 px) past its box a point still counts: rounding. */
const MARGIN = 1e-3;
/** A corner this close to the camera's plane, or behind it, makes the box cover the whole screen. */
const IN_FRONT = 1e-9;

interface Kept {
  /** The camera's generation the boxes were made for. */
  generation: number;
  geometry: unknown;
  /** The mesh's world matrix and the geometry's box, as last seen. */
  world: Float64Array;
  bounds: Float64Array;
  /** Each instance's matrix as last seen (16 each); a plain mesh has one, the identity. */
  matrices: Float32Array;
  /** minX, minY, maxX, maxY of each instance on screen, in normalised device units. */
  boxes: Float64Array;
  count: number;
}

const IDENTITY = new Float32Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
const instanceLocal = new Matrix4();
const instanceWorld = new Matrix4();
const clip = new Matrix4();
const sphere = new Sphere();
const single = new Mesh();
const found: Intersection[] = [];
const boundsNow = new Float64Array(6);
const byDistance = (a: Intersection, b: Intersection) => a.distance - b.distance;

/** Meshes whose raycast is three.js's own triangle test, bounded by the geometry's box. */
function boxedMesh(object: Object3D): object is Mesh {
  const mesh = object as Mesh;
  return mesh.isMesh === true && mesh.raycast === Mesh.prototype.raycast && !(mesh as { isSkinnedMesh?: boolean }).isSkinnedMesh && mesh.morphTargetInfluences === undefined;
}

function boxedInstances(object: Object3D): object is InstancedMesh {
  const mesh = object as InstancedMesh;
  return mesh.isInstancedMesh === true && mesh.raycast === InstancedMesh.prototype.raycast;
}

export class BoxedRay {
  private readonly kept = new WeakMap<Object3D, Kept>();
  private readonly cameraSeen = new Float64Array(32);
  private readonly viewProjection = new Matrix4();
  private generation = 0;
  /** How many instance boxes were projected (for tests). */
  projected = 0;
  /** How many meshes or instances were tested against the ray (for tests). */
  tested = 0;

  /**
   * What `raycaster`, set from `camera` through (`x`, `y`) in normalised
   * device units, hits in `object` (and its children when `recursive`),
   * appended to `out` and sorted by distance, as `Raycaster.intersectObject` does.
   */
  intersect(object: Object3D, raycaster: Raycaster, camera: Camera, x: number, y: number, recursive: boolean, out: Intersection[]): Intersection[] {
    this.follow(camera);
    this.visit(object, raycaster, x, y, recursive, out);
    out.sort(byDistance);
    return out;
  }

  private follow(camera: Camera): void {
    const world = camera.matrixWorld.elements;
    const projection = camera.projectionMatrix.elements;
    const seen = this.cameraSeen;
    let same = this.generation > 0;
    for (let i = 0; same && i < 16; i += 1) same = seen[i] === world[i] && seen[16 + i] === projection[i];
    if (same) return;
    for (let i = 0; i < 16; i += 1) {
      seen[i] = world[i];
      seen[16 + i] = projection[i];
    }
    // From the camera's world matrix, as the ray is.
    this.viewProjection.copy(camera.matrixWorld).invert().premultiply(camera.projectionMatrix);
    this.generation += 1;
  }

  private visit(object: Object3D, raycaster: Raycaster, x: number, y: number, recursive: boolean, out: Intersection[]): void {
    let propagate = true;
    if (object.layers.test(raycaster.layers)) {
      if (boxedInstances(object)) this.instances(object, raycaster, x, y, out);
      else if (boxedMesh(object)) {
        if (this.near(object, 1, IDENTITY, x, y)[0]) {
          this.tested += 1;
          object.raycast(raycaster, out);
        }
      } else if ((object.raycast(raycaster, out) as unknown) === false) propagate = false;
    }
    if (propagate && recursive) for (const child of object.children) this.visit(child, raycaster, x, y, true, out);
  }

  private instances(mesh: InstancedMesh, raycaster: Raycaster, x: number, y: number, out: Intersection[]): void {
    if (mesh.material === undefined) return;
    // The whole batch's sphere first, as three.js does.
    if (mesh.boundingSphere === null) mesh.computeBoundingSphere();
    sphere.copy(mesh.boundingSphere!).applyMatrix4(mesh.matrixWorld);
    if (!raycaster.ray.intersectsSphere(sphere)) return;
    const near = this.near(mesh, mesh.count, mesh.instanceMatrix.array as Float32Array, x, y);
    single.geometry = mesh.geometry;
    single.material = mesh.material;
    for (let id = 0; id < mesh.count; id += 1) {
      if (!near[id]) continue;
      this.tested += 1;
      mesh.getMatrixAt(id, instanceLocal);
      instanceWorld.multiplyMatrices(mesh.matrixWorld, instanceLocal);
      single.matrixWorld = instanceWorld;
      single.raycast(raycaster, found);
      for (const hit of found) {
        hit.instanceId = id;
        hit.object = mesh;
        out.push(hit);
      }
      found.length = 0;
    }
  }

  /** Which of the mesh's `count` instances (matrices at `matrices`) have the point in their box on screen. */
  private near(mesh: Mesh, count: number, matrices: Float32Array, x: number, y: number): Uint8Array {
    const geometry = mesh.geometry;
    if (geometry.boundingBox === null) geometry.computeBoundingBox();
    const box = geometry.boundingBox!;
    let kept = this.kept.get(mesh);
    if (!kept || kept.matrices.length < count * 16) {
      kept = {
        generation: 0,
        geometry: null,
        world: new Float64Array(16),
        bounds: new Float64Array(6),
        matrices: new Float32Array(Math.max(16, count * 16)),
        boxes: new Float64Array(Math.max(4, count * 4)),
        count: 0,
      };
      this.kept.set(mesh, kept);
    }
    const world = mesh.matrixWorld.elements;
    const bounds = boundsNow;
    bounds[0] = box.min.x;
    bounds[1] = box.min.y;
    bounds[2] = box.min.z;
    bounds[3] = box.max.x;
    bounds[4] = box.max.y;
    bounds[5] = box.max.z;
    let all = kept.generation !== this.generation || kept.geometry !== geometry;
    for (let i = 0; !all && i < 16; i += 1) all = kept.world[i] !== world[i];
    for (let i = 0; !all && i < 6; i += 1) all = kept.bounds[i] !== bounds[i];
    if (all) {
      kept.generation = this.generation;
      kept.geometry = geometry;
      kept.world.set(world);
      kept.bounds.set(bounds);
      kept.count = 0;
    }
    const result = nearFlags(count);
    for (let id = 0; id < count; id += 1) {
      const at = id * 16;
      let moved = id >= kept.count;
      for (let i = 0; !moved && i < 16; i += 1) moved = kept.matrices[at + i] !== matrices[at + i];
      if (moved) {
        for (let i = 0; i < 16; i += 1) kept.matrices[at + i] = matrices[at + i];
        this.project(kept, id, bounds);
      }
      const b = id * 4;
      result[id] = x >= kept.boxes[b] - MARGIN && x <= kept.boxes[b + 2] + MARGIN && y >= kept.boxes[b + 1] - MARGIN && y <= kept.boxes[b + 3] + MARGIN ? 1 : 0;
    }
    kept.count = Math.max(kept.count, count);
    return result;
  }

  /** Instance `id`'s box on screen: its eight corners projected. */
  private project(kept: Kept, id: number, bounds: Float64Array): void {
    this.projected += 1;
    instanceLocal.fromArray(kept.matrices, id * 16);
    instanceWorld.fromArray(kept.world);
    clip.multiplyMatrices(this.viewProjection, instanceWorld).multiply(instanceLocal);
    const m = clip.elements;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let corner = 0; corner < 8; corner += 1) {
      const cx = bounds[corner & 1 ? 3 : 0];
      const cy = bounds[corner & 2 ? 4 : 1];
      const cz = bounds[corner & 4 ? 5 : 2];
      const w = m[3] * cx + m[7] * cy + m[11] * cz + m[15];
      if (!(w > IN_FRONT)) {
        minX = -Infinity;
        minY = -Infinity;
        maxX = Infinity;
        maxY = Infinity;
        break;
      }
      const px = (m[0] * cx + m[4] * cy + m[8] * cz + m[12]) / w;
      const py = (m[1] * cx + m[5] * cy + m[9] * cz + m[13]) / w;
      if (px < minX) minX = px;
      if (px > maxX) maxX = px;
      if (py < minY) minY = py;
      if (py > maxY) maxY = py;
    }
    const b = id * 4;
    kept.boxes[b] = minX;
    kept.boxes[b + 1] = minY;
    kept.boxes[b + 2] = maxX;
    kept.boxes[b + 3] = maxY;
  }
}

let flags = new Uint8Array(64);
function nearFlags(count: number): Uint8Array {
  if (flags.length < count) flags = new Uint8Array(count * 2);
  return flags;
}
