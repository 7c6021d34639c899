// Facts and mirrors for the assistant's tests: an empty project, changed
// only where a case says.

import type { TrackDefinition } from '../../bridge/types';
import { initialEditState } from '../../stores/editStore';
import { initialMirror, type MirrorState } from '../../stores/projectStore';
import type { FactsInputs } from './facts';
import type { AssistantFacts } from './types';

export function factsWith(changes: Partial<AssistantFacts> = {}): AssistantFacts {
  return {
    projectId: 'p1',
    appMode: 'Edit',
    execMode: 'Simulation',
    hand: 'none',
    creating: null,
    hasFrame: false,
    frameShape: null,
    frameOutline: '',
    frameSized: false,
    tracks: 0,
    freeEnds: 0,
    turnouts: 0,
    turnoutsMissingAddress: 0,
    actuatorsMissingAddress: [],
    motorsMissingAddress: 0,
    firstTurnout: null,
    locos: 0,
    firstLocoAddress: null,
    trains: 0,
    trainsPlaced: 0,
    trainsInBlock: 0,
    firstUnplacedLoco: null,
    firstPlacedLoco: null,
    firstLoco: null,
    drivenLocoFunctions: 0,
    moving: false,
    drove: false,
    blocks: 0,
    blocksWithoutSensor: 0,
    sensorsToSet: [],
    freeSensors: [],
    firstBlockSensor: null,
    sceneryObjects: 0,
    roads: 0,
    hasTerrain: false,
    terrainEdits: 0,
    travels: 0,
    travelled: false,
    station: { isFactoryDefault: true, status: 'simulated' },
    ...changes,
  };
}

/** A catalogue of a straight (ports 1, 2) and a turnout (ports 3, 4, 5). */
export const CATALOGUE: Record<string, TrackDefinition> = {
  '10': { id: 10, vendor: 'Generic', reference: 'S1', label: 'Straight', track_type: 'Fixed', ports: [1, 2], paths: [], scale: 'HO', series: null },
  '11': { id: 11, vendor: 'Generic', reference: 'T1', label: 'Turnout', track_type: 'Turnout', ports: [3, 4, 5], paths: [], scale: 'HO', series: null },
};

/** A mirror with these parts set over the empty one (the catalogue included). */
export function mirrorWith(parts: { [path: string]: unknown } = {}): MirrorState {
  const mirror = initialMirror();
  mirror.infra.definitions = CATALOGUE;
  for (const [path, value] of Object.entries(parts)) {
    const keys = path.split('.');
    let node = mirror as Record<string, unknown>;
    for (const key of keys.slice(0, -1)) node = node[key] as Record<string, unknown>;
    node[keys[keys.length - 1]] = value;
  }
  return mirror;
}

export function inputsWith(mirror: MirrorState, changes: Partial<Omit<FactsInputs, 'edit'>> & { edit?: Partial<FactsInputs['edit']> } = {}): FactsInputs {
  return {
    mirror,
    boardDrawing: false,
    stored: { drove: false, travelled: false, frameSized: false },
    ...changes,
    edit: { ...initialEditState(), projectMetadata: { id: 'p1', name: 'P', scale: 'HO', unit: 'Mm' }, ...changes.edit },
  };
}

/** Records by id, for an entity map. */
export function byId<T extends { id: number }>(...records: T[]): Record<string, T> {
  return Object.fromEntries(records.map((record) => [String(record.id), record]));
}
