// The scenery tools' commands: placing, drawing, moving and point edits sent to
// the back end, each failure shown and the page left as the mirror has it.

import { invoke } from '../../bridge';
import type { SceneryObject, SceneryPoint } from '../../bridge/types';
import { showError } from '../../stores/errorStore';
import { useEditStore } from '../../stores/editStore';
import type { Rigid } from '../laying/gizmo';
import { moveArgs } from './editing';
import { withPoints, type CreateArgs } from './placing';

/** Creates an object; a refusal is returned (and not shown) for the caller to place. */
export async function createScenery(args: CreateArgs): Promise<{ ok: true; id: unknown } | { ok: false; error: unknown }> {
  try {
    const id = await invoke('create_scenery_object', args);
    return { ok: true, id };
  } catch (error) {
    return { ok: false, error };
  }
}

/** Sends the poses a gizmo drag gave (only those that changed). */
export async function moveScenery(objects: readonly SceneryObject[], move: Rigid): Promise<void> {
  const moves = moveArgs(objects, move);
  if (moves.length === 0) return;
  try {
    await invoke('move_scenery_objects', { moves });
  } catch (error) {
    showError(error);
  }
}

/** Stores an object's new points; false (and the toast) when refused. */
export async function updateSceneryPoints(object: SceneryObject, points: SceneryPoint[]): Promise<boolean> {
  try {
    await invoke('update_scenery_object', { object: { ...object, kind: withPoints(object.kind, points) } });
    return true;
  } catch (error) {
    showError(error);
    return false;
  }
}

export function startPointEditing(id: number): void {
  useEditStore.setState({ editingSceneryPointsId: id });
}

export function stopPointEditing(): void {
  useEditStore.setState({ editingSceneryPointsId: null });
}
