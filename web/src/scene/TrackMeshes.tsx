// The rails and sleepers of every track, drawn from the shared instance
// chunks. Tracks are rebuilt when their mirrored record changes (the mirror is
// copy-on-write, so a changed record is a new object) and recoloured when the
// selection, the hover, a turnout's path or the theme changes.

import { addAfterEffect, useFrame, useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { BoxGeometry, InstancedBufferAttribute, InstancedMesh, MeshStandardMaterial } from 'three';
import type { Scale, TrackInstance } from '../bridge/types';
import { useCatalogueView } from '../stores/catalogue';
import { useEditStore } from '../stores/editStore';
import { useProjectStore } from '../stores/projectStore';
import { markSceneDrawn } from '../stores/viewStore';
import { instanceLook, type TrackColouring } from './trackColours';
import { InstanceChunks, trackInstances, type Chunk } from './trackInstances';
import { sceneTiming } from './probe';
import { useVisibleTracks } from './useVisibleTracks';

// One unit box for every chunk: each instance's matrix carries its size.
const UNIT_BOX = new BoxGeometry(1, 1, 1);

/**
 * A sleeper is a box without its bottom face, which lies on the ground and is
 * never seen: a sixth fewer triangles on the most numerous boxes. (A box's
 * faces are +x, −x, +y, −y, +z, −z, six indices each.)
 */
const SLEEPER_BOX = (() => {
  const box = new BoxGeometry(1, 1, 1);
  box.setIndex(Array.from(box.index!.array).slice(0, 30));
  box.clearGroups();
  return box;
})();

/** The per-instance glow attribute (linear r, g, b, intensity included). */
const GLOW_ATTRIBUTE = 'instanceGlow';

/**
 * A standard material whose emissive light comes from each instance's glow
 * rather than from the material, so one draw call can hold brass rails and a
 * turnout path glowing in the highlight colour.
 */
function instanceGlowMaterial(parameters: ConstructorParameters<typeof MeshStandardMaterial>[0]): MeshStandardMaterial {
  const material = new MeshStandardMaterial(parameters);
  material.onBeforeCompile = (shader) => {
    shader.vertexShader = shader.vertexShader
      .replace('#include <common>', `#include <common>\nattribute vec3 ${GLOW_ATTRIBUTE};\nvarying vec3 vInstanceGlow;`)
      .replace('#include <color_vertex>', `#include <color_vertex>\nvInstanceGlow = ${GLOW_ATTRIBUTE};`);
    shader.fragmentShader = shader.fragmentShader
      .replace('#include <common>', '#include <common>\nvarying vec3 vInstanceGlow;')
      .replace('vec3 totalEmissiveRadiance = emissive;', 'vec3 totalEmissiveRadiance = vInstanceGlow;');
  };
  material.customProgramCacheKey = () => GLOW_ATTRIBUTE;
  return material;
}

function makeMaterials() {
  // The instance colour multiplies the base colour, so the base is white.
  return {
    rail: instanceGlowMaterial({ color: '#ffffff', metalness: 0.4, roughness: 0.6 }),
    sleeper: instanceGlowMaterial({ color: '#ffffff', roughness: 0.9 }),
  };
}

function isTurnout(track: TrackInstance, definitions: Record<string, { track_type: string }>): boolean {
  return typeof track.definition === 'number' && definitions[String(track.definition)]?.track_type === 'Turnout';
}

/** The user-timing mark left when a full read's tracks are first all on screen. */
export const SCENE_DRAWN_MARK = 'ferrovanta:scene-drawn';

export function TrackMeshes({ dark }: { dark: boolean }) {
  const { tracks } = useVisibleTracks();
  const infra = useCatalogueView();
  const snapshot = useProjectStore((state) => state.snapshotVersion ?? 0);
  const catalogueIn = useProjectStore((state) => state.infra.definitions !== undefined);
  const projectScale = useEditStore((state) => (state.projectMetadata?.scale ?? null) as Scale | null);
  const selectedIds = useEditStore((state) => state.selectedTrackIds);
  const selection = useEditStore((state) => state.selection);
  const hovered = useEditStore((state) => state.hoveredSelection);
  const invalidate = useThree((state) => state.invalidate);

  const colouring = useRef<TrackColouring>({ dark, selected: new Set(), hovered: null, activeTurnoutPaths: new Map() });
  // A new catalogue or project scale reshapes every track: start over. `built`
  // holds the record each track's boxes were made from.
  const { chunks, built, mounted } = useMemo(
    () => ({
      chunks: new InstanceChunks(instanceLook(() => colouring.current)),
      built: new Map<number, TrackInstance>(),
      mounted: new Set<string>(),
    }),
    [infra.definitions, infra.paths, infra.ports, projectScale],
  );
  // The full read whose tracks are in the chunks; -1 before the catalogue.
  const builtFor = useRef(-1);
  const reported = useRef(-1);
  const [, setLayoutVersion] = useState(0);

  // Colours first, so that boxes built below take the current ones.
  const turnoutPaths = useMemo(() => {
    const paths = new Map<number, number>();
    for (const track of Object.values(tracks)) if (isTurnout(track, infra.definitions)) paths.set(track.id, track.active_path_id);
    return paths;
  }, [tracks, infra.definitions]);
  const selected = useMemo(() => {
    const ids = new Set<number>(selectedIds);
    if (selection?.type === 'track' && typeof selection.id === 'number') ids.add(selection.id);
    return ids;
  }, [selectedIds, selection]);
  const hoveredTrack = hovered?.type === 'track' && typeof hovered.id === 'number' ? hovered.id : null;

  useLayoutEffect(() => {
    colouring.current = { dark, selected, hovered: hoveredTrack, activeTurnoutPaths: turnoutPaths };
    chunks.recolour();
    invalidate();
  }, [chunks, dark, selected, hoveredTrack, turnoutPaths, invalidate]);

  useLayoutEffect(() => {
    const seen = built;
    let rewritten = false;
    const keys = new Set(chunks.chunks.keys());
    for (const [key, track] of Object.entries(tracks)) {
      const id = Number(key);
      if (seen.get(id) === track) continue;
      seen.set(id, track);
      rewritten = true;
      const boxes = trackInstances(track, infra, projectScale);
      if (boxes) chunks.set(boxes);
      else chunks.remove(id);
    }
    for (const id of [...seen.keys()]) {
      if (!Object.hasOwn(tracks, String(id))) {
        seen.delete(id);
        chunks.remove(id);
      }
    }
    // New or dropped chunks change the meshes mounted; rewrites in place do not.
    const now = [...chunks.chunks.keys()];
    if (now.length !== keys.size || now.some((key) => !keys.has(key))) setLayoutVersion((v) => v + 1);
    builtFor.current = catalogueIn ? snapshot : -1;
    if (rewritten) sceneTiming.tracksRewrittenAt = performance.now();
    invalidate();
  }, [chunks, built, tracks, infra, projectScale, invalidate, catalogueIn, snapshot]);

  // After a frame: once every chunk of the read's tracks is mounted and
  // uploaded, the scene is drawn (the loading note goes, the benchmark's clock stops).
  useEffect(
    () =>
      addAfterEffect(() => {
        if (builtFor.current < 1 || builtFor.current === reported.current) return;
        if (mounted.size !== chunks.chunks.size) return;
        for (const chunk of chunks.chunks.values()) if (chunk.dirty !== null || !mounted.has(chunk.key)) return;
        const version = builtFor.current;
        reported.current = version;
        performance.mark(SCENE_DRAWN_MARK, { detail: { snapshot: version } });
        markSceneDrawn(version);
      }),
    [chunks, mounted],
  );

  const materials = useMemo(() => makeMaterials(), []);
  useEffect(() => () => Object.values(materials).forEach((m) => m.dispose()), [materials]);

  return (
    <group>
      {[...chunks.chunks.values()].map((chunk) => (
        <ChunkMesh key={chunk.key} chunkKey={chunk.key} material={materials[chunk.material]} chunks={chunks} mounted={mounted} />
      ))}
    </group>
  );
}

/**
 * One chunk, one draw call. Its buffers are the chunk's own arrays: a rewrite
 * only marks them, and the next frame uploads what was marked.
 */
function ChunkMesh({
  chunkKey,
  material,
  chunks,
  mounted,
}: {
  chunkKey: string;
  material: MeshStandardMaterial;
  chunks: InstanceChunks;
  mounted: Set<string>;
}) {
  const mesh = useMemo(() => {
    // A box of its own (24 corners), since the chunk's glows are attributes of its geometry.
    const sleepers = chunkKey.startsWith('sleeper');
    const m = new InstancedMesh((sleepers ? SLEEPER_BOX : UNIT_BOX).clone(), material, 0);
    // Sleepers, flat on the ground, cast no shadow worth the shadow pass; rails do.
    m.castShadow = !sleepers;
    m.receiveShadow = true;
    return m;
  }, [material, chunkKey]);
  useEffect(
    () => () => {
      mesh.geometry.dispose();
      mesh.dispose();
    },
    [mesh],
  );
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => {
    mounted.add(chunkKey);
    invalidate();
    return () => {
      mounted.delete(chunkKey);
    };
  }, [mounted, chunkKey, invalidate]);
  useFrame(() => {
    const chunk = chunks.chunks.get(chunkKey);
    if (chunk) upload(mesh, chunk);
  });
  return <primitive object={mesh} />;
}

function upload(mesh: InstancedMesh, chunk: Chunk): void {
  if (mesh.instanceMatrix.array !== chunk.matrices) {
    mesh.instanceMatrix = new InstancedBufferAttribute(chunk.matrices, 16);
    mesh.instanceColor = new InstancedBufferAttribute(chunk.colours, 3);
    mesh.geometry.setAttribute(GLOW_ATTRIBUTE, new InstancedBufferAttribute(chunk.glows, 3));
    mesh.count = chunk.count;
    chunk.dirty = 'all';
  }
  if (chunk.dirty === null) return;
  const colours = [mesh.instanceColor!, mesh.geometry.getAttribute(GLOW_ATTRIBUTE) as InstancedBufferAttribute];
  if (chunk.dirty !== 'all') {
    mesh.instanceMatrix.addUpdateRange(chunk.dirty.start * 16, chunk.dirty.count * 16);
    for (const attribute of colours) attribute.addUpdateRange(chunk.dirty.start * 3, chunk.dirty.count * 3);
  }
  mesh.instanceMatrix.needsUpdate = true;
  for (const attribute of colours) attribute.needsUpdate = true;
  mesh.computeBoundingSphere();
  chunk.dirty = null;
}
