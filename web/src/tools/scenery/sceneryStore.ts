// The scenery tools' page state: the drawing in progress (points in world mm,
// where the pointer is, a refusal to show), the ghost's rotation and seed.

import { create } from 'zustand';
import type { I18nMessage } from '../../bridge/types';

export interface SceneryToolState {
  /** The points clicked so far (world mm), for the drawing tools. */
  points: { x: number; y: number }[];
  /** Where the pointer meets the ground (world mm), or null outside the view. */
  pointer: { x: number; y: number; z: number } | null;
  /** The pointer on the canvas (CSS px), for the length label. */
  screen: { x: number; y: number } | null;
  /** The ghost's rotation (degrees). */
  rotation: number;
  seed: number;
  /** The back end's refusal of the last drawing. */
  refusal: I18nMessage | string | null;
  busy: boolean;
}

export const useSceneryTool = create<SceneryToolState>(() => ({ points: [], pointer: null, screen: null, rotation: 0, seed: 1, refusal: null, busy: false }));

export function resetSceneryTool(): void {
  useSceneryTool.setState({ points: [], pointer: null, screen: null, refusal: null, busy: false });
}
