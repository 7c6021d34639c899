// A refusal the real back end does not give from the page: a track that
// cannot be deleted.

import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { answerDialog, currentDialog } from '../stores/dialogStore';
import { useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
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

describe('refusals', () => {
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
