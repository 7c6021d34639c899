// Guided tours: each item's gestures, which are skipped at the start, when a
// gesture is done, the mode gesture that stands in when the page is in
// another mode, and the gesture's text with its context variant.

import type { AssistantFacts, GestureId, GestureView, TopicId, TourState } from './types';

/** Whether an item has a tour. */
export function hasTour(topic: TopicId, item: string): boolean {
  void topic;
  void item;
  return false;
}

/** A new tour with the gestures not skipped now; null when none is left. */
export function beginTour(topic: TopicId, item: string, facts: AssistantFacts): TourState | null {
  void topic;
  void item;
  void facts;
  return null;
}

/** The tour after the facts changed: moved on past every gesture whose rule turned true; 'end' after the last. */
export function followFacts(tour: TourState, facts: AssistantFacts): TourState | 'end' {
  void facts;
  return tour;
}

/** The user's "next" (or a click on the target of a gesture without a done rule); 'end' after the last. */
export function nextGesture(tour: TourState, facts: AssistantFacts): TourState | 'end' {
  void facts;
  return tour;
}

/** The gesture to show now. `hasKey` tells whether a text key exists. */
export function shownGesture(tour: TourState, facts: AssistantFacts, hasKey: (key: string) => boolean): GestureView {
  void tour;
  void facts;
  void hasKey;
  throw new Error('not yet');
}

/** "assistant.gesture." + id, with "_auto" in Auto mode or "_real" in Normal execution when that key exists. */
export function gestureTextKey(id: GestureId, facts: Pick<AssistantFacts, 'appMode' | 'execMode'>, hasKey: (key: string) => boolean): string {
  void facts;
  void hasKey;
  return `assistant.gesture.${id}`;
}
