// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import '../i18n';
import { MockTransport, flushPromises } from '../bridge/mock';
import { answerDialog, currentDialog, useDialogStore } from '../stores/dialogStore';
import { initialEditState, useEditStore } from '../stores/editStore';
import { initialMirror, projectStore } from '../stores/projectStore';
import {
  handleCloseRequest,
  loadProject,
  onShortcutKey,
  resetProjectFileFlags,
  saveProject,
  saveProjectAs,
  startupDialogs,
  stepHistory,
} from './projectFiles';

let mock: MockTransport;

async function answer(value: boolean | 'dismiss') {
  await flushPromises();
  const dialog = currentDialog();
  expect(dialog).toBeDefined();
  answerDialog(dialog!.id, value);
  await flushPromises();
  return dialog!;
}

const dirty = (value: boolean) => mock.on('is_project_dirty', value);

beforeEach(() => {
  projectStore.store.setState(initialMirror(), true);
  useEditStore.setState(initialEditState(), true);
  useDialogStore.setState({ queue: [] });
  resetProjectFileFlags();
  mock = new MockTransport().on('acknowledge_close_request', null).on('close_window', null);
  setTransport(mock);
});

afterEach(() => setTransport(null));

describe('close request', () => {
  it('closes a clean project at once, acknowledging first', async () => {
    dirty(false);
    await handleCloseRequest(4);
    expect(mock.calls).toEqual([
      { command: 'acknowledge_close_request', args: { id: 4 } },
      { command: 'is_project_dirty', args: {} },
      { command: 'close_window', args: {} },
    ]);
    expect(currentDialog()).toBeUndefined();
  });

  it.each([
    { name: 'refused', reply: false as const, closes: false },
    { name: 'confirmed', reply: true as const, closes: true },
    { name: 'dismissed', reply: 'dismiss' as const, closes: false },
  ])('asks about a dirty project: $name', async ({ reply, closes }) => {
    dirty(true);
    const closing = handleCloseRequest(1);
    const dialog = await answer(reply);
    await closing;
    expect(dialog).toMatchObject({ title: 'dialog.unsaved_project.title', tone: 'danger', confirmLabel: 'dialog.unsaved_project.ok_label' });
    expect(mock.commands().includes('close_window')).toBe(closes);
  });

  it('only acknowledges a second request while the question is open, and asks again after a refusal', async () => {
    dirty(true);
    const first = handleCloseRequest(1);
    await flushPromises();
    await handleCloseRequest(2);
    expect(mock.commands().filter((c) => c === 'is_project_dirty')).toHaveLength(1);
    expect(useDialogStore.getState().queue).toHaveLength(1);
    await answer(false);
    await first;
    expect(mock.calls.filter((c) => c.command === 'acknowledge_close_request').map((c) => c.args)).toEqual([{ id: 1 }, { id: 2 }]);
    const again = handleCloseRequest(3);
    await answer(true);
    await again;
    expect(mock.commands().filter((c) => c === 'close_window')).toHaveLength(1);
  });

  it('counts an unreadable dirty state as dirty', async () => {
    mock.fail('is_project_dirty', 'broken');
    const closing = handleCloseRequest(1);
    await answer(false);
    await closing;
    expect(mock.commands()).not.toContain('close_window');
  });
});

describe('saving', () => {
  const saves = () => mock.calls.filter((c) => c.command === 'save_project').map((c) => c.args);
  const dialogArgs = () => mock.calls.find((c) => c.command === 'shell:save_file_dialog')?.args;

  it.each([
    { name: 'cancelled', chosen: null, saved: [] },
    { name: 'a path chosen', chosen: '/home/u/layout.fvx', saved: [{ path: '/home/u/layout.fvx' }] },
  ])('a project never saved goes straight to the save dialog, titled, proposing its name: $name', async ({ chosen, saved }) => {
    mock
      .on('save_project', (args: { path: string | null }) => (args.path === null ? Promise.reject('PATH_REQUIRED') : null))
      .on('get_current_project_path', null)
      .on('get_project_metadata', { name: 'Harbour: north/south' })
      .on('shell:save_file_dialog', chosen);
    await saveProject();
    // No refused request first: the back end is not asked to save without a path.
    expect(saves()).toEqual(saved);
    expect(dialogArgs()).toEqual({
      title: 'Save the project',
      filters: [{ name: 'Ferrovanta Project', extensions: ['fvx'] }],
      defaultPath: 'Harbour northsouth.fvx',
    });
    expect(currentDialog()).toBeUndefined();
  });

  it('a project with a file saves there; save as starts from that file', async () => {
    mock.on('get_current_project_path', '/home/u/layout.fvx').on('save_project', null).on('shell:save_file_dialog', null);
    expect(await saveProject()).toBe(true);
    expect(saves()).toEqual([{ path: null }]);
    await saveProjectAs();
    expect(dialogArgs()).toMatchObject({ defaultPath: '/home/u/layout.fvx' });
    expect(mock.commands()).not.toContain('get_project_metadata');
  });

  it('a file forgotten in between: PATH_REQUIRED still leads to the dialog, an unnamed project proposes "Untitled"', async () => {
    let asked = 0;
    mock
      .on('get_current_project_path', () => (asked++ === 0 ? '/home/u/old.fvx' : null))
      .on('save_project', () => Promise.reject('PATH_REQUIRED'))
      .on('get_project_metadata', { name: '' })
      .on('shell:save_file_dialog', null);
    await saveProject();
    expect(dialogArgs()).toMatchObject({ defaultPath: 'Untitled.fvx' });
  });

  it('shows a failed save with its error text', async () => {
    mock.on('get_current_project_path', '/home/u/layout.fvx').fail('save_project', 'Permission denied (os error 13)');
    const saving = saveProject();
    const dialog = await answer(true);
    expect(await saving).toBe(false);
    expect(dialog).toMatchObject({ kind: 'alert', title: 'dialog.project_save_failed.title', params: { error: 'Permission denied (os error 13)' } });
  });
});

describe('loading', () => {
  it('reports a file that cannot be opened with its path and loads nothing else', async () => {
    dirty(false);
    mock.fail('load_project', 'No such file or directory (os error 2)');
    const loading = loadProject('/gone.fvx');
    const dialog = await answer(true);
    expect(await loading).toBe(false);
    expect(dialog).toMatchObject({ title: 'dialog.project_open_failed.title', literal: '/gone.fvx', params: { error: 'No such file or directory (os error 2)' } });
    expect(dialog.note).toBeUndefined();
    expect(mock.commands()).toEqual(['is_project_dirty', 'load_project']);
  });

  it('after a load, reports unknown pieces and then offers the repair of the load reply', async () => {
    dirty(false);
    const issue = { track_id: 1, port_id: 0, suggested_port_id: null };
    mock
      .on('load_project', [issue])
      .on('get_skipped_tracks', [
        { id: 1, vendor: 'Peco', reference: 'X' },
        { id: 2, vendor: 'Peco', reference: 'X' },
      ])
      .on('apply_infrastructure_fix', 1)
      .on('audit_infrastructure', []);
    const loading = loadProject('/a.fvx');
    const unknown = await answer(true);
    const repair = await answer(true);
    await loading;
    expect(unknown).toMatchObject({ title: 'dialog.unknown_track_refs.title', params: { count: 2, references: 'Peco X' } });
    expect(repair).toMatchObject({ title: 'dialog.connectivity_issues.title', message: 'dialog.connectivity_issues.message_load', params: { count: 1 } });
    expect(mock.commands()).toContain('apply_infrastructure_fix');
  });

  it('goes no further when the user keeps the unsaved project', async () => {
    dirty(true);
    const loading = loadProject();
    await answer(false);
    expect(await loading).toBe(false);
    expect(mock.commands()).toEqual(['is_project_dirty']);
  });
});

describe('start-up dialogs', () => {
  it('reports a failed reopen with the blank-project line', async () => {
    mock.on('get_auto_reopen_error', ['/gone.fvx', 'not found']).on('get_recovery', null);
    const starting = startupDialogs();
    const dialog = await answer(true);
    await starting;
    expect(dialog).toMatchObject({ literal: '/gone.fvx', params: { error: 'not found' }, note: 'dialog.project_open_failed.blank_project' });
    expect(mock.commands()).not.toContain('get_skipped_tracks');
  });

  it.each([
    { name: 'restore', reply: true as const, sent: ['restore_recovery'] },
    { name: 'discard', reply: false as const, sent: ['discard_recovery'] },
    { name: 'Escape keeps the copy', reply: 'dismiss' as const, sent: [] },
  ])('recovery: $name', async ({ reply, sent }) => {
    mock
      .on('get_auto_reopen_error', null)
      .on('get_skipped_tracks', [])
      .on('get_recovery', { path: null, name: '', savedAt: 0 })
      .on('restore_recovery', [])
      .on('discard_recovery', null);
    const starting = startupDialogs();
    const dialog = await answer(reply);
    await starting;
    expect(dialog).toMatchObject({ confirmLabel: 'dialog.recovery.restore', cancelLabel: 'dialog.recovery.discard' });
    expect(mock.commands().filter((c) => c.endsWith('_recovery') && c !== 'get_recovery')).toEqual(sent);
    // Asked once while the page stays loaded.
    await startupDialogs();
    expect(mock.commands().filter((c) => c === 'get_recovery')).toHaveLength(1);
  });
});

describe('undo and redo', () => {
  it('drops a press while one is in flight and refetches after a change', async () => {
    let finish: (changed: boolean) => void = () => {};
    mock.on('undo', () => new Promise<boolean>((resolve) => (finish = resolve))).on('redo', false);
    const first = stepHistory('undo');
    expect(await stepHistory('redo')).toBe(false);
    expect(mock.commands()).toEqual(['undo']);
    finish(true);
    await first;
    expect(mock.commands()).toContain('get_all_tracks');
    expect(await stepHistory('redo')).toBe(false);
    expect(mock.commands().filter((c) => c === 'redo')).toHaveLength(1);
  });
});

describe('shortcut keys', () => {
  it('prevents the default of keys it handles, and leaves text fields alone', () => {
    mock.on('undo', false);
    const onWindow = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, cancelable: true });
    onShortcutKey(onWindow);
    expect(onWindow.defaultPrevented).toBe(true);
    expect(mock.commands()).toEqual(['undo']);

    const input = document.createElement('input');
    input.type = 'number';
    document.body.append(input);
    const inField = new KeyboardEvent('keydown', { key: 'z', ctrlKey: true, cancelable: true, bubbles: true });
    let seen: KeyboardEvent | null = null;
    input.addEventListener('keydown', (event) => {
      seen = event;
      onShortcutKey(event);
    });
    input.dispatchEvent(inField);
    expect(seen!.defaultPrevented).toBe(false);
    expect(mock.commands()).toEqual(['undo']);
    input.remove();
  });
});
