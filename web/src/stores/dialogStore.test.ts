import { beforeEach, describe, expect, it } from 'vitest';
import { flushPromises } from '../bridge/mock';
import { alert, answerDialog, confirm, confirmDelete, currentDialog, useDialogStore } from './dialogStore';

beforeEach(() => useDialogStore.setState({ queue: [] }));

describe('dialog queue', () => {
  it('answers requests one at a time, in the order asked, each with its own answer', async () => {
    const first = confirm({ title: 'a', message: 'm' });
    const second = confirmDelete('b');
    const third = alert({ title: 'c', message: 'm' });
    expect(useDialogStore.getState().queue.map((d) => d.title)).toEqual(['a', 'b', 'c']);
    expect(currentDialog()).toMatchObject({ title: 'a', tone: 'neutral', kind: 'confirm' });

    answerDialog(currentDialog()!.id, false);
    expect(currentDialog()).toMatchObject({
      title: 'b',
      message: 'dialog.undo_hint',
      tone: 'danger',
      confirmLabel: 'common.delete',
      cancelLabel: 'common.cancel',
    });
    answerDialog(currentDialog()!.id, true);
    answerDialog(currentDialog()!.id, true);
    await flushPromises();
    await expect(first).resolves.toBe(false);
    await expect(second).resolves.toBe(true);
    await expect(third).resolves.toBeUndefined();
    expect(useDialogStore.getState().queue).toEqual([]);
  });

  it('ignores an answer to a dialog that is no longer waiting', () => {
    void confirm({ title: 'a', message: 'm' });
    const { id } = currentDialog()!;
    answerDialog(id, true);
    expect(() => answerDialog(id, false)).not.toThrow();
  });
});
