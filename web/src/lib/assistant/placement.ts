// Where the tour's ring and bubble go. The target's visible part is its box
// clipped by the window and by every clipping ancestor; when too little of it
// shows, its scrolling container is scrolled (a few times at most). The ring
// surrounds the visible part, and the bubble goes to the first side with room
// in an order that depends on where the target sits, else to the side with
// the most room; without a visible target it sits centred over the layout
// view. The bubble then moves up to stay clear of the hint badge and the
// suggestion bar. Pure: the caller measures the elements and applies the
// result.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export type Side = 'top' | 'right' | 'bottom' | 'left';

/** Distance between the target and the bubble. */
export const BUBBLE_OFFSET_PX = 14;
/** The bubble stays this far inside the window. */
export const WINDOW_MARGIN_PX = 8;
/** The arrow keeps this far from the bubble's corners. */
export const ARROW_CORNER_PX = 16;
/** The ring is this much larger than the visible box on each side. */
export const RING_GROWTH_PX = 4;
/** ... and stays this far inside the window. */
export const RING_INSET_PX = 2;
/** The centred bubble sits this far below the view's top. */
export const CENTRED_TOP_PX = 12;
/** Clearance kept from the hint badge and the suggestion bar. */
export const CLEARANCE_PX = 8;
/** Scrolling: at most this many times per target, this far apart. */
export const MAX_SCROLLS = 3;
export const SCROLL_INTERVAL_MS = 700;

const right = (b: Box) => b.left + b.width;
const bottom = (b: Box) => b.top + b.height;
const clamp = (value: number, min: number, max: number) => Math.max(min, Math.min(max, value));

function intersect(a: Box, b: Box): Box | null {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const width = Math.min(right(a), right(b)) - left;
  const height = Math.min(bottom(a), bottom(b)) - top;
  return width > 0 && height > 0 ? { left, top, width, height } : null;
}

/** The box clipped by the window and each clip; null when nothing of it shows. */
export function visibleBox(target: Box, clips: readonly Box[], window: Size): Box | null {
  let visible = intersect(target, { left: 0, top: 0, width: window.width, height: window.height });
  for (const clip of clips) {
    if (!visible) return null;
    visible = intersect(visible, clip);
  }
  return visible;
}

export interface ScrollInput {
  target: Box;
  visible: Box | null;
  /** The scrolling container's box in the window and its scroll position. */
  container: Box;
  scrollTop: number;
}

/**
 * The container's new scrollTop, or null when enough of the target shows (at
 * least min(40 px, its height)). The target comes 12 px inside the container;
 * one taller than the container gets its top min(96 px, a third of the
 * container) from the container's top.
 */
export function scrollFor(input: ScrollInput): number | null {
  const { target, container, scrollTop } = input;
  const shown = input.visible?.height ?? 0;
  if (shown >= Math.min(40, target.height)) return null;
  let delta: number;
  if (target.height > container.height) delta = target.top - container.top - Math.min(96, container.height / 3);
  else if (target.top < container.top + 12) delta = target.top - container.top - 12;
  else delta = bottom(target) - bottom(container) + 12;
  return Math.max(0, scrollTop + delta);
}

/** Whether another scroll may run now, given when the earlier ones for this target ran. */
export function scrollAllowed(earlier: readonly number[], now: number): boolean {
  if (earlier.length >= MAX_SCROLLS) return false;
  const last = earlier[earlier.length - 1];
  return last === undefined || now - last >= SCROLL_INTERVAL_MS;
}

/** The ring round the visible box: 4 px larger, kept 2 px inside the window. */
export function ringBox(visible: Box, window: Size): Box {
  const left = Math.max(RING_INSET_PX, visible.left - RING_GROWTH_PX);
  const top = Math.max(RING_INSET_PX, visible.top - RING_GROWTH_PX);
  const r = Math.min(window.width - RING_INSET_PX, right(visible) + RING_GROWTH_PX);
  const b = Math.min(window.height - RING_INSET_PX, bottom(visible) + RING_GROWTH_PX);
  return { left, top, width: Math.max(0, r - left), height: Math.max(0, b - top) };
}

/** The sides tried in order for a target centred at `centre`. */
export function sideOrder(centre: { x: number; y: number }, window: Size): Side[] {
  if (centre.y < window.height * 0.12) return ['bottom', 'right', 'left', 'top'];
  if (centre.y > window.height * 0.88) return ['top', 'right', 'left', 'bottom'];
  if (centre.x < window.width / 2) return ['right', 'bottom', 'top', 'left'];
  return ['left', 'bottom', 'top', 'right'];
}

/** The room between the target and the window's edge on a side. */
function room(side: Side, visible: Box, window: Size): number {
  return { top: visible.top, bottom: window.height - bottom(visible), left: visible.left, right: window.width - right(visible) }[side];
}

/** Whether the bubble fits on a side: 14 px from the target and 8 px inside the window. */
function fits(side: Side, visible: Box, bubble: Size, window: Size): boolean {
  const vertical = side === 'top' || side === 'bottom';
  const needed = BUBBLE_OFFSET_PX + WINDOW_MARGIN_PX + (vertical ? bubble.height : bubble.width);
  const across = vertical ? window.width - 2 * WINDOW_MARGIN_PX >= bubble.width : window.height - 2 * WINDOW_MARGIN_PX >= bubble.height;
  return across && room(side, visible, window) >= needed;
}

export interface PlacementInput {
  /** The target's visible box; null places the bubble over the view. */
  visible: Box | null;
  bubble: Size;
  window: Size;
  /** The layout view's box, for the centred place. */
  view: Box;
  /** Boxes the bubble keeps 8 px clear of (the hint badge, the suggestion bar). */
  avoid?: readonly Box[];
}

export interface Placement {
  left: number;
  top: number;
  /** The bubble's side of the target; null: centred over the view, without arrow. */
  side: Side | null;
  /** The arrow's place along the bubble's edge facing the target, from its left (top, bottom) or its top (left, right). */
  arrow: number | null;
}

/**
 * Moves a bubble up until it is 8 px clear of every box in `avoid` (each box
 * it would come within 8 px of pushes it above that box).
 */
export function clearOf(bubble: Box, avoid: readonly Box[]): number {
  let top = bubble.top;
  for (let round = 0; round <= avoid.length; round++) {
    const hit = avoid.find((box) => {
      const grown = { left: box.left - CLEARANCE_PX, top: box.top - CLEARANCE_PX, width: box.width + 2 * CLEARANCE_PX, height: box.height + 2 * CLEARANCE_PX };
      return intersect({ ...bubble, top }, grown) !== null;
    });
    if (!hit) break;
    top = hit.top - CLEARANCE_PX - bubble.height;
  }
  return top;
}

function placeOn(side: Side, visible: Box, bubble: Size, window: Size): Placement {
  const cx = visible.left + visible.width / 2;
  const cy = visible.top + visible.height / 2;
  const maxLeft = Math.max(WINDOW_MARGIN_PX, window.width - WINDOW_MARGIN_PX - bubble.width);
  const maxTop = Math.max(WINDOW_MARGIN_PX, window.height - WINDOW_MARGIN_PX - bubble.height);
  const arrowAlong = (centre: number, start: number, length: number) =>
    clamp(centre - start, ARROW_CORNER_PX, Math.max(ARROW_CORNER_PX, length - ARROW_CORNER_PX));
  if (side === 'top' || side === 'bottom') {
    const left = clamp(cx - bubble.width / 2, WINDOW_MARGIN_PX, maxLeft);
    const raw = side === 'bottom' ? bottom(visible) + BUBBLE_OFFSET_PX : visible.top - BUBBLE_OFFSET_PX - bubble.height;
    return { left, top: clamp(raw, WINDOW_MARGIN_PX, maxTop), side, arrow: arrowAlong(cx, left, bubble.width) };
  }
  const top = clamp(cy - bubble.height / 2, WINDOW_MARGIN_PX, maxTop);
  const raw = side === 'right' ? right(visible) + BUBBLE_OFFSET_PX : visible.left - BUBBLE_OFFSET_PX - bubble.width;
  return { left: clamp(raw, WINDOW_MARGIN_PX, maxLeft), top, side, arrow: arrowAlong(cy, top, bubble.height) };
}

export function placeBubble(input: PlacementInput): Placement {
  const { visible, bubble, window } = input;
  let placement: Placement;
  if (!visible) {
    placement = { left: input.view.left + (input.view.width - bubble.width) / 2, top: input.view.top + CENTRED_TOP_PX, side: null, arrow: null };
  } else {
    const order = sideOrder({ x: visible.left + visible.width / 2, y: visible.top + visible.height / 2 }, window);
    const fitting = order.find((side) => fits(side, visible, bubble, window));
    const side = fitting ?? order.reduce((best, side) => (room(side, visible, window) > room(best, visible, window) ? side : best));
    placement = placeOn(side, visible, bubble, window);
  }
  if (input.avoid?.length) placement = { ...placement, top: clearOf({ left: placement.left, top: placement.top, ...bubble }, input.avoid) };
  return placement;
}
