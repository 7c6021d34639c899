// The rails and sleepers of every track, drawn from the shared chunks. The
// chunks follow the mirror straight from its store, not through a render: a
// pushed track is rewritten as soon as the push is applied (the mirror is
// copy-on-write, so a changed record is a new object and only it is rebuilt).
// Selection and hover rewrite the looks of the tracks they changed; the theme
// changes the looks' colours only. The chunks hold every track: those on
// hidden levels are only left out of the drawing, so hiding or showing a level
// rewrites no shape.

import { addAfterEffect, useFrame, useThree } from '@react-three/fiber';
import { memo, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { BufferAttribute, BufferGeometry, Mesh, MeshStandardMaterial, type Camera, Sphere } from 'three';
import type { Scale, TrackInstance } from '../bridge/types';
import { catalogueView } from '../stores/catalogue';
import { hoveredIdOf, useEditStore } from '../stores/editStore';
import { useLevelView } from '../stores/levelView';
import { projectStore, type MirrorState } from '../stores/projectStore';
import { markSceneDrawn } from '../stores/viewStore';
import { LOOK_COUNT, lookPalette, railFinish, type LookMaterial } from './trackColours';
import { growBox, InstanceChunks, RAIL_INDICES_PER_STRETCH, RAIL_TOP_INDICES, trackGeometry, type Chunk, type Dirty, type TrackGeometry, type TrackSlot } from './trackInstances';
import { shapeKey } from './drawnTracks';
import { railsCastShadows } from './geometry/overlays';
import { LOOK_ATTRIBUTE, lookMaterial, setLooks } from './lookMaterial';
import { sceneTiming } from './probe';
import { useShadowSetupOf } from './shadow';
import { bindBoxTextures, boxesSphere, boxGeometry, boxMaterial, boxTextures, boxUniforms, writeTexture, type BoxUniforms } from './sleeperBoxes';
import { selectedTrackSet } from './selectedTracks';
import { shownTracks } from './useVisibleTracks';
import { useWarmPrograms, type ProgramUse } from './warmPrograms';

function setPalette(material: MeshStandardMaterial, dark: boolean, kind: LookMaterial): void {
  const palette = lookPalette(dark, kind);
  setLooks(material, palette.colours, palette.glows);
  if (kind === 'rail') Object.assign(material, railFinish(dark));
}

function makeMaterials(): Record<LookMaterial, MeshStandardMaterial> {
  // The look's colour multiplies the base colour, so the base is white. The
  // track keeps its table colours as lit: the filmic tone curve would wash
  // the brass of a rail top seen from above in the light theme out to a
  // near white.
  return {
    rail: lookMaterial(LOOK_COUNT, { color: '#ffffff', metalness: 0.4, roughness: 0.6, toneMapped: false }),
    sleeper: lookMaterial(LOOK_COUNT, { color: '#ffffff', roughness: 0.9, toneMapped: false }),
  };
}

/**
 * Rail and sleeper sides stand at most this high (scene units, HO included).
 * Seen from further than this many times the focal length in pixels, they are
 * under a pixel high, and a chunk draws only the tops of its rails and sleepers.
 */
const SIDE_HEIGHT = 0.03;

/**
 * Whether a chunk within `sphere` shows only its tops: in plan, where the
 * sides stand edge on, and in 3D when all of it lies so far off that no side
 * is a pixel high.
 */
export function topsOnly(camera: Camera, sphere: Sphere | null, heightPx: number): boolean {
  const ortho = camera as Camera & { isOrthographicCamera?: boolean; fov?: number };
  if (ortho.isOrthographicCamera) return true;
  if (!sphere || typeof ortho.fov !== 'number') return false;
  const focalPx = heightPx / (2 * Math.tan((ortho.fov * Math.PI) / 360));
  const nearest = camera.position.distanceTo(sphere.center) - sphere.radius;
  return nearest > SIDE_HEIGHT * focalPx;
}

/**
 * A push rewrites at least this many tracks in its own task, and more while
 * its slice of time lasts; the rest follow in tasks of their own (hundreds
 * raised at once are drawn over a few frames, not in one long task).
 */
const MIN_SLICE = 32;
/** The time a slice of a push's rewrites may take, ms. */
const SLICE_MS = 6;

/** The user-timing mark left when a full read's tracks are first all on screen. */
export const SCENE_DRAWN_MARK = 'ferrovanta:scene-drawn';

/** The chunks and the records they were built from; `sync` brings them up to a mirror state, `hide` to the hidden tracks. */
export class TrackChunks {
  readonly chunks = new InstanceChunks();
  private built = new Map<number, TrackInstance>();
  private tracks: Record<string, TrackInstance> | null = null;
  /** The catalogue's parts that shape a track (`shapeKey`): motors and joints do not reshape one. */
  private shape: object | null = null;
  private scale: Scale | null = null;
  private infra: ReturnType<typeof catalogueView> | null = null;
  /** Pushed tracks not rewritten yet, by id: the record to build, or undefined when it went. */
  private readonly queued = new Map<number, TrackInstance | undefined>();

  /**
   * Rebuilds what changed; true when any track was rewritten. `only`, when
   * given, names every track that can have changed since `basedOn`, the map
   * the chunks were last brought up to (a push of a few tracks): just those
   * are looked at, and those past the first slice (`go`, as for `more`) wait
   * for `more`.
   */
  sync(
    tracks: Record<string, TrackInstance>,
    infra: ReturnType<typeof catalogueView>,
    scale: Scale | null,
    only: { ids: readonly number[]; basedOn: unknown } | null = null,
    go: () => boolean = () => true,
  ): boolean {
    const shape = shapeKey(infra);
    if (tracks === this.tracks && shape === this.shape && scale === this.scale) return false;
    // A new catalogue or project scale reshapes every track.
    const all = shape !== this.shape || scale !== this.scale;
    const few = !all && only !== null && only.basedOn === this.tracks;
    this.tracks = tracks;
    this.shape = shape;
    this.scale = scale;
    this.infra = infra;
    const changed: TrackGeometry[] = [];
    const removed: number[] = [];
    const next = all ? new Map<number, TrackInstance>() : this.built;
    const build = (id: number, track: TrackInstance) => {
      next.set(id, track);
      const geometry = trackGeometry(track, infra, scale);
      if (geometry) changed.push(geometry);
      else removed.push(id);
    };
    if (few) {
      // Queued behind any still waiting: a track pushed again keeps its place with its latest record.
      for (const id of only.ids) this.queued.set(id, tracks[String(id)]);
      return this.more(go, infra, scale);
    }
    // Every track is looked at: what waited is among them.
    this.queued.clear();
    const before = this.built.size;
    let known = 0;
    for (const key in tracks) {
      const track = tracks[key];
      const id = Number(key);
      const previous = next.get(id);
      if (previous !== undefined) known += 1;
      if (!all && previous === track) continue;
      build(id, track);
    }
    // Every track built before is still there when each was met again.
    if (all || known !== before) {
      for (const id of this.built.keys()) {
        if (!Object.hasOwn(tracks, String(id))) {
          next.delete(id);
          removed.push(id);
        }
      }
    }
    this.built = next;
    if (changed.length === 0 && removed.length === 0) return false;
    this.chunks.update(changed, removed);
    return true;
  }

  /** Whether pushed tracks still wait to be rewritten (`more`). */
  get behind(): boolean {
    return this.queued.size > 0;
  }

  /**
   * Rewrites the pushed tracks that wait, in the order pushed, at least
   * `MIN_SLICE` of them and then for as long as `go()` allows; true when any
   * track was rewritten. A push of a few tracks is all taken in at once.
   */
  more(go: () => boolean, infra = this.infra, scale = this.scale): boolean {
    if (this.queued.size === 0 || infra === null) return false;
    const changed: TrackGeometry[] = [];
    const removed: number[] = [];
    let seen = 0;
    for (const [id, track] of this.queued) {
      if (seen >= MIN_SLICE && !go()) break;
      seen += 1;
      this.queued.delete(id);
      if (track === undefined) {
        if (this.built.delete(id)) removed.push(id);
      } else if (this.built.get(id) !== track) {
        this.built.set(id, track);
        const geometry = trackGeometry(track, infra, scale);
        if (geometry) changed.push(geometry);
        else removed.push(id);
      }
    }
    if (changed.length === 0 && removed.length === 0) return false;
    this.chunks.update(changed, removed);
    return true;
  }

  /** True when a track came into or went out of the drawing. */
  hide(ids: ReadonlySet<number>): boolean {
    return this.chunks.hide(ids);
  }
}

const TRACK_RECORD = /^infra\.tracks\.entities\.(\d+)(\.|$)/;

/** When the store's latest change only touched track records: their ids, and the map it changed. */
function pushedTracks(previous: MirrorState): { ids: number[]; basedOn: unknown } | null {
  const ids: number[] = [];
  for (const update of projectStore.lastApplied()) {
    const match = TRACK_RECORD.exec(update.path);
    if (!match) return null;
    ids.push(Number(match[1]));
  }
  return ids.length > 0 ? { ids, basedOn: previous.infra.tracks.entities } : null;
}

/**
 * The meshes hear of each change of the mirror first, ahead of every view
 * that selects from it (listeners are told in the order they came): a
 * pushed track is rewritten before the views weigh what changed for them.
 */
let follower: ((state: MirrorState, previous: MirrorState) => void) | null = null;
projectStore.store.subscribe((state, previous) => follower?.(state, previous));

/**
 * How the meshes take in changes: a push at once (`follow(state, previous)`),
 * a full read at the end of its task. A full read reshapes every track and
 * the project's scale is set just after it, in the same task: both are built
 * in one go, still ahead of any frame. Whatever else changes meanwhile
 * (`other`: the levels shown, the scale) is taken in by that one build.
 */
export function mirrorFollower(follow: (state?: MirrorState, previous?: MirrorState) => void) {
  let later = false;
  let stopped = false;
  return {
    mirror(state: MirrorState, previous: MirrorState): void {
      if (state.snapshotVersion !== previous.snapshotVersion) {
        if (later) return;
        later = true;
        queueMicrotask(() => {
          later = false;
          if (!stopped) follow();
        });
      } else if (!later) follow(state, previous);
    },
    other(): void {
      if (!later) follow();
    },
    stop(): void {
      stopped = true;
    },
  };
}

/** A slice's time, from now. */
function sliceTime(): () => boolean {
  const until = performance.now() + SLICE_MS;
  return () => performance.now() < until;
}

const projectScaleOf = () => (useEditStore.getState().projectMetadata?.scale ?? null) as Scale | null;

export function TrackMeshes({ dark }: { dark: boolean }) {
  const invalidate = useThree((state) => state.invalidate);

  // Whether rails cast, not the box itself: a push that moves the box renders no track meshes.
  const railShadows = useShadowSetupOf(railsCastShadows);
  const tracks = useMemo(() => new TrackChunks(), []);
  const { chunks } = tracks;
  const mounted = useMemo(() => new Map<string, MountedChunk>(), []);
  // The full read whose tracks are in the chunks; -1 before the catalogue.
  const progress = useMemo(() => ({ builtFor: -1, reported: -1 }), []);
  const [, setLayoutVersion] = useState(0);
  const materials = useMemo(() => makeMaterials(), []);
  useEffect(() => () => Object.values(materials).forEach((m) => m.dispose()), [materials]);
  // The sleepers' material, shared by every chunk of sleepers, drawn from no vertex attributes at all (so without
  // normals): its program is compiled ahead.
  const sleeperProgram = useMemo(() => boxMaterial(materials.sleeper), [materials]);
  useEffect(() => () => sleeperProgram.dispose(), [sleeperProgram]);
  useWarmPrograms(useMemo((): ProgramUse[] => [[materials.rail, false], [sleeperProgram, false, false]], [materials, sleeperProgram]));

  // Colours of the looks: the theme's.
  useLayoutEffect(() => {
    setPalette(materials.rail, dark, 'rail');
    setPalette(materials.sleeper, dark, 'sleeper');
    invalidate();
  }, [materials, dark, invalidate]);

  // The looks of the tracks whose selection or hover changed, straight from
  // the store: a new selection or hover marks the chunks without a render
  // (which would go over every chunk's mesh).
  useLayoutEffect(() => {
    let marked: { selected: ReadonlySet<number>; hovered: number | null } | null = null;
    const look = () => {
      const state = useEditStore.getState();
      // The same set for the same selection, whoever asks.
      const selected = selectedTrackSet(state.selectedTrackIds, state.selection);
      const hovered = hoveredIdOf(state, 'track');
      if (marked && marked.selected === selected && marked.hovered === hovered) return;
      marked = { selected, hovered };
      chunks.mark(marked);
      invalidate();
    };
    look();
    return useEditStore.subscribe(look);
  }, [chunks, invalidate]);

  // The tracks, straight from the stores.
  useLayoutEffect(() => {
    let stopped = false;
    let slice: ReturnType<typeof setTimeout> | null = null;
    /** Draws what `rewrite` changed: a track just built is drawn or hidden as the levels say. */
    const shown = (rewrite: () => boolean) => {
      const state = projectStore.store.getState();
      const { hiddenIds } = shownTracks(state, useLevelView.getState().hiddenLevelIds);
      const keys = new Set(chunks.chunks.keys());
      const rebuilt = rewrite();
      if (tracks.hide(hiddenIds) || rebuilt) {
        sceneTiming.tracksRewrittenAt = performance.now();
        // New or dropped chunks change the meshes mounted; rewrites in place do not.
        if (chunks.chunks.size !== keys.size || [...chunks.chunks.keys()].some((key) => !keys.has(key))) setLayoutVersion((v) => v + 1);
      }
      invalidate();
      // The tracks of a big push that wait: a slice in each task of its own until none is left.
      if (tracks.behind && slice === null && !stopped) {
        slice = setTimeout(() => {
          slice = null;
          if (!stopped) shown(() => tracks.more(sliceTime()));
        }, 0);
      }
    };
    const follow = (state = projectStore.store.getState(), previous?: MirrorState) => {
      const infra = catalogueView(state);
      const all = state.infra.tracks.entities as Record<string, TrackInstance>;
      shown(() => tracks.sync(all, infra, projectScaleOf(), previous ? pushedTracks(previous) : null, sliceTime()));
      progress.builtFor = state.infra.definitions !== undefined ? (state.snapshotVersion ?? 0) : -1;
    };
    const following = mirrorFollower(follow);
    const own = following.mirror;
    follow();
    follower = own;
    // Of the interaction state only the project's scale shapes the tracks (not a hover, say).
    const stops = [
      useLevelView.subscribe(following.other),
      useEditStore.subscribe((state, previous) => {
        if (state.projectMetadata !== previous.projectMetadata) following.other();
      }),
    ];
    return () => {
      stopped = true;
      if (slice !== null) clearTimeout(slice);
      following.stop();
      if (follower === own) follower = null;
      stops.forEach((stop) => stop());
    };
  }, [tracks, chunks, progress, invalidate]);

  // Each frame, one walk over the mounted chunks (not a callback of each):
  // what a rewrite marked is uploaded, and each draws its tops alone while
  // its sides are too thin on screen to show.
  useFrame((state) => {
    const heightPx = state.size.height * state.viewport.dpr;
    for (const [key, { mesh, castShadow }] of mounted) {
      const chunk = chunks.chunks.get(key);
      if (!chunk) continue;
      upload(mesh, chunk);
      // Rails that cast shadows keep their sides: the shadow map is drawn from the same indices.
      const tops = (mesh.userData.sleepers || !castShadow) && topsOnly(state.camera, mesh.geometry.boundingSphere, heightPx);
      showTops(mesh, tops, chunk);
    }
  });

  // After a frame: once every chunk of the read's tracks is mounted and
  // uploaded, the scene is drawn (the loading note goes, the benchmark's clock stops).
  useEffect(
    () =>
      addAfterEffect(() => {
        if (progress.builtFor < 1 || progress.builtFor === progress.reported) return;
        if (mounted.size !== chunks.chunks.size) return;
        for (const chunk of chunks.chunks.values()) {
          if (chunk.dirtyShape !== null || chunk.dirtyLooks !== null || chunk.dirtyIndices !== null || !mounted.has(chunk.key)) return;
        }
        const version = progress.builtFor;
        progress.reported = version;
        performance.mark(SCENE_DRAWN_MARK, { detail: { snapshot: version } });
        markSceneDrawn(version);
      }),
    [chunks, mounted, progress],
  );

  return (
    <group>
      {[...chunks.chunks.values()].map((chunk) => (
        <ChunkMesh
          key={chunk.key}
          chunkKey={chunk.key}
          material={chunk.key.startsWith('sleeper') ? sleeperProgram : materials[chunk.material]}
          mounted={mounted}
          castShadow={chunk.material === 'rail' && railShadows}
        />
      ))}
    </group>
  );
}

/** A chunk's mesh in the scene, and whether it casts shadows. */
interface MountedChunk {
  mesh: Mesh;
  castShadow: boolean;
}

/**
 * One chunk, one draw call. Its buffers are the chunk's own arrays: a rewrite
 * only marks them, and the next frame uploads what was marked. Sleepers, flat
 * on the ground, cast no shadow worth the shadow pass; rails may.
 */
const ChunkMesh = memo(function ChunkMesh({
  chunkKey,
  material,
  mounted,
  castShadow,
}: {
  chunkKey: string;
  material: MeshStandardMaterial;
  mounted: Map<string, MountedChunk>;
  castShadow: boolean;
}) {
  const mesh = useMemo(() => {
    const sleepers = chunkKey.startsWith('sleeper');
    const m = new Mesh(new BufferGeometry(), material);
    m.userData.sleepers = sleepers;
    if (sleepers) {
      const own = boxUniforms();
      m.userData.boxes = own;
      m.onBeforeRender = (renderer, _scene, _camera, _geometry, drawnWith) => bindBoxTextures(renderer, own, drawnWith);
    }
    m.receiveShadow = true;
    // Its vertices are in the layout's own place: the matrix stays the identity, not composed again every frame.
    m.matrixAutoUpdate = false;
    return m;
  }, [material, chunkKey]);
  useEffect(
    () => () => {
      mesh.geometry.dispose();
      // The sleepers' material is shared.
      if (mesh.userData.sleepers) disposeBoxTextures(mesh);
    },
    [mesh],
  );
  const invalidate = useThree((state) => state.invalidate);
  // In the scene from its commit on: the view's frame brings it up to date from then.
  useLayoutEffect(() => {
    mounted.set(chunkKey, { mesh, castShadow });
    invalidate();
    return () => {
      mounted.delete(chunkKey);
    };
  }, [mounted, chunkKey, mesh, castShadow, invalidate]);
  return <primitive object={mesh} castShadow={castShadow} />;
});

function mark(attribute: BufferAttribute, dirty: Dirty): void {
  if (dirty === null) return;
  if (dirty !== 'all') attribute.addUpdateRange(dirty.start * attribute.itemSize, dirty.count * attribute.itemSize);
  attribute.needsUpdate = true;
}

/** Draws a chunk's tops only, or all of it; of a rail chunk, only the triangles in use (its arrays have room past them). */
function showTops(mesh: Mesh, tops: boolean, chunk: Chunk): void {
  const { full, top } = mesh.userData as { full?: BufferAttribute; top?: BufferAttribute };
  if (!full || !top) return;
  const wanted = tops ? top : full;
  if (mesh.geometry.index !== wanted) mesh.geometry.setIndex(wanted);
  if (!mesh.userData.sleepers) mesh.geometry.drawRange.count = tops ? (chunk.indexCount / RAIL_INDICES_PER_STRETCH) * RAIL_TOP_INDICES : chunk.indexCount;
}

/** The textures of a sleepers' mesh, handed to the shared material as it is drawn. */
function meshBoxes(mesh: Mesh): BoxUniforms {
  return mesh.userData.boxes;
}

function disposeBoxTextures(mesh: Mesh): void {
  const uniforms = meshBoxes(mesh);
  uniforms.boxMatrices.value?.dispose();
  uniforms.boxLooks.value?.dispose();
  uniforms.boxMatrices.value = uniforms.boxLooks.value = null;
}

/**
 * The sphere three's `computeBoundingSphere` finds for these positions (x, y,
 * z in turn), written into `sphere`: centred on their box, out to the
 * furthest. Read straight from the array, with the same numbers, it costs a
 * rewritten chunk no call per vertex.
 */
export function positionsSphere(positions: Float32Array, sphere: Sphere): Sphere {
  const box = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  growBox(box, positions);
  const [minX, minY, minZ, maxX, maxY, maxZ] = box;
  const end = positions.length - (positions.length % 3);
  // An empty box (no positions) is centred on the origin, as three's is.
  const empty = maxX < minX || maxY < minY || maxZ < minZ;
  const cx = empty ? 0 : (minX + maxX) * 0.5;
  const cy = empty ? 0 : (minY + maxY) * 0.5;
  const cz = empty ? 0 : (minZ + maxZ) * 0.5;
  let most = 0;
  for (let i = 0; i < end; i += 3) {
    const dx = cx - positions[i];
    const dy = cy - positions[i + 1];
    const dz = cz - positions[i + 2];
    most = Math.max(most, dx * dx + dy * dy + dz * dz);
  }
  sphere.center.set(cx, cy, cz);
  sphere.radius = Math.sqrt(most);
  return sphere;
}

/** The rail slots of a chunk and the reach of each one's box from the chunk's centre, kept from one call to the next. */
const slotList: TrackSlot[] = [];
let reach = new Float64Array(0);

/**
 * `positionsSphere` of a rail chunk's positions, from the boxes its tracks
 * were written with: no vertex is read for the box, and for the radius only
 * the tracks whose box reaches past the furthest vertex found so far. Every
 * number is computed as there (a box's ends are its vertices' coordinates,
 * a vertex's distance the same way), and a box's corner bounds each vertex
 * inside it through the same roundings, so the sphere is the same to the
 * last bit.
 */
export function chunkSphere(chunk: Chunk, sphere: Sphere): Sphere {
  const { positions } = chunk;
  let minX = Infinity;
  let minY = Infinity;
  let minZ = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let maxZ = -Infinity;
  let items = 0;
  let slots = 0;
  let boxed = true;
  chunk.slots.forEach((slot) => {
    const box = slot.box;
    items += slot.items.count;
    slotList[slots] = slot;
    slots += 1;
    if (!box) {
      boxed = false;
      return;
    }
    minX = Math.min(minX, box[0]);
    minY = Math.min(minY, box[1]);
    minZ = Math.min(minZ, box[2]);
    maxX = Math.max(maxX, box[3]);
    maxY = Math.max(maxY, box[4]);
    maxZ = Math.max(maxZ, box[5]);
  });
  // Slots that reach past the vertices in use or carry no box (they always
  // do), no vertex at all, or a NaN anywhere: every vertex in use is read.
  if (!boxed || items > chunk.count || !(minX <= maxX && minY <= maxY && minZ <= maxZ)) {
    slotList.length = 0;
    return positionsSphere(positions.subarray(0, chunk.count * 3), sphere);
  }
  const cx = (minX + maxX) * 0.5;
  const cy = (minY + maxY) * 0.5;
  const cz = (minZ + maxZ) * 0.5;
  if (reach.length < slots) reach = new Float64Array(Math.max(slots, 2 * reach.length));
  let widest = 0;
  for (let k = 0; k < slots; k += 1) {
    const box = slotList[k].box!;
    const dx = Math.max(Math.abs(cx - box[0]), Math.abs(cx - box[3]));
    const dy = Math.max(Math.abs(cy - box[1]), Math.abs(cy - box[4]));
    const dz = Math.max(Math.abs(cz - box[2]), Math.abs(cz - box[5]));
    // An empty slot's box reaches nowhere.
    reach[k] = slotList[k].items.count === 0 ? -1 : dx * dx + dy * dy + dz * dz;
    if (reach[k] > reach[widest]) widest = k;
  }
  // The track reaching furthest first: its furthest vertex leaves most others unread.
  let most = furthest(positions, slotList[widest], cx, cy, cz, 0);
  for (let k = 0; k < slots; k += 1) {
    if (k !== widest && reach[k] > most) most = furthest(positions, slotList[k], cx, cy, cz, most);
  }
  slotList.length = 0;
  sphere.center.set(cx, cy, cz);
  sphere.radius = Math.sqrt(most);
  return sphere;
}

/** The squared distance of the slot's furthest vertex from (cx, cy, cz), or `most` when none is further. */
function furthest(positions: Float32Array, slot: TrackSlot, cx: number, cy: number, cz: number, most: number): number {
  const end = (slot.items.start + slot.items.count) * 3;
  for (let i = slot.items.start * 3; i < end; i += 3) {
    const dx = cx - positions[i];
    const dy = cy - positions[i + 1];
    const dz = cz - positions[i + 2];
    most = Math.max(most, dx * dx + dy * dy + dz * dz);
  }
  return most;
}

function upload(mesh: Mesh, chunk: Chunk): void {
  if (mesh.userData.chunk !== chunk) {
    // A rebuilt chunk: new arrays, so new buffers (the old ones are freed).
    mesh.userData.chunk = chunk;
    if (mesh.userData.sleepers) {
      mesh.geometry.dispose();
      disposeBoxTextures(mesh);
      const { geometry, full, top } = boxGeometry(chunk.count);
      mesh.geometry = geometry;
      mesh.userData.full = full;
      mesh.userData.top = top;
      const textures = boxTextures(chunk.count);
      const uniforms = meshBoxes(mesh);
      uniforms.boxMatrices.value = textures.matrices;
      uniforms.boxLooks.value = textures.looks;
    } else {
      mesh.geometry.dispose();
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(chunk.positions, 3));
      geometry.setAttribute('normal', new BufferAttribute(chunk.normals, 3, true));
      geometry.setAttribute(LOOK_ATTRIBUTE, new BufferAttribute(chunk.looks, 1));
      const full = new BufferAttribute(chunk.indices, 1);
      geometry.setIndex(full);
      const top = new BufferAttribute(chunk.tops, 1);
      mesh.userData.full = full;
      mesh.userData.top = top;
      mesh.geometry = geometry;
    }
    chunk.dirtyShape = chunk.dirtyIndices = chunk.dirtyLooks = 'all';
  }
  const shapeMoved = chunk.dirtyShape !== null;
  if (mesh.userData.sleepers) {
    const { boxMatrices, boxLooks } = meshBoxes(mesh);
    const whole = (dirty: Dirty) => (dirty === 'all' ? { start: 0, count: chunk.count } : dirty);
    const shape = whole(chunk.dirtyShape);
    if (shape) writeTexture(boxMatrices.value!, chunk.matrices, 16, shape.start, shape.count);
    const looks = whole(chunk.dirtyLooks);
    if (looks) writeTexture(boxLooks.value!, chunk.looks, 1, looks.start, looks.count);
    if (shapeMoved) mesh.geometry.boundingSphere = boxesSphere(chunk.matrices, chunk.count);
  } else {
    const geometry = mesh.geometry;
    mark(geometry.getAttribute('position') as BufferAttribute, chunk.dirtyShape);
    mark(geometry.getAttribute('normal') as BufferAttribute, chunk.dirtyShape);
    const { full, top } = mesh.userData as { full: BufferAttribute; top: BufferAttribute };
    const dirty = chunk.dirtyIndices;
    if (dirty !== null) mark(top, dirty === 'all' ? 'all' : { start: (dirty.start / RAIL_INDICES_PER_STRETCH) * RAIL_TOP_INDICES, count: (dirty.count / RAIL_INDICES_PER_STRETCH) * RAIL_TOP_INDICES });
    mark(full, dirty);
    if (shapeMoved) geometry.boundingSphere = chunkSphere(chunk, geometry.boundingSphere ?? new Sphere());
    mark(geometry.getAttribute(LOOK_ATTRIBUTE) as BufferAttribute, chunk.dirtyLooks);
  }
  chunk.dirtyShape = chunk.dirtyIndices = chunk.dirtyLooks = null;
}
