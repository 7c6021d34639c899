// A ray pick from the camera through a point of the canvas that looks at a
// mesh, or an instance of an instanced mesh, only when the point falls in its
// box on screen. The box is the geometry's own bounding box, the one three.js
// tests the ray against before any triangle, and a ray through the point can
// only meet the box where the box's corners, projected, surround the point:
// the hits are three.js's own, in its order, for the same objects.
//
// The boxes on screen are kept, one flat list for all the objects, until the
// camera moves, the roots or their trees change, a root moves, an instanced
// mesh's count or matrices change, or the owner says the objects changed
// (`stale`): the meshes of a tree are taken to stand still in it. The first
// pick after a change is three.js's own; the boxes are made at the next one,
// when camera and objects stood still in between (trains moving under the
// pointer would have them made again at every pick). A tree holding anything
// but plain meshes, instanced meshes and groups is handed to three.js whole.

import { InstancedMesh, Matrix4, Mesh, Object3D, Sphere, type Camera, type Intersection, type Raycaster } from 'three';

/** How far (in normalised device units, ~0.5 px) past its box a point still counts: rounding. */
const MARGIN = 1e-3;
/** A corner this close to the camera's plane, or behind it, makes the box cover the whole screen. */
const IN_FRONT = 1e-9;

const instanceLocal = new Matrix4();
const instanceWorld = new Matrix4();
const clip = new Matrix4();
const sphere = new Sphere();
const single = new Mesh();
const found: Intersection[] = [];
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

interface Root {
  object: Object3D;
  /** Its world matrix when the boxes were made. */
  world: Float64Array;
  /** Looked at by three.js alone: it holds something without a box. */
  whole: boolean;
  /** Its candidates: [first, end) of the flat lists. */
  first: number;
  end: number;
}

export class BoxedRay {
  private roots: Root[] = [];
  private readonly rootsNow: Object3D[] = [];
  /** Every node of the roots' trees, in the order they were walked when the boxes were made. */
  private nodes: Object3D[] = [];
  private objects: Mesh[] = [];
  /** The instance of each candidate; -1 for a plain mesh. */
  private instances: number[] = [];
  private boxes = new Float64Array(64);
  /** Each instanced mesh's count and matrix version when its boxes were made: a change makes them again. */
  private batches: { mesh: InstancedMesh; count: number; version: number }[] = [];
  private readonly cameraSeen = new Float64Array(32);
  private cameraKnown = false;
  private readonly viewProjection = new Matrix4();
  /** The boxes are those of the objects and the camera as they stand. */
  private valid = false;
  /** The owner said the objects changed. */
  private dirty = true;
  /** A pick has already been made since the last change. */
  private calm = false;
  /** How many times the boxes were made (for tests). */
  builds = 0;
  /** How many meshes or instances were tested against the ray (for tests). */
  tested = 0;

  /** The objects under the roots changed: the boxes are made again. */
  stale(): void {
    this.dirty = true;
  }

  /**
   * What `raycaster`, set from `camera` through (`x`, `y`) in normalised
   * device units, hits in the trees of `roots` (read only when the boxes are
   * made again), appended to `out` and sorted by distance: as
   * `Raycaster.intersectObject` on each root in turn gives them.
   */
  intersect(roots: () => Iterable<Object3D>, raycaster: Raycaster, camera: Camera, x: number, y: number, out: Intersection[]): Intersection[] {
    const now = this.rootsNow;
    now.length = 0;
    for (const root of roots()) now.push(root);
    if (this.cameraMoved(camera) || this.dirty || (this.valid && (this.rootsChanged(now) || this.batchesChanged()))) {
      this.dirty = false;
      this.valid = false;
      this.calm = false;
    }
    if (!this.valid) {
      if (!this.calm) {
        this.calm = true;
        for (const root of now) raycaster.intersectObject(root, true, out);
        return out;
      }
      this.build(now, raycaster);
    }
    const boxes = this.boxes;
    let sphereOf: InstancedMesh | null = null;
    let sphereHit = false;
    for (const root of this.roots) {
      if (root.whole) {
        raycaster.intersectObject(root.object, true, out);
        continue;
      }
      for (let k = root.first; k < root.end; k += 1) {
        const b = k * 4;
        if (x < boxes[b] - MARGIN || x > boxes[b + 2] + MARGIN || y < boxes[b + 1] - MARGIN || y > boxes[b + 3] + MARGIN) continue;
        this.tested += 1;
        const object = this.objects[k];
        const id = this.instances[k];
        if (id < 0) {
          object.raycast(raycaster, out);
          continue;
        }
        const mesh = object as InstancedMesh;
        if (mesh !== sphereOf) {
          // The whole batch's sphere first, as three.js does.
          sphereOf = mesh;
          sphereHit = mesh.material !== undefined && raycaster.ray.intersectsSphere(sphere.copy(mesh.boundingSphere!).applyMatrix4(mesh.matrixWorld));
        }
        if (!sphereHit) continue;
        mesh.getMatrixAt(id, instanceLocal);
        instanceWorld.multiplyMatrices(mesh.matrixWorld, instanceLocal);
        single.geometry = mesh.geometry;
        single.material = mesh.material;
        single.matrixWorld = instanceWorld;
        single.raycast(raycaster, found);
        for (const hit of found) {
          hit.instanceId = id;
          hit.object = mesh;
          out.push(hit);
        }
        found.length = 0;
      }
      // Each root's hits sorted as they come, as three.js leaves them.
      out.sort(byDistance);
    }
    return out;
  }

  private cameraMoved(camera: Camera): boolean {
    const world = camera.matrixWorld.elements;
    const projection = camera.projectionMatrix.elements;
    const seen = this.cameraSeen;
    let same = this.cameraKnown;
    for (let i = 0; same && i < 16; i += 1) same = seen[i] === world[i] && seen[16 + i] === projection[i];
    if (same) return false;
    for (let i = 0; i < 16; i += 1) {
      seen[i] = world[i];
      seen[16 + i] = projection[i];
    }
    this.cameraKnown = true;
    // From the camera's world matrix, as the ray is.
    this.viewProjection.copy(camera.matrixWorld).invert().premultiply(camera.projectionMatrix);
    return true;
  }

  /** Whether the roots, their trees or the roots' world matrices differ from those the boxes were made of. */
  private rootsChanged(now: readonly Object3D[]): boolean {
    if (now.length !== this.roots.length) return true;
    let k = 0;
    const nodes = this.nodes;
    const walk = (node: Object3D): boolean => {
      if (nodes[k++] !== node) return true;
      for (const child of node.children) if (walk(child)) return true;
      return false;
    };
    for (let r = 0; r < now.length; r += 1) {
      const { object, world } = this.roots[r];
      if (now[r] !== object) return true;
      const e = object.matrixWorld.elements;
      for (let i = 0; i < 16; i += 1) if (world[i] !== e[i]) return true;
      if (walk(object)) return true;
    }
    return k !== nodes.length;
  }

  private batchesChanged(): boolean {
    for (const { mesh, count, version } of this.batches) if (mesh.count !== count || mesh.instanceMatrix.version !== version) return true;
    return false;
  }

  private build(roots: readonly Object3D[], raycaster: Raycaster): void {
    this.builds += 1;
    this.valid = true;
    this.roots = [];
    this.objects = [];
    this.instances = [];
    this.batches = [];
    this.nodes = [];
    let n = 0;
    for (const object of roots) {
      const root: Root = { object, world: Float64Array.from(object.matrixWorld.elements), whole: false, first: this.objects.length, end: 0 };
      const visit = (node: Object3D) => {
        this.nodes.push(node);
        if (node.layers.test(raycaster.layers)) {
          if (boxedInstances(node)) {
            if (node.boundingSphere === null) node.computeBoundingSphere();
            this.batches.push({ mesh: node, count: node.count, version: node.instanceMatrix.version });
            for (let id = 0; id < node.count; id += 1) {
              this.objects.push(node);
              this.instances.push(id);
            }
          } else if (boxedMesh(node)) {
            this.objects.push(node);
            this.instances.push(-1);
          } else if (node.raycast !== Object3D.prototype.raycast) {
            root.whole = true;
          }
        }
        for (const child of node.children) visit(child);
      };
      visit(object);
      if (root.whole) {
        this.objects.length = root.first;
        this.instances.length = root.first;
      }
      root.end = this.objects.length;
      this.roots.push(root);
      n = root.end;
    }
    if (this.boxes.length < n * 4) this.boxes = new Float64Array(n * 8);
    for (let k = 0; k < n; k += 1) this.project(k);
  }

  /** Candidate k's box on screen: the eight corners of its geometry's box projected. */
  private project(k: number): void {
    const object = this.objects[k];
    const id = this.instances[k];
    const geometry = object.geometry;
    if (geometry.boundingBox === null) geometry.computeBoundingBox();
    const { min, max } = geometry.boundingBox!;
    clip.multiplyMatrices(this.viewProjection, object.matrixWorld);
    if (id >= 0) clip.multiply((object as InstancedMesh).getMatrixAt(id, instanceLocal));
    const m = clip.elements;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (let corner = 0; corner < 8; corner += 1) {
      const cx = corner & 1 ? max.x : min.x;
      const cy = corner & 2 ? max.y : min.y;
      const cz = corner & 4 ? max.z : min.z;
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
    const b = k * 4;
    this.boxes[b] = minX;
    this.boxes[b + 1] = minY;
    this.boxes[b + 2] = maxX;
    this.boxes[b + 3] = maxY;
  }
}
