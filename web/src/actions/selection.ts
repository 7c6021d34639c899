// The layout view's shortcuts on what is selected: select all, delete,
// duplicate, and turning the locomotive being placed.

import { invoke } from '../bridge';
import type { Point } from '../bridge/types';
import { locoPlacementOf, useEditStore } from '../stores/editStore';
import { showError } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { clearSelection, setScenerySelection, setTrackSelection, updateFlow } from './edit';
import { registerAction } from './registry';

const edit = () => useEditStore.getState();

/** Where a duplicate lands beside its original (mm). */
export const DUPLICATE_OFFSET: Point = { x: 20, y: -20 };

/** Every track, or every visible scenery object while scenery or structures are selected. */
export async function selectAll(visibleSceneryIds: () => number[] = allSceneryIds): Promise<void> {
  const state = edit();
  if (state.appMode !== 'Edit') return;
  if (state.selectedSceneryIds.length > 0 || state.selectedStructures.length > 0) {
    await setScenerySelection(visibleSceneryIds());
    return;
  }
  const ids = Object.values(projectStore.store.getState().infra.tracks.entities as Record<string, { id: number }>).map((track) => track.id);
  await setTrackSelection(ids);
}

/** The view's visible scenery, once a view is mounted; without one every object counts. */
export const visibleScenery: { ids: (() => number[]) | null } = { ids: null };

function allSceneryIds(): number[] {
  if (visibleScenery.ids) return visibleScenery.ids();
  return Object.keys(projectStore.store.getState().scenery.objects.entities).map(Number);
}

/**
 * Deletes what is selected: the scenery objects in one command, else each
 * selected track in turn (one undo step each). A refused deletion shows the
 * back end's message; the other tracks are still deleted.
 */
export async function deleteSelection(): Promise<void> {
  const state = edit();
  if (state.appMode !== 'Edit') return;
  const scenery = [...state.selectedSceneryIds];
  const tracks = state.selectedTrackIds.length > 0 ? [...state.selectedTrackIds] : state.selection?.type === 'track' ? [state.selection.id as number] : [];
  if (scenery.length === 0 && tracks.length === 0) return;
  if (!(await clearSelection())) return;
  if (scenery.length > 0) {
    try {
      await invoke('delete_scenery_objects', { ids: scenery });
    } catch (error) {
      console.error('deleting scenery objects failed', error);
      showError(error);
    }
    return;
  }
  for (const id of tracks) {
    try {
      await invoke('delete_track_instance', { id });
    } catch (error) {
      console.error('Failed to delete track:', id, error);
      showError(error);
    }
  }
}

/** Copies the selected scenery objects beside themselves; the copies become the selection. */
export async function duplicateSelection(): Promise<void> {
  const state = edit();
  if (state.appMode !== 'Edit' || state.selectedSceneryIds.length === 0) return;
  try {
    const ids = await invoke('duplicate_scenery_objects', { ids: [...state.selectedSceneryIds], offset: DUPLICATE_OFFSET });
    if (Array.isArray(ids)) await setScenerySelection(ids);
  } catch (error) {
    console.error('duplicating scenery objects failed', error);
    showError(error);
  }
}

/** Space while a locomotive is being placed: the other facing. */
export function flipPlacement(): boolean {
  const state = edit();
  const placement = locoPlacementOf(state.flow);
  if (state.flow?.kind === 'locoAssignment') return updateFlow('locoAssignment', { forward: !state.flow.forward });
  if (!placement) return false;
  if (state.flow?.kind === 'locoPlacement') return updateFlow('locoPlacement', { forward: !placement.forward });
  return updateFlow('locomotiveCreation', { placement: { forward: !placement.forward } });
}

// The view's key handler (scene/ViewBadges.tsx) presses these under its own conditions.
export const selectionActions = {
  selectAll: registerAction({ name: 'select_all', perform: () => selectAll() }),
  deleteSelection: registerAction({ name: 'delete_selection', perform: deleteSelection }),
  duplicateSelection: registerAction({ name: 'duplicate_selection', perform: duplicateSelection }),
};
