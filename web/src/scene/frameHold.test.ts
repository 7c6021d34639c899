import { afterEach, describe, expect, it, vi } from 'vitest';
import { holdFrames, keepHeldFrames, MAX_HOLD_MS } from './frameHold';

// A root as the frame loop sees it: the frames it was asked for, and its invalidate.
function root() {
  const state = {
    internal: { frames: 0 },
    asked: [] as number[],
    invalidate(frames = 1) {
      state.asked.push(frames);
      state.internal.frames = Math.max(state.internal.frames, frames);
    },
  };
  return state;
}
const view = (state: ReturnType<typeof root>) => state as unknown as Parameters<typeof keepHeldFrames>[0];

describe('held frames', () => {
  afterEach(() => vi.useRealTimers());

  it('draws as asked when nothing holds', () => {
    const state = root();
    state.internal.frames = 2;
    keepHeldFrames(view(state));
    expect(state.internal.frames).toBe(2);
  });

  it('keeps the frames asked for while held and asks them again once, when the last hold ends', () => {
    const state = root();
    const outer = holdFrames();
    const inner = holdFrames();
    state.internal.frames = 1;
    keepHeldFrames(view(state));
    expect(state.internal.frames).toBe(0);
    state.internal.frames = 2;
    keepHeldFrames(view(state));
    inner();
    expect(state.asked).toEqual([]);
    outer();
    outer();
    expect(state.asked).toEqual([2]);
    expect(state.internal.frames).toBe(2);
    // Ended: later frames are drawn as asked.
    keepHeldFrames(view(state));
    expect(state.internal.frames).toBe(2);
  });

  it('asks nothing at the end of a hold that kept no frame, and ends a hold that is never released', () => {
    vi.useFakeTimers();
    const state = root();
    holdFrames()();
    expect(state.asked).toEqual([]);
    holdFrames();
    state.internal.frames = 1;
    keepHeldFrames(view(state));
    vi.advanceTimersByTime(MAX_HOLD_MS - 1);
    expect(state.asked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(state.asked).toEqual([1]);
  });
});
