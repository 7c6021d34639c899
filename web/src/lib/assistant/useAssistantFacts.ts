// The assistant's facts from the page's own stores: the mirror, the
// interaction context, the board tool and the stored progress flags. The
// runtime keeps the current facts in the assistant store; views read them
// from there.

import { useAssistantStore } from '../../stores/assistantStore';
import { useEditStore } from '../../stores/editStore';
import { live } from '../../stores/live';
import { projectStore } from '../../stores/projectStore';
import { useBoardStore } from '../../tools/baseboard/boardStore';
import type { FactsInputs } from './facts';
import type { AssistantFacts } from './types';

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
