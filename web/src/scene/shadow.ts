// The sun's shadow box over the layout, shared by the light that casts and the
// meshes that decide whether their shadows could show at its resolution.

import { useDeferredValue, useMemo, useSyncExternalStore } from 'react';
import type { TrackInstance } from '../bridge/types';
import { useCatalogueView } from '../stores/catalogue';
import { useProjectStore } from '../stores/projectStore';
import { landscapePoints, layoutBounds, sceneryPoints } from './bounds';
import { sceneryExtent } from './scenery/extent';
import type { Vec3 } from './geometry/curve';
import { shadowSetup, type ShadowSetup } from './geometry/overlays';

export function useShadowSetup(): ShadowSetup {
  // A step behind the mirror, as the view's tracks (useVisibleTracks): a big change is bounded in a render of its own.
  const tracks = useDeferredValue(useProjectStore((state) => state.infra.tracks.entities)) as Record<string, TrackInstance>;
  const infra = useCatalogueView();
  const baseboard = useProjectStore((state) => state.baseboard);
  const terrain = useProjectStore((state) => state.scenery?.terrain);
  const scenery = useSyncExternalStore(sceneryExtent.subscribe, () => sceneryExtent.box);
  return useMemo(() => {
    const bounds = layoutBounds(tracks, infra);
    const corners: Vec3[] = bounds ? [bounds.min, bounds.max] : [];
    const land = landscapePoints(baseboard, terrain);
    for (let i = 0; i < land.length; i += 3) corners.push({ x: land[i], y: land[i + 1], z: land[i + 2] });
    const drawn = sceneryPoints(scenery);
    for (let i = 0; i < drawn.length; i += 3) corners.push({ x: drawn[i], y: drawn[i + 1], z: drawn[i + 2] });
    return shadowSetup(corners);
  }, [tracks, infra, baseboard, terrain, scenery]);
}
