// The network drawn over the track: block strips in their states with the
// block names, sensor strips, the joints (and the faulty ones, throbbing) and
// the ripple of a switched turnout. Geometry is merged per block and per
// sensor; materials are shared by look.

import { useFrame, useThree } from '@react-three/fiber';
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import {
  BufferAttribute,
  BufferGeometry,
  CanvasTexture,
  CircleGeometry,
  DoubleSide,
  Group,
  InstancedMesh,
  LinearFilter,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  CatmullRomCurve3,
  ConeGeometry,
  Quaternion,
  RingGeometry,
  Sphere,
  SphereGeometry,
  TubeGeometry,
  Vector3,
  type Camera,
  type Material,
} from 'three';
import type { Block, PortReference, Scale, TrackInstance } from '../bridge/types';
import { catalogueShapes, catalogueView, useCatalogueShapes, type CatalogueView } from '../stores/catalogue';
import { editingBlockIdOf, editingSensorIdOf, hoveredIdOf, useEditStore, type Selection, type SelectionKind } from '../stores/editStore';
import { activePulses, TURNOUT_PULSE_MS } from '../stores/live';
import { projectStore, useProjectStore, type MirrorState } from '../stores/projectStore';
import { useLevelView } from '../stores/levelView';
import { useViewStore } from '../stores/viewStore';
import type { RibbonBuffers } from './geometry/ribbon';
import { blockStripGlow, faultyMarkerFrame, pulseFrame, pulseSize, sensorStripGlow, type Glow } from './geometry/styles';
import { drawnTrack, shapeKey } from './drawnTracks';
import { keptMarkerRadius, markerGeometry, markerLevels, type MarkerLevel } from './markerDetail';
import { useLiveFrame } from './live';
import { blockStrip, isSensorSegment, nameBand, NAME_TEXTURE_HEIGHT, sensorStrip, type SensorSegment } from './strips';
import { RouteTubeCache, travelRouteTubes, type TravelTubes } from './routeTubes';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import { unitsPerPixel } from './geometry/overlays';
import { COLORS, HEIGHTS } from './units';
import { coalesceRanges } from './uploadRanges';
import { JOINT_STAGE, NAME_STAGE, NETWORK_STAGE, SENSOR_STAGE, shownTracks, tracksBeforeShown, useTracksBefore, useVisibleTracksOf, warmStage, type ShownTracks } from './useVisibleTracks';
import { keptTracksUnder } from './tracksUnder';
import { KeptGeometries } from './keptGeometries';
import { lookMaterial, looksOf, setLooks } from './lookMaterial';
import { MergedStripMesh } from './mergedStrips';
import { useWarmPrograms, type ProgramUse } from './warmPrograms';
import { ATLAS_SIZE, atlasUv, ShelfPacker, type AtlasSlot } from './nameAtlas';
import { changedKeys } from './trackDelta';
import { keptJointMarks, pointMoves, portsAhead, portWorld, writeMarkerMatrices, writeMarkersAt } from './joints';

type Catalogue = CatalogueView;
/** The catalogue's parts that shape a track: all a strip is made from. */
type Shapes = Pick<Catalogue, 'definitions' | 'paths' | 'ports'>;

const materials = new Map<string, MeshStandardMaterial>();

/** One material per look, shared by every strip that has it. */
function glowMaterial(glow: Glow): MeshStandardMaterial {
  const key = `${glow.color}:${glow.intensity}`;
  let material = materials.get(key);
  if (!material) {
    material = new MeshStandardMaterial({ color: glow.color, emissive: glow.color, emissiveIntensity: glow.intensity, roughness: 0.8 });
    materials.set(key, material);
  }
  return material;
}

export function toGeometry(buffers: RibbonBuffers | null, uvs?: Float32Array): BufferGeometry | null {
  if (!buffers) return null;
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(buffers.positions, 3));
  if (uvs) geometry.setAttribute('uv', new BufferAttribute(uvs, 2));
  geometry.setIndex(new BufferAttribute(buffers.indices, 1));
  geometry.computeVertexNormals();
  return geometry;
}

/** Geometries kept per key across renders (see keptGeometries.ts), all disposed with the view. */
function useKept<K>(): KeptGeometries<K> {
  const kept = useMemo(() => new KeptGeometries<K>(), []);
  useEffect(() => () => kept.dispose(), [kept]);
  return kept;
}

/** The id of the selected thing of one kind: a selection of anything else reads null, and renders no strip of this kind. */
const selectedIdOf = (selection: Selection | null, type: SelectionKind): number | null => (selection?.type === type ? (selection.id as number) : null);

function useProjectScale(): Scale | null {
  return useEditStore((state) => (state.projectMetadata?.scale ?? null) as Scale | null);
}

export function BlockStrips() {
  const infra = useCatalogueShapes();
  const scale = useProjectScale();
  const trackToBlock = useProjectStore((state) => state.infra.trackToBlock);
  const blocks = useProjectStore((state) => state.infra.blocks.entities) as Record<string, Block>;
  const editing = useEditStore((state) => editingBlockIdOf(state.flow));
  const selectedBlock = useEditStore((state) => selectedIdOf(state.selection, 'block'));
  const hoveredBlock = useEditStore((state) => hoveredIdOf(state, 'block'));

  const kept = useKept<number>();
  // The tracks of each block, read again only when the table changes (not on a push of a track).
  const byBlock = useMemo(() => {
    const out = new Map<number, number[]>();
    for (const [track, block] of Object.entries(trackToBlock ?? {})) {
      if (typeof block !== 'number') continue;
      let ids = out.get(block);
      if (!ids) {
        ids = [];
        out.set(block, ids);
      }
      ids.push(Number(track));
    }
    return out;
  }, [trackToBlock]);
  // The same map while no track of a block changed: a push of another track renders no strip.
  const ofBlocks = useMemo(() => keptTracksUnder(tracksUnder(byBlock, (ids) => ids)), [byBlock]);
  const tracks = useVisibleTracksOf(NETWORK_STAGE, ofBlocks);
  // A catalogue view that only brings new motors or joints shapes nothing again.
  const shapes = shapeKey(infra);
  const geometries = useMemo(() => blockStripParts(kept, byBlock, tracks, infra, scale), [kept, byBlock, tracks, shapes, scale]);
  useEffect(() => kept.flush(), [kept, geometries]);

  // The strips drawn: all but the block being redefined.
  const parts = useMemo(() => {
    const out = new Map<number, BufferGeometry>();
    for (const [id, geometry] of geometries) if (blocks[String(id)] && id !== editing) out.set(id, geometry);
    return out;
  }, [geometries, blocks, editing]);
  const lookOf = useCallback(
    (id: number) => {
      const block = blocks[String(id)];
      return blockLook(
        block?.occupied === true,
        block?.reserved_by !== null && block?.reserved_by !== undefined,
        selectedBlock === id,
        hoveredBlock === id,
      );
    },
    [blocks, selectedBlock, hoveredBlock],
  );

  return (
    <group>
      <MergedStripMesh parts={parts} lookOf={lookOf} material={BLOCK_STRIP_MATERIAL} receiveShadow />
      <BlockNames blocks={blocks} infra={infra} editing={editing} />
    </group>
  );
}

/**
 * Each block's strip: the kept one while its tracks are the same records and
 * the catalogue's shaping parts and the scale are the same, else a new one.
 */
export function blockStripParts(
  kept: KeptGeometries<number>,
  byBlock: ReadonlyMap<number, number[]>,
  tracks: Record<string, TrackInstance>,
  infra: Shapes,
  scale: Scale | null,
): Map<number, BufferGeometry> {
  const shapes = shapeKey(infra);
  const under = tracksUnder(byBlock, (ids) => ids);
  return kept.takeOver(
    tracks,
    [byBlock, shapes, scale],
    (key) => under.has(key),
    () => [...byBlock].map(([block, ids]) => [block, [shapes, scale, ...ids, ...ids.map((id) => tracks[String(id)])]] as const),
    (block) => toGeometry(blockStrip(byBlock.get(block)!, tracks, infra, scale)),
  );
}

/**
 * Each sensor's strip: the kept one while its stretches, the records of
 * their tracks, the catalogue's shaping parts and the scale are the same.
 */
export function sensorStripParts(
  kept: KeptGeometries<number>,
  lists: ReadonlyMap<number, SensorSegment[]>,
  segments: Record<string, unknown> | null | undefined,
  tracks: Record<string, TrackInstance>,
  infra: Shapes,
  scale: Scale | null,
): Map<number, BufferGeometry> {
  const shapes = shapeKey(infra);
  const under = tracksUnder(lists, (list) => list.map(([track]) => track));
  return kept.takeOver(
    tracks,
    [lists, segments, shapes, scale],
    (key) => under.has(key),
    () => [...lists].map(([id, list]) => [id, [shapes, scale, segments?.[String(id)], ...list.map(([track]) => tracks[String(track)])]] as const),
    (id) => toGeometry(sensorStrip(lists.get(id)!, tracks, infra, scale)),
  );
}

const tracksUnderParts = new WeakMap<object, ReadonlySet<string>>();

/** The keys of the tracks under any of `parts` (each part's tracks by `idsOf`), kept with the map of parts. */
function tracksUnder<T>(parts: ReadonlyMap<number, T>, idsOf: (part: T) => readonly number[]): ReadonlySet<string> {
  let out = tracksUnderParts.get(parts);
  if (!out) {
    const keys = new Set<string>();
    for (const part of parts.values()) for (const id of idsOf(part)) keys.add(String(id));
    tracksUnderParts.set(parts, (out = keys));
  }
  return out;
}

/** A block strip's look index: a bit for each of occupied, reserved, selected, hovered. */
const blockLook = (occupied: boolean, reserved: boolean, selected: boolean, hovered: boolean): number =>
  (occupied ? 1 : 0) | (reserved ? 2 : 0) | (selected ? 4 : 0) | (hovered ? 8 : 0);

/** A sensor strip's look index: a bit for each of active, selected, hovered. */
const sensorLook = (active: boolean, selected: boolean, hovered: boolean): number => (active ? 1 : 0) | (selected ? 2 : 0) | (hovered ? 4 : 0);

function stripMaterial(looks: readonly Glow[]): MeshStandardMaterial {
  const material = lookMaterial(looks.length, { color: '#ffffff', roughness: 0.8 });
  const table = looksOf(looks);
  setLooks(material, table.colours, table.glows);
  return material;
}

const BLOCK_STRIP_MATERIAL = stripMaterial(
  Array.from({ length: 16 }, (_, i) => blockStripGlow({ occupied: (i & 1) !== 0, reserved: (i & 2) !== 0, selected: (i & 4) !== 0, hovered: (i & 8) !== 0 })),
);
const SENSOR_STRIP_MATERIAL = stripMaterial(
  Array.from({ length: 8 }, (_, i) => sensorStripGlow({ active: (i & 1) !== 0, selected: (i & 2) !== 0, hovered: (i & 4) !== 0 })),
);

const NAME_FONT = 'bold 160px "Inter Variable", "Inter", sans-serif';

/**
 * Texture pixels per pixel of the name's layout (160 px type, 256 px = 12 mm):
 * half, which stays sharp until the 12 mm band is 128 pixels high on screen
 * and costs a quarter of the drawing and of the memory.
 */
const NAME_RESOLUTION = 0.5;

/** The name's drawing in layout pixels (NAME_TEXTURE_HEIGHT high): padding, the triangle pointing into the block. */
const NAME_PAD = 24;
const NAME_TRIANGLE = 140;

let measuring: CanvasRenderingContext2D | null | undefined;

/** The width of a name's drawing in layout pixels; null without a 2D canvas. */
function nameWidth(name: string): number | null {
  if (measuring === undefined) measuring = document.createElement('canvas').getContext('2d');
  if (!measuring) return null;
  measuring.font = NAME_FONT;
  return NAME_PAD + Math.ceil(measuring.measureText(name).width) + NAME_PAD + NAME_TRIANGLE + NAME_PAD;
}

/** Draws a block's name followed by a triangle pointing into the block into its slot of a page. */
function drawName(context: CanvasRenderingContext2D, name: string, width: number, slot: AtlasSlot): void {
  context.save();
  context.beginPath();
  context.rect(slot.x, slot.y, slot.width, slot.height);
  context.clip();
  context.translate(slot.x, slot.y);
  context.scale(slot.width / width, slot.height / NAME_TEXTURE_HEIGHT);
  context.font = NAME_FONT;
  context.textBaseline = 'middle';
  context.lineJoin = 'round';
  context.lineWidth = 28;
  context.strokeStyle = 'rgba(0, 0, 0, 0.85)';
  context.fillStyle = '#ffffff';
  const mid = NAME_TEXTURE_HEIGHT / 2;
  context.strokeText(name, NAME_PAD, mid);
  context.fillText(name, NAME_PAD, mid);
  const x = width - NAME_TRIANGLE - NAME_PAD;
  context.beginPath();
  context.moveTo(x, mid - 60);
  context.lineTo(x + NAME_TRIANGLE - 20, mid);
  context.lineTo(x, mid + 60);
  context.closePath();
  context.stroke();
  context.fill();
  context.restore();
}

function useFontReady(font: string): boolean {
  const [ready, setReady] = useState(() => typeof document === 'undefined' || !document.fonts || document.fonts.check(font));
  useEffect(() => {
    if (ready || !document.fonts) return;
    let live = true;
    document.fonts
      .load(font)
      .catch(() => undefined)
      .then(() => live && setReady(true));
    return () => {
      live = false;
    };
  }, [font, ready]);
  return ready;
}

interface AtlasPage {
  context: CanvasRenderingContext2D;
  texture: CanvasTexture;
  material: MeshBasicMaterial;
}

/** The block names drawn so far, in shared pages: a name's width (layout pixels) and its slot. */
class NameAtlas {
  packer = new ShelfPacker(ATLAS_SIZE, Math.ceil(NAME_TEXTURE_HEIGHT * NAME_RESOLUTION));
  pages: AtlasPage[] = [];
  made = new Map<string, NameLabel | null>();
  /** Pages drawn on since they were last uploaded. */
  touched = new Set<number>();

  /** Draws `name` into the pages (null when it cannot be drawn). */
  add(name: string): NameLabel | null {
    const width = nameWidth(name);
    let label: NameLabel | null = null;
    if (width !== null) {
      const slot = this.packer.place(width * NAME_RESOLUTION);
      const page = this.page(slot.page);
      if (page) {
        drawName(page.context, name, width, slot);
        this.touched.add(slot.page);
        label = { width, slot };
      }
    }
    this.made.set(name, label);
    return label;
  }

  remove(name: string): void {
    if (this.made.get(name)) this.packer.free();
    this.made.delete(name);
  }

  /** Uploads the pages drawn on, here rather than in the frame that first shows them. */
  upload(gl: { initTexture(texture: CanvasTexture): void }): void {
    for (const index of this.touched) {
      const page = this.pages[index];
      if (!page) continue;
      page.texture.needsUpdate = true;
      gl.initTexture(page.texture);
    }
    this.touched.clear();
  }

  dispose(): void {
    for (const page of this.pages) {
      page.texture.dispose();
      page.material.dispose();
    }
    this.pages = [];
    this.made.clear();
    this.touched.clear();
    this.packer = new ShelfPacker(ATLAS_SIZE, this.packer.rowHeight);
  }

  private page(index: number): AtlasPage | null {
    while (this.pages.length <= index) {
      const canvas = document.createElement('canvas');
      canvas.width = ATLAS_SIZE;
      canvas.height = ATLAS_SIZE;
      const context = canvas.getContext('2d');
      if (!context) return null;
      const texture = new CanvasTexture(canvas);
      // Mipmaps of the pages would cost more memory than they give.
      texture.generateMipmaps = false;
      texture.minFilter = LinearFilter;
      // One pass for both faces: a transparent two-sided material is otherwise
      // drawn twice, and its program switched twice, every frame.
      const material = new MeshBasicMaterial({ map: texture, transparent: true, depthWrite: false, side: DoubleSide, forceSinglePass: true });
      this.pages.push({ context, texture, material });
    }
    return this.pages[index];
  }
}

/**
 * The merged name bands of each atlas page but the block being redefined:
 * a page's kept merge while its bands are the same geometries in the same
 * slots, so a push of a track merges only the page of a name it moved.
 */
export function namePages(
  kept: KeptGeometries<number>,
  bands: readonly { id: number; geometry: BufferGeometry; slot: AtlasSlot }[],
  editing: number | null,
  pages: readonly ({ material: Material } | undefined)[],
): { page: number; geometry: BufferGeometry; material: Material }[] {
  const byPage = new Map<number, { geometry: BufferGeometry; slot: AtlasSlot }[]>();
  for (const band of bands) {
    if (band.id === editing || !pages[band.slot.page]) continue;
    let list = byPage.get(band.slot.page);
    if (!list) {
      list = [];
      byPage.set(band.slot.page, list);
    }
    list.push(band);
  }
  const wanted = [...byPage].map(([page, list]) => [page, list.flatMap((band) => [band.geometry, band.slot])] as const);
  const merged = kept.take(wanted, (page) => mergedBands(byPage.get(page)!));
  return [...merged].map(([page, geometry]) => ({ page, geometry, material: pages[page]!.material }));
}

/** The name bands of one page merged, their texture coordinates moved into each name's slot. */
function mergedBands(bands: readonly { geometry: BufferGeometry; slot: AtlasSlot }[]): BufferGeometry {
  let vertices = 0;
  let indices = 0;
  for (const { geometry } of bands) {
    vertices += geometry.getAttribute('position').count;
    indices += geometry.index?.count ?? 0;
  }
  const positions = new Float32Array(vertices * 3);
  const uvs = new Float32Array(vertices * 2);
  const index = new Uint32Array(indices);
  let v = 0;
  let i = 0;
  for (const { geometry, slot } of bands) {
    const position = geometry.getAttribute('position');
    const uv = geometry.getAttribute('uv');
    positions.set(position.array as Float32Array, v * 3);
    for (let k = 0; k < position.count; k += 1) {
      const [u, w] = atlasUv(slot, ATLAS_SIZE, uv.getX(k), uv.getY(k));
      uvs[(v + k) * 2] = u;
      uvs[(v + k) * 2 + 1] = w;
    }
    const own = geometry.index;
    if (own) for (let k = 0; k < own.count; k += 1) index[i + k] = own.getX(k) + v;
    v += position.count;
    i += own?.count ?? 0;
  }
  const merged = new BufferGeometry();
  merged.setAttribute('position', new BufferAttribute(positions, 3));
  merged.setAttribute('uv', new BufferAttribute(uvs, 2));
  merged.setIndex(new BufferAttribute(index, 1));
  merged.computeBoundingSphere();
  return merged;
}

// Kept while its props are the same: the strips' owner renders for a selection or a look of a block, which moves no name.
const BlockNames = memo(function BlockNames({ blocks, infra, editing }: { blocks: Record<string, Block>; infra: Shapes; editing: number | null }) {
  // A stage after the strips: hundreds of tracks raised at once redo the strips and the names in tasks of their own.
  // The same map while no track a block starts on changed (a name lies on its block's first track alone).
  const ofStarts = useMemo(() => keptTracksUnder(blockStarts(blocks)), [blocks]);
  const tracks = useVisibleTracksOf(NAME_STAGE, ofStarts);
  const fontReady = useFontReady(NAME_FONT);
  // Names are drawn once a read's tracks are on screen, a few per task so
  // they never hold up the tracks nor block the page for long, and shown together.
  const tracksDrawn = useViewStore((state) => state.drawnSnapshot) === useProjectStore((state) => state.snapshotVersion ?? 0);
  const names = useMemo(() => {
    const out = new Set<string>();
    for (const block of Object.values(blocks)) if (typeof block?.name === 'string' && block.name !== '') out.add(block.name);
    return [...out];
  }, [blocks]);
  const atlas = useMemo(() => new NameAtlas(), []);
  const gl = useThree((state) => state.gl);
  const [version, setVersion] = useState(0);
  useEffect(() => () => atlas.dispose(), [atlas]);
  useEffect(() => {
    if (!fontReady || !tracksDrawn) return;
    const wanted = new Set(names);
    for (const name of [...atlas.made.keys()]) if (!wanted.has(name)) atlas.remove(name);
    // Renamed and removed blocks leave room behind: past a point the pages are drawn again.
    if (atlas.packer.wasteful) atlas.dispose();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const step = () => {
      let count = 0;
      for (const name of names) {
        if (atlas.made.has(name)) continue;
        atlas.add(name);
        if (++count === NAMES_PER_STEP) break;
      }
      if (names.some((name) => !atlas.made.has(name))) {
        timer = setTimeout(step, 0);
        return;
      }
      atlas.upload(gl);
      // Shown together: one more frame rather than one per step.
      setVersion((v) => v + 1);
      performance.mark(BLOCK_NAMES_MARK);
    };
    timer = setTimeout(step, 0);
    return () => clearTimeout(timer);
  }, [names, fontReady, tracksDrawn, atlas, gl]);

  const kept = useKept<number>();
  const shapes = shapeKey(infra);
  const nameBands = useMemo(() => new NameBands(kept), [kept]);
  // `version` counts the times the names drawn so far were shown.
  const bands = useMemo(() => nameBands.update(blocks, atlas.made, tracks, infra, version), [nameBands, blocks, tracks, shapes, atlas, version]);
  useEffect(() => kept.flush(), [kept, bands]);
  // One mesh per page: all but the block being redefined.
  const pageKept = useKept<number>();
  const pages = useMemo(() => namePages(pageKept, bands, editing, atlas.pages), [pageKept, bands, editing, atlas]);
  useEffect(() => pageKept.flush(), [pageKept, pages]);
  return (
    <group name="block-names">
      {pages.map(({ page, geometry, material }) => (
        <mesh key={page} geometry={geometry} material={material} renderOrder={1} />
      ))}
    </group>
  );
});

/** The user-timing mark left when every block name of the layout is drawn. */
export const BLOCK_NAMES_MARK = 'ferrovanta:block-names-drawn';

/** Block names drawn per step between tasks. */
const NAMES_PER_STEP = 16;

export type NameBandPart = { id: number; geometry: BufferGeometry; slot: AtlasSlot };

/** The keys of the tracks the blocks start on. */
function blockStarts(blocks: Record<string, Block>): ReadonlySet<string> {
  const starts = new Set<string>();
  for (const block of Object.values(blocks)) if (block?.from) starts.add(String((block.from as PortReference).track));
  return starts;
}

/**
 * The blocks' name bands, each kept while its block's name, start and start
 * track's record are the same; the very list given last while a push changes
 * no track a block starts on.
 */
export class NameBands {
  private last: { from: readonly unknown[]; tracks: Record<string, TrackInstance>; starts: ReadonlySet<string>; bands: NameBandPart[] } | null = null;

  constructor(private readonly kept: KeptGeometries<number>) {}

  /** `made`: the drawn names' labels, which `version` counts the changes of. */
  update(blocks: Record<string, Block>, made: ReadonlyMap<string, NameLabel | null>, tracks: Record<string, TrackInstance>, infra: Shapes, version: number): NameBandPart[] {
    const shapes = shapeKey(infra);
    const from = [blocks, shapes, made, version];
    const last = this.last;
    if (last && last.from.every((v, i) => v === from[i])) {
      const changed = changedKeys(last.tracks, tracks, 64);
      if (changed && !changed.some((key) => last.starts.has(key))) {
        last.tracks = tracks;
        return last.bands;
      }
    }
    const starts = new Set<string>();
    const labels = new Map<number, NameLabel>();
    const wanted: (readonly [number, readonly unknown[]])[] = [];
    for (const block of Object.values(blocks)) {
      if (block?.from) starts.add(String((block.from as PortReference).track));
      const label = block && made.get(block.name);
      if (!label || !block.from) continue;
      labels.set(block.id, label);
      const start = block.from as PortReference;
      wanted.push([block.id, [shapes, label.width, start.track, start.port, tracks[String(start.track)]]]);
    }
    const geometries = this.kept.take(wanted, (id) => {
      const block = blocks[String(id)];
      const band = nameBand(block.from as PortReference, labels.get(id)!.width, tracks, infra);
      return band && toGeometry(band, band.uvs);
    });
    const bands = [...geometries].map(([id, geometry]) => ({ id, geometry, slot: labels.get(id)!.slot }));
    this.last = { from, tracks, starts, bands };
    return bands;
  }
}

export interface NameLabel {
  /** The drawing's width in layout pixels (NAME_TEXTURE_HEIGHT high). */
  width: number;
  slot: AtlasSlot;
}

export function SensorStrips() {
  const infra = useCatalogueShapes();
  const scale = useProjectScale();
  const segments = useProjectStore((state) => state.sensorSegments);
  const sensors = useProjectStore((state) => state.infra.sensors.entities) as Record<string, { id: number; state?: boolean }>;
  const editing = useEditStore((state) => editingSensorIdOf(state.flow));
  const selectedSensor = useEditStore((state) => selectedIdOf(state.selection, 'sensor'));
  const hoveredSensor = useEditStore((state) => hoveredIdOf(state, 'sensor'));

  const kept = useKept<number>();
  // Each sensor's stretches, read again only when they change (not on a push of a track).
  const lists = useMemo(() => {
    const out = new Map<number, SensorSegment[]>();
    for (const [key, list] of Object.entries(segments ?? {})) {
      if (Array.isArray(list)) out.set(Number(key), list.filter(isSensorSegment) as SensorSegment[]);
    }
    return out;
  }, [segments]);
  // The same map while no track of a sensor changed: a push of another track renders no strip.
  const ofSensors = useMemo(() => keptTracksUnder(tracksUnder(lists, (list) => list.map(([track]) => track))), [lists]);
  const tracks = useVisibleTracksOf(SENSOR_STAGE, ofSensors);
  // A sensor's strip is remade only when its stretches or one of their tracks changed.
  const shapes = shapeKey(infra);
  const geometries = useMemo(() => sensorStripParts(kept, lists, segments, tracks, infra, scale), [kept, lists, segments, tracks, shapes, scale]);
  useEffect(() => kept.flush(), [kept, geometries]);

  const parts = useMemo(() => {
    const out = new Map<number, BufferGeometry>();
    for (const [id, geometry] of geometries) if (sensors[String(id)] && id !== editing) out.set(id, geometry);
    return out;
  }, [geometries, sensors, editing]);
  const lookOf = useCallback(
    (id: number) => sensorLook(sensors[String(id)]?.state === true, selectedSensor === id, hoveredSensor === id),
    [sensors, selectedSensor, hoveredSensor],
  );
  return <MergedStripMesh parts={parts} lookOf={lookOf} material={SENSOR_STRIP_MATERIAL} />;
}

const SPHERE = new SphereGeometry(1, 16, 12);
// A joint's sphere is 2 mm across: a tenth of the triangles looks the same.
const JOINT_SPHERE = new SphereGeometry(1, 10, 6);
// Seen from afar, fewer still: the whole large layout puts its joints a tenth
// of a pixel across. Worked out when joints are first drawn, not as the page starts.
let jointLevels: MarkerLevel[] | null = null;
const jointDetail = (): MarkerLevel[] =>
  (jointLevels ??= markerLevels(JOINT_SPHERE, [new SphereGeometry(1, 4, 2), new SphereGeometry(1, 6, 3), new SphereGeometry(1, 8, 4)]));
const matrix = new Matrix4();

function useInstances(
  points: { x: number; y: number; z: number }[],
  radius: number,
  lift: number,
  material: MeshStandardMaterial,
  geometry: BufferGeometry = SPHERE,
  levels?: readonly MarkerLevel[],
) {
  // One mesh while the points fit in it: new points are written into its
  // matrices, and a push of a track rewrites (and uploads) only the markers
  // that moved.
  const invalidate = useThree((state) => state.invalidate);
  const capacity = Math.max(1, points.length);
  const grown = useRef(capacity);
  if (capacity > grown.current) grown.current = Math.max(capacity, Math.ceil(grown.current * 1.5));
  const mesh = useMemo(() => new InstancedMesh(geometry, material, grown.current), [geometry, material, grown.current]);
  useEffect(() => () => mesh.dispose(), [mesh]);
  const written = useRef<{ mesh: InstancedMesh; points: readonly { x: number; y: number; z: number }[]; radius: number; lift: number } | null>(null);
  useLayoutEffect(() => {
    const last = written.current;
    const all = !last || last.mesh !== mesh || last.points.length !== points.length || last.radius !== radius || last.lift !== lift;
    written.current = { mesh, points, radius, lift };
    mesh.count = points.length;
    // Points made by moving a few of those written: only those are looked at.
    const moves = all ? undefined : pointMoves.get(points);
    if (moves && moves.from === last?.points) {
      const at = writeMarkersAt(mesh.instanceMatrix.array as Float32Array, points, moves.indices, radius, lift);
      if (at.length === 0) return;
      for (const i of at) {
        mesh.instanceMatrix.addUpdateRange(i * 16, 16);
        holdMarker(mesh, points[i], radius, lift);
      }
      coalesceRanges(mesh.instanceMatrix);
      mesh.instanceMatrix.needsUpdate = true;
      invalidate();
      return;
    }
    const range = writeMarkerMatrices(mesh.instanceMatrix.array as Float32Array, points, radius, lift, all);
    if (!range) {
      // No marker moved; a count that fell to none still needs a frame.
      if (all) invalidate();
      return;
    }
    if (all) mesh.computeBoundingSphere();
    else {
      mesh.instanceMatrix.addUpdateRange(range[0] * 16, (range[1] - range[0]) * 16);
      for (let i = range[0]; i < range[1]; i += 1) holdMarker(mesh, points[i], radius, lift);
    }
    mesh.instanceMatrix.needsUpdate = true;
    invalidate();
  }, [mesh, points, radius, lift, invalidate]);
  // Each frame draws the markers as coarse as their nearest one allows, found
  // again only when the camera or the markers moved.
  const radiusPx = useMemo(keptMarkerRadius, []);
  useFrame(({ camera, size, viewport }) => {
    if (!levels) return;
    camera.updateMatrixWorld();
    const px = radiusPx(mesh.instanceMatrix.array, mesh.instanceMatrix.version, mesh.count, radius, camera, size.height * viewport.dpr);
    mesh.geometry = markerGeometry(levels, px);
  });
  return mesh;
}

const moved = new Sphere();

/** Grows the mesh's bounding sphere to hold a marker that moved. */
function holdMarker(mesh: InstancedMesh, p: { x: number; y: number; z: number }, radius: number, lift: number): void {
  moved.center.set(p.x, p.y, p.z + lift);
  moved.radius = radius;
  mesh.boundingSphere?.union(moved);
}

const CONNECTION_MATERIAL = new MeshStandardMaterial({ color: COLORS.CONN_SPHERE, emissive: COLORS.CONN_SPHERE, emissiveIntensity: 0.3 });

/** The network's shared materials, compiled before a layout needs them. */
const NETWORK_PROGRAMS: ProgramUse[] = [
  [BLOCK_STRIP_MATERIAL, false],
  [SENSOR_STRIP_MATERIAL, false],
  [CONNECTION_MATERIAL, true],
];

/** Compiles the network's programs while the view waits for its first project. */
export function NetworkPrograms(): null {
  useWarmPrograms(NETWORK_PROGRAMS);
  return null;
}

// A large change's ports are placed a slice a task before the joints' stage takes it (their markers show in Edit mode).
warmStage(JOINT_STAGE, (track, tracks) => {
  if (useEditStore.getState().appMode === 'Edit') portsAhead(track, tracks, catalogueView(projectStore.store.getState()));
});

/** The shown tracks as the joints' stage has them, of this mirror state. */
function stageTracks(state: MirrorState, hidden: ReadonlySet<number>): Record<string, TrackInstance> {
  return (tracksBeforeShown(JOINT_STAGE) ?? shownTracks(state, hidden)).tracks;
}

/** Joints in Edit mode, and every port a connectivity issue names, throbbing red. */
export function JointMarkers() {
  const edit = useEditStore((state) => state.appMode === 'Edit');
  // Read in the selectors with the joints' stage: renders again as a large change comes and reaches it, and with the hidden levels.
  const before = useTracksBefore(JOINT_STAGE);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const marks = useMemo(keptJointMarks, []);
  // Worked out in the mirror's selectors: a push that moves no marker (or any push outside Edit mode) renders none of them.
  const joints = useProjectStore(
    useCallback(
      (state: MirrorState) => marks.joints(state.infra.connections as CatalogueView['connections'] | undefined, stageTracks(state, hidden), catalogueShapes(state), edit),
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a new selector when the lag moves on
      [marks, edit, hidden, before],
    ),
  );
  const faulty = useProjectStore(
    useCallback(
      (state: MirrorState) => marks.faulty(state.infra.connectivityIssues, stageTracks(state, hidden), catalogueShapes(state)),
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a new selector when the lag moves on
      [marks, hidden, before],
    ),
  );

  const jointMesh = useInstances(joints, 0.02, 0.02, CONNECTION_MATERIAL, JOINT_SPHERE, jointDetail());
  return (
    <>
      {joints.length > 0 && <primitive object={jointMesh} />}
      {faulty.length > 0 && <FaultyMarkers points={faulty} />}
    </>
  );
}

function FaultyMarkers({ points }: { points: { x: number; y: number; z: number }[] }) {
  const material = useMemo(
    () => new MeshStandardMaterial({ color: COLORS.ERROR, emissive: COLORS.ERROR, transparent: true, depthWrite: false }),
    [],
  );
  useEffect(() => () => material.dispose(), [material]);
  const mesh = useInstances(points, 1, HEIGHTS.UI_INDICATOR, material);
  const base = useMemo(() => new Group(), []);
  useFrame((state) => {
    const frame = faultyMarkerFrame(state.clock.getElapsedTime());
    const r = 0.06 * frame.scale;
    points.forEach((p, i) => mesh.setMatrixAt(i, matrix.makeScale(r, r, r).setPosition(p.x, p.y, p.z + HEIGHTS.UI_INDICATOR)));
    mesh.instanceMatrix.needsUpdate = true;
    material.opacity = frame.opacity;
    material.emissiveIntensity = frame.emissive;
    // Throbbing needs frames for as long as a marker is shown.
    state.invalidate();
  });
  return (
    <primitive object={base}>
      <primitive object={mesh} />
    </primitive>
  );
}

const RING = new RingGeometry(0.82, 1, 64);
const DISC = new CircleGeometry(1, 64);

interface PulseObject {
  group: Group;
  rings: Mesh[];
  disc: Mesh;
}

function makePulse(): PulseObject {
  const material = () =>
    new MeshBasicMaterial({ color: COLORS.HIGHLIGHT, transparent: true, depthTest: false, depthWrite: false});
  const rings = [new Mesh(RING, material()), new Mesh(RING, material())];
  const disc = new Mesh(DISC, material());
  const group = new Group();
  for (const m of [disc, ...rings]) {
    // Over everything, and never picked.
    m.renderOrder = 999;
    m.raycast = () => {};
    group.add(m);
  }
  return { group, rings, disc };
}

/** Where a turnout's pulse is centred (its ports' centre) and how far its ports reach from there. */
function pulsePlace(track: TrackInstance | undefined, infra: Catalogue) {
  const drawn = track && drawnTrack(track, infra);
  if (!track || !drawn) return null;
  const points = drawn.ports
    .map((p) => portWorld({ track: track.id, port: p.id }, { [String(track.id)]: track }, infra))
    .filter((p): p is NonNullable<typeof p> => p !== null);
  if (points.length === 0) return null;
  const centre = {
    x: points.reduce((s, p) => s + p.x, 0) / points.length,
    y: points.reduce((s, p) => s + p.y, 0) / points.length,
    z: points.reduce((s, p) => s + p.z, 0) / points.length,
  };
  const reach = Math.max(...points.map((p) => Math.hypot(p.x - centre.x, p.y - centre.y)));
  return { centre, reach };
}

function pixelSizeAt(camera: Camera, point: { x: number; y: number; z: number }, viewportHeight: number): number {
  const c = camera as Camera & { isOrthographicCamera?: boolean; top: number; bottom: number; zoom: number; fov: number };
  if (c.isOrthographicCamera) return unitsPerPixel({ kind: 'orthographic', top: c.top, bottom: c.bottom, zoom: c.zoom }, viewportHeight);
  const distance = camera.position.distanceTo({ x: point.x, y: point.y, z: point.z } as never);
  return unitsPerPixel({ kind: 'perspective', fov: c.fov, zoom: c.zoom ?? 1, distance }, viewportHeight);
}

/** Which turnouts' pulses reached a drawn frame, in order: one entry per switch (for tests). */
export const pulseProbe: { drawn: number[]; last: Map<number, number> } = { drawn: [], last: new Map() };

/** The ripple of each turnout switched by a push, for 1.4 s, from the per-frame buffer. */
export function TurnoutPulses() {
  const size = useThree((state) => state.size);
  const root = useMemo(() => new Group(), []);
  const pool = useRef<PulseObject[]>([]);
  useEffect(
    () => () => {
      for (const pulse of pool.current) for (const m of [pulse.disc, ...pulse.rings]) (m.material as MeshBasicMaterial).dispose();
    },
    [],
  );
  useLiveFrame((_buffer, state) => {
    const now = performance.now();
    const playing = activePulses(now);
    // The tracks as the mirror holds them now, read in the frame: a push of a track renders no pulses.
    const mirror = projectStore.store.getState();
    const tracks = mirror.infra.tracks.entities as Record<string, TrackInstance>;
    const infra = catalogueView(mirror);
    let used = 0;
    for (const [trackId, startedAt] of playing) {
      const place = pulsePlace(tracks[String(trackId)], infra);
      if (!place) continue;
      if (used === pool.current.length) {
        const made = makePulse();
        pool.current.push(made);
        root.add(made.group);
      }
      const pulse = pool.current[used];
      used += 1;
      const progress = (now - startedAt) / TURNOUT_PULSE_MS;
      const sizeNow = pulseSize(place.reach, pixelSizeAt(state.camera, place.centre, size.height));
      const frame = pulseFrame(progress, sizeNow);
      pulse.group.visible = true;
      pulse.group.position.set(place.centre.x, place.centre.y, place.centre.z + HEIGHTS.UI_INDICATOR);
      frame.rings.forEach((ring, i) => {
        pulse.rings[i].scale.setScalar(ring.scale);
        (pulse.rings[i].material as MeshBasicMaterial).opacity = ring.opacity;
      });
      pulse.disc.scale.setScalar(sizeNow);
      (pulse.disc.material as MeshBasicMaterial).opacity = frame.discOpacity;
      if (pulseProbe.last.get(trackId) !== startedAt) {
        pulseProbe.last.set(trackId, startedAt);
        pulseProbe.drawn.push(trackId);
      }
    }
    for (let i = used; i < pool.current.length; i += 1) pool.current[i].group.visible = false;
    // Frames while a pulse plays, and one more to clear the last.
    return playing.length > 0;
  });
  return <primitive object={root} />;
}

const TUBE_RADIUS = 0.016;
const CONE = new ConeGeometry(0.05, 0.2, 16);
const UP = new Vector3(0, 1, 0);
const ONE = new Vector3(1, 1, 1);

const NO_CONNECTIONS: [PortReference, PortReference][] = [];

/** A travel's tubes as one geometry, and its arrow heads as another: two meshes a travel, however many paths it drives. */
function travelGeometries(built: TravelTubes): [BufferGeometry | null, BufferGeometry | null] {
  const tubes = built.tubes.map((tube) => new TubeGeometry(new CatmullRomCurve3(tube.points.map((p) => new Vector3(p.x, p.y, p.z))), 64, TUBE_RADIUS, 8));
  const arrows = built.arrows.map((arrow) => {
    const direction = new Vector3(arrow.direction.x, arrow.direction.y, arrow.direction.z);
    // The cone's base sits on the tube's end.
    const position = new Vector3(arrow.position.x, arrow.position.y, arrow.position.z).addScaledVector(direction, 0.1);
    return CONE.clone().applyMatrix4(new Matrix4().compose(position, new Quaternion().setFromUnitVectors(UP, direction), ONE));
  });
  const merged = (parts: BufferGeometry[]) => {
    if (parts.length === 0) return null;
    const geometry = parts.length === 1 ? parts[0] : mergeGeometries(parts);
    if (parts.length > 1) for (const part of parts) part.dispose();
    return geometry;
  };
  return [merged(tubes), merged(arrows)];
}

const NO_TRACKS: Record<string, TrackInstance> = {};
const shownTracksOf = (shown: ShownTracks) => shown.tracks;
const noTracks = () => NO_TRACKS;
const hasEntries = (map: object | null | undefined) => !!map && Object.keys(map).length > 0;

/** The routes of the active travels as yellow tubes, an arrow head at the end of each. */
export function RouteTubes() {
  // The shaping parts and the joints, not the whole catalogue view: a push of a motor renders no tubes.
  const infra = useCatalogueShapes();
  const connections = useProjectStore((state) => state.infra.connections) as CatalogueView['connections'] | undefined;
  // Built after the rest of a push has been drawn: dozens of new travels
  // must not hold up their cards in the side bar.
  const travels = useDeferredValue(useProjectStore((state) => state.travels.active.entities));
  // Without an active travel there is no tube: the tracks are not followed, and a push of one renders nothing.
  const tracks = useVisibleTracksOf(NETWORK_STAGE, hasEntries(travels) ? shownTracksOf : noTracks);
  const routes = useProjectStore((state) => state.infra.routes.entities);
  const blocks = useProjectStore((state) => state.infra.blocks.entities) as Record<string, Block>;
  const hoveredTravel = useEditStore((state) => (state.hoveredSelection?.type === 'travelRequest' ? state.hoveredSelection.id : null));
  // A travel's meshes are remade only when its tubes were: when its routes or the network changed.
  const keptTubes = useKept<string>();
  const keptArrows = useKept<string>();
  const cache = useMemo(() => new RouteTubeCache(), []);
  const built = useMemo(() => {
    const list = travelRouteTubes(travels, routes, blocks, connections ?? NO_CONNECTIONS, tracks, infra, cache);
    const byTravel = new Map(list);
    const made = new Map<string, [BufferGeometry | null, BufferGeometry | null]>();
    const make = (key: string) => {
      let pair = made.get(key);
      if (!pair) {
        pair = travelGeometries(byTravel.get(key)!);
        made.set(key, pair);
      }
      return pair;
    };
    const wanted = list.map(([key, tubes]) => [key, [tubes]] as const);
    const tubes = keptTubes.take(wanted, (key) => make(key)[0]);
    const arrows = keptArrows.take(wanted, (key) => make(key)[1]);
    return list.map(([travel]) => ({ travel, tubes: tubes.get(travel) ?? null, arrows: arrows.get(travel) ?? null }));
  }, [keptTubes, keptArrows, cache, travels, routes, blocks, connections, infra, tracks]);
  useEffect(() => {
    keptTubes.flush();
    keptArrows.flush();
  }, [keptTubes, keptArrows, built]);
  const material = (travel: string) => {
    const lit = hoveredTravel === `active-${travel}`;
    return glowMaterial({ color: COLORS.TRAVEL, intensity: lit ? 1.5 : 0.5 });
  };
  return (
    <group>
      {built.map(({ travel, tubes, arrows }) => (
        <group key={travel}>
          {tubes ? <mesh geometry={tubes} material={material(travel)} castShadow /> : null}
          {arrows ? <mesh geometry={arrows} material={material(travel)} /> : null}
        </group>
      ))}
    </group>
  );
}

