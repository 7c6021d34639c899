// Track structures in the layout view: keeps the structures engine fed with
// the shown tracks, the stored choices, the water and the relief; draws the
// decks, piers, arches and portals merged per kind and colour; outlines the
// selected and hovered groups, and in Edit mode with scenery shown the groups
// that draw nothing of their own (dashed grey). Hidden scenery: nothing is
// drawn, picked or rebuilt.

import { useFrame, useThree } from '@react-three/fiber';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { BufferGeometry, DoubleSide, FrontSide, Group, InstancedInterleavedBuffer, InterleavedBufferAttribute, Mesh, MeshStandardMaterial, type Material } from 'three';
import { LineMaterial, LineSegments2, LineSegmentsGeometry } from 'three-stdlib';
import { create } from 'zustand';
import type { SceneryObject } from '../../bridge/types';
import { setStructureSelection } from '../../actions/edit';
import { scaleFactor } from '../../lib/format';
import { dimensions, supportFractions, type TrackLine, type Choice, type Dimensions, type Portal, type StructureGroup } from '../../lib/structures';
import { storedChoices } from '../../lib/structurePanel';
import { useEditStore, type StructureRef } from '../../stores/editStore';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';
import { useLevelView } from '../../stores/levelView';
import { pickLayoutAhead, pickLayoutNow } from '../../scene/picking/usePickPolylines';
import { PICK_STAGE, useTracksBefore, warmStage } from '../../scene/useVisibleTracks';
import { landscapeGroups, landscapePicker, type LandscapeItem } from '../../scene/picking/landscape';
import { COLORS, fromScene, toScene, TRACK_PROFILES } from '../../scene/units';
import { compileAhead, readPrograms, useWarmPrograms, useWarmShadowPrograms, type ProgramUse } from '../../scene/warmPrograms';
import type { Scale } from '../../bridge/types';
import { terrainModel } from '../terrain/terrainModel';
import { structureEngine, trackLines, trackLinesAhead, useStructureStore } from './structureEngine';
import { BUCKETS, chainSegments, meshBucket, STRUCTURE_COLOURS, type Bucket } from './structureMeshes';
import { keptMerge, mergeOutlines, type MergedOutlines } from './outlineMerge';
import { useMadeLine } from '../../scene/KeptLine';

export const structureRef = (group: { key: string; kind: string; tracks: number[]; auto: string }): StructureRef => ({ key: group.key, kind: group.kind, tracks: group.tracks, auto: group.auto });

/** The sizes of the project's scale on the current grid. */
export function useStructureDimensions(): { dims: Dimensions; divisor: number; sleeperLength: number } {
  const scale = useEditStore((state) => state.projectMetadata?.scale ?? null) as Scale | null;
  const cell = useProjectStore((state) => Number((state.scenery?.terrain as { cell_size?: unknown } | null | undefined)?.cell_size ?? 10)) || 10;
  return useMemo(() => {
    const divisor = scaleFactor(scale);
    const sleeperLength = fromScene(TRACK_PROFILES[scale ?? 'HO']?.sleeperLength ?? TRACK_PROFILES.HO.sleeperLength);
    return { dims: dimensions(divisor, sleeperLength, cell), divisor, sleeperLength };
  }, [scale, cell]);
}

const cellOf = (state: ReturnType<typeof projectStore.store.getState>) => Number((state.scenery?.terrain as { cell_size?: unknown } | null | undefined)?.cell_size ?? 10) || 10;

// A large change's track lines are made a slice a task before the pick stage hands the engine its polylines.
warmStage(PICK_STAGE, (track) => {
  const state = projectStore.store.getState();
  if (!state.scenery?.terrain) return;
  const lines = pickLayoutAhead(track);
  if (lines) trackLinesAhead(lines, cellOf(state));
});

/** Whether structures are live: a relief, and scenery shown. */
function useStructuresLive(): boolean {
  const shown = useEditStore((state) => state.isSceneryShown);
  const hasTerrain = useProjectStore((state) => state.scenery?.terrain !== null && state.scenery?.terrain !== undefined);
  return shown && hasTerrain;
}

/**
 * Feeds the engine, in a part of its own: the track lines it follows change
 * with every push of a track, and that renders this part alone, not the
 * layer and its outlines.
 */
const NO_LINES: TrackLine[] = [];

export function StructureInputs(): null {
  const live = useStructuresLive();
  const objects = useProjectStore((state) => state.scenery?.objects?.entities) as Record<string, SceneryObject> | undefined;
  const stored = useProjectStore((state) => state.scenery?.structures);
  // The lines are followed only while the engine runs: without a relief (or with the scenery hidden) a push of a track renders no inputs.
  // The pick stage's tracks and the hidden levels make the selector anew when they change.
  const before = useTracksBefore(PICK_STAGE);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const lines = useProjectStore(
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a new selector when the lag moves on or the levels shown change
    useCallback((state: MirrorState) => (live ? trackLines(pickLayoutNow().polylines, cellOf(state)) : NO_LINES), [live, before, hidden]),
  );
  const { divisor, sleeperLength } = useStructureDimensions();
  const water = useMemo(() => Object.values(objects ?? {}).filter((o) => o.kind?.type === 'River' || o.kind?.type === 'Lake'), [objects]);
  const choices = useMemo(() => [...storedChoices(stored)], [stored]);
  useEffect(() => {
    terrainModel.divisor = divisor;
  }, [divisor]);
  useEffect(() => {
    structureEngine.setInputs({ lines, choices, water, divisor, sleeperLength });
  }, [lines, choices, water, divisor, sleeperLength]);
  useEffect(() => {
    structureEngine.setActive(live);
  }, [live]);
  useEffect(() => () => structureEngine.setActive(false), []);
  return null;
}

/** Selected groups whose key went away leave the selection. */
structureEngine.onGroups = (groups) => {
  const selected = useEditStore.getState().selectedStructures;
  if (selected.length === 0) return;
  const byKey = new Map(groups.map((g) => [g.key, g]));
  const kept = selected.filter((s) => byKey.has(s.key)).map((s) => structureRef(byKey.get(s.key)!));
  const same = kept.length === selected.length && kept.every((k, i) => k.key === selected[i].key && k.auto === selected[i].auto && String(k.tracks) === String(selected[i].tracks));
  if (!same) useEditStore.setState({ selectedStructures: kept });
};

/** World points (mm) on the first pier of a drawn bridge and on its first arch wall, just under the deck beside the pier. */
function supportPoints(group: StructureGroup, choices: readonly Choice[], d: Dimensions): { pier: number[] | null; arch: number[] | null } {
  const seg = group.kind === 'bridge' ? chainSegments(group, choices)[0] : undefined;
  const choice = seg?.choice;
  if (!seg || (choice !== 'Piers' && choice !== 'Viaduct')) return { pier: null, arch: null };
  const s = [0];
  for (let i = 1; i < seg.samples.length; i += 1) s.push(s[i - 1] + Math.hypot(seg.samples[i].x - seg.samples[i - 1].x, seg.samples[i].y - seg.samples[i - 1].y));
  const length = s[s.length - 1];
  const spacing = choice === 'Viaduct' ? d.viaductSpan : d.pierSpacing;
  const first = supportFractions(length, spacing)[0];
  if (first === undefined) return { pier: null, arch: null };
  const at = (u: number) => {
    let i = 1;
    while (i < seg.samples.length - 1 && s[i] < u) i += 1;
    const a = seg.samples[i - 1];
    const b = seg.samples[i];
    const t = Math.max(0, Math.min(1, (u - s[i - 1]) / (s[i] - s[i - 1] || 1)));
    return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t, ground: a.ground + (b.ground - a.ground) * t };
  };
  const p = at(first * length);
  const bottom = p.z - d.deckThickness;
  const beside = at(first * length + (choice === 'Viaduct' ? d.viaductPierLength : d.pierLength) / 2 + 2);
  return {
    pier: [p.x, p.y, (bottom + p.ground) / 2],
    arch: [beside.x, beside.y, beside.z - d.deckThickness - 3],
  };
}

type Drawn = { group: StructureGroup; choices: Choice[]; outlines: Float64Array[]; draws: boolean };

type ProbeGroup = { key: string; kind: string; auto: string; choices: string[]; drawn: boolean; height: number; covered: boolean; tracks: number[]; deck: number[] | null; portal: number[] | null; pier: number[] | null; arch: number[] | null; outline: number[] };

/** What the browser tests read of the groups, worked out only when read. */
function probeGroups(drawn: readonly Drawn[], portals: readonly Portal[], dims: Dimensions): ProbeGroup[] {
  return drawn.map(({ group, choices: c, outlines, draws }) => {
    const seg = chainSegments(group, c)[0] ?? group.segments[0];
    const mid = seg?.samples[Math.floor(seg.samples.length / 2)];
    const portal = portals.find((p) => p.group === group.key);
    return {
      key: group.key,
      kind: group.kind,
      auto: group.auto,
      choices: c,
      drawn: draws,
      height: group.height,
      covered: group.covered,
      tracks: group.tracks,
      deck: mid ? [mid.x, mid.y, mid.z, mid.ground] : null,
      portal: portal ? [portal.x, portal.y, portal.z, portal.top, portal.dx, portal.dy] : null,
      ...supportPoints(group, c, dims),
      outline: outlines[0] ? [...outlines[0]] : [],
    };
  });
}

let probeSource: { drawn: readonly Drawn[]; portals: readonly Portal[]; dims: Dimensions } = { drawn: [], portals: [], dims: dimensions(87, 27.5, 10) };
let probeCache: { source: typeof probeSource; groups: ProbeGroup[] } | null = null;

/** What the browser tests read of the structures: groups, choices, and a few world points (mm) on them. */
export const structureProbe = {
  get groups(): ProbeGroup[] {
    if (probeCache?.source !== probeSource) probeCache = { source: probeSource, groups: probeGroups(probeSource.drawn, probeSource.portals, probeSource.dims) };
    return probeCache.groups;
  },
  buckets: {} as Record<string, number>,
  /** The outlines drawn: group key / outline index, dashed or not, width (px) and colour. */
  outlines: [] as { key: string; dashed: boolean; width: number; color: string }[],
  version: 0,
};

/** The buckets whose meshes cast shadows: all but the inner walls. */
const castsShadow = (bucket: Bucket) => bucket !== 'inner';

export function StructuresLayer() {
  const live = useStructuresLive();
  const groups = useStructureStore((state) => state.groups);
  const portals = useStructureStore((state) => state.portals);
  const info = useStructureStore((state) => state.drawn);
  const geometries = useStructureStore((state) => state.meshes);
  const { dims } = useStructureDimensions();
  const invalidate = useThree((state) => state.invalidate);

  const drawn = useMemo((): Drawn[] => (live && info.length === groups.length ? groups.map((group, k) => ({ group, ...info[k] })) : []), [live, groups, info]);

  useEffect(() => {
    const triangles: Record<string, number> = Object.fromEntries(BUCKETS.map((b) => [b, 0]));
    for (const [key, geometry] of Object.entries(geometries)) triangles[meshBucket(key)] += (geometry.getAttribute('position')?.count ?? 0) / 3;
    structureProbe.buckets = triangles;
    invalidate();
  }, [geometries, invalidate]);

  useEffect(() => {
    probeSource = { drawn, portals, dims };
    structureProbe.version += 1;
  }, [drawn, portals, dims]);

  // Picked like scenery by their outlines; hidden scenery or no relief: nothing to pick.
  useEffect(() => {
    const items: LandscapeItem[] = drawn.map(({ group, outlines }) => ({ id: group.key, outlines: outlines.map((points) => ({ points, area: true })) }));
    landscapePicker.setGroup(STRUCTURES_GROUP, items);
    return () => landscapePicker.setGroup(STRUCTURES_GROUP, []);
  }, [drawn]);

  const materials = useMemo(
    () =>
      Object.fromEntries(
        BUCKETS.map((b) => [
          b,
          // A little of the stone's own colour keeps walls turned from the sun readable.
          // The vertices carry the shade, the material the colour.
          new MeshStandardMaterial({ color: STRUCTURE_COLOURS[b], vertexColors: true, roughness: b === 'inner' ? 1 : 0.9, metalness: 0, emissive: b === 'inner' ? '#000000' : STRUCTURE_COLOURS[b], emissiveIntensity: 0.28, side: b === 'inner' ? DoubleSide : FrontSide }),
        ]),
      ) as Record<Bucket, MeshStandardMaterial>,
    [],
  );
  useEffect(() => () => Object.values(materials).forEach((m) => m.dispose()), [materials]);
  // Linked in the background once there are structures to draw, against the scene as it is then
  // (its lights and shadows are part of a program): the first meshes drawn do not wait for it.
  useWarmPrograms(useMemo((): ProgramUse[] => (live ? BUCKETS.map((b) => [materials[b], false]) : []), [materials, live]), true);
  // And the shadow pass's for the meshes that cast (all but the inner walls; see useStagedMeshes).
  useWarmShadowPrograms(useMemo(() => (live ? BUCKETS.filter(castsShadow).map((b) => materials[b]) : []), [materials, live]));
  const meshes = useStagedMeshes(geometries, materials);

  return (
    <>
      <StructureInputs />
      {live ? (
        <group>
          <primitive object={meshes} />
          <StructureOutlines drawn={drawn} />
          <OutlinePrimers />
        </group>
      ) : null}
    </>
  );
}

const PRIMERS = mergeOutlines([[0, 0, 0, 0, 0, 0.001]]);

/**
 * Two lines never drawn, solid and dashed as the outlines are: their programs
 * are linked in the background when the structures come in, not by the frame
 * that first outlines a group (which waits for the link).
 */
function OutlinePrimers() {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  const primers = useRef<Group>(null);
  useEffect(() => {
    const group = primers.current;
    if (!group || typeof gl.compileAsync !== 'function') return;
    const materials = group.children.map((line) => (line as Mesh).material as Material);
    // A fat line keys its program anew once its first compile has written its defines: compiled again, that one is ready too.
    compileAhead(gl, group, camera, scene, materials)
      .then(() => readPrograms(gl, materials))
      .catch(() => undefined);
  }, [gl, scene, camera]);
  return (
    <group ref={primers} visible={false}>
      <OutlineLine merged={PRIMERS} look={LOOKS.selected} />
      <OutlineLine merged={PRIMERS} look={LOOKS.dashed} />
    </group>
  );
}

/**
 * Bytes of new meshes handed to the GPU per frame. A software renderer holds
 * a larger upload until the frame it is drawing is done, so the meshes of a
 * whole rebuild go up a few at a time.
 */
const UPLOAD_BYTES_PER_FRAME = 1 << 19;

/** Meshes waiting for their turn to be drawn: work under way for the test hook. */
export const structureUploads = { pending: 0 };

const UPLOADED = ['position', 'normal', 'color'];

const meshBytes = (geometry: BufferGeometry) => {
  let bytes = 0;
  for (const name of UPLOADED) bytes += (geometry.getAttribute(name)?.array as ArrayBufferView | undefined)?.byteLength ?? 0;
  return bytes;
};

/** Geometries that left the view, disposed in a task after the frame that dropped them: freeing their buffers is no part of drawing it. */
const leaving: BufferGeometry[] = [];
let leavingTimer: ReturnType<typeof setTimeout> | null = null;
function disposeSoon(geometry: BufferGeometry): void {
  leaving.push(geometry);
  leavingTimer ??= setTimeout(() => {
    leavingTimer = null;
    for (const g of leaving.splice(0)) g.dispose();
  }, 0);
}

/**
 * The merged meshes in a group of their own, following the engine's: each
 * frame, before it is drawn, the meshes gone leave and new ones come in up to
 * the frame's upload budget (at least one). A replaced mesh shows until its
 * successor comes in; a geometry is disposed once it leaves the view (in the
 * next task).
 */
function useStagedMeshes(target: Record<string, BufferGeometry>, materials: Record<Bucket, MeshStandardMaterial>): Group {
  const invalidate = useThree((state) => state.invalidate);
  const staged = useMemo(() => {
    const group = new Group();
    group.scale.setScalar(toScene(1));
    return { group, shown: new Map<string, Mesh>() };
  }, []);
  const wanted = useMemo(() => new Set(Object.values(target)), [target]);
  const pending = () => {
    let n = 0;
    // Walked by key, each frame: no list of the meshes' entries is made.
    for (const key in target) if (staged.shown.get(key)?.geometry !== target[key]) n += 1;
    for (const key of staged.shown.keys()) if (!(key in target)) n += 1;
    return n;
  };
  useEffect(() => {
    structureUploads.pending = pending();
    invalidate();
  });
  useFrame(() => {
    const { group, shown } = staged;
    const drop = (mesh: Mesh) => {
      if (!wanted.has(mesh.geometry)) disposeSoon(mesh.geometry);
    };
    for (const [key, mesh] of shown) {
      if (key in target) continue;
      group.remove(mesh);
      drop(mesh);
      shown.delete(key);
    }
    let budget = UPLOAD_BYTES_PER_FRAME;
    let first = true;
    for (const key in target) {
      const geometry = target[key];
      const mesh = shown.get(key);
      if (mesh?.geometry === geometry) continue;
      const bytes = meshBytes(geometry);
      if (!first && bytes > budget) continue;
      first = false;
      budget -= bytes;
      if (mesh) {
        drop(mesh);
        mesh.geometry = geometry;
        continue;
      }
      const b = meshBucket(key);
      const created = new Mesh(geometry, materials[b]);
      created.castShadow = castsShadow(b);
      created.receiveShadow = true;
      shown.set(key, created);
      group.add(created);
    }
    structureUploads.pending = pending();
    if (structureUploads.pending > 0) invalidate();
  });
  useEffect(
    () => () => {
      for (const mesh of staged.shown.values()) mesh.geometry.dispose();
      staged.shown.clear();
      staged.group.clear();
    },
    [staged],
  );
  return staged.group;
}

const sameValues = (a: ArrayLike<number>, b: ArrayLike<number>) => {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
};

type Look = { color: string; width: number; dashed: boolean; opacity: number };

/** The outlines' looks, in the order they are drawn: the selection over the rest. */
const LOOKS = {
  dashed: { color: '#9ca3af', width: 1.5, dashed: true, opacity: 0.7 },
  hovered: { color: COLORS.SELECTION, width: 1.5, dashed: false, opacity: 1 },
  selected: { color: COLORS.SELECTION, width: 2.5, dashed: false, opacity: 1 },
} satisfies Record<string, Look>;

type LookName = keyof typeof LOOKS;
const LOOK_NAMES = Object.keys(LOOKS) as LookName[];

/**
 * Selected (2.5 px) and hovered (1.5 px) groups in the selection colour; in
 * Edit mode with scenery shown, undrawn groups dashed grey. The outlines of
 * one look are one fat line (one geometry, one draw), each outline's dashes
 * its own. Rendered again only for new groups (or a new selection, hover or
 * mode), not with the layer: each render weighs every group's outlines, and
 * the layer renders with every change of the tracks' polylines.
 */
const StructureOutlines = memo(function StructureOutlines({ drawn }: { drawn: Drawn[] }) {
  const selected = useEditStore((state) => state.selectedStructures);
  const hovered = useStructureHover((state) => state.hovered);
  const edit = useEditStore((state) => state.appMode === 'Edit' && state.isSceneryShown);
  const selectedKeys = useMemo(() => new Set(selected.map((s) => s.key)), [selected]);
  // Each outline's points stay the same array while its values do, and each look's line its geometry while its outlines stay.
  const kept = useRef(new Map<string, { outline: Float64Array; points: number[] }>());
  const merges = useMemo(() => Object.fromEntries(LOOK_NAMES.map((name) => [name, keptMerge()])) as Record<LookName, ReturnType<typeof keptMerge>>, []);
  const next = new Map<string, { outline: Float64Array; points: number[] }>();
  const parts: Record<LookName, number[][]> = { dashed: [], hovered: [], selected: [] };
  const probed: (typeof structureProbe)['outlines'] = [];
  for (const d of drawn) {
    const isSelected = selectedKeys.has(d.group.key);
    const isHovered = !isSelected && hovered === d.group.key;
    const dashed = !isSelected && !isHovered && edit && !d.draws;
    if (!isSelected && !isHovered && !dashed) continue;
    const name: LookName = isSelected ? 'selected' : isHovered ? 'hovered' : 'dashed';
    const look = LOOKS[name];
    d.outlines.forEach((outline, k) => {
      const key = `${d.group.key}/${k}`;
      let entry = kept.current.get(key);
      if (!entry || !sameValues(entry.outline, outline)) {
        const points: number[] = [];
        for (let i = 0; i < outline.length; i += 3) points.push(toScene(outline[i]), toScene(outline[i + 1]), toScene(outline[i + 2] + 0.8));
        if (points.length > 0) points.push(points[0], points[1], points[2]);
        entry = { outline, points };
      }
      next.set(key, entry);
      parts[name].push(entry.points);
      probed.push({ key, dashed: look.dashed, width: look.width, color: look.color });
    });
  }
  kept.current = next;
  structureProbe.outlines = probed;
  return (
    <>
      {LOOK_NAMES.map((name) => (
        <OutlineLine key={name} merged={merges[name](parts[name])} look={LOOKS[name]} />
      ))}
    </>
  );
});

/**
 * Outlines of one look as one wide line over everything. Its line and
 * material stay while it is mounted and only its geometry follows new
 * outlines: a material disposed at each change would let the renderer drop
 * the lines' shader program and compile it again, which a software renderer
 * takes long over. With no outlines it is not drawn.
 */
function OutlineLine({ merged, look }: { merged: MergedOutlines; look: Look }) {
  const size = useThree((state) => state.size);
  const line = useMadeLine(() => {
    const made = new LineSegments2(new LineSegmentsGeometry(), new LineMaterial({ transparent: true, depthTest: false, dashSize: 0.06, gapSize: 0.05 }));
    made.renderOrder = 30;
    return made;
  });
  useLayoutEffect(() => {
    const geometry = new LineSegmentsGeometry();
    if (merged.distances.length > 0) {
      geometry.setPositions(merged.segments);
      const distances = new InstancedInterleavedBuffer(merged.distances, 2, 1);
      geometry.setAttribute('instanceDistanceStart', new InterleavedBufferAttribute(distances, 1, 0));
      geometry.setAttribute('instanceDistanceEnd', new InterleavedBufferAttribute(distances, 1, 1));
    }
    line.visible = merged.distances.length > 0;
    line.geometry.dispose();
    line.geometry = geometry;
  }, [line, merged]);
  const { color, width, opacity, dashed } = look;
  useLayoutEffect(() => {
    const material = line.material;
    material.color.set(color);
    material.linewidth = width;
    material.opacity = opacity;
    material.dashed = dashed;
    if (dashed !== 'USE_DASH' in material.defines) {
      if (dashed) material.defines.USE_DASH = '';
      else delete material.defines.USE_DASH;
      material.needsUpdate = true;
    }
    material.resolution.set(size.width, size.height);
  }, [line, color, width, opacity, dashed, size]);
  return <primitive object={line} />;
}

/** The structure group under the pointer (its key). */
export const useStructureHover = create<{ hovered: string | null }>(() => ({ hovered: null }));

export const STRUCTURES_GROUP = 'structures';

landscapeGroups.set(STRUCTURES_GROUP, {
  select: (id, toggle) => void pickStructure(String(id), toggle),
  hover: (id) => {
    const hovered = id === null ? null : String(id);
    if (useStructureHover.getState().hovered !== hovered) useStructureHover.setState({ hovered });
  },
});

/** A click on a structure: alone, or Shift to add or remove it. */
export async function pickStructure(key: string, shift: boolean): Promise<void> {
  const group = useStructureStore.getState().groups.find((g) => g.key === key);
  if (!group) return;
  const selected = useEditStore.getState().selectedStructures;
  if (!shift) {
    await setStructureSelection([structureRef(group)]);
    return;
  }
  const has = selected.some((s) => s.key === key);
  await setStructureSelection(has ? selected.filter((s) => s.key !== key) : [...selected, structureRef(group)]);
}
