// The tracks and levels the view shows, from the mirror and the hidden levels.

import type { TrackInstance } from '../bridge/types';
import type { Level } from '../lib/levels';
import { catalogueView } from '../stores/catalogue';
import { useLevelView } from '../stores/levelView';
import { useProjectStore, type MirrorState } from '../stores/projectStore';
import { levelsOf, visibleTracks } from './visibleTracks';

export interface ShownTracks {
  tracks: Record<string, TrackInstance>;
  levels: Level[];
  /** The ids of the tracks left out (on hidden levels). */
  hiddenIds: ReadonlySet<number>;
}

let last: { all: unknown; infra: unknown; levels: unknown; hidden: ReadonlySet<number>; shown: ShownTracks } | null = null;

/**
 * What the view shows of a mirror state: the same object for as long as the
 * tracks, the catalogue, the levels and the hidden ones are unchanged, so every
 * part of the view (and the track meshes, which follow the store directly)
 * sees one map.
 */
export function shownTracks(state: MirrorState, hidden: ReadonlySet<number>): ShownTracks {
  const all = state.infra.tracks.entities as Record<string, TrackInstance>;
  const infra = catalogueView(state);
  const levelCollection = state.infra.levels;
  if (last && last.all === all && last.infra === infra && last.levels === levelCollection && last.hidden === hidden) return last.shown;
  const levels = levelsOf(levelCollection);
  const tracks = visibleTracks(all, infra, levels, hidden);
  const hiddenIds = new Set<number>();
  if (tracks !== all) for (const key in all) if (!Object.hasOwn(tracks, key)) hiddenIds.add(all[key].id);
  const shown = { tracks, levels: levels.filter((level) => !hidden.has(level.id)), hiddenIds };
  last = { all, infra, levels: levelCollection, hidden, shown };
  return shown;
}

export function useVisibleTracks(): ShownTracks {
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  return useProjectStore((state) => shownTracks(state, hidden));
}
