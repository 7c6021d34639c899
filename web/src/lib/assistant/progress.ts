// The progress flags the assistant keeps per project, and the first visit.
// drove: once a train moved; travelled: once a travel was active or finished;
// frameSized: whether the baseboard was given its real size, judged from how
// the board changed.

import type { AssistantFacts, AssistantGlobal, AssistantProgress } from './types';

export type ProgressFlags = Partial<Pick<AssistantProgress, 'drove' | 'travelled' | 'frameSized'>>;

/**
 * The flags that change with these facts; empty when none does. `previous`
 * is null on a project's first facts.
 *
 * frameSized: on the first facts of a project that already has a board and no
 * stored flag, true (it was drawn before the assistant watched); a board that
 * appears where there was none, false (it still has its proposed size); an
 * existing board whose outline changes while its shape stays (or is "Free"),
 * true.
 */
export function progressFlags(previous: AssistantFacts | null, facts: AssistantFacts, stored: AssistantProgress): ProgressFlags {
  const flags: ProgressFlags = {};
  if (facts.moving && !stored.drove) flags.drove = true;
  if (facts.travelled && !stored.travelled) flags.travelled = true;
  if (previous === null) {
    if (facts.hasFrame && stored.frameSized === undefined) flags.frameSized = true;
  } else if (facts.hasFrame && !previous.hasFrame) {
    if (stored.frameSized !== false) flags.frameSized = false;
  } else if (
    facts.hasFrame &&
    previous.hasFrame &&
    facts.frameOutline !== previous.frameOutline &&
    (facts.frameShape === previous.frameShape || facts.frameShape === 'Free') &&
    stored.frameSized !== true
  ) {
    flags.frameSized = true;
  }
  return flags;
}

/** True when the home view opens by itself: a project is known and the assistant was never introduced. */
export function isFirstVisit(facts: AssistantFacts, global: AssistantGlobal): boolean {
  return facts.projectId !== null && !global.introduced;
}
