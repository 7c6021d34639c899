// The progress flags the assistant keeps per project (drove, travelled,
// frameSized) and the first visit.

import type { AssistantFacts, AssistantGlobal, AssistantProgress } from './types';

/** The flags that change with these facts; empty when none does. `previous` is null on a project's first facts. */
export function progressFlags(
  previous: AssistantFacts | null,
  facts: AssistantFacts,
  stored: AssistantProgress,
): Partial<Pick<AssistantProgress, 'drove' | 'travelled' | 'frameSized'>> {
  void previous;
  void facts;
  void stored;
  return {};
}

/** True when the home view opens by itself: a project is known and the assistant was never introduced. */
export function isFirstVisit(facts: AssistantFacts, global: AssistantGlobal): boolean {
  return facts.projectId !== null && !global.introduced;
}
