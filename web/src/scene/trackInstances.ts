// Rails and sleepers of the whole layout as a few shared instanced meshes. A
// mesh per path would mean tens of thousands of draw calls on a large layout;
// instead every track's boxes go into chunks (by material and by a block of
// track ids), each chunk one draw call. A push of one track rewrites only its
// instance range when its box count is unchanged, else its chunk only.

import type { DefinitionPath, DefinitionPort, Scale, TrackDefinition, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { lengthScale, mergeStraightRuns, railSegments, sleeperLayout, sleeperPoses, type BoxPose } from './geometry/rails';
import { toWorld, trackPathCurve, trackShape } from './geometry/track';
import { RAIL_HEIGHT, SLEEPER_THICKNESS, trackProfile } from './units';

export type InstanceMaterial = 'rail' | 'sleeper';

/** One box: its pose in the world and its size across (y) and up (z); its length is the pose's. */
export interface BoxInstance {
  pose: BoxPose;
  width: number;
  height: number;
}

export interface PathInstances {
  pathId: number;
  rails: BoxInstance[];
  sleepers: BoxInstance[];
  /** The real-length stretch had to be held: the sleepers are tinted. */
  tinted: boolean;
}

export interface TrackInstances {
  trackId: number;
  paths: PathInstances[];
}

/** The catalogue piece of a placed track: by its bound definition id, else by vendor and reference. */
export function definitionOf(track: TrackInstance, infra: Pick<CatalogueView, 'definitions'>): TrackDefinition | null {
  const bound = typeof track.definition === 'number' ? infra.definitions[String(track.definition)] : undefined;
  if (bound) return bound;
  for (const definition of Object.values(infra.definitions)) {
    if (definition.vendor === track.vendor && definition.reference === track.reference) return definition;
  }
  return null;
}

/** The mirror keeps catalogue paths under the definition id, an underscore and the path id. */
export const pathKey = (definitionId: number, pathId: number): string => `${definitionId}_${pathId}`;

/** The catalogue paths of a piece, in its order; those not read are left out. */
export function definitionPaths(definition: TrackDefinition, infra: Pick<CatalogueView, 'paths'>): DefinitionPath[] {
  return definition.paths.map((id) => infra.paths[pathKey(definition.id, id)]).filter((p): p is DefinitionPath => !!p);
}

function placed(pose: BoxPose, track: TrackInstance): BoxPose {
  const world = toWorld({ x: pose.x, y: pose.y, z: pose.z, heading: pose.heading }, track);
  return { ...pose, x: world.x, y: world.y, heading: world.heading };
}

/** The boxes of every drawable path of a track, in world coordinates; null without its catalogue piece. */
export function trackInstances(
  track: TrackInstance,
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>,
  projectScale?: Scale | null,
): TrackInstances | null {
  const definition = definitionOf(track, infra);
  if (!definition) return null;
  const shape = trackShape(track);
  const profile = trackProfile(definition.scale, projectScale);
  const paths = definitionPaths(definition, infra);
  const scale = lengthScale(shape, paths);
  const result: TrackInstances = { trackId: track.id, paths: [] };
  for (const path of paths) {
    const from: DefinitionPort | undefined = infra.ports[String(path.from_port)];
    const to: DefinitionPort | undefined = infra.ports[String(path.to_port)];
    if (!from || !to) continue;
    const curve = trackPathCurve(shape, path, from, to);
    if (!curve) continue;
    const layout = sleeperLayout(curve.length, profile, scale);
    result.paths.push({
      pathId: path.id,
      tinted: layout.tinted,
      sleepers: sleeperPoses(curve, layout).map((pose) => ({
        pose: placed(pose, track),
        width: profile.sleeperLength,
        height: SLEEPER_THICKNESS,
      })),
      rails: railSegments(curve, profile)
        .flatMap(mergeStraightRuns)
        .map((pose) => ({ pose: placed(pose, track), width: profile.railWidth, height: RAIL_HEIGHT })),
    });
  }
  return result;
}

/**
 * Writes a box's matrix (column-major, as three.js keeps it) at `index`: a unit
 * box scaled to length × width × height, pitched about its own y, turned to its
 * heading and moved to its centre.
 */
export function writeBoxMatrix(out: Float32Array, index: number, box: BoxInstance): void {
  const { x, y, z, heading, pitch, length } = box.pose;
  const ch = Math.cos(heading);
  const sh = Math.sin(heading);
  const cp = Math.cos(pitch);
  const sp = Math.sin(pitch);
  const o = index * 16;
  out[o] = ch * cp * length;
  out[o + 1] = sh * cp * length;
  out[o + 2] = sp * length;
  out[o + 3] = 0;
  out[o + 4] = -sh * box.width;
  out[o + 5] = ch * box.width;
  out[o + 6] = 0;
  out[o + 7] = 0;
  out[o + 8] = -ch * sp * box.height;
  out[o + 9] = -sh * sp * box.height;
  out[o + 10] = cp * box.height;
  out[o + 11] = 0;
  out[o + 12] = x;
  out[o + 13] = y;
  out[o + 14] = z;
  out[o + 15] = 1;
}

/** Tracks whose ids share a block of this size share a chunk. */
export const CHUNK_TRACKS = 128;

export const chunkOf = (trackId: number): number => Math.floor(trackId / CHUNK_TRACKS);

/**
 * The look of a track's boxes of one path and material: linear r, g, b of the
 * colour, then of the glow (emissive colour times its intensity).
 */
export type InstanceLook = (trackId: number, pathId: number, material: InstanceMaterial, tinted: boolean) => readonly number[];

export interface Chunk {
  key: string;
  material: InstanceMaterial;
  count: number;
  matrices: Float32Array;
  colours: Float32Array;
  /** The glow of each instance, r, g, b. */
  glows: Float32Array;
  /** Where each track's boxes sit in the arrays. */
  ranges: Map<number, { start: number; count: number }>;
  /** Grows at each rewrite; the mesh uploads its buffers when it moved. */
  version: number;
  /** Instances rewritten since the mesh last uploaded ([start, start + count), or all); null when none. */
  dirty: { start: number; count: number } | 'all' | null;
}

const boxesOf = (track: TrackInstances, material: InstanceMaterial) =>
  track.paths.flatMap((p) => (material === 'rail' ? p.rails : p.sleepers).map((box) => ({ box, path: p })));

/**
 * The chunks of the whole layout. `set` replaces one track, `remove` drops one;
 * `recolour` rewrites colours only (selection, hover, the active path).
 */
export class InstanceChunks {
  readonly chunks = new Map<string, Chunk>();
  private readonly tracks = new Map<number, TrackInstances>();
  private readonly look: InstanceLook;

  constructor(look: InstanceLook) {
    this.look = look;
  }

  private key(material: InstanceMaterial, trackId: number): string {
    return `${material}:${chunkOf(trackId)}`;
  }

  set(track: TrackInstances): void {
    const previous = this.tracks.get(track.trackId);
    this.tracks.set(track.trackId, track);
    for (const material of ['rail', 'sleeper'] as const) {
      const chunk = this.chunks.get(this.key(material, track.trackId));
      const range = chunk?.ranges.get(track.trackId);
      const boxes = boxesOf(track, material);
      if (chunk && range && previous && range.count === boxes.length) {
        this.writeRange(chunk, track.trackId, range.start, boxes);
        chunk.dirty = merge(chunk.dirty, range);
        chunk.version += 1;
      } else {
        this.rebuild(material, chunkOf(track.trackId));
      }
    }
  }

  remove(trackId: number): void {
    if (!this.tracks.delete(trackId)) return;
    this.rebuild('rail', chunkOf(trackId));
    this.rebuild('sleeper', chunkOf(trackId));
  }

  recolour(): void {
    for (const chunk of this.chunks.values()) {
      for (const [trackId, range] of chunk.ranges) {
        const track = this.tracks.get(trackId);
        if (!track) continue;
        const boxes = boxesOf(track, chunk.material);
        boxes.forEach(({ path }, i) => this.writeColour(chunk, range.start + i, trackId, path));
      }
      chunk.dirty = 'all';
      chunk.version += 1;
    }
  }

  private writeColour(chunk: Chunk, index: number, trackId: number, path: PathInstances): void {
    const look = this.look(trackId, path.pathId, chunk.material, path.tinted);
    for (let k = 0; k < 3; k += 1) {
      chunk.colours[index * 3 + k] = look[k];
      chunk.glows[index * 3 + k] = look[3 + k];
    }
  }

  private writeRange(chunk: Chunk, trackId: number, start: number, boxes: { box: BoxInstance; path: PathInstances }[]): void {
    boxes.forEach(({ box, path }, i) => {
      writeBoxMatrix(chunk.matrices, start + i, box);
      this.writeColour(chunk, start + i, trackId, path);
    });
  }

  private rebuild(material: InstanceMaterial, chunkIndex: number): void {
    const key = `${material}:${chunkIndex}`;
    const members = [...this.tracks.values()]
      .filter((t) => chunkOf(t.trackId) === chunkIndex)
      .sort((a, b) => a.trackId - b.trackId);
    const lists = members.map((t) => ({ trackId: t.trackId, boxes: boxesOf(t, material) }));
    const count = lists.reduce((sum, l) => sum + l.boxes.length, 0);
    const old = this.chunks.get(key);
    if (count === 0) {
      this.chunks.delete(key);
      return;
    }
    const chunk: Chunk = {
      key,
      material,
      count,
      matrices: new Float32Array(count * 16),
      colours: new Float32Array(count * 3),
      glows: new Float32Array(count * 3),
      ranges: new Map(),
      version: (old?.version ?? 0) + 1,
      dirty: 'all',
    };
    let start = 0;
    for (const { trackId, boxes } of lists) {
      chunk.ranges.set(trackId, { start, count: boxes.length });
      this.writeRange(chunk, trackId, start, boxes);
      start += boxes.length;
    }
    this.chunks.set(key, chunk);
  }
}

function merge(dirty: Chunk['dirty'], range: { start: number; count: number }): Chunk['dirty'] {
  if (dirty === 'all') return 'all';
  if (dirty === null) return { ...range };
  const start = Math.min(dirty.start, range.start);
  const end = Math.max(dirty.start + dirty.count, range.start + range.count);
  return { start, count: end - start };
}
