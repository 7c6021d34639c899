// The locomotive form as values: its defaults, the rules of each field, the
// speed units it shows, when it counts as changed, and the commands a save
// sends. Kept free of React so that every rule can be checked on its own.

import type { CalibrationEntry, NetworkPosition, ProjectMetadata, Scale, TrainStatus, VehicleRepresentation } from '../bridge/types';
import { locomotiveModel } from '../scene/rolling/stock';
import { fromDisplaySpeed, realSpeedUnit, scaleFactor, speedUnit, toDisplaySpeed, type SpeedContext } from './format';
import type { Translate } from './messages';

export const DEFAULT_LOCO_COLOUR = '#6b7280';
export const DEFAULT_ADDRESS = 3;
export const MAX_ADDRESS = 10239;
export const DEFAULT_MAX_SPEED_MMS = 200;
export const DEFAULT_GRADE_SENSITIVITY = 5;
export const MAX_GRADE_SENSITIVITY = 30;
export const MAX_FUNCTION_NUMBER = 28;
export const SPEED_STEP_CHOICES = [14, 28, 128] as const;
/** The prototype length a simple body stands for when nothing else is known. */
const DEFAULT_PROTOTYPE_M = 20;

export const LOCO_SCALES: readonly { value: Scale; label: string }[] = [
  { value: 'HO', label: 'HO (1:87)' },
  { value: 'N', label: 'N (1:160)' },
  { value: 'Z', label: 'Z (1:220)' },
];

export const FUNCTION_ICON_NAMES = [
  'Lightbulb',
  'Sun',
  'Moon',
  'Speaker',
  'Play',
  'Power',
  'Bell',
  'Whistle',
  'Steam',
  'Fan',
  'Lights',
  'Horn',
  'HighHorn',
  'LowHorn',
  'TwoToneHorn',
  'Tortoise',
  'CloseDoors',
  'OpenDoors',
] as const;

export type FunctionType = 'Toggle' | 'Momentary';

// A type, not an interface: it goes where the command list takes any record.
export type FunctionEntry = {
  f_num: number;
  label: string;
  func_type: FunctionType;
  icon: string;
  show_number: boolean;
};

export interface LocoForm {
  name: string;
  address: number;
  scale: Scale;
  representation: VehicleRepresentation;
  /** The simple body's length; a model's length follows from the model. */
  lengthMm: number;
  /** Null: no position (off the layout, or nothing chosen yet). */
  position: NetworkPosition | null;
  forward: boolean;
  functions: FunctionEntry[];
  speedSteps: number;
  maxSpeed: number;
  decoderReversed: boolean;
  gradeSensitivity: number;
  calibration: CalibrationEntry[];
}

/** What the panel knows of a stored locomotive beside its settings. */
export interface LocoRecord {
  id: number;
  name?: string;
  address?: number;
  scale?: string;
  representation?: VehicleRepresentation | null;
  length_mm?: number | null;
  functions?: unknown[];
  active_functions?: number[];
  speed_steps?: number;
  max_speed?: number;
  decoder_reversed?: boolean;
  grade_sensitivity?: number;
  calibration_table?: CalibrationEntry[];
  position?: NetworkPosition;
  forward_direction?: boolean;
  status?: TrainStatus;
  grade_factor?: number;
}

const asScale = (value: unknown): Scale | null => (value === 'HO' || value === 'N' || value === 'Z' ? value : null);

export function defaultLengthMm(scale: string | null | undefined): number {
  return Math.round((DEFAULT_PROTOTYPE_M * 1000) / scaleFactor(scale));
}

/** A model's length on the layout: its prototype length at the scale, whole millimetres. */
export function modelLengthMm(model: string, scale: string | null | undefined): number {
  return Math.round((locomotiveModel(model).length * 1000) / scaleFactor(scale));
}

/** The simple body keeps its prototype length when the scale changes (0.1 mm). */
export function rescaleLength(lengthMm: number, from: string, to: string): number {
  return Math.round(((lengthMm * scaleFactor(from)) / scaleFactor(to)) * 10) / 10;
}

/** The length sent with the locomotive: the simple body's, or the model's. */
export function formLengthMm(form: Pick<LocoForm, 'representation' | 'lengthMm' | 'scale'>): number {
  return form.representation.type === 'Glb' ? modelLengthMm(form.representation.model, form.scale) : form.lengthMm;
}

/** "Locomotive n" with the smallest n ≥ 1 that no locomotive is named. */
export function defaultLocoName(names: readonly unknown[], t: Translate): string {
  const taken = new Set(names.filter((name): name is string => typeof name === 'string').map((name) => name.trim()));
  for (let n = 1; ; n += 1) {
    const name = t('locomotive.new_default_name', { n });
    if (!taken.has(name)) return name;
  }
}

export function newLocoForm(names: readonly unknown[], metadata: Pick<ProjectMetadata, 'scale'> | null | undefined, t: Translate): LocoForm {
  const scale = asScale(metadata?.scale) ?? 'HO';
  return {
    name: defaultLocoName(names, t),
    address: DEFAULT_ADDRESS,
    scale,
    representation: { type: 'Default', color: DEFAULT_LOCO_COLOUR },
    lengthMm: defaultLengthMm(scale),
    position: null,
    forward: true,
    functions: [{ f_num: 0, label: t('locomotive.default_function_lights'), func_type: 'Toggle', icon: 'Lightbulb', show_number: true }],
    speedSteps: 28,
    maxSpeed: DEFAULT_MAX_SPEED_MMS,
    decoderReversed: false,
    gradeSensitivity: DEFAULT_GRADE_SENSITIVITY,
    calibration: [],
  };
}

function functionEntry(value: unknown): FunctionEntry | null {
  const record = value as Partial<FunctionEntry> | null;
  if (!record || typeof record.f_num !== 'number') return null;
  return {
    f_num: record.f_num,
    label: typeof record.label === 'string' ? record.label : '',
    func_type: record.func_type === 'Momentary' ? 'Momentary' : 'Toggle',
    icon: typeof record.icon === 'string' ? record.icon : 'Lightbulb',
    show_number: record.show_number !== false,
  };
}

/** Whether the record stands on the layout. */
export function isOnNetwork(record: Pick<LocoRecord, 'status'> | null | undefined): boolean {
  return !!record && record.status !== undefined && record.status !== 'OffNetwork';
}

export function formFromRecord(record: LocoRecord): LocoForm {
  const scale = asScale(record.scale) ?? 'HO';
  const look = record.representation;
  const representation: VehicleRepresentation =
    look?.type === 'Glb' ? { type: 'Glb', model: look.model } : { type: 'Default', color: look?.type === 'Default' ? look.color : DEFAULT_LOCO_COLOUR };
  return {
    name: record.name ?? '',
    address: record.address ?? DEFAULT_ADDRESS,
    scale,
    representation,
    lengthMm: typeof record.length_mm === 'number' && record.length_mm > 0 ? record.length_mm : defaultLengthMm(scale),
    position: isOnNetwork(record) && record.position ? { ...record.position } : null,
    forward: record.forward_direction !== false,
    functions: (record.functions ?? []).map(functionEntry).filter((entry): entry is FunctionEntry => entry !== null),
    speedSteps: record.speed_steps ?? 28,
    maxSpeed: record.max_speed ?? DEFAULT_MAX_SPEED_MMS,
    decoderReversed: record.decoder_reversed === true,
    gradeSensitivity: record.grade_sensitivity ?? DEFAULT_GRADE_SENSITIVITY,
    calibration: [...(record.calibration_table ?? [])],
  };
}

// ---------------------------------------------------------------- functions

export function nextFunctionNumber(functions: readonly Pick<FunctionEntry, 'f_num'>[]): number {
  return functions.length === 0 ? 0 : Math.max(...functions.map((fn) => fn.f_num)) + 1;
}

/** The key of what is wrong with a function number, else null; `editing` is the index of the function being changed. */
export function functionNumberProblem(num: number, functions: readonly Pick<FunctionEntry, 'f_num'>[], editing: number | null): string | null {
  if (!Number.isInteger(num) || num < 0 || num > MAX_FUNCTION_NUMBER) return 'locomotive.func_num_invalid';
  if (functions.some((fn, index) => index !== editing && fn.f_num === num)) return 'locomotive.func_num_exists';
  return null;
}

/** Adds (editing null) or replaces a function; the list is then sorted by number. */
export function withFunction(functions: readonly FunctionEntry[], entry: FunctionEntry, editing: number | null): FunctionEntry[] {
  const next = editing === null ? [...functions, entry] : functions.map((fn, index) => (index === editing ? entry : fn));
  return next.sort((a, b) => a.f_num - b.f_num);
}

/** The list after a drag: the dragged function takes the place of the one it was dropped on. */
export function movedFunction<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

// ---------------------------------------------------------------- speeds

/** The highest step a decoder of `steps` speed steps drives. */
export function topSpeedStep(steps: number): number {
  if (steps === 14) return 14;
  if (steps === 28) return 28;
  if (steps === 128) return 126;
  return steps <= 0 ? 0 : steps - 1;
}

export type CalibrationUnit = 'Percent' | 'KmH' | 'MpH' | 'MmS';

/** The unit calibration speeds are typed in: the project's, with speed steps shown as mm/s. */
export function calibrationUnit(metadata: Pick<ProjectMetadata, 'unit' | 'speed_unit' | 'scale'> | null | undefined): CalibrationUnit {
  const unit = speedUnit(metadata);
  return unit === 'SpeedSteps' ? 'MmS' : unit;
}

export function calibrationUnitLabel(unit: CalibrationUnit): string {
  return { Percent: '%', KmH: 'km/h', MpH: 'mph', MmS: 'mm/s' }[unit];
}

export { realSpeedUnit as driveSpeedUnit };

export function speedContext(form: Pick<LocoForm, 'scale' | 'maxSpeed'>): SpeedContext {
  return { scale: form.scale, maxSpeedMms: form.maxSpeed };
}

/** Adds a calibration point typed in `unit`; the key of the refusal, or the new table sorted by step. */
export function withCalibration(
  table: readonly CalibrationEntry[],
  step: number,
  shownSpeed: number,
  unit: CalibrationUnit,
  context: SpeedContext,
  speedSteps: number,
): { table: CalibrationEntry[] } | { error: string; params?: Record<string, unknown> } {
  const top = topSpeedStep(speedSteps);
  if (!Number.isInteger(step) || step < 0 || step > top) return { error: 'locomotive.dcc_step_exceeds_max', params: { max: top } };
  if (table.some((entry) => entry.dcc_step === step)) return { error: 'locomotive.dcc_step_exists' };
  const entry = { dcc_step: step, mm_s: fromDisplaySpeed(shownSpeed, unit, context) };
  return { table: [...table, entry].sort((a, b) => a.dcc_step - b.dcc_step) };
}

/** The steps of the table a decoder of `speedSteps` steps cannot reach. */
export function invalidCalibrationSteps(table: readonly CalibrationEntry[], speedSteps: number): number[] {
  const top = topSpeedStep(speedSteps);
  return table.filter((entry) => entry.dcc_step > top).map((entry) => entry.dcc_step);
}

/** A calibration speed as its row shows it, one decimal. */
export function shownCalibrationSpeed(mms: number, unit: CalibrationUnit, context: SpeedContext): number {
  return Math.round(toDisplaySpeed(mms, unit, context) * 10) / 10;
}

/** The note of a locomotive slowed or sped up by the grade it stands on; null on the level. */
export function gradeHint(factor: number | null | undefined): { key: string; percent: number } | null {
  if (typeof factor !== 'number' || !Number.isFinite(factor) || Math.abs(factor - 1) <= 0.005) return null;
  return { key: factor < 1 ? 'locomotive.on_grade_slower' : 'locomotive.on_grade_faster', percent: Math.round(Math.abs(factor - 1) * 100) };
}

// ---------------------------------------------------------------- changed, valid, saved

function samePosition(a: NetworkPosition | null, b: NetworkPosition | null): boolean {
  if (a === null || b === null) return a === b;
  return a.track_id === b.track_id && a.path_id === b.path_id && Math.abs(a.abscissa - b.abscissa) < 1e-6;
}

function sameRepresentation(a: VehicleRepresentation, b: VehicleRepresentation): boolean {
  if (a.type !== b.type) return false;
  return a.type === 'Glb' ? a.model === (b as { model: string }).model : a.color.toLowerCase() === (b as { color: string }).color.toLowerCase();
}

/** Whether the form differs from the locomotive it was loaded from (for a simple body: colour or length; for a model: the model). */
export function locoFormChanged(form: LocoForm, loaded: LocoForm): boolean {
  if (form.representation.type === 'Default' && loaded.representation.type === 'Default' && form.lengthMm !== loaded.lengthMm) return true;
  return (
    form.name !== loaded.name ||
    form.address !== loaded.address ||
    form.scale !== loaded.scale ||
    !sameRepresentation(form.representation, loaded.representation) ||
    !samePosition(form.position, loaded.position) ||
    form.forward !== loaded.forward ||
    JSON.stringify(form.functions) !== JSON.stringify(loaded.functions) ||
    form.speedSteps !== loaded.speedSteps ||
    form.maxSpeed !== loaded.maxSpeed ||
    form.decoderReversed !== loaded.decoderReversed ||
    form.gradeSensitivity !== loaded.gradeSensitivity ||
    JSON.stringify(form.calibration) !== JSON.stringify(loaded.calibration)
  );
}

export interface SaveState {
  /** The locomotive edited; null while creating. */
  id: number | null;
  busy: boolean;
  changed: boolean;
  /** Every number field holds a valid number. */
  numbersValid: boolean;
}

export function canSaveLoco(form: LocoForm, state: SaveState): boolean {
  if (state.busy || !state.numbersValid || form.name.trim() === '') return false;
  if (state.id !== null && !state.changed) return false;
  return invalidCalibrationSteps(form.calibration, form.speedSteps).length === 0;
}

export type LocoCommand =
  | { command: 'create_locomotive'; args: LocoSettings }
  | { command: 'update_locomotive'; args: LocoSettings & { id: number } }
  | { command: 'assign_locomotive'; args: { locoId: number | null; pos: NetworkPosition; forward: boolean } };

export interface LocoSettings {
  name: string;
  address: number;
  forwardDirection: boolean;
  scale: Scale;
  speedSteps: number;
  maxSpeed: number;
  calibrationTable: CalibrationEntry[];
  functions: FunctionEntry[];
  representation: VehicleRepresentation;
  lengthMm: number;
  decoderReversed: boolean;
  gradeSensitivity: number;
}

export function locoSettings(form: LocoForm): LocoSettings {
  return {
    name: form.name.trim(),
    address: form.address,
    forwardDirection: form.forward,
    scale: form.scale,
    speedSteps: form.speedSteps,
    maxSpeed: form.maxSpeed,
    calibrationTable: form.calibration,
    functions: form.functions.map((fn) => ({ ...fn, label: fn.label.trim() })),
    representation: form.representation,
    lengthMm: formLengthMm(form),
    decoderReversed: form.decoderReversed,
    gradeSensitivity: form.gradeSensitivity,
  };
}

/**
 * The commands of a save, in order. The position goes only when the user
 * picked or typed one, or changed the facing: updating a locomotive keeps it
 * where it stands. A new locomotive's id is filled in from the create's reply.
 */
export function locoSaveCommands(form: LocoForm, id: number | null, { positionSet, facingChanged }: { positionSet: boolean; facingChanged: boolean }): LocoCommand[] {
  const settings = locoSettings(form);
  const commands: LocoCommand[] = [id === null ? { command: 'create_locomotive', args: settings } : { command: 'update_locomotive', args: { id, ...settings } }];
  if (form.position !== null && (positionSet || facingChanged)) {
    commands.push({ command: 'assign_locomotive', args: { locoId: id, pos: form.position, forward: form.forward } });
  }
  return commands;
}

// ---------------------------------------------------------------- position

export interface PathChoice {
  id: number;
  length: number;
  label: string;
}

/** Whether a typed position can be sent: an existing track, one of its paths, an abscissa on that path. */
export function positionProblem(position: NetworkPosition, paths: readonly PathChoice[] | null): 'track' | 'path' | 'abscissa' | null {
  if (paths === null) return 'track';
  const path = paths.find((choice) => choice.id === position.path_id);
  if (!path) return 'path';
  if (!Number.isFinite(position.abscissa) || position.abscissa < 0 || position.abscissa > path.length) return 'abscissa';
  return null;
}

/** A position moved to another track keeps its path when the track has it, else takes the track's first. */
export function withTrack(position: NetworkPosition | null, trackId: number, paths: readonly PathChoice[] | null): NetworkPosition {
  const pathId = paths?.some((path) => path.id === position?.path_id) ? position!.path_id : (paths?.[0]?.id ?? 0);
  return { track_id: trackId, path_id: pathId, abscissa: position?.abscissa ?? 0 };
}

export type BlockChip =
  | { kind: 'off' }
  | { kind: 'pending' }
  | { kind: 'outside' }
  | { kind: 'block'; name: string };

/** What the block chip says, from the position and the block lookup's answer; without a position nothing is asked. */
export function blockChip(position: NetworkPosition | null, lookup: { trackId: number; block: { name?: string; id?: number } | null } | null): BlockChip {
  if (position === null) return { kind: 'off' };
  if (lookup === null || lookup.trackId !== position.track_id) return { kind: 'pending' };
  if (lookup.block === null) return { kind: 'outside' };
  return { kind: 'block', name: lookup.block.name || `#${lookup.block.id ?? ''}` };
}
