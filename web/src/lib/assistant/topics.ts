// The eight topics: each one's status line, tone and items (when an item
// applies, when it is done, whether the user may tick it, what it needs, its
// progress and what its button does), the suggested topic and the home
// view's gauge. Everything is a function of the facts and the ticked items.

import { TOPIC_IDS, type AssistantFacts, type CheerId, type ItemAction, type ItemNeed, type ItemState, type KeyedText, type StatusPart, type Tone, type TopicId, type TopicState } from './types';

/** The key a ticked item is kept under. */
export const itemKey = (topic: TopicId, item: string): string => `${topic}.${item}`;

type Rule = (f: AssistantFacts) => boolean;

interface ItemDef {
  id: string;
  /** When the item applies; always without. */
  when?: Rule;
  done?: Rule;
  /** Tickable although it has a done rule. */
  tickable?: boolean;
  need?: (f: AssistantFacts) => ItemNeed | null;
  progress?: (f: AssistantFacts) => KeyedText | null;
  action?: ItemAction;
  cheer?: CheerId;
}

interface TopicDef {
  status(f: AssistantFacts): { parts: StatusPart[]; tone: Tone };
  items: ItemDef[];
}

const TOUR: ItemAction = { type: 'tour' };
const part = (key: string, count?: number, total?: number): StatusPart =>
  count === undefined ? { key } : { key, values: total === undefined ? { count } : { count, total } };
const line = (tone: Tone, ...parts: StatusPart[]) => ({ parts, tone });
const need = (key: string, topic?: TopicId): ItemNeed => (topic ? { key, topic } : { key });

/** The sensors item, shared by the automatic travels and the real layout. */
const sensorsDone: Rule = (f) => f.blocksWithoutSensor === 0 && f.sensorsToSet.length === 0;
const sensorsItem = (when: Rule): ItemDef => ({
  id: 'sensors',
  when,
  done: sensorsDone,
  progress: (f): KeyedText =>
    f.blocksWithoutSensor === 0
      ? { key: 'sensors_to_set', values: { count: f.sensorsToSet.length } }
      : { key: 'blocks_with_sensor', values: { count: f.blocks - f.blocksWithoutSensor, total: f.blocks } },
  action: TOUR,
});

const addressed: Rule = (f) => f.motorsMissingAddress === 0 && f.turnoutsMissingAddress === 0;

const TOPICS: Record<TopicId, TopicDef> = {
  frame: {
    status: (f) => (f.hasFrame ? line('done', part('frame_defined')) : line('neutral', part('frame_missing'))),
    items: [
      { id: 'shape', done: (f) => f.hasFrame, action: TOUR },
      { id: 'size', when: (f) => f.hasFrame, done: (f) => f.frameSized, tickable: true },
      {
        id: 'fit',
        when: (f) => f.tracks > 0 && !f.hasFrame,
        need: (f) => (f.appMode === 'Edit' ? null : need('edit_mode')),
        action: { type: 'task', task: 'fit_frame' },
      },
      { id: 'refit', when: (f) => f.tracks > 0 && f.hasFrame, action: TOUR },
    ],
  },
  tracks: {
    status: (f) => {
      if (f.tracks === 0) return line('neutral', part('no_track'));
      if (f.freeEnds === 0) return line('done', part('tracks', f.tracks), part('circuit_closed'));
      return line('neutral', part('tracks', f.tracks), part('free_ends', f.freeEnds));
    },
    items: [
      { id: 'take', done: (f) => f.tracks > 0, action: TOUR },
      { id: 'lay', done: (f) => f.tracks > 1 },
      { id: 'close', done: (f) => f.tracks >= 3 && f.freeEnds === 0, tickable: true },
    ],
  },
  turnouts: {
    status: (f) => {
      if (f.turnouts === 0) return line('neutral');
      if (f.motorsMissingAddress > 0) return line(f.execMode === 'Normal' ? 'todo' : 'neutral', part('turnouts', f.turnouts), part('motors_no_address', f.motorsMissingAddress));
      return line('done', part('turnouts', f.turnouts), part('addressed'));
    },
    items: [
      { id: 'lay', when: (f) => f.turnouts === 0, action: TOUR },
      {
        id: 'address',
        when: (f) => f.turnouts > 0,
        done: addressed,
        progress: (f) => ({ key: 'turnouts_addressed', values: { count: f.turnouts - f.turnoutsMissingAddress, total: f.turnouts } }),
        action: TOUR,
      },
      { id: 'throw', when: (f) => f.turnouts > 0, action: TOUR },
    ],
  },
  rolling: {
    status: (f) => {
      if (f.locos === 0) return line('neutral', part('no_loco'));
      const unplaced = f.trains - f.trainsPlaced;
      if (unplaced > 0 || f.trainsPlaced === 0) return line('neutral', part('trains_to_place', unplaced > 0 ? unplaced : f.locos));
      return line('done', part('trains_placed', f.trainsPlaced));
    },
    items: [
      { id: 'create', done: (f) => f.locos > 0, action: TOUR },
      {
        id: 'place',
        done: (f) => f.trainsPlaced > 0,
        need: (f) => (f.locos === 0 ? need('loco') : f.tracks === 0 ? need('tracks', 'tracks') : null),
        action: TOUR,
      },
      { id: 'wagons', when: (f) => f.locos > 0, action: TOUR },
      { id: 'decoder', when: (f) => f.execMode === 'Normal' },
    ],
  },
  manual: {
    status: (f) => {
      if (f.moving) return line('neutral', part('train_moving'));
      if (f.trainsPlaced === 0) return line('neutral', part('no_train_placed'));
      return line('neutral');
    },
    items: [
      { id: 'drive', done: (f) => f.drove, need: (f) => (f.trainsPlaced === 0 ? need('train', 'rolling') : null), action: TOUR, cheer: 'rolling' },
      { id: 'reverse' },
      {
        id: 'functions',
        when: (f) => f.locos === 0 || f.drivenLocoFunctions > 0,
        need: (f) => (f.trainsPlaced === 0 ? need('train') : null),
        action: TOUR,
      },
      { id: 'functions_setup', when: (f) => f.locos > 0 && f.drivenLocoFunctions === 0, done: (f) => f.drivenLocoFunctions > 0, action: TOUR },
      { id: 'turnouts', when: (f) => f.turnouts > 0, action: TOUR },
      { id: 'stop', action: TOUR },
    ],
  },
  auto: {
    status: (f) => {
      if (f.blocks === 0) return line('neutral', part('no_block'));
      if (f.blocks === 1) return line('neutral', part('blocks', 1), part('need_two_blocks'));
      return line(f.travelled ? 'done' : 'neutral', part('blocks', f.blocks));
    },
    items: [
      {
        id: 'block',
        done: (f) => f.blocks >= 2,
        need: (f) => (f.tracks === 0 ? need('tracks', 'tracks') : null),
        progress: (f) => (f.blocks === 1 ? { key: 'one_block' } : null),
        action: TOUR,
      },
      { id: 'into_block', when: (f) => f.trainsPlaced > 0 && f.blocks > 0, done: (f) => f.trainsInBlock > 0, action: TOUR },
      {
        id: 'travel',
        done: (f) => f.travelled,
        need: (f) =>
          f.blocks < 2 ? need('blocks') : f.trainsPlaced === 0 ? need('train', 'rolling') : f.trainsInBlock === 0 ? need('train_in_block') : null,
        action: TOUR,
      },
      sensorsItem((f) => f.execMode === 'Normal' && f.blocks > 0),
    ],
  },
  scenery: {
    status: (f) => {
      const parts: StatusPart[] = [];
      if (f.sceneryObjects > 0) parts.push(part('scenery_objects', f.sceneryObjects));
      if (f.hasTerrain) parts.push(part('relief'));
      return { parts, tone: 'neutral' };
    },
    items: [
      { id: 'object', done: (f) => f.sceneryObjects > 0, action: TOUR },
      { id: 'lines', done: (f) => f.roads > 0, tickable: true, action: TOUR },
      { id: 'relief', done: (f) => f.hasTerrain, action: TOUR },
      { id: 'structures' },
    ],
  },
  real: {
    status: (f) => {
      switch (f.station.status) {
        case 'simulated':
          return line('neutral', part('simulation'));
        case 'online':
          return line('done', part('station_online'));
        case 'offline':
          return line('todo', part('station_offline'));
        default:
          return line('neutral', part('station_connecting'));
      }
    },
    items: [
      { id: 'station', done: (f) => !f.station.isFactoryDefault || f.station.status === 'online', tickable: true, action: TOUR },
      { id: 'switch', done: (f) => f.execMode === 'Normal', action: TOUR },
      { id: 'status', when: (f) => f.execMode === 'Normal', done: (f) => f.station.status === 'online', action: TOUR },
      { id: 'addresses', when: (f) => f.turnouts > 0, done: addressed, action: { type: 'topic', topic: 'turnouts' } },
      sensorsItem((f) => f.blocks > 0),
    ],
  },
};

function itemState(topic: TopicId, def: ItemDef, facts: AssistantFacts, checked: ReadonlySet<string>): ItemState {
  const tickable = def.done === undefined || def.tickable === true;
  const ticked = tickable && checked.has(itemKey(topic, def.id));
  const done = (def.done?.(facts) ?? false) || ticked;
  return {
    id: def.id,
    done,
    ticked,
    tickable,
    need: def.need?.(facts) ?? null,
    progress: done ? null : (def.progress?.(facts) ?? null),
    action: def.action ?? null,
    cheer: def.cheer ?? null,
  };
}

/** One topic as its view shows it; `checked` holds the ticked items' keys. */
export function topicState(id: TopicId, facts: AssistantFacts, checked: readonly string[]): TopicState {
  const def = TOPICS[id];
  const ticks = new Set(checked);
  const items = def.items.filter((item) => item.when?.(facts) ?? true).map((item) => itemState(id, item, facts, ticks));
  const status = def.status(facts);
  const allDone = items.every((item) => item.done);
  const done = allDone && status.tone !== 'todo';
  const current = items.findIndex((item) => !item.done);
  return {
    id,
    status: done && status.parts.length === 0 ? [part('all_done')] : status.parts,
    tone: done ? 'done' : status.tone,
    items,
    done,
    current: current < 0 ? null : current,
  };
}

/** The eight topics, in order. */
export function topicStates(facts: AssistantFacts, checked: readonly string[]): TopicState[] {
  return TOPIC_IDS.map((id) => topicState(id, facts, checked));
}

/** The topic to look at next, or null when nothing is left to suggest. */
export function suggestedTopic(f: AssistantFacts): TopicId | null {
  if (f.tracks === 0) return f.hasFrame ? 'tracks' : 'frame';
  if (f.execMode === 'Normal' && f.turnoutsMissingAddress > 0) return 'turnouts';
  if (f.trainsPlaced === 0) return 'rolling';
  if (!f.drove && !f.travelled) return 'manual';
  if (f.travelled) return f.sceneryObjects === 0 && !f.hasTerrain ? 'scenery' : null;
  return 'auto';
}

/** The home gauge: topics done out of all of them. */
export function homeGauge(states: readonly TopicState[]): { done: number; total: number } {
  return { done: states.filter((s) => s.done).length, total: TOPIC_IDS.length };
}

/** The item of a topic by id (applicable items only); null when it does not apply. */
export function findItem(state: TopicState, item: string): ItemState | null {
  return state.items.find((i) => i.id === item) ?? null;
}

/** Whether the item is tickable whatever the facts (a tour ending on it ticks it). */
export function isTickable(topic: TopicId, item: string): boolean {
  const def = TOPICS[topic].items.find((i) => i.id === item);
  return def !== undefined && (def.done === undefined || def.tickable === true);
}

/** The cheer said at the end of the item's tour, if any. */
export function itemCheer(topic: TopicId, item: string): CheerId | null {
  return TOPICS[topic].items.find((i) => i.id === item)?.cheer ?? null;
}
