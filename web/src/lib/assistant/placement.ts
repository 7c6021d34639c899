// Where the tour's ring and bubble go: the target's visible box (clipped by
// the window and by every clipping ancestor), whether its container must
// scroll, the ring round it and the bubble on the first side with room.
// Pure: the caller measures the elements and applies the result.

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

/** The box clipped by the window and each clip; null when nothing of it shows. */
export function visibleBox(target: Box, clips: readonly Box[], window: Size): Box | null {
  void target;
  void clips;
  void window;
  return null;
}

export interface ScrollInput {
  target: Box;
  visible: Box | null;
  /** The scrolling container's visible box and its scroll position. */
  container: Box;
  scrollTop: number;
}

/** The container's new scrollTop, or null when enough of the target shows. */
export function scrollFor(input: ScrollInput): number | null {
  void input;
  return null;
}

/** The ring round the visible box: 4 px larger, kept 2 px inside the window. */
export function ringBox(visible: Box, window: Size): Box {
  void window;
  return visible;
}

export interface PlacementInput {
  /** The target's visible box; null places the bubble over the view. */
  visible: Box | null;
  bubble: Size;
  window: Size;
  /** The layout view's box, for the centred fallback. */
  view: Box;
  /** Boxes the bubble keeps 8 px clear of (the hint badge, the suggestion bar). */
  avoid?: readonly Box[];
}

export interface Placement {
  left: number;
  top: number;
  /** Null: centred over the view, without arrow. */
  side: Side | null;
  /** Along the bubble's edge facing the target, from its left (top/bottom) or top (left/right). */
  arrow: number | null;
}

export function placeBubble(input: PlacementInput): Placement {
  void input;
  return { left: 0, top: 0, side: null, arrow: null };
}

/** The sides tried in order for a target centred at (x, y). */
export function sideOrder(centre: { x: number; y: number }, window: Size): Side[] {
  void centre;
  void window;
  return ['right', 'bottom', 'top', 'left'];
}
