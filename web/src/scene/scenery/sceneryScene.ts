// The scenery as three.js objects, outside React: merged vertex batches for
// houses (in chunks), roads, fences and water, and instanced crowns and
// trunks per tree variant shared by every tree and forest. `sync` is given
// the objects to draw and rewrites the ranges of those that changed (by
// record identity); `repose` sets the objects on the terrain down again
// where the relief changed.

import { DoubleSide, Group, Mesh, MeshStandardMaterial, type Material } from 'three';
import type { SceneryObject, TreeVariant } from '../../bridge/types';
import { poseOf, type Pose, type TerrainSampler } from '../../lib/scenery/follow';
import { houseHeight, houseTriangles } from '../../lib/scenery/house';
import { fenceTriangles, lakeTriangles, riverTriangles, roadTriangles, ROAD_LIFT } from '../../lib/scenery/road';
import { Soup } from '../../lib/scenery/soup';
import { CROWN_RADIUS, scatterForest, singleTree, TREE_STRIDE, VARIANTS, type TreeSet } from '../../lib/scenery/trees';
import { SCENE_UNIT } from '../units';
import { InstanceBatch, VertexBatch } from './batches';
import { rippleTexture } from './ripple';
import { crownShape, TRUNK_COLOUR, trunkShape } from './treeShapes';

/** A plan box with heights, world mm. */
export interface Box3mm {
  minX: number;
  minY: number;
  minZ: number;
  maxX: number;
  maxY: number;
  maxZ: number;
}

type Where = 'house' | 'road' | 'fence' | 'water' | 'tree' | 'forest';

interface Entry {
  object: SceneryObject;
  pose: Pose;
  where: Where;
  box: Box3mm;
  /** Trees of a tree or forest, and for each the variant batch and instance index it went to. */
  trees?: TreeSet;
  treeIndex?: Int32Array;
  /** Houses: the chunk holding it. */
  chunk?: VertexBatch<number>;
}

/** Vertices per house chunk: past this a new chunk is opened. */
const HOUSE_CHUNK = 262144;

export interface SceneryStats {
  objects: number;
  trees: number;
  meshes: number;
}

function boxOf(points: Iterable<{ x: number; y: number; z: number }>, grow: number, up: number): Box3mm {
  const b = { minX: Infinity, minY: Infinity, minZ: Infinity, maxX: -Infinity, maxY: -Infinity, maxZ: -Infinity };
  for (const p of points) {
    b.minX = Math.min(b.minX, p.x - grow);
    b.minY = Math.min(b.minY, p.y - grow);
    b.maxX = Math.max(b.maxX, p.x + grow);
    b.maxY = Math.max(b.maxY, p.y + grow);
    b.minZ = Math.min(b.minZ, p.z);
    b.maxZ = Math.max(b.maxZ, p.z + up);
  }
  return b;
}

/** Where an object reaches when drawn with this pose. */
export function objectBox(object: SceneryObject, pose: Pose): Box3mm {
  const kind = object.kind;
  const at = { x: object.position.x, y: object.position.y, z: pose.base };
  switch (kind.type) {
    case 'House': {
      const r = Math.hypot(kind.width, kind.depth) / 2 + 0.15 * kind.floor_height;
      return boxOf([at], r, houseHeight(kind));
    }
    case 'Tree':
      return boxOf([at], kind.height * CROWN_RADIUS[kind.variant], kind.height);
    case 'Forest':
      return boxOf(pose.line, 0, Math.max(kind.min_height, kind.max_height));
    case 'Road':
      return boxOf(pose.line, kind.width / 2, ROAD_LIFT + 0.1);
    case 'Fence':
      return boxOf(pose.line, kind.height * 0.3, kind.height);
    case 'River':
      return boxOf(pose.line, kind.width / 2, ROAD_LIFT);
    case 'Lake':
      return boxOf(pose.line, 0, 0);
  }
}

const where = (object: SceneryObject): Where => {
  switch (object.kind.type) {
    case 'House':
      return 'house';
    case 'Tree':
      return 'tree';
    case 'Forest':
      return 'forest';
    case 'Road':
      return 'road';
    case 'Fence':
      return 'fence';
    default:
      return 'water';
  }
};

export class SceneryScene {
  readonly group = new Group();
  private readonly entries = new Map<number, Entry>();
  private terrain: TerrainSampler | null = null;
  private readonly houses: { batch: VertexBatch<number>; mesh: Mesh }[] = [];
  private readonly lines: Record<'road' | 'fence' | 'water', { batch: VertexBatch<number>; mesh: Mesh }>;
  private readonly crowns: InstanceBatch<number>[];
  readonly materials: { house: MeshStandardMaterial; road: MeshStandardMaterial; fence: MeshStandardMaterial; water: MeshStandardMaterial; crown: MeshStandardMaterial; trunk: MeshStandardMaterial };
  /** Timings of the last calls (ms); read by the page benchmark. */
  readonly timings = { scatterMs: 0, instanceMs: 0, syncMs: 0, reposeMs: 0 };
  private readonly soup = new Soup(4096);
  private readonly waterSoup = new Soup(1024, true);

  constructor(readonly opacity = 1) {
    this.group.scale.setScalar(SCENE_UNIT);
    this.group.name = opacity < 1 ? 'scenery-preview' : 'scenery';
    const see = (m: MeshStandardMaterial) => {
      if (opacity < 1) {
        m.transparent = true;
        m.opacity *= opacity;
        m.depthWrite = false;
      }
      return m;
    };
    this.materials = {
      house: see(new MeshStandardMaterial({ vertexColors: true, flatShading: true, roughness: 0.85, side: DoubleSide })),
      road: see(new MeshStandardMaterial({ vertexColors: true, roughness: 0.95, polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -2 })),
      fence: see(new MeshStandardMaterial({ vertexColors: true, flatShading: true, roughness: 0.9, side: DoubleSide })),
      water: see(
        new MeshStandardMaterial({ vertexColors: true, transparent: true, opacity: 0.55, depthWrite: false, roughness: 0.12, metalness: 0.05, normalMap: rippleTexture(), polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -2 }),
      ),
      crown: see(new MeshStandardMaterial({ flatShading: true, roughness: 0.9 })),
      trunk: see(new MeshStandardMaterial({ color: TRUNK_COLOUR, roughness: 0.9 })),
    };
    const lineMesh = (material: Material, withUv: boolean, cast: boolean) => {
      const batch = new VertexBatch<number>(withUv);
      const mesh = new Mesh(batch.geometry, material);
      mesh.frustumCulled = false;
      mesh.castShadow = cast && opacity === 1;
      mesh.receiveShadow = true;
      mesh.matrixAutoUpdate = false;
      this.group.add(mesh);
      return { batch, mesh };
    };
    this.lines = { road: lineMesh(this.materials.road, false, false), fence: lineMesh(this.materials.fence, false, true), water: lineMesh(this.materials.water, true, false) };
    this.lines.water.mesh.renderOrder = 1;
    this.crowns = VARIANTS.map((variant) => {
      const trunk = trunkShape(variant);
      const batch = new InstanceBatch<number>(crownShape(variant), this.materials.crown, trunk ? [{ geometry: trunk, material: this.materials.trunk }] : []);
      this.attach(batch);
      return batch;
    });
  }

  private attach(batch: InstanceBatch<number>): void {
    for (const m of [batch.mesh, ...batch.followers]) {
      m.castShadow = this.opacity === 1;
      this.group.add(m);
    }
  }

  private replaced(batch: InstanceBatch<number>, old: { mesh: unknown; followers: unknown[] }): void {
    this.group.remove(old.mesh as Mesh, ...(old.followers as Mesh[]));
    this.attach(batch);
  }

  /** The relief new objects are set down on, without setting down those drawn already. */
  setTerrainQuietly(terrain: TerrainSampler | null): void {
    this.terrain = terrain;
  }

  hasWater(): boolean {
    return this.lines.water.batch.allocator.slots.size > 0;
  }

  /** Meshes with nothing in them are left out of the frame (no empty draw calls). */
  private hideEmpty(): void {
    for (const h of this.houses) h.mesh.visible = h.batch.allocator.slots.size > 0;
    for (const l of Object.values(this.lines)) l.mesh.visible = l.batch.allocator.slots.size > 0;
    for (const c of this.crowns) for (const m of [c.mesh, ...c.followers]) m.visible = c.allocator.slots.size > 0;
  }

  /** The relief objects on the terrain stand on; null: none. Every such object is set down again. */
  setTerrain(terrain: TerrainSampler | null): void {
    this.terrain = terrain;
    for (const [id, entry] of this.entries) if (entry.object.on_terrain) this.draw(id, entry.object);
    this.hideEmpty();
  }

  /** Draws exactly these objects; an object's ranges are rewritten only when its record changed. */
  sync(objects: readonly SceneryObject[]): boolean {
    const started = performance.now();
    let changed = false;
    const wanted = new Set<number>();
    for (const object of objects) {
      wanted.add(object.id);
      if (this.entries.get(object.id)?.object === object) continue;
      this.draw(object.id, object);
      changed = true;
    }
    for (const id of [...this.entries.keys()]) {
      if (wanted.has(id)) continue;
      this.erase(id);
      changed = true;
    }
    if (changed) this.hideEmpty();
    this.timings.syncMs = performance.now() - started;
    return changed;
  }

  /** Sets the objects on the terrain down again where they reach into `box` (world mm; null: everywhere). */
  repose(box: { minX: number; minY: number; maxX: number; maxY: number } | null): number {
    if (!this.terrain) return 0;
    const started = performance.now();
    let count = 0;
    for (const [id, entry] of this.entries) {
      if (!entry.object.on_terrain) continue;
      const b = entry.box;
      if (box && (b.maxX < box.minX || b.minX > box.maxX || b.maxY < box.minY || b.minY > box.maxY)) continue;
      count += 1;
      if (entry.where === 'forest' && entry.trees && entry.treeIndex) this.liftForest(entry, box);
      else this.draw(id, entry.object);
    }
    this.timings.reposeMs = performance.now() - started;
    return count;
  }

  /** A forest's trees inside the box take the ground's height again; nothing else about them changes. */
  private liftForest(entry: Entry, box: { minX: number; minY: number; maxX: number; maxY: number } | null): void {
    const { trees, treeIndex } = entry;
    const terrain = this.terrain!;
    const low = new Int32Array(4).fill(-1);
    const high = new Int32Array(4).fill(-1);
    for (let i = 0; i < trees!.count; i += 1) {
      const o = i * TREE_STRIDE;
      const x = trees!.data[o];
      const y = trees!.data[o + 1];
      if (box && (x < box.minX || x > box.maxX || y < box.minY || y > box.maxY)) continue;
      const z = terrain.surface(x, y) ?? 0;
      if (z === trees!.data[o + 2]) continue;
      trees!.data[o + 2] = z;
      const v = trees!.variants[i];
      const k = treeIndex![i];
      this.crowns[v].lift(k, z);
      if (low[v] < 0 || k < low[v]) low[v] = k;
      if (k > high[v]) high[v] = k;
    }
    for (let v = 0; v < 4; v += 1) if (low[v] >= 0) this.crowns[v].touchMatrices(low[v], high[v] - low[v] + 1);
    entry.pose = poseOf(entry.object, terrain);
    entry.box = objectBox(entry.object, entry.pose);
  }

  private erase(id: number): void {
    const entry = this.entries.get(id);
    if (!entry) return;
    this.entries.delete(id);
    this.removeFrom(id, entry);
  }

  private removeFrom(id: number, entry: Entry): void {
    if (entry.where === 'house') entry.chunk?.remove(id);
    else if (entry.where === 'tree' || entry.where === 'forest') for (const batch of this.crowns) batch.remove(id);
    else this.lines[entry.where].batch.remove(id);
  }

  private draw(id: number, object: SceneryObject): void {
    const before = this.entries.get(id);
    const kind = object.kind;
    const pose = poseOf(object, this.terrain);
    const entry: Entry = { object, pose, where: where(object), box: objectBox(object, pose) };
    if (before && (before.where !== entry.where || entry.where === 'tree' || entry.where === 'forest')) this.removeFrom(id, before);
    this.entries.set(id, entry);
    switch (kind.type) {
      case 'House': {
        const soup = this.soup;
        soup.count = 0;
        houseTriangles(soup, object, kind, pose.base);
        this.writeHouse(id, entry, soup, before?.where === 'house' ? before.chunk : undefined);
        return;
      }
      case 'Tree': {
        this.writeTrees(id, entry, singleTree(kind, object.position.x, object.position.y, pose.base, object.rotation));
        return;
      }
      case 'Forest': {
        const started = performance.now();
        const terrain = object.on_terrain && this.terrain ? this.terrain : null;
        const trees = scatterForest(kind, pose.line, terrain ? (x, y) => terrain.surface(x, y) ?? 0 : null);
        this.timings.scatterMs = performance.now() - started;
        this.writeTrees(id, entry, trees);
        return;
      }
      case 'Road':
      case 'Fence': {
        const soup = this.soup;
        soup.count = 0;
        if (kind.type === 'Road') roadTriangles(soup, kind, pose);
        else fenceTriangles(soup, kind, pose.line);
        this.writeLine(kind.type === 'Road' ? 'road' : 'fence', id, soup);
        return;
      }
      case 'River':
      case 'Lake': {
        const soup = this.waterSoup;
        soup.count = 0;
        if (kind.type === 'River') riverTriangles(soup, kind, pose);
        else lakeTriangles(soup, kind, pose);
        this.writeLine('water', id, soup);
        return;
      }
    }
  }

  private writeLine(which: 'road' | 'fence' | 'water', id: number, soup: Soup): void {
    const target = this.lines[which];
    target.batch.write(id, soup.take());
    target.mesh.geometry = target.batch.geometry;
  }

  private writeHouse(id: number, entry: Entry, soup: Soup, chunk: VertexBatch<number> | undefined): void {
    const tris = soup.take();
    const order = chunk ? [this.houses.find((h) => h.batch === chunk)!, ...this.houses.filter((h) => h.batch !== chunk)] : this.houses;
    for (const house of order) {
      if (!house) continue;
      if (chunk && house.batch !== chunk) chunk.remove(id);
      const { fits } = house.batch.write(id, tris);
      if (!fits) continue;
      house.mesh.geometry = house.batch.geometry;
      entry.chunk = house.batch;
      return;
    }
    const batch = new VertexBatch<number>(false, 4096, HOUSE_CHUNK);
    const mesh = new Mesh(batch.geometry, this.materials.house);
    mesh.frustumCulled = false;
    mesh.castShadow = this.opacity === 1;
    mesh.receiveShadow = true;
    mesh.matrixAutoUpdate = false;
    this.group.add(mesh);
    this.houses.push({ batch, mesh });
    batch.write(id, tris);
    mesh.geometry = batch.geometry;
    entry.chunk = batch;
  }

  private writeTrees(id: number, entry: Entry, trees: TreeSet): void {
    const started = performance.now();
    const counts = [0, 0, 0, 0];
    for (let i = 0; i < trees.count; i += 1) counts[trees.variants[i]] += 1;
    const starts = counts.map((n, v) => {
      if (n === 0) return 0;
      const batch = this.crowns[v];
      const old = { mesh: batch.mesh, followers: batch.followers };
      const placed = batch.place(id, n);
      if (placed.replaced) this.replaced(batch, old);
      return placed.start;
    });
    const next = [...starts];
    const index = new Int32Array(trees.count);
    const d = trees.data;
    for (let i = 0; i < trees.count; i += 1) {
      const v = trees.variants[i];
      const k = next[v]++;
      index[i] = k;
      const o = i * TREE_STRIDE;
      this.crowns[v].write(k, d[o], d[o + 1], d[o + 2], d[o + 3], d[o + 4], d[o + 5], d[o + 6], d[o + 7]);
    }
    counts.forEach((n, v) => this.crowns[v].touch(starts[v], n));
    entry.trees = trees;
    entry.treeIndex = index;
    this.timings.instanceMs = performance.now() - started;
  }

  /** What is drawn, for the view's probes and the fit. */
  get drawn(): ReadonlyMap<number, { object: SceneryObject; pose: Pose; box: Box3mm }> {
    return this.entries;
  }

  stats(): SceneryStats {
    let trees = 0;
    for (const e of this.entries.values()) trees += e.trees?.count ?? 0;
    let meshes = 0;
    this.group.traverse((o) => {
      if ((o as Mesh).isMesh && ((o as Mesh).geometry.drawRange.count > 0 || ('count' in o && (o as unknown as { count: number }).count > 0))) meshes += 1;
    });
    return { objects: this.entries.size, trees, meshes };
  }

  /** The variants' instance counts in use (crowns). */
  instanceCounts(): Record<TreeVariant, number> {
    return Object.fromEntries(VARIANTS.map((v, i) => [v, this.crowns[i].allocator.end])) as Record<TreeVariant, number>;
  }

  dispose(): void {
    for (const h of this.houses) h.batch.dispose();
    for (const l of Object.values(this.lines)) l.batch.dispose();
    for (const c of this.crowns) c.dispose();
    for (const m of Object.values(this.materials)) m.dispose();
    this.materials.water.normalMap?.dispose();
  }
}
