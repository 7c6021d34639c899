// The one suggestion state of the page: the free end the user chains pieces
// from (the anchor), the ranked candidates for it, which one is chosen, the
// query typed in the view (shared with the track library's search), the piece
// and port the user prefers, and the hand-over to flexible shaping. The rules
// of each change are plain functions; the store applies them.

import { create } from 'zustand';
import type { FlexNode, PortReference } from '../../bridge/types';

export type Turn = 'left' | 'right' | 'straight' | 'branch';
export type Reason = 'closes' | 'continues' | 'same';
export type Warning = 'overlaps' | 'off_baseboard' | 'edge_margin';

export interface Candidate {
  defId: number;
  label: string;
  reference: string;
  /** The port of the new piece that meets the anchor. */
  ghostPortId: number;
  /** The new piece's origin (mm) and rotation (radians). */
  pos: { x: number; y: number };
  rotation: number;
  /** The anchor's altitude rounded to 0.001 mm. */
  altitude: number;
  /** Free ports the piece would also meet. */
  closes: PortReference[];
  turn: Turn;
  reason: Reason | null;
  warning: Warning | null;
  flexible: boolean;
  score: number;
}

export interface Chosen {
  defId: number;
  ghostPortId: number;
}

export interface SuggestionFields {
  anchor: PortReference | null;
  lastDefId: number | null;
  candidates: Candidate[];
  index: number;
  chosen: Chosen | null;
  query: string;
  preferredDefId: number | null;
  preferredPortId: number | null;
  pinned: boolean;
  shapingTrackId: number | null;
  layWhenShaped: { track: number; path: FlexNode[] } | null;
}

export function initialSuggestions(): SuggestionFields {
  return {
    anchor: null,
    lastDefId: null,
    candidates: [],
    index: 0,
    chosen: null,
    query: '',
    preferredDefId: null,
    preferredPortId: null,
    pinned: false,
    shapingTrackId: null,
    layWhenShaped: null,
  };
}

const samePort = (a: PortReference | null, b: PortReference | null) =>
  a !== null && b !== null && a.track === b.track && a.port === b.port;

/**
 * A new anchor (or none): lastDefId kept unless a new one is given; index and
 * choice reset; candidates kept only while an anchor remains; a new lastDefId
 * resets the query and the preferred piece; the preferred port survives only
 * for the same anchor.
 */
export function withAnchor(state: SuggestionFields, anchor: PortReference | null, lastDefId?: number): SuggestionFields {
  const newPiece = lastDefId !== undefined;
  return {
    ...state,
    anchor,
    lastDefId: newPiece ? lastDefId : state.lastDefId,
    index: 0,
    chosen: null,
    candidates: anchor ? state.candidates : [],
    query: newPiece ? '' : state.query,
    preferredDefId: newPiece ? null : state.preferredDefId,
    preferredPortId: samePort(state.anchor, anchor) ? state.preferredPortId : null,
  };
}

/** A new list keeps the chosen candidate (same piece and ghost port) at its new index, else index 0 and no choice. */
export function withCandidates(state: SuggestionFields, candidates: Candidate[]): SuggestionFields {
  const chosen = state.chosen;
  const at = chosen ? candidates.findIndex((c) => c.defId === chosen.defId && c.ghostPortId === chosen.ghostPortId) : -1;
  return at >= 0 ? { ...state, candidates, index: at } : { ...state, candidates, index: 0, chosen: null };
}

/** A changed query resets the index, the choice and the preferences. */
export function withQuery(state: SuggestionFields, query: string): SuggestionFields {
  return { ...state, query, index: 0, chosen: null, preferredDefId: null, preferredPortId: null };
}

export function withChoice(state: SuggestionFields, index: number): SuggestionFields {
  const candidate = state.candidates[index];
  if (!candidate) return state;
  return { ...state, index, chosen: { defId: candidate.defId, ghostPortId: candidate.ghostPortId } };
}

/** Empties anchor, candidates, choice, pin, preferences, shaping and the pending lay. */
export function cleared(state: SuggestionFields): SuggestionFields {
  return {
    ...state,
    anchor: null,
    candidates: [],
    index: 0,
    chosen: null,
    pinned: false,
    preferredDefId: null,
    preferredPortId: null,
    shapingTrackId: null,
    layWhenShaped: null,
  };
}

/** The candidate the keys and the pinned ghost act on. */
export function currentCandidate(state: SuggestionFields): Candidate | null {
  return state.candidates[state.index] ?? null;
}

export const useSuggestions = create<SuggestionFields>(() => initialSuggestions());

const apply = (change: (state: SuggestionFields) => SuggestionFields) => useSuggestions.setState(change(useSuggestions.getState()), true);

export const suggestions = {
  setAnchor: (anchor: PortReference | null, lastDefId?: number) => apply((s) => withAnchor(s, anchor, lastDefId)),
  setCandidates: (candidates: Candidate[]) => apply((s) => withCandidates(s, candidates)),
  setQuery: (query: string) => {
    if (useSuggestions.getState().query !== query) apply((s) => withQuery(s, query));
  },
  choose: (index: number) => apply((s) => withChoice(s, index)),
  setPreferred: (defId: number | null, portId: number | null) =>
    useSuggestions.setState({ preferredDefId: defId, preferredPortId: portId }),
  setPinned: (pinned: boolean) => {
    if (useSuggestions.getState().pinned !== pinned) useSuggestions.setState({ pinned });
  },
  clear: () => apply(cleared),
  reset: () => useSuggestions.setState(initialSuggestions(), true),
};
