// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { listenForPicks } from './CreationTools';

const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { clientX: x, clientY: y, button: 0, bubbles: true });

describe('picks in the view', () => {
  afterEach(() => vi.useRealTimers());

  it('gives a move taken in before a click has run to hover again after it', () => {
    vi.useFakeTimers();
    const canvas = document.createElement('canvas');
    const seen: string[] = [];
    const stop = listenForPicks(
      canvas,
      (event) => seen.push(`hover ${event.clientX}`),
      (event) => seen.push(`click ${event.clientX}`),
    );
    canvas.dispatchEvent(pointer('pointermove', 10, 10));
    canvas.dispatchEvent(pointer('pointerdown', 10, 10));
    canvas.dispatchEvent(pointer('pointerup', 10, 10));
    // Input runs ahead of the click's task: the pointer has already moved on.
    canvas.dispatchEvent(pointer('pointermove', 60, 10));
    canvas.dispatchEvent(pointer('pointermove', 80, 10));
    vi.runAllTimers();
    expect(seen).toEqual(['hover 10', 'hover 60', 'hover 80', 'click 10', 'hover 80']);

    // A click with no move after it is given no extra hover, and a drag is no click.
    seen.length = 0;
    canvas.dispatchEvent(pointer('pointerdown', 80, 10));
    canvas.dispatchEvent(pointer('pointerup', 80, 10));
    vi.runAllTimers();
    canvas.dispatchEvent(pointer('pointerdown', 80, 10));
    canvas.dispatchEvent(pointer('pointerup', 180, 10));
    vi.runAllTimers();
    expect(seen).toEqual(['click 80']);

    // A click still waiting when the tool stops never runs.
    canvas.dispatchEvent(pointer('pointerdown', 80, 10));
    canvas.dispatchEvent(pointer('pointerup', 80, 10));
    stop();
    vi.runAllTimers();
    expect(seen).toEqual(['click 80']);
  });
});
