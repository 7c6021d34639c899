// What the browser tests and the page benchmark read of the laying tools.

import type { PortReference, TrackInstance } from '../../bridge/types';
import { catalogueView } from '../../stores/catalogue';
import { projectStore } from '../../stores/projectStore';
import { viewProbe } from '../../scene/probe';
import { toScene } from '../../scene/units';
import { pieceOf, placePoint } from './geometry';
import { useGhost } from './ghostStore';
import { currentInputs, layingTimings } from './inputs';
import { computeSuggestions } from './SuggestionEngine';
import { trackPortPose } from './suggest';
import { useSuggestions } from './suggestionState';

export interface LayingProbe {
  ghost: {
    defId: number | null;
    pose: { x: number; y: number; rot: number } | null;
    /** Where the ghost's current port stands (mm). */
    currentPortAt: { x: number; y: number } | null;
    altitude: number;
    target: PortReference | null;
    snappedPort: number | null;
    pinned: boolean;
  };
  /** The free ports the tool sees. */
  free: PortReference[];
  suggestions: { anchor: PortReference | null; lastDefId: number | null; query: string; index: number; pinned: boolean; candidates: { defId: number; reference: string; ghostPortId: number; warning: string | null }[] };
}

export function layingState(): LayingProbe {
  const ghost = useGhost.getState();
  const s = useSuggestions.getState();
  const piece = ghost.defId === null ? null : pieceOf(ghost.defId, catalogueView(projectStore.store.getState()));
  const port = piece?.ports[ghost.portIndex % piece.ports.length];
  return {
    ghost: {
      defId: ghost.defId,
      pose: ghost.pose,
      currentPortAt: ghost.pose && port ? placePoint(ghost.pose, port.x, port.y) : null,
      altitude: ghost.altitude,
      target: ghost.target?.pr ?? null,
      snappedPort: ghost.snappedPort,
      pinned: ghost.pinned,
    },
    free: currentInputs().free.map((p) => p.pr),
    suggestions: {
      anchor: s.anchor,
      lastDefId: s.lastDefId,
      query: s.query,
      index: s.index,
      pinned: s.pinned,
      candidates: s.candidates.map((c) => ({ defId: c.defId, reference: c.reference, ghostPortId: c.ghostPortId, warning: c.warning })),
    },
  };
}

/** Where a port of a placed track is on the page (CSS pixels), at a plan offset (mm) from it. */
export function portScreenPoint(track: number, port: number, dxMm = 0, dyMm = 0): { x: number; y: number } | null {
  const state = projectStore.store.getState();
  const record = state.infra.tracks.entities[String(track)] as TrackInstance | undefined;
  const pose = record ? trackPortPose(record, port, catalogueView(state)) : null;
  if (!pose || !viewProbe.current) return null;
  return viewProbe.current.project({ x: toScene(pose.x + dxMm), y: toScene(pose.y + dyMm), z: toScene(pose.z) });
}

/** Times (ms) of one suggestion run and of the free-port list, each measured afresh, and the last grid builds. */
export function layingTimes(runs = 1): { suggestMs: number[]; freePortsMs: number[]; gridMs: number[] } {
  const suggestMs: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    computeSuggestions();
    suggestMs.push(performance.now() - started);
  }
  const freePortsMs: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    // A new selection array makes the list be built again.
    const started = performance.now();
    currentInputs([]);
    freePortsMs.push(performance.now() - started);
  }
  return { suggestMs, freePortsMs, gridMs: [...layingTimings.gridMs] };
}
