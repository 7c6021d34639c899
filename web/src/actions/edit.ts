// The rules of the interaction context: what each change of selection, flow or
// mode clears, and when the user is asked before unsaved edits are dropped.

import { call } from '../bridge/commands';
import type { ExecutionMode, InteractionMode, PortReference, ProjectMetadata } from '../bridge/types';
import { alert, confirm } from '../stores/dialogStore';
import {
  flexDragInProgressRef,
  initialSelectionFields,
  useEditStore,
  type EditState,
  type Selection,
  type StructureRef,
} from '../stores/editStore';
import { projectStore } from '../stores/projectStore';
import { defaultSensorAddress } from '../stores/sensorAddress';

type Patch = Partial<EditState>;

const get = () => useEditStore.getState();
const patch = (changes: Patch) => useEditStore.setState(changes);

function sameSelection(a: Selection | null, b: Selection | null): boolean {
  if (a === null || b === null) return a === b;
  return a.type === b.type && a.id === b.id;
}

function sameSet<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  const set = new Set(a);
  return b.every((item) => set.has(item));
}

export function pendingSensorAddressDefault() {
  return defaultSensorAddress(projectStore.store.getState().infra.sensors.entities);
}

/**
 * Asks before leaving an item whose form holds unvalidated changes. Resolves
 * true when the change may go on.
 */
export async function discardGuard(): Promise<boolean> {
  if (!get().isSelectionDirty) return true;
  const confirmed = await confirm({
    title: 'dialog.unsaved_changes.title',
    message: 'dialog.unsaved_changes.message',
    tone: 'danger',
    confirmLabel: 'dialog.unsaved_changes.ok_label',
    cancelLabel: 'dialog.unsaved_changes.cancel_label',
  });
  if (confirmed) patch({ isSelectionDirty: false });
  return confirmed;
}

export function setSelectionDirty(dirty: boolean): void {
  patch({ isSelectionDirty: dirty });
}

const NO_FLOWS: Patch = {
  sceneryTool: null,
  creationMode: null,
  selectedTrackDef: null,
  blockCreationState: null,
  editingBlockId: null,
  pendingBlockBoundaries: null,
  sensorCreationState: null,
  editingSensorId: null,
  pendingSensorBoundaries: null,
  isLocoPositioning: false,
  pendingLocoPosition: null,
  editingLocoPosition: null,
  assigningLocoId: null,
  hoveredAssignmentTarget: null,
  isPickingTravelTarget: false,
  pickedTravelTarget: null,
  hoveredTravelTarget: null,
};

const NO_POSITIONING_FLOWS: Patch = {
  isLocoPositioning: false,
  pendingLocoPosition: null,
  editingLocoPosition: null,
  assigningLocoId: null,
  hoveredAssignmentTarget: null,
  isPickingTravelTarget: false,
  pickedTravelTarget: null,
  hoveredTravelTarget: null,
};

export async function setSelection(selection: Selection | null): Promise<boolean> {
  const before = get();
  const changed = !sameSelection(before.selection, selection);
  if (changed) {
    const wasDirty = before.isSelectionDirty;
    if (!(await discardGuard())) return false;
    if (wasDirty && get().flexEdit) await cancelFlexPathEditing();
  }
  const changes: Patch = { selection };
  if (selection !== null) {
    Object.assign(changes, NO_FLOWS);
    if (selection.type !== 'track') changes.selectedTrackIds = [];
    if (selection.type !== 'scenery') {
      changes.selectedSceneryIds = [];
      changes.selectedStructures = [];
    }
    const state = get();
    if (!(selection.type === 'scenery' && selection.id === state.editingSceneryPointsId)) {
      changes.editingSceneryPointsId = null;
    }
  }
  if (changed) {
    changes.pendingBlockName = '';
    changes.pendingSensorBlockId = null;
  }
  patch(changes);
  return true;
}

export async function setCreationMode(mode: string | null): Promise<boolean> {
  const state = get();
  const resumesEdit =
    (mode === 'block' && state.editingBlockId !== null) || (mode === 'sensor' && state.editingSensorId !== null);
  if (!resumesEdit && !(await discardGuard())) return false;
  const changes: Patch = { creationMode: mode };
  if (mode !== null) {
    Object.assign(changes, NO_POSITIONING_FLOWS, {
      selection: null,
      selectedTrackIds: [],
      selectedTrackDef: null,
      selectedSceneryIds: [],
      selectedStructures: [],
      sceneryTool: null,
      blockCreationState: null,
      pendingBlockBoundaries: null,
      pendingSensorBoundaries: null,
    });
    if (mode !== 'block') changes.editingBlockId = null;
    if (mode !== 'sensor') changes.editingSensorId = null;
  }
  patch(changes);
  return true;
}

function trackSelectionPatch(ids: number[], previous: Selection | null): Patch {
  const changes: Patch = { selectedTrackIds: ids };
  if (ids.length === 1) changes.selection = { type: 'track', id: ids[0] };
  else if (ids.length > 1 || previous?.type === 'track') changes.selection = null;
  if (ids.length > 0) {
    Object.assign(changes, {
      creationMode: null,
      selectedTrackDef: null,
      selectedSceneryIds: [],
      selectedStructures: [],
      sceneryTool: null,
    });
  }
  return changes;
}

export async function toggleTrackSelection(id: number): Promise<boolean> {
  if (flexDragInProgressRef.current) return false;
  if (!(await discardGuard())) return false;
  const { selectedTrackIds, selection } = get();
  const ids = selectedTrackIds.includes(id) ? selectedTrackIds.filter((t) => t !== id) : [...selectedTrackIds, id];
  patch(trackSelectionPatch(ids, selection));
  return true;
}

export async function setTrackSelection(ids: number[]): Promise<boolean> {
  if (flexDragInProgressRef.current) return false;
  const { selectedTrackIds, selection } = get();
  if (!sameSet(selectedTrackIds, ids) && !(await discardGuard())) return false;
  patch(trackSelectionPatch([...ids], selection));
  return true;
}

function scenerySelectionPatch(ids: number[], previous: Selection | null): Patch {
  const changes: Patch = { selectedSceneryIds: ids };
  if (ids.length === 1) changes.selection = { type: 'scenery', id: ids[0] };
  else if (ids.length > 1 || previous?.type === 'scenery') changes.selection = null;
  if (ids.length > 0) {
    Object.assign(changes, {
      selectedTrackIds: [],
      creationMode: null,
      selectedTrackDef: null,
      sceneryTool: null,
      selectedStructures: [],
    });
  }
  return changes;
}

export async function setScenerySelection(ids: number[]): Promise<boolean> {
  const { selectedSceneryIds, selection } = get();
  if (!sameSet(selectedSceneryIds, ids) && !(await discardGuard())) return false;
  patch(scenerySelectionPatch([...ids], selection));
  return true;
}

export async function toggleScenerySelection(id: number): Promise<boolean> {
  const { selectedSceneryIds } = get();
  return setScenerySelection(
    selectedSceneryIds.includes(id) ? selectedSceneryIds.filter((s) => s !== id) : [...selectedSceneryIds, id],
  );
}

export async function setStructureSelection(structures: StructureRef[]): Promise<boolean> {
  const { selectedStructures } = get();
  const unchanged = sameSet(
    selectedStructures.map((s) => s.key),
    structures.map((s) => s.key),
  );
  if (!unchanged && !(await discardGuard())) return false;
  const changes: Patch = { selectedStructures: [...structures] };
  if (structures.length > 0) {
    Object.assign(changes, {
      selection: null,
      selectedTrackIds: [],
      selectedSceneryIds: [],
      creationMode: null,
      selectedTrackDef: null,
      sceneryTool: null,
    });
  }
  patch(changes);
  return true;
}

export async function setSceneryTool(tool: string | null): Promise<boolean> {
  if (tool !== null && !(await discardGuard())) return false;
  const changes: Patch = { sceneryTool: tool };
  if (tool !== null) {
    Object.assign(changes, {
      selection: null,
      selectedTrackIds: [],
      selectedSceneryIds: [],
      selectedStructures: [],
      creationMode: null,
      selectedTrackDef: null,
      isSceneryShown: true,
    });
  }
  patch(changes);
  return true;
}

/** Drops every selection and flow; false when the user kept their unsaved edits. */
export async function clearSelection(): Promise<boolean> {
  if (!(await discardGuard())) return false;
  if (get().flexEdit) await cancelFlexPathEditing();
  patch(initialSelectionFields(pendingSensorAddressDefault()));
  return true;
}

function somethingOpen(state: EditState): boolean {
  return (
    state.selection !== null ||
    state.selectedTrackIds.length > 0 ||
    state.selectedSceneryIds.length > 0 ||
    state.selectedStructures.length > 0 ||
    state.selectedTrackDef !== null ||
    state.sceneryTool !== null ||
    state.creationMode !== null ||
    state.editingBlockId !== null ||
    state.editingSensorId !== null ||
    state.editingSceneryPointsId !== null ||
    state.pathEditingTrackId !== null ||
    state.isLocoPositioning ||
    state.assigningLocoId !== null ||
    state.isPickingTravelTarget
  );
}

export async function cancelEdition(): Promise<boolean> {
  return somethingOpen(get()) ? clearSelection() : true;
}

export async function setSceneryShown(shown: boolean): Promise<void> {
  patch({ isSceneryShown: shown });
  const state = get();
  if (
    !shown &&
    (state.selectedSceneryIds.length > 0 || state.selectedStructures.length > 0 || state.sceneryTool !== null)
  ) {
    await clearSelection();
  }
}

export async function setSelectedTrackDef(piece: unknown): Promise<boolean> {
  if (piece !== null && !(await discardGuard())) return false;
  if (piece !== null) {
    if (get().flexEdit) await cancelFlexPathEditing();
    patch({
      pathEditingTrackId: null,
      selection: null,
      selectedTrackIds: [],
      creationMode: null,
      selectedSceneryIds: [],
      selectedStructures: [],
      sceneryTool: null,
    });
  }
  patch({ selectedTrackDef: piece });
  return true;
}

export function setAssigningLocoId(id: number | null): void {
  patch(id === null ? { assigningLocoId: null } : { assigningLocoId: id, locoPositioningForward: true });
}

// --- flexible track path edit ----------------------------------------------

export function startFlexPathEditing(trackId: number, pathBefore: unknown[]): void {
  // The mirror holds each link as the pair of its two ends.
  const connections = (projectStore.store.getState().infra.connections as [PortReference, PortReference][])
    .filter((c) => c?.[0]?.track === trackId || c?.[1]?.track === trackId)
    .map(([a, b]) => ({ a: { ...a }, b: { ...b } }));
  patch({ flexEdit: { trackId, path: structuredClone(pathBefore), connections } });
}

export function finishFlexPathEditing(): void {
  patch({ flexEdit: null });
}

/** Puts the track back as it was when the edit began, links included. */
export async function cancelFlexPathEditing(): Promise<void> {
  const edit = get().flexEdit;
  if (!edit) return;
  patch({ flexEdit: null });
  try {
    await call('update_flexible_track_path', { id: edit.trackId, path: edit.path, commit: false });
    for (const { a, b } of edit.connections) await call('connect_ports', { a, b });
  } catch (error) {
    // The next push or refetch shows the track as the back end holds it.
    console.error('restoring the flexible track failed', error);
  }
}

// --- modes -------------------------------------------------------------------

function activeTravelCount(): number {
  return Object.keys(projectStore.store.getState().travels.active.entities).length;
}

/** Trains that a switch to Edit would stop: a locomotive moving, not on an automatic travel. */
function runningTrainCount(): number {
  const mirror = projectStore.store.getState();
  const travelling = new Set(Object.keys(mirror.travels.active.entities));
  const locomotives = mirror.locomotives.entities as Record<string, { target_speed?: number } | undefined>;
  let count = 0;
  for (const [id, value] of Object.entries(mirror.trains.entities)) {
    if (travelling.has(id)) continue;
    const composition = (value as { composition?: { type?: string; id?: number }[] })?.composition ?? [];
    const moving = composition.some(
      (vehicle) => vehicle?.type === 'Locomotive' && (locomotives[String(vehicle.id)]?.target_speed ?? 0) !== 0,
    );
    if (moving) count += 1;
  }
  return count;
}

/** The user's change of interaction mode. */
export async function setAppMode(mode: InteractionMode): Promise<boolean> {
  const state = get();
  if (mode === state.appMode) return false;
  if (state.appMode === 'Auto') {
    const count = activeTravelCount();
    if (
      count > 0 &&
      !(await confirm({
        title: 'travel.leave_auto.title',
        message: 'travel.leave_auto.message',
        params: { count },
        tone: 'warning',
        confirmLabel: 'travel.leave_auto.confirm',
      }))
    ) {
      return false;
    }
  }
  if (mode === 'Edit' && get().execMode === 'Normal') {
    const count = runningTrainCount();
    if (
      count > 0 &&
      !(await confirm({
        title: 'train.edit_stops_running.title',
        message: 'train.edit_stops_running.message',
        params: { count },
        tone: 'warning',
        confirmLabel: 'train.edit_stops_running.confirm',
      }))
    ) {
      return false;
    }
  }
  if (!(await clearSelection())) return false;
  patch({ appMode: mode });
  // Not waited for: the back end's "interaction_mode" push confirms it.
  call('set_interaction_mode', { mode }).catch(() => {});
  return true;
}

/** Without a command: true gives Edit, false Manual. */
export function setIsEditMode(isEdit: boolean): void {
  patch({ appMode: isEdit ? 'Edit' : 'Manual' });
}

export async function setExecMode(mode: ExecutionMode): Promise<boolean> {
  const previous = get().execMode;
  patch({ execMode: mode });
  try {
    await call('set_execution_mode', { mode });
    return true;
  } catch (error) {
    patch({ execMode: previous });
    await alert({
      title: 'dialog.exec_mode_failed.title',
      message: error,
      tone: 'warning',
    });
    return false;
  }
}

export function syncAppModeFromServer(mode: InteractionMode): void {
  if (mode !== 'Edit') void clearSelection();
  patch({ appMode: mode });
}

export function syncExecModeFromServer(mode: ExecutionMode): void {
  patch({ execMode: mode });
}

export function setProjectMetadata(metadata: ProjectMetadata | null): void {
  patch({ projectMetadata: metadata });
}
