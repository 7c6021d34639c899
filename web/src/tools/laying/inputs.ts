// What the laying tools read of the layout, built once per change of the
// tracks, joints, catalogue, selection or levels and shared by the ghost, the
// suggestion engine and the gizmo: the free ports with their index, the
// obstacle grid, the working altitude. Never rebuilt per pointer move.

import type { PortReference, Scale, TrackInstance } from '../../bridge/types';
import { catalogueView, type CatalogueView } from '../../stores/catalogue';
import { useLevelView } from '../../stores/levelView';
import { projectStore, type MirrorState } from '../../stores/projectStore';
import { shownTracks } from '../../scene/useVisibleTracks';
import { levelsOf } from '../../scene/visibleTracks';
import { FreePortIndex, FreePortList, type FreePort } from './geometry';
import { obstacleCell, ObstacleGrid } from './suggest';

/** How long the last builds took (ms), newest last; read by the page benchmark. */
export const layingTimings = { freePortsMs: [] as number[], gridMs: [] as number[], suggestMs: [] as number[] };
const KEPT = 200;
export function recordTiming(list: number[], since: number): void {
  list.push(performance.now() - since);
  if (list.length > KEPT) list.splice(0, list.length - KEPT);
}

export interface LayingInputs {
  tracks: Record<string, TrackInstance>;
  infra: CatalogueView;
  free: FreePort[];
  index: FreePortIndex;
}

let lastInputs: { tracks: unknown; infra: unknown; selected: readonly number[]; inputs: LayingInputs } | null = null;
const freeList = new FreePortList();

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
let lastCatalogue: Catalogue | null = null;

/**
 * The catalogue's parts that shape a track, one object while they last: what
 * is kept per track (its ports, its samples) outlives a change of the joints.
 */
function shapingCatalogue(infra: CatalogueView): Catalogue {
  const { definitions, paths, ports } = infra;
  if (!lastCatalogue || lastCatalogue.definitions !== definitions || lastCatalogue.paths !== paths || lastCatalogue.ports !== ports) lastCatalogue = { definitions, paths, ports };
  return lastCatalogue;
}

/** The free ports of the visible tracks, for a selection (see `freePorts`). */
export function layingInputs(state: MirrorState, hidden: ReadonlySet<number>, selected: readonly number[]): LayingInputs {
  const { tracks } = shownTracks(state, hidden);
  const infra = catalogueView(state);
  if (lastInputs && lastInputs.tracks === tracks && lastInputs.infra === infra && lastInputs.selected === selected) return lastInputs.inputs;
  const started = performance.now();
  const free = freeList.update(tracks, shapingCatalogue(infra), infra.connections as [PortReference, PortReference][], selected);
  const inputs = { tracks, infra, free, index: new FreePortIndex(free) };
  recordTiming(layingTimings.freePortsMs, started);
  lastInputs = { tracks, infra, selected, inputs };
  return inputs;
}

let lastGrid: { tracks: unknown; infra: Catalogue; cell: number; grid: ObstacleGrid } | null = null;

/** The obstacle grid of the visible tracks for a scale's cell, brought up to date with the tracks that changed. */
export function obstacleGrid(inputs: LayingInputs, scale: Scale | null, projectScale: Scale | null): ObstacleGrid {
  const cell = obstacleCell(scale, projectScale);
  const infra = shapingCatalogue(inputs.infra);
  if (lastGrid && lastGrid.tracks === inputs.tracks && lastGrid.infra === infra && lastGrid.cell === cell) return lastGrid.grid;
  const started = performance.now();
  const grid = lastGrid && lastGrid.infra === infra && lastGrid.cell === cell ? lastGrid.grid : new ObstacleGrid(cell);
  grid.update(inputs.tracks, infra);
  recordTiming(layingTimings.gridMs, started);
  lastGrid = { tracks: inputs.tracks, infra, cell, grid };
  return grid;
}

/** The working level's altitude (mm); 0 without one. */
export function workingAltitude(state: MirrorState = projectStore.store.getState()): number {
  const id = useLevelView.getState().workingLevelId;
  if (id === null) return 0;
  return levelsOf(state.infra.levels).find((level) => level.id === id)?.altitude ?? 0;
}

/** The inputs as the page stands now (the selection from the caller). */
export function currentInputs(selected: readonly number[] = NO_SELECTION): LayingInputs {
  return layingInputs(projectStore.store.getState(), useLevelView.getState().hiddenLevelIds, selected);
}

export const NO_SELECTION: readonly number[] = [];
