// The tracks and levels the view shows, from the mirror and the hidden levels.

import { useMemo } from 'react';
import type { TrackInstance } from '../bridge/types';
import type { Level } from '../lib/levels';
import { useCatalogueView } from '../stores/catalogue';
import { useLevelView } from '../stores/levelView';
import { useProjectStore } from '../stores/projectStore';
import { levelsOf, visibleTracks } from './visibleTracks';

export function useVisibleTracks(): { tracks: Record<string, TrackInstance>; levels: Level[] } {
  const allTracks = useProjectStore((state) => state.infra.tracks.entities) as Record<string, TrackInstance>;
  const levelCollection = useProjectStore((state) => state.infra.levels);
  const hidden = useLevelView((state) => state.hiddenLevelIds);
  const infra = useCatalogueView();
  return useMemo(() => {
    const levels = levelsOf(levelCollection);
    return {
      tracks: visibleTracks(allTracks, infra, levels, hidden),
      levels: levels.filter((level) => !hidden.has(level.id)),
    };
  }, [allTracks, infra, levelCollection, hidden]);
}
