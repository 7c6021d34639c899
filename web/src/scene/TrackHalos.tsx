// Flat ribbons under selected, box-previewed and hovered tracks, drawn from
// the halo chunks (haloChunks.ts): per chunk one mesh per kind, all three
// sharing the chunk's vertices, each with the list of triangles its tracks
// carry. The width follows the zoom (never under 8 pixels) in the vertex
// shader, worked out at each path's centre: a zoom rewrites no buffer.

import { useFrame, useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { BufferAttribute, BufferGeometry, Group, Mesh, MeshBasicMaterial, Vector2, Vector3, type Camera } from 'three';
import type { Scale, TrackInstance } from '../bridge/types';
import { catalogueShapes, type CatalogueShapes } from '../stores/catalogue';
import { hoveredIdOf, selectCreationMode, useEditStore } from '../stores/editStore';
import { useLevelView } from '../stores/levelView';
import { projectStore } from '../stores/projectStore';
import { HALO_MIN_PIXELS, unitsPerPixel } from './geometry/overlays';
import { HALO_VARIANTS, HaloChunks, haloKinds, type HaloChunk, type HaloKinds, type HaloRequest } from './haloChunks';
import { selectedTrackSet } from './selectedTracks';
import { TRACK_HALO_DARK, TRACK_HALO_LIGHT, type HaloVariant } from './units';
import { mirrorFollower } from './TrackMeshes';
import { shownTracks } from './useVisibleTracks';
import { useWarmPrograms, type ProgramUse } from './warmPrograms';

/** The camera's part in a halo's width: a pixel spans `x + y × distance` scene units. */
export interface HaloUniforms {
  haloPixel: { value: Vector2 };
  haloEye: { value: Vector3 };
}

export const haloUniforms = (): HaloUniforms => ({ haloPixel: { value: new Vector2() }, haloEye: { value: new Vector3() } });

/**
 * A halo of one colour whose vertices lie `haloAcross` × half the width off
 * their place: the width close up (`haloPart.w`), or 8 pixels at the path's
 * centre (`haloPart.xyz`) when that is wider.
 */
export function haloMaterial(color: string, uniforms: HaloUniforms): MeshBasicMaterial {
  const material = new MeshBasicMaterial({ color, depthWrite: false, transparent: true, opacity: 0.9 });
  material.onBeforeCompile = (shader) => {
    Object.assign(shader.uniforms, uniforms);
    shader.vertexShader = shader.vertexShader
      .replace(
        '#include <common>',
        `#include <common>
attribute vec2 haloAcross;
attribute vec4 haloPart;
uniform vec2 haloPixel;
uniform vec3 haloEye;`,
      )
      .replace(
        '#include <begin_vertex>',
        `float haloWidth = max(haloPart.w, ${HALO_MIN_PIXELS.toFixed(1)} * (haloPixel.x + haloPixel.y * distance(haloEye, haloPart.xyz)));
vec3 transformed = position + vec3(haloAcross * (haloWidth * 0.5), 0.0);`,
      );
  };
  material.customProgramCacheKey = () => 'halo';
  return material;
}

/** Sets the uniforms from the camera: what one pixel spans, as unitsPerPixel works it out. */
export function setHaloCamera(uniforms: HaloUniforms, camera: Camera, viewportHeight: number): void {
  const c = camera as Camera & { isOrthographicCamera?: boolean; top: number; bottom: number; zoom: number; fov: number };
  let base = 0;
  let perDistance = 0;
  if (c.isOrthographicCamera) base = unitsPerPixel({ kind: 'orthographic', top: c.top, bottom: c.bottom, zoom: c.zoom }, viewportHeight);
  else perDistance = unitsPerPixel({ kind: 'perspective', fov: c.fov, zoom: c.zoom ?? 1, distance: 1 }, viewportHeight);
  uniforms.haloPixel.value.set(Number.isFinite(base) ? base : 0, Number.isFinite(perDistance) ? perDistance : 0);
  uniforms.haloEye.value.copy(camera.position);
}

// The halos' program, compiled ahead and read (see readPrograms): else the first track selected or hovered waits for
// it, even in the middle of a brush stroke. Their geometry has no normals, and the program compiled must be the one drawn.
export const HALO_PROGRAMS: ProgramUse[] = [[haloMaterial('#000000', haloUniforms()), false, false]];

/** A chunk as drawn: a mesh per kind, sharing the chunk's vertex buffers, each with its list of triangles. */
export interface DrawnChunk {
  chunk: HaloChunk;
  attributes: [string, BufferAttribute][];
  meshes: Map<HaloVariant, Mesh>;
  /** The version of each kind's list last handed to its mesh. */
  versions: Map<HaloVariant, number>;
}

export function drawChunk(chunk: HaloChunk): DrawnChunk {
  const attributes: [string, BufferAttribute][] = [
    ['position', new BufferAttribute(chunk.base, 3)],
    ['haloAcross', new BufferAttribute(chunk.across, 2)],
    ['haloPart', new BufferAttribute(chunk.part, 4)],
  ];
  // Its arrays go up whole with the new attributes.
  chunk.rewritten = null;
  return { chunk, attributes, meshes: new Map(), versions: new Map() };
}

function dropChunk(drawn: DrawnChunk, root: Group): void {
  for (const mesh of drawn.meshes.values()) {
    root.remove(mesh);
    mesh.geometry.dispose();
  }
}

/**
 * Hands each kind's list to its mesh (made, in drawing order, when the kind
 * first draws from the chunk: a kind drawn later lies over the earlier where
 * they meet); a kind with nothing to draw is not drawn.
 */
export function showChunk(drawn: DrawnChunk, materials: ReadonlyMap<HaloVariant, MeshBasicMaterial>, root: Group): void {
  const { chunk } = drawn;
  // Vertices written over in place: one range per attribute (with what is still to go up, when
  // nothing drew the chunk since), and the bounds they now have.
  const rewritten = chunk.rewritten;
  if (rewritten) {
    for (const [, attribute] of drawn.attributes) {
      let start = rewritten.start * attribute.itemSize;
      let end = (rewritten.start + rewritten.count) * attribute.itemSize;
      for (const pending of attribute.updateRanges) {
        start = Math.min(start, pending.start);
        end = Math.max(end, pending.start + pending.count);
      }
      attribute.clearUpdateRanges();
      attribute.addUpdateRange(start, end - start);
      attribute.needsUpdate = true;
    }
    for (const mesh of drawn.meshes.values()) mesh.geometry.boundingSphere!.copy(chunk.sphere);
    chunk.rewritten = null;
  }
  for (const variant of HALO_VARIANTS) {
    const shown = chunk.shown.get(variant);
    let mesh = drawn.meshes.get(variant);
    if (!shown || shown.count === 0) {
      if (mesh) mesh.visible = false;
      continue;
    }
    if (!mesh) {
      const geometry = new BufferGeometry();
      for (const [name, attribute] of drawn.attributes) geometry.setAttribute(name, attribute);
      geometry.setIndex(new BufferAttribute(shown.indices, 1));
      geometry.boundingSphere = chunk.sphere.clone();
      mesh = new Mesh(geometry, materials.get(variant)!);
      mesh.raycast = () => {};
      // Widths change with the zoom in the shader; bounds would never hold.
      mesh.frustumCulled = false;
      drawn.meshes.set(variant, mesh);
      drawn.versions.set(variant, shown.version);
      root.add(mesh);
    } else if (drawn.versions.get(variant) !== shown.version) {
      const index = mesh.geometry.index!;
      // The kind's list became the chunk's own, or its own again: the same length, so the same buffer.
      if (index.array !== shown.indices) index.array = shown.indices;
      index.clearUpdateRanges();
      index.addUpdateRange(0, shown.count);
      index.needsUpdate = true;
      drawn.versions.set(variant, shown.version);
    }
    mesh.geometry.setDrawRange(0, shown.count);
    mesh.visible = true;
  }
}

/**
 * Brings the chunks to the request and their meshes under `root` to the
 * chunks: those of chunks gone or laid out anew dropped, those of chunks
 * changed made or handed what changed. True when the drawing changed.
 */
export function drawHalos(
  halos: HaloChunks,
  request: HaloRequest,
  meshes: Map<number, DrawnChunk>,
  materials: ReadonlyMap<HaloVariant, MeshBasicMaterial>,
  root: Group,
): boolean {
  const changed = halos.update(request);
  let dropped = false;
  for (const [index, chunk] of meshes) {
    if (halos.chunks.get(index) === chunk.chunk) continue;
    dropChunk(chunk, root);
    meshes.delete(index);
    dropped = true;
  }
  for (const chunk of changed) {
    let chunkMeshes = meshes.get(chunk.index);
    if (!chunkMeshes) meshes.set(chunk.index, (chunkMeshes = drawChunk(chunk)));
    showChunk(chunkMeshes, materials, root);
  }
  return dropped || changed.size > 0;
}

/** How long the tracks stay unchanged before the halos are laid out ahead. */
const SETTLE_MS = 300;

/**
 * How long a slice of that work waits for an idle moment. A view that keeps
 * drawing on a slow graphics path may never give one, and the first large
 * selection would then lay out every chunk itself: past this wait the slice
 * runs anyway, a few milliseconds long, as under the timer below.
 */
const IDLE_WAIT_MS = 50;

// Idle callbacks where the browser has them (WebKit has not): else a short timer.
type IdleHandle = number | ReturnType<typeof setTimeout>;
const idle = (run: (deadline?: IdleDeadline) => void): IdleHandle =>
  typeof requestIdleCallback === 'function' ? requestIdleCallback(run, { timeout: IDLE_WAIT_MS }) : setTimeout(run, IDLE_WAIT_MS);
const cancelIdle = (handle: IdleHandle): void =>
  typeof cancelIdleCallback === 'function' ? cancelIdleCallback(handle as number) : clearTimeout(handle as ReturnType<typeof setTimeout>);

/**
 * Lays out the chunks of `all` that nothing is drawn from yet in idle time, a
 * chunk or a few milliseconds at a time, once the tracks have settled (a
 * burst of pushes asks once); returns what calls it off.
 */
export function prepareAhead(halos: HaloChunks, all: Record<string, TrackInstance>, infra: Parameters<HaloChunks['prepare']>[1], scale: Scale | null): () => void {
  let handle: IdleHandle | null = null;
  const step = (deadline?: IdleDeadline) => {
    handle = null;
    const start = performance.now();
    const more = () => (deadline && !deadline.didTimeout ? deadline.timeRemaining() > 2 : performance.now() - start < 4);
    if (halos.prepare(all, infra, scale, more)) handle = idle(step);
  };
  const settled = setTimeout(() => (handle = idle(step)), SETTLE_MS);
  return () => {
    clearTimeout(settled);
    if (handle !== null) cancelIdle(handle);
  };
}

/** What the halos were last brought to. */
interface Followed {
  all: Record<string, TrackInstance>;
  infra: CatalogueShapes;
  scale: Scale | null;
  wanted: HaloKinds;
  hidden: ReadonlySet<number>;
}

/**
 * Keeps the halos of `root` up to date with the stores from their listeners,
 * not from a render: a push of a track, a new selection or hover, a level
 * hidden or shown lays out and marks what changed (and lays out the rest
 * ahead) without rendering the view. Returns what stops it.
 */
export function followHalos(
  halos: HaloChunks,
  meshes: Map<number, DrawnChunk>,
  materials: ReadonlyMap<HaloVariant, MeshBasicMaterial>,
  root: Group,
  invalidate: () => void,
): () => void {
  let last: Followed | null = null;
  // The kinds asked for, kept while the selection, the preview and the hover are.
  let kinds: { selected: ReadonlySet<number>; preview: readonly number[]; hovered: number | null; wanted: HaloKinds } | null = null;
  let stopAhead: (() => void) | null = null;
  const follow = () => {
    const mirror = projectStore.store.getState();
    const edit = useEditStore.getState();
    const all = mirror.infra.tracks.entities as Record<string, TrackInstance>;
    const infra = catalogueShapes(mirror);
    const scale = (edit.projectMetadata?.scale ?? null) as Scale | null;
    const { hiddenIds: hidden } = shownTracks(mirror, useLevelView.getState().hiddenLevelIds);
    // The rails' looks are drawn from the same set of the selected tracks.
    const selected = selectedTrackSet(edit.selectedTrackIds, edit.selection);
    const preview = edit.boxPreviewTrackIds;
    const hovered = edit.appMode === 'Edit' && selectCreationMode(edit) === null ? hoveredIdOf(edit, 'track') : null;
    if (!kinds || kinds.selected !== selected || kinds.preview !== preview || kinds.hovered !== hovered) {
      kinds = { selected, preview, hovered, wanted: haloKinds(selected, preview, hovered) };
    }
    const { wanted } = kinds;
    if (last && last.all === all && last.infra === infra && last.scale === scale && last.wanted === wanted && last.hidden === hidden) return;
    const ahead = !last || last.all !== all || last.infra !== infra || last.scale !== scale;
    last = { all, infra, scale, wanted, hidden };

    if (drawHalos(halos, last, meshes, materials, root)) invalidate();
    if (ahead) {
      stopAhead?.();
      stopAhead = prepareAhead(halos, all, infra, scale);
    }
  };
  // A full read is taken at the end of its task, with the scale set after it (as the track meshes take it).
  const following = mirrorFollower(follow);
  follow();
  const stops = [projectStore.store.subscribe(following.mirror), useLevelView.subscribe(following.other), useEditStore.subscribe(following.other)];
  return () => {
    following.stop();
    stops.forEach((stop) => stop());
    stopAhead?.();
  };
}

export function TrackHalos({ dark }: { dark: boolean }) {
  const invalidate = useThree((state) => state.invalidate);
  useWarmPrograms(HALO_PROGRAMS, true);

  const root = useMemo(() => new Group(), []);
  const uniforms = useMemo(haloUniforms, []);
  const materials = useMemo(() => new Map(HALO_VARIANTS.map((variant) => [variant, haloMaterial('#000000', uniforms)] as const)), [uniforms]);
  const halos = useMemo(() => new HaloChunks(), []);
  const drawn = useRef(new Map<number, DrawnChunk>());

  useLayoutEffect(() => {
    const table = dark ? TRACK_HALO_DARK : TRACK_HALO_LIGHT;
    for (const [variant, material] of materials) material.color.set(table[variant]);
    invalidate();
  }, [materials, dark, invalidate]);

  // The tracks, the levels shown and what carries a halo, straight from the stores: neither a push nor a
  // selection renders the halos.
  useLayoutEffect(() => followHalos(halos, drawn.current, materials, root, invalidate), [halos, materials, root, invalidate]);

  useEffect(
    () => () => {
      for (const chunk of drawn.current.values()) dropChunk(chunk, root);
      drawn.current.clear();
      halos.clear();
      for (const material of materials.values()) material.dispose();
    },
    [halos, materials, root],
  );

  useFrame((state) => setHaloCamera(uniforms, state.camera, state.size.height));
  return <primitive object={root} />;
}
