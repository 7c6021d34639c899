// The one flexible-shaping state of the page: the track whose shape is open,
// the radius and extent the user asked for, the side, what refused the last
// request, what the editor tells the fields (fixed ends, tightest radius,
// limits, presets), and the editor's own hooks. The view's editor fills it;
// the radius fields read and drive it.

import { create } from 'zustand';
import type { FlexNode } from '../../bridge/types';
import type { RadiusPreset } from './radiusField';
import type { Arc, ExtentUnit, FixedEnd, Problem, Side } from './shape';

export interface FlexContext {
  bothEndsFixed: boolean;
  /** Tightest radius of the current shape (mm), null when straight. */
  currentRadius: number | null;
  /** The piece's length (mm). */
  maxLength: number;
  /** Minimum radius of the piece's scale (mm). */
  limit: number;
  scale: string;
  suggestions: RadiusPreset[];
}

export interface FlexEditorHooks {
  /** Replaces the shape; false when refused (too long, not finite). */
  shape: (nodes: FlexNode[], commit: boolean) => boolean;
  path: () => FlexNode[];
  /** Puts a shape back without an undo step. */
  restore: (path: FlexNode[]) => void;
  fixed: () => FixedEnd;
}

export interface FlexShapeState {
  trackId: number | null;
  /** mm. */
  radius: number | null;
  /** Degrees, or mm when the unit is length. */
  extent: number | null;
  extentUnit: ExtentUnit;
  side: Side;
  problem: Problem | null;
  context: FlexContext | null;
  editor: FlexEditorHooks | null;
  /** A radius field has focus. */
  typing: boolean;
  epoch: number;
  /** A node or handle is being dragged; the drag's last update may still be on its way. */
  dragging: boolean;
  /** The arc of the radius shaping now shown (track frame), for the guide and the label. */
  arc: Arc | null;
}

export const useFlexShape = create<FlexShapeState>(() => ({
  trackId: null,
  radius: null,
  extent: null,
  extentUnit: 'deg',
  side: 'left',
  problem: null,
  context: null,
  editor: null,
  typing: false,
  epoch: 0,
  dragging: false,
  arc: null,
}));

/** Opening the editor on a track: no radius, no extent, the side the shape turns to. */
export function openFlexShape(trackId: number, side: Side | null, editor: FlexEditorHooks, context: FlexContext): void {
  useFlexShape.setState((state) => ({
    trackId,
    radius: null,
    extent: null,
    side: side ?? 'left',
    problem: null,
    editor,
    context,
    arc: null,
    epoch: state.epoch + 1,
  }));
}

export function closeFlexShape(trackId: number): void {
  if (useFlexShape.getState().trackId !== trackId) return;
  useFlexShape.setState((state) => ({ trackId: null, editor: null, context: null, arc: null, problem: null, epoch: state.epoch + 1 }));
}

/** Manual node and handle work ends the radius shaping. */
export function releaseRadius(): void {
  const state = useFlexShape.getState();
  if (state.radius !== null || state.extent !== null || state.problem !== null || state.arc !== null) {
    useFlexShape.setState({ radius: null, extent: null, problem: null, arc: null });
  }
}
