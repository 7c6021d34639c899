// The level view follows the project shown (its choices are read per project)
// and the View menu's level picker item; the menu's check mark follows the
// picker in turn.

import { invoke } from '../bridge';
import { projectStorageKey } from '../lib/projectKey';
import { followLevelViewKey, LEVEL_VIEW_PREFIX, setLevelPickerShown } from '../stores/levelView';
import { subscribe } from './events';
import { subscribeProjectIdentity } from './projectKey';

export function followLevelView(): () => void {
  const stopIdentity = subscribeProjectIdentity(({ id, path, reason }) => followLevelViewKey(projectStorageKey(LEVEL_VIEW_PREFIX, id, path), reason));
  const stopMenu = subscribe('toggle-level-picker', ({ payload }) => setLevelPickerShown(payload === true));
  return () => {
    stopIdentity();
    stopMenu();
  };
}

/** Tells the back end whether the picker shows, for the View menu's check mark; a failure is ignored. */
export function syncLevelPickerVisibility(visible: boolean): void {
  invoke('sync_level_picker_visibility', { visible }).catch(() => {});
}
