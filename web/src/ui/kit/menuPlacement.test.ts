import { describe, expect, it } from 'vitest';
import { placeMenu, type Rect } from './menuPlacement';

const viewport = { width: 1280, height: 800 };
// A button 100 × 24 px whose top is at `top`.
const button = (top: number, left = 300): Rect => ({ left, top, right: left + 100, bottom: top + 24 });

describe('dropdown placement', () => {
  it.each([
    // name, button top, menu height, preferred side → side, top, max height
    ['opens below when it fits there', 100, 300, 'below', 'below', 128, null],
    ['flips above a button near the bottom (the console)', 700, 300, 'below', 'above', 396, null],
    ['opens above when asked and it fits (the status bar)', 700, 300, 'above', 'above', 396, null],
    ['flips below when asked above but there is no room', 60, 300, 'above', 'below', 88, null],
    // 668 px free above, 76 below: held above and scrolled.
    ['fits on neither side: the roomier one, scrolled', 700, 900, 'below', 'above', 8, 688],
    ['fits on neither side, more room below', 40, 900, 'below', 'below', 68, 724],
    ['an exact fit stays put', 100, 800 - 8 - 128, 'below', 'below', 128, null],
  ] as const)('%s', (_name, top, height, prefer, side, menuTop, maxHeight) => {
    const place = placeMenu(button(top), { width: 200, height }, viewport, { prefer });
    expect(place).toEqual({ left: 300, top: menuTop, side, maxHeight });
    // Never past the window's edges.
    expect(place.top).toBeGreaterThanOrEqual(8);
    expect(place.top + (place.maxHeight ?? height)).toBeLessThanOrEqual(viewport.height - 8);
  });

  it.each([
    ['starts under the left edge', button(100, 300), 'start', 300],
    ['ends under the right edge', button(100, 300), 'end', 200],
    ['is held inside the right edge', button(100, 1200), 'start', 1280 - 8 - 200],
    ['is held inside the left edge', button(100, 20), 'end', 8],
  ] as const)('%s', (_name, anchor, align, left) => {
    expect(placeMenu(anchor, { width: 200, height: 100 }, viewport, { align }).left).toBe(left);
  });
});
