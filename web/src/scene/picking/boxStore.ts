// The box selection being dragged, for the rectangle and its count pill drawn
// over the canvas (canvas pixels).

import { create } from 'zustand';

export interface BoxDrag {
  from: { x: number; y: number };
  to: { x: number; y: number };
  /** Things the box would add, and which kind they are. */
  count: number;
  what?: 'track' | 'scenery';
  /** The canvas size the pill keeps within. */
  canvas: { width: number; height: number };
}

export const useBoxStore = create<{ box: BoxDrag | null }>(() => ({ box: null }));

export function setBoxDrag(box: BoxDrag | null): void {
  useBoxStore.setState({ box });
}
