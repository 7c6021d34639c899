// The rules of the interaction context: what each change of selection, flow or
// mode clears, and when the user is asked before unsaved edits are dropped.

import { invoke } from '../bridge';
import type { ExecutionMode, FlexNode, InteractionMode, PortReference, ProjectMetadata, TrackDefinition } from '../bridge/types';
import { alert, confirm } from '../stores/dialogStore';
import { flexUpdates } from '../tools/flex/channel';
import { registerAction } from './registry';
import {
  editingBlockIdOf,
  editingSensorIdOf,
  flexDragInProgressRef,
  initialInteraction,
  useEditStore,
  withoutCreation,
  type EditFlow,
  type EditState,
  type FlowKind,
  type FlowOf,
  type FormDraft,
  type Selection,
  type StructureRef,
} from '../stores/editStore';
import { projectStore } from '../stores/projectStore';
import { defaultSensorAddress } from '../stores/sensorAddress';
import { readBoolean, writeStorage } from '../stores/storage';
import { STORAGE_KEYS } from '../stores/storageKeys';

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

/** The picks a flow handed to the form, dropped with the flows that made them. */
function withoutPicks(draft: FormDraft, changes: Partial<FormDraft> = {}): FormDraft {
  return { ...draft, locoPosition: null, locoPositionEdited: null, travelTarget: null, ...changes };
}

/** Ends any creation mode; an edit it resumed goes on (see `withoutCreation`). */
const endCreation = (): Patch => ({ flow: withoutCreation(get().flow) });

// --- flows -----------------------------------------------------------------------

/** Starts a flow in place of the one open. Creation modes go through `setCreationMode`. */
export function startFlow(flow: EditFlow): void {
  patch({ flow });
}

/** Ends whatever flow is open; the selection and the form's values stay. */
export function endFlow(): void {
  patch({ flow: null });
}

/** Changes the open flow's data when it is of that kind; false when another flow is open. */
export function updateFlow<K extends FlowKind>(kind: K, changes: Partial<Omit<FlowOf<K>, 'kind'>>): boolean {
  const flow = get().flow;
  if (flow?.kind !== kind) return false;
  patch({ flow: { ...flow, ...changes } as EditFlow });
  return true;
}

/** Values typed into the open form. */
export function updateDraft(changes: Partial<FormDraft>): void {
  patch({ draft: { ...get().draft, ...changes } });
}

export async function setSelection(selection: Selection | null): Promise<boolean> {
  const before = get();
  const changed = !sameSelection(before.selection, selection);
  if (changed) {
    const wasDirty = before.isSelectionDirty;
    if (!(await discardGuard())) return false;
    if (wasDirty && get().pathEdit) await cancelFlexPathEditing();
  }
  const changes: Patch = { selection };
  let draft = get().draft;
  if (selection !== null) {
    Object.assign(changes, { flow: null, sceneryTool: null, selectedTrackDef: null });
    draft = withoutPicks(draft);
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
  if (changed) draft = { ...draft, blockName: '', sensorBlockId: null };
  changes.draft = draft;
  patch(changes);
  return true;
}

/** The flow a creation mode opens; a block or sensor edit in progress becomes the one redefined. */
function creationFlow(mode: string, current: EditFlow | null): EditFlow {
  switch (mode) {
    case 'locomotive':
      return { kind: 'locomotiveCreation', placement: null };
    case 'block':
      return { kind: 'blockCreation', redefining: editingBlockIdOf(current), start: null, boundaries: null };
    case 'sensor':
      return { kind: 'sensorCreation', redefining: editingSensorIdOf(current), start: null, boundaries: null };
    case 'travelRequest':
      return { kind: 'travelRequestCreation', picking: null };
    default:
      return { kind: 'creation', mode };
  }
}

export async function setCreationMode(mode: string | null): Promise<boolean> {
  const flow = get().flow;
  const resumesEdit =
    (mode === 'block' && editingBlockIdOf(flow) !== null) || (mode === 'sensor' && editingSensorIdOf(flow) !== null);
  if (!resumesEdit && !(await discardGuard())) return false;
  if (mode === null) {
    patch(endCreation());
    return true;
  }
  // The new flow replaces every other: creation state, limits, placement,
  // assignment and target picking end with the one it replaces.
  patch({
    flow: creationFlow(mode, get().flow),
    draft: withoutPicks(get().draft),
    selection: null,
    selectedTrackIds: [],
    selectedTrackDef: null,
    selectedSceneryIds: [],
    selectedStructures: [],
    sceneryTool: null,
  });
  return true;
}

/** An emptied list: the store's own when it is empty already, so that what shows it does not draw again. */
const emptied = <T>(list: readonly T[]): T[] => (list.length === 0 ? (list as T[]) : []);

function trackSelectionPatch(ids: number[], previous: Selection | null): Patch {
  const changes: Patch = { selectedTrackIds: ids };
  if (ids.length === 1) changes.selection = { type: 'track', id: ids[0] };
  else if (ids.length > 1 || previous?.type === 'track') changes.selection = null;
  if (ids.length > 0) {
    const { selectedSceneryIds, selectedStructures } = get();
    Object.assign(changes, endCreation(), {
      selectedTrackDef: null,
      selectedSceneryIds: emptied(selectedSceneryIds),
      selectedStructures: emptied(selectedStructures),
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
    const { selectedTrackIds, selectedStructures } = get();
    Object.assign(changes, endCreation(), {
      selectedTrackIds: emptied(selectedTrackIds),
      selectedTrackDef: null,
      sceneryTool: null,
      selectedStructures: emptied(selectedStructures),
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
    Object.assign(changes, endCreation(), {
      selection: null,
      selectedTrackIds: [],
      selectedSceneryIds: [],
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
    Object.assign(changes, endCreation(), {
      selection: null,
      selectedTrackIds: [],
      selectedSceneryIds: [],
      selectedStructures: [],
      selectedTrackDef: null,
    });
  }
  patch(changes);
  if (tool !== null) keepSceneryShown(true);
  return true;
}

/** Drops every selection and flow; false when the user kept their unsaved edits. */
export async function clearSelection(): Promise<boolean> {
  if (!(await discardGuard())) return false;
  if (get().pathEdit) await cancelFlexPathEditing();
  patch(changedFields(get(), initialInteraction(pendingSensorAddressDefault())));
  return true;
}

/**
 * Clears the selection of a panel whose changes were saved or are dropped:
 * nothing is asked, and without a path under edit the store changes once
 * (the panel is not rendered again for the flag alone before it closes).
 */
export async function dropSelection(): Promise<void> {
  if (get().pathEdit) {
    patch({ isSelectionDirty: false });
    await cancelFlexPathEditing();
  }
  patch(changedFields(get(), initialInteraction(pendingSensorAddressDefault())));
}

/**
 * The fields of `reset` whose value differs from what `state` holds: a list
 * or a draft that reads the same keeps the object the store has, so closing
 * a panel wakes none of the views whose selection was empty already (the
 * scenery's and the structures' layers, the gizmos).
 */
export function changedFields<T extends object>(state: T, reset: T): Partial<T> {
  const out: Partial<T> = {};
  for (const key of Object.keys(reset) as (keyof T)[]) if (!sameShallow(state[key], reset[key])) out[key] = reset[key];
  return out;
}

function sameShallow(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) !== Array.isArray(b)) return false;
  const left = a as Record<string, unknown>;
  const right = b as Record<string, unknown>;
  const keys = Object.keys(left);
  return keys.length === Object.keys(right).length && keys.every((key) => Object.hasOwn(right, key) && left[key] === right[key]);
}

function somethingOpen(state: EditState): boolean {
  return (
    state.selection !== null ||
    state.selectedTrackIds.length > 0 ||
    state.selectedSceneryIds.length > 0 ||
    state.selectedStructures.length > 0 ||
    state.selectedTrackDef !== null ||
    state.sceneryTool !== null ||
    state.flow !== null ||
    state.editingSceneryPointsId !== null ||
    state.pathEdit !== null
  );
}

export async function cancelEdition(): Promise<boolean> {
  return somethingOpen(get()) ? clearSelection() : true;
}

/**
 * Stores the scenery flag and tells the back end (its View menu shows it),
 * at every change and once at start; failures only cost the menu's tick.
 */
function keepSceneryShown(shown: boolean, always = false): void {
  if (!always && get().isSceneryShown === shown) return;
  patch({ isSceneryShown: shown });
  writeStorage(STORAGE_KEYS.sceneryShown, shown ? 'true' : 'false');
  invoke('sync_scenery_visibility', { visible: shown }).catch(() => null);
}

/** The stored scenery flag ("true" or "false"; anything else counts as absent: shown), sent once at start. */
export function startSceneryShown(): void {
  keepSceneryShown(readBoolean(STORAGE_KEYS.sceneryShown, true), true);
}

export async function setSceneryShown(shown: boolean): Promise<void> {
  keepSceneryShown(shown);
  const state = get();
  if (
    !shown &&
    (state.selectedSceneryIds.length > 0 || state.selectedStructures.length > 0 || state.sceneryTool !== null)
  ) {
    await clearSelection();
  }
}

export async function setSelectedTrackDef(piece: TrackDefinition | null): Promise<boolean> {
  if (piece !== null && !(await discardGuard())) return false;
  if (piece !== null) {
    if (get().pathEdit) await cancelFlexPathEditing();
    patch({
      ...endCreation(),
      pathEdit: null,
      selection: null,
      selectedTrackIds: [],
      selectedSceneryIds: [],
      selectedStructures: [],
      sceneryTool: null,
    });
  }
  patch({ selectedTrackDef: piece });
  return true;
}

/** Starts assigning a locomotive (facing forward), or ends the assignment with null. */
export function setAssigningLocoId(id: number | null): void {
  if (id !== null) patch({ flow: { kind: 'locoAssignment', locoId: id, forward: true, hovered: null } });
  else if (get().flow?.kind === 'locoAssignment') patch({ flow: null });
}

// --- flexible track path edit ----------------------------------------------

export function startFlexPathEditing(trackId: number, pathBefore: FlexNode[]): void {
  // The mirror holds each link as the pair of its two ends.
  const connections = (projectStore.store.getState().infra.connections as [PortReference, PortReference][])
    .filter((c) => c?.[0]?.track === trackId || c?.[1]?.track === trackId)
    .map(([a, b]) => ({ a: { ...a }, b: { ...b } }));
  patch({ pathEdit: { trackId, path: structuredClone(pathBefore), connections } });
}

export function finishFlexPathEditing(): void {
  patch({ pathEdit: null });
}

const pairKey = (a: PortReference, b: PortReference): string => {
  const one = `${a.track}:${a.port}`;
  const two = `${b.track}:${b.port}`;
  return one < two ? `${one}|${two}` : `${two}|${one}`;
};

/**
 * The joints to make again after a cancelled edit: each remembered joint once
 * (the mirror lists both directions), none that is still in place.
 */
export function rejoinsToRestore(
  remembered: readonly { a: PortReference; b: PortReference }[],
  current: readonly (readonly [PortReference, PortReference] | null)[],
): { a: PortReference; b: PortReference }[] {
  const seen = new Set<string>();
  for (const joint of current) if (joint?.[0] && joint?.[1]) seen.add(pairKey(joint[0], joint[1]));
  const out: { a: PortReference; b: PortReference }[] = [];
  for (const { a, b } of remembered) {
    const key = pairKey(a, b);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ a, b });
  }
  return out;
}

/** Puts the track back as it was when the edit began, links included. */
export async function cancelFlexPathEditing(): Promise<void> {
  const edit = get().pathEdit;
  if (!edit) return;
  patch({ pathEdit: null });
  try {
    // After the shapes still on their way, so that the original has the last word.
    flexUpdates.push(edit.trackId, edit.path, false);
    await flexUpdates.settled(edit.trackId);
    const current = projectStore.store.getState().infra.connections as [PortReference, PortReference][];
    for (const joint of rejoinsToRestore(edit.connections, current)) await invoke('connect_ports', joint);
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
  invoke('set_interaction_mode', { mode }).catch(() => {});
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
    await invoke('set_execution_mode', { mode });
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

// --- the user's actions -----------------------------------------------------------

export const editActions = {
  setInteractionMode: registerAction<InteractionMode>({ name: 'set_interaction_mode', perform: setAppMode }),
  setExecutionMode: registerAction<ExecutionMode>({ name: 'set_execution_mode', perform: setExecMode }),
  cancelEdition: registerAction({ name: 'cancel_edition', perform: cancelEdition }),
  clearSelection: registerAction({ name: 'clear_selection', perform: clearSelection }),
};
