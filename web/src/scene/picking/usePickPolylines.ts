// The picking polylines of the tracks the view shows, with what picking and
// framing take from them, kept per track: a push of one track samples and
// files that track only.

import { useCallback, useMemo } from 'react';
import type { TrackInstance } from '../../bridge/types';
import { catalogueShapes, catalogueView, useCatalogueShapes, type CatalogueView } from '../../stores/catalogue';
import { projectStore } from '../../stores/projectStore';
import { PerTrack } from '../trackDelta';
import { PICK_STAGE, useVisibleTracks, visibleTracksNow, warmStage } from '../useVisibleTracks';
import { lowestPoint, polylinesReplaced, trackPolylines, type TrackPolylines } from './polylines';
import { itemsReplaced, type PickItem } from './screenGrid';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
type ShapeParts = [Catalogue['definitions'], Catalogue['paths'], Catalogue['ports']];

export interface PickLayout {
  /** Each shown track's polylines, in the map's order. */
  polylines: TrackPolylines[];
  /** The same as pick items. */
  items: PickItem[];
  /** The lowest rail top of them all; null without tracks. */
  lowest: number | null;
  /** The ids of the turnouts among them. */
  turnouts: ReadonlySet<number>;
}

interface PerTrackPick {
  lines: TrackPolylines;
  item: PickItem;
  lowest: number | null;
}

export interface KeptPickLayout {
  (tracks: Record<string, TrackInstance>, infra: Catalogue): PickLayout;
  /** A track record's polylines made ahead of the call that takes it in (null: none, or another catalogue). */
  ahead(track: TrackInstance, infra: Catalogue): TrackPolylines | null;
}

/** A `pickLayout` of its own, which keeps each track's part from one map of tracks to the next. */
export function keptPickLayout(): KeptPickLayout {
  // Keyed by the catalogue's shaping parts alone: a motor's or a joint's push
  // makes a new catalogue view but reshapes no track.
  const perTrack = new PerTrack<PerTrackPick | null, ShapeParts>((track, [definitions, paths, ports]) => {
    const lines = trackPolylines(track, { definitions, paths, ports });
    return lines && { lines, item: { id: lines.trackId, lines: lines.paths.map((path) => path.points) }, lowest: lowestPoint(lines) };
  });
  let last: { tracks: object; parts: ShapeParts; layout: PickLayout } | null = null;
  // Where each track's lines stand in the layout's lists, and each one's lowest point.
  const at = new Map<string, number>();
  let lows: (number | null)[] = [];
  const layoutOf = (tracks: Record<string, TrackInstance>, infra: Catalogue): PickLayout => {
    const parts: ShapeParts = [infra.definitions, infra.paths, infra.ports];
    if (last && last.tracks === tracks && last.parts.every((part, i) => part === parts[i])) return last.layout;
    const { keys, all } = perTrack.update(tracks, parts);
    // Tracks pushed that had lines and still have them: theirs take the places of the old ones.
    const before = last?.layout;
    if (before && !all && keys.every((key) => at.has(key) && perTrack.values.get(key))) {
      const layout: PickLayout = { polylines: before.polylines.slice(), items: before.items.slice(), lowest: before.lowest, turnouts: before.turnouts };
      let lowestLeft = false;
      const places: number[] = [];
      const itemPlaces: number[] = [];
      for (const key of keys) {
        const part = perTrack.values.get(key)!;
        const i = at.get(key)!;
        if (part.lines !== before.polylines[i]) places.push(i);
        if (part.item !== before.items[i]) itemPlaces.push(i);
        if (lows[i] !== null && lows[i] === before.lowest && part.lowest !== lows[i]) lowestLeft = true;
        // A track that became a turnout or stopped being one (another piece under its id).
        if (part.lines.turnout !== before.polylines[i].turnout) {
          const turnouts = layout.turnouts === before.turnouts ? new Set(before.turnouts) : (layout.turnouts as Set<number>);
          if (part.lines.turnout) turnouts.add(part.lines.trackId);
          else turnouts.delete(part.lines.trackId);
          layout.turnouts = turnouts;
        }
        layout.polylines[i] = part.lines;
        layout.items[i] = part.item;
        lows[i] = part.lowest;
        if (part.lowest !== null) layout.lowest = Math.min(layout.lowest ?? Infinity, part.lowest);
      }
      // The lowest track rose: the lowest of all is looked for again.
      if (lowestLeft) layout.lowest = lowestOf(lows);
      polylinesReplaced(layout.polylines, before.polylines, places.sort((a, b) => a - b));
      itemsReplaced(layout.items, before.items, itemPlaces);
      last = { tracks, parts, layout };
      return layout;
    }
    const turnouts = new Set<number>();
    const layout: PickLayout = { polylines: [], items: [], lowest: null, turnouts };
    at.clear();
    lows = [];
    for (const [key, part] of perTrack.values) {
      if (!part) continue;
      at.set(key, layout.items.length);
      layout.polylines.push(part.lines);
      layout.items.push(part.item);
      if (part.lines.turnout) turnouts.add(part.lines.trackId);
      lows.push(part.lowest);
      if (part.lowest !== null) layout.lowest = Math.min(layout.lowest ?? Infinity, part.lowest);
    }
    last = { tracks, parts, layout };
    return layout;
  };
  const ahead = (track: TrackInstance, infra: Catalogue) => perTrack.ahead(track, [infra.definitions, infra.paths, infra.ports])?.lines ?? null;
  return Object.assign(layoutOf, { ahead });
}

function lowestOf(lows: readonly (number | null)[]): number | null {
  let lowest: number | null = null;
  for (const low of lows) if (low !== null) lowest = Math.min(lowest ?? Infinity, low);
  return lowest;
}

const pickLayout = keptPickLayout();

// A large change's polylines are made a slice a task before the pick stage takes it.
warmStage(PICK_STAGE, (track) => pickLayout.ahead(track, catalogueView(projectStore.store.getState())));

/** A track record's polylines in the view's pick layout, made now if not yet (ahead of the pick stage's own call). */
export function pickLayoutAhead(track: TrackInstance): TrackPolylines | null {
  return pickLayout.ahead(track, catalogueView(projectStore.store.getState()));
}

export function usePickLayout(): PickLayout {
  const { tracks } = useVisibleTracks(PICK_STAGE);
  const infra = useCatalogueShapes();
  return useMemo(() => pickLayout(tracks, infra), [tracks, infra]);
}

/**
 * The pick layout as a function that makes it when called (and keeps it for
 * the next call while the tracks stay), from the tracks shown at the call:
 * the same function throughout, so a push of a track renders none of its holders.
 */
export function usePickLayoutOnDemand(): () => PickLayout {
  return useCallback(pickLayoutNow, []);
}

/** The pick layout of the tracks shown now, read outside a render (kept while they stay). */
export function pickLayoutNow(): PickLayout {
  return pickLayout(visibleTracksNow(PICK_STAGE).tracks, catalogueShapes(projectStore.store.getState()));
}

export function usePickPolylines(): TrackPolylines[] {
  return usePickLayout().polylines;
}
