// The track panel's rules apart from React: the motor kinds a piece implies,
// the address limit of the command station, the next position of a test, the
// rows of a turnout's routes, speed texts, lengths, levels, grades and the
// commands a save or a cancel sends. Lengths in mm, speeds in mm/s.

import type { ActuatorKind, DefinitionPath, DefinitionPort } from '../bridge/types';
import { configuredStations } from './stations';
import { fromDisplaySpeed, parseTypedSpeed, toDisplaySpeed, type RealSpeedUnit } from './format';
import { sameAltitude, type Level } from './levels';
import { pathKey } from '../scene/trackInstances';

// ---------------------------------------------------------------- motors

/** A path's required settings: motor role → position. */
export function requiredSettings(path: DefinitionPath): Record<string, string> {
  const raw = path.required_settings;
  const out: Record<string, string> = {};
  if (raw === null || typeof raw !== 'object') return out;
  for (const [role, state] of Object.entries(raw as Record<string, unknown>)) if (typeof state === 'string') out[role] = state;
  return out;
}

export interface DerivedKind {
  kind: ActuatorKind;
  /** The distinct positions the paths ask of this role, in path order. */
  states: string[];
}

/** The kind of the motor of `role`, from what the piece's paths require of it. */
export function deriveKind(role: string, paths: readonly DefinitionPath[]): DerivedKind {
  const states: string[] = [];
  for (const path of paths) {
    const state = requiredSettings(path)[role];
    if (state !== undefined && !states.includes(state)) states.push(state);
  }
  if (states.length === 0) return { kind: 'Discrete', states };
  if (states.length <= 2 && states.every((s) => s === 'Straight' || s === 'Thrown')) return { kind: 'Binary', states };
  return { kind: 'Mapping', states };
}

/** A stored motor as the mirror holds it. */
export interface StoredActuator {
  id: number;
  track_id: number;
  role: string;
  kind: ActuatorKind;
  label: string;
  address: number;
  state: string;
  is_inverted?: boolean;
  mapping?: Record<string, number>;
  /** False while the address is the one given when the piece was laid, not one the user chose. */
  address_chosen?: boolean;
}

/**
 * The stored motors of one track in id order, from the mirror's map of
 * motors: the same list while each of them reads the same, so that a push that
 * replaced a motor by an equal record (a save stores its motors again) or
 * changed another track's motors hands back the list the panel drew from.
 */
export function keptTrackMotors(trackId: number): (entities: Record<string, unknown>) => StoredActuator[] {
  let from: Record<string, unknown> | null = null;
  let list: StoredActuator[] = [];
  let texts: string[] = [];
  return (entities) => {
    if (entities === from) return list;
    from = entities;
    const next = Object.values(entities)
      .filter((a) => (a as { track_id?: unknown } | null)?.track_id === trackId)
      .map((a) => a as StoredActuator)
      .sort((a, b) => a.id - b.id);
    const nextTexts = next.map((motor, i) => (motor === list[i] ? texts[i] : JSON.stringify(motor)));
    if (nextTexts.length !== texts.length || nextTexts.some((text, i) => text !== texts[i])) {
      list = next;
      texts = nextTexts;
    }
    return list;
  };
}

/** The parts of a track's record the open panel shows once it is loaded. */
const SHOWN_TRACK_FIELDS = ['id', 'definition', 'active_path_id', 'flexible_data', 'real_length'] as const;

/**
 * The record of one track from the mirror's map of tracks, kept while what
 * the panel shows of it reads the same: the push of a save's own heights or
 * trimming (which the panel's form already holds), or of any other track,
 * hands back the record the panel drew from. Heights, offsets and the pose
 * are read only when the form is loaded, from the record of that moment.
 */
export function keptPanelTrack<T extends object>(trackId: number): (entities: Record<string, unknown>) => T | undefined {
  let record: T | undefined;
  let text = '';
  return (entities) => {
    const next = entities[String(trackId)] as T | undefined;
    if (next === record) return record;
    const nextText = next === undefined ? '' : shownTrackText(next);
    if (record === undefined || next === undefined || nextText !== text) {
      record = next;
      text = nextText;
    }
    return record;
  };
}

function shownTrackText(track: object): string {
  const fields = track as Record<string, unknown>;
  return JSON.stringify(SHOWN_TRACK_FIELDS.map((field) => fields[field] ?? null));
}

/** Mapping entries with every state given a value: the missing ones take their index. */
export function completedMapping(states: readonly string[], mapping: Record<string, number> | undefined): Record<string, number> {
  const out: Record<string, number> = { ...(mapping ?? {}) };
  states.forEach((state, index) => {
    if (typeof out[state] !== 'number') out[state] = index;
  });
  return out;
}

const sameMapping = (a: Record<string, number> = {}, b: Record<string, number> = {}) => {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => a[key] === b[key]);
};

/** The stored motor with its kind (and a Mapping's values) as the piece implies; null when nothing differs. */
export function kindCorrection(actuator: StoredActuator, paths: readonly DefinitionPath[]): StoredActuator | null {
  const { kind, states } = deriveKind(actuator.role, paths);
  const mapping = kind === 'Mapping' ? completedMapping(states, actuator.mapping) : (actuator.mapping ?? {});
  if (kind === actuator.kind && (kind !== 'Mapping' || sameMapping(mapping, actuator.mapping))) return null;
  return { ...actuator, kind, mapping };
}

/** The highest accessory address: a Lenz as first station takes 1024, the others 2048. */
export function addressLimit(hardware: unknown): number {
  return configuredStations(hardware)[0]?.kind === 'Lenz' ? 1024 : 2048;
}

/** A typed address: empty is 0 (none); else an integer 1..limit; null when refused. */
export function parseAddress(text: string, limit: number): number | null {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= 1 && value <= limit ? value : null;
}

/** The position a test sends: the one after the current, round the list. */
export function nextTestState(states: readonly string[], current: string): string | null {
  if (states.length === 0) return null;
  const index = states.indexOf(current);
  return states[(index + 1) % states.length];
}

/** A motor as the form holds it. */
export interface ActuatorForm {
  id: number;
  role: string;
  label: string;
  addressText: string;
  /** The last address accepted (0: none). */
  address: number;
  /** The stored address was given when the piece was laid, not chosen by the user. */
  unchosen?: boolean;
  kind: ActuatorKind;
  isInverted: boolean;
  mapping: Record<string, number>;
  /** A Discrete motor's value, sent by its test. */
  valueText: string;
  states: string[];
}

export function actuatorForm(actuator: StoredActuator, paths: readonly DefinitionPath[]): ActuatorForm {
  return {
    id: actuator.id,
    role: actuator.role,
    label: actuator.label,
    addressText: actuator.address > 0 ? String(actuator.address) : '',
    address: actuator.address,
    unchosen: actuator.address_chosen === false,
    kind: actuator.kind,
    isInverted: actuator.is_inverted === true,
    mapping: { ...(actuator.mapping ?? {}) },
    valueText: '',
    states: deriveKind(actuator.role, paths).states,
  };
}

export interface ConfigureArgs {
  id: number;
  label: string;
  address: number;
  kind: ActuatorKind;
  isInverted: boolean;
  mapping: Record<string, number>;
  commit: boolean;
}

export function configureArgs(form: Pick<ActuatorForm, 'id' | 'label' | 'address' | 'kind' | 'isInverted' | 'mapping'>, commit: boolean): ConfigureArgs {
  return { id: form.id, label: form.label, address: form.address, kind: form.kind, isInverted: form.isInverted, mapping: { ...form.mapping }, commit };
}

/** Whether the form's settings of a motor differ from the stored ones. */
export function actuatorDiffers(form: ActuatorForm, stored: StoredActuator | undefined): boolean {
  if (!stored) return false;
  return (
    form.label !== stored.label ||
    form.address !== stored.address ||
    form.kind !== stored.kind ||
    form.isInverted !== (stored.is_inverted === true) ||
    !sameMapping(form.mapping, stored.mapping ?? {})
  );
}

/** Whether the user changed a motor in the form since it was loaded. */
export function actuatorChanged(form: ActuatorForm, loaded: ActuatorForm | undefined): boolean {
  if (!loaded) return false;
  return (
    form.label !== loaded.label ||
    form.addressText.trim() !== loaded.addressText ||
    form.kind !== loaded.kind ||
    form.isInverted !== loaded.isInverted ||
    !sameMapping(form.mapping, loaded.mapping)
  );
}

// ---------------------------------------------------------------- routes

export interface PathRow {
  index: number;
  pathId: number;
  from: string;
  to: string;
  /** "Motor : Thrown · …" */
  settings: string;
  active: boolean;
  roles: string[];
}

export function pathRows(paths: readonly DefinitionPath[], ports: Record<string, DefinitionPort>, activePathId: number): PathRow[] {
  return paths.map((path, index) => {
    const settings = requiredSettings(path);
    return {
      index,
      pathId: path.id,
      from: ports[String(path.from_port)]?.label ?? String(path.from_port),
      to: ports[String(path.to_port)]?.label ?? String(path.to_port),
      settings: Object.entries(settings)
        .map(([role, state]) => `${role} : ${state}`)
        .join(' · '),
      active: path.id === activePathId,
      roles: Object.keys(settings),
    };
  });
}

// ---------------------------------------------------------------- speeds

export interface SpeedContext {
  unit: RealSpeedUnit;
  scale: string | null | undefined;
}

/** The text a stored limit starts as: empty without one, else the rounded speed in the drive unit. */
export function speedText(mms: number | null | undefined, context: SpeedContext): string {
  if (typeof mms !== 'number' || !Number.isFinite(mms) || mms <= 0) return '';
  return String(Math.round(toDisplaySpeed(mms, context.unit, { scale: context.scale })));
}

/** A typed limit: null for none, a speed in mm/s, or undefined when the text is not a positive number. */
export function parseSpeedText(text: string, context: SpeedContext): number | null | undefined {
  if (text.trim() === '') return null;
  const value = parseTypedSpeed(text);
  return value === null ? undefined : fromDisplaySpeed(value, context.unit, { scale: context.scale });
}

// ---------------------------------------------------------------- lengths and heights

/** The usable length of a single path with the form's offsets. */
export function usableWithOffsets(fullLength: number, path: Pick<DefinitionPath, 'from_port' | 'to_port'>, offsets: Record<string, number>): number {
  return Math.max(0, fullLength - (offsets[String(path.from_port)] ?? 0) - (offsets[String(path.to_port)] ?? 0));
}

/** The paths trimmed to nothing: their two offsets reach their full length. */
export function overTrimmed(paths: readonly { path: Pick<DefinitionPath, 'id' | 'from_port' | 'to_port'>; length: number }[], offsets: Record<string, number>): number[] {
  return paths.filter(({ path, length }) => (offsets[String(path.from_port)] ?? 0) + (offsets[String(path.to_port)] ?? 0) >= length).map(({ path }) => path.id);
}

/** The real length a save would store: null when the switch is off. */
export const realLengthValue = (on: boolean, value: number): number | null => (on ? value : null);

/** The level every port lies on (within half a millimetre), or null. */
export function trackLevel(portIds: readonly number[], altitudes: Record<string, number>, levels: readonly Level[]): Level | null {
  return levels.find((level) => portIds.length > 0 && portIds.every((port) => sameAltitude(altitudes[String(port)] ?? 0, level.altitude))) ?? null;
}

/** The non-zero entries of a port table, by ascending port id. */
export function nonZeroEntries(values: Record<string, number>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const key of Object.keys(values).sort((a, b) => Number(a) - Number(b))) if (values[key] !== 0 && Number.isFinite(values[key])) out[key] = values[key];
  return out;
}

export const sameEntries = (a: Record<string, number>, b: Record<string, number>): boolean => {
  const x = nonZeroEntries(a);
  const y = nonZeroEntries(b);
  return sameMapping(x, y);
};

export interface PathGrade {
  pathId: number;
  from: string;
  to: string;
  grade: number;
  tooSteep: boolean;
}

/**
 * The grade of each path with the form's values: the rise over the real
 * length when set, else over the usable length; paths without a length to
 * measure and flat ones (|grade| < 1e-6) are left out.
 */
export function pathGrades(
  paths: readonly { path: DefinitionPath; length: number }[],
  ports: Record<string, DefinitionPort>,
  form: { offsets: Record<string, number>; altitudes: Record<string, number>; realLength: number | null },
  maxGrade: number,
): PathGrade[] {
  const out: PathGrade[] = [];
  for (const { path, length } of paths) {
    const over = form.realLength !== null && form.realLength > 0 ? form.realLength : usableWithOffsets(length, path, form.offsets);
    if (!(over > 1e-9)) continue;
    const grade = ((form.altitudes[String(path.to_port)] ?? 0) - (form.altitudes[String(path.from_port)] ?? 0)) / over;
    if (Math.abs(grade) < 1e-6) continue;
    out.push({
      pathId: path.id,
      from: ports[String(path.from_port)]?.label ?? String(path.from_port),
      to: ports[String(path.to_port)]?.label ?? String(path.to_port),
      grade,
      tooSteep: Math.abs(grade) > maxGrade,
    });
  }
  return out;
}

// ---------------------------------------------------------------- saving

export interface TrackForm {
  offsets: Record<string, number>;
  realOn: boolean;
  realLength: number;
  altitudes: Record<string, number>;
  speedText: string;
  divergingText: string;
  actuators: ActuatorForm[];
}

export interface Loaded {
  offsets: Record<string, number>;
  realLength: number | null;
  altitudes: Record<string, number>;
  speedText: string;
  divergingText: string;
  /** The motors as loaded, after the kind correction: what a cancel puts back. */
  actuators: ActuatorForm[];
}

export type TrackCommand =
  | { command: 'update_track_offsets'; args: { id: number; offsets: Record<string, number> } }
  | { command: 'set_tracks_real_length'; args: { ids: number[]; total: number | null } }
  | { command: 'set_track_altitudes'; args: { id: number; altitudes: Record<string, number> } }
  | { command: 'set_track_speed_limit'; args: { id: number; speed: number | null } }
  | { command: 'set_diverging_speed_limit'; args: { id: number; speed: number | null } }
  | { command: 'configure_actuator'; args: ConfigureArgs };

export interface SaveContext {
  id: number;
  speed: SpeedContext;
  /** Whether the turnout has diverging paths (its own diverging limit applies). */
  diverging: boolean;
  /** Motors already changed with commit false (a test, a route set): put back first. */
  sentUncommitted: ReadonlySet<number>;
}

/** The commands of a save, in their order; only what changed, and every motor committed. */
export function saveCommands(form: TrackForm, loaded: Loaded, context: SaveContext): TrackCommand[] {
  const { id } = context;
  const out: TrackCommand[] = [];
  if (!sameEntries(form.offsets, loaded.offsets)) out.push({ command: 'update_track_offsets', args: { id, offsets: nonZeroEntries(form.offsets) } });
  const real = realLengthValue(form.realOn, form.realLength);
  if (real !== loaded.realLength) out.push({ command: 'set_tracks_real_length', args: { ids: [id], total: real } });
  if (!sameEntries(form.altitudes, loaded.altitudes)) out.push({ command: 'set_track_altitudes', args: { id, altitudes: nonZeroEntries(form.altitudes) } });
  if (form.speedText.trim() !== loaded.speedText) {
    out.push({ command: 'set_track_speed_limit', args: { id, speed: parseSpeedText(form.speedText, context.speed) ?? null } });
  }
  if (context.diverging && form.divergingText.trim() !== loaded.divergingText) {
    out.push({ command: 'set_diverging_speed_limit', args: { id, speed: parseSpeedText(form.divergingText, context.speed) ?? null } });
  }
  for (const actuator of form.actuators) {
    const before = loaded.actuators.find((a) => a.id === actuator.id);
    if (before && context.sentUncommitted.has(actuator.id)) out.push({ command: 'configure_actuator', args: configureArgs(before, false) });
    out.push({ command: 'configure_actuator', args: configureArgs(actuator, true) });
  }
  return out;
}

/** What a cancel (or any close without saving) sends: the loaded motors, uncommitted. */
export function revertCommands(loaded: Loaded, ids: Iterable<number>): TrackCommand[] {
  const wanted = new Set(ids);
  return loaded.actuators.filter((a) => wanted.has(a.id)).map((a) => ({ command: 'configure_actuator' as const, args: configureArgs(a, false) }));
}

/** Whether the form holds anything a save would change. */
export function formDirty(form: TrackForm, loaded: Loaded, mirror: Record<string, StoredActuator | undefined>): boolean {
  return (
    !sameEntries(form.offsets, loaded.offsets) ||
    realLengthValue(form.realOn, form.realLength) !== loaded.realLength ||
    !sameEntries(form.altitudes, loaded.altitudes) ||
    form.speedText.trim() !== loaded.speedText ||
    form.divergingText.trim() !== loaded.divergingText ||
    form.actuators.some((a) => actuatorDiffers(a, mirror[String(a.id)]) || actuatorChanged(a, loaded.actuators.find((b) => b.id === a.id)))
  );
}

// ---------------------------------------------------------------- several tracks

interface SelectionCatalogue {
  definitions: Record<string, { track_type: string; paths: number[] }>;
  /** Catalogue paths, by definition id, an underscore and path id (see `pathKey`). */
  paths: Record<string, DefinitionPath>;
}

/**
 * The summed usable length of the selected tracks and their summed real
 * length (null when none has one); null when a track is missing, a turnout or
 * has more than one path.
 */
export function selectionLengths(
  ids: readonly number[],
  tracks: Record<string, { [field: string]: unknown }>,
  catalogue: SelectionCatalogue,
): { usable: number; real: number | null } | null {
  if (ids.length === 0) return null;
  // First whether the section applies at all: a large selection mostly holds a turnout somewhere.
  const records = tracks as Record<number, { [field: string]: unknown } | undefined>;
  const pieces = catalogue.definitions as Record<number, { track_type: string; paths: number[] } | undefined>;
  for (const id of ids) {
    const track = records[id];
    const definition = track ? pieces[track.definition as number] : undefined;
    if (!definition || definition.track_type === 'Turnout' || definition.paths.length !== 1) return null;
  }
  let usable = 0;
  // Tracks without a real length count with their drawn length in the real total.
  let realTotal = 0;
  let anyReal = false;
  for (const id of ids) {
    const track = tracks[String(id)];
    const definition = track ? catalogue.definitions[String(track.definition)] : undefined;
    if (!track || !definition || definition.track_type === 'Turnout' || definition.paths.length !== 1) return null;
    const path = catalogue.paths[pathKey(Number(track.definition), definition.paths[0])];
    if (!path) return null;
    const flex = track.flexible_data as { length?: unknown } | null | undefined;
    const full = typeof flex?.length === 'number' ? flex.length : path.length;
    const length = usableWithOffsets(full, path, (track.port_offsets ?? {}) as Record<string, number>);
    const own = typeof track.real_length === 'number' && track.real_length > 0 ? track.real_length : null;
    usable += length;
    realTotal += own ?? length;
    anyReal ||= own !== null;
  }
  return { usable, real: anyReal ? realTotal : null };
}

/** Whether a motor still waits for its address: none yet, or only the one it was laid with. */
export function needsAddress(motor: Pick<ActuatorForm, 'address' | 'unchosen'>): boolean {
  return motor.address <= 0 || motor.unchosen === true;
}
