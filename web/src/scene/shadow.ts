// The sun's shadow box over the layout, shared by the light that casts and the
// meshes that decide whether their shadows could show at its resolution.

import { useMemo } from 'react';
import type { TrackInstance } from '../bridge/types';
import { useCatalogueView } from '../stores/catalogue';
import { useProjectStore } from '../stores/projectStore';
import { layoutBounds } from './bounds';
import { shadowSetup, type ShadowSetup } from './geometry/overlays';

export function useShadowSetup(): ShadowSetup {
  const tracks = useProjectStore((state) => state.infra.tracks.entities) as Record<string, TrackInstance>;
  const infra = useCatalogueView();
  return useMemo(() => {
    const bounds = layoutBounds(tracks, infra);
    return shadowSetup(bounds ? [bounds.min, bounds.max] : []);
  }, [tracks, infra]);
}
