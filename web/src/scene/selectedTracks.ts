// The set of the selected tracks, made once per selection for everything the
// view draws from it (the rails' looks and the halos).

import type { TrackInstance } from '../bridge/types';
import type { Selection } from '../stores/editStore';

const sets = new WeakMap<readonly number[], { selection: Selection | null; set: ReadonlySet<number> }>();

/**
 * The tracks of `ids` with the selected track of `selection`: the same set
 * for the same list and selection, whoever asks (the store hands out a new
 * list for each new selection).
 */
export function selectedTrackSet(ids: readonly number[], selection: Selection | null): ReadonlySet<number> {
  const kept = sets.get(ids);
  if (kept && kept.selection === selection) return kept.set;
  const set = new Set<number>(ids);
  if (selection?.type === 'track' && typeof selection.id === 'number') set.add(selection.id);
  sets.set(ids, { selection, set });
  return set;
}

const NO_RECORDS: TrackInstance[] = [];

/**
 * The records of the tracks of `ids` (in their order, those gone left out),
 * read in a selector of the mirror: the same array while each of them is the
 * same record, so a push of another track renders none of its holders.
 */
export function keptSelectedRecords(ids: readonly number[]): (tracks: Record<string, TrackInstance | undefined>) => TrackInstance[] {
  let last = NO_RECORDS;
  return (tracks) => {
    if (ids.length === 0) return NO_RECORDS;
    let count = 0;
    let same = true;
    for (let i = 0; i < ids.length && same; i += 1) {
      const track = tracks[ids[i]];
      if (track === undefined) continue;
      if (last[count] !== track) same = false;
      count += 1;
    }
    if (same && count === last.length) return last;
    const records: TrackInstance[] = [];
    for (let i = 0; i < ids.length; i += 1) {
      const track = tracks[ids[i]];
      if (track) records.push(track);
    }
    return (last = records.length === 0 ? NO_RECORDS : records);
  };
}
