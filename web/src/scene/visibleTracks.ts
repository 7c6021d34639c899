// The tracks the view draws: those that hidden levels leave visible. The same
// record objects are kept, so a track's boxes are rebuilt only when it changed.

import type { TrackInstance } from '../bridge/types';
import { isVisible, type Level } from '../lib/levels';
import type { CatalogueView } from '../stores/catalogue';
import { portAltitudes, trackShape } from './geometry/track';
import { definitionOf } from './trackInstances';

export function levelsOf(collection: unknown): Level[] {
  const entities = (collection as { entities?: Record<string, unknown> } | null | undefined)?.entities;
  if (!entities) return [];
  return Object.values(entities).filter(
    (l): l is Level =>
      l !== null && typeof l === 'object' && typeof (l as Level).id === 'number' && Number.isFinite((l as Level).altitude),
  );
}

export function visibleTracks(
  tracks: Record<string, TrackInstance>,
  infra: Pick<CatalogueView, 'definitions'>,
  levels: readonly Level[],
  hidden: ReadonlySet<number>,
): Record<string, TrackInstance> {
  if (hidden.size === 0) return tracks;
  const shown: Record<string, TrackInstance> = {};
  for (const [key, track] of Object.entries(tracks)) {
    const ports = definitionOf(track, infra)?.ports ?? [];
    if (isVisible(portAltitudes(trackShape(track), ports), levels, hidden)) shown[key] = track;
  }
  return shown;
}
