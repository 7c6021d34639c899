// The layout view's side of the per-frame buffer (stores/live.ts). The canvas
// draws on demand (frameloop="demand"): it renders a frame only when asked, so
// a change of the buffer asks for one, and a frame callback that is still
// animating (a pulse playing) asks for the next.

import { useFrame, useThree, type RootState } from '@react-three/fiber';
import { useEffect } from 'react';
import { live, onLiveChange, type LiveBuffer } from '../stores/live';

/** Once inside the canvas: every change of the buffer asks for a frame. */
export function useLiveInvalidate(): void {
  const invalidate = useThree((state) => state.invalidate);
  useEffect(() => onLiveChange(() => invalidate()), [invalidate]);
}

/**
 * Reads the buffer in the frame callback and moves the scene's objects there
 * (positions, matrices of instanced meshes), never through React state. The
 * reader returns true while it animates, to be called again next frame.
 */
export function useLiveFrame(read: (buffer: LiveBuffer, state: RootState, delta: number) => boolean | void): void {
  useFrame((state, delta) => {
    if (read(live, state, delta) === true) state.invalidate();
  });
}

/** Put once inside the canvas: `<Canvas frameloop="demand"><LiveInvalidate />…</Canvas>`. */
export function LiveInvalidate(): null {
  useLiveInvalidate();
  return null;
}
