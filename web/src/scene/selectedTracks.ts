// The set of the selected tracks, made once per selection for everything the
// view draws from it (the rails' looks and the halos).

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
