// What the browser tests and the page benchmark read of the laying tools.

import type { PortReference, Scale, TrackInstance } from '../../bridge/types';
import { catalogueView } from '../../stores/catalogue';
import { useEditStore } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { projectStore, type MirrorState } from '../../stores/projectStore';
import { viewProbe } from '../../scene/probe';
import { toScene } from '../../scene/units';
import { pieceOf, placePoint } from './geometry';
import { gizmoProbe } from './GizmoTool';
import { useGhost } from './ghostStore';
import { currentInputs, layingInputs, layingTimings, NO_SELECTION, obstacleGrid } from './inputs';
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

let changed: MirrorState | null = null;

/**
 * One timed run of the laying engine, for benchmarks that read the main
 * thread's processor time around each run: the free-port list ("free"), or
 * the suggestions for free end `index` of `runs` spread over the layout. The
 * first suggestion run also builds the obstacle grid, whose time comes back
 * apart. "change" replaces the record of track `index` of `runs` spread over
 * the layout, as an edit does, in a copy of the page's state, and times the
 * free-port list and (apart) the obstacle grid brought up to date; run it
 * after the others.
 */
export function benchLayingStep(kind: 'free' | 'suggest' | 'change', index: number, runs: number): { ms: number; candidates: number; gridMs: number; updateMs?: number; freePorts: number } {
  if (kind === 'change') {
    const base = changed ?? projectStore.store.getState();
    const entities = base.infra.tracks.entities as Record<string, TrackInstance>;
    const ids = Object.keys(entities);
    const id = ids[(index * Math.max(1, Math.floor(ids.length / runs))) % Math.max(1, ids.length)];
    if (id === undefined) return { ms: 0, candidates: 0, gridMs: NaN, freePorts: 0 };
    changed = { ...base, infra: { ...base.infra, tracks: { ...base.infra.tracks, entities: { ...entities, [id]: { ...entities[id] } } } } } as MirrorState;
    const started = performance.now();
    const inputs = layingInputs(changed, useLevelView.getState().hiddenLevelIds, NO_SELECTION);
    const ms = performance.now() - started;
    const gridStarted = performance.now();
    const scale = (useEditStore.getState().projectMetadata?.scale ?? null) as Scale | null;
    obstacleGrid(inputs, scale, scale);
    return { ms, candidates: 0, gridMs: NaN, updateMs: performance.now() - gridStarted, freePorts: inputs.free.length };
  }
  if (kind === 'free') {
    const started = performance.now();
    const { free } = currentInputs([]);
    return { ms: performance.now() - started, candidates: 0, gridMs: NaN, freePorts: free.length };
  }
  const free = currentInputs().free;
  const state = projectStore.store.getState();
  const tracks = state.infra.tracks.entities as Record<string, TrackInstance>;
  const step = Math.max(1, Math.floor(free.length / runs));
  const port = free[(index * step) % Math.max(1, free.length)];
  if (!port) return { ms: 0, candidates: 0, gridMs: NaN, freePorts: 0 };
  const track = tracks[String(port.pr.track)];
  const def = track ? definitionOf(track, catalogueView(state)) : null;
  suggestions.setAnchor(port.pr, def?.id);
  const gridBefore = layingTimings.gridMs.length;
  const started = performance.now();
  computeSuggestions();
  const ms = performance.now() - started;
  const gridMs = layingTimings.gridMs.length > gridBefore ? layingTimings.gridMs[gridBefore] : NaN;
  const candidates = useSuggestions.getState().candidates.length;
  suggestions.clear();
  return { ms, candidates, gridMs, freePorts: free.length };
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
