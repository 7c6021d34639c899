// What the browser tests and the page benchmark read of the laying tools.

import type { PortReference, TrackInstance } from '../../bridge/types';
import { catalogueView } from '../../stores/catalogue';
import { projectStore } from '../../stores/projectStore';
import { viewProbe } from '../../scene/probe';
import { toScene } from '../../scene/units';
import { pieceOf, placePoint } from './geometry';
import { gizmoProbe } from './GizmoTool';
import { useGhost } from './ghostStore';
import { currentInputs, layingTimings } from './inputs';
import { definitionOf } from '../../scene/trackInstances';
import { computeSuggestions } from './SuggestionEngine';
import { trackPortPose } from './suggest';
import { suggestions, useSuggestions } from './suggestionState';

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

/**
 * The laying engine timed on the layout as loaded: the free-port list built
 * afresh `runs` times, the obstacle grid built once, and the suggestions for
 * `runs` free ends spread over the layout (each with its track's piece as the
 * piece laid last). Milliseconds.
 */
export function benchLaying(runs = 20): { freePortsMs: number[]; gridMs: number; suggestMs: number[]; candidates: number[]; freePorts: number } {
  const freePortsMs: number[] = [];
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    // A new selection list makes the list be built again.
    currentInputs([]);
    freePortsMs.push(performance.now() - started);
  }
  const free = currentInputs().free;
  const state = projectStore.store.getState();
  const tracks = state.infra.tracks.entities as Record<string, TrackInstance>;
  const infra = catalogueView(state);
  const step = Math.max(1, Math.floor(free.length / runs));
  const anchors = free.filter((_, i) => i % step === 0).slice(0, runs);
  const gridBefore = layingTimings.gridMs.length;
  const suggestMs: number[] = [];
  const candidates: number[] = [];
  for (const port of anchors) {
    const track = tracks[String(port.pr.track)];
    const def = track ? definitionOf(track, infra) : null;
    suggestions.setAnchor(port.pr, def?.id);
    const started = performance.now();
    computeSuggestions();
    suggestMs.push(performance.now() - started);
    candidates.push(useSuggestions.getState().candidates.length);
  }
  // The first run built the grid: its time is reported apart and taken out of that run.
  const gridMs = layingTimings.gridMs.length > gridBefore ? layingTimings.gridMs[gridBefore] : NaN;
  if (suggestMs.length > 0 && Number.isFinite(gridMs)) suggestMs[0] -= gridMs;
  suggestions.clear();
  return { freePortsMs, gridMs, suggestMs, candidates, freePorts: free.length };
}

/** Where the move gizmo's centre is on the page; null without a gizmo. */
export function gizmoScreenPoint(): { x: number; y: number } | null {
  const centre = gizmoProbe.centre;
  if (!centre || !viewProbe.current) return null;
  return viewProbe.current.project({ x: toScene(centre.x), y: toScene(centre.y), z: toScene(centre.z) });
}

/** The move the gizmo's drag stands at (mm, radians), or null outside a drag. */
export function gizmoMove(): { rot: number; x: number; y: number } | null {
  return gizmoProbe.move;
}
