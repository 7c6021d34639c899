// What the pointer over the view picks among, read from the stores when it
// picks rather than in a render: a push of a track renders no pointer, and
// the next hover finds the lines of the tracks as they are then.

import type { TrackInstance } from '../../bridge/types';
import { catalogueShapes, type CatalogueShapes } from '../../stores/catalogue';
import { editingSensorIdOf, useEditStore } from '../../stores/editStore';
import { projectStore } from '../../stores/projectStore';
import { SENSOR_STAGE, visibleTracksNow } from '../useVisibleTracks';
import type { PickItem } from './screenGrid';
import { keptSensorPickItems } from './sensorLines';
import { pickLayoutNow } from './usePickPolylines';

export interface PointerInputs {
  trackItems: PickItem[];
  sensorItems: PickItem[];
  turnouts: ReadonlySet<number>;
}

/**
 * The pointer's inputs as a function that reads them now: the same lists
 * while the tracks, the sensors, the pieces and the sensor being edited stay,
 * so the screen grids are not projected again for nothing.
 */
export function keptPointerInputs(): () => PointerInputs {
  const sensorPicks = keptSensorPickItems();
  let last: { segments: unknown; tracks: Record<string, TrackInstance>; infra: CatalogueShapes; editing: number | null; items: PickItem[] } | null = null;
  return () => {
    const { items: trackItems, turnouts } = pickLayoutNow();
    const state = projectStore.store.getState();
    // The sensors are picked by the strips drawn: they take a large change in the strips' stage.
    const { tracks } = visibleTracksNow(SENSOR_STAGE);
    const infra = catalogueShapes(state);
    const segments = state.sensorSegments;
    const editing = editingSensorIdOf(useEditStore.getState().flow);
    if (!last || last.segments !== segments || last.tracks !== tracks || last.infra !== infra || last.editing !== editing) {
      last = { segments, tracks, infra, editing, items: sensorPicks(segments as Record<string, unknown>, tracks, infra, editing) };
    }
    return { trackItems, turnouts, sensorItems: last.items };
  };
}
