// Tips offered when something has just happened. Each tip has a "when" on
// the change from the previous facts to the current ones, a "still" checked
// when it is about to show, a text and an action. The scheduler compares the
// facts 400 ms after they last changed (within one project, never while
// muted), queues the tips that turned true, and hands the first one out when
// nothing else holds the user's attention.

import type { AssistantFacts, Bubble, Hand, KeyedText, OfferAction, OfferId, OfferView, TopicId } from './types';

/** How long the facts must rest before they are compared. */
export const TIP_DEBOUNCE_MS = 400;
/** An offer folds after this long unless the pointer is over it. */
export const OFFER_FOLD_MS = 14000;
/** A cheer goes after this long. */
export const CHEER_MS = 9000;

type Change = (previous: AssistantFacts, facts: AssistantFacts) => boolean;

interface TipDef {
  topic: TopicId;
  when: Change;
  still: (f: AssistantFacts) => boolean;
  text: (f: AssistantFacts) => KeyedText;
  action: (f: AssistantFacts) => OfferAction;
}

const closed = (f: AssistantFacts) => f.tracks >= 3 && f.freeEnds === 0;
const undriven = (f: AssistantFacts) => f.trainsPlaced > 0 && !f.drove;
const show = (topic: TopicId, item: string): OfferAction => ({ type: 'show_me', topic, item });

export const TIPS: Record<OfferId, TipDef> = {
  circuit_closed: {
    topic: 'tracks',
    when: (p, f) => closed(f) && !closed(p) && f.tracks >= p.tracks,
    still: (f) => closed(f) && !f.moving,
    text: (f) => ({ key: f.trainsPlaced > 0 ? 'circuit_closed_train' : 'circuit_closed' }),
    action: (f) => (f.locos === 0 ? show('rolling', 'create') : f.trainsPlaced === 0 ? show('rolling', 'place') : show('manual', 'drive')),
  },
  turnout_first: {
    topic: 'turnouts',
    when: (p, f) => p.turnouts === 0 && f.turnouts > 0,
    still: (f) => f.turnoutsMissingAddress > 0,
    text: (f) => ({ key: f.execMode === 'Normal' ? 'turnout_first_real' : 'turnout_first' }),
    action: () => ({ type: 'tell_me', topic: 'turnouts' }),
  },
  turnouts_real: {
    topic: 'turnouts',
    when: (p, f) => p.execMode !== 'Normal' && f.execMode === 'Normal' && f.turnoutsMissingAddress > 0,
    still: (f) => f.execMode === 'Normal' && f.turnoutsMissingAddress > 0,
    text: (f) => ({ key: 'turnouts_real', values: { count: f.turnoutsMissingAddress } }),
    action: () => show('turnouts', 'address'),
  },
  loco_created: {
    topic: 'rolling',
    when: (p, f) => p.locos === 0 && f.locos > 0 && f.trainsPlaced === 0,
    still: (f) => f.trainsPlaced === 0,
    text: (f) =>
      f.tracks === 0
        ? { key: 'loco_created_no_track' }
        : f.execMode === 'Normal'
          ? { key: 'loco_created_real', values: { address: f.firstLocoAddress ?? 0 } }
          : { key: 'loco_created' },
    action: (f) => (f.tracks === 0 ? show('tracks', 'take') : show('rolling', 'place')),
  },
  train_placed: {
    topic: 'manual',
    when: (p, f) => p.trainsPlaced === 0 && undriven(f),
    still: undriven,
    text: () => ({ key: 'train_placed' }),
    action: () => show('manual', 'drive'),
  },
  manual_first: {
    topic: 'manual',
    when: (p, f) => p.appMode !== 'Manual' && f.appMode === 'Manual' && undriven(f),
    still: (f) => f.appMode === 'Manual' && undriven(f),
    text: () => ({ key: 'manual_first' }),
    action: () => show('manual', 'drive'),
  },
  auto_no_blocks: {
    topic: 'auto',
    when: (p, f) => p.appMode !== 'Auto' && f.appMode === 'Auto' && f.blocks < 2,
    still: (f) => f.appMode === 'Auto' && f.blocks < 2,
    text: () => ({ key: 'auto_no_blocks' }),
    action: () => show('auto', 'block'),
  },
  frame_fit: {
    topic: 'frame',
    when: (p, f) => f.tracks > p.tracks && f.tracks >= 3 && !f.hasFrame,
    still: (f) => !f.hasFrame && f.appMode === 'Edit',
    text: () => ({ key: 'frame_fit' }),
    action: () => ({ type: 'do_it', task: 'fit_frame' }),
  },
};

const TIP_ORDER = Object.keys(TIPS) as OfferId[];

/** The topic a tip belongs to: resetting the topic forgets that it was offered. */
export const tipTopic = (id: OfferId): TopicId => TIPS[id].topic;

/** The tips whose "when" holds for the change from `previous` to `facts`, in table order. */
export function tipsTurnedTrue(previous: AssistantFacts, facts: AssistantFacts): OfferId[] {
  return TIP_ORDER.filter((id) => TIPS[id].when(previous, facts));
}

export function tipStillHolds(id: OfferId, facts: AssistantFacts): boolean {
  return TIPS[id].still(facts);
}

/** The offer's topic, text ("assistant.offer." + key) and action with these facts. */
export function offerView(id: OfferId, facts: AssistantFacts): OfferView {
  const tip = TIPS[id];
  return { id, topic: tip.topic, text: tip.text(facts), action: tip.action(facts) };
}

/** What decides whether a queued tip may be taken now. */
export interface TakeContext {
  hand: Hand;
  bubble: Bubble | null;
  touring: boolean;
  panelOpen: boolean;
}

/** No unfolded bubble, no tour, the panel closed, and nothing held but a piece or a tool. */
export function canTakeTip(context: TakeContext): boolean {
  const bubbleShown = context.bubble !== null && !(context.bubble.kind === 'offer' && context.bubble.folded);
  return !bubbleShown && !context.touring && !context.panelOpen && (context.hand === 'none' || context.hand === 'piece' || context.hand === 'tool');
}

export interface TipScheduler {
  /** The facts changed: compare them once they rest. */
  observe(facts: AssistantFacts): void;
  /** A project change: the pending tips and the comparison start afresh. */
  restart(): void;
  pending(): readonly OfferId[];
  /** The project whose facts the next comparison starts from (null until a first comparison has run). */
  baseline(): string | null;
  /**
   * When the context allows, takes queued tips in order until one was never
   * offered and still holds, and returns it (the caller records it as offered
   * and shows it); null otherwise.
   */
  take(context: TakeContext, facts: AssistantFacts, offered: readonly OfferId[]): OfferId | null;
  dispose(): void;
}

export interface TipSchedulerOptions {
  isMuted(): boolean;
  /** Called after tips were queued (the caller then tries to take one). */
  onQueued?(): void;
  delayMs?: number;
}

export function createTipScheduler(options: TipSchedulerOptions): TipScheduler {
  const delay = options.delayMs ?? TIP_DEBOUNCE_MS;
  let compared: AssistantFacts | null = null;
  let latest: AssistantFacts | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let queue: OfferId[] = [];

  const compare = () => {
    timer = null;
    const facts = latest;
    if (!facts) return;
    const previous = compared;
    compared = facts;
    // Before the catalogue is known the track facts are not yet right: no project, no comparison.
    if (previous === null || facts.projectId === null || previous.projectId !== facts.projectId || options.isMuted()) return;
    const turned = tipsTurnedTrue(previous, facts).filter((id) => !queue.includes(id));
    if (turned.length === 0) return;
    queue = [...queue, ...turned];
    options.onQueued?.();
  };

  const stopTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };

  return {
    observe(facts) {
      if (facts === latest) return;
      latest = facts;
      stopTimer();
      timer = setTimeout(compare, delay);
    },
    restart() {
      stopTimer();
      compared = null;
      latest = null;
      queue = [];
    },
    pending: () => queue,
    baseline: () => compared?.projectId ?? null,
    take(context, facts, offered) {
      if (options.isMuted() || !canTakeTip(context)) return null;
      while (queue.length > 0) {
        const [id, ...rest] = queue;
        queue = rest;
        if (!offered.includes(id) && tipStillHolds(id, facts)) return id;
      }
      return null;
    },
    dispose() {
      stopTimer();
      queue = [];
    },
  };
}
