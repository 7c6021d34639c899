// The assistant's facts, derived from the mirror and the interaction context.
// They are computed in parts, each kept while its own inputs keep their
// identity: a push that only moves a train changes none of them, and a speed
// push only recomputes "moving".

import type { MirrorState } from '../../stores/projectStore';
import type { EditState } from '../../stores/editStore';
import type { LiveTrain } from '../liveRecords';
import type { AssistantFacts, Hand } from './types';

/** The interaction context the facts read. */
export type FactsEdit = Pick<EditState, 'appMode' | 'execMode' | 'flow' | 'pathEdit' | 'selectedTrackDef' | 'sceneryTool' | 'projectMetadata'>;

export interface FactsInputs {
  mirror: MirrorState;
  edit: FactsEdit;
  /** The baseboard is being drawn in the view. */
  boardDrawing: boolean;
  /** Where trains stand now (the per-frame buffer); the mirror's fronts are used when absent. */
  liveTrains?: ReadonlyMap<number, LiveTrain>;
  /** The flags kept with the project's progress. */
  stored: { drove: boolean; travelled: boolean; frameSized: boolean };
}

/** What the user holds, by the first rule that applies. */
export function handOf(edit: Pick<FactsEdit, 'flow' | 'pathEdit' | 'selectedTrackDef' | 'sceneryTool'>, boardDrawing: boolean): Hand {
  void edit;
  void boardDrawing;
  return 'none';
}

/** A builder that keeps each part of the facts while its inputs are unchanged, and the same facts object while nothing differs. */
export function createFactsBuilder(): (inputs: FactsInputs) => AssistantFacts {
  throw new Error('not yet');
}

/** The facts of one set of inputs, without memory (terrain edits count 0). */
export function computeFacts(inputs: FactsInputs): AssistantFacts {
  return createFactsBuilder()(inputs);
}

/** Field-by-field equality. */
export function sameFacts(a: AssistantFacts, b: AssistantFacts): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}
