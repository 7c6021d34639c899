// The structure panel's one command.

import { invoke } from '../bridge';
import type { StructureKind } from '../bridge/types';

/** Sets (or with null gives back to automatic) the structure of tracks; the error for the panel, or null. */
export async function setTrackStructures(tracks: number[], choice: StructureKind | null): Promise<unknown> {
  try {
    await invoke('set_track_structures', { tracks, choice });
    return null;
  } catch (error) {
    return error ?? 'error';
  }
}
