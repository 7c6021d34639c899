// The project settings form as plain rules: the values loaded from the
// project, the drive unit and its conversions, the command-station kind
// switch, validation, and the commands a save sends, in order.

import type { LengthUnit, ProjectMetadata, Scale, SpeedUnitSetting } from '../bridge/types';
import { MM_PER_INCH, fromDisplaySpeed, parseTypedSpeed, scaleFactor, toDisplaySpeed, type RealSpeedUnit } from './format';
import { DEFAULT_STATION_HOST, stationKindInfo, type StationKind } from './stationKinds';

export const SCALES: readonly { value: Scale; label: string }[] = [
  { value: 'HO', label: 'HO (1:87)' },
  { value: 'N', label: 'N (1:160)' },
  { value: 'Z', label: 'Z (1:220)' },
];

export const LENGTH_UNITS: readonly { value: LengthUnit; label: string }[] = [
  { value: 'Mm', label: 'unit.mm' },
  { value: 'Inch', label: 'unit.inch' },
  { value: 'M', label: 'unit.m' },
];

export const SPEED_UNITS: readonly { value: SpeedUnitSetting; label: string }[] = [
  { value: 'Percent', label: 'speed_unit.percent' },
  { value: 'KmH', label: 'speed_unit.kmh' },
  { value: 'MpH', label: 'speed_unit.mph' },
  { value: 'SpeedSteps', label: 'speed_unit.steps' },
];

export const DEFAULT_MAX_GRADE = 3;
export const DEFAULT_MAX_GRADE_CHANGE = 1.5;
export const DEFAULT_MIN_FLEX_RADIUS = 30;
export const MIN_GRADE = 0.1;
export const MIN_RADIUS = 0.1;

export interface StationForm {
  kind: StationKind;
  id: string;
  host: string;
  port: string;
  serialPort: string;
  address: string;
}

export interface SettingsForm {
  name: string;
  scale: Scale;
  unit: LengthUnit;
  speedUnit: SpeedUnitSetting;
  autoSpeedText: string;
  divergingText: string;
  /** Whether the user typed the speeds: untouched ones are sent as stored. */
  autoTyped: boolean;
  divergingTyped: boolean;
  maxGrade: number;
  maxGradeChange: number;
  /** Prototype metres. */
  minFlexRadius: number;
  /** Null when no station is configured. */
  station: StationForm | null;
}

/** The unit real speeds are typed in: the speed unit when it is one, else mph for inches, else km/h. */
export function driveUnit(unit: string, speedUnit: string): RealSpeedUnit {
  if (speedUnit === 'KmH' || speedUnit === 'MpH') return speedUnit;
  return unit === 'Inch' ? 'MpH' : 'KmH';
}

function asScale(value: unknown): Scale {
  return value === 'N' || value === 'Z' ? value : 'HO';
}

function asLengthUnit(value: unknown): LengthUnit {
  return value === 'Inch' || value === 'M' ? value : 'Mm';
}

function asSpeedUnit(value: unknown): SpeedUnitSetting {
  return value === 'KmH' || value === 'MpH' || value === 'SpeedSteps' || value === 'MmS' ? value : 'Percent';
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A model speed shown in the drive unit, rounded to a whole number. */
export function speedText(mms: number, unit: RealSpeedUnit, scale: Scale): string {
  return String(Math.round(toDisplaySpeed(mms, unit, { scale })));
}

/** The automatic speed shown: the stored one, else 60 km/h at the scale. */
export function shownAutoSpeed(stored: number | undefined, unit: RealSpeedUnit, scale: Scale): string {
  const mms = finite(stored) ? stored : fromDisplaySpeed(60, 'KmH', { scale });
  return speedText(mms, unit, scale);
}

export function shownDivergingSpeed(stored: number | undefined, unit: RealSpeedUnit, scale: Scale): string {
  return finite(stored) ? speedText(stored, unit, scale) : '';
}

export function stationForm(hardware: unknown): StationForm | null {
  const list = (hardware as { command_stations?: unknown } | null | undefined)?.command_stations;
  if (!Array.isArray(list) || list.length === 0) return null;
  const first = (list[0] ?? {}) as Record<string, unknown>;
  const kind = stationKindInfo(first.kind)?.kind ?? 'Z21';
  const lenz = kind === 'Lenz';
  return {
    kind,
    id: typeof first.id === 'string' ? first.id : '',
    host: !lenz && typeof first.host === 'string' ? first.host : DEFAULT_STATION_HOST,
    port: finite(first.port) ? String(first.port) : String(stationKindInfo(kind)?.defaultPort ?? ''),
    serialPort: typeof first.serial_port === 'string' ? first.serial_port : '',
    address: finite(first.xpressnet_address) ? String(first.xpressnet_address) : '',
  };
}

export function loadForm(metadata: ProjectMetadata | null | undefined, hardware: unknown): SettingsForm {
  const scale = asScale(metadata?.scale);
  const unit = asLengthUnit(metadata?.unit);
  const speedUnit = asSpeedUnit(metadata?.speed_unit);
  const drive = driveUnit(unit, speedUnit);
  return {
    name: metadata?.name ?? '',
    scale,
    unit,
    speedUnit,
    autoSpeedText: shownAutoSpeed(metadata?.auto_speed, drive, scale),
    divergingText: shownDivergingSpeed(metadata?.diverging_speed, drive, scale),
    autoTyped: false,
    divergingTyped: false,
    maxGrade: finite(metadata?.max_grade) ? metadata.max_grade : DEFAULT_MAX_GRADE,
    maxGradeChange: finite(metadata?.max_grade_change) ? metadata.max_grade_change : DEFAULT_MAX_GRADE_CHANGE,
    minFlexRadius: finite(metadata?.min_flex_radius) ? metadata.min_flex_radius : DEFAULT_MIN_FLEX_RADIUS,
    station: stationForm(hardware),
  };
}

/**
 * A change of scale, length unit or speed unit. A speed the user typed is
 * converted to the new drive unit (when it parses); one left alone is shown
 * again from its stored value.
 */
export function changeUnits(
  form: SettingsForm,
  changes: Partial<Pick<SettingsForm, 'scale' | 'unit' | 'speedUnit'>>,
  metadata: ProjectMetadata | null | undefined,
): SettingsForm {
  const next = { ...form, ...changes };
  const before = driveUnit(form.unit, form.speedUnit);
  const after = driveUnit(next.unit, next.speedUnit);
  const convert = (text: string): string => {
    const value = parseTypedSpeed(text);
    if (value === null || before === after) return text;
    return speedText(fromDisplaySpeed(value, before, { scale: form.scale }), after, form.scale);
  };
  next.autoSpeedText = form.autoTyped ? convert(form.autoSpeedText) : shownAutoSpeed(metadata?.auto_speed, after, next.scale);
  next.divergingText = form.divergingTyped
    ? convert(form.divergingText)
    : shownDivergingSpeed(metadata?.diverging_speed, after, next.scale);
  return next;
}

/** The kind switch: a default id follows the kind; the port becomes the new kind's default (kept for a serial station). */
export function switchKind(station: StationForm, kind: StationKind): StationForm {
  const previous = stationKindInfo(station.kind);
  const next = stationKindInfo(kind);
  if (!next) return station;
  return {
    ...station,
    kind,
    id: previous && station.id === previous.defaultId ? next.defaultId : station.id,
    port: next.defaultPort === null ? station.port : String(next.defaultPort),
  };
}

const INTEGER = /^\d+$/;

export function addressOutOfRange(address: string): boolean {
  const text = address.trim();
  if (text === '') return false;
  if (!INTEGER.test(text)) return true;
  const value = Number(text);
  return value < 1 || value > 31;
}

export function stationValid(station: StationForm): boolean {
  if (station.id.trim() === '') return false;
  if (station.kind === 'Lenz') return station.serialPort.trim() !== '' && !addressOutOfRange(station.address);
  const port = station.port.trim();
  return (
    station.host.trim() !== '' &&
    !/\s/.test(station.host.trim()) &&
    INTEGER.test(port) &&
    Number(port) >= 1 &&
    Number(port) <= 65535
  );
}

export function stationChanged(a: StationForm | null, b: StationForm | null): boolean {
  if (a === null || b === null) return a !== b;
  if (a.kind !== b.kind || a.id !== b.id) return true;
  if (a.kind === 'Lenz') return a.serialPort !== b.serialPort || a.address.trim() !== b.address.trim();
  return a.host !== b.host || a.port.trim() !== b.port.trim();
}

/** The station as update_hardware_config takes it. */
export function stationRecord(station: StationForm): Record<string, unknown> {
  if (station.kind === 'Lenz') {
    const record: Record<string, unknown> = { id: station.id, kind: 'Lenz', serial_port: station.serialPort.trim() };
    if (station.address.trim() !== '') record.xpressnet_address = Number(station.address.trim());
    return record;
  }
  return { id: station.id, kind: station.kind, host: station.host.trim(), port: Number(station.port.trim()) };
}

/** A speed text: empty is allowed where `optional`; otherwise a positive number (decimal comma accepted). */
export function speedTextValid(text: string, optional: boolean): boolean {
  if (text.trim() === '') return optional;
  return parseTypedSpeed(text) !== null;
}

/** A model length at a scale, of a radius in prototype metres: millimetres. */
export function modelRadiusMm(metres: number, scale: Scale): number {
  return (metres * 1000) / scaleFactor(scale);
}

export function prototypeRadiusMetres(modelMm: number, scale: Scale): number {
  return (modelMm * scaleFactor(scale)) / 1000;
}

/** A field of the minimum radius at one scale: model inches for an inch project, else model millimetres. */
export interface RadiusAtScale {
  value: number;
  unit: 'mm' | 'in';
  step: number;
  min: number;
}

export function radiusAtScale(metres: number, scale: Scale, unit: LengthUnit): RadiusAtScale {
  const mm = modelRadiusMm(metres, scale);
  if (unit === 'Inch') return { value: Math.round((mm / MM_PER_INCH) * 10) / 10, unit: 'in', step: 0.1, min: 0.1 };
  return { value: Math.round(mm), unit: 'mm', step: 1, min: 1 };
}

/** The prototype metres of a value typed in a radius-at-scale field. */
export function radiusFromField(value: number, scale: Scale, unit: LengthUnit): number {
  return prototypeRadiusMetres(unit === 'Inch' ? value * MM_PER_INCH : value, scale);
}

/** The scales of the layout's tracks (each piece's own, else the project's), in the order HO, N, Z. */
export function layoutScales(
  tracks: Record<string, unknown>,
  definitions: Record<string, { vendor?: unknown; reference?: unknown; scale?: unknown }> | undefined,
  projectScale: Scale,
): Scale[] {
  const pieceScale = new Map<string, unknown>();
  for (const piece of Object.values(definitions ?? {})) pieceScale.set(`${String(piece.vendor)}|${String(piece.reference)}`, piece.scale);
  const used = new Set<Scale>();
  for (const value of Object.values(tracks)) {
    const track = (value ?? {}) as { vendor?: unknown; reference?: unknown };
    const scale = pieceScale.get(`${String(track.vendor)}|${String(track.reference)}`);
    used.add(scale === 'HO' || scale === 'N' || scale === 'Z' ? scale : projectScale);
  }
  return SCALES.map((s) => s.value).filter((s) => used.has(s));
}

export interface SaveContext {
  initial: SettingsForm;
  metadata: ProjectMetadata | null | undefined;
  hardware: unknown;
}

export type SettingsCommand =
  | { command: 'update_project_metadata'; args: { name: string; scale: Scale; unit: LengthUnit; speedUnit: SpeedUnitSetting; autoSpeed: number | null; divergingSpeed: number | null } }
  | { command: 'set_grade_limits'; args: { maxGrade: number | null; maxGradeChange: number | null } }
  | { command: 'set_min_flex_radius'; args: { minFlexRadius: number | null } }
  | { command: 'update_hardware_config'; args: { config: Record<string, unknown> } };

const RADIUS_EPSILON = 1e-6;

function projectChanged(form: SettingsForm, initial: SettingsForm): boolean {
  return (
    form.name !== initial.name ||
    form.scale !== initial.scale ||
    form.unit !== initial.unit ||
    form.speedUnit !== initial.speedUnit ||
    (form.autoTyped && form.autoSpeedText !== initial.autoSpeedText) ||
    (form.divergingTyped && form.divergingText !== initial.divergingText)
  );
}

function gradesChanged(form: SettingsForm, initial: SettingsForm): boolean {
  return form.maxGrade !== initial.maxGrade || form.maxGradeChange !== initial.maxGradeChange;
}

function radiusChanged(form: SettingsForm, initial: SettingsForm): boolean {
  return Math.abs(form.minFlexRadius - initial.minFlexRadius) > RADIUS_EPSILON;
}

export function formChanged(form: SettingsForm, initial: SettingsForm): boolean {
  return projectChanged(form, initial) || gradesChanged(form, initial) || radiusChanged(form, initial) || stationChanged(form.station, initial.station);
}

export interface FormProblems {
  name: boolean;
  autoSpeed: boolean;
  divergingSpeed: boolean;
  grades: boolean;
  radius: boolean;
  station: boolean;
}

export function formProblems(form: SettingsForm): FormProblems {
  return {
    name: form.name.trim() === '',
    autoSpeed: form.autoTyped && !speedTextValid(form.autoSpeedText, false),
    divergingSpeed: form.divergingTyped && !speedTextValid(form.divergingText, true),
    grades: !(form.maxGrade >= MIN_GRADE) || !(form.maxGradeChange >= MIN_GRADE),
    radius: !(form.minFlexRadius >= MIN_RADIUS),
    station: form.station !== null && !stationValid(form.station),
  };
}

export function canSave(form: SettingsForm, initial: SettingsForm): boolean {
  return formChanged(form, initial) && !Object.values(formProblems(form)).some(Boolean);
}

/** A typed speed to model mm/s, or the stored value when the user left the field alone. */
function speedArg(typed: boolean, text: string, initialText: string, stored: number | undefined, form: SettingsForm): number | null {
  if (!typed || text === initialText) return finite(stored) ? stored : null;
  const value = parseTypedSpeed(text);
  if (value === null) return null;
  return fromDisplaySpeed(value, driveUnit(form.unit, form.speedUnit), { scale: form.scale });
}

/** The commands a save sends, in their order. */
export function saveCommands(form: SettingsForm, { initial, metadata, hardware }: SaveContext): SettingsCommand[] {
  const commands: SettingsCommand[] = [];
  if (projectChanged(form, initial)) {
    commands.push({
      command: 'update_project_metadata',
      args: {
        name: form.name,
        scale: form.scale,
        unit: form.unit,
        speedUnit: form.speedUnit,
        autoSpeed: speedArg(form.autoTyped, form.autoSpeedText, initial.autoSpeedText, metadata?.auto_speed, form),
        divergingSpeed:
          form.divergingTyped && form.divergingText.trim() === ''
            ? null
            : speedArg(form.divergingTyped, form.divergingText, initial.divergingText, metadata?.diverging_speed, form),
      },
    });
  }
  if (gradesChanged(form, initial)) {
    commands.push({
      command: 'set_grade_limits',
      args: {
        maxGrade: form.maxGrade === DEFAULT_MAX_GRADE ? null : form.maxGrade,
        maxGradeChange: form.maxGradeChange === DEFAULT_MAX_GRADE_CHANGE ? null : form.maxGradeChange,
      },
    });
  }
  if (radiusChanged(form, initial)) {
    const radius = form.minFlexRadius;
    commands.push({
      command: 'set_min_flex_radius',
      args: { minFlexRadius: Math.abs(radius - DEFAULT_MIN_FLEX_RADIUS) <= RADIUS_EPSILON ? null : Math.round(radius * 1000) / 1000 },
    });
  }
  if (form.station !== null && stationChanged(form.station, initial.station)) {
    const stored = (hardware ?? {}) as Record<string, unknown>;
    const stations = Array.isArray(stored.command_stations) ? stored.command_stations : [];
    commands.push({
      command: 'update_hardware_config',
      args: { config: { ...stored, command_stations: [stationRecord(form.station), ...stations.slice(1)] } },
    });
  }
  return commands;
}
