// Rails and sleepers of the whole layout in a few shared meshes. A mesh per
// path would mean tens of thousands of draw calls on a large layout; instead
// every track's geometry goes into chunks (by material and by a block of
// track ids), each chunk one draw call: sleepers as instanced boxes, rails as
// strips (top and both sides) merged into one geometry. A push of one track
// rewrites only its ranges when its sizes are unchanged; a push of a few that
// resize rails moves their chunk's triangles in place (see `patch`); else the
// chunk alone is laid out again.

import type { DefinitionPath, Scale, TrackDefinition, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { drawnTrack } from './drawnTracks';
import { lengthScale, railLines, sleeperLayout, sleeperPoses, type BoxPose, type RailPoint, type SleeperLayout } from './geometry/rails';
import { keptForCurve, type TrackPathCurve } from './geometry/track';
import { HIDDEN_LOOK } from './lookMaterial';
import { lookIndex } from './trackColours';
import { RAIL_HEIGHT, SLEEPER_THICKNESS, trackProfile, type TrackProfile } from './units';

export type InstanceMaterial = 'rail' | 'sleeper';

/** One box: its pose in the world and its size across (y) and up (z); its length is the pose's. */
export interface BoxInstance {
  pose: BoxPose;
  width: number;
  height: number;
}

/** The rails and sleepers of one drawn path, in world coordinates. */
export interface PathGeometry {
  pathId: number;
  /** The real-length stretch had to be held: the sleepers are tinted. */
  tinted: boolean;
  /** Each sleeper's box matrix, 16 numbers each (see writeBoxMatrix). */
  sleepers: Float32Array;
  /** x, y, z of each rail vertex. */
  railPositions: Float32Array;
  /** The unit normal of each rail vertex, times 127. */
  railNormals: Int8Array;
  /** Points of each rail's strip, in the order the vertices hold them. */
  railLines: number[];
}

export interface TrackGeometry {
  trackId: number;
  /** The path a turnout's active path glows on; null for other pieces. */
  activeTurnoutPath: number | null;
  paths: PathGeometry[];
  sleeperCount: number;
  railVertexCount: number;
  railIndexCount: number;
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

/** Vertices of a rail strip per point of its centre line: the top's two edges, then each side's top and bottom. */
export const RAIL_VERTICES_PER_POINT = 6;
/** Indices per stretch between two points: two triangles each for the top and both sides. */
export const RAIL_INDICES_PER_STRETCH = 18;

/** Of a stretch's indices, the first this many are its top's two triangles: what is drawn where sides are not seen. */
export const RAIL_TOP_INDICES = 6;

/** The corners of a stretch's triangles: 0–5 at its first point, 6–11 at its second (the next six vertices). */
const STRETCH_CORNERS = [1, 7, 6, 1, 6, 0, 3, 2, 8, 3, 8, 9, 5, 10, 4, 5, 11, 10];

/** A track's placement: the piece frame (scene units) turned by `c`, `s` and moved by `x`, `y`. */
interface Placement {
  x: number;
  y: number;
  c: number;
  s: number;
}

/**
 * Writes one rail's strip: for each point the six vertices of its cross-section
 * (placed in the world), for each stretch its six triangles facing out.
 */
function writeRail(
  line: readonly RailPoint[],
  profile: TrackProfile,
  at: Placement,
  positions: Float32Array,
  normals: Int8Array,
  firstVertex: number,
): void {
  const hw = profile.railWidth / 2;
  const hh = RAIL_HEIGHT / 2;
  const { c, s } = at;
  // The six corners: across (side) and up offsets, and whether the normal is up, left or right.
  const across = [hw, -hw, hw, hw, -hw, -hw];
  const up = [hh, hh, hh, -hh, hh, -hh];
  const facing = [0, 0, 1, 1, -1, -1];
  for (let i = 0; i < line.length; i += 1) {
    const p = line[i];
    const x = at.x + p.x * c - p.y * s;
    const y = at.y + p.x * s + p.y * c;
    const sx = p.sx * c - p.sy * s;
    const sy = p.sx * s + p.sy * c;
    const ux = p.ux * c - p.uy * s;
    const uy = p.ux * s + p.uy * c;
    const uz = p.uz;
    for (let k = 0; k < RAIL_VERTICES_PER_POINT; k += 1) {
      const o = (firstVertex + i * RAIL_VERTICES_PER_POINT + k) * 3;
      positions[o] = x + sx * across[k] + ux * up[k];
      positions[o + 1] = y + sy * across[k] + uy * up[k];
      positions[o + 2] = p.z + uz * up[k];
      const f = facing[k];
      normals[o] = Math.round((f === 0 ? ux : sx * f) * 127);
      normals[o + 1] = Math.round((f === 0 ? uy : sy * f) * 127);
      normals[o + 2] = Math.round((f === 0 ? uz : 0) * 127);
    }
  }
}

/** Writes the triangles of a rail strip of `points` points whose vertices start at `firstVertex`. */
function writeRailIndices(indices: Uint32Array, firstIndex: number, firstVertex: number, points: number): void {
  for (let i = 0; i + 1 < points; i += 1) {
    const a = firstVertex + i * RAIL_VERTICES_PER_POINT;
    const o = firstIndex + i * RAIL_INDICES_PER_STRETCH;
    // Counter-clockwise seen from outside: the top, the left side, the right side.
    for (let k = 0; k < RAIL_INDICES_PER_STRETCH; k += 1) indices[o + k] = a + STRETCH_CORNERS[k];
  }
}

/** The tops' indices of the rail stretches of `full` in `span` (stretch aligned) written into `top`. */
export function writeTops(full: Uint32Array, top: Uint32Array, span: Span): void {
  const first = span.start / RAIL_INDICES_PER_STRETCH;
  const stretches = span.count / RAIL_INDICES_PER_STRETCH;
  for (let s = first; s < first + stretches; s += 1) {
    for (let k = 0; k < RAIL_TOP_INDICES; k += 1) top[s * RAIL_TOP_INDICES + k] = full[s * RAIL_INDICES_PER_STRETCH + k];
  }
}

/** The rails and sleepers of every drawable path of a track, in world coordinates; null without its catalogue piece. */
export function trackGeometry(
  track: TrackInstance,
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>,
  projectScale?: Scale | null,
): TrackGeometry | null {
  const drawn = drawnTrack(track, infra);
  if (!drawn) return null;
  const profile = trackProfile(drawn.definition.scale, projectScale);
  const scale = lengthScale(drawn.shape, drawn.paths);
  const r = (track.rotation * Math.PI) / 180;
  const at: Placement = { x: track.position.x * 0.01, y: track.position.y * 0.01, c: Math.cos(r), s: Math.sin(r) };
  const result: TrackGeometry = {
    trackId: track.id,
    activeTurnoutPath: drawn.definition.track_type === 'Turnout' ? track.active_path_id : null,
    paths: [],
    sleeperCount: 0,
    railVertexCount: 0,
    railIndexCount: 0,
  };
  if (![at.x, at.y, at.c, at.s].every(Number.isFinite)) return result;
  for (const path of drawn.paths) {
    const curve = drawn.drawn.get(path.id)?.curve;
    if (!curve) continue;
    const layout = sleeperLayout(curve.length, profile, scale);
    const { poses, lines } = pieceParts(curve, layout, profile);
    const sleepers = new Float32Array(poses.length * 16);
    poses.forEach((pose, i) => {
      const placed = {
        ...pose,
        x: at.x + pose.x * at.c - pose.y * at.s,
        y: at.y + pose.x * at.s + pose.y * at.c,
        heading: pose.heading + r,
      };
      writeBoxMatrix(sleepers, i, { pose: placed, width: profile.sleeperLength, height: SLEEPER_THICKNESS });
    });
    const points = lines.reduce((sum, line) => sum + line.length, 0);
    const stretches = points - lines.length;
    const railPositions = new Float32Array(points * RAIL_VERTICES_PER_POINT * 3);
    const railNormals = new Int8Array(points * RAIL_VERTICES_PER_POINT * 3);
    let vertex = 0;
    for (const line of lines) {
      writeRail(line, profile, at, railPositions, railNormals, vertex);
      vertex += line.length * RAIL_VERTICES_PER_POINT;
    }
    result.paths.push({ pathId: path.id, tinted: layout.tinted, sleepers, railPositions, railNormals, railLines: lines.map((line) => line.length) });
    result.sleeperCount += poses.length;
    result.railVertexCount += vertex;
    result.railIndexCount += stretches * RAIL_INDICES_PER_STRETCH;
  }
  return result;
}

interface PieceParts {
  poses: BoxPose[];
  lines: RailPoint[][];
}

/** A path's sleeper poses and rail lines in its piece's frame, shared by the tracks of its piece laid alike. */
function pieceParts(curve: TrackPathCurve, layout: SleeperLayout, profile: TrackProfile): PieceParts {
  return keptForCurve(curve, `parts,${layout.count},${layout.width},${profile.gauge}`, () => ({
    poses: sleeperPoses(curve, layout),
    lines: railLines(curve, profile).filter((line) => line.length >= 2),
  }));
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

/**
 * A push of at most this many tracks whose rails change size moves the
 * triangles of their chunks in place; more are laid out anew, chunk by chunk.
 */
export const PATCH_TRACKS = 8;

/**
 * Tracks whose ids share a block of this size share a chunk. Every chunk is
 * a draw of its rails and one of its sleepers at every frame, and a frame's
 * script grows with its draws: 5,000 tracks in 40 chunks of 128 cost a push
 * of one track about a tenth more than in 10 of 512. A push still rewrites
 * only its tracks' stretches of the chunk.
 */
export const CHUNK_TRACKS = 512;

export const chunkOf = (trackId: number): number => Math.floor(trackId / CHUNK_TRACKS);

/** A run of items (sleepers, or rail vertices) or of indices. */
export interface Span {
  start: number;
  count: number;
}

/** Where one track sits in a chunk. */
export interface TrackSlot {
  items: Span;
  /** Rails: where its triangles' indices sit. */
  indices: Span;
  /** Each path's items, with what its look depends on. */
  paths: { pathId: number; tinted: boolean; items: Span }[];
  /** Rails: the points of each rail strip, in the order their vertices lie. */
  lines: number[];
  activeTurnoutPath: number | null;
  /** Rails: the box of its vertices (min x, y, z, max x, y, z), as written; sleepers: null. */
  box: number[] | null;
}

/** What changed in a chunk since its mesh last uploaded it: a span, all of it, or nothing. */
export type Dirty = Span | 'all' | null;

export interface Chunk {
  key: string;
  material: InstanceMaterial;
  /**
   * Sleepers in the chunk; rails: the end of the vertices in use. A rail
   * chunk's arrays have room past it and past `indexCount`, and vertices a
   * track left behind in place may lie unused below it (no triangle names them).
   */
  count: number;
  /** Sleepers: 16 numbers per box. */
  matrices: Float32Array;
  /** Rails: x, y, z per vertex, the normals and the triangles' indices. */
  positions: Float32Array;
  normals: Int8Array;
  indices: Uint32Array;
  indexCount: number;
  /** Rails: the tops' triangles of `indices`, stretch by stretch (`writeTops`), kept along with them. */
  tops: Uint32Array;
  /** The look index of each sleeper or rail vertex (trackColours.ts). */
  looks: Uint8Array;
  /** Each item's look unmarked, and selected without a hover: what a chunk selected or cleared as a whole is copied from. */
  unmarkedLooks: Uint8Array;
  selectedLooks: Uint8Array;
  slots: Map<number, TrackSlot>;
  /** Items whose shape (matrices, or positions, normals and indices) changed since the last upload. */
  dirtyShape: Dirty;
  dirtyIndices: Dirty;
  /** Items whose look changed since the last upload. */
  dirtyLooks: Dirty;
}

/** What sets the looks: the selected tracks and the hovered one. */
export interface TrackMarks {
  selected: ReadonlySet<number>;
  hovered: number | null;
}

const EMPTY = new Float32Array(0);
const EMPTY_INDICES = new Uint32Array(0);

function itemCount(track: TrackGeometry, material: InstanceMaterial): number {
  return material === 'rail' ? track.railVertexCount : track.sleeperCount;
}

function pathItems(path: PathGeometry, material: InstanceMaterial): number {
  return material === 'rail' ? path.railPositions.length / 3 : path.sleepers.length / 16;
}

/**
 * The chunks of the whole layout. `update` replaces and drops many tracks at
 * once: each chunk touched is rewritten in place, or rebuilt once however many
 * of its tracks changed (the others' data copied over from the old chunk).
 * `mark` rewrites the looks of the tracks whose selection or hover changed.
 * `hide` takes tracks out of the picture and puts them back without touching
 * their shapes: a hidden track's rail triangles all fall on one vertex (so the
 * shadow pass, drawn from the same indices, skips them too) and its sleepers
 * carry the look that hides them.
 */
export class InstanceChunks {
  readonly chunks = new Map<string, Chunk>();
  /** The tracks of each chunk index. */
  private readonly members = new Map<number, Set<number>>();
  private marks: TrackMarks;
  private hidden: ReadonlySet<number> = new Set();

  constructor(marks: TrackMarks = { selected: new Set(), hovered: null }) {
    this.marks = marks;
  }

  private key(material: InstanceMaterial, trackId: number): string {
    return `${material}:${chunkOf(trackId)}`;
  }

  set(track: TrackGeometry): void {
    this.update([track], []);
  }

  remove(trackId: number): void {
    this.update([], [trackId]);
  }

  /** Puts in the tracks given and takes out the ids given. */
  update(changed: readonly TrackGeometry[], removed: readonly number[]): void {
    // Per chunk: whether it must be rebuilt, and its new tracks.
    const touched = new Map<string, { material: InstanceMaterial; index: number; rebuild: boolean; fresh: Map<number, TrackGeometry>; gone: number[] }>();
    const touch = (material: InstanceMaterial, trackId: number) => {
      const key = this.key(material, trackId);
      let entry = touched.get(key);
      if (!entry) {
        entry = { material, index: chunkOf(trackId), rebuild: false, fresh: new Map(), gone: [] };
        touched.set(key, entry);
      }
      return entry;
    };
    for (const trackId of removed) {
      const members = this.members.get(chunkOf(trackId));
      if (!members?.delete(trackId)) continue;
      for (const material of ['rail', 'sleeper'] as const) {
        const entry = touch(material, trackId);
        entry.rebuild = true;
        entry.gone.push(trackId);
      }
    }
    const few = changed.length + removed.length <= PATCH_TRACKS;
    for (const track of changed) {
      const index = chunkOf(track.trackId);
      let members = this.members.get(index);
      if (!members) {
        members = new Set();
        this.members.set(index, members);
      }
      members.add(track.trackId);
      for (const material of ['rail', 'sleeper'] as const) {
        const entry = touch(material, track.trackId);
        entry.fresh.set(track.trackId, track);
        const slot = this.chunks.get(entry.material + ':' + index)?.slots.get(track.trackId);
        const sameSize =
          slot !== undefined &&
          slot.items.count === itemCount(track, material) &&
          (material === 'sleeper' || slot.indices.count === track.railIndexCount);
        if (!sameSize) entry.rebuild = true;
      }
    }
    for (const [key, entry] of touched) {
      const chunk = this.chunks.get(key);
      if (entry.rebuild || !chunk) {
        if (!(few && chunk?.material === 'rail' && this.patch(chunk, entry.fresh, entry.gone))) this.rebuild(key, entry.material, entry.index, entry.fresh);
        continue;
      }
      for (const track of entry.fresh.values()) {
        const slot = chunk.slots.get(track.trackId)!;
        const indicesWritten = this.write(chunk, track, slot.items.start, slot.indices.start, slot);
        chunk.dirtyShape = merge(chunk.dirtyShape, slot.items);
        chunk.dirtyLooks = merge(chunk.dirtyLooks, slot.items);
        if (indicesWritten) chunk.dirtyIndices = merge(chunk.dirtyIndices, slot.indices);
      }
    }
  }

  /**
   * New selection and hover: only the tracks whose marks changed get new
   * looks, gathered per chunk. A chunk whose tracks all became selected, or
   * all ceased to be, has its looks copied whole from those kept for it.
   */
  mark(marks: TrackMarks): void {
    const before = this.marks;
    this.marks = marks;
    // Per chunk index: the tracks newly selected, those no longer, those whose hover changed.
    type Changes = { on: number[]; off: number[]; rewrite: number[] };
    const byChunk = new Map<number, Changes>();
    // Ids mostly come chunk after chunk: the last chunk's entry is kept at hand.
    let lastIndex = -1;
    let last: Changes | undefined;
    const of = (id: number) => {
      const index = chunkOf(id);
      if (index === lastIndex) return last!;
      let entry = byChunk.get(index);
      if (!entry) byChunk.set(index, (entry = { on: [], off: [], rewrite: [] }));
      lastIndex = index;
      last = entry;
      return entry;
    };
    // With forEach: this runs once per selection, mostly before it is
    // optimised, where a for-of allocates a step per track.
    if (before.selected !== marks.selected) {
      before.selected.forEach((id) => {
        if (!marks.selected.has(id)) of(id).off.push(id);
      });
      marks.selected.forEach((id) => {
        if (!before.selected.has(id)) of(id).on.push(id);
      });
    }
    if (before.hovered !== marks.hovered) {
      if (before.hovered !== null) of(before.hovered).rewrite.push(before.hovered);
      if (marks.hovered !== null) of(marks.hovered).rewrite.push(marks.hovered);
    }
    for (const [index, entry] of byChunk) {
      const ids = this.members.get(index);
      const members = ids?.size ?? 0;
      const all = (selected: boolean) => {
        let every = true;
        ids!.forEach((id) => {
          if (marks.selected.has(id) !== selected) every = false;
        });
        return every;
      };
      const whole = members === 0 ? null : entry.on.length === members && all(true) ? 'selectedLooks' : entry.off.length === members && all(false) ? 'unmarkedLooks' : null;
      for (const material of ['rail', 'sleeper'] as const) {
        const chunk = this.chunks.get(`${material}:${index}`);
        if (!chunk) continue;
        if (whole !== null && chunk.slots.size === members) {
          this.writeWhole(chunk, chunk[whole]);
          continue;
        }
        let start = Infinity;
        let end = -Infinity;
        for (const list of [entry.on, entry.off, entry.rewrite]) {
          for (const id of list) {
            const slot = chunk.slots.get(id);
            if (!slot) continue;
            this.writeLooks(chunk, id, slot);
            start = Math.min(start, slot.items.start);
            end = Math.max(end, slot.items.start + slot.items.count);
          }
        }
        if (end > start) chunk.dirtyLooks = merge(chunk.dirtyLooks, { start, count: end - start });
      }
    }
  }

  /** A chunk's looks copied from `from`, then the hovered track's and hidden sleepers' written over it. */
  private writeWhole(chunk: Chunk, from: Uint8Array): void {
    chunk.looks.set(from);
    const hovered = this.marks.hovered;
    const slot = hovered === null ? undefined : chunk.slots.get(hovered);
    if (slot) this.writeLooks(chunk, hovered!, slot);
    if (chunk.material === 'sleeper' && this.hidden.size > 0) {
      for (const [id, slot] of chunk.slots) if (this.hidden.has(id)) this.writeLooks(chunk, id, slot);
    }
    chunk.dirtyLooks = 'all';
  }

  /** The tracks not drawn from now on; true when any track came or went. */
  hide(hidden: ReadonlySet<number>): boolean {
    const before = this.hidden;
    if (before === hidden) return false;
    this.hidden = hidden;
    let changed = false;
    const flip = (id: number) => {
      for (const material of ['rail', 'sleeper'] as const) {
        const chunk = this.chunks.get(this.key(material, id));
        const slot = chunk?.slots.get(id);
        if (!chunk || !slot) continue;
        changed = true;
        if (material === 'rail') {
          this.writeIndices(chunk, id, slot);
          chunk.dirtyIndices = merge(chunk.dirtyIndices, slot.indices);
        } else {
          this.writeLooks(chunk, id, slot);
          chunk.dirtyLooks = merge(chunk.dirtyLooks, slot.items);
        }
      }
    };
    for (const id of before) if (!hidden.has(id)) flip(id);
    for (const id of hidden) if (!before.has(id)) flip(id);
    return changed;
  }

  private writeLooks(chunk: Chunk, trackId: number, slot: TrackSlot): void {
    if (chunk.material === 'sleeper' && this.hidden.has(trackId)) {
      chunk.looks.fill(HIDDEN_LOOK, slot.items.start, slot.items.start + slot.items.count);
      return;
    }
    const selected = this.marks.selected.has(trackId);
    const hovered = this.marks.hovered === trackId;
    for (const path of slot.paths) {
      const look = lookIndex(selected, hovered, slot.activeTurnoutPath === path.pathId, path.tinted);
      chunk.looks.fill(look, path.items.start, path.items.start + path.items.count);
    }
  }

  /** A rail slot's triangles: its strips', or, while the track is hidden, all on its first vertex. */
  private writeIndices(chunk: Chunk, trackId: number, slot: TrackSlot): void {
    if (this.hidden.has(trackId)) {
      chunk.indices.fill(slot.items.start, slot.indices.start, slot.indices.start + slot.indices.count);
    } else {
      let vertex = slot.items.start;
      let index = slot.indices.start;
      for (const points of slot.lines) {
        writeRailIndices(chunk.indices, index, vertex, points);
        vertex += points * RAIL_VERTICES_PER_POINT;
        index += (points - 1) * RAIL_INDICES_PER_STRETCH;
      }
    }
    writeTops(chunk.indices, chunk.tops, slot.indices);
  }

  /**
   * Writes a track's shape and looks at the given places and records its
   * slot; true when rail indices were written. A track rewritten in place
   * (`previous`, its slot there) whose rail strips have as many points as
   * before keeps its indices: they would come out the same (a raise moves
   * vertices, not triangles), and neither they nor the tops drawn from them
   * go to the GPU again.
   */
  private write(chunk: Chunk, track: TrackGeometry, itemStart: number, indexStart: number, previous?: TrackSlot): boolean {
    const rail = chunk.material === 'rail';
    const paths: TrackSlot['paths'] = [];
    const lines: number[] = [];
    let item = itemStart;
    let index = indexStart;
    const box = rail ? [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity] : null;
    for (const path of track.paths) {
      const count = pathItems(path, chunk.material);
      if (rail) {
        chunk.positions.set(path.railPositions, item * 3);
        growBox(box!, path.railPositions);
        chunk.normals.set(path.railNormals, item * 3);
        for (const points of path.railLines) {
          lines.push(points);
          index += (points - 1) * RAIL_INDICES_PER_STRETCH;
        }
      } else {
        chunk.matrices.set(path.sleepers, item * 16);
      }
      paths.push({ pathId: path.pathId, tinted: path.tinted, items: { start: item, count } });
      item += count;
    }
    const slot: TrackSlot = {
      items: { start: itemStart, count: item - itemStart },
      indices: { start: indexStart, count: index - indexStart },
      paths,
      lines,
      activeTurnoutPath: track.activeTurnoutPath,
      box,
    };
    chunk.slots.set(track.trackId, slot);
    const sameTriangles = previous !== undefined && previous.items.start === itemStart && previous.indices.start === indexStart && sameLines(previous.lines, lines);
    const indicesWritten = rail && !sameTriangles;
    if (indicesWritten) this.writeIndices(chunk, track.trackId, slot);
    this.writeLooks(chunk, track.trackId, slot);
    for (const path of paths) {
      const active = slot.activeTurnoutPath === path.pathId;
      const end = path.items.start + path.items.count;
      chunk.unmarkedLooks.fill(lookIndex(false, false, active, path.tinted), path.items.start, end);
      chunk.selectedLooks.fill(lookIndex(true, false, active, path.tinted), path.items.start, end);
    }
    return indicesWritten;
  }

  /**
   * A few tracks of a rail chunk put in or taken out where they lie, without
   * laying the chunk out anew; false (nothing changed) when its arrays lack
   * the room. Its triangles stay in the order of the tracks' ids, as a fresh
   * build lays them: those after a resized track move along by the
   * difference, in one move per array, and keep naming their own vertices,
   * which stay where they are. A track's vertices are written over its old
   * ones when they fit there, else after the last vertex in use: only its
   * own vertices and the triangles from its on are uploaded again, each a
   * single range.
   */
  private patch(chunk: Chunk, fresh: ReadonlyMap<number, TrackGeometry>, gone: readonly number[]): boolean {
    let vertexEnd = chunk.count;
    let indexCount = chunk.indexCount;
    for (const track of fresh.values()) {
      // A track taken out and put back comes in as a new one.
      const slot = gone.includes(track.trackId) ? undefined : chunk.slots.get(track.trackId);
      if (!slot || slot.items.count < track.railVertexCount) vertexEnd += track.railVertexCount;
      indexCount += track.railIndexCount - (slot?.indices.count ?? 0);
    }
    for (const id of gone) indexCount -= chunk.slots.get(id)?.indices.count ?? 0;
    if (vertexEnd * 3 > chunk.positions.length || indexCount > chunk.indices.length) return false;
    // A chunk left without a vertex goes, as a fresh build would have none.
    let left = 0;
    chunk.slots.forEach((slot, id) => {
      if (!fresh.has(id) && !gone.includes(id)) left += slot.items.count;
    });
    for (const track of fresh.values()) left += track.railVertexCount;
    if (left === 0) return false;
    // Where the triangles of `id` start, and makes them `count` long: those of later ids move along.
    let movedFrom = Infinity;
    const resize = (id: number, count: number): number => {
      const own = chunk.slots.get(id);
      let start = own ? own.indices.start : chunk.indexCount;
      const before = own ? own.indices.count : 0;
      if (!own) {
        // A new track: its triangles go ahead of those of the next id.
        let next = Infinity;
        chunk.slots.forEach((slot, other) => {
          if (other > id && other < next) {
            next = other;
            start = slot.indices.start;
          }
        });
      }
      const by = count - before;
      if (by === 0) return start;
      chunk.indices.copyWithin(start + count, start + before, chunk.indexCount);
      const third = RAIL_INDICES_PER_STRETCH / RAIL_TOP_INDICES;
      chunk.tops.copyWithin((start + count) / third, (start + before) / third, chunk.indexCount / third);
      chunk.indexCount += by;
      chunk.slots.forEach((slot, other) => {
        if (other > id) slot.indices = { start: slot.indices.start + by, count: slot.indices.count };
      });
      movedFrom = Math.min(movedFrom, start);
      return start;
    };
    for (const id of gone) {
      if (!chunk.slots.has(id)) continue;
      resize(id, 0);
      chunk.slots.delete(id);
    }
    let written: Span | null = null;
    let rewritten: Span | null = null;
    for (const track of fresh.values()) {
      const old = chunk.slots.get(track.trackId);
      const indexStart = resize(track.trackId, track.railIndexCount);
      let itemStart = chunk.count;
      if (old && old.items.count >= track.railVertexCount) itemStart = old.items.start;
      else chunk.count += track.railVertexCount;
      // The slot as it lies now: its triangles may have moved along.
      const previous = old && chunk.slots.get(track.trackId);
      const indicesWritten = this.write(chunk, track, itemStart, indexStart, previous);
      const slot = chunk.slots.get(track.trackId)!;
      written = merge(written, slot.items) as Span;
      if (indicesWritten) rewritten = merge(rewritten, slot.indices) as Span;
    }
    if (written) {
      chunk.dirtyShape = merge(chunk.dirtyShape, written);
      chunk.dirtyLooks = merge(chunk.dirtyLooks, written);
    }
    if (movedFrom < chunk.indexCount) rewritten = merge(rewritten, { start: movedFrom, count: chunk.indexCount - movedFrom }) as Span;
    if (rewritten && rewritten.count > 0) chunk.dirtyIndices = merge(chunk.dirtyIndices, rewritten);
    return true;
  }

  /** Lays the chunk out anew: fresh tracks from their geometry, the others copied from the old chunk. */
  private rebuild(key: string, material: InstanceMaterial, chunkIndex: number, fresh: ReadonlyMap<number, TrackGeometry>): void {
    const old = this.chunks.get(key);
    const ids = [...(this.members.get(chunkIndex) ?? [])].sort((a, b) => a - b);
    let count = 0;
    let indexCount = 0;
    let largest = 0;
    let largestIndices = 0;
    for (const id of ids) {
      const track = fresh.get(id);
      const slot = track ? null : old?.slots.get(id);
      const items = track ? itemCount(track, material) : (slot?.items.count ?? 0);
      const indices = track ? (material === 'rail' ? track.railIndexCount : 0) : (slot?.indices.count ?? 0);
      count += items;
      indexCount += indices;
      largest = Math.max(largest, items);
      largestIndices = Math.max(largestIndices, indices);
    }
    if (count === 0) {
      this.chunks.delete(key);
      return;
    }
    const rail = material === 'rail';
    // Rails: room for a few of its tracks to grow in place (`patch`).
    const vertexRoom = rail ? count + railRoom(count, largest) : count;
    const indexRoom = rail ? indexCount + railRoom(indexCount, largestIndices) : indexCount;
    const chunk: Chunk = {
      key,
      material,
      count,
      matrices: rail ? EMPTY : new Float32Array(count * 16),
      positions: rail ? new Float32Array(vertexRoom * 3) : EMPTY,
      normals: new Int8Array(rail ? vertexRoom * 3 : 0),
      indices: new Uint32Array(indexRoom),
      indexCount,
      tops: rail ? new Uint32Array((indexRoom / RAIL_INDICES_PER_STRETCH) * RAIL_TOP_INDICES) : EMPTY_INDICES,
      looks: new Uint8Array(vertexRoom),
      unmarkedLooks: new Uint8Array(vertexRoom),
      selectedLooks: new Uint8Array(vertexRoom),
      slots: new Map(),
      dirtyShape: 'all',
      dirtyIndices: 'all',
      dirtyLooks: 'all',
    };
    let item = 0;
    let index = 0;
    for (let i = 0; i < ids.length; ) {
      const id = ids[i];
      const track = fresh.get(id);
      if (track) {
        this.write(chunk, track, item, index);
        const slot = chunk.slots.get(id)!;
        item += slot.items.count;
        index += slot.indices.count;
        i += 1;
        continue;
      }
      const slot = old?.slots.get(id);
      if (!old || !slot) {
        i += 1;
        continue;
      }
      // The kept tracks that lay one after another in the old chunk are
      // copied as one run: a push of one track copies its chunk's others in
      // a few moves, not a move per track and array.
      let end = i + 1;
      let items = slot.items.count;
      let indices = slot.indices.count;
      while (end < ids.length && !fresh.has(ids[end])) {
        const next = old.slots.get(ids[end]);
        if (!next || next.items.start !== slot.items.start + items || next.indices.start !== slot.indices.start + indices) break;
        items += next.items.count;
        indices += next.indices.count;
        end += 1;
      }
      copyRun(old, chunk, ids, i, end, { start: slot.items.start, count: items }, { start: slot.indices.start, count: indices }, item, index);
      item += items;
      index += indices;
      i = end;
    }
    this.chunks.set(key, chunk);
  }
}

/**
 * Copies the tracks `ids[first..end)`, which lie one after another in the old
 * chunk over `items` and `indices`, to the places from `itemStart` and
 * `indexStart` in the new one. A track that stays where it was keeps its slot.
 */
function copyRun(from: Chunk, to: Chunk, ids: readonly number[], first: number, end: number, items: Span, indices: Span, itemStart: number, indexStart: number): void {
  const shift = itemStart - items.start;
  const indexShift = indexStart - indices.start;
  const stop = items.start + items.count;
  if (from.material === 'rail') {
    to.positions.set(from.positions.subarray(items.start * 3, stop * 3), itemStart * 3);
    to.normals.set(from.normals.subarray(items.start * 3, stop * 3), itemStart * 3);
    const source = from.indices.subarray(indices.start, indices.start + indices.count);
    const third = RAIL_INDICES_PER_STRETCH / RAIL_TOP_INDICES;
    if (shift === 0) {
      to.indices.set(source, indexStart);
      to.tops.set(from.tops.subarray(indices.start / third, (indices.start + indices.count) / third), indexStart / third);
    } else {
      for (let k = 0; k < source.length; k += 1) to.indices[indexStart + k] = source[k] + shift;
      writeTops(to.indices, to.tops, { start: indexStart, count: indices.count });
    }
  } else {
    to.matrices.set(from.matrices.subarray(items.start * 16, stop * 16), itemStart * 16);
  }
  to.looks.set(from.looks.subarray(items.start, stop), itemStart);
  to.unmarkedLooks.set(from.unmarkedLooks.subarray(items.start, stop), itemStart);
  to.selectedLooks.set(from.selectedLooks.subarray(items.start, stop), itemStart);
  const moved = (span: Span, by: number): Span => ({ start: span.start + by, count: span.count });
  for (let i = first; i < end; i += 1) {
    const slot = from.slots.get(ids[i])!;
    to.slots.set(
      ids[i],
      shift === 0 && indexShift === 0
        ? slot
        : {
            items: moved(slot.items, shift),
            indices: moved(slot.indices, indexShift),
            paths: slot.paths.map((p) => ({ ...p, items: moved(p.items, shift) })),
            lines: slot.lines,
            activeTurnoutPath: slot.activeTurnoutPath,
            box: slot.box,
          },
    );
  }
}

/**
 * The room a rail chunk keeps past its vertices (or indices) in use: twice
 * its largest track and a thirty-second of the whole, in whole rail
 * stretches (the tops are drawn from a third of each stretch's indices).
 */
function railRoom(used: number, largest: number): number {
  const room = 2 * largest + Math.ceil(used / 32);
  return Math.ceil(room / RAIL_INDICES_PER_STRETCH) * RAIL_INDICES_PER_STRETCH;
}

function sameLines(a: readonly number[], b: readonly number[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

/** Grows `box` (min x, y, z, max x, y, z) to hold these positions (x, y, z in turn), as read back from a Float32Array. */
export function growBox(box: number[], positions: Float32Array): void {
  let [minX, minY, minZ, maxX, maxY, maxZ] = box;
  const end = positions.length - (positions.length % 3);
  for (let i = 0; i < end; i += 3) {
    const x = positions[i];
    const y = positions[i + 1];
    const z = positions[i + 2];
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    minZ = Math.min(minZ, z);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
    maxZ = Math.max(maxZ, z);
  }
  box[0] = minX;
  box[1] = minY;
  box[2] = minZ;
  box[3] = maxX;
  box[4] = maxY;
  box[5] = maxZ;
}

function merge(dirty: Dirty, range: Span): Dirty {
  if (dirty === 'all') return 'all';
  if (dirty === null) return { ...range };
  const start = Math.min(dirty.start, range.start);
  const end = Math.max(dirty.start + dirty.count, range.start + range.count);
  return { start, count: end - start };
}
