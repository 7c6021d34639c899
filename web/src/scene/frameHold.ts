// A change the page makes in several steps (a track's save: its commands one
// after the other, the back end's pushes between them, the panel closed at
// the end) would be drawn at each step a frame falls between: on the large
// layout each of those frames costs as much as the last. While such a change
// is held the view keeps the frames it is asked for, and draws them as one
// once the last step is in. A hold ends by itself after a while, so that a
// step that never comes keeps nothing from the screen for long.

import { addEffect, useThree, type RootState } from '@react-three/fiber';
import { useEffect } from 'react';

/** The longest a hold keeps the view from drawing (ms). */
export const MAX_HOLD_MS = 400;

let holds = 0;
/** The frames asked for while held, and how to ask for them again; none when nothing was asked. */
let kept: { frames: number; ask: (frames: number) => void } | null = null;

/**
 * Holds the view's frames until the returned function is called (or
 * `MAX_HOLD_MS` passed); holds nest. The frames asked for meanwhile are drawn
 * once the last hold ends.
 */
export function holdFrames(maxMs = MAX_HOLD_MS): () => void {
  holds += 1;
  let done = false;
  const release = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    holds -= 1;
    if (holds > 0 || !kept) return;
    const { frames, ask } = kept;
    kept = null;
    ask(frames);
  };
  const timer = setTimeout(release, maxMs);
  return release;
}

/** A root's side of a frame about to be drawn: while held, the frames it was asked for are kept in place. */
export function keepHeldFrames(state: Pick<RootState, 'internal' | 'invalidate'>): void {
  if (holds === 0) return;
  const { frames } = state.internal;
  if (frames <= 0) return;
  state.internal.frames = 0;
  kept = { frames: Math.max(frames, kept?.frames ?? 0), ask: (count) => state.invalidate(count) };
}

/**
 * Once inside the canvas: at the start of each frame loop, a frame asked for
 * while held is kept for later in place of being drawn now (the loop then
 * stops until it is asked again).
 */
export function useFrameHold(): void {
  const get = useThree((state) => state.get);
  useEffect(
    () =>
      addEffect(() => keepHeldFrames(get())),
    [get],
  );
}

/** Put once inside the canvas, as `LiveInvalidate` is. */
export function FrameHold(): null {
  useFrameHold();
  return null;
}
