// The rules of defining blocks and sensors, apart from the view and React:
// which clicks pick a block end, the shortest acceptable way between two
// ends, a new block's name, the positions of its limits and of the sensors it
// is created with, sensor addresses and the panels' dirty marks and headers.

import type { NetworkPosition, PortReference, SensorAddress } from '../bridge/types';
import { SENSOR_BUS_FIELDS, type SensorBus } from '../stores/sensorAddress';
import type { Translate } from './messages';

// ---------------------------------------------------------------- picking block ends

export interface PickedTrack {
  id: number;
  turnout: boolean;
  /** The block the track belongs to, if any. */
  block: number | null;
}

/** A first (or second) click may land on a plain track that is free or in the block being redefined. */
export function endAllowed(track: PickedTrack, redefining: number | null): boolean {
  return !track.turnout && (track.block === null || track.block === redefining);
}

/** A found way: the (track, path) pairs from the start to a port of the hovered track. */
export interface Way {
  port: PortReference;
  pairs: [number, number][];
}

/**
 * The shortest of the ways found that crosses no track of another block,
 * measured by the summed length of its pieces; null when none is acceptable.
 */
export function shortestAcceptable(
  ways: readonly (Way | null)[],
  blockOf: (track: number) => number | null,
  redefining: number | null,
  pieceLength: (track: number, path: number) => number,
): Way | null {
  let best: Way | null = null;
  let bestLength = Infinity;
  for (const way of ways) {
    if (!way) continue;
    const crosses = way.pairs.some(([track]) => {
      const block = blockOf(track);
      return block !== null && block !== redefining;
    });
    if (crosses) continue;
    const length = way.pairs.reduce((sum, [track, path]) => sum + pieceLength(track, path), 0);
    if (length < bestLength) {
      best = way;
      bestLength = length;
    }
  }
  return best;
}

/** The track's other port: the block covers the clicked track entirely. */
export function otherPort(ports: readonly number[], reached: number): number | null {
  return ports.find((port) => port !== reached) ?? null;
}

/** A new block's name: the word for a block and the last four digits of the clock in ms. */
export function defaultBlockName(t: Translate, nowMs: number): string {
  return `${t('block.new_block_default_name')} ${String(Math.floor(nowMs)).slice(-4)}`;
}

// ---------------------------------------------------------------- limits and sensors

/** What the positions of a limit are read from: the track's active path and its usable range. */
export interface LimitPath {
  track: number;
  pathId: number;
  fromPort: number;
  toPort: number;
  /** The path's length (the flexible length when set). */
  length: number;
  offsets: Record<string, number>;
}

/** The usable range of a path: from its from-port offset to its length less the to-port offset. */
export function usableRange(path: LimitPath): [number, number] {
  const start = path.offsets[String(path.fromPort)] ?? 0;
  const end = path.length - (path.offsets[String(path.toPort)] ?? 0);
  return [start, Math.max(start, end)];
}

/** Where a limit port lies on its track's path: the start of the usable range at the from-port, else its end. */
export function limitPosition(port: PortReference, path: LimitPath): NetworkPosition {
  const [start, end] = usableRange(path);
  return { track_id: path.track, path_id: path.pathId, abscissa: port.port === path.fromPort ? start : end };
}

export type SensorGeneration = 'none' | 'continuous' | 'points';

export const POINT_SENSOR_MM = 10;

export interface GeneratedSensor {
  from: NetworkPosition;
  to: NetworkPosition;
  /** "start" or "end": which address the sensor takes. */
  end: 'start' | 'end';
}

/**
 * The sensors a new block is created with: one over the whole block, or a
 * short one inward from each limit (10 mm, at most the usable length L, at
 * most L/2 when both limits lie on one track).
 */
export function generatedSensors(kind: SensorGeneration, from: PortReference, to: PortReference, pathOf: (track: number) => LimitPath | null): GeneratedSensor[] {
  if (kind === 'none') return [];
  const startPath = pathOf(from.track);
  const endPath = pathOf(to.track);
  if (!startPath || !endPath) return [];
  const start = limitPosition(from, startPath);
  const end = limitPosition(to, endPath);
  if (kind === 'continuous') return [{ from: start, to: end, end: 'start' }];
  const inward = (port: PortReference, path: LimitPath, at: NetworkPosition): NetworkPosition => {
    const [low, high] = usableRange(path);
    const usable = high - low;
    const length = Math.min(POINT_SENSOR_MM, from.track === to.track ? usable / 2 : usable);
    return { ...at, abscissa: port.port === path.fromPort ? at.abscissa + length : at.abscissa - length };
  };
  return [
    { from: start, to: inward(from, startPath, start), end: 'start' },
    { from: inward(to, endPath, end), to: end, end: 'end' },
  ];
}

// ---------------------------------------------------------------- sensor addresses

export const SENSOR_BUSES: SensorBus[] = ['Zeno', 'RBus', 'S88', 'RS'];

const BUS_NAMES: Record<SensorBus, string> = { Zeno: 'ZENO', RBus: 'R-Bus', S88: 'S88', RS: 'RS' };
const BUS_LABELS: Record<SensorBus, string> = { Zeno: 'sensor.zeno', RBus: 'sensor.rbus', S88: 'sensor.s88', RS: 'sensor.rs' };
const FIELD_LABELS: Record<SensorBus, [string, string]> = {
  Zeno: ['sensor.node', 'sensor.pin'],
  RBus: ['sensor.module', 'sensor.input'],
  S88: ['sensor.module', 'sensor.port'],
  RS: ['sensor.module', 'sensor.input'],
};
const RANGE_ERRORS: Record<SensorBus, [string, string]> = {
  Zeno: ['sensor.range_error.zeno_node', 'sensor.range_error.zeno_pin'],
  RBus: ['sensor.range_error.rbus_module', 'sensor.range_error.rbus_input'],
  S88: ['sensor.range_error.s88_module', 'sensor.range_error.s88_port'],
  RS: ['sensor.range_error.rs_module', 'sensor.range_error.rs_input'],
};
const FIRST_HINTS: Partial<Record<SensorBus, string>> = { RBus: 'sensor.rbus_hint', RS: 'sensor.rs_hint' };

export const busLabel = (bus: SensorBus) => BUS_LABELS[bus];

export interface AddressFieldView {
  name: string;
  label: string;
  min: number;
  max: number;
  rangeError: string;
  hint?: string;
}

export function addressFields(bus: SensorBus): [AddressFieldView, AddressFieldView] {
  const [a, b] = SENSOR_BUS_FIELDS[bus];
  return [
    { name: a.name, label: FIELD_LABELS[bus][0], min: a.min, max: a.max, rangeError: RANGE_ERRORS[bus][0], hint: FIRST_HINTS[bus] },
    { name: b.name, label: FIELD_LABELS[bus][1], min: b.min, max: b.max, rangeError: RANGE_ERRORS[bus][1] },
  ];
}

/** "S88 1.2": the bus name and the two values joined by a dot. */
export function shortAddress(address: SensorAddress): string {
  const [a, b] = SENSOR_BUS_FIELDS[address.type];
  const values = address as unknown as Record<string, number>;
  return `${BUS_NAMES[address.type]} ${values[a.name]}.${values[b.name]}`;
}

/** A typed field value: an integer within the field's range, else null (refused). */
export function parseField(text: string, field: { min: number; max: number }): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return value >= field.min && value <= field.max ? value : null;
}

export const sameAddress = (a: SensorAddress | null, b: SensorAddress | null): boolean => JSON.stringify(a) === JSON.stringify(b);

/** What a new sensor's dirty mark compares its address with. */
export const NEW_SENSOR_ADDRESS: SensorAddress = { type: 'Zeno', node: 0, pin: 0 };

// ---------------------------------------------------------------- dirty marks

const samePort = (a: PortReference | null | undefined, b: PortReference | null | undefined) =>
  (a ?? null) === null ? (b ?? null) === null : !!b && a!.track === b.track && a!.port === b.port;

export function blockDirty(form: { name: string; speedText: string; pending: { from: PortReference; to: PortReference } | null }, stored: { name: string; speedText: string; from?: PortReference; to?: PortReference }): boolean {
  const moved = form.pending !== null && !(samePort(form.pending.from, stored.from) && samePort(form.pending.to, stored.to));
  return form.name !== stored.name || form.speedText.trim() !== stored.speedText || moved;
}

export function sensorDirty(
  form: { address: SensorAddress | null; inverted: boolean; blockId: number | null; pending: { from: NetworkPosition; to: NetworkPosition } | null },
  stored: { address: SensorAddress | null; inverted: boolean; blockId: number | null } | null,
): boolean {
  const base = stored ?? { address: NEW_SENSOR_ADDRESS, inverted: false, blockId: null };
  return !sameAddress(form.address, base.address) || form.inverted !== base.inverted || form.blockId !== base.blockId || form.pending !== null;
}

// ---------------------------------------------------------------- sensor header

export interface SensorHeaderInput {
  id: number | null;
  creating: boolean;
  redefining: boolean;
  pending: boolean;
  address: SensorAddress | null;
}

/** The sensor panel's title and subtitle. */
export function sensorHeader(input: SensorHeaderInput, t: Translate): { title: string; subtitle: string } {
  if (input.id === null) return { title: input.pending ? t('sensor.new_sensor') : t('sensor.create_sensor_title'), subtitle: t('common.creation') };
  const title = t('sensor.title', { id: input.id });
  if (input.redefining) return { title, subtitle: t('sensor.redefining') };
  if (input.pending) return { title, subtitle: t('sensor.new_coverage') };
  return { title, subtitle: input.address ? shortAddress(input.address) : t('sensor.label') };
}
