// Rolling stock as numbers: the built-in locomotive bodies and their real
// sizes, the status colours, where a vehicle stands for a network position,
// and the sizes of the simple bodies drawn for locomotives without a model
// and for wagons. Scene units throughout (100 mm).

import type { NetworkPosition, TrackInstance, TrainStatus } from '../../bridge/types';
import { scaleFactor } from '../../lib/format';
import type { CatalogueView } from '../../stores/catalogue';
import type { EditState } from '../../stores/editStore';
import { drawnTrack } from '../drawnTracks';
import { altitudeAt } from '../geometry/track';
import { COLORS, toScene } from '../units';

export interface LocomotiveModel {
  id: string;
  /** Prototype size in metres. */
  length: number;
  width: number;
  height: number;
  /** The model's colours are multiplied by this. */
  brightness: number;
  /** The model faces −x. */
  backwards: boolean;
}

export const LOCOMOTIVE_MODELS: readonly LocomotiveModel[] = [
  { id: 'BB67000', length: 17.09, width: 2.94, height: 4.14, brightness: 1.8, backwards: false },
  { id: 'EAD-X', length: 21.2, width: 2.85, height: 3.74, brightness: 2, backwards: false },
  { id: '141-R', length: 24.13, width: 3.1, height: 4.28, brightness: 2, backwards: true },
];

/** The model of an id; an unknown id takes the first. */
export function locomotiveModel(id: string | null | undefined): LocomotiveModel {
  return LOCOMOTIVE_MODELS.find((model) => model.id === id) ?? LOCOMOTIVE_MODELS[0];
}

/** Where the page serves a model's file. */
export const modelUrl = (model: LocomotiveModel) => `./models/${model.id}.glb`;

/** A model's size on the layout (scene units): the prototype's divided by the scale's divisor (HO when absent). */
export function modelSize(model: LocomotiveModel, scale: string | null | undefined): { length: number; width: number; height: number } {
  const divisor = scaleFactor(scale ?? 'HO');
  const size = (metres: number) => (metres / divisor) * 10;
  return { length: size(model.length), width: size(model.width), height: size(model.height) };
}

// ---------------------------------------------------------------- status

export type StockStatus = 'Running' | 'Stopped' | 'Derailed' | 'other';

export function stockStatus(status: TrainStatus | null | undefined | unknown): StockStatus {
  if (status === 'Running' || status === 'Stopped' || status === 'Derailed') return status;
  // Derailed with its reason.
  if (status !== null && typeof status === 'object') return 'Derailed';
  return 'other';
}

export function statusColour(status: unknown): string {
  switch (stockStatus(status)) {
    case 'Running':
      return COLORS.ACTIVE;
    case 'Stopped':
      return COLORS.IDLE;
    case 'Derailed':
      return COLORS.ERROR;
    default:
      return '#6b7280';
  }
}

/** The label's speed bar: its filled share (0..1) while running, else null. */
export function speedBar(status: unknown, speed: number): number | null {
  if (stockStatus(status) !== 'Running') return null;
  return Math.min(1, Math.abs(speed) / 126);
}

// ---------------------------------------------------------------- pose

export interface StockPose {
  x: number;
  y: number;
  z: number;
  /** Radians about z, the vehicle's turns included. */
  heading: number;
  /** Radians, nose up positive, for the vehicle as turned. */
  pitch: number;
}

const scratchPoint = { x: 0, y: 0 };
const scratchTangent = { x: 0, y: 0 };

/**
 * Where a vehicle stands: the point of its network position on the path's
 * whole curve (not trimmed, altitudes applied), turned half a turn for each
 * of `reversals`. Null when the track, its piece or the path is unknown.
 * Written into `out` when given, so that posing vehicles each frame makes
 * nothing.
 */
export function stockPose(
  position: NetworkPosition | null | undefined,
  reversals: number,
  tracks: Record<string, TrackInstance>,
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>,
  out?: StockPose,
): StockPose | null {
  if (!position) return null;
  const track = tracks[String(position.track_id)];
  const drawn = track ? drawnTrack(track, infra) : null;
  const entry = drawn?.drawn.get(position.path_id);
  if (!drawn || !entry) return null;
  const base = entry.curve.base;
  const { shape } = drawn;
  const flexible = shape.flexNodes !== null && position.path_id === shape.activePathId && shape.flexLength !== null;
  const length = flexible ? shape.flexLength! : entry.path.length;
  const u = length > 0 ? Math.min(1, Math.max(0, position.abscissa / length)) : 0;
  const from = entry.path.from_port;
  const to = entry.path.to_port;
  const fromOffset = toScene(shape.portOffsets[from] ?? 0);
  const toOffset = toScene(shape.portOffsets[to] ?? 0);
  // The ramp's bounds, as rampBounds gives them.
  const u1 = base.length > 0 ? fromOffset / base.length : 0;
  const u2 = base.length > 0 ? 1 - toOffset / base.length : 1;
  const fromZ = toScene(shape.portAltitudes[from] ?? 0);
  const toZ = toScene(shape.portAltitudes[to] ?? 0);
  const point = base.pointAt(u, scratchPoint);
  const tangent = base.tangentAt(u, scratchTangent);
  const pose = out ?? { x: 0, y: 0, z: 0, heading: 0, pitch: 0 };
  const climb = u > u1 && u < u2 && u2 > u1 ? (toZ - fromZ) / ((u2 - u1) * base.length) : 0;
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const odd = ((reversals % 2) + 2) % 2 === 1;
  const pitch = Math.atan2(climb, 1);
  pose.x = toScene(track.position.x) + point.x * c - point.y * s;
  pose.y = toScene(track.position.y) + point.x * s + point.y * c;
  pose.z = altitudeAt(u, u1, u2, fromZ, toZ);
  pose.heading = Math.atan2(tangent.y, tangent.x) + r + Math.PI * reversals;
  pose.pitch = odd ? -pitch : pitch;
  return pose;
}

/** How many half turns a locomotive is drawn with: facing backward, and reversed in its train. */
export const locomotiveReversals = (forward: boolean, reversedInTrain: boolean) => (forward ? 0 : 1) + (reversedInTrain ? 1 : 0);

// ---------------------------------------------------------------- simple bodies

export interface PlaceholderLayout {
  /** Body length, in N units (the group is scaled by the gauge ratio). */
  length: number;
  /** Bogie centres at ± this. */
  bogieX: number;
  /** The cab's centre. */
  cabX: number;
}

/** The drawn-from-boxes locomotive: `k` the scale's gauge ratio to N. */
export function placeholderLayout(lengthMm: number | null | undefined, k: number): PlaceholderLayout {
  const length = typeof lengthMm === 'number' && Number.isFinite(lengthMm) && lengthMm > 0 ? Math.max((lengthMm * 0.01) / k - 0.02, 0.3) : 0.7;
  return {
    length,
    bogieX: Math.max(length / 2 - 0.13, 0.11),
    cabX: -Math.min((0.1 * length) / 0.7, Math.max(length / 2 - 0.125, 0)),
  };
}

export interface WagonLayout {
  /** Scene units, not scaled by the gauge ratio. */
  length: number;
  width: number;
  height: number;
  /** Height of the body's centre. */
  centre: number;
  bogieX: number;
}

export function wagonLayout(lengthMm: number, k: number): WagonLayout {
  const length = Math.max((Number.isFinite(lengthMm) ? lengthMm : 0) * 0.01 - 0.02 * k, 0.1);
  return { length, width: 0.18 * k, height: 0.16 * k, centre: 0.15 * k, bogieX: Math.max(length / 2 - 0.12 * k, 0) };
}

/** A wagon's colour: its simple look's colour, else grey. */
export function wagonColour(representation: unknown): string {
  const look = representation as { type?: string; color?: unknown } | null | undefined;
  return look?.type === 'Default' && typeof look.color === 'string' ? look.color : '#808080';
}

/** A vehicle on the layout, as far as its ghosting goes: a locomotive by its id, a wagon by its train's. */
export interface GhostedVehicle {
  kind: 'locomotive' | 'wagon';
  id: number;
}

/**
 * Whether a vehicle on the layout is drawn faded: its position is lost, in
 * Normal mode only; a ghost keeps its own see-through look.
 */
export function isFaded(record: { position_lost?: unknown } | null | undefined, execMode: string | null | undefined, ghost: boolean): boolean {
  return !ghost && execMode === 'Normal' && record?.position_lost === true;
}

/**
 * What of the edit state the vehicles are drawn from, compared item by item from frame to frame: the selected vehicle
 * (a track's save clears the selection, which changes none of their looks), the hovered vehicle (a hover over a track or anything else changes none of their looks, and the pointer passes over
 * one track after another as it moves), the mode, the composition previewed and the locomotive whose position is
 * edited.
 */
export function vehicleEditInputs(edit: Pick<EditState, 'selection' | 'hoveredSelection' | 'execMode' | 'draft'>): unknown[] {
  const { selection, hoveredSelection: hovered } = edit;
  return [
    selection?.type === 'locomotive' || selection?.type === 'train' ? selection : null,
    hovered?.type === 'locomotive' || hovered?.type === 'train' ? hovered : null,
    edit.execMode,
    edit.draft.trainPreview,
    edit.draft.locoPositionEdited,
  ];
}

/** The see-through opacity of a vehicle drawn as a ghost: wagons of the train being edited are fainter. */
export const GHOST_OPACITY = { locomotive: 0.4, wagon: 0.3 } as const;

/**
 * Whether a vehicle standing on the layout is drawn as a ghost (see-through,
 * not pickable): its train's changed composition is being previewed (its
 * wagons, and every locomotive the preview holds), or it is the locomotive
 * whose position is being edited in its panel.
 */
export function isGhosted(
  vehicle: GhostedVehicle,
  preview: { id: number; composition?: readonly unknown[] | null } | null,
  positionEditedFor: number | null,
): boolean {
  if (preview) {
    if (vehicle.kind === 'wagon' && vehicle.id === preview.id) return true;
    if (vehicle.kind === 'locomotive' && preview.composition && locomotivesIn(preview.composition).has(vehicle.id)) return true;
  }
  return vehicle.kind === 'locomotive' && vehicle.id === positionEditedFor;
}

/** The locomotives of each composition asked about, by the composition (never changed in place). */
const compositionLocomotives = new WeakMap<readonly unknown[], Set<unknown>>();

/** The ids of the locomotives `composition` holds: worked out once per composition, not once per vehicle and frame. */
function locomotivesIn(composition: readonly unknown[]): Set<unknown> {
  let ids = compositionLocomotives.get(composition);
  if (!ids) {
    ids = new Set();
    for (const v of composition) if ((v as { type?: string } | null)?.type === 'Locomotive') ids.add((v as { id: unknown }).id);
    compositionLocomotives.set(composition, ids);
  }
  return ids;
}

/**
 * The records of the tracks the vehicles stand on, in the order of their
 * positions (undefined where a vehicle stands nowhere or on a track not
 * shown): all a vehicle's pose reads of the tracks, so that a push of a track
 * no vehicle stands on poses none of them again. `out` is filled and returned.
 */
export function tracksUnder(
  positions: Iterable<NetworkPosition | null | undefined>,
  tracks: Record<string, TrackInstance>,
  out: (TrackInstance | undefined)[] = [],
): (TrackInstance | undefined)[] {
  out.length = 0;
  for (const position of positions) out.push(position ? tracks[String(position.track_id)] : undefined);
  return out;
}
