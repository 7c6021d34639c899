// The assistant's facts, derived from the mirror and the interaction context.
// They are computed in parts, each kept while its own inputs keep their
// identity: tracks with connections and catalogue; locomotives and trains;
// blocks and sensors; scenery, terrain and baseboard; stations. A train that
// only moves stays in the per-frame buffer and changes none of them; a push
// that only changes a locomotive's speed recomputes "moving" alone; a push of
// some tracks brings the track part up to date by those tracks alone.

import type { ExecutionMode, InteractionMode, SensorAddress, TrackDefinition } from '../../bridge/types';
import { changedKeys } from '../../scene/trackDelta';
import { creationModeOf, locoPlacementOf, type EditState } from '../../stores/editStore';
import type { MirrorState } from '../../stores/projectStore';
import { readBaseboard, shapeOf } from '../baseboard';
import type { LiveTrain } from '../liveRecords';
import { DEFAULT_STATION_HOST } from '../stationKinds';
import { configuredStations, stationStatus, type StationConfig } from '../stations';
import type { AssistantFacts, AssistStationStatus, Hand } from './types';

/** The fields of the interaction context the facts read. */
export const FACTS_EDIT_FIELDS = ['appMode', 'execMode', 'flow', 'pathEdit', 'selectedTrackDef', 'sceneryTool', 'projectMetadata'] as const;
export type FactsEdit = Pick<EditState, (typeof FACTS_EDIT_FIELDS)[number]>;

/** Whether a change of the interaction context can change the facts (a hover, say, cannot). */
export const factsEditChanged = (state: FactsEdit, previous: FactsEdit): boolean => FACTS_EDIT_FIELDS.some((field) => state[field] !== previous[field]);

export interface FactsInputs {
  mirror: MirrorState;
  edit: FactsEdit;
  /** The baseboard is being drawn in the view. */
  boardDrawing: boolean;
  /** Where trains stand now (the per-frame buffer); the mirror's fronts are used when absent. */
  liveTrains?: ReadonlyMap<number, LiveTrain>;
  /** The flags kept with the project's progress. */
  stored: { drove: boolean; travelled: boolean; frameSized: boolean };
}

/** What the user holds, by the first rule that applies. */
export function handOf(edit: Pick<FactsEdit, 'flow' | 'pathEdit' | 'selectedTrackDef' | 'sceneryTool'>, boardDrawing: boolean): Hand {
  const { flow } = edit;
  if (locoPlacementOf(flow) !== null || flow?.kind === 'locoAssignment') return 'positioning';
  if (boardDrawing) return 'frame';
  if (edit.pathEdit) return 'shaping';
  if (creationModeOf(flow) !== null) return 'creating';
  if (edit.selectedTrackDef) return 'piece';
  if (edit.sceneryTool) return 'tool';
  return 'none';
}

type Entities = Record<string, unknown>;
type Rec = Record<string, unknown>;

const isRec = (value: unknown): value is Rec => value !== null && typeof value === 'object' && !Array.isArray(value);
const num = (value: unknown): number | null => (typeof value === 'number' && Number.isFinite(value) ? value : null);
const records = (map: Entities | undefined): Rec[] => Object.values(map ?? {}).filter(isRec);

/** A part of the facts computed from some inputs, kept while each input keeps its identity. */
function memo<I extends readonly unknown[], R>(compute: (...inputs: I) => R): (...inputs: I) => R {
  let last: I | null = null;
  let result: R;
  return (...inputs: I) => {
    if (last === null || inputs.length !== last.length || inputs.some((input, i) => input !== last![i])) {
      result = compute(...inputs);
      last = inputs;
    }
    return result;
  };
}

// --- tracks, connections and catalogue ----------------------------------------------

interface TrackFacts {
  catalogueKnown: boolean;
  tracks: number;
  freeEnds: number;
  turnouts: number;
  turnoutsMissingAddress: number;
  actuatorsMissingAddress: number[];
  motorsMissingAddress: number;
  firstTurnout: number | null;
}

const definitionIndexes = new WeakMap<object, Map<string, TrackDefinition>>();

function definitionIndex(definitions: Record<string, TrackDefinition>): Map<string, TrackDefinition> {
  let index = definitionIndexes.get(definitions);
  if (!index) {
    index = new Map();
    for (const definition of Object.values(definitions)) {
      if (!definition) continue;
      const key = `${definition.vendor}|${definition.reference}`;
      if (!index.has(key)) index.set(key, definition);
    }
    definitionIndexes.set(definitions, index);
  }
  return index;
}

function definitionFor(track: Rec, definitions: Record<string, TrackDefinition>): TrackDefinition | null {
  const bound = typeof track.definition === 'number' ? definitions[String(track.definition)] : undefined;
  return bound ?? definitionIndex(definitions).get(`${String(track.vendor)}|${String(track.reference)}`) ?? null;
}

/** A track end as one number (ids below 2^31, ports below 2^21), else as text. */
const endCode = (track: unknown, port: unknown): number | string =>
  Number.isInteger(track) && Number.isInteger(port) && (track as number) >= 0 && (port as number) >= 0 && (track as number) < 2 ** 31 && (port as number) < 2 ** 21
    ? (track as number) * 2 ** 21 + (port as number)
    : `${String(track)}:${String(port)}`;

/** The track ends some connection uses. */
const usedEnds = memo((connections: unknown): Set<number | string> => {
  const used = new Set<number | string>();
  if (Array.isArray(connections)) {
    for (const joint of connections) {
      if (!Array.isArray(joint)) continue;
      for (const end of joint) if (isRec(end)) used.add(endCode(end.track, end.port));
    }
  }
  return used;
});

/**
 * The motors of each track, kept from one map of motors to the next: a push
 * of some motors makes new lists for their tracks alone (a track's list keeps
 * its identity while its motors do), and tells which tracks those are.
 */
class MotorIndex {
  private actuators: Entities | null = null;
  motors = new Map<number, Rec[]>();

  /** Brought up to `actuators`: the tracks whose list changed, or null when any may have. */
  update(actuators: Entities): number[] | null {
    const before = this.actuators;
    if (actuators === before) return [];
    this.actuators = actuators;
    const changed = before ? changedKeys(before, actuators, Math.max(1, Math.floor(this.motors.size * FEW_TRACKS))) : null;
    if (!changed) {
      this.motors = new Map();
      for (const actuator of records(actuators)) this.file(this.motors, actuator);
      return null;
    }
    const tracks = new Set<number>();
    for (const key of changed) {
      for (const actuator of [before![key], actuators[key]]) {
        const track = isRec(actuator) ? num(actuator.track_id) : null;
        if (track !== null) tracks.add(track);
      }
    }
    if (tracks.size === 0) return [];
    // Each of those tracks' lists made again, in the map's order, as a full walk makes it.
    const motors = new Map(this.motors);
    for (const track of tracks) motors.delete(track);
    for (const actuator of records(actuators)) {
      const track = num(actuator.track_id);
      if (track !== null && tracks.has(track)) this.file(motors, actuator);
    }
    this.motors = motors;
    return [...tracks];
  }

  private file(motors: Map<number, Rec[]>, actuator: Rec): void {
    const track = num(actuator.track_id);
    if (track === null) return;
    const list = motors.get(track);
    if (list) list.push(actuator);
    else motors.set(track, [actuator]);
  }
}

/** A motor lacks an address when it has none (0 or less) or the user never chose it. */
function lacksAddress(actuator: Rec): boolean {
  const address = num(actuator.address);
  return address === null || address <= 0 || actuator.address_chosen === false;
}

/** What one placed track adds to the track facts. */
interface TrackShare {
  freeEnds: number;
  turnout: boolean;
  /** A turnout without any motor. */
  bare: boolean;
  /** A turnout lacking an address. */
  missing: boolean;
  /** Its motors lacking an address. */
  lacking: number[];
}

const NO_SHARE: TrackShare = { freeEnds: 0, turnout: false, bare: false, missing: false, lacking: [] };

// Each track record's share, with the inputs it was computed from: records
// keep their identity across pushes of other tracks, so a push of one track
// recomputes one share rather than all of them.
const shares = new WeakMap<object, { inputs: readonly unknown[]; share: TrackShare }>();

function trackShare(id: number, track: Rec, catalogue: Record<string, TrackDefinition>, used: Set<number | string>, motors: Map<number, Rec[]>): TrackShare {
  const own = motors.get(id);
  const known = shares.get(track);
  if (known && known.inputs[0] === catalogue && known.inputs[1] === used && known.inputs[2] === own) return known.share;
  const definition = definitionFor(track, catalogue);
  let share = NO_SHARE;
  if (definition) {
    let freeEnds = 0;
    for (const port of definition.ports ?? []) if (!used.has(endCode(id, port))) freeEnds += 1;
    const turnout = definition.track_type === 'Turnout';
    const lacking = turnout ? (own ?? []).filter(lacksAddress) : [];
    const bare = turnout && (own === undefined || own.length === 0);
    share = {
      freeEnds,
      turnout,
      bare,
      missing: bare || lacking.length > 0,
      lacking: lacking.map((actuator) => num(actuator.id)).filter((value): value is number => value !== null),
    };
  }
  shares.set(track, { inputs: [catalogue, used, own], share });
  return share;
}

/** At most this share of the tracks changed since the last call is taken in track by track; more walks them all. */
const FEW_TRACKS = 1 / 4;

/**
 * The track facts, kept from one call to the next: while the catalogue and
 * the connections keep their identity, a new map of tracks is taken in by the
 * records it replaced, added or removed (a push of 600 tracks, one after the
 * other, looks at one track each time), and a push of a motor by the tracks
 * it left or joined, not by a walk over every track.
 */
class TrackTally {
  private tracks: Entities | null = null;
  private catalogue: Record<string, TrackDefinition> | null = null;
  private used: Set<number | string> | null = null;
  private readonly motorIndex = new MotorIndex();
  private motors: Map<number, Rec[]> | null = null;
  private catalogueSize = 0;
  /** Each counted track's id and share, by its key in the map. */
  private readonly counted = new Map<string, { id: number; share: TrackShare }>();
  private freeEnds = 0;
  private turnouts = 0;
  private bare = 0;
  private missing = 0;
  /**
   * The lowest id of a turnout and of a turnout lacking an address; stale once
   * the track that held it goes, until a track of that id or lower comes.
   */
  private firstTurnout: number | null = null;
  private firstMissing: number | null = null;
  private turnoutStale = false;
  private missingStale = false;
  /** The keys of counted tracks whose record gives another id than the key's. */
  private readonly oddKeys = new Set<string>();
  /** The motors lacking an address, with how many tracks list each. */
  private readonly lacking = new Map<number, number>();
  private lackingList: number[] | null = [];
  private result: TrackFacts | null = null;

  facts(tracks: Entities, connections: unknown, definitions: Record<string, TrackDefinition> | undefined, actuators: Entities): TrackFacts {
    const catalogue = definitions ?? {};
    const used = usedEnds(connections);
    const motored = this.motorIndex.update(actuators);
    const motors = this.motorIndex.motors;
    const sameContext = catalogue === this.catalogue && used === this.used && motored !== null;
    if (sameContext && tracks === this.tracks && motors === this.motors && this.result) return this.result;
    const limit = Math.max(1, Math.floor(this.counted.size * FEW_TRACKS));
    let changed = sameContext && this.tracks ? changedKeys(this.tracks, tracks, limit) : null;
    // The tracks whose motors changed are taken in again too.
    if (changed && motored && motored.length > 0) {
      const ids = new Set(motored);
      const keys = new Set(changed);
      // A track's key is the text of its id but for odd records, kept aside.
      for (const id of ids) if (this.counted.get(String(id))?.id === id) keys.add(String(id));
      for (const key of this.oddKeys) if (ids.has(this.counted.get(key)!.id)) keys.add(key);
      changed = keys.size > limit ? null : [...keys];
    }
    if (!sameContext) {
      this.catalogue = catalogue;
      this.used = used;
      this.catalogueSize = Object.keys(catalogue).length;
    }
    this.motors = motors;
    this.tracks = tracks;
    if (changed) {
      for (const key of changed) {
        this.remove(key);
        if (Object.hasOwn(tracks, key)) this.add(key, tracks[key]);
      }
    } else {
      this.clear();
      for (const key in tracks) this.add(key, tracks[key]);
    }
    if (this.turnoutStale || this.missingStale) this.findFirsts();
    if (this.lackingList === null) {
      const list: number[] = [];
      for (const [id, times] of this.lacking) for (let i = 0; i < times; i += 1) list.push(id);
      this.lackingList = list.sort((a, b) => a - b);
    }
    this.result = {
      catalogueKnown: this.counted.size === 0 || this.catalogueSize > 0,
      tracks: this.counted.size,
      freeEnds: this.freeEnds,
      turnouts: this.turnouts,
      turnoutsMissingAddress: this.missing,
      actuatorsMissingAddress: this.lackingList,
      motorsMissingAddress: this.lackingList.length + this.bare,
      firstTurnout: this.firstMissing ?? this.firstTurnout,
    };
    return this.result;
  }

  private clear(): void {
    this.counted.clear();
    this.freeEnds = this.turnouts = this.bare = this.missing = 0;
    this.firstTurnout = this.firstMissing = null;
    this.turnoutStale = this.missingStale = false;
    this.oddKeys.clear();
    this.lacking.clear();
    this.lackingList = [];
  }

  private add(key: string, track: unknown): void {
    if (!isRec(track)) return;
    const id = num(track.id);
    if (id === null) return;
    const share = trackShare(id, track, this.catalogue!, this.used!, this.motors!);
    this.counted.set(key, { id, share });
    if (key !== String(id)) this.oddKeys.add(key);
    this.freeEnds += share.freeEnds;
    if (!share.turnout) return;
    this.turnouts += 1;
    // Every turnout left after the holder went has a higher id than it had.
    if (this.firstTurnout === null || id <= this.firstTurnout) {
      this.firstTurnout = id;
      this.turnoutStale = false;
    }
    if (share.bare) this.bare += 1;
    if (share.missing) {
      this.missing += 1;
      if (this.firstMissing === null || id <= this.firstMissing) {
        this.firstMissing = id;
        this.missingStale = false;
      }
    }
    for (const actuator of share.lacking) this.lacking.set(actuator, (this.lacking.get(actuator) ?? 0) + 1);
    if (share.lacking.length > 0) this.lackingList = null;
  }

  private remove(key: string): void {
    const entry = this.counted.get(key);
    if (!entry) return;
    const { id, share } = entry;
    this.counted.delete(key);
    this.oddKeys.delete(key);
    this.freeEnds -= share.freeEnds;
    if (!share.turnout) return;
    this.turnouts -= 1;
    if (id === this.firstTurnout) this.turnoutStale = true;
    if (share.bare) this.bare -= 1;
    if (share.missing) {
      this.missing -= 1;
      if (id === this.firstMissing) this.missingStale = true;
    }
    for (const actuator of share.lacking) {
      const times = (this.lacking.get(actuator) ?? 0) - 1;
      if (times > 0) this.lacking.set(actuator, times);
      else this.lacking.delete(actuator);
    }
    if (share.lacking.length > 0) this.lackingList = null;
  }

  private findFirsts(): void {
    this.firstTurnout = this.firstMissing = null;
    for (const { id, share } of this.counted.values()) {
      if (!share.turnout) continue;
      if (this.firstTurnout === null || id < this.firstTurnout) this.firstTurnout = id;
      if (share.missing && (this.firstMissing === null || id < this.firstMissing)) this.firstMissing = id;
    }
    this.turnoutStale = this.missingStale = false;
  }
}

// --- locomotives and trains -------------------------------------------------------------

interface RollingFacts {
  locos: number;
  firstLocoAddress: number | null;
  trains: number;
  trainsPlaced: number;
  trainsInBlock: number;
  firstUnplacedLoco: number | null;
  firstPlacedLoco: number | null;
  firstLoco: number | null;
  drivenLocoFunctions: number;
}

const isPlaced = (record: Rec): boolean => record.status !== undefined && record.status !== 'OffNetwork';

function firstLocoOf(train: Rec): number | null {
  if (!Array.isArray(train.composition)) return null;
  for (const vehicle of train.composition) if (isRec(vehicle) && vehicle.type === 'Locomotive' && num(vehicle.id) !== null) return vehicle.id as number;
  return null;
}

const byId = (a: Rec, b: Rec) => (a.id as number) - (b.id as number);

function rollingFacts(locomotives: Entities, trains: Entities, trackToBlock: Record<string, number>, liveTrains: ReadonlyMap<number, LiveTrain> | undefined): RollingFacts {
  const locos = records(locomotives).filter((loco) => num(loco.id) !== null).sort(byId);
  const trainList = records(trains).filter((train) => num(train.id) !== null).sort(byId);
  const placed = trainList.filter(isPlaced);
  let inBlock = 0;
  for (const train of placed) {
    const front = liveTrains?.get(train.id as number)?.front ?? train.front;
    const track = isRec(front) ? front.track_id : undefined;
    if (track !== undefined && trackToBlock[String(track)] !== undefined) inBlock += 1;
  }
  const firstTrainLoco = (list: Rec[]) => {
    for (const train of list) {
      const id = firstLocoOf(train);
      if (id !== null) return id;
    }
    return null;
  };
  // Locomotives outside any train: by their own status.
  const firstPlacedLoco = firstTrainLoco(placed) ?? (trainList.length === 0 ? ((locos.find(isPlaced)?.id as number | undefined) ?? null) : null);
  const firstUnplacedLoco =
    firstTrainLoco(trainList.filter((train) => !isPlaced(train))) ??
    (trainList.length === 0 ? ((locos.find((loco) => !isPlaced(loco))?.id as number | undefined) ?? null) : null);
  const first = locos[0] ?? null;
  const driven = locomotives[String(firstPlacedLoco ?? first?.id)];
  return {
    locos: locos.length,
    firstLocoAddress: first ? num(first.address) : null,
    trains: trainList.length,
    trainsPlaced: placed.length,
    trainsInBlock: inBlock,
    firstUnplacedLoco,
    firstPlacedLoco,
    firstLoco: first ? (first.id as number) : null,
    drivenLocoFunctions: isRec(driven) && Array.isArray(driven.functions) ? driven.functions.length : 0,
  };
}

/** Fields a speed push changes; the rolling part does not read them. */
const SPEED_FIELDS = new Set(['speed', 'target_speed', 'position', 'forward_direction', 'acceleration', 'grade_factor', 'active_functions']);

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const x = a as Rec;
  const y = b as Rec;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  return keys.every((key) => Object.hasOwn(y, key) && sameJson(x[key], y[key]));
}

/** True when the two locomotive maps hold the same records but for their speeds. */
function sameButSpeeds(previous: Entities, next: Entities): boolean {
  const keys = Object.keys(next);
  if (keys.length !== Object.keys(previous).length) return false;
  for (const key of keys) {
    const a = previous[key];
    const b = next[key];
    if (a === b) continue;
    if (!isRec(a) || !isRec(b)) return false;
    for (const field of new Set([...Object.keys(a), ...Object.keys(b)])) {
      if (!SPEED_FIELDS.has(field) && !sameJson(a[field], b[field])) return false;
    }
  }
  return true;
}

function isMoving(locomotives: Entities, appMode: InteractionMode, execMode: ExecutionMode, firstOnline: boolean): boolean {
  if (appMode !== 'Manual' || !(execMode === 'Simulation' || firstOnline)) return false;
  for (const loco of records(locomotives)) {
    if (execMode !== 'Normal' && !isPlaced(loco)) continue;
    if ((num(loco.speed) ?? 0) !== 0 || (num(loco.target_speed) ?? 0) !== 0) return true;
  }
  return false;
}

// --- blocks and sensors -----------------------------------------------------------------

interface BlockFacts {
  blocks: number;
  blocksWithoutSensor: number;
  sensorsToSet: number[];
  freeSensors: number[];
  firstBlockSensor: number | null;
}

/** The bus each station kind reads; a Zeno node suits them all. */
const STATION_BUS: Record<string, SensorAddress['type']> = { Z21: 'RBus', ECoS: 'S88', Lenz: 'RS' };

function addressCode(address: unknown): string | null {
  if (!isRec(address) || typeof address.type !== 'string') return null;
  const keys = Object.keys(address).sort();
  return keys.map((key) => `${key}=${String(address[key])}`).join(',');
}

function blockFacts(blocks: Entities, sensors: Entities, firstStation: StationConfig | null): BlockFacts {
  const blockIds = new Set(records(blocks).map((block) => num(block.id)).filter((id): id is number => id !== null));
  const sensorList = records(sensors).filter((sensor) => num(sensor.id) !== null).sort(byId);
  const uses = new Map<string, number>();
  for (const sensor of sensorList) {
    const code = addressCode(sensor.address);
    if (code !== null) uses.set(code, (uses.get(code) ?? 0) + 1);
  }
  const wanted = firstStation ? STATION_BUS[firstStation.kind] : undefined;
  const withSensor = new Set<number>();
  const inBlocks: Rec[] = [];
  const free: number[] = [];
  for (const sensor of sensorList) {
    const block = num(sensor.block_id);
    if (block !== null && blockIds.has(block)) {
      withSensor.add(block);
      inBlocks.push(sensor);
    } else free.push(sensor.id as number);
  }
  inBlocks.sort((a, b) => (a.block_id as number) - (b.block_id as number) || byId(a, b));
  const toSet = inBlocks
    .filter((sensor) => {
      const code = addressCode(sensor.address);
      if (code !== null && (uses.get(code) ?? 0) > 1) return true;
      const bus = isRec(sensor.address) ? sensor.address.type : undefined;
      return wanted !== undefined && bus !== 'Zeno' && bus !== wanted;
    })
    .map((sensor) => sensor.id as number);
  return {
    blocks: blockIds.size,
    blocksWithoutSensor: blockIds.size - withSensor.size,
    sensorsToSet: toSet,
    freeSensors: free,
    firstBlockSensor: inBlocks.length ? (inBlocks[0].id as number) : null,
  };
}

// --- scenery, terrain and baseboard -------------------------------------------------------

interface SceneryFacts {
  sceneryObjects: number;
  roads: number;
  hasTerrain: boolean;
  hasFrame: boolean;
  frameShape: string | null;
  frameOutline: string;
}

function sceneryFacts(objects: Entities | undefined, terrain: unknown, baseboard: unknown): SceneryFacts {
  const list = records(objects);
  const board = readBaseboard(baseboard);
  return {
    sceneryObjects: list.length,
    roads: list.filter((object) => isRec(object.kind) && object.kind.type === 'Road').length,
    hasTerrain: terrain !== null && terrain !== undefined,
    hasFrame: board !== null,
    frameShape: shapeOf(board),
    frameOutline: board ? board.outline.map((p) => `${p.x},${p.y}`).join(' ') : '',
  };
}

// --- stations ------------------------------------------------------------------------------

interface StationFacts {
  first: StationConfig | null;
  firstOnline: boolean;
  isFactoryDefault: boolean;
  status: AssistStationStatus;
}

function stationFacts(hardware: unknown, statuses: unknown, execMode: ExecutionMode): StationFacts {
  const first = configuredStations(hardware)[0] ?? null;
  const reported = first ? stationStatus('Normal', statuses, first.id) : 'connecting';
  return {
    first,
    firstOnline: reported === 'online',
    isFactoryDefault: first === null || (first.kind === 'Z21' && first.host === DEFAULT_STATION_HOST && first.port === 21105),
    status: execMode === 'Simulation' ? 'simulated' : reported,
  };
}

// --- the whole -----------------------------------------------------------------------------

function sameList(a: readonly number[], b: readonly number[]): boolean {
  return a.length === b.length && a.every((value, i) => value === b[i]);
}

/** Field-by-field equality. */
export function sameFacts(a: AssistantFacts, b: AssistantFacts): boolean {
  for (const key of Object.keys(a) as (keyof AssistantFacts)[]) {
    const x = a[key];
    const y = b[key];
    if (x === y) continue;
    if (Array.isArray(x) && Array.isArray(y)) {
      if (!sameList(x, y)) return false;
    } else if (key === 'station') {
      if (a.station.isFactoryDefault !== b.station.isFactoryDefault || a.station.status !== b.station.status) return false;
    } else return false;
  }
  return true;
}

/**
 * A builder that keeps each part of the facts while its inputs are unchanged,
 * and hands back the same facts object while nothing in them differs. It also
 * counts the terrain's changes from one call to the next ("terrainEdits").
 */
export function createFactsBuilder(): (inputs: FactsInputs) => AssistantFacts {
  const tally = new TrackTally();
  const rollingPart = memo(rollingFacts);
  const blocksPart = memo(blockFacts);
  const sceneryPart = memo(sceneryFacts);
  const stationsPart = memo(stationFacts);
  const movingPart = memo(isMoving);
  let rollingLocos: Entities | null = null;
  // The last map found to differ from rollingLocos only in speeds: not compared again.
  let speedsOnly: Entities | null = null;
  let rolling: RollingFacts | null = null;
  let terrain: unknown = undefined;
  let terrainEdits = 0;
  let last: AssistantFacts | null = null;

  return (inputs) => {
    const { mirror, edit, stored } = inputs;
    const infra = mirror.infra;
    const tracks = tally.facts(infra.tracks.entities, infra.connections, infra.definitions, infra.actuators.entities);

    // A push that changed only speeds keeps the rolling part as it was.
    const locomotives = mirror.locomotives.entities;
    if (rolling === null || rollingLocos === null || locomotives === rollingLocos || (locomotives !== speedsOnly && !sameButSpeeds(rollingLocos, locomotives))) {
      rolling = rollingPart(locomotives, mirror.trains.entities, infra.trackToBlock, inputs.liveTrains);
      rollingLocos = locomotives;
      speedsOnly = null;
    } else {
      speedsOnly = locomotives;
      rolling = rollingPart(rollingLocos, mirror.trains.entities, infra.trackToBlock, inputs.liveTrains);
    }

    const stations = stationsPart(mirror.hardware, mirror.stationStatus, edit.execMode);
    const blocks = blocksPart(infra.blocks.entities, infra.sensors.entities, stations.first);
    const nextTerrain = mirror.scenery?.terrain ?? null;
    if (terrain !== undefined && nextTerrain !== terrain && terrain !== null && nextTerrain !== null) terrainEdits += 1;
    terrain = nextTerrain;
    const scenery = sceneryPart(mirror.scenery?.objects?.entities, nextTerrain, mirror.baseboard);
    const moving = movingPart(locomotives, edit.appMode, edit.execMode, stations.firstOnline);

    const travels = mirror.travels;
    const finished = Array.isArray(travels?.finished) ? travels.finished.length : 0;
    const active = Object.keys(travels?.active?.entities ?? {}).length;
    const queued = Array.isArray(travels?.queued) ? travels.queued.length : 0;

    const id = edit.projectMetadata?.id;
    const facts: AssistantFacts = {
      projectId: typeof id === 'string' && id !== '' && tracks.catalogueKnown ? id : null,
      appMode: edit.appMode,
      execMode: edit.execMode,
      hand: handOf(edit, inputs.boardDrawing),
      creating: creationModeOf(edit.flow),
      hasFrame: scenery.hasFrame,
      frameShape: scenery.frameShape,
      frameOutline: scenery.frameOutline,
      frameSized: stored.frameSized,
      tracks: tracks.tracks,
      freeEnds: tracks.freeEnds,
      turnouts: tracks.turnouts,
      turnoutsMissingAddress: tracks.turnoutsMissingAddress,
      actuatorsMissingAddress: tracks.actuatorsMissingAddress,
      motorsMissingAddress: tracks.motorsMissingAddress,
      firstTurnout: tracks.firstTurnout,
      ...rolling,
      moving,
      drove: stored.drove || moving,
      ...blocks,
      sceneryObjects: scenery.sceneryObjects,
      roads: scenery.roads,
      hasTerrain: scenery.hasTerrain,
      terrainEdits,
      travels: finished + active + queued,
      travelled: stored.travelled || finished > 0 || active > 0,
      station: last !== null && last.station.isFactoryDefault === stations.isFactoryDefault && last.station.status === stations.status ? last.station : { isFactoryDefault: stations.isFactoryDefault, status: stations.status },
    };
    if (last !== null && sameFacts(last, facts)) return last;
    last = facts;
    return facts;
  };
}

/** The facts of one set of inputs, without memory (terrain edits count 0). */
export function computeFacts(inputs: FactsInputs): AssistantFacts {
  return createFactsBuilder()(inputs);
}
