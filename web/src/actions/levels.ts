// Levels and track heights: adding a level (from the picker), saving and
// deleting one (from its panel), and the height tools of a track selection.

import i18next from 'i18next';
import { invoke } from '../bridge';
import type { LengthUnit, Scale } from '../bridge/types';
import { levelsToAdd } from '../lib/levels';
import { actionFailure } from '../lib/messages';
import { levelsOf } from '../scene/visibleTracks';
import { selectCreationMode, useEditStore } from '../stores/editStore';
import { showError } from '../stores/errorStore';
import { setLevelPickerShown, setWorkingLevelId } from '../stores/levelView';
import { projectStore } from '../stores/projectStore';
import { setSelection } from './edit';

/** Adds a level above the others (the ground first in a project without any), makes it the working level and selects it. */
export async function addLevel(): Promise<number | null> {
  const levels = levelsOf(projectStore.store.getState().infra.levels);
  const metadata = useEditStore.getState().projectMetadata;
  const steps = levelsToAdd(levels, metadata?.scale as Scale | undefined, metadata?.unit as LengthUnit | undefined, (key, params) => i18next.t(key, params));
  let id: number | null = null;
  try {
    for (const step of steps) id = await invoke('create_level', step);
  } catch (error) {
    showError(actionFailure('create_level', error));
    return null;
  }
  if (id === null) return null;
  setLevelPickerShown(true);
  setWorkingLevelId(id);
  await setSelection({ type: 'level', id });
  return id;
}

/** A click on a level's card: the working level, and the selected one when a level was selected. */
export async function chooseLevel(id: number): Promise<void> {
  const state = useEditStore.getState();
  if (selectCreationMode(state) !== null) return;
  setWorkingLevelId(id);
  if (state.appMode === 'Edit' && state.selection?.type === 'level' && state.selection.id !== id) await setSelection({ type: 'level', id });
}

export async function openLevel(id: number): Promise<void> {
  const state = useEditStore.getState();
  if (state.appMode !== 'Edit' || selectCreationMode(state) !== null) return;
  await setSelection({ type: 'level', id });
}

/** Runs a command; its error (a key or a text) for the form, or null. */
async function attempt(command: () => Promise<unknown>): Promise<unknown> {
  try {
    await command();
    return null;
  } catch (error) {
    return error ?? 'error';
  }
}

export function saveLevel(id: number, name: string, altitude: number): Promise<unknown> {
  return attempt(() => invoke('update_level', { id, name, altitude }));
}

export function tracksOnLevel(id: number): Promise<number[]> {
  return invoke('get_tracks_on_level', { id });
}

export function deleteLevel(id: number, moveTo: number | null): Promise<unknown> {
  return attempt(() => invoke('delete_level', { id, moveTo }));
}

export function layTracksFlat(ids: number[], altitude: number): Promise<unknown> {
  return attempt(() => invoke('set_tracks_altitude', { ids, altitude }));
}

export function createRamp(ids: number[], startAltitude: number, endAltitude: number): Promise<unknown> {
  return attempt(() => invoke('create_ramp', { ids, startAltitude, endAltitude }));
}

export interface RampPlan {
  start: { track: number; port: number };
  end: { track: number; port: number };
  start_altitude: number;
  end_altitude: number;
  length: number;
}

export async function planRamp(ids: number[]): Promise<RampPlan> {
  return (await invoke('plan_ramp', { ids })) as unknown as RampPlan;
}
