// The train form as values: its composition and what follows from it (length,
// shared addresses, what may be removed or added), the cruise speed text, when
// the form counts as changed, the commands of a save, and the preview that
// follows the composition while it is being edited.

import type { AutoSpeed, ProjectMetadata, TrainView, Vehicle } from '../bridge/types';
import { defaultAutoSpeedMms, formatLength, fromDisplaySpeed, parseTypedSpeed, realSpeedLabel, realSpeedUnit, scaleFactor, toDisplaySpeed, type LengthDisplayUnit } from './format';

export const WAGON_COLOUR = '#8b5e3c';
const WAGON_PROTOTYPE_M = 14;
export const PREVIEW_DELAY_MS = 150;

type Metadata = Pick<ProjectMetadata, 'unit' | 'speed_unit' | 'scale' | 'auto_speed'> | null | undefined;

/** What the composition needs to know of a locomotive. */
export interface CompositionLoco {
  id: number;
  name?: string;
  address?: number;
  scale?: string;
  length_mm?: number | null;
  decoder_reversed?: boolean;
  speed_steps?: number;
  max_speed?: number;
  calibration_table?: unknown[];
}

export type Locos = Record<string, CompositionLoco | undefined>;

/** A vehicle with the key its row keeps while it is dragged. */
export interface Entry {
  key: string;
  vehicle: Vehicle;
}

let nextKey = 1;
export function keyed(vehicle: Vehicle): Entry {
  nextKey += 1;
  return { key: `v${nextKey}`, vehicle };
}

/** The scale a new wagon is built for: the first locomotive's, else the project's, else HO. */
export function trainScale(composition: readonly Vehicle[], locos: Locos, metadata: Metadata): string {
  const first = composition.find((vehicle) => vehicle.type === 'Locomotive');
  const scale = first?.type === 'Locomotive' ? locos[String(first.id)]?.scale : undefined;
  return scale ?? metadata?.scale ?? 'HO';
}

export function newWagon(scale: string): Vehicle {
  return { type: 'Wagon', representation: { type: 'Default', color: WAGON_COLOUR }, length_mm: Math.round((WAGON_PROTOTYPE_M * 1000) / scaleFactor(scale)), triggers_sensors: true };
}

export function compositionLengthMm(composition: readonly Vehicle[], locos: Locos): number {
  let total = 0;
  for (const vehicle of composition) {
    total += vehicle.type === 'Wagon' ? vehicle.length_mm : (locos[String(vehicle.id)]?.length_mm ?? 0);
  }
  return total;
}

export function compositionSummary(composition: readonly Vehicle[], locos: Locos, unit: LengthDisplayUnit, language: string): { count: number; length: string } {
  return { count: composition.filter((vehicle) => vehicle.type === 'Wagon').length, length: formatLength(compositionLengthMm(composition, locos), unit, language) };
}

/** The name of a locomotive in the composition: its name, else "#" and its id. */
export function locoName(id: number, locos: Locos): string {
  return locos[String(id)]?.name || `#${id}`;
}

export interface SharedAddress {
  address: number;
  names: string[];
  lead: string;
  direction: boolean;
  speed: boolean;
}

/** The locomotives of the composition that answer to one address, when two or more do, with their conflicts. */
export function sharedAddresses(composition: readonly Vehicle[], locos: Locos): SharedAddress[] {
  const groups = new Map<number, { id: number; reversed: boolean }[]>();
  for (const vehicle of composition) {
    if (vehicle.type !== 'Locomotive') continue;
    const address = locos[String(vehicle.id)]?.address;
    if (typeof address !== 'number') continue;
    const group = groups.get(address) ?? [];
    group.push({ id: vehicle.id, reversed: vehicle.reversed });
    groups.set(address, group);
  }
  const result: SharedAddress[] = [];
  for (const [address, group] of groups) {
    if (group.length < 2) continue;
    const effective = group.map((member) => member.reversed !== (locos[String(member.id)]?.decoder_reversed === true));
    const speeds = group.map((member) => {
      const loco = locos[String(member.id)];
      return JSON.stringify([loco?.speed_steps, loco?.max_speed, loco?.calibration_table ?? []]);
    });
    result.push({
      address,
      names: group.map((member) => locoName(member.id, locos)),
      lead: locoName(group[0].id, locos),
      direction: effective.some((value) => value !== effective[0]),
      speed: speeds.some((value) => value !== speeds[0]),
    });
  }
  return result;
}

/** Every vehicle may leave the train but the only locomotive. */
export function canRemove(composition: readonly Vehicle[], index: number): boolean {
  if (composition[index]?.type !== 'Locomotive') return true;
  return composition.filter((vehicle) => vehicle.type === 'Locomotive').length > 1;
}

/** The locomotives that may join: those not in the composition, by name. */
export function offeredLocomotives(composition: readonly Vehicle[], locos: Locos): CompositionLoco[] {
  const inside = new Set(composition.filter((vehicle) => vehicle.type === 'Locomotive').map((vehicle) => (vehicle as { id: number }).id));
  return Object.values(locos)
    .filter((loco): loco is CompositionLoco => loco !== undefined && !inside.has(loco.id))
    .sort((a, b) => locoName(a.id, locos).localeCompare(locoName(b.id, locos)) || a.id - b.id);
}

/** The composition with the wagon at `index` copied right after it. */
export function withDuplicate(entries: readonly Entry[], index: number): Entry[] {
  const next = [...entries];
  next.splice(index + 1, 0, keyed(structuredClone(entries[index].vehicle)));
  return next;
}

// ---------------------------------------------------------------- cruise speed

/** A stored cruise speed as the field shows it: the drive unit at the project's scale, one decimal; empty when none. */
export function cruiseText(cruise: number | null | undefined, metadata: Metadata): string {
  if (typeof cruise !== 'number') return '';
  const shown = toDisplaySpeed(cruise, realSpeedUnit(metadata), { scale: metadata?.scale });
  return String(Math.round(shown * 10) / 10);
}

/** The project's automatic speed (else 60 km/h at its scale), whole, in the drive unit: the field's placeholder. */
export function cruisePlaceholder(metadata: Metadata): string {
  const mms = typeof metadata?.auto_speed === 'number' && metadata.auto_speed > 0 ? metadata.auto_speed : defaultAutoSpeedMms(metadata?.scale);
  return String(Math.round(toDisplaySpeed(mms, realSpeedUnit(metadata), { scale: metadata?.scale })));
}

/** The speed a text asks for: null for an empty text (the project's applies), invalid unless positive. */
export function parseCruise(text: string, metadata: Metadata): { valid: true; mms: number | null } | { valid: false } {
  if (text.trim() === '') return { valid: true, mms: null };
  const value = parseTypedSpeed(text);
  if (value === null) return { valid: false };
  return { valid: true, mms: fromDisplaySpeed(value, realSpeedUnit(metadata), { scale: metadata?.scale }) };
}

export interface LocoSpeedNote {
  key: 'train.auto_speed.explain_locomotive';
  values: { speed: number; asked: number; unit: string; name: string };
  locoId: number;
}

/** The note under the cruise field when a locomotive holds the train below its cruise speed. */
export function locoSpeedNote(autoSpeed: AutoSpeed | null | undefined, metadata: Metadata, locos: Locos): LocoSpeedNote | null {
  const cause = autoSpeed?.cause;
  if (!autoSpeed || cause?.type !== 'Locomotive') return null;
  const unit = realSpeedUnit(metadata);
  const shown = (mms: number) => Math.round(toDisplaySpeed(mms, unit, { scale: metadata?.scale }));
  return {
    key: 'train.auto_speed.explain_locomotive',
    values: { speed: shown(autoSpeed.speed), asked: shown(autoSpeed.cruise), unit: realSpeedLabel(unit), name: locoName(cause.id, locos) },
    locoId: cause.id,
  };
}

// ---------------------------------------------------------------- changed and saved

export interface TrainValues {
  name: string;
  composition: Vehicle[];
  cruiseText: string;
}

export function trainValues(train: Pick<TrainView, 'name' | 'composition' | 'cruise_speed'>, metadata: Metadata): TrainValues {
  return { name: train.name ?? '', composition: train.composition ?? [], cruiseText: cruiseText(train.cruise_speed, metadata) };
}

const sameComposition = (a: readonly Vehicle[], b: readonly Vehicle[]) => JSON.stringify(a) === JSON.stringify(b);

/** Name and composition count only in Edit mode, where they can be changed; the speed in any mode. */
export function trainChanges(form: TrainValues, stored: TrainValues, isEdit: boolean): { name: boolean; composition: boolean; cruise: boolean } {
  return {
    name: isEdit && form.name.trim() !== stored.name,
    composition: isEdit && !sameComposition(form.composition, stored.composition),
    cruise: form.cruiseText.trim() !== stored.cruiseText,
  };
}

export function trainDirty(form: TrainValues, stored: TrainValues, isEdit: boolean): boolean {
  const changes = trainChanges(form, stored, isEdit);
  return changes.name || changes.composition || changes.cruise;
}

export type TrainCommand =
  | { command: 'set_train_name'; args: { trainId: number; name: string } }
  | { command: 'set_train_composition'; args: { trainId: number; composition: Vehicle[] } }
  | { command: 'set_train_cruise_speed'; args: { trainId: number; speed: number | null } };

/** What a save sends, in this order: the name, the composition, the cruise speed, each only when it differs. */
export function trainSaveCommands(trainId: number, form: TrainValues, stored: TrainValues, isEdit: boolean, metadata: Metadata): TrainCommand[] {
  const changes = trainChanges(form, stored, isEdit);
  const commands: TrainCommand[] = [];
  if (changes.name) commands.push({ command: 'set_train_name', args: { trainId, name: form.name.trim() } });
  if (changes.composition) commands.push({ command: 'set_train_composition', args: { trainId, composition: form.composition } });
  if (changes.cruise) {
    const parsed = parseCruise(form.cruiseText, metadata);
    if (parsed.valid) commands.push({ command: 'set_train_cruise_speed', args: { trainId, speed: parsed.mms } });
  }
  return commands;
}

export function canSaveTrain(form: TrainValues, stored: TrainValues, isEdit: boolean, busy: boolean, metadata: Metadata): boolean {
  if (busy || !trainDirty(form, stored, isEdit)) return false;
  if (isEdit && form.name.trim() === '' && stored.name !== '') return false;
  return parseCruise(form.cruiseText, metadata).valid;
}

// ---------------------------------------------------------------- preview

export interface Timers {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const WINDOW_TIMERS: Timers = { set: (run, ms) => setTimeout(run, ms), clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) };

/**
 * The composition preview: asked `delay` ms after the last change, one
 * question at a time, and only the newest composition's answer is shown; a
 * refusal removes the preview and is reported.
 */
export class CompositionPreview {
  private version = 0;
  private timer: unknown = null;
  private inFlight = false;
  private queued: { version: number; composition: Vehicle[] } | null = null;

  constructor(
    private readonly ask: (composition: Vehicle[]) => Promise<TrainView | null>,
    private readonly show: (view: TrainView | null, error: unknown) => void,
    private readonly delay = PREVIEW_DELAY_MS,
    private readonly timers: Timers = WINDOW_TIMERS,
  ) {}

  /** A new composition to preview; null ends the preview at once. */
  change(composition: Vehicle[] | null): void {
    this.version += 1;
    if (this.timer !== null) this.timers.clear(this.timer);
    this.timer = null;
    this.queued = null;
    if (composition === null) {
      this.show(null, null);
      return;
    }
    const version = this.version;
    this.timer = this.timers.set(() => {
      this.timer = null;
      this.send(version, composition);
    }, this.delay);
  }

  private send(version: number, composition: Vehicle[]): void {
    if (this.inFlight) {
      this.queued = { version, composition };
      return;
    }
    this.inFlight = true;
    const settle = (view: TrainView | null, error: unknown) => {
      this.inFlight = false;
      if (version === this.version) this.show(view, error);
      const next = this.queued;
      this.queued = null;
      if (next && next.version === this.version) this.send(next.version, next.composition);
    };
    this.ask(composition).then(
      (view) => settle(view, null),
      (error) => settle(null, error ?? 'error'),
    );
  }
}
