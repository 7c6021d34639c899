// The log console's placement as the user and the View menu change it: every
// change of the visible flag (and its first value at start) is told to the
// back end, whose menu shows it.

import { invoke } from '../bridge';
import { storeConsoleHeight, storeConsoleVisible, useConsoleStore } from '../stores/consoleStore';
import { subscribe } from './events';

export function setConsoleVisible(visible: boolean, always = false): void {
  if (!always && useConsoleStore.getState().visible === visible) return;
  storeConsoleVisible(visible);
  invoke('sync_console_visibility', { visible }).catch((error) => console.error('telling the console state failed', error));
}

export function setConsoleHeight(height: number): void {
  storeConsoleHeight(height);
}

/** Sends the stored flag once and follows the menu's "toggle-console"; returns the function that stops. */
export function followConsoleVisibility(): () => void {
  setConsoleVisible(useConsoleStore.getState().visible, true);
  return subscribe('toggle-console', ({ payload }) => setConsoleVisible(payload === true));
}

/** Reads the back end's log ring; a failed read leaves the entries received by events. */
export async function readLogHistory(): Promise<unknown[]> {
  try {
    const history = await invoke('get_log_history');
    return Array.isArray(history) ? history : [];
  } catch (error) {
    console.error('reading the log failed', error);
    return [];
  }
}
