// The tracks and levels the view shows, from the mirror and the hidden levels.

import { create } from 'zustand';
import type { TrackInstance } from '../bridge/types';
import type { Level } from '../lib/levels';
import { catalogueView } from '../stores/catalogue';
import { useLevelView } from '../stores/levelView';
import { projectStore, useProjectStore, type MirrorState } from '../stores/projectStore';
import { changedKeys } from './trackDelta';
import { levelsOf, visibleTracks } from './visibleTracks';

export interface ShownTracks {
  tracks: Record<string, TrackInstance>;
  levels: Level[];
  /** The ids of the tracks left out (on hidden levels). */
  hiddenIds: ReadonlySet<number>;
  /** Every track of the mirror, those left out too. */
  all: Record<string, TrackInstance>;
}

let last: { all: unknown; definitions: unknown; levels: unknown; hidden: ReadonlySet<number>; shown: ShownTracks } | null = null;

const NO_HIDDEN_IDS: ReadonlySet<number> = new Set();

/**
 * What the view shows of a mirror state: the same object for as long as the
 * tracks, the catalogue's pieces, the levels and the hidden ones are
 * unchanged, so every part of the view (and the track meshes, which follow
 * the store directly) sees one map. Only the pieces say which tracks a hidden
 * level leaves out: a push of a motor or a joint keeps it.
 */
export function shownTracks(state: MirrorState, hidden: ReadonlySet<number>): ShownTracks {
  const all = state.infra.tracks.entities as Record<string, TrackInstance>;
  const definitions = state.infra.definitions;
  const levelCollection = state.infra.levels;
  if (last && last.all === all && last.definitions === definitions && last.levels === levelCollection && last.hidden === hidden) return last.shown;
  const levels = levelsOf(levelCollection);
  const tracks = visibleTracks(all, catalogueView(state), levels, hidden);
  const hiddenIds = tracks === all ? NO_HIDDEN_IDS : hiddenOf(all, tracks, last?.shown.hiddenIds ?? NO_HIDDEN_IDS);
  const shown = { tracks, levels: levels.filter((level) => !hidden.has(level.id)), hiddenIds, all };
  last = { all, definitions, levels: levelCollection, hidden, shown };
  return shown;
}

/** The ids of `all` that `tracks` leaves out; `was` itself when they are the same ids. */
function hiddenOf(all: Record<string, TrackInstance>, tracks: Record<string, TrackInstance>, was: ReadonlySet<number>): ReadonlySet<number> {
  const ids = new Set<number>();
  for (const key in all) if (!Object.hasOwn(tracks, key)) ids.add(all[key].id);
  if (ids.size !== was.size) return ids;
  for (const id of ids) if (!was.has(id)) return ids;
  return was;
}

/**
 * When a part of the view takes a large change of the shown tracks: 0 in the
 * push's own render, each later stage a task after the one before. Hundreds
 * of tracks raised at once rework the pick layout, the joints, the block and
 * sensor strips, the names, the overlays, the ground and the shadow box; spread over the tasks, none of them holds the
 * page for all of it. Smaller changes reach every part in the push's own
 * render.
 */
export type ViewStage = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7;

/** The pick layout and what picks with it. */
export const PICK_STAGE = 1;
/** The joints' markers. */
export const JOINT_STAGE = 2;
/** The block strips and the routes. */
export const NETWORK_STAGE = 3;
/** The sensor strips. */
export const SENSOR_STAGE = 4;
/** The blocks' names. */
export const NAME_STAGE = 5;
/** The overlays' labels and marks. */
export const OVERLAY_STAGE = 6;
/** The ground, the scenery's hiding, the layout checks' marks and the sun's shadow box. */
export const SURFACE_STAGE = 7;

const LAST_STAGE = 7;

/** Tracks changed (added, replaced or gone) from which a change of the shown tracks reaches the stages one after another. */
export const LARGE_STEP = 64;

/** Stages from `stage` on still show `before`, the tracks as they were before the large change. */
interface Lag {
  before: ShownTracks;
  stage: number;
}

const useViewLag = create<{ lag: Lag | null }>(() => ({ lag: null }));

/**
 * Whether `after` adds, replaces or drops at least LARGE_STEP of the tracks of
 * `before` and keeps some of them: a first fill or another layout altogether
 * has nothing to show meanwhile.
 */
export function largeStep(before: Record<string, unknown>, after: Record<string, unknown>): boolean {
  let kept = 0;
  let changed = 0;
  for (const key in after) {
    const was = before[key];
    if (was === undefined) changed += 1;
    else {
      kept += 1;
      if (was !== after[key]) changed += 1;
    }
  }
  if (kept === 0) return false;
  let count = 0;
  for (const key in before) if (before[key] !== undefined) count += 1;
  return changed + count - kept >= LARGE_STEP;
}

/**
 * `largeStep`, told by the store's record of which tracks a push replaced
 * when there is one: a push of a few tracks is not weighed against all 5,000.
 */
function pushedLargeStep(before: Record<string, unknown>, after: Record<string, unknown>): boolean {
  if (changedKeys(before, after, LARGE_STEP - 1) !== null) return false;
  return largeStep(before, after);
}

/**
 * What a stage works out of one track record changed, done ahead of it: the
 * stage's own work then finds it made. `tracks` is the map the stage is
 * about to take. A warmer only fills what is kept by record, so the stage
 * gives the same with or without it.
 */
export type StageWarmer = (track: TrackInstance, tracks: Record<string, TrackInstance>) => void;

const warmers = new Map<number, StageWarmer[]>();

/** Has `warm` run for each changed track before `stage` takes a large change; returns what stops it. */
export function warmStage(stage: ViewStage, warm: StageWarmer): () => void {
  const list = warmers.get(stage) ?? [];
  warmers.set(stage, [...list, warm]);
  return () => warmers.set(stage, (warmers.get(stage) ?? []).filter((w) => w !== warm));
}

/** A warm-up's slice, ms: a task of its own each. */
export const WARM_SLICE_MS = 8;

/** Where the warm-up of the large change on its way stands: the stage, its warmer and the next changed track. */
let warming: { stage: number; keys: string[]; warmer: number; next: number } | null = null;

/**
 * Runs the warmers of `stage` over the changed tracks for a slice; true when
 * it ran any (the stage then takes the change in the next task, not after
 * the slice in this one) or some are left. At least one track a slice.
 */
function warmAhead(stage: number, lag: Lag, tracks: Record<string, TrackInstance>): boolean {
  const list = warmers.get(stage);
  if (!list || list.length === 0) return false;
  if (warming?.stage !== stage) warming = { stage, keys: changedKeys(lag.before.tracks, tracks, Infinity) ?? [], warmer: 0, next: 0 };
  const until = performance.now() + WARM_SLICE_MS;
  const state = warming;
  let ran = false;
  while (state.warmer < list.length) {
    while (state.next < state.keys.length) {
      if (ran && performance.now() >= until) return true;
      const track = Object.hasOwn(tracks, state.keys[state.next]) ? tracks[state.keys[state.next]] : undefined;
      state.next += 1;
      if (track) {
        list[state.warmer](track, tracks);
        ran = true;
      }
    }
    state.warmer += 1;
    if (state.warmer < list.length) state.next = 0;
  }
  return ran;
}

let followed: ShownTracks | null = null;
let advance: ReturnType<typeof setTimeout> | null = null;

/** Heard with every change of the mirror or of the hidden levels, before the view renders it. */
function follow(): void {
  const shown = shownTracks(projectStore.store.getState(), useLevelView.getState().hiddenLevelIds);
  if (shown === followed) return;
  const before = followed;
  followed = shown;
  if (!before || !pushedLargeStep(before.tracks, shown.tracks)) return;
  if (useViewLag.getState().lag) {
    // A second large change while the first is on its way: every part takes the latest now.
    if (advance) clearTimeout(advance);
    advance = null;
    warming = null;
    useViewLag.setState({ lag: null });
    return;
  }
  useViewLag.setState({ lag: { before, stage: 1 } });
  warming = null;
  const next = () => {
    const lag = useViewLag.getState().lag;
    if (!lag) return;
    // What the stage about to take the change works out of the changed tracks, first, in tasks of its own.
    if (followed && warmAhead(lag.stage, lag, followed.tracks)) {
      advance = setTimeout(next, 0);
      return;
    }
    warming = null;
    if (lag.stage >= LAST_STAGE) {
      advance = null;
      useViewLag.setState({ lag: null });
      return;
    }
    useViewLag.setState({ lag: { before: lag.before, stage: lag.stage + 1 } });
    advance = setTimeout(next, 0);
  };
  advance = setTimeout(next, 0);
}

projectStore.store.subscribe(follow);
useLevelView.subscribe(follow);

const lagged = (lag: Lag | null, stage: ViewStage) => (lag && stage >= lag.stage ? lag.before.all : null);

/**
 * Every track of the mirror as `stage` still has it while a large change is
 * on its way to it; null when the stage has the mirror's own. Read in a
 * selector of the mirror: the lag is set before the mirror's other listeners
 * hear of the change.
 */
export function tracksBefore(stage: ViewStage): Record<string, TrackInstance> | null {
  return lagged(useViewLag.getState().lag, stage);
}

/** What `stage` still shows while a large change is on its way to it (null: the mirror's own), read in a selector of the mirror. */
export function tracksBeforeShown(stage: ViewStage): ShownTracks | null {
  const lag = useViewLag.getState().lag;
  return lag && stage >= lag.stage ? lag.before : null;
}

/**
 * `tracksBefore` for a component, which renders again when it changes: as
 * the large change comes and as it reaches the stage, not with every push. A
 * part that reads the mirror's tracks in a selector of its own takes these in
 * their place, and makes its selector anew when they change.
 */
export function useTracksBefore(stage: ViewStage): Record<string, TrackInstance> | null {
  return useViewLag((state) => lagged(state.lag, stage));
}

export function useVisibleTracks(stage: ViewStage = 0): ShownTracks {
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const now = useProjectStore((state) => shownTracks(state, hidden));
  const before = useViewLag((state) => (state.lag && stage >= state.lag.stage ? state.lag.before : null));
  return before ?? now;
}

/** What `useVisibleTracks(stage)` gives now, read outside a render (in a handler or a frame). */
export function visibleTracksNow(stage: ViewStage = 0): ShownTracks {
  const lag = useViewLag.getState().lag;
  if (lag && stage >= lag.stage) return lag.before;
  return shownTracks(projectStore.store.getState(), useLevelView.getState().hiddenLevelIds);
}

const UNLAGGED = Symbol('unlagged');
const LAGGING = Symbol('lagging');

/**
 * `select` of what `useVisibleTracks(stage)` gives: the view renders again
 * only when what it selects changes, not at every push of a track. `select`
 * (given the hidden levels too) must give the same value for the same shown
 * tracks and hidden levels. While a large change is on its way to the stage,
 * the mirror's tracks are not selected from at all: the push's own task does
 * not work out what the stage takes a task or more later.
 */
export function useVisibleTracksOf<T>(stage: ViewStage, select: (shown: ShownTracks, hidden: ReadonlySet<number>) => T): T {
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  // The lag is read in the selector: the mirror's listener runs it before this component renders with the lag.
  const now = useProjectStore((state) => (lagged(useViewLag.getState().lag, stage) ? LAGGING : select(shownTracks(state, hidden), hidden)));
  const before = useViewLag((state) => (state.lag && stage >= state.lag.stage ? select(state.lag.before, hidden) : UNLAGGED));
  if (before !== UNLAGGED) return before as T;
  // Both read the lag of this render: never one without the other, but never a marker handed on either.
  return now === LAGGING ? select(shownTracks(projectStore.store.getState(), hidden), hidden) : (now as T);
}

const visibleIds = new WeakMap<ShownTracks, ReadonlySet<number>>();
let lastVisibleIds: ReadonlySet<number> | null = null;

/** The ids of the shown tracks (null when no level is hidden), kept while they are the same ids. */
export function visibleIdsOf(shown: ShownTracks, hiddenLevels: ReadonlySet<number>): ReadonlySet<number> | null {
  if (hiddenLevels.size === 0) return null;
  let known = visibleIds.get(shown);
  if (known) return known;
  const ids = new Set(Object.keys(shown.tracks).map(Number));
  known = lastVisibleIds && sameIds(lastVisibleIds, ids) ? lastVisibleIds : ids;
  lastVisibleIds = known;
  visibleIds.set(shown, known);
  return known;
}

function sameIds(a: ReadonlySet<number>, b: ReadonlySet<number>): boolean {
  if (a.size !== b.size) return false;
  for (const id of a) if (!b.has(id)) return false;
  return true;
}
