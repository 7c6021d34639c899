// Merged buffers that many scenery objects share, one range (slot) each.
// Rewriting an object writes its slot only and uploads that range; a slot
// keeps some spare room so that an object that grows a little stays put.
// Only when the buffer is full does it grow, and then it is uploaded whole.

import { BufferAttribute, BufferGeometry, DynamicDrawUsage, InstancedBufferAttribute, InstancedMesh, type Material } from 'three';

interface Slot {
  start: number;
  capacity: number;
  count: number;
}

/**
 * First-fit ranges in a buffer of `size` items that can grow. Every range
 * starts and ends on a multiple of `unit` (3 for triangle vertices, so that
 * no triangle straddles two objects).
 */
export class SlotAllocator<K> {
  readonly slots = new Map<K, Slot>();
  private free: { start: number; capacity: number }[] = [];
  /** The end of the highest slot in use. */
  end = 0;

  constructor(
    public size: number,
    private readonly unit = 1,
  ) {}

  private room(count: number): number {
    return count === 0 ? 0 : Math.ceil((Math.ceil(count * 1.25) + 8) / this.unit) * this.unit;
  }

  /** The slot for `key` holding `count` units: its own when it fits, else a new one (`moved`); null when the buffer must grow first. */
  place(key: K, count: number): { slot: Slot; moved: boolean; old: Slot | null } | null {
    const own = this.slots.get(key);
    if (own && count <= own.capacity) {
      own.count = count;
      return { slot: own, moved: false, old: null };
    }
    const capacity = this.room(count);
    let start = -1;
    for (let i = 0; i < this.free.length; i += 1) {
      const gap = this.free[i];
      if (gap.capacity >= capacity) {
        start = gap.start;
        if (gap.capacity === capacity) this.free.splice(i, 1);
        else this.free[i] = { start: gap.start + capacity, capacity: gap.capacity - capacity };
        break;
      }
    }
    if (start < 0) {
      if (this.end + capacity > this.size) return null;
      start = this.end;
      this.end += capacity;
    }
    if (own) this.release(key);
    const slot = { start, capacity, count };
    this.slots.set(key, slot);
    return { slot, moved: true, old: own ?? null };
  }

  release(key: K): Slot | null {
    const slot = this.slots.get(key);
    if (!slot) return null;
    this.slots.delete(key);
    if (slot.capacity > 0) this.free.push({ start: slot.start, capacity: slot.capacity });
    return slot;
  }

  /** Room needed at the end for `count` more units. */
  grownSize(count: number): number {
    return Math.ceil(Math.max(this.size * 2, this.end + this.room(count), 1024) / this.unit) * this.unit;
  }
}

const exactLinear = (c: number) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const LINEAR_STEPS = 4096;
const LINEAR = Float32Array.from({ length: LINEAR_STEPS + 1 }, (_, i) => exactLinear(i / LINEAR_STEPS));
/** An sRGB component (0..1) in linear light, by table. */
const toLinear = (c: number) => LINEAR[Math.max(0, Math.min(LINEAR_STEPS, Math.round(c * LINEAR_STEPS)))];

export interface Triangles {
  positions: Float32Array;
  colours: Float32Array;
  uvs: Float32Array | null;
  count: number;
}

/**
 * Triangles of many objects in one geometry (vertices in world mm, colours
 * sRGB turned linear here, flat normals). Unused vertices are collapsed to
 * the origin, where their triangles have no area.
 */
export class VertexBatch<K> {
  geometry: BufferGeometry;
  readonly allocator: SlotAllocator<K>;
  /** Vertices written since it was made; read by the page benchmark. */
  written = 0;
  /** Whole uploads after growing. */
  grown = 0;

  constructor(
    private readonly withUv: boolean,
    capacity = 4096,
    /** Past this the batch takes no more (the caller opens another). */
    readonly maxSize = Infinity,
  ) {
    this.allocator = new SlotAllocator<K>(capacity, 3);
    this.geometry = this.makeGeometry(capacity, null);
  }

  private makeGeometry(capacity: number, from: BufferGeometry | null): BufferGeometry {
    const g = new BufferGeometry();
    const attribute = (name: string, size: number) => {
      const a = new BufferAttribute(new Float32Array(capacity * size), size);
      a.setUsage(DynamicDrawUsage);
      const old = from?.getAttribute(name) as BufferAttribute | undefined;
      if (old) (a.array as Float32Array).set((old.array as Float32Array).subarray(0, Math.min(old.array.length, a.array.length)));
      g.setAttribute(name, a);
    };
    attribute('position', 3);
    attribute('normal', 3);
    attribute('color', 3);
    if (this.withUv) attribute('uv', 2);
    g.setDrawRange(0, from ? from.drawRange.count : 0);
    return g;
  }

  /** Writes the object's triangles; false when this batch has no room left for them (a capped batch). Returns whether the geometry was replaced. */
  write(key: K, tris: Triangles): { fits: boolean; replaced: boolean } {
    let placed = this.allocator.place(key, tris.count);
    let replaced = false;
    if (!placed) {
      const size = this.allocator.grownSize(tris.count);
      if (size > this.maxSize && this.allocator.end > 0 && !this.allocator.slots.has(key)) return { fits: false, replaced: false };
      this.allocator.size = size;
      const old = this.geometry;
      this.geometry = this.makeGeometry(size, old);
      old.dispose();
      this.grown += 1;
      replaced = true;
      placed = this.allocator.place(key, tris.count)!;
    }
    const { slot, old } = placed;
    if (old) this.clear(old.start, old.capacity);
    this.fill(slot.start, slot.capacity, tris);
    this.geometry.setDrawRange(0, this.allocator.end);
    this.written += tris.count;
    return { fits: true, replaced };
  }

  remove(key: K): void {
    const slot = this.allocator.release(key);
    if (slot) this.clear(slot.start, slot.capacity);
  }

  has(key: K): boolean {
    return this.allocator.slots.has(key);
  }

  private attr(name: string): BufferAttribute {
    return this.geometry.getAttribute(name) as BufferAttribute;
  }

  private touch(start: number, count: number): void {
    if (count <= 0) return;
    for (const [name, size] of [['position', 3], ['normal', 3], ['color', 3], ['uv', 2]] as const) {
      const a = this.geometry.getAttribute(name) as BufferAttribute | undefined;
      if (!a) continue;
      a.addUpdateRange(start * size, count * size);
      a.needsUpdate = true;
    }
  }

  private clear(start: number, capacity: number): void {
    (this.attr('position').array as Float32Array).fill(0, start * 3, (start + capacity) * 3);
    this.touch(start, capacity);
  }

  private fill(start: number, capacity: number, tris: Triangles): void {
    const pos = this.attr('position').array as Float32Array;
    const nor = this.attr('normal').array as Float32Array;
    const col = this.attr('color').array as Float32Array;
    const n = tris.count;
    pos.set(tris.positions.subarray(0, n * 3), start * 3);
    for (let i = 0; i < n * 3; i += 1) col[start * 3 + i] = toLinear(tris.colours[i]);
    if (this.withUv && tris.uvs) (this.attr('uv').array as Float32Array).set(tris.uvs.subarray(0, n * 2), start * 2);
    const p = tris.positions;
    for (let t = 0; t + 2 < n; t += 3) {
      const i = t * 3;
      const ux = p[i + 3] - p[i];
      const uy = p[i + 4] - p[i + 1];
      const uz = p[i + 5] - p[i + 2];
      const vx = p[i + 6] - p[i];
      const vy = p[i + 7] - p[i + 1];
      const vz = p[i + 8] - p[i + 2];
      let nx = uy * vz - uz * vy;
      let ny = uz * vx - ux * vz;
      let nz = ux * vy - uy * vx;
      const l = Math.hypot(nx, ny, nz) || 1;
      nx /= l;
      ny /= l;
      nz /= l;
      for (let k = 0; k < 3; k += 1) {
        const o = (start + t + k) * 3;
        nor[o] = nx;
        nor[o + 1] = ny;
        nor[o + 2] = nz;
      }
    }
    pos.fill(0, (start + n) * 3, (start + capacity) * 3);
    this.touch(start, capacity);
  }

  dispose(): void {
    this.geometry.dispose();
  }
}


/** Instances of one shape shared by many objects: matrices and colours by slot; a second mesh may share the matrices (trunks). */
export class InstanceBatch<K> {
  readonly allocator: SlotAllocator<K>;
  mesh: InstancedMesh;
  /** Meshes drawn with the same matrices (no colours of their own). */
  followers: InstancedMesh[] = [];
  grown = 0;

  constructor(
    private readonly geometry: BufferGeometry,
    private readonly material: Material,
    private readonly followerParts: { geometry: BufferGeometry; material: Material }[] = [],
    capacity = 256,
  ) {
    this.allocator = new SlotAllocator<K>(capacity);
    this.mesh = this.makeMesh(capacity, null);
  }

  private makeMesh(capacity: number, from: InstancedMesh | null): InstancedMesh {
    const mesh = new InstancedMesh(this.geometry, this.material, capacity);
    mesh.instanceMatrix.setUsage(DynamicDrawUsage);
    mesh.instanceColor = new InstancedBufferAttribute(new Float32Array(capacity * 3), 3);
    mesh.instanceColor.setUsage(DynamicDrawUsage);
    const matrices = mesh.instanceMatrix.array as Float32Array;
    matrices.fill(0);
    if (from) {
      matrices.set((from.instanceMatrix.array as Float32Array).subarray(0, Math.min(from.instanceMatrix.array.length, matrices.length)));
      (mesh.instanceColor.array as Float32Array).set((from.instanceColor!.array as Float32Array).subarray(0, Math.min(from.instanceColor!.array.length, capacity * 3)));
    }
    mesh.count = this.allocator.end;
    mesh.frustumCulled = false;
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    mesh.matrixAutoUpdate = false;
    this.followers = this.followerParts.map(({ geometry, material }) => {
      const follower = new InstancedMesh(geometry, material, capacity);
      follower.instanceMatrix = mesh.instanceMatrix;
      follower.count = mesh.count;
      follower.frustumCulled = false;
      follower.castShadow = true;
      follower.receiveShadow = true;
      follower.matrixAutoUpdate = false;
      return follower;
    });
    return mesh;
  }

  /** Room for `count` instances of `key`; `write(i, …)` then fills them. Returns the first index, and whether the meshes were replaced. */
  place(key: K, count: number): { start: number; replaced: boolean } {
    let placed = this.allocator.place(key, count);
    let replaced = false;
    if (!placed) {
      this.allocator.size = this.allocator.grownSize(count);
      const old = this.mesh;
      const oldFollowers = this.followers;
      this.mesh = this.makeMesh(this.allocator.size, old);
      old.dispose();
      for (const f of oldFollowers) f.dispose();
      this.grown += 1;
      replaced = true;
      placed = this.allocator.place(key, count)!;
    }
    const { slot, old } = placed;
    if (old) this.clear(old.start, old.capacity);
    this.clear(slot.start + count, slot.capacity - count);
    this.setCount();
    return { start: slot.start, replaced };
  }

  private setCount(): void {
    this.mesh.count = this.allocator.end;
    for (const f of this.followers) f.count = this.allocator.end;
  }

  /** One instance: at (x, y, z) mm, turned by yaw (radians), scaled by its height, in an sRGB colour. */
  write(i: number, x: number, y: number, z: number, height: number, yaw: number, r: number, g: number, b: number): void {
    const c = Math.cos(yaw) * height;
    const s = Math.sin(yaw) * height;
    // Column-major, as three keeps matrices.
    const e = this.mesh.instanceMatrix.array as Float32Array;
    const o = i * 16;
    e[o] = c;
    e[o + 1] = s;
    e[o + 2] = 0;
    e[o + 3] = 0;
    e[o + 4] = -s;
    e[o + 5] = c;
    e[o + 6] = 0;
    e[o + 7] = 0;
    e[o + 8] = 0;
    e[o + 9] = 0;
    e[o + 10] = height;
    e[o + 11] = 0;
    e[o + 12] = x;
    e[o + 13] = y;
    e[o + 14] = z;
    e[o + 15] = 1;
    const k = this.mesh.instanceColor!.array as Float32Array;
    k[i * 3] = toLinear(r);
    k[i * 3 + 1] = toLinear(g);
    k[i * 3 + 2] = toLinear(b);
  }

  /** Only the base height of an instance. */
  lift(i: number, z: number): void {
    (this.mesh.instanceMatrix.array as Float32Array)[i * 16 + 14] = z;
  }

  /** Marks instances start..start+count for upload. */
  touch(start: number, count: number): void {
    if (count <= 0) return;
    this.mesh.instanceMatrix.addUpdateRange(start * 16, count * 16);
    this.mesh.instanceMatrix.needsUpdate = true;
    this.mesh.instanceColor!.addUpdateRange(start * 3, count * 3);
    this.mesh.instanceColor!.needsUpdate = true;
  }

  touchMatrices(start: number, count: number): void {
    if (count <= 0) return;
    this.mesh.instanceMatrix.addUpdateRange(start * 16, count * 16);
    this.mesh.instanceMatrix.needsUpdate = true;
  }

  private clear(start: number, count: number): void {
    if (count <= 0) return;
    // A zero matrix: the instance collapses to a point and draws nothing.
    (this.mesh.instanceMatrix.array as Float32Array).fill(0, start * 16, (start + count) * 16);
    this.touchMatrices(start, count);
  }

  remove(key: K): void {
    const slot = this.allocator.release(key);
    if (slot) this.clear(slot.start, slot.capacity);
  }

  dispose(): void {
    this.mesh.dispose();
    for (const f of this.followers) f.dispose();
  }
}
