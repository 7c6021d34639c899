// What the view header and the status bar do: stop everything, switch the
// track power back on, switch between 3D and plan, frame the layout, the
// display flags; and the camera read the main area makes at start and after
// each project load.

import { create } from 'zustand';
import { invoke, readAside } from '../bridge';
import type { CameraState } from '../bridge/types';
import { showError } from '../stores/errorStore';
import { projectStore } from '../stores/projectStore';
import { fitView, markCameraRead, restoreCamera, setView3D, setViewOptions, type ViewOptions } from '../stores/viewStore';
import { registerAction } from './registry';

/** The pose a kind of camera starts from when the user switches to it (scene units). */
export const DEFAULT_CAMERA: Record<'3d' | '2d', CameraState> = {
  '3d': { is_3d: true, position: [5, -15, 7], target: [1.5, 0, 0], zoom: 30 },
  '2d': { is_3d: false, position: [0, 0, 20], target: [0, 0, 0], zoom: 30 },
};

/** A camera record whose every number is finite; anything else is not taken on. */
export function usableCameraState(value: unknown): value is CameraState {
  if (value === null || typeof value !== 'object') return false;
  const state = value as Record<string, unknown>;
  const triple = (v: unknown) => Array.isArray(v) && v.length === 3 && v.every((n) => typeof n === 'number' && Number.isFinite(n));
  return typeof state.is_3d === 'boolean' && triple(state.position) && triple(state.target) && typeof state.zoom === 'number' && Number.isFinite(state.zoom);
}

/**
 * Reads the project's camera and hands it to the view. A project without one,
 * or with one that cannot be used, is framed whole instead; a failed read
 * leaves the view as it is. Either way the view may now be created.
 */
export async function readCameraState(): Promise<void> {
  // Asked before the read of the new project lands: that read's layout is the one to frame.
  const since = projectStore.store.getState().snapshotVersion ?? 0;
  try {
    // Apart from the page's calls where it can: nothing of the view is made
    // before the camera is in, its programs' compiling included.
    const aside = readAside(['get_camera_state']);
    const state = aside ? await aside.then(([outcome]) => (outcome.ok ? outcome.value : Promise.reject(outcome.error))) : await invoke('get_camera_state');
    restoreCamera(usableCameraState(state) ? state : null, since);
  } catch (error) {
    console.error('reading the camera failed', error);
    markCameraRead();
  }
}

/** Stores the camera in the project; a failure costs only the stored pose. */
export function storeCameraState(state: CameraState): void {
  invoke('set_camera_state', { cameraState: state }).catch(() => null);
}

/** The user's 2D/3D switch: the new kind's default pose is stored first, then the view switches. */
export function chooseView3D(is3D: boolean): void {
  storeCameraState(DEFAULT_CAMERA[is3D ? '3d' : '2d']);
  setView3D(is3D);
}

/** How long the stop button shows that the stop was done. */
export const EMERGENCY_STOP_SHOWN_MS = 4000;

/** Whether the stop button shows a stop just done (whoever asked for it: the button, a shortcut, the voice). */
export const useEmergencyStopShown = create<{ shown: boolean }>(() => ({ shown: false }));
let stopShownTimer: ReturnType<typeof setTimeout> | null = null;

/** A stop that did not happen must never look done: a failure is shown, a success shown on the button. */
export async function emergencyStop(): Promise<void> {
  try {
    await invoke('emergency_stop');
  } catch (error) {
    console.error('emergency stop failed', error);
    showError(error);
    showStopDone(false);
    return;
  }
  showStopDone(true);
}

function showStopDone(done: boolean): void {
  if (stopShownTimer !== null) clearTimeout(stopShownTimer);
  stopShownTimer = null;
  useEmergencyStopShown.setState({ shown: done });
  if (!done) return;
  stopShownTimer = setTimeout(() => {
    stopShownTimer = null;
    useEmergencyStopShown.setState({ shown: false });
  }, EMERGENCY_STOP_SHOWN_MS);
}

export async function trackPowerOn(): Promise<void> {
  try {
    await invoke('set_track_power', { on: true });
  } catch (error) {
    console.error('switching the track power on failed', error);
  }
}

export const viewActions = {
  emergencyStop: registerAction({ name: 'emergency_stop', perform: emergencyStop }),
  trackPowerOn: registerAction({ name: 'track_power_on', perform: trackPowerOn }),
  chooseView3D: registerAction<boolean>({ name: 'set_view_3d', perform: chooseView3D }),
  fitView: registerAction({ name: 'fit_view', perform: fitView }),
  setViewOptions: registerAction<Partial<ViewOptions>>({ name: 'set_view_options', perform: setViewOptions }),
};
