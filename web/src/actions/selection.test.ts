// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { initialEditState, useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { deleteSelection, duplicateSelection, selectAll } from './selection';

let mock: MockTransport;

beforeEach(() => {
  mock = new MockTransport();
  setTransport(mock);
  useEditStore.setState(initialEditState());
  useErrorStore.setState({ error: null, serial: 0 });
  projectStore.applyUpdate('infra.tracks.entities', { 1: { id: 1 }, 4: { id: 4 }, 9: { id: 9 } });
  projectStore.applyUpdate('scenery.objects.entities', { 2: { id: 2 }, 3: { id: 3 } });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  setTransport(null);
  vi.restoreAllMocks();
});

const sent = () => mock.calls.map((call) => [call.command, call.args]);

describe('the view shortcuts on the selection', () => {
  it('Delete clears the selection, then deletes each track in turn; a refusal is shown and the others still go', async () => {
    let n = 0;
    mock.on('delete_track_instance', () => {
      n += 1;
      if (n === 2) throw 'track 4 is occupied';
      return null;
    });
    useEditStore.setState({ selectedTrackIds: [1, 4, 9] });
    await deleteSelection();
    expect(sent()).toEqual([
      ['delete_track_instance', { id: 1 }],
      ['delete_track_instance', { id: 4 }],
      ['delete_track_instance', { id: 9 }],
    ]);
    expect(useEditStore.getState().selectedTrackIds).toEqual([]);
    expect(useErrorStore.getState().error).toBe('track 4 is occupied');
  });

  it('Delete with scenery selected removes the objects in one command; nothing outside Edit mode', async () => {
    mock.on('delete_scenery_objects', null);
    useEditStore.setState({ selectedSceneryIds: [2, 3], appMode: 'Manual' });
    await deleteSelection();
    expect(sent()).toEqual([]);
    useEditStore.setState({ appMode: 'Edit' });
    await deleteSelection();
    expect(sent()).toEqual([['delete_scenery_objects', { ids: [2, 3] }]]);
  });

  it('select all takes every track, or every scenery object while scenery is selected', async () => {
    await selectAll();
    expect(useEditStore.getState().selectedTrackIds).toEqual([1, 4, 9]);
    useEditStore.setState({ selectedTrackIds: [], selectedSceneryIds: [2] });
    await selectAll();
    expect(useEditStore.getState().selectedSceneryIds).toEqual([2, 3]);
  });

  it('a duplicate lands 20 mm right and 20 mm down; the copies become the selection', async () => {
    mock.on('duplicate_scenery_objects', [7, 8]);
    useEditStore.setState({ selectedSceneryIds: [2, 3] });
    await duplicateSelection();
    expect(sent()).toEqual([['duplicate_scenery_objects', { ids: [2, 3], offset: { x: 20, y: -20 } }]]);
    expect(useEditStore.getState().selectedSceneryIds).toEqual([7, 8]);
  });
});
