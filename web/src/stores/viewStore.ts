// What the layout view shows and how: 3D or plan, the theme it is drawn in,
// the display flags (kept in local storage), the fit and restore requests the
// main area hands it, and which full read its scene was last built for.

import { create } from 'zustand';
import type { CameraState } from '../bridge/types';
import { readJson, writeJson } from './storage';
import { STORAGE_KEYS } from './storageKeys';

export interface ViewOptions {
  trackReference: boolean;
  trackId: boolean;
  ports: boolean;
  paths: boolean;
  speedLimits: boolean;
  realLengths: boolean;
  sculptedRelief: boolean;
  baseboard: boolean;
}

export const DEFAULT_VIEW_OPTIONS: ViewOptions = {
  trackReference: false,
  trackId: false,
  ports: false,
  paths: false,
  speedLimits: true,
  realLengths: true,
  sculptedRelief: false,
  baseboard: true,
};

/** The six label flags of the display menu; the overlays (relief, baseboard) are not labels. */
export const LABEL_FLAGS = ['trackReference', 'trackId', 'ports', 'paths', 'speedLimits', 'realLengths'] as const;
export type LabelFlag = (typeof LABEL_FLAGS)[number];

export const labelFlagCount = (options: ViewOptions): number => LABEL_FLAGS.filter((flag) => options[flag]).length;

/**
 * The stored flags merged over the defaults (the older key read when the
 * current one is absent); unreadable text, or anything but an object, gives the
 * defaults, and a stored value that is not a boolean keeps its default.
 */
export function readViewOptions(): ViewOptions {
  const stored = readJson<unknown>(STORAGE_KEYS.labelOptions, null, { older: true });
  const options = { ...DEFAULT_VIEW_OPTIONS };
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return options;
  for (const key of Object.keys(options) as (keyof ViewOptions)[]) {
    const value = (stored as Record<string, unknown>)[key];
    if (typeof value === 'boolean') options[key] = value;
  }
  return options;
}

/** A camera pose handed to the view to take on; `count` grows with each request. */
export interface CameraRestore {
  count: number;
  state: CameraState | null;
  /** The full read (snapshotVersion) before the request: without a state, the layout of a later read is framed. */
  since: number;
}

export interface ViewState {
  is3D: boolean;
  dark: boolean;
  options: ViewOptions;
  /** Each increment frames the whole layout. */
  fitCount: number;
  restore: CameraRestore;
  /** Set once the first camera read answered or failed: the view is created after it. */
  cameraRead: boolean;
  /** The full read (snapshotVersion) whose scene has been drawn once; the view shows "loading" until it catches up. */
  drawnSnapshot: number;
  /** Set when the page's read of the track catalogue failed: the view then draws what it can without it. */
  catalogueFailed: boolean;
}

export const useViewStore = create<ViewState>(() => ({
  is3D: true,
  dark: true,
  options: readViewOptions(),
  fitCount: 0,
  restore: { count: 0, state: null, since: 0 },
  cameraRead: false,
  drawnSnapshot: 0,
  catalogueFailed: false,
}));

export function setView3D(is3D: boolean): void {
  useViewStore.setState((state) => (state.is3D === is3D ? state : { is3D }));
}

export function setViewDark(dark: boolean): void {
  useViewStore.setState({ dark });
}

export function setViewOptions(changes: Partial<ViewOptions>): void {
  const options = { ...useViewStore.getState().options, ...changes };
  useViewStore.setState({ options });
  writeJson(STORAGE_KEYS.labelOptions, options);
}

export function fitView(): void {
  useViewStore.setState((state) => ({ fitCount: state.fitCount + 1 }));
}

/** Asks the view to take on a stored camera (its kind switched first); null frames the layout instead. */
export function restoreCamera(state: CameraState | null, since = 0): void {
  useViewStore.setState((view) => ({
    is3D: state ? state.is_3d : view.is3D,
    restore: { count: view.restore.count + 1, state, since },
    cameraRead: true,
  }));
}

export function markCameraRead(): void {
  if (!useViewStore.getState().cameraRead) useViewStore.setState({ cameraRead: true });
}

export function markCatalogueFailed(): void {
  useViewStore.setState({ catalogueFailed: true });
}

/**
 * How far the view is drawn as the page starts: nothing of the project
 * before the track catalogue is in (the tracks cannot be drawn without it,
 * and the rest would be drawn twice), then the tracks alone, then, once the
 * tracks of a full read have been on screen, everything. Each step is taken
 * once in the page's life.
 */
export type ViewStage = 'catalogue' | 'tracks' | 'all';

export function viewStage(catalogued: boolean, catalogueFailed: boolean, drawnSnapshot: number): ViewStage {
  if (catalogueFailed || drawnSnapshot > 0) return 'all';
  return catalogued ? 'tracks' : 'catalogue';
}

export function markSceneDrawn(snapshot: number): void {
  if (useViewStore.getState().drawnSnapshot !== snapshot) useViewStore.setState({ drawnSnapshot: snapshot });
}
