// What the laying tool does with the back end: placing a piece (the ghost or a
// chosen suggestion) and moving on to the next anchor, choosing a suggestion,
// and stepping through the other ways a piece fits.

import { setSelectedTrackDef } from '../../actions/edit';
import { invoke } from '../../bridge';
import type { PortReference } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { showError } from '../../stores/errorStore';
import { projectStore } from '../../stores/projectStore';
import { catalogueView } from '../../stores/catalogue';
import { nextAnchorPort, pieceOf, placeArgs, type Placement } from './geometry';
import { currentInputs } from './inputs';
import { alternatives, stepAlternative } from './suggest';
import { currentCandidate, suggestions, useSuggestions, type Candidate } from './suggestionState';

const catalogue = () => catalogueView(projectStore.store.getState());

/** One placement at a time: a second click while the first is on its way is dropped. */
let placing = false;

/**
 * Sends the placement with its joints; on success the next anchor is the new
 * track's free end along its straight-through path (else its first free port).
 * A failure keeps the anchor and shows the back end's message.
 */
export async function placePiece(placement: Placement): Promise<number | null> {
  if (placing) return null;
  placing = true;
  try {
    const args = placeArgs(placement, currentInputs().free);
    const id = await invoke('place_track_instance', args);
    const port = nextAnchorPort(placement.piece, placement.movingPort, args.connections);
    const anchor = port === null ? null : { track: id, port };
    suggestions.setAnchor(anchor, placement.piece.def.id);
    // The old list was for the old anchor: nothing is laid from it before the engine has the new one.
    suggestions.setCandidates([]);
    useSuggestions.setState({ shapingTrackId: anchor && placement.piece.flexible ? id : null });
    return id;
  } catch (error) {
    console.error('Failed to place track:', error);
    showError(error);
    return null;
  } finally {
    placing = false;
  }
}

function candidatePlacement(candidate: Candidate, anchor: PortReference): Placement | null {
  const piece = pieceOf(candidate.defId, catalogue());
  if (!piece) {
    console.error('Selected track definition not found in infra:', candidate.defId);
    return null;
  }
  return {
    piece,
    pose: { x: candidate.pos.x, y: candidate.pos.y, rot: candidate.rotation },
    altitude: candidate.altitude,
    target: anchor,
    movingPort: candidate.ghostPortId,
  };
}

/** Lays the chosen (else the first) candidate on the anchor. */
export async function layChosen(): Promise<void> {
  const state = useSuggestions.getState();
  const candidate = currentCandidate(state);
  if (!candidate || !state.anchor) return;
  const placement = candidatePlacement(candidate, state.anchor);
  if (placement) await placePiece(placement);
}

/** Chooses candidate `index`; its piece becomes the one in hand. */
export function chooseCandidate(index: number): void {
  suggestions.choose(index);
  const candidate = useSuggestions.getState().candidates[index];
  if (!candidate) return;
  const inHand = useEditStore.getState().selectedTrackDef;
  if (inHand?.id !== candidate.defId) {
    const piece = catalogue().definitions[String(candidate.defId)];
    if (piece) void setSelectedTrackDef(piece);
  }
}

export function stepCandidate(step: 1 | -1): void {
  const { candidates, index } = useSuggestions.getState();
  if (candidates.length === 0) return;
  chooseCandidate((index + step + candidates.length) % candidates.length);
}

/**
 * Tab on a suggestion: the chosen piece posed another way on a free end of the
 * anchor's track; that end becomes the anchor and the piece and port preferred.
 */
export function stepFit(step: 1 | -1): void {
  const state = useSuggestions.getState();
  const candidate = currentCandidate(state);
  if (!candidate || !state.anchor) return;
  const piece = pieceOf(candidate.defId, catalogue());
  if (!piece) return;
  const ends = currentInputs().free.filter((port) => port.pr.track === state.anchor!.track);
  const next = stepAlternative(alternatives(piece, ends), state.anchor.port, candidate.ghostPortId, step);
  if (!next) return;
  suggestions.setAnchor({ track: state.anchor.track, port: next.anchorPort });
  suggestions.setPreferred(piece.def.id, next.ghostPortId);
}
