// @vitest-environment happy-dom
import { context, type RootState } from '@react-three/fiber';
import { act, type RefObject } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import { initialMirror } from '../stores/projectStore';
import { resetLive, routePush } from '../stores/live';
import { LiveInvalidate, useLiveFrame } from './live';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

type FrameCallback = (state: RootState, delta: number) => void;

/** The parts of a canvas the hooks use: its invalidate and its frame subscriptions. */
function fakeCanvas() {
  const frames: RefObject<FrameCallback>[] = [];
  const canvas = { invalidations: 0, frames };
  const store = create(() => ({
    invalidate: () => (canvas.invalidations += 1),
    internal: {
      subscribe: (ref: RefObject<FrameCallback>) => {
        frames.push(ref);
        return () => frames.splice(frames.indexOf(ref), 1);
      },
    },
  }));
  const frame = () => frames.forEach((ref) => ref.current({ invalidate: store.getState().invalidate } as unknown as RootState, 0.05));
  return { canvas, store, frame };
}

afterEach(() => resetLive());

describe('the view\'s frame loop', () => {
  it('asks for a frame on each change and reads the positions in the frame callback', () => {
    const { canvas, store, frame } = fakeCanvas();
    const seen: number[] = [];
    let animating = false;
    function Train() {
      useLiveFrame((buffer) => {
        const front = buffer.trains.get(1)?.front;
        if (front) seen.push(front.abscissa);
        return animating;
      });
      return null;
    }
    const root = createRoot(document.createElement('div'));
    act(() =>
      root.render(
        <context.Provider value={store as never}>
          <LiveInvalidate />
          <Train />
        </context.Provider>,
      ),
    );
    const push = (abscissa: number) =>
      routePush('trains.entities.1', { id: 1, front: { track_id: 7, path_id: 1, abscissa }, vehicles: [] }, initialMirror());

    push(10);
    push(20);
    expect(canvas.invalidations).toBe(2);
    frame();
    expect(seen).toEqual([20]);

    // A reader still animating asks for the next frame itself.
    animating = true;
    frame();
    expect(canvas.invalidations).toBe(3);

    act(() => root.unmount());
    push(30);
    expect(canvas.invalidations).toBe(3);
    expect(canvas.frames).toHaveLength(0);
  });
});
