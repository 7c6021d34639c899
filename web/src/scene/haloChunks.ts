// The halos under selected, box-previewed and hovered tracks, kept for the
// whole layout in chunks of track ids (as the rails and sleepers are): a
// chunk holds every halo of its tracks, laid out once when one of them first
// needs a halo, and each kind of halo draws from it only the triangles of the
// tracks that carry it. Selecting, hovering or hiding a level rewrites those
// lists of triangles; a path is sampled again only when its track's record
// or the catalogue changes; a push of a few tracks whose halos keep their
// sizes writes them over their old ones in place. The width is left to the
// view (see haloMaterial): a vertex lies at `base + across × width / 2`, the
// width worked out from the part's centre and its width close up.

import { BufferAttribute, BufferGeometry, Sphere, Vector3 } from 'three';
import type { Scale, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { drawnTrack, shapeKey } from './drawnTracks';
import { HALO_SLEEPER_LENGTHS } from './geometry/overlays';
import { haloSize, writeHalo } from './strips';
import { changedKeys } from './trackDelta';
import { CHUNK_TRACKS, PATCH_TRACKS, chunkOf, type Span } from './trackInstances';
import { trackProfile, type HaloVariant } from './units';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

/** The kinds of halo, in the order they are drawn (the later over the earlier). */
export const HALO_VARIANTS: readonly HaloVariant[] = ['selected', 'preview', 'hover'];

/** Where one track's halos sit in its chunk. */
export interface HaloSlot {
  vertices: Span;
  indices: Span;
}

/**
 * The triangles one kind of halo draws from a chunk: the first `count` of
 * `indices`. `whole` while they are all of the chunk's, in order: `indices`
 * is then the chunk's own list, not a copy of it (a selection of everything
 * copies nothing); else the kind's own list (`own`, room for every triangle
 * of the chunk, made when first needed and kept while the chunk lives).
 * `version` counts the changes of what the list holds, the chunk's own
 * written over in place among them.
 */
export interface ShownHalos {
  indices: Uint32Array;
  count: number;
  whole: boolean;
  version: number;
  own: Uint32Array | null;
}

export interface HaloChunk {
  index: number;
  /** Per vertex: its place on the path's centre line (x, y, z). */
  base: Float32Array;
  /** Per vertex: the level unit vector it lies along from there (x, y); none at a cap's centre. */
  across: Float32Array;
  /** Per vertex: the centre of its path (x, y, z) and the halo's width there close up. */
  part: Float32Array;
  /** Every halo triangle of the chunk, track after track in id order. */
  indices: Uint32Array;
  /** The chunk's tracks in id order, the record each was laid out from, and where it lies. */
  ids: number[];
  records: TrackInstance[];
  slots: HaloSlot[];
  /** Per kind (once it drew from the chunk): what it draws. */
  shown: Map<HaloVariant, ShownHalos>;
  /**
   * The bounds of `base`, as a geometry of these vertices works them out: the
   * renderer sorts the see-through halos by their centre and would otherwise
   * work them out for each kind's mesh in the frame that first draws it.
   */
  sphere: Sphere;
  /**
   * Per track, the box of its halo's vertices (least x, y, z, then greatest)
   * and the farthest squared distance of one of them from the sphere's
   * centre: a track written over in place is measured again alone.
   */
  bounds: Float64Array;
  /**
   * The vertices written over in place since the view last handed them on
   * (null: none); a chunk laid out anew is handed on whole.
   */
  rewritten: Span | null;
}

function sphereOf(base: Float32Array): Sphere {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(base, 3));
  geometry.computeBoundingSphere();
  return geometry.boundingSphere!;
}

/** Fields of `HaloChunk.bounds` per track. */
const BOUNDS = 7;

/** The box of a track's halo vertices into `bounds`, folded as a geometry's box folds them (Math.min and Math.max). */
function slotBox(base: Float32Array, { start, count }: Span, bounds: Float64Array, at: number): void {
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let z1 = -Infinity;
  for (let o = start * 3, end = (start + count) * 3; o < end; o += 3) {
    x0 = Math.min(x0, base[o]);
    y0 = Math.min(y0, base[o + 1]);
    z0 = Math.min(z0, base[o + 2]);
    x1 = Math.max(x1, base[o]);
    y1 = Math.max(y1, base[o + 1]);
    z1 = Math.max(z1, base[o + 2]);
  }
  bounds[at] = x0;
  bounds[at + 1] = y0;
  bounds[at + 2] = z0;
  bounds[at + 3] = x1;
  bounds[at + 4] = y1;
  bounds[at + 5] = z1;
}

/** The farthest squared distance of a track's halo vertices from a centre, as a geometry's sphere measures it. */
function slotReach(base: Float32Array, { start, count }: Span, cx: number, cy: number, cz: number): number {
  let reach = 0;
  for (let o = start * 3, end = (start + count) * 3; o < end; o += 3) {
    const dx = cx - base[o];
    const dy = cy - base[o + 1];
    const dz = cz - base[o + 2];
    reach = Math.max(reach, dx * dx + dy * dy + dz * dz);
  }
  return reach;
}

/** The squared distance from a centre of the farthest corner of a track's box (`bounds` at `at`): none of its vertices lies farther. */
function cornerReach(bounds: Float64Array, at: number, cx: number, cy: number, cz: number): number {
  const dx = Math.max(Math.abs(cx - bounds[at]), Math.abs(cx - bounds[at + 3]));
  const dy = Math.max(Math.abs(cy - bounds[at + 1]), Math.abs(cy - bounds[at + 4]));
  const dz = Math.max(Math.abs(cz - bounds[at + 2]), Math.abs(cz - bounds[at + 5]));
  return dx * dx + dy * dy + dz * dz;
}

/**
 * The bounds of the chunk's vertices, as a geometry of them works them out
 * (the centre of their box, and the farthest of them from it), from each
 * track's bounds: those of `changed` (all of them when null) are measured
 * again, and the others' distances too only when the centre moved.
 */
function chunkSphere(chunk: HaloChunk, changed: readonly number[] | null): Sphere {
  const { base, slots, bounds } = chunk;
  if (changed) for (const i of changed) slotBox(base, slots[i].vertices, bounds, i * BOUNDS);
  else for (let i = 0; i < slots.length; i += 1) slotBox(base, slots[i].vertices, bounds, i * BOUNDS);
  let x0 = Infinity;
  let y0 = Infinity;
  let z0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let z1 = -Infinity;
  for (let at = 0; at < slots.length * BOUNDS; at += BOUNDS) {
    x0 = Math.min(x0, bounds[at]);
    y0 = Math.min(y0, bounds[at + 1]);
    z0 = Math.min(z0, bounds[at + 2]);
    x1 = Math.max(x1, bounds[at + 3]);
    y1 = Math.max(y1, bounds[at + 4]);
    z1 = Math.max(z1, bounds[at + 5]);
  }
  const empty = x1 < x0 || y1 < y0 || z1 < z0;
  const cx = empty ? 0 : (x0 + x1) * 0.5;
  const cy = empty ? 0 : (y0 + y1) * 0.5;
  const cz = empty ? 0 : (z0 + z1) * 0.5;
  const was = chunk.sphere?.center;
  const all = !changed || !was || was.x !== cx || was.y !== cy || was.z !== cz;
  // A track's reach is measured when it can matter, else left unknown (-1):
  // with a new centre, only the tracks whose box's farthest corner lies past
  // the farthest vertex found so far are read, the widest first.
  if (all) for (let i = 0; i < slots.length; i += 1) bounds[i * BOUNDS + 6] = -1;
  else for (const i of changed) bounds[i * BOUNDS + 6] = slotReach(base, slots[i].vertices, cx, cy, cz);
  let reach = 0;
  let widest = -1;
  let widestCorner = -1;
  for (let i = 0, at = 0; i < slots.length; i += 1, at += BOUNDS) {
    if (bounds[at + 6] >= 0) reach = Math.max(reach, bounds[at + 6]);
    else {
      const corner = cornerReach(bounds, at, cx, cy, cz);
      if (!(corner <= widestCorner)) {
        widest = i;
        widestCorner = corner;
      }
    }
  }
  if (widest >= 0) {
    bounds[widest * BOUNDS + 6] = slotReach(base, slots[widest].vertices, cx, cy, cz);
    reach = Math.max(reach, bounds[widest * BOUNDS + 6]);
    for (let i = 0, at = 0; i < slots.length; i += 1, at += BOUNDS) {
      // A box's corner bounds each vertex in it through the same roundings; a NaN anywhere is measured, and told.
      if (bounds[at + 6] < 0 && !(cornerReach(bounds, at, cx, cy, cz) <= reach)) {
        bounds[at + 6] = slotReach(base, slots[i].vertices, cx, cy, cz);
        reach = Math.max(reach, bounds[at + 6]);
      }
    }
  }
  const radius = Math.sqrt(reach);
  // Not finite somewhere: the geometry's own pass, which says so.
  if (Number.isNaN(radius)) return sphereOf(base);
  return new Sphere(new Vector3(cx, cy, cz), radius);
}

/** Which kind of halo each track carries (a map of them will do). */
export interface HaloKinds {
  get(id: number): HaloVariant | undefined;
  has(id: number): boolean;
  /** Each track that carries a halo, once. */
  forEach(each: (variant: HaloVariant, id: number) => void): void;
}

/** What the halos are asked for: which tracks carry which kind, and the tracks that are not drawn. */
export interface HaloRequest {
  all: Record<string, TrackInstance>;
  infra: Catalogue;
  scale: Scale | null;
  wanted: HaloKinds;
  hidden: ReadonlySet<number>;
}

const NO_WANTED: HaloKinds = new Map<number, HaloVariant>();
const NO_HIDDEN: ReadonlySet<number> = new Set();
const NO_IDS: ReadonlySet<number> = new Set();

/**
 * The kinds of halo as the view asks for them, read from the selected set
 * it already has rather than copied into a map of every selected track: a
 * selected track's halo is the selected one, else a box-previewed track's
 * the preview, else the hovered track's the hover.
 */
export function haloKinds(selected: ReadonlySet<number>, preview: readonly number[], hovered: number | null): HaloKinds {
  const previewed = preview.length === 0 ? NO_IDS : new Set(preview);
  const get = (id: number): HaloVariant | undefined => (selected.has(id) ? 'selected' : previewed.has(id) ? 'preview' : id === hovered ? 'hover' : undefined);
  return {
    get,
    has: (id) => get(id) !== undefined,
    forEach(each) {
      selected.forEach((id) => each('selected', id));
      previewed.forEach((id) => {
        if (!selected.has(id)) each('preview', id);
      });
      if (hovered !== null && !selected.has(hovered) && !previewed.has(hovered)) each('hover', hovered);
    },
  };
}

/** The tracks of one chunk index, in id order: those whose ids fall in its block. */
function chunkTracks(all: Record<string, TrackInstance>, index: number): TrackInstance[] {
  const tracks: TrackInstance[] = [];
  for (let id = index * CHUNK_TRACKS; id < (index + 1) * CHUNK_TRACKS; id += 1) {
    const track = all[id];
    if (track !== undefined) tracks.push(track);
  }
  return tracks;
}

const draws = (chunk: HaloChunk): boolean => {
  for (const shown of chunk.shown.values()) if (shown.count > 0) return true;
  return false;
};

export class HaloChunks {
  readonly chunks = new Map<number, HaloChunk>();
  private shape: { key: object; scale: Scale | null } | null = null;
  /** The tracks each chunk was last found up to date with. */
  private readonly checked = new Map<number, Record<string, TrackInstance>>();
  /** The tracks last asked about, and the chunk indices of their ids (null: not gathered). */
  private seen: { all: Record<string, TrackInstance>; indices: Set<number> | null } | null = null;
  private wanted: HaloKinds = NO_WANTED;
  private hidden: ReadonlySet<number> = NO_HIDDEN;
  /** Whether the tracks seen last came from a push of a few records, whose chunks may be rewritten in place. */
  private few = false;
  /**
   * Chunks laid out before and behind only by pushes of a few tracks: not
   * laid out ahead again, as bringing one up when it is next drawn rewrites
   * those few tracks, well within a frame.
   */
  private readonly patched = new Set<number>();

  /** Forgets every chunk and what was asked: the next update lays out what it needs afresh. */
  clear(): void {
    this.chunks.clear();
    this.checked.clear();
    this.seen = null;
    this.shape = null;
    this.wanted = NO_WANTED;
    this.hidden = NO_HIDDEN;
    this.few = false;
    this.patched.clear();
  }

  /** Drops every chunk when the catalogue's shapes or the scale changed. */
  private reshape(infra: Catalogue, scale: Scale | null): void {
    const key = shapeKey(infra);
    if (this.shape && this.shape.key === key && this.shape.scale === scale) return;
    this.chunks.clear();
    this.checked.clear();
    this.patched.clear();
    this.shape = { key, scale };
  }

  /**
   * The chunk of `index` up to date with `all`: laid out when missing, laid
   * out again (copying the tracks that stayed) when its tracks changed; the
   * chunk and whether it is new.
   */
  private upToDate(index: number, all: Record<string, TrackInstance>, infra: Catalogue, scale: Scale | null): [HaloChunk, boolean] {
    const chunk = this.chunks.get(index);
    if (chunk && this.checked.get(index) === all) return [chunk, false];
    this.checked.set(index, all);
    this.patched.delete(index);
    const tracks = chunkTracks(all, index);
    if (chunk && sameTracks(chunk, tracks)) return [chunk, false];
    if (chunk && this.few && rewrite(chunk, tracks, infra, scale)) return [chunk, true];
    const fresh = layOut(index, tracks, infra, scale, chunk ?? null);
    this.chunks.set(index, fresh);
    return [fresh, true];
  }

  /**
   * Brings the chunks to the request: lays out the chunks that now carry a
   * halo and were not laid out, lays out again those whose tracks changed,
   * and rewrites what each kind draws in every chunk where a track changed
   * kind or was hidden or shown. Returns the chunks whose arrays or lists
   * changed. Chunks nothing is drawn from are brought up to date by `prepare`.
   */
  update(request: HaloRequest): Set<HaloChunk> {
    const { all, infra, scale, wanted, hidden } = request;
    this.reshape(infra, scale);
    this.follow(all);
    // Chunks whose lists must be rewritten: a track in them changed kind, or one with a halo was hidden or shown.
    const marked = new Set<number>();
    const before = this.wanted;
    // With forEach: these run once per selection, mostly before they are
    // optimised, where a for-of allocates a step (and an entry) per track.
    // The chunks that must show something now are gathered in the same pass
    // over `wanted`; ids mostly come chunk after chunk, so a chunk is added
    // once per run of its ids rather than once per id.
    const needed = new Set<number>();
    const kinds = wanted !== before;
    if (kinds) {
      before.forEach((variant, id) => {
        if (wanted.get(id) !== variant) marked.add(chunkOf(id));
      });
    }
    let lastNeeded = -1;
    let lastMarked = -1;
    wanted.forEach((_, id) => {
      const index = chunkOf(id);
      if (index !== lastNeeded) needed.add((lastNeeded = index));
      if (kinds && index !== lastMarked && !before.has(id)) marked.add((lastMarked = index));
    });
    if (hidden !== this.hidden) {
      const was = this.hidden;
      const flip = (id: number) => {
        if (wanted.has(id) || before.has(id)) marked.add(chunkOf(id));
      };
      was.forEach((id) => {
        if (!hidden.has(id)) flip(id);
      });
      hidden.forEach((id) => {
        if (!was.has(id)) flip(id);
      });
    }
    this.wanted = wanted;
    this.hidden = hidden;
    // Those chunks, up to date.
    for (const index of needed) if (this.upToDate(index, all, infra, scale)[1]) marked.add(index);
    const changed = new Set<HaloChunk>();
    for (const index of marked) {
      const chunk = this.chunks.get(index);
      if (!chunk) continue;
      writeShown(chunk, wanted, hidden);
      changed.add(chunk);
    }
    return changed;
  }

  /**
   * Brings what was checked over from the tracks seen last to `all` when the
   * store tells which keys it replaced (a few, none added or removed): a
   * chunk up to date with those and holding none of them is up to date with
   * `all`, and only the chunks of the tracks pushed are compared again.
   * Returns the chunk indices of `all`'s tracks when known.
   */
  private follow(all: Record<string, TrackInstance>): Set<number> | null {
    const seen = this.seen;
    if (seen?.all === all) return seen.indices;
    const keys = seen ? changedKeys(seen.all, all, FOLLOWED_TRACKS) : null;
    if (!seen || !keys || keys.some((key) => all[key] === undefined || seen.all[key] === undefined)) {
      this.seen = { all, indices: null };
      this.few = false;
      this.patched.clear();
      return null;
    }
    this.few = keys.length <= PATCH_TRACKS;
    const touched = new Set(keys.map((key) => chunkOf(Number(key))));
    for (const [index, tracks] of this.checked) {
      if (tracks !== seen.all) continue;
      if (!touched.has(index)) this.checked.set(index, all);
      else if (this.few) this.patched.add(index);
    }
    this.seen = { all, indices: seen.indices };
    return seen.indices;
  }

  /**
   * Lays out ahead the chunks of `all` that nothing is drawn from (and drops
   * those left over from tracks now gone), one at a time while `more` says
   * there is time (one at least); true while some are left. The first large
   * selection finds them ready, or a few tracks short in a chunk a push
   * touched, which it writes over in place.
   */
  prepare(all: Record<string, TrackInstance>, infra: Catalogue, scale: Scale | null, more: () => boolean): boolean {
    this.reshape(infra, scale);
    let indices = this.follow(all);
    if (!indices) {
      indices = new Set<number>();
      for (const key in all) indices.add(chunkOf(all[key].id));
      this.seen = { all, indices };
    }
    let done = 0;
    for (const index of indices) {
      const chunk = this.chunks.get(index);
      // Those drawn from are kept up to date by `update`.
      if ((chunk && draws(chunk)) || this.checked.get(index) === all || this.patched.has(index)) continue;
      if (done > 0 && !more()) return true;
      const [, fresh] = this.upToDate(index, all, infra, scale);
      if (fresh) done += 1;
    }
    for (const [index, chunk] of this.chunks) {
      if (indices.has(index) || draws(chunk)) continue;
      this.chunks.delete(index);
      this.checked.delete(index);
      this.patched.delete(index);
    }
    return false;
  }
}

/** At most this many tracks changed are followed from the tracks seen last; more walk every chunk again. */
const FOLLOWED_TRACKS = 256;

function sameTracks(chunk: HaloChunk, tracks: readonly TrackInstance[]): boolean {
  if (chunk.records.length !== tracks.length) return false;
  for (let i = 0; i < tracks.length; i += 1) if (chunk.records[i] !== tracks[i]) return false;
  return true;
}

interface TrackPlan {
  /** 1.35 sleeper lengths of its piece. */
  width: number;
  paths: { curve: Parameters<typeof writeHalo>[0]; vertices: number; indices: number }[];
}

/** The paths of a track that get a halo, with their sizes. */
function planTrack(track: TrackInstance, infra: Catalogue, scale: Scale | null): TrackPlan {
  const drawn = drawnTrack(track, infra);
  if (!drawn) return { width: 0, paths: [] };
  const width = trackProfile(drawn.definition.scale, scale).sleeperLength * HALO_SLEEPER_LENGTHS;
  const paths: TrackPlan['paths'] = [];
  for (const { curve } of drawn.drawn.values()) {
    const size = haloSize(curve);
    paths.push({ curve, vertices: size.vertices, indices: size.indices });
  }
  return { width, paths };
}

/**
 * The chunk of these tracks: the halos of tracks whose record `old` already
 * holds are copied from it, the others sampled.
 */
function layOut(index: number, tracks: readonly TrackInstance[], infra: Catalogue, scale: Scale | null, old: HaloChunk | null): HaloChunk {
  const kept = new Map<TrackInstance, number>();
  if (old) old.records.forEach((record, i) => kept.set(record, i));
  const plans: (TrackPlan | null)[] = [];
  let vertices = 0;
  let indices = 0;
  for (const track of tracks) {
    const from = kept.get(track);
    if (from !== undefined) {
      plans.push(null);
      vertices += old!.slots[from].vertices.count;
      indices += old!.slots[from].indices.count;
      continue;
    }
    const plan = planTrack(track, infra, scale);
    plans.push(plan);
    for (const path of plan.paths) {
      vertices += path.vertices;
      indices += path.indices;
    }
  }
  const chunk: HaloChunk = {
    index,
    base: new Float32Array(vertices * 3),
    across: new Float32Array(vertices * 2),
    part: new Float32Array(vertices * 4),
    indices: new Uint32Array(indices),
    ids: tracks.map((track) => track.id),
    records: [...tracks],
    slots: [],
    shown: new Map(),
    sphere: null!,
    bounds: new Float64Array(tracks.length * BOUNDS),
    rewritten: null,
  };
  const into = { base: chunk.base, dir: chunk.across, indices: chunk.indices };
  let vertex = 0;
  let at = 0;
  for (let i = 0; i < tracks.length; ) {
    const plan = plans[i];
    if (plan === null) {
      // The kept tracks that lay one after another in the old chunk are
      // copied as one run: a push of one track copies its chunk's others in
      // a few moves.
      const first = kept.get(tracks[i])!;
      let end = i + 1;
      while (end < tracks.length && plans[end] === null && kept.get(tracks[end]) === first + (end - i)) end += 1;
      const from = old!.slots;
      const vertices = { start: from[first].vertices.start, count: 0 };
      const indices = { start: from[first].indices.start, count: 0 };
      for (let k = first; k < first + (end - i); k += 1) {
        const slot = from[k];
        chunk.slots.push({ vertices: { start: vertex + vertices.count, count: slot.vertices.count }, indices: { start: at + indices.count, count: slot.indices.count } });
        vertices.count += slot.vertices.count;
        indices.count += slot.indices.count;
      }
      copySlot(old!, chunk, { vertices, indices }, vertex, at);
      vertex += vertices.count;
      at += indices.count;
      i = end;
      continue;
    }
    const track = tracks[i];
    const slot: HaloSlot = { vertices: { start: vertex, count: 0 }, indices: { start: at, count: 0 } };
    const parts = { part: chunk.part, width: plan.width };
    for (const path of plan.paths) {
      const vertices = vertex + slot.vertices.count;
      const indices = at + slot.indices.count;
      // Nothing to draw: its triangles all fall on one vertex.
      if (!writeHalo(path.curve, track, into, vertices, indices, parts)) chunk.indices.fill(vertices, indices, indices + path.indices);
      slot.vertices.count += path.vertices;
      slot.indices.count += path.indices;
    }
    chunk.slots.push(slot);
    vertex += slot.vertices.count;
    at += slot.indices.count;
    i += 1;
  }
  chunk.sphere = chunkSphere(chunk, null);
  return chunk;
}

/**
 * Writes the halos of the few tracks of the chunk whose records changed over
 * their old ones, where a fresh layout of its tracks would put them; false
 * (nothing written) when its tracks are others, too many changed, or a halo
 * changes size.
 */
function rewrite(chunk: HaloChunk, tracks: readonly TrackInstance[], infra: Catalogue, scale: Scale | null): boolean {
  if (tracks.length !== chunk.records.length) return false;
  const changed: number[] = [];
  for (let i = 0; i < tracks.length; i += 1) {
    if (chunk.records[i] === tracks[i]) continue;
    if (chunk.ids[i] !== tracks[i].id || changed.length === PATCH_TRACKS) return false;
    changed.push(i);
  }
  const plans = changed.map((i) => planTrack(tracks[i], infra, scale));
  for (let k = 0; k < changed.length; k += 1) {
    const slot = chunk.slots[changed[k]];
    let vertices = 0;
    let indices = 0;
    for (const path of plans[k].paths) {
      vertices += path.vertices;
      indices += path.indices;
    }
    if (vertices !== slot.vertices.count || indices !== slot.indices.count) return false;
  }
  const into = { base: chunk.base, dir: chunk.across, indices: chunk.indices };
  let rewritten = chunk.rewritten;
  // The tracks' triangles as they were, when a kind draws the chunk's list whole.
  const wasIndices = [...chunk.shown.values()].some((shown) => shown.whole)
    ? changed.map((i) => chunk.indices.slice(chunk.slots[i].indices.start, chunk.slots[i].indices.start + chunk.slots[i].indices.count))
    : null;
  for (let k = 0; k < changed.length; k += 1) {
    const i = changed[k];
    const { vertices, indices } = chunk.slots[i];
    const plan = plans[k];
    const parts = { part: chunk.part, width: plan.width };
    let vertex = vertices.start;
    let at = indices.start;
    for (const path of plan.paths) {
      if (!writeHalo(path.curve, tracks[i], into, vertex, at, parts)) chunk.indices.fill(vertex, at, at + path.indices);
      vertex += path.vertices;
      at += path.indices;
    }
    chunk.records[i] = tracks[i];
    // The chunk's list, drawn whole by some kinds, changes when a path's turned to nothing, or back: what they hold changed.
    if (wasIndices !== null && wasIndices[k].some((value, at) => value !== chunk.indices[indices.start + at])) {
      for (const shown of chunk.shown.values()) if (shown.whole) shown.version += 1;
    }
    if (vertices.count > 0) {
      const start = rewritten ? Math.min(rewritten.start, vertices.start) : vertices.start;
      const end = Math.max(rewritten ? rewritten.start + rewritten.count : 0, vertices.start + vertices.count);
      rewritten = { start, count: end - start };
    }
  }
  chunk.rewritten = rewritten;
  chunk.sphere = chunkSphere(chunk, changed);
  return true;
}

function copySlot(from: HaloChunk, to: HaloChunk, slot: HaloSlot, vertex: number, index: number): void {
  const { start, count } = slot.vertices;
  to.base.set(from.base.subarray(start * 3, (start + count) * 3), vertex * 3);
  to.across.set(from.across.subarray(start * 2, (start + count) * 2), vertex * 2);
  to.part.set(from.part.subarray(start * 4, (start + count) * 4), vertex * 4);
  const shift = vertex - start;
  const source = from.indices.subarray(slot.indices.start, slot.indices.start + slot.indices.count);
  if (shift === 0) to.indices.set(source, index);
  else for (let k = 0; k < source.length; k += 1) to.indices[index + k] = source[k] + shift;
}

/** Rewrites what each kind draws from the chunk: the triangles of its tracks that are not hidden, in runs. */
function writeShown(chunk: HaloChunk, wanted: HaloKinds, hidden: ReadonlySet<number>): void {
  const { ids, slots } = chunk;
  // Each track's kind and each kind's count of indices, in one pass over the tracks.
  const kinds: (HaloVariant | undefined)[] = new Array(ids.length);
  const counts = new Map<HaloVariant, number>();
  for (let i = 0; i < ids.length; i += 1) {
    const id = ids[i];
    const kind = hidden.has(id) ? undefined : wanted.get(id);
    kinds[i] = kind;
    if (kind !== undefined) counts.set(kind, (counts.get(kind) ?? 0) + slots[i].indices.count);
  }
  for (const variant of HALO_VARIANTS) {
    const count = counts.get(variant) ?? 0;
    let shown = chunk.shown.get(variant);
    if (count === 0) {
      if (shown) shown.count = 0;
      continue;
    }
    const whole = count === chunk.indices.length;
    if (!shown) {
      // A list that starts whole is the chunk's own.
      chunk.shown.set(variant, (shown = { indices: chunk.indices, count, whole: true, version: 1, own: null }));
      if (whole) continue;
    }
    shown.count = count;
    // Every triangle again, as the list already holds them: nothing to write.
    if (whole && shown.whole) continue;
    shown.whole = whole;
    shown.version += 1;
    if (whole) {
      shown.indices = chunk.indices;
      continue;
    }
    shown.indices = shown.own ??= new Uint32Array(chunk.indices.length);
    let k = 0;
    let runStart = -1;
    for (let i = 0; i <= ids.length; i += 1) {
      const on = i < ids.length && kinds[i] === variant;
      if (on && runStart < 0) runStart = slots[i].indices.start;
      if (!on && runStart >= 0) {
        const runEnd = slots[i - 1].indices.start + slots[i - 1].indices.count;
        shown.indices.set(chunk.indices.subarray(runStart, runEnd), k);
        k += runEnd - runStart;
        runStart = -1;
      }
    }
  }
}
