// The baseboard's editing state, one per page: a board previewed instead of
// the stored one, the edge and corner under the pointer (side bar rows or the
// view), whether the board is edited or drawn in the view (never both), the
// corners drawn so far and the last error.

import { create } from 'zustand';
import type { Baseboard, Point } from '../../bridge/types';

export interface BaseboardEditState {
  preview: Baseboard | null;
  hoveredEdge: number | null;
  hoveredCorner: number | null;
  editing: boolean;
  drawing: boolean;
  /** An error key of the board's checks, or the back end's refusal. */
  error: unknown;
  /** Corners clicked while drawing (mm). */
  drawn: Point[];
  /** Where the next corner would go while drawing (mm), already snapped. */
  pointer: Point | null;
}

export function initialBoardState(): BaseboardEditState {
  return { preview: null, hoveredEdge: null, hoveredCorner: null, editing: false, drawing: false, error: null, drawn: [], pointer: null };
}

export const useBoardStore = create<BaseboardEditState>(() => initialBoardState());

/** The board tool holds the view's pointer: the board is being edited or drawn. */
export const boardToolActive = (state: Pick<BaseboardEditState, 'editing' | 'drawing'>) => state.editing || state.drawing;
