// Locomotives and wagons on the layout, with the locomotives' name labels.
// React only decides which vehicles exist and how each looks; where they stand,
// their label texts and colours, fading and highlight are written in the frame
// callback from the per-frame buffer and the mirror, never through React state.

import { useThree } from '@react-three/fiber';
import i18next from 'i18next';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { Color, Group, Mesh, Raycaster, Vector2, Vector3, type MeshStandardMaterial, type Object3D } from 'three';
import { setSelection } from '../../actions/edit';
import type { LocomotiveView, Scale, TrackInstance, TrainView, Vehicle, VehiclePlacement } from '../../bridge/types';
import { catalogueView } from '../../stores/catalogue';
import { locoPlacementOf, selectCreationMode, useEditStore, type EditState, type Selection } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { live } from '../../stores/live';
import { projectStore, useProjectStore, type MirrorState } from '../../stores/projectStore';
import { useLiveFrame } from '../live';
import { shownTracks } from '../useVisibleTracks';
import { COLORS, gaugeRatio, HEIGHTS, INTENSITY_HOVERED, INTENSITY_SELECTED, OPACITY_FADED } from '../units';
import { blockMiddles, placementHover } from './BlockPicker';
import { glbBody, loadedModel, modelReady, placeholderGeometry, vehicleMaterial, wagonGeometry } from './bodies';
import { locomotiveReversals, speedBar, statusColour, stockPose, wagonColour } from './stock';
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

interface Drawn {
  cast: Cast;
  group: Group;
  materials: MeshStandardMaterial[];
  label: HTMLDivElement | null;
  fill: HTMLDivElement | null;
  name: HTMLSpanElement | null;
  shown: { text: string; border: string; bar: number | null; opacity: string; title: string };
}

/** Where each drawn vehicle is, for the test hook: its body's middle in the scene, by "L<id>" or "W<train>.<index>". */
export const stockProbe: { points: Map<string, Vector3>; ghostHeading: number | null } = { points: new Map(), ghostHeading: null };

const WORLD_UP = new Vector3(0, 0, 1);
const emissiveSelected = new Color(COLORS.SELECTION);
const emissiveHovered = new Color(COLORS.HIGHLIGHT);
const black = new Color(0, 0, 0);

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
  useEffect(() => {
    root.name = 'rolling-stock';
    scene.add(root);
    return () => {
      scene.remove(root);
    };
  }, [scene, root]);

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

  useEffect(() => {
    const { list } = castOf(projectStore.store.getState());
    const wanted = new Set(list.map((c) => c.key));
    for (const [key, entry] of drawn) {
      if (wanted.has(key) && sameCast(entry.cast, list.find((c) => c.key === key)!) && !(entry.cast.glb !== null && entry.materials.length === 0)) continue;
      root.remove(entry.group);
      entry.label?.remove();
      for (const material of entry.materials) material.dispose();
      drawn.delete(key);
    }
    for (const cast of list) {
      if (drawn.has(cast.key)) continue;
      const entry = build(cast, layer);
      if (!entry) continue;
      root.add(entry.group);
      drawn.set(cast.key, entry);
    }
    invalidate();
  }, [castText, modelsVersion, drawn, root, layer, invalidate]);

  useEffect(() => () => {
    for (const entry of drawn.values()) {
      root.remove(entry.group);
      for (const material of entry.materials) material.dispose();
    }
    drawn.clear();
  }, [drawn, root]);

  // The locomotive being assigned or placed, as a blue ghost where it would
  // go, and the position typed in its panel as a green one.
  const hoverGhost = useGhost(useEditStore((state) => ghostCastText(state, false)), COLORS.ACTIVE, root, layer, invalidate);
  const pendingGhost = useGhost(useEditStore((state) => ghostCastText(state, true)), PENDING_GHOST, root, layer, invalidate);

  // The train panel's changed composition, drawn highlighted at its preview places.
  const preview = useEditStore((state) => state.draft.trainPreview);
  const previewed = useMemo(() => ({ current: [] as { entry: Drawn; placement: VehiclePlacement | undefined; turns: number }[] }), []);
  const [previewModels, setPreviewModels] = useState(0);
  useEffect(() => {
    if (!preview || !Array.isArray(preview.composition)) return;
    const mirror = projectStore.store.getState();
    const locomotives = mirror.locomotives.entities as Record<string, LocoRecord>;
    const first = preview.composition.find((v) => v?.type === 'Locomotive') as Extract<Vehicle, { type: 'Locomotive' }> | undefined;
    const scale = asScale(first ? locomotives[String(first.id)]?.scale : null) ?? asScale(useEditStore.getState().projectMetadata?.scale);
    const group = new Group();
    group.name = `train-preview-${preview.id}`;
    const list: typeof previewed.current = [];
    preview.composition.forEach((vehicle, index) => {
      const placement = preview.vehicles?.[index];
      let cast: Cast;
      let turns = placement?.forward_direction === false ? 1 : 0;
      if (vehicle?.type === 'Locomotive') {
        const loco = locomotives[String(vehicle.id)];
        if (!loco) return;
        cast = { ...locomotiveCast(loco), key: `P${index}` };
        if (vehicle.reversed) turns += 1;
        if (cast.glb !== null && !loadedModel(cast.glb)) {
          void modelReady(cast.glb).then(() => setPreviewModels((v) => v + 1));
          return;
        }
      } else if (vehicle?.type === 'Wagon') {
        cast = { key: `P${index}`, kind: 'wagon', id: preview.id, index, glb: null, colour: wagonColour(vehicle.representation), lengthMm: vehicle.length_mm, scale };
      } else {
        return;
      }
      const entry = build(cast, layer, true);
      if (!entry) return;
      for (const material of entry.materials) {
        material.emissive.set(COLORS.HIGHLIGHT);
        material.emissiveIntensity = INTENSITY_HOVERED;
      }
      group.add(entry.group);
      list.push({ entry, placement, turns });
    });
    root.add(group);
    previewed.current = list;
    invalidate();
    return () => {
      root.remove(group);
      for (const { entry } of list) for (const material of entry.materials) material.dispose();
      previewed.current = [];
      invalidate();
    };
  }, [preview, previewModels, root, layer, previewed, invalidate]);

  // A click on a vehicle selects it (its locomotive, or a wagon's train),
  // unless something is being created or picked in the view.
  useEffect(() => {
    const canvas = gl.domElement;
    const ray = new Raycaster();
    const pointer = new Vector2();
    const onClick = (event: MouseEvent) => {
      const edit = useEditStore.getState();
      if (edit.flow !== null || selectCreationMode(edit) !== null) return;
      const rect = canvas.getBoundingClientRect();
      pointer.set(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
      ray.setFromCamera(pointer, camera);
      const hit = ray.intersectObjects(root.children.filter((child) => child.visible), true)[0];
      let node: Object3D | null = hit?.object ?? null;
      while (node && !node.userData.select) node = node.parent;
      if (node) void setSelection(node.userData.select as Selection);
    };
    canvas.addEventListener('click', onClick);
    return () => canvas.removeEventListener('click', onClick);
  }, [gl, camera, root]);

  // Selection, hover and the modes change how vehicles look: a frame.
  useEffect(() => useEditStore.subscribe(() => invalidate()), [invalidate]);
  useEffect(() => useLevelView.subscribe(() => invalidate()), [invalidate]);

  const projected = useMemo(() => new Vector3(), []);
  useLiveFrame((_buffer, frame) => {
    const { camera: frameCamera } = frame;
    const state = projectStore.store.getState();
    const edit = useEditStore.getState();
    const tracks = shownTracks(state, useLevelView.getState().hiddenLevelIds).tracks as Record<string, TrackInstance>;
    const infra = catalogueView(state);
    const rect = gl.domElement.getBoundingClientRect();
    const hostRect = gl.domElement.parentElement?.getBoundingClientRect() ?? rect;
    const normal = edit.execMode === 'Normal';
    stockProbe.points.clear();
    const flow = edit.flow;
    const placing = locoPlacementOf(flow);
    if (hoverGhost.current) {
      const hoveredBlock = edit.hoveredSelection?.type === 'block' ? blockMiddles.get(edit.hoveredSelection.id)?.middle : null;
      const where = flow?.kind === 'locoAssignment' ? (flow.hovered?.position ?? hoveredBlock ?? null) : placing ? placementHover.current : null;
      const forward = flow?.kind === 'locoAssignment' ? flow.forward : (placing?.forward ?? true);
      placeGhost(hoverGhost.current, stockPose(where, forward ? 0 : 1, tracks, infra), 'ghost');
    }
    for (const { entry, placement, turns } of previewed.current) {
      placeGhost(entry, stockPose(placement?.position, turns, tracks, infra), `preview.${entry.cast.key}`);
    }
    if (pendingGhost.current) {
      placeGhost(pendingGhost.current, stockPose(edit.draft.locoPositionEdited, (placing?.forward ?? true) ? 0 : 1, tracks, infra), 'pending');
    }
    for (const entry of drawn.values()) {
      const { cast, group } = entry;
      let pose = null;
      let record: LocoRecord | TrainView | undefined;
      if (cast.kind === 'locomotive') {
        const loco = state.locomotives.entities[String(cast.id)] as LocoRecord | undefined;
        record = loco;
        const where = live.locomotives.get(cast.id);
        if (loco && where) pose = stockPose(where.position, locomotiveReversals(where.forward_direction, loco.reversed_in_train === true), tracks, infra);
      } else {
        const train = state.trains.entities[String(cast.id)] as TrainView | undefined;
        record = train;
        const placement = live.trains.get(cast.id)?.vehicles?.[cast.index];
        if (train && placement) pose = stockPose(placement.position, placement.forward_direction === false ? 1 : 0, tracks, infra);
      }
      group.visible = pose !== null;
      if (entry.label) entry.label.style.display = pose ? '' : 'none';
      if (!pose) continue;
      group.position.set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_BASE);
      group.rotation.set(0, -pose.pitch, pose.heading, 'ZYX');
      group.updateMatrixWorld();
      const faded = normal && (record as { position_lost?: boolean } | undefined)?.position_lost === true;
      const selected = isMine(edit.selection, cast, state);
      const hovered = !selected && isMine(edit.hoveredSelection, cast, state);
      for (const material of entry.materials) {
        material.opacity = faded ? OPACITY_FADED : 1;
        material.depthWrite = !faded;
        material.emissive.copy(selected ? emissiveSelected : hovered ? emissiveHovered : black);
        material.emissiveIntensity = selected ? INTENSITY_SELECTED : hovered ? INTENSITY_HOVERED : 0;
      }
      const middle = new Vector3(0, 0, 0.06).applyMatrix4(group.matrixWorld);
      stockProbe.points.set(cast.key, middle);
      if (entry.label && cast.kind === 'locomotive') {
        const loco = record as LocoRecord;
        projected.set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_LABELS).project(frameCamera);
        const behind = projected.z > 1 || projected.z < -1;
        entry.label.style.visibility = behind ? 'hidden' : 'visible';
        const x = rect.left - hostRect.left + ((projected.x + 1) / 2) * rect.width;
        const y = rect.top - hostRect.top + ((1 - projected.y) / 2) * rect.height;
        entry.label.style.transform = `translate(${x.toFixed(1)}px, ${y.toFixed(1)}px) translate(-50%, -100%)`;
        const next = {
          text: loco.name ?? '',
          border: statusColour(loco.status),
          bar: speedBar(loco.status, loco.speed ?? 0),
          opacity: faded ? String(OPACITY_FADED) : '',
          title: faded ? i18next.t('locomotive.position_lost') : '',
        };
        applyLabel(entry, next);
      }
    }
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
function useGhost(castText: string, colour: string, root: Group, layer: HTMLDivElement, invalidate: () => void): { current: Drawn | null } {
  const ghost = useMemo(() => ({ current: null as Drawn | null }), []);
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
    const entry = build(cast, layer, true);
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
  }, [castText, models, colour, root, layer, ghost, invalidate]);
  return ghost;
}

function placeGhost(entry: Drawn, pose: ReturnType<typeof stockPose>, key: string): void {
  entry.group.visible = pose !== null;
  if (!pose) return;
  entry.group.position.set(pose.x, pose.y, pose.z + HEIGHTS.TRAIN_BASE);
  entry.group.rotation.set(0, -pose.pitch, pose.heading, 'ZYX');
  entry.group.updateMatrixWorld();
  stockProbe.points.set(key, new Vector3(0, 0, 0.06).applyMatrix4(entry.group.matrixWorld));
  if (key === 'ghost') stockProbe.ghostHeading = pose.heading;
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

function isMine(selection: Selection | null, cast: Cast, state: MirrorState): boolean {
  if (!selection) return false;
  if (cast.kind === 'locomotive') {
    if (selection.type === 'locomotive') return selection.id === cast.id;
    if (selection.type === 'train') {
      const train = state.trains.entities[String(selection.id)] as TrainView | undefined;
      return train?.composition?.some((v) => v?.type === 'Locomotive' && v.id === cast.id) ?? false;
    }
    return false;
  }
  return selection.type === 'train' && selection.id === cast.id;
}

function build(cast: Cast, layer: HTMLDivElement, ghost = false): Drawn | null {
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
  const target: Selection = cast.kind === 'locomotive' ? { type: 'locomotive', id: cast.id } : { type: 'train', id: cast.id };
  // Clicking a vehicle selects it, unless something is being created.
  if (!ghost) group.userData.select = target;
  let label: HTMLDivElement | null = null;
  let fill: HTMLDivElement | null = null;
  let name: HTMLSpanElement | null = null;
  if (cast.kind === 'locomotive' && !ghost) {
    label = document.createElement('div');
    label.className = 'fvu-stock-label';
    label.dataset.testid = `stock-label-${cast.id}`;
    name = document.createElement('span');
    label.appendChild(name);
    const bar = document.createElement('div');
    bar.className = 'fvu-stock-bar';
    fill = document.createElement('div');
    bar.appendChild(fill);
    label.appendChild(bar);
    label.addEventListener('click', () => {
      if (selectCreationMode(useEditStore.getState()) === null) void setSelection(target);
    });
    layer.appendChild(label);
  }
  return { cast, group, materials, label, fill, name, shown: { text: '', border: '', bar: -1, opacity: '-', title: '-' } };
}

function applyLabel(entry: Drawn, next: Drawn['shown']): void {
  const { label, fill, name, shown } = entry;
  if (!label || !fill || !name) return;
  if (shown.text !== next.text) name.textContent = next.text;
  if (shown.border !== next.border) {
    label.style.borderColor = next.border;
    fill.style.background = next.border;
  }
  if (shown.bar !== next.bar) {
    label.dataset.running = next.bar === null ? '' : 'true';
    fill.style.width = next.bar === null ? '0%' : `${(next.bar * 100).toFixed(1)}%`;
  }
  if (shown.opacity !== next.opacity) label.style.opacity = next.opacity;
  if (shown.title !== next.title) label.title = next.title;
  entry.shown = next;
}
