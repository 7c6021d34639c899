// Refusals the real back end does not give from the page: a sensor refused
// after its block was made, and a track that cannot be deleted.

import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { answerDialog, currentDialog } from '../stores/dialogStore';
import { useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
import { createBlock } from './blocks';
import { deleteTrack } from './trackProperties';

afterEach(() => {
  setTransport(null);
  useErrorStore.setState({ error: null });
  useEditStore.setState({ flow: null, selection: null, isSelectionDirty: false });
});

/** Waits for the dialog the action asks. */
async function untilDialog(): Promise<NonNullable<ReturnType<typeof currentDialog>>> {
  for (let i = 0; i < 50 && !currentDialog(); i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
  return currentDialog()!;
}

const sensor = {
  sensor: { from: { track_id: 4, path_id: 9, abscissa: 0 }, to: { track_id: 4, path_id: 9, abscissa: 10 }, end: 'start' as const },
  address: { type: 'S88' as const, module: 1, port: 2 },
  isInverted: false,
};

describe('refusals', () => {
  it('a sensor refused after its block: the message names it, the block stays and is edited next', async () => {
    const mock = new MockTransport().on('create_block', 7).fail('create_sensor', 'Sensor overlaps sensor 3');
    setTransport(mock);
    useEditStore.setState({ flow: { kind: 'blockCreation', redefining: null, start: null, boundaries: { from: { track: 4, port: 1 }, to: { track: 4, port: 2 } } } });
    const created = createBlock({ name: 'East', from: { track: 4, port: 1 }, to: { track: 4, port: 2 }, sensors: [sensor] });
    const dialog = await untilDialog();
    expect(dialog).toMatchObject({ kind: 'alert', title: 'block.sensor_failed', message: 'Sensor overlaps sensor 3' });
    answerDialog(dialog.id, true);
    await expect(created).resolves.toBe(false);
    expect(mock.calls.map((c) => c.command)).toEqual(['create_block', 'create_sensor']);
    expect(mock.calls[1].args).toMatchObject({ blockId: 7 });
    // The panel goes on with the created block: its next save edits it.
    expect(useEditStore.getState().flow).toEqual({ kind: 'blockEdit', blockId: 7, boundaries: null });
  });

  it('a track the back end will not delete shows in the error toast', async () => {
    setTransport(new MockTransport().fail('delete_track_instance', 'Track 5 not found'));
    const deleted = deleteTrack(5);
    const dialog = await untilDialog();
    expect(dialog).toMatchObject({ kind: 'confirm', title: 'track.delete_title' });
    answerDialog(dialog.id, true);
    await expect(deleted).resolves.toBe(false);
    expect(useErrorStore.getState().error).toEqual({ key: 'errors.delete_track', params: { message: 'Track 5 not found' } });
  });
});
