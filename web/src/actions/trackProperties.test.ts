// Reading a track's piece, and a refusal the real back end does not give
// from the page: a track that cannot be deleted.

import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport } from '../bridge/mock';
import { answerDialog, currentDialog } from '../stores/dialogStore';
import { useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { deleteTrack, knownPiece, loadPiece } from './trackProperties';

afterEach(() => {
  setTransport(null);
  projectStore.store.setState((state) => ({ infra: { ...state.infra, definitions: undefined, paths: undefined, ports: undefined } }));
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

describe('the piece', () => {
  const definition = { id: 6, vendor: 'G', reference: 'W', label: 'W', track_type: 'Turnout', ports: [3, 4, 5], paths: [2, 3], scale: 'N', series: null };
  const port = (id: number) => ({ id, label: String(id), x: id, y: 0, z: 0, heading: 0 });
  const path = (id: number) => ({ id, from_port: 3, to_port: id + 2, length: 100 });
  const mirror = (ports: number[]) =>
    projectStore.store.setState((state) => ({
      infra: {
        ...state.infra,
        definitions: { 6: definition } as never,
        paths: { '6_2': path(2), '6_3': path(3) } as never,
        ports: Object.fromEntries(ports.map((id) => [String(id), port(id)])) as never,
      },
    }));

  it('comes from the mirrored catalogue at once, with no call, when every part is there', async () => {
    const transport = new MockTransport();
    setTransport(transport);
    mirror([3, 4, 5]);
    expect(knownPiece(6)?.ports.map((p) => p.id)).toEqual([3, 4, 5]);
    await expect(loadPiece(6)).resolves.toMatchObject({ definition: { id: 6 }, paths: [{ id: 2 }, { id: 3 }] });
    expect(transport.calls).toEqual([]);
  });

  it('asks the back end for its ports when the catalogue lacks one', async () => {
    const transport = new MockTransport().on('get_port', ({ id }: { id: number }) => port(id));
    setTransport(transport);
    mirror([3, 4]);
    expect(knownPiece(6)).toBeUndefined();
    expect((await loadPiece(6))?.ports.map((p) => p.id)).toEqual([3, 4, 5]);
    expect(transport.calls.map((call) => call.command)).toEqual(['get_port', 'get_port', 'get_port']);
  });
});
