// What the track panel does: reading the piece, correcting a motor's kind,
// testing a motor, setting a route, saving, putting motors back, deleting.

import { invoke } from '../bridge';
import type { DefinitionPath, DefinitionPort, TrackDefinition } from '../bridge/types';
import { actionFailure } from '../lib/messages';
import { configureArgs, type ActuatorForm, type ConfigureArgs, type TrackCommand } from '../lib/trackProperties';
import { alert, confirm } from '../stores/dialogStore';
import { useEditStore } from '../stores/editStore';
import { showError } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { holdFrames } from '../scene/frameHold';
import { pathKey } from '../scene/trackInstances';
import { dropSelection, finishFlexPathEditing } from './edit';

export interface Piece {
  definition: TrackDefinition;
  ports: DefinitionPort[];
  paths: DefinitionPath[];
}

/** The piece from the mirrored catalogue alone; undefined when a part of it is not there. */
export function knownPiece(definitionId: number): Piece | undefined {
  const infra = projectStore.store.getState().infra;
  const definition = infra.definitions?.[String(definitionId)];
  if (!definition) return undefined;
  const ports = definition.ports.map((id) => infra.ports?.[String(id)]);
  const paths = definition.paths.map((id) => infra.paths?.[pathKey(definition.id, id)]);
  if (!ports.every((port) => !!port) || !paths.every((path) => !!path)) return undefined;
  return { definition, ports: ports as DefinitionPort[], paths: paths as DefinitionPath[] };
}

/** The piece of a track: from the mirrored catalogue when all there, else asked part by part. */
export async function loadPiece(definitionId: number): Promise<Piece | null> {
  const known = knownPiece(definitionId);
  if (known) return known;
  const infra = projectStore.store.getState().infra;
  const definition = infra.definitions?.[String(definitionId)] ?? (await invoke('get_track_definition', { id: definitionId }));
  if (!definition) return null;
  const ports = await Promise.all(definition.ports.map((id) => invoke('get_port', { id })));
  const paths = await Promise.all(
    definition.paths.map((id) => {
      const known = projectStore.store.getState().infra.paths?.[pathKey(definition.id, id)];
      return known ? Promise.resolve(known) : invoke('get_path', { id });
    }),
  );
  return {
    definition,
    ports: ports.filter((port): port is DefinitionPort => !!port),
    paths: paths.filter((path): path is DefinitionPath => !!path),
  };
}

/** Sends a motor's settings without an undo step (kind correction, before a test, putting back). */
export async function configureUncommitted(args: ConfigureArgs): Promise<boolean> {
  try {
    await invoke('configure_actuator', { ...args, commit: false });
    return true;
  } catch (error) {
    console.error('configure_actuator failed', error);
    return false;
  }
}

/** Sends each motor back as it was loaded; failures are only logged. */
export async function putMotorsBack(motors: readonly ActuatorForm[]): Promise<void> {
  for (const motor of motors) await configureUncommitted(configureArgs(motor, false));
}

/** Switches a motor to a position (its test); a refusal shows in the error banner. */
export async function testActuator(id: number, state: string): Promise<void> {
  try {
    await invoke('switch_actuator', { id, stateVal: state });
  } catch (error) {
    showError(actionFailure('turnout_toggle', error));
  }
}

export async function activateTrackPath(id: number, pathIndex: number): Promise<void> {
  try {
    await invoke('activate_track_path', { id, pathIndex });
  } catch (error) {
    showError(actionFailure('turnout_toggle', error));
  }
}

/** Sends the save's commands in order; the first failure stops it with an alert. True when all went through. */
export async function saveTrack(trackId: number, commands: readonly TrackCommand[]): Promise<boolean> {
  // The view draws the saved track and the closed panel in one frame, not one per reply.
  const release = holdFrames();
  try {
    for (const { command, args } of commands) await invoke(command, args as never);
  } catch (error) {
    release();
    console.error('saving the track failed', error);
    await alert({ title: 'track.offsets_failed', message: error, tone: 'warning' });
    return false;
  }
  try {
    if (useEditStore.getState().pathEdit?.trackId === trackId) finishFlexPathEditing();
    await dropSelection();
  } finally {
    release();
  }
  return true;
}

/** Closes the panel without saving (its motors are put back as it unmounts). */
export async function closeTrackPanel(): Promise<void> {
  await dropSelection();
}

/** Deletes a track after the user confirms; a refusal shows as a toast. */
export async function deleteTrack(trackId: number): Promise<boolean> {
  const confirmed = await confirm({
    title: 'track.delete_title',
    message: 'dialog.undo_hint',
    tone: 'danger',
    confirmLabel: 'common.delete',
    cancelLabel: 'common.cancel',
  });
  if (!confirmed) return false;
  if (useEditStore.getState().pathEdit?.trackId === trackId) finishFlexPathEditing();
  try {
    await invoke('delete_track_instance', { id: trackId });
  } catch (error) {
    showError(actionFailure('delete_track', error));
    return false;
  }
  await dropSelection();
  return true;
}

/** Sets the real length of several tracks (null clears it); the error text when refused. */
export async function setTracksRealLength(ids: readonly number[], total: number | null): Promise<string | null> {
  try {
    await invoke('set_tracks_real_length', { ids: [...ids], total });
    return null;
  } catch (error) {
    return typeof error === 'string' ? error : JSON.stringify(error);
  }
}
