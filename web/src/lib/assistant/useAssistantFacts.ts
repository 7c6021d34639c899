// The assistant's facts from the page's own stores: the mirror, the
// interaction context, the board tool and the stored progress flags. The
// runtime (runtime.ts) keeps the current facts in the assistant store; views
// read them, and the topics derived from them, through the hooks below.

import { useMemo } from 'react';
import { useAssistantStore } from '../../stores/assistantStore';
import { useEditStore } from '../../stores/editStore';
import { live } from '../../stores/live';
import { projectStore } from '../../stores/projectStore';
import { useBoardStore } from '../../tools/baseboard/boardStore';
import type { FactsInputs } from './facts';
import { suggestedTopic, topicStates } from './topics';
import type { AssistantFacts, TopicId, TopicState } from './types';

/** The inputs of the facts as the page holds them now. */
export function readFactsInputs(): FactsInputs {
  const { progress } = useAssistantStore.getState();
  return {
    mirror: projectStore.store.getState(),
    edit: useEditStore.getState(),
    boardDrawing: useBoardStore.getState().drawing,
    liveTrains: live.trains,
    stored: { drove: progress.drove, travelled: progress.travelled ?? false, frameSized: progress.frameSized ?? false },
  };
}

/** The current facts (null until the assistant has computed them). */
export function useAssistantFacts(): AssistantFacts | null {
  return useAssistantStore((state) => state.facts);
}

/** The eight topics with the current facts and ticks, and the suggested one; null before the first facts. */
export function useTopics(): { topics: TopicState[]; suggested: TopicId | null } | null {
  const facts = useAssistantStore((state) => state.facts);
  const checked = useAssistantStore((state) => state.progress.checked);
  return useMemo(() => (facts ? { topics: topicStates(facts, checked), suggested: suggestedTopic(facts) } : null), [facts, checked]);
}
