// Keeps the suggestion list of the anchor up to date: recomputed when the
// anchor, the layout, the catalogue, the piece laid last, the query, the
// preferences, the project's scale or the baseboard change, in Edit mode with
// a piece in hand; cleared when Edit mode ends or the piece is dropped.

import { useEffect } from 'react';
import type { Scale, TrackInstance } from '../../bridge/types';
import { readBoard } from '../../lib/baseboardCheck';
import { useEditStore } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { projectStore, useProjectStore } from '../../stores/projectStore';
import { definitionOf } from '../../scene/trackInstances';
import { fromScene, trackProfile } from '../../scene/units';
import { pieceOf, type Piece } from './geometry';
import { layingInputs, layingTimings, NO_SELECTION, obstacleGrid, recordTiming } from './inputs';
import { anchorContext, suggest } from './suggest';
import { suggestions, useSuggestions } from './suggestionState';

const piecesCache = new WeakMap<object, Piece[]>();

function allPieces(infra: ReturnType<typeof layingInputs>['infra']): Piece[] {
  let list = piecesCache.get(infra.definitions);
  if (!list) {
    list = Object.keys(infra.definitions)
      .map((id) => pieceOf(Number(id), infra))
      .filter((p): p is Piece => p !== null);
    piecesCache.set(infra.definitions, list);
  }
  return list;
}

const countsCache = new WeakMap<object, Map<number, number>>();

function pieceCounts(tracks: Record<string, TrackInstance>, infra: ReturnType<typeof layingInputs>['infra']): Map<number, number> {
  let counts = countsCache.get(tracks);
  if (!counts) {
    counts = new Map();
    for (const track of Object.values(tracks)) {
      const def = definitionOf(track, infra);
      if (def) counts.set(def.id, (counts.get(def.id) ?? 0) + 1);
    }
    countsCache.set(tracks, counts);
  }
  return counts;
}

/** Computes the list for the page as it stands; an empty list without an anchor on a known track. */
export function computeSuggestions(): void {
  const started = performance.now();
  const state = useSuggestions.getState();
  const mirror = projectStore.store.getState();
  const inputs = layingInputs(mirror, useLevelView.getState().hiddenLevelIds, NO_SELECTION);
  const anchor = state.anchor ? anchorContext(state.anchor, mirror.infra.tracks.entities as Record<string, TrackInstance>, inputs.infra) : null;
  if (!anchor) {
    if (state.candidates.length > 0) suggestions.setCandidates([]);
    return;
  }
  const projectScale = (useEditStore.getState().projectMetadata?.scale ?? null) as Scale | null;
  const scale = anchor.piece.def.scale ?? projectScale;
  const list = suggest({
    anchor,
    free: inputs.index,
    pieces: allPieces(inputs.infra),
    counts: pieceCounts(mirror.infra.tracks.entities as Record<string, TrackInstance>, inputs.infra),
    lastDefId: state.lastDefId,
    query: state.query,
    preferredDefId: state.preferredDefId,
    preferredPortId: state.preferredPortId,
    obstacles: obstacleGrid(inputs, anchor.piece.def.scale, projectScale),
    board: readBoard(mirror.baseboard),
    halfWidth: fromScene(trackProfile(scale).sleeperLength) / 2,
  });
  suggestions.setCandidates(list);
  recordTiming(layingTimings.suggestMs, started);
}

export function SuggestionEngine(): null {
  const active = useEditStore((state) => state.appMode === 'Edit' && state.selectedTrackDef !== null);
  const anchor = useSuggestions((state) => state.anchor);
  const lastDefId = useSuggestions((state) => state.lastDefId);
  const query = useSuggestions((state) => state.query);
  const preferredDefId = useSuggestions((state) => state.preferredDefId);
  const preferredPortId = useSuggestions((state) => state.preferredPortId);
  // Followed only while a piece is in hand: a push of a track renders no engine otherwise.
  const tracks = useProjectStore((state) => (active ? state.infra.tracks.entities : null));
  const connections = useProjectStore((state) => (active ? state.infra.connections : null));
  const definitions = useProjectStore((state) => (active ? state.infra.definitions : null));
  const baseboard = useProjectStore((state) => (active ? state.baseboard : null));
  const levels = useProjectStore((state) => (active ? state.infra.levels : null));
  const hidden = useLevelView((state) => (active ? state.hiddenLevelIds : null));
  const scale = useEditStore((state) => (active ? state.projectMetadata?.scale : null));

  useEffect(() => {
    if (!active) {
      const state = useSuggestions.getState();
      if (state.anchor !== null || state.candidates.length > 0 || state.shapingTrackId !== null) suggestions.clear();
      return;
    }
    computeSuggestions();
  }, [active, anchor, lastDefId, query, preferredDefId, preferredPortId, tracks, connections, definitions, baseboard, levels, hidden, scale]);
  return null;
}
