// What the layout view shows and how: 3D or plan, the theme it is drawn in,
// the display toggles, and which full read its scene was last built for. The
// view header will own the switches; until then the page and the browser tests
// set them here.

import { create } from 'zustand';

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

export interface ViewState {
  is3D: boolean;
  dark: boolean;
  options: ViewOptions;
  /** Each increment frames the whole layout. */
  fitCount: number;
  /** The full read (snapshotVersion) whose scene has been drawn once; the view shows "loading" until it catches up. */
  drawnSnapshot: number;
}

export const useViewStore = create<ViewState>(() => ({
  is3D: true,
  dark: true,
  options: DEFAULT_VIEW_OPTIONS,
  fitCount: 0,
  drawnSnapshot: 0,
}));

export function setView3D(is3D: boolean): void {
  useViewStore.setState((state) => (state.is3D === is3D ? state : { is3D, fitCount: state.fitCount + 1 }));
}

export function setViewDark(dark: boolean): void {
  useViewStore.setState({ dark });
}

export function setViewOptions(changes: Partial<ViewOptions>): void {
  useViewStore.setState((state) => ({ options: { ...state.options, ...changes } }));
}

export function fitView(): void {
  useViewStore.setState((state) => ({ fitCount: state.fitCount + 1 }));
}

export function markSceneDrawn(snapshot: number): void {
  if (useViewStore.getState().drawnSnapshot !== snapshot) useViewStore.setState({ drawnSnapshot: snapshot });
}
