import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import { answerDialog, currentDialog, useDialogStore } from '../stores/dialogStore';
import {
  creationModeOf,
  flexDragInProgressRef,
  initialDraft,
  initialEditState,
  initialInteraction,
  useEditStore,
  type EditFlow,
  type FlowKind,
} from '../stores/editStore';
import { initialMirror, projectStore } from '../stores/projectStore';
import {
  cancelEdition,
  changedFields,
  clearSelection,
  dropSelection,
  endFlow,
  setAppMode,
  setAssigningLocoId,
  setCreationMode,
  setExecMode,
  setScenerySelection,
  setSceneryShown,
  setSceneryTool,
  setSelection,
  setSelectionDirty,
  setTrackSelection,
  startFlexPathEditing,
  syncAppModeFromServer,
  toggleTrackSelection,
  updateFlow,
} from './edit';

let mock: MockTransport;
const edit = () => useEditStore.getState();

/** Waits for the next dialog and answers it; returns what it asked. */
async function answer(confirmed: boolean) {
  await flushPromises();
  const dialog = currentDialog();
  expect(dialog).toBeDefined();
  answerDialog(dialog!.id, confirmed);
  return dialog!;
}

beforeEach(() => {
  projectStore.store.setState(initialMirror(), true);
  useEditStore.setState(initialEditState(), true);
  useDialogStore.setState({ queue: [] });
  flexDragInProgressRef.current = false;
  mock = new MockTransport()
    .on('set_interaction_mode', null)
    .on('set_execution_mode', null)
    .on('update_flexible_track_path', null)
    .on('connect_ports', null);
  setTransport(mock);
});

afterEach(() => setTransport(null));

describe('discard guard', () => {
  it('asks before leaving a dirty item; keeping the edits keeps the selection', async () => {
    await setSelection({ type: 'block', id: 1 });
    setSelectionDirty(true);
    const pending = setSelection({ type: 'sensor', id: 2 });
    const dialog = await answer(false);
    expect(dialog).toMatchObject({
      title: 'dialog.unsaved_changes.title',
      message: 'dialog.unsaved_changes.message',
      tone: 'danger',
      confirmLabel: 'dialog.unsaved_changes.ok_label',
      cancelLabel: 'dialog.unsaved_changes.cancel_label',
    });
    await expect(pending).resolves.toBe(false);
    expect(edit().selection).toEqual({ type: 'block', id: 1 });
    expect(edit().isSelectionDirty).toBe(true);

    const again = setSelection({ type: 'sensor', id: 2 });
    await answer(true);
    await expect(again).resolves.toBe(true);
    expect(edit()).toMatchObject({ selection: { type: 'sensor', id: 2 }, isSelectionDirty: false });
  });

  it('does not ask for the same selection or without changes', async () => {
    await setSelection({ type: 'block', id: 1 });
    setSelectionDirty(true);
    await expect(setSelection({ type: 'block', id: 1 })).resolves.toBe(true);
    setSelectionDirty(false);
    await expect(setSelection({ type: 'train', id: 3 })).resolves.toBe(true);
    expect(useDialogStore.getState().queue).toEqual([]);
  });
});

describe('selection rules', () => {
  it('a new selection closes the flow and clears the other selections and the picks', async () => {
    useEditStore.setState({
      selectedTrackIds: [4, 5],
      selectedSceneryIds: [1],
      flow: { kind: 'travelRequestCreation', picking: { hovered: null } },
      draft: { ...initialDraft(), blockName: 'Station', sensorBlockId: 2, travelTarget: { block_id: 1, side: 'Any' } },
    });
    await setSelection({ type: 'locomotive', id: 8 });
    expect(edit()).toMatchObject({
      selection: { type: 'locomotive', id: 8 },
      selectedTrackIds: [],
      selectedSceneryIds: [],
      flow: null,
      draft: { blockName: '', sensorBlockId: null, travelTarget: null },
    });
  });

  it('entering block creation while a block is edited keeps it and asks nothing', async () => {
    useEditStore.setState({ flow: { kind: 'blockEdit', blockId: 3, boundaries: null }, isSelectionDirty: true });
    await expect(setCreationMode('block')).resolves.toBe(true);
    expect(edit().flow).toEqual({ kind: 'blockCreation', redefining: 3, start: null, boundaries: null });
    expect(useDialogStore.getState().queue).toEqual([]);
  });

  it('derives the selection from the selected tracks', async () => {
    await toggleTrackSelection(7);
    expect(edit().selection).toEqual({ type: 'track', id: 7 });
    await toggleTrackSelection(9);
    expect(edit()).toMatchObject({ selection: null, selectedTrackIds: [7, 9] });
    await toggleTrackSelection(7);
    expect(edit().selection).toEqual({ type: 'track', id: 9 });
    await toggleTrackSelection(9);
    expect(edit()).toMatchObject({ selection: null, selectedTrackIds: [] });

    flexDragInProgressRef.current = true;
    await expect(toggleTrackSelection(1)).resolves.toBe(false);
    expect(edit().selectedTrackIds).toEqual([]);
  });

  it('selecting scenery clears the tracks; a scenery tool shows the scenery', async () => {
    await setTrackSelection([1, 2]);
    await setScenerySelection([5]);
    expect(edit()).toMatchObject({ selection: { type: 'scenery', id: 5 }, selectedTrackIds: [] });
    useEditStore.setState({ isSceneryShown: false });
    await setSceneryTool('tree');
    expect(edit()).toMatchObject({ sceneryTool: 'tree', selection: null, selectedSceneryIds: [], isSceneryShown: true });
  });

  it('selecting tracks or scenery leaves the other lists as they were when they are empty already', async () => {
    const { selectedSceneryIds, selectedStructures } = edit();
    await setTrackSelection([1, 2]);
    expect(edit().selectedSceneryIds).toBe(selectedSceneryIds);
    expect(edit().selectedStructures).toBe(selectedStructures);
    await setTrackSelection([]);
    const { selectedTrackIds } = edit();
    await setScenerySelection([5]);
    expect(edit().selectedTrackIds).toBe(selectedTrackIds);
    expect(edit().selectedStructures).toBe(selectedStructures);
    // Lists with something in them are emptied.
    useEditStore.setState({ selectedStructures: [{ key: 's1' } as never] });
    await setTrackSelection([3]);
    expect(edit()).toMatchObject({ selectedSceneryIds: [], selectedStructures: [] });
  });

  it('hiding the scenery drops a scenery selection', async () => {
    await setScenerySelection([5, 6]);
    await setSceneryShown(false);
    expect(edit()).toMatchObject({ selectedSceneryIds: [], isSceneryShown: false });
  });

  it('cancelling resets the flows and proposes the default sensor address', async () => {
    projectStore.applyUpdate('infra.sensors.entities.1', { id: 1, address: { type: 'Zeno', node: 1, pin: 1 } });
    useEditStore.setState({
      flow: { kind: 'sensorCreation', redefining: null, start: null, boundaries: null },
      draft: { ...initialDraft(), sensorInverted: true },
    });
    await expect(cancelEdition()).resolves.toBe(true);
    expect(edit()).toMatchObject({
      flow: null,
      draft: { sensorInverted: false, sensorAddress: { type: 'Zeno', node: 0, pin: 0 } },
    });
  });
});

// One row per flow kind, typed over every kind: a new kind does not compile
// until it has its row here.
const position = { track_id: 1, path_id: 2, abscissa: 3 };
// `creationOff`: what switching the creation mode off leaves ('same': the flow is no creation).
const FLOWS: Record<FlowKind, { flow: EditFlow; creationMode: string | null; creationOff: EditFlow | null | 'same' }> = {
  locomotiveCreation: {
    flow: { kind: 'locomotiveCreation', placement: { forward: false } },
    creationMode: 'locomotive',
    creationOff: null,
  },
  blockCreation: {
    flow: { kind: 'blockCreation', redefining: 4, start: { track: 1, port: 0 }, boundaries: null },
    creationMode: 'block',
    creationOff: { kind: 'blockEdit', blockId: 4, boundaries: null },
  },
  sensorCreation: {
    flow: { kind: 'sensorCreation', redefining: null, start: position, boundaries: null },
    creationMode: 'sensor',
    creationOff: null,
  },
  travelRequestCreation: {
    flow: { kind: 'travelRequestCreation', picking: { hovered: { block_id: 1, side: 'Start' } } },
    creationMode: 'travelRequest',
    creationOff: null,
  },
  creation: { flow: { kind: 'creation', mode: 'project' }, creationMode: 'project', creationOff: null },
  blockEdit: {
    flow: { kind: 'blockEdit', blockId: 2, boundaries: { from: { track: 1, port: 0 }, to: { track: 2, port: 1 } } },
    creationMode: null,
    creationOff: 'same',
  },
  sensorEdit: { flow: { kind: 'sensorEdit', sensorId: 5, boundaries: null }, creationMode: null, creationOff: 'same' },
  locoPlacement: { flow: { kind: 'locoPlacement', forward: true }, creationMode: null, creationOff: 'same' },
  locoAssignment: {
    flow: { kind: 'locoAssignment', locoId: 8, forward: true, hovered: null },
    creationMode: null,
    creationOff: 'same',
  },
};

const rows = Object.entries(FLOWS).map(([kind, row]) => ({
  kind,
  ...row,
  creationOff: row.creationOff === 'same' ? row.flow : row.creationOff,
}));

describe('clearing the selection', () => {
  const open = {
    none: {},
    track: { selection: { type: 'track' as const, id: 7 }, selectedTrackIds: [7] },
    scenery: { selection: { type: 'scenery' as const, id: 3 }, selectedSceneryIds: [3], boxPreviewTrackIds: [1, 2] },
    structures: { selectedStructures: [{ kind: 'bridge', id: 4 }] as never, isSelectionDirty: false },
  };
  it.each(Object.entries(open))('%s: the state reads as a full reset, and the fields already reset keep their objects', async (_, fields) => {
    useEditStore.setState(fields);
    const before = edit();
    await expect(clearSelection()).resolves.toBe(true);
    const after = edit();
    // The same as the reset written over the whole of it.
    expect(after).toEqual({ ...before, ...initialInteraction(after.draft.sensorAddress) });
    for (const key of ['selectedTrackIds', 'boxPreviewTrackIds', 'selectedSceneryIds', 'selectedStructures'] as const) {
      if (before[key].length === 0) expect(after[key], key).toBe(before[key]);
      else expect(after[key], key).toEqual([]);
    }
  });

  it.each(Object.entries(open))('%s, dirty: dropped without asking, in one change, to what a clear gives once its discard is confirmed', async (_, fields) => {
    useEditStore.setState({ ...fields, isSelectionDirty: true });
    const start = edit();
    let changes = 0;
    const stop = useEditStore.subscribe(() => (changes += 1));
    await dropSelection();
    stop();
    expect(currentDialog()).toBeUndefined();
    expect(changes).toBe(1);
    const dropped = edit();
    useEditStore.setState(start, true);
    const cleared = clearSelection();
    await answer(true);
    await expect(cleared).resolves.toBe(true);
    expect(dropped).toEqual(edit());
  });

  it('keeps only what reads the same, an entry at a time', () => {
    const list = [1];
    const draft = { a: 1, b: list };
    expect(changedFields({ n: [], d: draft, s: 'x' }, { n: [], d: { a: 1, b: list }, s: 'x' })).toEqual({});
    expect(changedFields({ n: [2], d: draft, s: 'x' }, { n: [], d: { a: 1, b: [1] }, s: 'y' })).toEqual({ n: [], d: { a: 1, b: [1] }, s: 'y' });
    expect(changedFields<{ v: unknown }>({ v: {} }, { v: [] })).toEqual({ v: [] });
    expect(changedFields<{ v: unknown }>({ v: { a: 1 } }, { v: { a: 1, b: undefined } })).toEqual({ v: { a: 1, b: undefined } });
  });
});

describe('ending flows', () => {
  it.each(rows)('$kind: names its creation mode', ({ flow, creationMode }) => {
    expect(creationModeOf(flow)).toBe(creationMode);
  });

  it.each(rows)('$kind: clearing the selection ends it, and so does cancelling', async ({ flow }) => {
    useEditStore.setState({ flow });
    await expect(clearSelection()).resolves.toBe(true);
    expect(edit().flow).toBeNull();
    useEditStore.setState({ flow });
    await expect(cancelEdition()).resolves.toBe(true);
    expect(edit().flow).toBeNull();
  });

  it.each(rows)('$kind: selecting an item ends it', async ({ flow }) => {
    useEditStore.setState({ flow });
    await setSelection({ type: 'block', id: 9 });
    expect(edit().flow).toBeNull();
  });

  it.each(rows)('$kind: switching the creation mode off or selecting tracks', async ({ flow, creationOff }) => {
    useEditStore.setState({ flow });
    await setCreationMode(null);
    expect(edit().flow).toEqual(creationOff);
    useEditStore.setState({ flow });
    await setTrackSelection([3]);
    expect(edit().flow).toEqual(creationOff);
  });

  it.each(rows)('$kind: another creation mode replaces it', async ({ flow }) => {
    useEditStore.setState({ flow });
    await setCreationMode('travelRequest');
    expect(edit().flow).toEqual({ kind: 'travelRequestCreation', picking: null });
  });

  it('changes a flow\'s data only while that flow is open', () => {
    setAssigningLocoId(3);
    expect(updateFlow('locoPlacement', { forward: false })).toBe(false);
    expect(updateFlow('locoAssignment', { forward: false })).toBe(true);
    expect(edit().flow).toEqual({ kind: 'locoAssignment', locoId: 3, forward: false, hovered: null });
    useEditStore.setState({ flow: { kind: 'locoPlacement', forward: true } });
    setAssigningLocoId(null);
    expect(edit().flow?.kind).toBe('locoPlacement');
    endFlow();
    expect(edit().flow).toBeNull();
  });
});

describe('flexible path edit', () => {
  it('cancelling a dirty edit puts the path back, then each parted joint once', async () => {
    // The mirror lists every joint both ways.
    const both = (a: { track: number; port: number }, b: { track: number; port: number }) => [
      [a, b],
      [b, a],
    ];
    projectStore.applyUpdate('infra.connections', [
      ...both({ track: 5, port: 0 }, { track: 6, port: 1 }),
      ...both({ track: 7, port: 0 }, { track: 8, port: 0 }),
      ...both({ track: 9, port: 2 }, { track: 5, port: 1 }),
    ]);
    await setSelection({ type: 'track', id: 5 });
    startFlexPathEditing(5, [{ position: { x: 0, y: 0 } }]);
    // The drag parted both ends; the first was joined again since.
    projectStore.applyUpdate('infra.connections', [
      ...both({ track: 6, port: 1 }, { track: 5, port: 0 }),
      ...both({ track: 7, port: 0 }, { track: 8, port: 0 }),
    ]);
    setSelectionDirty(true);
    const pending = setSelection({ type: 'block', id: 1 });
    await answer(true);
    await pending;
    expect(mock.calls).toEqual([
      { command: 'update_flexible_track_path', args: { id: 5, path: [{ position: { x: 0, y: 0 } }], commit: false } },
      { command: 'connect_ports', args: { a: { track: 9, port: 2 }, b: { track: 5, port: 1 } } },
    ]);
    expect(edit().pathEdit).toBeNull();
  });
});

describe('modes', () => {
  it('leaving Auto with two active travels asks once with count 2; refusing sends nothing', async () => {
    useEditStore.setState({ appMode: 'Auto' });
    projectStore.applyUpdate('travels.active.entities', { '1': { id: 1 }, '2': { id: 2 } });
    const pending = setAppMode('Manual');
    const dialog = await answer(false);
    expect(dialog).toMatchObject({ title: 'travel.leave_auto.title', params: { count: 2 }, tone: 'warning' });
    await expect(pending).resolves.toBe(false);
    expect(edit().appMode).toBe('Auto');
    expect(mock.calls).toEqual([]);
    expect(useDialogStore.getState().queue).toEqual([]);
  });

  it('entering Edit in Normal mode counts the running trains without a travel', async () => {
    useEditStore.setState({ appMode: 'Manual', execMode: 'Normal' });
    projectStore.applyUpdates([
      { path: 'locomotives.entities', value: { '1': { id: 1, target_speed: 40 }, '2': { id: 2, target_speed: 0 }, '3': { id: 3, target_speed: -10 } } },
      {
        path: 'trains.entities',
        value: {
          '1': { id: 1, composition: [{ type: 'Wagon' }, { type: 'Locomotive', id: 1 }] },
          '2': { id: 2, composition: [{ type: 'Locomotive', id: 2 }] },
          '3': { id: 3, composition: [{ type: 'Locomotive', id: 3 }] },
        },
      },
      { path: 'travels.active.entities.3', value: { id: 9 } },
    ]);
    const pending = setAppMode('Edit');
    const dialog = await answer(true);
    expect(dialog).toMatchObject({ title: 'train.edit_stops_running.title', params: { count: 1 } });
    await expect(pending).resolves.toBe(true);
    await flushPromises();
    expect(edit().appMode).toBe('Edit');
    expect(mock.calls).toEqual([{ command: 'set_interaction_mode', args: { mode: 'Edit' } }]);
  });

  it('a failed set_interaction_mode is not shown', async () => {
    mock.fail('set_interaction_mode', 'refused');
    await expect(setAppMode('Manual')).resolves.toBe(true);
    await flushPromises();
    expect(edit().appMode).toBe('Manual');
    expect(useDialogStore.getState().queue).toEqual([]);
  });

  it('a failed execution mode change puts the previous mode back and says why', async () => {
    mock.fail('set_execution_mode', { key: 'errors.station', params: {} });
    const pending = setExecMode('Normal');
    await flushPromises();
    expect(edit().execMode).toBe('Simulation');
    const dialog = await answer(true);
    expect(dialog).toMatchObject({
      kind: 'alert',
      title: 'dialog.exec_mode_failed.title',
      message: { key: 'errors.station', params: {} },
      tone: 'warning',
    });
    await expect(pending).resolves.toBe(false);
  });

  it('the server leaving Edit clears the selection without a command', async () => {
    await setSelection({ type: 'track', id: 1 });
    syncAppModeFromServer('Manual');
    await flushPromises();
    expect(edit()).toMatchObject({ appMode: 'Manual', selection: null });
    expect(mock.calls).toEqual([]);
  });
});
