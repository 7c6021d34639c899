import { describe, expect, it } from 'vitest';
import { clearOf, placeBubble, ringBox, scrollAllowed, scrollFor, sideOrder, visibleBox, type Box } from './placement';

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, height });
const window = { width: 1000, height: 800 };
const bubble = { width: 200, height: 100 };
const view = box(200, 250, 600, 500);

describe('the visible part of a target', () => {
  it.each([
    ['inside everything', box(100, 100, 200, 100), [], box(100, 100, 200, 100)],
    ['cut by a clipping ancestor', box(100, 100, 200, 100), [box(0, 0, 150, 800)], box(100, 100, 50, 100)],
    ['cut by two', box(100, 100, 200, 100), [box(0, 0, 150, 800), box(0, 150, 1000, 800)], box(100, 150, 50, 50)],
    ['half above the window', box(100, -50, 200, 100), [], box(100, 0, 200, 50)],
    ['scrolled out of its container', box(100, 600, 200, 100), [box(0, 0, 300, 500)], null],
  ])('%s', (_name, target, clips, visible) => {
    expect(visibleBox(target, clips, window)).toEqual(visible);
  });
});

describe('scrolling a target into view', () => {
  const container = box(0, 100, 300, 400);
  it.each([
    ['enough shows', box(0, 200, 100, 100), box(0, 200, 100, 100), null],
    ['a small target fully shown', box(0, 480, 100, 20), box(0, 480, 100, 20), null],
    ['only 30 px of it below', box(0, 470, 100, 100), box(0, 470, 100, 30), 500 + 82],
    ['only 10 px of it above', box(0, 50, 100, 60), box(0, 100, 100, 10), 500 - 62],
    ['taller than the container', box(0, 600, 100, 900), null, 500 + 404],
  ])('%s', (_name, target, visible, scrollTop) => {
    expect(scrollFor({ target, visible, container, scrollTop: 500 })).toBe(scrollTop);
  });

  it('scrolls three times at most, 700 ms apart', () => {
    expect([scrollAllowed([], 0), scrollAllowed([0], 699), scrollAllowed([0], 700), scrollAllowed([0, 700, 1400], 5000)]).toEqual([true, false, true, false]);
  });
});

describe('the ring', () => {
  it('is 4 px larger than the visible part and stays 2 px inside the window', () => {
    expect(ringBox(box(100, 100, 50, 20), window)).toEqual(box(96, 96, 58, 28));
    expect(ringBox(box(0, 10, 100, 790), window)).toEqual(box(2, 6, 102, 792));
  });
});

describe('the bubble', () => {
  it.each([
    ['top 12%', { x: 500, y: 90 }, ['bottom', 'right', 'left', 'top']],
    ['bottom 12%', { x: 100, y: 710 }, ['top', 'right', 'left', 'bottom']],
    ['left half', { x: 499, y: 400 }, ['right', 'bottom', 'top', 'left']],
    ['right half', { x: 500, y: 400 }, ['left', 'bottom', 'top', 'right']],
  ])('tries the sides in order for a target in the %s', (_name, centre, order) => {
    expect(sideOrder(centre, window)).toEqual(order);
  });

  it.each([
    ['right of a target in the left half', box(100, 300, 50, 40), { side: 'right', left: 164, top: 270, arrow: 50 }],
    ['left of a target at the right edge', box(900, 300, 90, 40), { side: 'left', left: 686, top: 270, arrow: 50 }],
    ['below a target at the top', box(400, 10, 100, 30), { side: 'bottom', left: 350, top: 54, arrow: 100 }],
    ['above a target at the bottom', box(400, 760, 100, 30), { side: 'top', left: 350, top: 646, arrow: 100 }],
    ['8 px inside the window, the arrow 16 px from the corner', box(0, 10, 20, 20), { side: 'bottom', left: 8, top: 44, arrow: 16 }],
  ])('goes %s', (_name, visible, placement) => {
    expect(placeBubble({ visible, bubble, window, view })).toMatchObject(placement);
  });

  it('takes the next side with room, else the side with most room', () => {
    // Right of centre, no room on the left: below.
    expect(placeBubble({ visible: box(520, 300, 100, 40), bubble: { width: 600, height: 100 }, window, view }).side).toBe('bottom');
    const small = { width: 300, height: 200 };
    expect(placeBubble({ visible: box(60, 80, 100, 40), bubble: { width: 280, height: 180 }, window: small, view }).side).toBe('right');
  });

  it('sits centred 12 px below the view top without a visible target', () => {
    expect(placeBubble({ visible: null, bubble, window, view })).toEqual({ left: 400, top: 262, side: null, arrow: null });
  });

  it('moves up to stay 8 px clear of the hint badge and the suggestion bar', () => {
    const badge = box(380, 300, 300, 40);
    const bar = box(380, 200, 300, 20);
    expect(placeBubble({ visible: null, bubble, window, view, avoid: [badge] }).top).toBe(300 - 8 - 100);
    expect(placeBubble({ visible: null, bubble, window, view, avoid: [badge, bar] }).top).toBe(200 - 8 - 100);
    // Exactly 8 px away: it stays; one pixel closer: it moves.
    expect(clearOf(box(400, 192, 200, 100), [badge])).toBe(192);
    expect(clearOf(box(400, 193, 200, 100), [badge])).toBe(192);
  });
});
