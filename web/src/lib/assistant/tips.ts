// Tips offered when something has just happened: each tip's "when" (on the
// change from the previous facts), its "still" (when shown), its text and its
// action, and the scheduler that compares the facts 400 ms after they last
// changed and queues the tips that turned true.

import type { AssistantFacts, OfferId, OfferView } from './types';

/** How long the facts must rest before they are compared. */
export const TIP_DEBOUNCE_MS = 400;
/** An offer folds after this long unless the pointer is over it. */
export const OFFER_FOLD_MS = 14000;
/** A cheer goes after this long. */
export const CHEER_MS = 9000;

/** The tips whose "when" holds for the change from `previous` to `facts`, in table order. */
export function tipsTurnedTrue(previous: AssistantFacts, facts: AssistantFacts): OfferId[] {
  void previous;
  void facts;
  return [];
}

export function tipStillHolds(id: OfferId, facts: AssistantFacts): boolean {
  void id;
  void facts;
  return false;
}

/** The offer's topic, text and action with these facts. */
export function offerView(id: OfferId, facts: AssistantFacts): OfferView {
  void facts;
  return { id, topic: 'tracks', text: { key: id }, action: { type: 'tell_me', topic: 'tracks' } };
}

/** Whether a queued tip may be taken now. */
export interface TakeContext {
  facts: AssistantFacts;
  /** An unfolded bubble is shown. */
  bubbleShown: boolean;
  touring: boolean;
  panelOpen: boolean;
}

export function canTakeTip(context: TakeContext): boolean {
  void context;
  return false;
}

export interface TipScheduler {
  /** The facts changed: compare them once they rest. */
  observe(facts: AssistantFacts): void;
  /** A project change: the pending tips and the comparison start afresh. */
  restart(): void;
  pending(): readonly OfferId[];
  /** Takes the first queued tip when allowed; returns it when it was never offered and still holds. */
  take(context: TakeContext, offered: readonly OfferId[]): OfferId | null;
  dispose(): void;
}

export interface TipSchedulerOptions {
  isMuted(): boolean;
  /** Called after tips were queued (the caller then tries to take one). */
  onQueued?(): void;
}

export function createTipScheduler(options: TipSchedulerOptions): TipScheduler {
  void options;
  return { observe() {}, restart() {}, pending: () => [], take: () => null, dispose() {} };
}
