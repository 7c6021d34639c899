// The ghost of the piece in hand as the laying tool last posed it: where it
// stands, which of its ports is current, what it is snapped to, and whether it
// is pinned to the chosen suggestion. Written by the tool, drawn by the view.

import { create } from 'zustand';
import type { FreePort, Pose2 } from './geometry';

export interface GhostState {
  defId: number | null;
  /** Null: not shown. */
  pose: Pose2 | null;
  /** Altitude the ghost is drawn at (mm). */
  altitude: number;
  /** Index of the current port in the piece's ports. */
  portIndex: number;
  /** The rotation kept while the ghost follows the pointer. */
  rotation: number;
  /** The free port the ghost meets, and its own port there. */
  target: FreePort | null;
  snappedPort: number | null;
  pinned: boolean;
}

export const useGhost = create<GhostState>(() => ({
  defId: null,
  pose: null,
  altitude: 0,
  portIndex: 0,
  rotation: 0,
  target: null,
  snappedPort: null,
  pinned: false,
}));
