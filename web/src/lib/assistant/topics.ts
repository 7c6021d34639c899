// The eight topics: each one's status line, tone and items, the suggested
// topic and the home view's gauge.

import type { AssistantFacts, ItemState, TopicId, TopicState } from './types';

/** The key a ticked item is kept under. */
export const itemKey = (topic: TopicId, item: string): string => `${topic}.${item}`;

/** One topic as its view shows it; `checked` holds the ticked items' keys. */
export function topicState(id: TopicId, facts: AssistantFacts, checked: readonly string[]): TopicState {
  void facts;
  void checked;
  return { id, status: [], tone: 'neutral', items: [], done: false, current: null };
}

/** The eight topics, in order. */
export function topicStates(facts: AssistantFacts, checked: readonly string[]): TopicState[] {
  void facts;
  void checked;
  return [];
}

/** The topic to look at next, or null when nothing is left to suggest. */
export function suggestedTopic(facts: AssistantFacts): TopicId | null {
  void facts;
  return null;
}

/** The home gauge: topics done out of all of them. */
export function homeGauge(states: readonly TopicState[]): { done: number; total: number } {
  return { done: states.filter((s) => s.done).length, total: 8 };
}

/** The item of a topic by id (applicable or not); null when unknown. */
export function findItem(state: TopicState, item: string): ItemState | null {
  return state.items.find((i) => i.id === item) ?? null;
}
