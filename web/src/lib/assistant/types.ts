// The assistant's shapes: the facts it reads from the mirror and the
// interaction context, its topics, items, gestures, tips and cheers, and the
// state of its panel. Everything here is plain data; the rules live beside it
// (facts.ts, topics.ts, tours.ts, tips.ts, placement.ts, links.ts).

import type { ExecutionMode, InteractionMode } from '../../bridge/types';
import type { SectionId } from '../../stores/sidebarItems';

export const TOPIC_IDS = ['frame', 'tracks', 'turnouts', 'rolling', 'manual', 'auto', 'scenery', 'real'] as const;
export type TopicId = (typeof TOPIC_IDS)[number];

/** What the user holds, tested in this order. */
export type Hand = 'positioning' | 'frame' | 'shaping' | 'creating' | 'piece' | 'tool' | 'none';

export type AssistStationStatus = 'simulated' | 'online' | 'offline' | 'connecting';

export interface AssistantFacts {
  /** Null until the catalogue is known when the project has tracks. */
  projectId: string | null;
  appMode: InteractionMode;
  execMode: ExecutionMode;
  hand: Hand;
  /** The creation mode in progress, or null. */
  creating: string | null;

  hasFrame: boolean;
  /** The baseboard template's shape ("Rectangle", "L", "U", "Free"), null without a board. */
  frameShape: string | null;
  /** The board's outline as text, "" without a board: compared to tell a resize. */
  frameOutline: string;
  frameSized: boolean;

  tracks: number;
  /** Ports of placed tracks that no connection uses. */
  freeEnds: number;
  turnouts: number;
  turnoutsMissingAddress: number;
  /** Ids of the turnouts' motors without a usable address, ascending. */
  actuatorsMissingAddress: number[];
  /** Those motors plus the turnouts without any motor. */
  motorsMissingAddress: number;
  /** The first turnout lacking an address, else the first turnout; null without turnouts. */
  firstTurnout: number | null;

  locos: number;
  firstLocoAddress: number | null;
  trains: number;
  trainsPlaced: number;
  trainsInBlock: number;
  firstUnplacedLoco: number | null;
  firstPlacedLoco: number | null;
  firstLoco: number | null;
  /** Functions of the first placed train's first locomotive, else of the first locomotive. */
  drivenLocoFunctions: number;

  moving: boolean;
  drove: boolean;

  blocks: number;
  blocksWithoutSensor: number;
  /** Sensors in a block that need their address set, by block id then sensor id. */
  sensorsToSet: number[];
  /** Sensors in no block, ascending. */
  freeSensors: number[];
  firstBlockSensor: number | null;

  sceneryObjects: number;
  roads: number;
  hasTerrain: boolean;
  terrainEdits: number;

  /** Finished + active + queued. */
  travels: number;
  travelled: boolean;

  station: { isFactoryDefault: boolean; status: AssistStationStatus };
}

// --- topics ---------------------------------------------------------------------

export type Tone = 'neutral' | 'todo' | 'done';

/** One part of a status line: "assistant.status." + key, with its values (count, total). */
export interface StatusPart {
  key: string;
  values?: { count?: number; total?: number };
}

/** A text with its values: "assistant.progress." or "assistant.need." + key. */
export interface KeyedText {
  key: string;
  values?: Record<string, number>;
}

/** What an item lacks before it can be done, and the topic that teaches it. */
export interface ItemNeed {
  key: string;
  topic?: TopicId;
}

/** What the current item's button does. */
export type ItemAction =
  | { type: 'tour' }
  | { type: 'task'; task: 'fit_frame' }
  | { type: 'topic'; topic: TopicId };

export interface ItemState {
  /** The item's own id: its text is "assistant.topic.<topic>.item.<id>". */
  id: string;
  done: boolean;
  /** Ticked by the user (counts as done). */
  ticked: boolean;
  tickable: boolean;
  need: ItemNeed | null;
  progress: KeyedText | null;
  action: ItemAction | null;
  /** The cheer said at the end of its tour. */
  cheer: CheerId | null;
}

export interface TopicState {
  id: TopicId;
  status: StatusPart[];
  tone: Tone;
  /** The applicable items, in order. */
  items: ItemState[];
  /** Every applicable item is done and the tone is not "todo". */
  done: boolean;
  /** Index into `items` of the first not done, or null. */
  current: number | null;
}

// --- tours ----------------------------------------------------------------------

export const GESTURE_IDS = [
  'mode_edit',
  'mode_manual',
  'mode_auto',
  'frame_shape',
  'frame_fit',
  'library_piece',
  'library_turnout',
  'turnout_address',
  'turnout_throw',
  'loco_add',
  'loco_identity',
  'loco_place',
  'loco_save',
  'trains_section',
  'exec_simu',
  'loco_speed',
  'loco_functions',
  'loco_function_add',
  'loco_function_save',
  'emergency_stop',
  'block_add',
  'block_create',
  'loco_move',
  'loco_move_save',
  'travel_add',
  'travel_send',
  'sensor_block',
  'sensor_add',
  'sensor_address',
  'scenery_tile',
  'road_tile',
  'road_draw',
  'terrain_create',
  'terrain_brush',
  'terrain_sculpt',
  'project_settings',
  'exec_real',
  'station_status',
] as const;
export type GestureId = (typeof GESTURE_IDS)[number];

/** What runs before a gesture shows. */
export type Preparation =
  | { type: 'selectLocomotive'; id: number }
  | { type: 'selectTrack'; id: number }
  | { type: 'selectSensor'; id: number };

/** The element a gesture points at: `[data-assist=marker]`, preferring the one of that locomotive or actuator. */
export interface GestureTarget {
  /** Markers tried in order (the function grid, else the expand button). */
  markers: string[];
  locoId?: number | null;
  actuatorId?: number | null;
  /** The side bar section revealed before showing it. */
  section?: SectionId | null;
}

/** A gesture as it shows now (after mode replacement). */
export interface GestureView {
  id: GestureId;
  /** The gesture of the tour at that index (differs from `id` when a mode gesture stands in). */
  stepId: GestureId;
  /** Its text key, with the "_auto"/"_real" variant when that key exists. */
  textKey: string;
  /** Null: centred over the view. */
  target: GestureTarget | null;
  preparation: Preparation | null;
  /** Without a done rule, or its rule already held at the start: "next" (or a click on the target) moves on. */
  waitsForNext: boolean;
  /** Whether the gesture may show with this hand. */
  visible: boolean;
  index: number;
  total: number;
}

export interface TourState {
  topic: TopicId;
  item: string;
  gestures: GestureId[];
  index: number;
  /** The facts when the current gesture started. */
  since: AssistantFacts;
  /** The hand at the start of the tour. */
  held: Hand;
}

// --- tips and cheers --------------------------------------------------------------

export const OFFER_IDS = [
  'circuit_closed',
  'turnout_first',
  'turnouts_real',
  'loco_created',
  'train_placed',
  'manual_first',
  'auto_no_blocks',
  'frame_fit',
] as const;
export type OfferId = (typeof OFFER_IDS)[number];

export const CHEER_IDS = ['rolling', 'frame_fitted', 'task_failed', 'link_failed'] as const;
export type CheerId = (typeof CHEER_IDS)[number];

/** What an offer's button does. */
export type OfferAction =
  | { type: 'show_me'; topic: TopicId; item: string }
  | { type: 'tell_me'; topic: TopicId }
  | { type: 'do_it'; task: 'fit_frame' };

/** An offer as the bubble shows it. */
export interface OfferView {
  id: OfferId;
  topic: TopicId;
  /** "assistant.offer." + key, with values. */
  text: KeyedText;
  action: OfferAction;
}

export type Bubble = { kind: 'offer'; id: OfferId; folded: boolean } | { kind: 'cheer'; id: CheerId };

// --- links --------------------------------------------------------------------------

export type LinkKind = 'tutorial' | 'doc';

export interface TopicLink {
  /** "assistant.link." + id */
  id: string;
  kind: LinkKind;
  /** The page names on the site, French and English. */
  fr: string;
  en: string;
}

// --- stored progress ------------------------------------------------------------------

export interface AssistantGlobal {
  introduced: boolean;
  muted: boolean;
}

export interface AssistantProgress {
  /** Ids of the tips already offered. */
  offers: OfferId[];
  drove: boolean;
  /** Items ticked by the user, each "<topic>.<item>". */
  checked: string[];
  frameSized?: boolean;
  travelled?: boolean;
}

// --- the store ------------------------------------------------------------------------

export interface AssistantState {
  open: boolean;
  /** Null: the home view. */
  topic: TopicId | null;
  tour: TourState | null;
  bubble: Bubble | null;
  /** The flags kept for all projects. */
  global: AssistantGlobal;
  /** The current project's progress. */
  progress: AssistantProgress;
  /** The project's storage key; null keeps the progress in memory. */
  projectKey: string | null;
  /** The current facts, as the assistant last computed them. */
  facts: AssistantFacts | null;
}

export interface AssistantOperations {
  /** Opens the panel; the topic is kept unless the bubble is an offer, then home. */
  show(): void;
  openTopic(topic: TopicId | null): void;
  close(): void;
  /** Sets the tour and its topic, closes the panel, clears the bubble. */
  startTour(tour: TourState): void;
  moveTour(index: number, since: AssistantFacts): void;
  endTour(): void;
  say(bubble: Bubble | null): void;
  /** Folds the shown offer. */
  foldBubble(): void;
  /** Forgets, for these topics, the ticks, the offers and their flags (Algorithm of the reset view). */
  reset(topics: readonly TopicId[]): void;
}
