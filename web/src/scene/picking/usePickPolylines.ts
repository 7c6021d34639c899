// The picking polylines of the tracks the view shows; a new list only when the
// visible tracks or the catalogue change.

import { useMemo } from 'react';
import { useCatalogueView } from '../../stores/catalogue';
import { useVisibleTracks } from '../useVisibleTracks';
import { layoutPolylines, type TrackPolylines } from './polylines';

export function usePickPolylines(): TrackPolylines[] {
  const { tracks } = useVisibleTracks();
  const infra = useCatalogueView();
  return useMemo(() => layoutPolylines(tracks, infra), [tracks, infra]);
}
