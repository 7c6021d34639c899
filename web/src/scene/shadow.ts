// The sun's shadow box over the layout, shared by the light that casts and the
// meshes that decide whether their shadows could show at its resolution.

import { useCallback, useSyncExternalStore } from 'react';
import type { TrackInstance } from '../bridge/types';
import { catalogueView, type CatalogueView } from '../stores/catalogue';
import { projectStore, useProjectStore, type MirrorState } from '../stores/projectStore';
import { SURFACE_STAGE, tracksBefore, useTracksBefore, warmStage } from './useVisibleTracks';
import { landscapePoints, layoutBounds, sceneryPoints } from './bounds';
import { sceneryExtent } from './scenery/extent';
import type { Vec3 } from './geometry/curve';
import { keptShadowSetup, type ShadowSetup } from './geometry/overlays';

type SceneryBox = typeof sceneryExtent.box;

type Parts = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

/** The corners of what casts: the tracks' box, the baseboard and terrain, and the scenery's box. */
function shadowCorners(tracks: Record<string, TrackInstance>, infra: Parts, baseboard: unknown, terrain: unknown, scenery: SceneryBox): Vec3[] {
  const bounds = layoutBounds(tracks, infra);
  const corners: Vec3[] = bounds ? [bounds.min, bounds.max] : [];
  const land = landscapePoints(baseboard, terrain);
  for (let i = 0; i < land.length; i += 3) corners.push({ x: land[i], y: land[i + 1], z: land[i + 2] });
  const drawn = sceneryPoints(scenery);
  for (let i = 0; i < drawn.length; i += 3) corners.push({ x: drawn[i], y: drawn[i + 1], z: drawn[i + 2] });
  return corners;
}

/**
 * The shadow setup, worked out again only when what it is made from changed,
 * and the same object while its numbers are: a push of a track that leaves
 * the box where it was re-renders nothing that reads it.
 */
export function shadowReader(): (tracks: Record<string, TrackInstance>, infra: Parts, baseboard: unknown, terrain: unknown, scenery: SceneryBox) => ShadowSetup {
  const kept = keptShadowSetup();
  let last: { from: readonly unknown[]; setup: ShadowSetup } | null = null;
  return (tracks, infra, baseboard, terrain, scenery) => {
    const from = [tracks, infra.definitions, infra.paths, infra.ports, baseboard, terrain, scenery];
    if (last && last.from.every((v, i) => v === from[i])) return last.setup;
    last = { from, setup: kept(shadowCorners(tracks, infra, baseboard, terrain, scenery)) };
    return last.setup;
  };
}

// One for the page: the light and the track meshes read the same box.
const readShadow = shadowReader();

// The boxes of a large change's tracks are made a slice a task before the surface's stage reads them.
warmStage(SURFACE_STAGE, (track) => layoutBounds.ahead(track, catalogueView(projectStore.store.getState())));

/**
 * The shadow box, which takes a large change of the tracks in the surface's
 * stage (see useVisibleTracks): the box of hundreds of tracks raised at once
 * is not worked out in the push's own task.
 */
export function useShadowSetup(): ShadowSetup {
  return useShadowSetupOf(same);
}

const same = (setup: ShadowSetup) => setup;

/**
 * `pick` of the shadow setup (a function kept from render to render): the
 * holder renders again only when what it picks changes, not whenever the box
 * moves.
 */
export function useShadowSetupOf<T>(pick: (setup: ShadowSetup) => T): T {
  const scenery = useSyncExternalStore(sceneryExtent.subscribe, () => sceneryExtent.box);
  // Read again in the selector: the mirror's listener may run it before this component renders with the lag.
  const before = useTracksBefore(SURFACE_STAGE);
  return useProjectStore(
    useCallback(
      (state: MirrorState) =>
        pick(readShadow(tracksBefore(SURFACE_STAGE) ?? (state.infra.tracks.entities as Record<string, TrackInstance>), catalogueView(state), state.baseboard, state.scenery?.terrain, scenery)),
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a new selector when the lag moves on
      [before, scenery, pick],
    ),
  );
}
