// What the laying tool does with the back end: placing a piece (the ghost or a
// chosen suggestion) and moving on to the next anchor, choosing a suggestion,
// and stepping through the other ways a piece fits.

import { setSelectedTrackDef } from '../../actions/edit';
import { invoke } from '../../bridge';
import type { PortReference, TrackInstance } from '../../bridge/types';
import { useEditStore } from '../../stores/editStore';
import { showError } from '../../stores/errorStore';
import { projectStore } from '../../stores/projectStore';
import { catalogueView } from '../../stores/catalogue';
import { degrees, nextAnchorPort, pieceOf, placeArgs, portKey, trackPorts, type Placement } from './geometry';
import { cutJoints, movePose, rejoins, type Rigid } from './gizmo';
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

// --- moving the selection ------------------------------------------------------------

/** Cuts the joints between the selection and the other tracks, one after the other. */
export async function cutForMove(selected: readonly number[]): Promise<void> {
  const connections = projectStore.store.getState().infra.connections as [PortReference, PortReference][];
  for (const joint of cutJoints(connections, selected)) {
    try {
      await invoke('disconnect_ports', joint);
    } catch (error) {
      console.error('Failed to disconnect tracks for group move:', error);
      showError(error);
    }
  }
}

/**
 * Ends a move: once the cuts are done, each track's new pose is sent, one at a
 * time; then each port of the moved tracks meets the first free end of
 * another track within 5 mm and 45° of facing it. A track whose update failed
 * is joined where it stands.
 */
export async function finishMove(cutting: Promise<void>, start: readonly TrackInstance[], move: Rigid): Promise<void> {
  await cutting;
  const selected = start.map((track) => track.id);
  const standing: TrackInstance[] = [];
  // A press on the gizmo that moved nothing updates nothing: the cut joints are made again below.
  const moved = move.rot !== 0 || move.x !== 0 || move.y !== 0;
  for (const track of moved ? start : []) {
    const pose = movePose(track, move);
    const rotation = degrees((pose.rotation * Math.PI) / 180);
    try {
      await invoke('update_track_instance', { id: track.id, position: pose.position, rotation });
      standing.push({ ...track, position: pose.position, rotation });
    } catch (error) {
      console.error('Failed to batch update tracks:', error);
      showError(error);
      standing.push(track);
    }
  }
  if (!moved) standing.push(...start);
  const state = projectStore.store.getState();
  const infra = catalogueView(state);
  const connections = state.infra.connections as [PortReference, PortReference][];
  const chosen = new Set(selected);
  const inside = new Set<string>();
  for (const [a, b] of connections) {
    if (a && b && chosen.has(a.track) && chosen.has(b.track)) {
      inside.add(portKey(a));
      inside.add(portKey(b));
    }
  }
  const targets = currentInputs(selected).free.filter((port) => !chosen.has(port.pr.track));
  const ends = standing.flatMap((track) => trackPorts(track, infra).filter((port) => !inside.has(portKey(port.pr))));
  for (const joint of rejoins(ends, targets)) {
    try {
      await invoke('connect_ports', joint);
    } catch (error) {
      console.error('Failed to connect tracks after a move:', error);
      showError(error);
    }
  }
}
