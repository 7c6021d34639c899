// The picking polylines of the tracks the view shows, with what picking and
// framing take from them, kept per track: a push of one track samples and
// files that track only.

import { useCallback, useMemo } from 'react';
import type { TrackInstance } from '../../bridge/types';
import { useCatalogueView, type CatalogueView } from '../../stores/catalogue';
import { PerTrack } from '../trackDelta';
import { useVisibleTracks } from '../useVisibleTracks';
import { lowestPoint, trackPolylines, type TrackPolylines } from './polylines';
import type { PickItem } from './screenGrid';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
type ShapeParts = [Catalogue['definitions'], Catalogue['paths'], Catalogue['ports']];

export interface PickLayout {
  /** Each shown track's polylines, in the map's order. */
  polylines: TrackPolylines[];
  /** The same as pick items. */
  items: PickItem[];
  /** The lowest rail top of them all; null without tracks. */
  lowest: number | null;
}

interface PerTrackPick {
  lines: TrackPolylines;
  item: PickItem;
  lowest: number | null;
}

/** A `pickLayout` of its own, which keeps each track's part from one map of tracks to the next. */
export function keptPickLayout(): (tracks: Record<string, TrackInstance>, infra: Catalogue) => PickLayout {
  // Keyed by the catalogue's shaping parts alone: a motor's or a joint's push
  // makes a new catalogue view but reshapes no track.
  const perTrack = new PerTrack<PerTrackPick | null, ShapeParts>((track, [definitions, paths, ports]) => {
    const lines = trackPolylines(track, { definitions, paths, ports });
    return lines && { lines, item: { id: lines.trackId, lines: lines.paths.map((path) => path.points) }, lowest: lowestPoint(lines) };
  });
  let last: { tracks: object; parts: ShapeParts; layout: PickLayout } | null = null;
  return (tracks, infra) => {
    const parts: ShapeParts = [infra.definitions, infra.paths, infra.ports];
    if (last && last.tracks === tracks && last.parts.every((part, i) => part === parts[i])) return last.layout;
    perTrack.update(tracks, parts);
    const layout: PickLayout = { polylines: [], items: [], lowest: null };
    for (const part of perTrack.values.values()) {
      if (!part) continue;
      layout.polylines.push(part.lines);
      layout.items.push(part.item);
      if (part.lowest !== null) layout.lowest = Math.min(layout.lowest ?? Infinity, part.lowest);
    }
    last = { tracks, parts, layout };
    return layout;
  };
}

const pickLayout = keptPickLayout();

export function usePickLayout(): PickLayout {
  const { tracks } = useVisibleTracks();
  const infra = useCatalogueView();
  return useMemo(() => pickLayout(tracks, infra), [tracks, infra]);
}

/** The pick layout as a function that makes it when called (and keeps it for the next call while the tracks stay). */
export function usePickLayoutOnDemand(): () => PickLayout {
  const { tracks } = useVisibleTracks();
  const infra = useCatalogueView();
  return useCallback(() => pickLayout(tracks, infra), [tracks, infra]);
}

export function usePickPolylines(): TrackPolylines[] {
  return usePickLayout().polylines;
}
