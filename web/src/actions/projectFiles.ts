// The page's side of the project files and the native menu: new, open, open
// example, save, save as, undo and redo, the close request, the dialogs after a
// load and at start, and the window shortcuts. The back end does the work; the
// page asks the user and calls the commands.

import i18next from 'i18next';
import { invoke, openFileDialog, saveFileDialog } from '../bridge';
import type { ConnectivityIssue, SkippedTrack } from '../bridge/types';
import { alert, ask, confirm } from '../stores/dialogStore';
import { projectStore } from '../stores/projectStore';
import { setSidebarCollapsed, useSidebarStore } from '../stores/sidebarStore';
import {
  PROJECT_FILE_FILTER,
  isTextEntry,
  loadErrorText,
  projectFileName,
  recoveryParams,
  windowShortcutOf,
  skippedTrackParams,
  type RecoveryRecord,
  type Shortcut,
} from '../lib/projectFiles';
import { greetNewProject } from './assistant';
import { connectivityOffer } from './connectivity';
import { projectPathChanged } from './projectKey';
import { clearSelection, setIsEditMode } from './edit';
import { subscribe } from './events';
import { fetchState } from './mirror';
import { printActions } from './printing';
import { registerAction } from './registry';

/** One close question at a time; one undo or redo at a time. */
const flags = { closing: false, history: false, recoveryAsked: false };

/** For tests: the flags as a fresh page has them. */
export function resetProjectFileFlags(): void {
  flags.closing = false;
  flags.history = false;
  flags.recoveryAsked = false;
}

// --- questions and alerts ---------------------------------------------------------

/**
 * Asks before the open project's unsaved changes are lost. Resolves true when
 * the action may go on. A dirty state that cannot be read counts as dirty.
 */
export async function unsavedProjectQuestion(): Promise<boolean> {
  let dirty = true;
  try {
    dirty = (await invoke('is_project_dirty')) !== false;
  } catch (error) {
    console.error('reading the unsaved state failed', error);
  }
  if (!dirty) return true;
  return confirm({
    title: 'dialog.unsaved_project.title',
    message: 'dialog.unsaved_project.message',
    tone: 'danger',
    confirmLabel: 'dialog.unsaved_project.ok_label',
  });
}

/** "Could not be opened": the path (or example name), the error, and at start the blank-project line. */
export function openFailedAlert(path: string, error: unknown, atStart = false): Promise<void> {
  return alert({
    title: 'dialog.project_open_failed.title',
    literal: path,
    message: 'dialog.project_open_failed.error',
    params: { error: loadErrorText(error) },
    tone: 'warning',
    note: atStart ? 'dialog.project_open_failed.blank_project' : undefined,
  });
}

/** A save that failed must never look like a save. */
function saveFailedAlert(error: unknown): Promise<void> {
  console.error('saving the project failed', error);
  return alert({
    title: 'dialog.project_save_failed.title',
    message: 'dialog.project_open_failed.error',
    params: { error: loadErrorText(error) },
    tone: 'warning',
  });
}

export function handleSkippedTracks(list: readonly SkippedTrack[] | null | undefined): void {
  if (!Array.isArray(list) || list.length === 0) return;
  const params = skippedTrackParams(list);
  void alert({
    title: 'dialog.unknown_track_refs.title',
    message: 'dialog.unknown_track_refs.message',
    params,
    tone: 'warning',
  });
}

type RepairContext = 'load' | 'menu';

function repairQuestion(count: number, context: RepairContext): Promise<boolean> {
  return confirm({
    title: 'dialog.connectivity_issues.title',
    message: context === 'load' ? 'dialog.connectivity_issues.message_load' : 'dialog.connectivity_issues.message_menu',
    params: { count },
    tone: 'warning',
    confirmLabel: 'dialog.connectivity_issues.repair',
    cancelLabel: context === 'load' ? 'dialog.connectivity_issues.ignore' : undefined,
  });
}

/** Repairs the stale links, refreshes the mirrored issues and says how many points were mended. */
export async function applyFix(): Promise<void> {
  try {
    const repaired = await invoke('apply_infrastructure_fix');
    const issues = await invoke('audit_infrastructure');
    projectStore.applyUpdate('infra.connectivityIssues', Array.isArray(issues) ? issues : []);
    if (typeof repaired === 'number' && repaired > 0) {
      void alert({ title: 'dialog.connectivity_fixed.title', message: '', params: { count: repaired } });
    }
  } catch (error) {
    console.error('repairing the connections failed', error);
  }
}

export async function handleConnectivityIssues(issues: readonly unknown[] | null | undefined, context: RepairContext = 'load'): Promise<void> {
  if (!Array.isArray(issues) || issues.length === 0) return;
  if (await repairQuestion(issues.length, context)) await applyFix();
}

/** The menu's "repair connections": an audit, then the question or the all-clear. */
export async function requestFixConnectivity(): Promise<void> {
  let issues: ConnectivityIssue[];
  try {
    issues = (await invoke('audit_infrastructure')) ?? [];
  } catch (error) {
    console.error('auditing the connections failed', error);
    return;
  }
  if (issues.length === 0) await alert({ title: 'dialog.connectivity_ok.title', message: '' });
  else await handleConnectivityIssues(issues, 'menu');
}

/** After a load the page started: the selection goes, unknown pieces are reported, then the repair is offered. */
export async function afterLoad(issues: readonly ConnectivityIssue[] | null | undefined): Promise<void> {
  await clearSelection();
  try {
    handleSkippedTracks(await invoke('get_skipped_tracks'));
  } catch (error) {
    console.error('reading the skipped tracks failed', error);
  }
  await handleConnectivityIssues(issues ?? [], 'load');
}

// --- file actions -------------------------------------------------------------------

/** The file the save dialog starts from: the project's file, else its name as a file name. */
async function saveDialogDefault(current: string | null): Promise<string> {
  if (current) return current;
  let name = '';
  try {
    name = (await invoke('get_project_metadata')).name ?? '';
  } catch (error) {
    console.error('reading the project name failed', error);
  }
  return projectFileName(name, i18next.t('window.untitled'));
}

export function saveProjectAs(): Promise<boolean> {
  return saveAs(undefined);
}

/** Save as, from the project's file (`current`) when the caller has read it already. */
async function saveAs(known: string | null | undefined): Promise<boolean> {
  try {
    const current = known === undefined ? await invoke('get_current_project_path') : known;
    const path = await saveFileDialog({
      title: i18next.t('overview.save_project_tt'),
      filters: [PROJECT_FILE_FILTER],
      defaultPath: await saveDialogDefault(current),
    });
    if (!path) return false;
    await invoke('save_project', { path });
    projectPathChanged();
    return true;
  } catch (error) {
    await saveFailedAlert(error);
    return false;
  }
}

/**
 * Saves to the project's file. A project without one goes straight to the
 * save dialog: the back end would only refuse it with PATH_REQUIRED, which is
 * still honoured should the file be forgotten in between (a new project).
 */
export async function saveProject(): Promise<boolean> {
  try {
    const current = await invoke('get_current_project_path');
    if (!current) return saveAs(null);
    await invoke('save_project', { path: null });
    return true;
  } catch (error) {
    if (error === 'PATH_REQUIRED') return saveProjectAs();
    await saveFailedAlert(error);
    return false;
  }
}

/** A load or example the page starts: the after-load steps make its one repair offer. */
async function pageLoad(read: () => Promise<ConnectivityIssue[]>, shownAs: string): Promise<boolean> {
  connectivityOffer.pageLoadStarting();
  let issues: ConnectivityIssue[];
  try {
    issues = await read();
  } catch (error) {
    connectivityOffer.pageLoadFailed();
    console.error('opening the project failed', error);
    await openFailedAlert(shownAs, error);
    return false;
  }
  await afterLoad(issues);
  return true;
}

export async function loadProject(path?: string | null, skipConfirm = false): Promise<boolean> {
  if (!skipConfirm && !(await unsavedProjectQuestion())) return false;
  let target: string | string[] | null = path ?? null;
  if (!target) {
    try {
      target = await openFileDialog({ filters: [PROJECT_FILE_FILTER], multiple: false });
    } catch (error) {
      console.error('the open dialog failed', error);
      return false;
    }
  }
  if (Array.isArray(target)) target = target[0] ?? null;
  if (!target) return false;
  const chosen = target;
  return pageLoad(() => invoke('load_project', { path: chosen }), chosen);
}

export async function openExample(name: string): Promise<boolean> {
  if (!(await unsavedProjectQuestion())) return false;
  return pageLoad(() => invoke('open_example', { name }), name);
}

export async function newProject(skipConfirm = false): Promise<boolean> {
  if (!skipConfirm && !(await unsavedProjectQuestion())) return false;
  try {
    await invoke('new_project');
  } catch (error) {
    console.error('creating a new project failed', error);
    return false;
  }
  await clearSelection();
  setIsEditMode(true);
  greetNewProject();
  return true;
}

export async function clearRecentProjects(): Promise<void> {
  try {
    await invoke('clear_recent_projects');
  } catch (error) {
    console.error('clearing the recent projects failed', error);
  }
}

/** Undo or redo; one at a time, a press while one is in flight is dropped. */
export async function stepHistory(direction: 'undo' | 'redo'): Promise<boolean> {
  if (flags.history) return false;
  flags.history = true;
  try {
    const changed = await invoke(direction);
    if (changed === true) await fetchState();
    return changed === true;
  } catch (error) {
    console.error(`${direction} failed`, error);
    return false;
  } finally {
    flags.history = false;
  }
}

/** The menu's select all: the text of a focused field, else the view's selection. */
export function selectAll(doc: Document = document): void {
  const focused = doc.activeElement;
  if (focused && isTextEntry(focused)) {
    if (focused instanceof HTMLInputElement || focused instanceof HTMLTextAreaElement) focused.select();
    else if ((focused as HTMLElement).isContentEditable) {
      const range = doc.createRange();
      range.selectNodeContents(focused);
      const selection = doc.getSelection();
      selection?.removeAllRanges();
      selection?.addRange(range);
    }
    return;
  }
  doc.defaultView?.dispatchEvent(new Event('app:select-all'));
}

// --- closing --------------------------------------------------------------------------

/**
 * The back end's "request-close": acknowledged at once; then, unless a question
 * is already open, the window closes when the project is clean or the user
 * agrees to lose the changes.
 */
export async function handleCloseRequest(id: unknown): Promise<void> {
  if (typeof id === 'number') invoke('acknowledge_close_request', { id }).catch((error) => console.error('acknowledging the close failed', error));
  if (flags.closing) return;
  flags.closing = true;
  try {
    if (await unsavedProjectQuestion()) await invoke('close_window');
  } catch (error) {
    console.error('closing the window failed', error);
  } finally {
    flags.closing = false;
  }
}

// --- start-up ---------------------------------------------------------------------------

function isRecovery(value: unknown): value is RecoveryRecord {
  return value !== null && typeof value === 'object';
}

/**
 * Offers the copy a crashed run left. Only the discard button discards it:
 * Escape or a click outside leave it for the next start.
 */
async function offerRecovery(): Promise<void> {
  if (flags.recoveryAsked) return;
  flags.recoveryAsked = true;
  let info: unknown;
  try {
    info = await invoke('get_recovery');
  } catch (error) {
    console.error('reading the recovery copy failed', error);
    return;
  }
  if (!isRecovery(info)) return;
  const answer = await ask({
    title: 'dialog.recovery.title',
    message: 'dialog.recovery.message',
    params: recoveryParams(info, i18next.language || 'en', (key) => i18next.t(key)),
    confirmLabel: 'dialog.recovery.restore',
    cancelLabel: 'dialog.recovery.discard',
  });
  try {
    if (answer === 'confirm') await invoke('restore_recovery');
    else if (answer === 'cancel') await invoke('discard_recovery');
  } catch (error) {
    console.error('answering the recovery failed', error);
  }
}

/** Once when the page starts: a failed reopen or removed unknown tracks, then the recovery offer. */
export async function startupDialogs(): Promise<void> {
  let reopen: [string, string] | null = null;
  try {
    reopen = await invoke('get_auto_reopen_error');
  } catch (error) {
    console.error('reading the reopen error failed', error);
  }
  if (Array.isArray(reopen) && reopen.length >= 2) {
    void openFailedAlert(String(reopen[0]), String(reopen[1]), true);
  } else {
    try {
      handleSkippedTracks(await invoke('get_skipped_tracks'));
    } catch (error) {
      console.error('reading the skipped tracks failed', error);
    }
  }
  await offerRecovery();
}

// --- actions, menu events and shortcuts --------------------------------------------------

export const fileActions = {
  newProject: registerAction({ name: 'new_project', perform: () => newProject(), keys: ['Mod+N'] }),
  openProject: registerAction({ name: 'open_project', perform: () => loadProject(), keys: ['Mod+O'] }),
  saveProject: registerAction({ name: 'save_project', perform: saveProject, keys: ['Mod+S'] }),
  saveProjectAs: registerAction({ name: 'save_project_as', perform: saveProjectAs, keys: ['Mod+Shift+S'] }),
  undo: registerAction({ name: 'undo', perform: () => stepHistory('undo'), keys: ['Mod+Z'] }),
  redo: registerAction({ name: 'redo', perform: () => stepHistory('redo'), keys: ['Mod+Shift+Z'] }),
};

const SHORTCUT_ACTIONS: Record<Shortcut, () => unknown> = {
  toggleSidebar: () => setSidebarCollapsed(!useSidebarStore.getState().collapsed),
  undo: () => fileActions.undo.perform(),
  redo: () => fileActions.redo.perform(),
  save: () => fileActions.saveProject.perform(),
  saveAs: () => fileActions.saveProjectAs.perform(),
  open: () => fileActions.openProject.perform(),
  new: () => fileActions.newProject.perform(),
  print: () => printActions.printLayout.perform(),
};

/**
 * The window's shortcuts. Every key the page handles has its default
 * prevented: the desktop window gives keys the page leaves alone to the native
 * menu, whose accelerators would run the action a second time.
 */
export function onShortcutKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const shortcut = windowShortcutOf({
    key: event.key,
    ctrlKey: event.ctrlKey,
    metaKey: event.metaKey,
    shiftKey: event.shiftKey,
    altKey: event.altKey,
    target: event.target,
  });
  if (!shortcut) return;
  event.preventDefault();
  void SHORTCUT_ACTIONS[shortcut]();
}

/** The menu's events and the window's shortcuts; returns the function that stops them. */
export function followProjectFiles(target: Window = window): () => void {
  connectivityOffer.setHandler((issues) => void handleConnectivityIssues(issues, 'load'));
  const stops = [
    subscribe('menu-new', () => void newProject()),
    subscribe('menu-open', () => void loadProject()),
    subscribe('menu-save', () => void saveProject()),
    subscribe('menu-save-as', () => void saveProjectAs()),
    subscribe('menu-open-path', ({ payload }) => {
      if (typeof payload === 'string' && payload !== '') void loadProject(payload);
    }),
    subscribe('menu-open-example', ({ payload }) => {
      if (typeof payload === 'string' && payload !== '') void openExample(payload);
    }),
    subscribe('menu-clear-recents', () => void clearRecentProjects()),
    subscribe('menu-undo', () => void stepHistory('undo')),
    subscribe('menu-redo', () => void stepHistory('redo')),
    subscribe('menu-select-all', () => selectAll()),
    subscribe('request-fix-connectivity', () => void requestFixConnectivity()),
    subscribe('request-close', ({ payload }) => void handleCloseRequest(payload)),
    subscribe('menu-print-layout', () => printActions.printLayout.perform()),
    subscribe('menu-bill-of-materials', () => printActions.billOfMaterials.perform()),
  ];
  target.addEventListener('keydown', onShortcutKey);
  return () => {
    stops.forEach((stop) => stop());
    target.removeEventListener('keydown', onShortcutKey);
    connectivityOffer.setHandler(null);
  };
}
