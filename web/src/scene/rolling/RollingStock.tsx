// Locomotives and wagons on the layout, with the locomotives' name labels.
// React only decides which vehicles exist and how each looks; where they stand,
// their label texts and colours, fading and highlight are written in the frame
// callback from the per-frame buffer and the mirror, never through React state.
// Vehicles share one instanced mesh per body shape and look: as they stand,
// faded, glowing (selected, hovered), a ghost, or in a composition's preview.

import { useThree } from '@react-three/fiber';
import i18next from 'i18next';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Euler, Group, Matrix4, Mesh, Quaternion, Raycaster, Vector2, Vector3, type Camera, type InstancedMesh, type MeshStandardMaterial, type Object3D } from 'three';
import { setSelection } from '../../actions/edit';
import type { LocomotiveView, NetworkPosition, Scale, TrackInstance, TrainView, Vehicle, VehiclePlacement } from '../../bridge/types';
import { catalogueShapes, type CatalogueShapes } from '../../stores/catalogue';
import { locoPlacementOf, selectCreationMode, useEditStore, type EditState, type Selection } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';
import { useViewStore } from '../../stores/viewStore';
import { live, type LiveBuffer } from '../../stores/live';
import { useLiveFrame } from '../live';
import { shownTracks } from '../useVisibleTracks';
import { COLORS, gaugeRatio, HEIGHTS, OPACITY_FADED } from '../units';
import { blockMiddles, placementHover } from './BlockPicker';
import { GHOST_LOOKS, PREVIEW_LOOK, vehicleLook } from './looks';
import { BoxedRay } from '../picking/boxedRay';
import { VehicleBatches, type BatchPart } from './batches';
import { glbBatchParts, glbBody, loadedModel, modelReady, placeholderGeometry, SIMPLE_BATCH_MATERIAL, vehicleMaterial, wagonGeometry } from './bodies';
import { footprintOf, OUTLINE_PX, planPixelSize, PlanOutlines, type Footprint } from './planOutlines';
import { isFaded, isGhosted, locomotiveReversals, speedBar, statusColour, stockPose, tracksUnder, vehicleEditInputs, wagonColour, type StockPose } from './stock';
import './rollingStock.css';

type LocoRecord = LocomotiveView & { representation?: { type?: string; color?: string; model?: string }; length_mm?: number };

/** What a vehicle looks like: its body changes only when this text does. */
interface Cast {
  key: string;
  kind: 'locomotive' | 'wagon';
  /** Locomotive id, or train id for a wagon. */
  id: number;
  /** The wagon's place in its train. */
  index: number;
  glb: string | null;
  colour: string;
  lengthMm: number | null;
  scale: string | null;
}

const castCache = new WeakMap<object, WeakMap<object, { text: string; list: Cast[] }>>();

function asScale(scale: unknown): Scale | null {
  return scale === 'HO' || scale === 'N' || scale === 'Z' ? scale : null;
}

function locomotiveCast(loco: LocoRecord): Cast {
  const representation = loco.representation;
  return {
    key: `L${loco.id}`,
    kind: 'locomotive',
    id: loco.id,
    index: 0,
    glb: representation?.type === 'Glb' ? (representation.model ?? '') : null,
    colour: representation?.type === 'Default' && typeof representation.color === 'string' ? representation.color : '#808080',
    lengthMm: typeof loco.length_mm === 'number' ? loco.length_mm : null,
    scale: asScale(loco.scale),
  };
}

/** Every vehicle that may be drawn, as one text and list kept per pair of maps. */
function castOf(state: MirrorState): { text: string; list: Cast[] } {
  const locomotives = state.locomotives.entities as Record<string, LocoRecord>;
  const trains = state.trains.entities as Record<string, TrainView>;
  let byTrains = castCache.get(locomotives);
  if (!byTrains) {
    byTrains = new WeakMap();
    castCache.set(locomotives, byTrains);
  }
  const known = byTrains.get(trains);
  if (known) return known;
  const list: Cast[] = [];
  const projectScale = (useEditStore.getState().projectMetadata?.scale as string | undefined) ?? null;
  for (const loco of Object.values(locomotives)) {
    if (!loco || loco.status === 'OffNetwork') continue;
    list.push(locomotiveCast(loco));
  }
  for (const train of Object.values(trains)) {
    if (!train || train.status === 'OffNetwork' || !Array.isArray(train.composition)) continue;
    const first = train.composition.find((v) => v?.type === 'Locomotive') as Extract<Vehicle, { type: 'Locomotive' }> | undefined;
    const scale = asScale(first ? locomotives[String(first.id)]?.scale : null) ?? asScale(projectScale);
    train.composition.forEach((vehicle, index) => {
      if (vehicle?.type !== 'Wagon') return;
      list.push({ key: `W${train.id}.${index}`, kind: 'wagon', id: train.id, index, glb: null, colour: wagonColour(vehicle.representation), lengthMm: vehicle.length_mm, scale });
    });
  }
  const text = list.map((c) => `${c.key}|${c.glb}|${c.colour}|${c.lengthMm}|${c.scale}`).join(',');
  const result = { text, list };
  byTrains.set(trains, result);
  return result;
}

/** A body of its own, with its own materials: the ghost of a locomotive being placed. */
interface Body {
  group: Group;
  materials: MeshStandardMaterial[];
}

/** A label over a locomotive. */
interface Label {
  label: HTMLDivElement;
  fill: HTMLDivElement;
  name: HTMLSpanElement;
  shown: { text: string; border: string; bar: number | null; opacity: string; title: string; ghost: boolean; transform: string; behind: boolean | null; drawn: boolean | null };
}

/** A vehicle on the layout. */
interface Drawn {
  cast: Cast;
  /** What clicking or hovering it selects. */
  target: Selection;
  label: Label | null;
  /** Where it stands this frame. */
  matrix: Matrix4;
  /** The `posed.count` that `matrix` was made at. */
  matrixCount: number;
  /** Its batch once known (a model loads lazily). */
  batch: { shape: string; parts: () => BatchPart[] } | null;
  posed: PoseMemo;
  /** Where its label hangs in the scene, while it is drawn; null when not. */
  labelAt: Vector3 | null;
  /** Its body's outline in the plan (undefined until its body is known). */
  footprint: Footprint | null | undefined;
  /** Drawn this frame and not a ghost: it gets its rim in the plan view. */
  outlined: boolean;
}

/** Where each vehicle stands as the frame poses it: the drawn ones from the buffer, then the previewed ones. */
function* vehiclePositions(drawn: Iterable<Drawn>, previewed: readonly Previewed[], buffer: LiveBuffer): Generator<NetworkPosition | null | undefined> {
  for (const { cast } of drawn) {
    if (cast.kind === 'locomotive') yield buffer.locomotives.get(cast.id)?.position;
    else yield buffer.trains.get(cast.id)?.vehicles?.[cast.index]?.position;
  }
  for (const vehicle of previewed) yield vehicle.placement?.position;
}

/**
 * A vehicle's last pose and what it was worked out from; `kept` is the one
 * object the pose is written into, `count` how often it was worked out.
 */
interface PoseMemo {
  position: unknown;
  track: unknown;
  infra: unknown;
  reversals: number;
  pose: StockPose | null;
  kept: StockPose;
  count: number;
}

const poseMemo = (): PoseMemo => ({ position: null, track: null, infra: null, reversals: 0, pose: null, kept: { x: 0, y: 0, z: 0, heading: 0, pitch: 0 }, count: 0 });

/** A vehicle of the composition being previewed, at its preview place. */
interface Previewed {
  /** "P<index>" in the previewed composition. */
  key: string;
  placement: VehiclePlacement | undefined;
  turns: number;
  batch: { shape: string; parts: () => BatchPart[] };
  posed: PoseMemo;
  matrix: Matrix4;
  matrixCount: number;
  /** Its probe point's key ("preview.P<index>") and the point. */
  probe: string;
  point: Vector3;
}

/** Where each drawn vehicle is, for the test hook: its body's middle in the scene, by "L<id>" or "W<train>.<index>". */
export const stockProbe: {
  points: Map<string, Vector3>;
  ghostHeading: number | null;
  batches: VehicleBatches | null;
  /** The ghosts and the preview: drawn, never picked. */
  ghosts: VehicleBatches | null;
  frameMs: number[];
  /** Runs the frame callback once more, without drawing (the benchmarks pose many frames this way). */
  frame: (() => void) | null;
} = {
  points: new Map(),
  ghostHeading: null,
  batches: null,
  ghosts: null,
  frame: null,
  /** How long the frame callbacks took (ms), the latest last; the page benchmarks read and empty it. */
  frameMs: [],
};

/** Keeps a frame callback's time for the benchmarks, a bounded number of them. */
function timeFrame(started: number): void {
  if (stockProbe.frameMs.length >= 10_000) stockProbe.frameMs.shift();
  stockProbe.frameMs.push(performance.now() - started);
}

/**
 * The vehicle under a point of the canvas (CSS pixels from its top left
 * corner) and what hovering or clicking it selects; null when none, or when
 * vehicles do not react now. Set while the view shows rolling stock.
 */
export const stockPicker: { at: ((x: number, y: number) => Selection | null) | null } = { at: null };

/** Vehicles react to the pointer unless something is being created or picked in the view. */
export const vehiclesReact = (edit: EditState) => edit.flow === null && selectCreationMode(edit) === null;

const WORLD_UP = new Vector3(0, 0, 1);
const ONE = new Vector3(1, 1, 1);
const turn = new Euler(0, 0, 0, 'ZYX');
const turned = new Quaternion();
const at = new Vector3();

/** A vehicle's matrix for its pose: on the rail top, headed and pitched. */
function poseMatrix(out: Matrix4, pose: StockPose): Matrix4 {
  turn.set(0, -pose.pitch, pose.heading, 'ZYX');
  return out.compose(at.set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_BASE), turned.setFromEuler(turn), ONE);
}

/** The batch a vehicle drawn as it is goes into, and its parts (null: nothing to draw yet). */
function batchOf(cast: Cast): { shape: string; parts: () => BatchPart[] } | null {
  const k = gaugeRatio(asScale(cast.scale));
  if (cast.kind === 'locomotive' && cast.glb !== null) {
    const source = loadedModel(cast.glb);
    if (!source) return null;
    return { shape: `glb|${cast.glb}|${cast.scale}`, parts: () => glbBatchParts(source, cast.glb, cast.scale) };
  }
  if (cast.kind === 'locomotive') {
    return {
      shape: `loco|${cast.lengthMm}|${k}|${cast.colour}`,
      parts: () => [{ geometry: placeholderGeometry(cast.lengthMm, k, cast.colour), material: SIMPLE_BATCH_MATERIAL, local: new Matrix4().makeScale(k, k, k) }],
    };
  }
  return { shape: `wagon|${cast.lengthMm}|${k}|${cast.colour}`, parts: () => [{ geometry: wagonGeometry(cast.lengthMm ?? 0, k, cast.colour), material: SIMPLE_BATCH_MATERIAL }] };
}

export function RollingStock() {
  const scene = useThree((state) => state.scene);
  const gl = useThree((state) => state.gl);
  const camera = useThree((state) => state.camera);
  const invalidate = useThree((state) => state.invalidate);
  const castText = useProjectStore((state) => castOf(state).text);
  // Models arrive lazily: a new one draws its locomotives.
  const glbs = useMemo(() => [...new Set(castOf(projectStore.store.getState()).list.map((c) => c.glb).filter((g): g is string => g !== null))], [castText]);
  const modelsVersion = useModelsVersion(glbs);

  const root = useMemo(() => new Group(), []);
  // What the pointer picks, and what it never does.
  const batches = useMemo(() => new VehicleBatches(), []);
  const ghosts = useMemo(() => new VehicleBatches(), []);
  useEffect(() => {
    root.name = 'rolling-stock';
    batches.root.name = 'rolling-stock-batches';
    ghosts.root.name = 'rolling-stock-ghosts';
    root.add(batches.root, ghosts.root);
    scene.add(root);
    stockProbe.batches = batches;
    stockProbe.ghosts = ghosts;
    return () => {
      scene.remove(root);
      root.remove(batches.root, ghosts.root);
      batches.dispose();
      ghosts.dispose();
      if (stockProbe.batches === batches) stockProbe.batches = null;
      if (stockProbe.ghosts === ghosts) stockProbe.ghosts = null;
    };
  }, [scene, root, batches, ghosts]);

  // Seen from above, shadows fall beside the bodies and read as a fault, and
  // a body can match what lies under it: in the plan no vehicle casts a
  // shadow, and each gets a rim that stands out from the ground.
  const is3D = useViewStore((state) => state.is3D);
  const dark = useViewStore((state) => state.dark);
  const outlines = useMemo(() => new PlanOutlines(), []);
  useEffect(() => {
    root.add(outlines.mesh);
    return () => outlines.dispose();
  }, [root, outlines]);
  useEffect(() => {
    outlines.setDark(dark);
    invalidate();
  }, [outlines, dark, invalidate]);
  useEffect(() => {
    shadowCasting.on = is3D;
    batches.castShadow = is3D;
    ghosts.castShadow = is3D;
    castShadows(root, is3D);
    invalidate();
  }, [root, batches, ghosts, is3D, invalidate]);

  // The label layer over the canvas.
  const layer = useMemo(() => {
    const div = document.createElement('div');
    div.className = 'fvu-stock-labels';
    return div;
  }, []);
  useEffect(() => {
    const host = gl.domElement.parentElement;
    host?.appendChild(layer);
    return () => layer.remove();
  }, [gl, layer]);

  const drawn = useMemo(() => new Map<string, Drawn>(), []);
  const frameInputs = useMemo(() => new FrameInputs(), []);
  // The vehicles' boxes on screen for the pointer; the bodies drawn change only here and when posed.
  const boxed = useMemo(() => new BoxedRay(), []);
  const previewed = useMemo(() => ({ current: [] as Previewed[] }), []);
  // The shapes the vehicles on the layout are drawn in; the preview's are added to the ghosts'.
  const layoutShapes = useMemo(() => ({ current: new Set<string>() }), []);
  const seeThroughWarmed = useMemo(() => ({ current: false }), []);
  const keepGhostShapes = useCallback(() => {
    const shapes = new Set(layoutShapes.current);
    for (const vehicle of previewed.current) shapes.add(vehicle.batch.shape);
    ghosts.keep(shapes);
  }, [ghosts, layoutShapes, previewed]);

  useEffect(() => {
    const { list } = castOf(projectStore.store.getState());
    const byKey = new Map(list.map((c) => [c.key, c]));
    for (const [key, entry] of drawn) {
      const wanted = byKey.get(key);
      if (wanted && sameCast(entry.cast, wanted)) continue;
      entry.label?.label.remove();
      drawn.delete(key);
      stockProbe.points.delete(key);
    }
    const shapes = new Set<string>();
    for (const cast of list) {
      const batch = batchOf(cast);
      // Nothing is drawn for a locomotive until its model is ready.
      if (!batch) continue;
      shapes.add(batch.shape);
      if (!seeThroughWarmed.current) {
        // Every see-through look (ghosts, faded) of every body draws with one
        // program: made while the layout loads, not at the first preview.
        ghosts.warm(batch.shape, batch.parts, GHOST_LOOKS[cast.kind]);
        seeThroughWarmed.current = true;
      }
      if (drawn.has(cast.key)) continue;
      const target: Selection = cast.kind === 'locomotive' ? { type: 'locomotive', id: cast.id } : { type: 'train', id: cast.id };
      drawn.set(cast.key, {
        cast,
        target,
        label: cast.kind === 'locomotive' ? makeLabel(cast, target, layer) : null,
        matrix: new Matrix4(),
        matrixCount: 0,
        batch: null,
        posed: poseMemo(),
        labelAt: null,
        footprint: undefined,
        outlined: false,
      });
    }
    batches.keep(shapes);
    layoutShapes.current = shapes;
    keepGhostShapes();
    boxed.stale();
    frameInputs.vehicles += 1;
    invalidate();
  }, [castText, modelsVersion, drawn, layer, batches, ghosts, invalidate, frameInputs, boxed, layoutShapes, keepGhostShapes, seeThroughWarmed]);

  useEffect(() => () => {
    for (const entry of drawn.values()) entry.label?.label.remove();
    drawn.clear();
  }, [drawn]);

  // The locomotive being assigned or placed, as a blue ghost where it would
  // go, and the position typed in its panel as a green one.
  const hoverGhost = useGhost(useEditStore((state) => ghostCastText(state, false)), COLORS.ACTIVE, root, invalidate);
  const pendingGhost = useGhost(useEditStore((state) => ghostCastText(state, true)), PENDING_GHOST, root, invalidate);

  // The train panel's changed composition, drawn highlighted at its preview places.
  const preview = useEditStore((state) => state.draft.trainPreview);
  const [previewModels, setPreviewModels] = useState(0);
  useEffect(() => {
    if (!preview || !Array.isArray(preview.composition)) return;
    const mirror = projectStore.store.getState();
    const locomotives = mirror.locomotives.entities as Record<string, LocoRecord>;
    const first = preview.composition.find((v) => v?.type === 'Locomotive') as Extract<Vehicle, { type: 'Locomotive' }> | undefined;
    const scale = asScale(first ? locomotives[String(first.id)]?.scale : null) ?? asScale(useEditStore.getState().projectMetadata?.scale);
    const list: Previewed[] = [];
    let alive = true;
    preview.composition.forEach((vehicle, index) => {
      const placement = preview.vehicles?.[index];
      let cast: Cast;
      let turns = placement?.forward_direction === false ? 1 : 0;
      if (vehicle?.type === 'Locomotive') {
        const loco = locomotives[String(vehicle.id)];
        if (!loco) return;
        cast = { ...locomotiveCast(loco), key: `P${index}` };
        if (vehicle.reversed) turns += 1;
      } else if (vehicle?.type === 'Wagon') {
        cast = { key: `P${index}`, kind: 'wagon', id: preview.id, index, glb: null, colour: wagonColour(vehicle.representation), lengthMm: vehicle.length_mm, scale };
      } else {
        return;
      }
      const batch = batchOf(cast);
      if (!batch) {
        // Drawn once its model is ready.
        void modelReady(cast.glb).then(() => alive && setPreviewModels((v) => v + 1));
        return;
      }
      list.push({ key: cast.key, placement, turns, batch, posed: poseMemo(), matrix: new Matrix4(), matrixCount: 0, probe: `preview.${cast.key}`, point: new Vector3() });
    });
    previewed.current = list;
    keepGhostShapes();
    frameInputs.vehicles += 1;
    invalidate();
    return () => {
      alive = false;
      for (const vehicle of list) stockProbe.points.delete(vehicle.probe);
      previewed.current = [];
      keepGhostShapes();
      frameInputs.vehicles += 1;
      invalidate();
    };
  }, [preview, previewModels, previewed, keepGhostShapes, frameInputs, invalidate]);

  // The vehicle under the pointer (its locomotive, or a wagon's train), for
  // the view's pointer handler: hover and click.
  useEffect(() => {
    const canvas = gl.domElement;
    const ray = new Raycaster();
    const pointer = new Vector2();
    // The batches of the vehicles on the layout (never the ghosts nor the preview).
    function* pickedRoots(): Generator<Object3D> {
      yield batches.root;
    }
    const hits: ReturnType<Raycaster['intersectObject']> = [];
    const picker = (x: number, y: number): Selection | null => {
      if (!vehiclesReact(useEditStore.getState())) return null;
      const rect = canvas.getBoundingClientRect();
      if (rect.width <= 0 || rect.height <= 0) return null;
      pointer.set((x / rect.width) * 2 - 1, -(y / rect.height) * 2 + 1);
      ray.setFromCamera(pointer, camera);
      hits.length = 0;
      boxed.intersect(pickedRoots, ray, camera, pointer.x, pointer.y, hits);
      hits.sort((a, b) => a.distance - b.distance);
      for (const hit of hits) {
        const key = batches.keyOf(hit.object, hit.instanceId);
        if (key !== null) return drawn.get(key)?.target ?? null;
      }
      return null;
    };
    stockPicker.at = picker;
    return () => {
      if (stockPicker.at === picker) stockPicker.at = null;
    };
  }, [gl, camera, batches, drawn, boxed]);

  // Selection, hover and the modes change how vehicles look: a frame.
  useEffect(() => useEditStore.subscribe(() => invalidate()), [invalidate]);
  useEffect(() => useLevelView.subscribe(() => invalidate()), [invalidate]);

  const projected = useMemo(() => new Vector3(), []);
  const getFrame = useThree((state) => state.get);
  const poseFrame: Parameters<typeof useLiveFrame>[0] = (buffer, frame) => {
    const started = performance.now();
    const state = projectStore.store.getState();
    const edit = useEditStore.getState();
    const tracks = shownTracks(state, useLevelView.getState().hiddenLevelIds).tracks as Record<string, TrackInstance>;
    // The shaping parts alone: a push of a motor or a joint poses no vehicle again.
    const infra = catalogueShapes(state);

    // Ghosts follow the pointer (not tracked here): placed at every frame while there are any.
    for (const key of ghostPoints) stockProbe.points.delete(key);
    ghostPoints.length = 0;
    const flow = edit.flow;
    const placing = locoPlacementOf(flow);
    if (hoverGhost.current) {
      const hoveredBlock = edit.hoveredSelection?.type === 'block' ? blockMiddles.get(edit.hoveredSelection.id)?.middle : null;
      const where = flow?.kind === 'locoAssignment' ? (flow.hovered?.position ?? hoveredBlock ?? null) : placing ? placementHover.current : null;
      const forward = flow?.kind === 'locoAssignment' ? flow.forward : (placing?.forward ?? true);
      placeGhost(hoverGhost.current, stockPose(where, forward ? 0 : 1, tracks, infra), 'ghost');
    }
    if (pendingGhost.current) {
      placeGhost(pendingGhost.current, stockPose(edit.draft.locoPositionEdited, (placing?.forward ?? true) ? 0 : 1, tracks, infra), 'pending');
    }

    // The vehicles are posed again only when something they are drawn from
    // changed; turning the camera moves their labels alone.
    // Of the mirror, their records and the tracks they stand on: a push of a track no vehicle stands on poses none.
    const language = i18next.language;
    const under = frameInputs.tracksUnder(tracks, buffer.version, () => vehiclePositions(drawn.values(), previewed.current, buffer));
    const vehiclesChanged = frameInputs.vehiclesChanged(buffer.version, state.locomotives.entities, state.trains.entities, ...vehicleEditInputs(edit), ...under, infra, language);
    // As the controls left it this frame (the renderer would bring it up to date only after this callback).
    frame.camera.updateMatrixWorld();
    const cameraMoved = frameInputs.cameraMoved(frame.camera, frame.size);
    if (!vehiclesChanged && !cameraMoved) {
      timeFrame(started);
      return;
    }
    if (vehiclesChanged) {
      const preview = edit.draft.trainPreview;
      const positionEditedFor = edit.draft.locoPositionEdited !== null && edit.selection?.type === 'locomotive' ? edit.selection.id : null;
      batches.begin();
      ghosts.begin();
      for (const entry of drawn.values()) {
        const { cast } = entry;
        let pose: StockPose | null = null;
        let record: LocoRecord | TrainView | undefined;
        if (cast.kind === 'locomotive') {
          const loco = state.locomotives.entities[String(cast.id)] as LocoRecord | undefined;
          record = loco;
          const where = buffer.locomotives.get(cast.id);
          if (loco && where) pose = posed(entry.posed, where.position, locomotiveReversals(where.forward_direction, loco.reversed_in_train === true), tracks, infra);
        } else {
          const train = state.trains.entities[String(cast.id)] as TrainView | undefined;
          record = train;
          const placement = buffer.trains.get(cast.id)?.vehicles?.[cast.index];
          if (train && placement) pose = posed(entry.posed, placement.position, placement.forward_direction === false ? 1 : 0, tracks, infra);
        }
        if (entry.label && entry.label.shown.drawn !== (pose !== null)) {
          entry.label.label.style.display = pose ? '' : 'none';
          entry.label.shown.drawn = pose !== null;
        }
        if (!pose) {
          entry.labelAt = null;
          entry.outlined = false;
          stockProbe.points.delete(cast.key);
          continue;
        }
        if (entry.matrixCount !== entry.posed.count) {
          poseMatrix(entry.matrix, pose);
          entry.matrixCount = entry.posed.count;
        }
        // A ghost is neither picked nor marked.
        const ghost = isGhosted(cast, preview, positionEditedFor);
        const faded = isFaded(record, edit.execMode, ghost);
        const selected = !ghost && isMine(edit.selection, cast, state);
        const hovered = !ghost && !selected && isMine(edit.hoveredSelection, cast, state);
        entry.outlined = !ghost;
        entry.batch ??= batchOf(cast);
        const { batch } = entry;
        if (batch) {
          if (entry.footprint === undefined) entry.footprint = footprintOf(batch.parts());
          (ghost ? ghosts : batches).add(batch.shape, batch.parts, cast.key, entry.matrix, vehicleLook(cast.kind, ghost, faded, selected, hovered));
        }
        let point = stockProbe.points.get(cast.key);
        if (!point) {
          point = new Vector3();
          stockProbe.points.set(cast.key, point);
        }
        point.set(0, 0, 0.06).applyMatrix4(entry.matrix);
        if (entry.label && cast.kind === 'locomotive') {
          const loco = record as LocoRecord;
          entry.labelAt = (entry.labelAt ?? new Vector3()).set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_LABELS);
          applyLabel(
            entry.label,
            loco.name ?? '',
            statusColour(loco.status),
            speedBar(loco.status, loco.speed ?? 0),
            ghost ? '0.3' : faded ? String(OPACITY_FADED) : '',
            ghost,
            faded ? i18next.t('locomotive.position_lost') : '',
          );
        }
      }
      for (const vehicle of previewed.current) {
        const pose = posed(vehicle.posed, vehicle.placement?.position, vehicle.turns, tracks, infra);
        if (!pose) {
          stockProbe.points.delete(vehicle.probe);
          continue;
        }
        if (vehicle.matrixCount !== vehicle.posed.count) {
          poseMatrix(vehicle.matrix, pose);
          vehicle.matrixCount = vehicle.posed.count;
        }
        ghosts.add(vehicle.batch.shape, vehicle.batch.parts, vehicle.key, vehicle.matrix, PREVIEW_LOOK);
        stockProbe.points.set(vehicle.probe, vehicle.point.set(0, 0, 0.06).applyMatrix4(vehicle.matrix));
      }
      batches.end();
      ghosts.end();
    }

    // The rims in the plan, as wide on screen at any zoom.
    const { width, height } = frame.size;
    const pixel = useViewStore.getState().is3D ? null : planPixelSize(frame.camera, height);
    outlines.begin();
    if (pixel !== null) {
      for (const entry of drawn.values()) if (entry.outlined && entry.footprint) outlines.add(entry.matrix, entry.footprint, OUTLINE_PX * pixel);
    }
    outlines.end(pixel !== null);

    // The labels, where the camera sees their anchors.
    const { x: left, y: top } = frameInputs.canvasOffset(gl.domElement, frame.size);
    for (const entry of drawn.values()) {
      const label = entry.label;
      if (!label || !entry.labelAt) continue;
      projected.copy(entry.labelAt).project(frame.camera);
      const behind = projected.z > 1 || projected.z < -1;
      if (label.shown.behind !== behind) {
        label.label.style.visibility = behind ? 'hidden' : 'visible';
        label.shown.behind = behind;
      }
      if (behind) continue;
      const x = left + ((projected.x + 1) / 2) * width;
      const y = top + ((1 - projected.y) / 2) * height;
      const transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) translate(-50%, -100%)`;
      if (label.shown.transform !== transform) {
        label.label.style.transform = transform;
        label.shown.transform = transform;
      }
    }
    timeFrame(started);
  };
  useLiveFrame(poseFrame);
  useEffect(() => {
    const again = () => void poseFrame(live, getFrame(), 0);
    stockProbe.frame = again;
    return () => {
      if (stockProbe.frame === again) stockProbe.frame = null;
    };
  });

  return null;
}

const PENDING_GHOST = '#10b981';

/**
 * What a ghost shows, as text (empty: no ghost): the locomotive being
 * assigned, the selected one being placed, or the one being created as its
 * form describes it; `pending` for the position typed in the panel.
 */
function ghostCastText(state: EditState, pending: boolean): string {
  const { flow, draft, selection } = state;
  const mirror = projectStore.store.getState();
  const key = pending ? 'pending' : 'ghost';
  const ofLoco = (id: number | null | undefined) => {
    const loco = id === null || id === undefined ? undefined : (mirror.locomotives.entities[String(id)] as LocoRecord | undefined);
    return loco ? JSON.stringify({ ...locomotiveCast(loco), key }) : '';
  };
  const fromForm = () => {
    const look = draft.locoRepresentation as { type?: string; color?: string; model?: string } | null;
    const cast: Cast = {
      key,
      kind: 'locomotive',
      id: -1,
      index: 0,
      glb: look?.type === 'Glb' ? (look.model ?? '') : null,
      colour: look?.type === 'Default' && typeof look.color === 'string' ? look.color : '#808080',
      lengthMm: draft.locoLengthMm,
      scale: asScale(draft.locoScale) ?? asScale(state.projectMetadata?.scale),
    };
    return JSON.stringify(cast);
  };
  if (pending) {
    if (draft.locoPositionEdited === null) return '';
    if (flow?.kind === 'locomotiveCreation') return fromForm();
    return selection?.type === 'locomotive' ? ofLoco(selection.id) : '';
  }
  if (flow?.kind === 'locoAssignment') return ofLoco(flow.locoId);
  if (flow?.kind === 'locoPlacement') return selection?.type === 'locomotive' ? ofLoco(selection.id) : '';
  if (flow?.kind === 'locomotiveCreation' && flow.placement) return fromForm();
  return '';
}

/** A ghost body for `castText` (see ghostCastText), see-through and glowing in `colour`, not pickable. */
function useGhost(castText: string, colour: string, root: Group, invalidate: () => void): { current: Body | null } {
  const ghost = useMemo(() => ({ current: null as Body | null }), []);
  const [models, setModels] = useState(0);
  useEffect(() => {
    if (castText === '') return;
    const cast = JSON.parse(castText) as Cast;
    if (cast.glb !== null && !loadedModel(cast.glb)) {
      let alive = true;
      void modelReady(cast.glb).then(() => alive && setModels((v) => v + 1));
      return () => {
        alive = false;
      };
    }
    const entry = buildBody(cast);
    if (!entry) return;
    for (const material of entry.materials) {
      material.opacity = 0.4;
      material.depthWrite = false;
      material.emissive.set(colour);
      material.emissiveIntensity = 0.5;
    }
    entry.group.visible = false;
    root.add(entry.group);
    ghost.current = entry;
    invalidate();
    return () => {
      root.remove(entry.group);
      for (const material of entry.materials) material.dispose();
      ghost.current = null;
      invalidate();
    };
  }, [castText, models, colour, root, ghost, invalidate]);
  return ghost;
}

/** The probe points the ghosts set in the last frame. */
const ghostPoints: string[] = [];

function placeGhost(entry: Body, pose: ReturnType<typeof stockPose>, key: string): void {
  entry.group.visible = pose !== null;
  if (!pose) return;
  entry.group.position.set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_BASE);
  entry.group.rotation.set(0, -pose.pitch, pose.heading, 'ZYX');
  entry.group.updateMatrixWorld();
  stockProbe.points.set(key, new Vector3(0, 0, 0.06).applyMatrix4(entry.group.matrixWorld));
  ghostPoints.push(key);
  if (key === 'ghost') stockProbe.ghostHeading = pose.heading;
}

/**
 * What the vehicles and their labels were last drawn from, so that a frame in
 * which none of it changed leaves them alone: the per-frame buffer's version,
 * the mirror, the edit state, the shown tracks, the catalogue and the language
 * for the vehicles; the camera and the canvas for the labels.
 */
class FrameInputs {
  /** Grows when the drawn vehicles are made again (see the effect above). */
  vehicles = 0;
  private seen: unknown[] = [];
  private readonly view = new Float64Array(33);
  private size: unknown = null;
  private offset = { x: 0, y: 0 };
  private tracks: unknown = null;
  private under: (TrackInstance | undefined)[] = [];
  private underVehicles = -1;
  private underVersion = -1;

  /**
   * The tracks the vehicles stand on (see `tracksUnder`), looked up again
   * only when the shown tracks, the buffer or the drawn vehicles changed.
   */
  tracksUnder(tracks: Record<string, TrackInstance>, version: number, positions: () => Iterable<NetworkPosition | null | undefined>): (TrackInstance | undefined)[] {
    if (tracks !== this.tracks || version !== this.underVersion || this.vehicles !== this.underVehicles) {
      this.tracks = tracks;
      this.underVersion = version;
      this.underVehicles = this.vehicles;
      tracksUnder(positions(), tracks, this.under);
    }
    return this.under;
  }

  vehiclesChanged(version: number, ...inputs: unknown[]): boolean {
    const now = [this.vehicles, version, ...inputs];
    const same = now.length === this.seen.length && now.every((value, i) => value === this.seen[i]);
    this.seen = now;
    return !same;
  }

  /** True when the camera or the canvas size differs from the last call (and the first time). */
  cameraMoved(camera: Camera, size: { width: number; height: number }): boolean {
    const { view } = this;
    let moved = false;
    const write = (i: number, value: number) => {
      if (view[i] !== value) {
        view[i] = value;
        moved = true;
      }
    };
    const world = camera.matrixWorld.elements;
    const projection = camera.projectionMatrix.elements;
    for (let i = 0; i < 16; i += 1) write(i, world[i]);
    for (let i = 0; i < 16; i += 1) write(16 + i, projection[i]);
    write(32, size.width * 100_000 + size.height);
    return moved;
  }

  /** Where the canvas stands in the label layer's box (CSS pixels); read again when the canvas is resized. */
  canvasOffset(canvas: HTMLCanvasElement, size: object): { x: number; y: number } {
    if (this.size !== size) {
      this.size = size;
      const rect = canvas.getBoundingClientRect();
      const host = canvas.parentElement?.getBoundingClientRect() ?? rect;
      this.offset = { x: rect.left - host.left, y: rect.top - host.top };
    }
    return this.offset;
  }
}

function useModelsVersion(glbs: string[]): number {
  const [version, setVersion] = useState(0);
  const bump = useCallback(() => setVersion((v) => v + 1), []);
  useEffect(() => {
    let alive = true;
    for (const id of glbs) {
      if (loadedModel(id) !== undefined) continue;
      void modelReady(id).then(() => alive && bump());
    }
    return () => {
      alive = false;
    };
  }, [glbs, bump]);
  return version;
}

function sameCast(a: Cast, b: Cast): boolean {
  return a.glb === b.glb && a.colour === b.colour && a.lengthMm === b.lengthMm && a.scale === b.scale;
}

/** The locomotives of each train record, worked out once per record (every vehicle asks at every frame that poses them). */
const trainLocomotives = new WeakMap<TrainView, Set<number>>();

function locomotivesOf(train: TrainView): Set<number> {
  let ids = trainLocomotives.get(train);
  if (!ids) {
    ids = new Set();
    if (Array.isArray(train.composition)) for (const vehicle of train.composition) if (vehicle?.type === 'Locomotive') ids.add(vehicle.id);
    trainLocomotives.set(train, ids);
  }
  return ids;
}

function isMine(selection: Selection | null, cast: Cast, state: MirrorState): boolean {
  if (!selection) return false;
  if (cast.kind === 'locomotive') {
    if (selection.type === 'locomotive') return selection.id === cast.id;
    if (selection.type === 'train') {
      const train = state.trains.entities[String(selection.id)] as TrainView | undefined;
      return train ? locomotivesOf(train).has(cast.id) : false;
    }
    return false;
  }
  return selection.type === 'train' && selection.id === cast.id;
}

/**
 * The pose of a vehicle, worked out again only when its position, its track,
 * the catalogue or its turns changed, into the vehicle's own pose object.
 */
function posed(
  last: PoseMemo,
  position: NetworkPosition | null | undefined,
  reversals: number,
  tracks: Record<string, TrackInstance>,
  infra: CatalogueShapes,
): StockPose | null {
  const track = position ? tracks[String(position.track_id)] : undefined;
  if (last.count > 0 && last.position === position && last.track === track && last.infra === infra && last.reversals === reversals) return last.pose;
  last.position = position;
  last.track = track;
  last.infra = infra;
  last.reversals = reversals;
  last.pose = stockPose(position, reversals, tracks, infra, last.kept);
  last.count += 1;
  return last.pose;
}

/** Whether vehicles cast shadows now (not in the plan view); bodies are made to match. */
const shadowCasting = { on: true };

/** The bodies of their own under `object` cast shadows or not (the batches see to their own). */
function castShadows(object: Object3D, on: boolean): void {
  object.traverse((node) => {
    if ((node as Mesh).isMesh && !(node as InstancedMesh).isInstancedMesh && node.name !== 'rolling-stock-outlines') node.castShadow = on;
  });
}

/** A body of its own for `cast`; null while its model is not ready. */
function buildBody(cast: Cast): Body | null {
  const body = buildBodyParts(cast);
  if (body) castShadows(body.group, shadowCasting.on);
  return body;
}

function buildBodyParts(cast: Cast): Body | null {
  const group = new Group();
  group.name = cast.key;
  let materials: MeshStandardMaterial[];
  const k = gaugeRatio(asScale(cast.scale));
  if (cast.kind === 'locomotive' && cast.glb !== null) {
    const source = loadedModel(cast.glb);
    // Nothing is drawn for a locomotive until its model is ready.
    if (!source) return null;
    const { body, materials: own } = glbBody(source, cast.glb, cast.scale);
    group.add(body);
    materials = own;
  } else {
    const material = vehicleMaterial();
    const geometry = cast.kind === 'locomotive' ? placeholderGeometry(cast.lengthMm, k, cast.colour) : wagonGeometry(cast.lengthMm ?? 0, k, cast.colour);
    const mesh = new Mesh(geometry, material);
    mesh.castShadow = true;
    mesh.receiveShadow = true;
    if (cast.kind === 'locomotive') mesh.scale.setScalar(k);
    group.add(mesh);
    materials = [material];
  }
  group.up.copy(WORLD_UP);
  return { group, materials };
}

/** A locomotive's label in the layer over the canvas; clicking it selects the locomotive. */
function makeLabel(cast: Cast, target: Selection, layer: HTMLDivElement): Label {
  const label = document.createElement('div');
  label.className = 'fvu-stock-label';
  label.dataset.testid = `stock-label-${cast.id}`;
  const name = document.createElement('span');
  label.appendChild(name);
  const bar = document.createElement('div');
  bar.className = 'fvu-stock-bar';
  const fill = document.createElement('div');
  bar.appendChild(fill);
  label.appendChild(bar);
  label.addEventListener('click', () => {
    if (selectCreationMode(useEditStore.getState()) === null) void setSelection(target);
  });
  layer.appendChild(label);
  return { label, fill, name, shown: { text: '', border: '', bar: -1, opacity: '-', title: '-', ghost: false, transform: '', behind: null, drawn: null } };
}

function applyLabel(entry: Label, text: string, border: string, bar: number | null, opacity: string, ghost: boolean, title: string): void {
  const { label, fill, name, shown } = entry;
  if (shown.text !== text) {
    name.textContent = text;
    shown.text = text;
  }
  if (shown.border !== border) {
    label.style.borderColor = border;
    fill.style.background = border;
    shown.border = border;
  }
  if (shown.bar !== bar) {
    label.dataset.running = bar === null ? '' : 'true';
    fill.style.width = bar === null ? '0%' : `${(bar * 100).toFixed(1)}%`;
    shown.bar = bar;
  }
  if (shown.opacity !== opacity) {
    label.style.opacity = opacity;
    shown.opacity = opacity;
  }
  if (shown.title !== title) {
    label.title = title;
    shown.title = title;
  }
  // A ghost's label is not clickable.
  if (shown.ghost !== ghost) {
    label.style.pointerEvents = ghost ? 'none' : '';
    shown.ghost = ghost;
  }
}
