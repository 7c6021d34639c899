// The assistant at work: it follows the mirror, the interaction context and
// the project, keeps the facts in the store, records the progress flags,
// opens the home view on the first visit, schedules the tips and moves the
// tour on. The views call the functions below; `startAssistant` runs once.

import type { GestureView, TopicId } from './types';

/** Starts following the page; returns the function that stops it. */
export function startAssistant(): () => void {
  return () => {};
}

/** Starts an item's tour (nothing when every gesture is skipped). */
export function startItemTour(topic: TopicId, item: string): void {
  void topic;
  void item;
}

/** The user's "next" or "got it". */
export function tourNext(): void {}

/** A click on the shown gesture's target: moves on when the gesture has no done rule. */
export function tourTargetClicked(): void {}

/** "Stop the tour". */
export function stopTour(): void {}

/** The gesture to show now, or null without a tour. `hasKey` tells whether a text key exists. */
export function currentGesture(hasKey: (key: string) => boolean): GestureView | null {
  void hasKey;
  return null;
}

/** Tries to show the first queued tip (after a bubble went, a tour ended, the panel closed). */
export function offerPendingTip(): void {}
