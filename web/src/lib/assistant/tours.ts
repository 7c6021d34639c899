// Guided tours: each item's gestures with their target, preparation, skip
// and done rules. A tour keeps the gestures not skipped when it starts; it
// moves on when the current gesture's done rule turns true (a rule that
// already held at the gesture's start waits for the user's "next"); a
// gesture that asks a mode the page is not in gives way to that mode's
// gesture until the mode is back. The gesture's text takes its "_auto" or
// "_real" variant where one exists.

import type { InteractionMode } from '../../bridge/types';
import type { SectionId } from '../../stores/sidebarItems';
import type { AssistantFacts, GestureId, GestureTarget, GestureView, Hand, Preparation, TopicId, TourState } from './types';

type Facts = AssistantFacts;

interface GestureDef {
  /** Where it points; none: centred over the view. */
  target?: (f: Facts) => GestureTarget;
  prepare?: (f: Facts) => Preparation | null;
  /** Left out when the tour starts. */
  skip?: (f: Facts) => boolean;
  /** Moves the tour on once it turns true; `since` is the facts at the gesture's start. */
  done?: (f: Facts, since: Facts) => boolean;
  /** The hand it shows with besides "none" and the tour's starting hand. */
  during?: Hand;
  /** A mode switch gesture: the mode it asks for. */
  mode?: InteractionMode;
}

const at = (marker: string, section: SectionId | null = null, extra: Partial<GestureTarget> = {}): GestureTarget => ({ markers: [marker], section, ...extra });
const pointAt = (marker: string, section: SectionId | null = null) => () => at(marker, section);
const drivenLoco = (f: Facts) => f.firstPlacedLoco ?? f.firstLoco;
const selectLoco = (id: number | null): Preparation | null => (id === null ? null : { type: 'selectLocomotive', id });
const selectSensor = (id: number | null | undefined): Preparation | null => (id === null || id === undefined ? null : { type: 'selectSensor', id });

const modeGesture = (mode: InteractionMode, marker: string): GestureDef => ({
  target: pointAt(marker),
  skip: (f) => f.appMode === mode,
  done: (f) => f.appMode === mode,
  mode,
});

export const GESTURES: Record<GestureId, GestureDef> = {
  mode_edit: modeGesture('Edit', 'mode-edit'),
  mode_manual: modeGesture('Manual', 'mode-manual'),
  mode_auto: modeGesture('Auto', 'mode-auto'),
  frame_shape: { target: pointAt('frame-shapes', 'baseboard'), done: (f, since) => f.frameShape !== since.frameShape || f.hand === 'frame' },
  frame_fit: { target: pointAt('frame-fit', 'baseboard') },
  library_piece: { target: pointAt('library', 'library'), done: (f) => f.hand === 'piece' },
  library_turnout: { target: pointAt('library', 'library'), done: (f) => f.hand === 'piece' },
  turnout_address: {
    target: pointAt('turnout-address'),
    prepare: (f) => (f.firstTurnout === null ? null : { type: 'selectTrack', id: f.firstTurnout }),
  },
  turnout_throw: { target: pointAt('switches-section', 'switches') },
  loco_add: { target: pointAt('loco-add', 'locomotives'), skip: (f) => f.creating === 'locomotive', done: (f) => f.creating === 'locomotive' },
  loco_identity: { during: 'creating', done: (f, since) => f.locos > since.locos },
  loco_place: {
    target: (f) => at('loco-place', null, { locoId: f.firstUnplacedLoco ?? f.firstLoco }),
    prepare: (f) => selectLoco(f.firstUnplacedLoco ?? f.firstLoco),
    done: (f, since) => (f.hand === 'positioning' && f.appMode !== 'Auto') || f.trainsPlaced > since.trainsPlaced,
  },
  loco_save: { skip: (f) => f.firstUnplacedLoco === null || f.appMode === 'Auto', done: (f, since) => f.trainsPlaced > since.trainsPlaced },
  trains_section: { target: pointAt('trains-section', 'trains') },
  exec_simu: {
    target: pointAt('exec-simu'),
    skip: (f) => !(f.execMode === 'Normal' && f.station.status !== 'online'),
    done: (f) => f.execMode === 'Simulation' || f.station.status === 'online',
  },
  loco_speed: { target: (f) => at('loco-speed', 'locomotives', { locoId: f.firstPlacedLoco }), done: (f) => f.moving },
  loco_functions: { target: (f) => ({ markers: ['loco-functions', 'loco-expand'], section: 'locomotives', locoId: drivenLoco(f) }) },
  loco_function_add: { prepare: (f) => selectLoco(drivenLoco(f)) },
  loco_function_save: { done: (f) => f.drivenLocoFunctions > 0 },
  emergency_stop: { target: pointAt('emergency-stop') },
  block_add: { target: pointAt('block-add', 'blocks') },
  block_create: { during: 'creating', done: (f, since) => f.blocks > since.blocks },
  loco_move: {
    target: (f) => at('loco-place', null, { locoId: drivenLoco(f) }),
    prepare: (f) => selectLoco(drivenLoco(f)),
    done: (f, since) => f.hand === 'positioning' || f.trainsInBlock > since.trainsInBlock,
  },
  loco_move_save: { skip: (f) => f.appMode !== 'Edit' },
  travel_add: { target: pointAt('travel-add', 'travelRequests'), done: (f) => f.creating === 'travelRequest' },
  travel_send: { target: pointAt('travel-send'), during: 'creating', done: (f, since) => f.travels > since.travels },
  sensor_block: {
    target: pointAt('sensor-block'),
    prepare: (f) => selectSensor(f.freeSensors[0]),
    skip: (f) => f.blocksWithoutSensor === 0 || f.freeSensors.length === 0,
    done: (f, since) => f.blocksWithoutSensor < since.blocksWithoutSensor,
  },
  sensor_add: { target: pointAt('sensor-add', 'sensors'), skip: (f) => f.freeSensors.length >= f.blocksWithoutSensor, done: (f) => f.creating === 'sensor' },
  sensor_address: { target: pointAt('sensor-bus'), prepare: (f) => selectSensor(f.sensorsToSet[0] ?? f.firstBlockSensor) },
  scenery_tile: { target: pointAt('scenery-tiles', 'scenery'), done: (f) => f.hand === 'tool' },
  road_tile: { target: pointAt('road-tiles', 'scenery') },
  road_draw: { during: 'tool', done: (f, since) => f.roads > since.roads },
  terrain_create: { target: pointAt('terrain-create', 'scenery'), skip: (f) => f.hasTerrain, done: (f) => f.hasTerrain },
  terrain_brush: { target: pointAt('terrain-raise', 'scenery'), done: (f, since) => f.hand === 'tool' || f.terrainEdits > since.terrainEdits },
  terrain_sculpt: { during: 'tool', done: (f, since) => f.terrainEdits > since.terrainEdits },
  project_settings: { target: pointAt('project-settings'), done: (f) => f.creating === 'project' },
  exec_real: { target: pointAt('exec-real'), done: (f) => f.execMode === 'Normal' },
  station_status: { target: pointAt('station-status') },
};

const SENSORS_TOUR: GestureId[] = ['mode_edit', 'sensor_block', 'sensor_add', 'sensor_address'];

/** Each item's gestures, in order, under "<topic>.<item>". */
export const TOURS: Readonly<Record<string, readonly GestureId[]>> = {
  'frame.shape': ['mode_edit', 'frame_shape'],
  'frame.refit': ['mode_edit', 'frame_fit'],
  'tracks.take': ['mode_edit', 'library_piece'],
  'turnouts.lay': ['mode_edit', 'library_turnout'],
  'turnouts.address': ['mode_edit', 'turnout_address'],
  'turnouts.throw': ['mode_manual', 'turnout_throw'],
  'rolling.create': ['mode_edit', 'loco_add', 'loco_identity'],
  'rolling.place': ['loco_place', 'loco_save'],
  'rolling.wagons': ['trains_section'],
  'manual.drive': ['exec_simu', 'mode_manual', 'loco_speed'],
  'manual.functions': ['mode_manual', 'loco_functions'],
  'manual.functions_setup': ['mode_edit', 'loco_function_add', 'loco_function_save'],
  'manual.turnouts': ['mode_manual', 'turnout_throw'],
  'manual.stop': ['emergency_stop'],
  'auto.block': ['mode_edit', 'block_add', 'block_create'],
  'auto.into_block': ['loco_move', 'loco_move_save'],
  'auto.travel': ['mode_auto', 'travel_add', 'travel_send'],
  'auto.sensors': SENSORS_TOUR,
  'scenery.object': ['mode_edit', 'scenery_tile'],
  'scenery.lines': ['mode_edit', 'road_tile', 'road_draw'],
  'scenery.relief': ['mode_edit', 'terrain_create', 'terrain_brush', 'terrain_sculpt'],
  'real.station': ['project_settings'],
  'real.switch': ['exec_real'],
  'real.status': ['station_status'],
  'real.sensors': SENSORS_TOUR,
};

const MODE_GESTURE: Record<InteractionMode, GestureId> = { Edit: 'mode_edit', Manual: 'mode_manual', Auto: 'mode_auto' };

/** Whether an item has a tour. */
export function hasTour(topic: TopicId, item: string): boolean {
  return Object.hasOwn(TOURS, `${topic}.${item}`);
}

/** The mode a gesture of this tour asks for: that of the mode step before it in the item's list. */
export function askedMode(topic: TopicId, item: string, gesture: GestureId): InteractionMode | null {
  const list = TOURS[`${topic}.${item}`] ?? [];
  let mode: InteractionMode | null = null;
  for (const id of list) {
    if (id === gesture) return GESTURES[id].mode ? null : mode;
    mode = GESTURES[id].mode ?? mode;
  }
  return null;
}

/** A new tour with the gestures not skipped now; null when none is left (or the item has no tour). */
export function beginTour(topic: TopicId, item: string, facts: Facts): TourState | null {
  const gestures = (TOURS[`${topic}.${item}`] ?? []).filter((id) => !(GESTURES[id].skip?.(facts) ?? false));
  if (gestures.length === 0) return null;
  return { topic, item, gestures, index: 0, since: facts, held: facts.hand };
}

const ruleTurned = (id: GestureId, facts: Facts, since: Facts): boolean => {
  const done = GESTURES[id].done;
  return done !== undefined && done(facts, since) && !done(since, since);
};

/** The tour after the facts changed: moved on past every gesture whose rule turned true; 'end' after the last. */
export function followFacts(tour: TourState, facts: Facts): TourState | 'end' {
  let current = tour;
  while (ruleTurned(current.gestures[current.index], facts, current.since)) {
    if (current.index + 1 >= current.gestures.length) return 'end';
    current = { ...current, index: current.index + 1, since: facts };
  }
  return current;
}

/** The user's "next" (or a click on the target of a gesture without a done rule); 'end' after the last. */
export function nextGesture(tour: TourState, facts: Facts): TourState | 'end' {
  if (tour.index + 1 >= tour.gestures.length) return 'end';
  return { ...tour, index: tour.index + 1, since: facts };
}

/** Whether the gesture moves on by "next" or a click: it has no done rule, or its rule held at its start. */
export function waitsForNext(id: GestureId, since: Facts): boolean {
  const done = GESTURES[id].done;
  return done === undefined || done(since, since);
}

/** The gesture to show now. `hasKey` tells whether a text key exists. */
export function shownGesture(tour: TourState, facts: Facts, hasKey: (key: string) => boolean): GestureView {
  const stepId = tour.gestures[tour.index];
  const mode = askedMode(tour.topic, tour.item, stepId);
  const id = mode !== null && facts.appMode !== mode ? MODE_GESTURE[mode] : stepId;
  const def = GESTURES[id];
  return {
    id,
    stepId,
    textKey: gestureTextKey(id, facts, hasKey),
    target: def.target?.(facts) ?? null,
    preparation: def.prepare?.(facts) ?? null,
    waitsForNext: id === stepId ? waitsForNext(id, tour.since) : false,
    visible: facts.hand === 'none' || facts.hand === tour.held || (def.during !== undefined && facts.hand === def.during),
    index: tour.index,
    total: tour.gestures.length,
  };
}

/** "assistant.gesture." + id, with "_auto" in Auto mode or "_real" in Normal execution when that key exists. */
export function gestureTextKey(id: GestureId, facts: Pick<Facts, 'appMode' | 'execMode'>, hasKey: (key: string) => boolean): string {
  const plain = `assistant.gesture.${id}`;
  const context = facts.appMode === 'Auto' ? '_auto' : facts.execMode === 'Normal' ? '_real' : null;
  return context !== null && hasKey(plain + context) ? plain + context : plain;
}
