// The view's pointer rules as plain decisions: what a press and release does,
// when a Shift press becomes a box, the cursor, and where the box's count pill
// goes. The view's pointer handler (ViewPointer.tsx) only gathers the inputs.

import type { InteractionMode } from '../../bridge/types';
import type { EditState, Selection } from '../../stores/editStore';
import type { LandscapeHit } from './landscape';

/** A press released within this many pixels of where it started is a click. */
export const CLICK_TRAVEL_PX = 2;
/** A track this close to the pointer on screen is hit. */
export const PICK_RADIUS_PX = 10;

export const pointerTravel = (from: { x: number; y: number }, to: { x: number; y: number }): number =>
  Math.hypot(to.x - from.x, to.y - from.y);

/** Flows whose tool picks in the view by itself: the track rules stay out of its way. */
export function flowPicksInView(state: Pick<EditState, 'flow'>): boolean {
  const kind = state.flow?.kind;
  return (
    kind === 'blockCreation' ||
    kind === 'sensorCreation' ||
    kind === 'locoAssignment' ||
    kind === 'locoPlacement' ||
    (kind === 'locomotiveCreation' && state.flow?.kind === 'locomotiveCreation' && state.flow.placement !== null) ||
    (state.flow?.kind === 'travelRequestCreation' && state.flow.picking !== null)
  );
}

type RuleState = Pick<EditState, 'appMode' | 'flow' | 'selectedTrackDef' | 'sceneryTool' | 'pathEdit'>;

/** Clicks select tracks: Edit mode, no piece chosen for laying, no scenery tool, no tool picking in the view. */
export function trackClicksAllowed(state: RuleState): boolean {
  return state.appMode === 'Edit' && state.selectedTrackDef === null && state.sceneryTool === null && !flowPicksInView(state);
}

/** A Shift press may open a box (Edit mode only). */
export const boxAllowed = trackClicksAllowed;

/** Hovering marks the track under the pointer: Edit mode without a creation flow. */
export function trackHoverAllowed(state: Pick<EditState, 'appMode' | 'flow'>, creationMode: string | null): boolean {
  return state.appMode === 'Edit' && creationMode === null && !flowPicksInView(state);
}

export interface TrackUnder {
  id: number;
  turnout: boolean;
}

export type ClickOutcome =
  | { kind: 'selectVehicle'; target: Selection }
  | { kind: 'toggleSensor'; id: number }
  | { kind: 'selectSensor'; id: number }
  | { kind: 'toggleTrack'; id: number }
  | { kind: 'selectTrack'; id: number }
  | { kind: 'switchTurnout'; id: number }
  /** A scenery object or another landscape group's thing under the pointer. */
  | { kind: 'selectLandscape'; hit: LandscapeHit }
  | { kind: 'toggleLandscape'; hit: LandscapeHit }
  | { kind: 'clear' }
  | { kind: 'none' };

export interface ClickInput {
  mode: InteractionMode;
  shift: boolean;
  /** Pixels between press and release. */
  travel: number;
  /** The vehicle pressed and released on (what it selects), if any: it stands over the track. */
  vehicle?: Selection | null;
  /** The sensor strip pressed on, if any. */
  sensor: number | null;
  /** The nearest track within the pick radius, if any. */
  track: TrackUnder | null;
  trackClicks: boolean;
  /** Whether a click on empty ground clears the selection (no piece chosen, no flexible path edited). */
  clearOnGround: boolean;
  /** What the landscape picker has under the pointer while scenery picking is on, if anything. */
  landscape?: LandscapeHit | null;
}

/** What a press and release of the left button does. */
export function clickOutcome(input: ClickInput): ClickOutcome {
  if (input.travel > CLICK_TRAVEL_PX) return { kind: 'none' };
  if (input.vehicle) return { kind: 'selectVehicle', target: input.vehicle };
  if (input.sensor !== null) return input.shift ? { kind: 'toggleSensor', id: input.sensor } : { kind: 'selectSensor', id: input.sensor };
  if (input.mode === 'Manual') return input.track?.turnout ? { kind: 'switchTurnout', id: input.track.id } : { kind: 'none' };
  if (input.mode !== 'Edit' || !input.trackClicks) return { kind: 'none' };
  if (input.track) return input.shift ? { kind: 'toggleTrack', id: input.track.id } : { kind: 'selectTrack', id: input.track.id };
  if (input.landscape) return input.shift ? { kind: 'toggleLandscape', hit: input.landscape } : { kind: 'selectLandscape', hit: input.landscape };
  return !input.shift && input.clearOnGround ? { kind: 'clear' } : { kind: 'none' };
}

/** A Shift press in Edit mode becomes a box once it travels further than a click. */
export function startsBox(shiftPress: boolean, boxAllowedNow: boolean, travel: number): boolean {
  return shiftPress && boxAllowedNow && travel > CLICK_TRAVEL_PX;
}

export type Cursor = 'default' | 'pointer' | 'crosshair' | 'not-allowed';

export interface CursorInput {
  /** What lies under the pointer and may be picked (a turnout only counts in Manual mode). */
  over: 'vehicle' | 'track' | 'turnout' | 'sensor' | 'landscape' | null;
  shift: boolean;
  picking: boolean;
  sensorCreation: boolean;
}

export function cursorFor({ over, shift, picking, sensorCreation }: CursorInput): Cursor {
  if (sensorCreation) return over === 'turnout' ? 'not-allowed' : 'crosshair';
  if (over !== null) return 'pointer';
  if (shift && picking) return 'crosshair';
  return 'default';
}

export const PILL_OFFSET_PX = 14;
export const PILL_SIZE_PX = { width: 220, height: 36 };

/** The count pill beside the pointer, flipped left or up when it would leave the canvas. */
export function pillPosition(pointer: { x: number; y: number }, canvas: { width: number; height: number }): { x: number; y: number } {
  const right = pointer.x + PILL_OFFSET_PX + PILL_SIZE_PX.width > canvas.width;
  const below = pointer.y + PILL_OFFSET_PX + PILL_SIZE_PX.height > canvas.height;
  return {
    x: right ? pointer.x - PILL_OFFSET_PX - PILL_SIZE_PX.width : pointer.x + PILL_OFFSET_PX,
    y: below ? pointer.y - PILL_OFFSET_PX - PILL_SIZE_PX.height : pointer.y + PILL_OFFSET_PX,
  };
}

export interface BoxResult {
  /** Which list the box takes: the primary one, or the other when the primary holds nothing. */
  what: 'track' | 'scenery';
  ids: number[];
}

/**
 * What a box selects: the tracks inside it, or the scenery objects when
 * scenery or structures are selected; when that list is empty, the other one.
 */
export function boxResult(sceneryPrimary: boolean, tracks: readonly number[], scenery: readonly number[]): BoxResult {
  const primary: BoxResult = sceneryPrimary ? { what: 'scenery', ids: [...scenery] } : { what: 'track', ids: [...tracks] };
  if (primary.ids.length > 0) return primary;
  const other: BoxResult = sceneryPrimary ? { what: 'track', ids: [...tracks] } : { what: 'scenery', ids: [...scenery] };
  return other.ids.length > 0 ? other : primary;
}

/** Box candidates: the tracks inside, minus those already selected. */
export function boxCandidates(inside: readonly number[], selected: readonly number[]): number[] {
  const taken = new Set(selected);
  return inside.filter((id) => !taken.has(id));
}

// --- the baseboard tool ---------------------------------------------------------

/** A corner handle is this close on screen (its 6 px square and a little around it). */
export const BOARD_HANDLE_PX = 6;
/** A click along an edge inserts a corner when the pointer travelled no more than this. */
export const BOARD_CLICK_TRAVEL_PX = 4;

export type BoardPress = 'dragCorner' | 'removeCorner' | 'insertOnEdge' | 'camera';

/**
 * A left-button press while the board is edited in the view: on a corner it
 * drags it, or with Alt removes it while more than 3 remain; on an edge it
 * may insert a corner while fewer than 64 exist; elsewhere the camera has it.
 */
export function boardPressOutcome(input: { alt: boolean; corner: number | null; edge: number | null; corners: number }): BoardPress {
  if (input.corner !== null) {
    if (!input.alt) return 'dragCorner';
    return input.corners > 3 ? 'removeCorner' : 'camera';
  }
  if (input.edge !== null && !input.alt && input.corners < 64) return 'insertOnEdge';
  return 'camera';
}

/** While the board is drawn or edited, its tool takes clicks, Shift-drags and Backspace: no track picking, no box. */
export const boardOwnsClicks = (board: { editing: boolean; drawing: boolean }): boolean => board.editing || board.drawing;
