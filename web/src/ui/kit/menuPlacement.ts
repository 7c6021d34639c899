// Where a dropdown of the kit opens: under its button (or over it, when asked),
// flipped to the other side when it does not fit in the window there, and held
// to the side with more room and scrolled when it fits on neither; always kept
// a margin inside the window's edges.

import { useLayoutEffect, type RefObject } from 'react';

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface MenuPlaceOptions {
  /** The menu's left edge under the button's left edge ("start") or its right edge under the button's right ("end"). */
  align?: 'start' | 'end';
  /** The side tried first. */
  prefer?: 'below' | 'above';
  /** Between the button and the menu. */
  gap?: number;
  /** Kept free between the menu and the window's edges. */
  margin?: number;
}

export interface MenuHookOptions extends MenuPlaceOptions {
  /** The menu is at least as wide as its button. */
  matchWidth?: boolean;
}

export interface MenuPlace {
  left: number;
  top: number;
  side: 'below' | 'above';
  /** The height the menu is held to (it scrolls), or null when it fits whole. */
  maxHeight: number | null;
}

export const MENU_GAP_PX = 4;
export const MENU_MARGIN_PX = 8;

/** Where a menu of natural size `menu` opens by a button at `anchor` in a window of size `viewport`. */
export function placeMenu(anchor: Rect, menu: Size, viewport: Size, options: MenuPlaceOptions = {}): MenuPlace {
  const { align = 'start', prefer = 'below', gap = MENU_GAP_PX, margin = MENU_MARGIN_PX } = options;
  const room = {
    below: Math.max(0, viewport.height - margin - (anchor.bottom + gap)),
    above: Math.max(0, anchor.top - gap - margin),
  };
  const other = prefer === 'below' ? 'above' : 'below';
  let side: MenuPlace['side'];
  let maxHeight: number | null = null;
  if (menu.height <= room[prefer]) side = prefer;
  else if (menu.height <= room[other]) side = other;
  else {
    side = room[other] > room[prefer] ? other : prefer;
    maxHeight = Math.floor(room[side]);
  }
  const height = maxHeight ?? menu.height;
  const top = side === 'below' ? anchor.bottom + gap : anchor.top - gap - height;
  const wanted = align === 'start' ? anchor.left : anchor.right - menu.width;
  const left = Math.max(margin, Math.min(wanted, viewport.width - margin - menu.width));
  return { left, top, side, maxHeight };
}

/**
 * Keeps an open menu placed by `placeMenu` while it is open: at opening, when
 * the window is resized or anything scrolls, and when the menu's content
 * changes size. The menu is drawn fixed to the window; a container that moves
 * fixed elements (a transformed panel) is allowed for.
 */
export function useMenuPlacement(open: boolean, anchor: RefObject<HTMLElement | null>, menu: RefObject<HTMLElement | null>, options: MenuHookOptions = {}): void {
  const { align, prefer, gap, margin, matchWidth = false } = options;
  useLayoutEffect(() => {
    const element = menu.current;
    if (!open || !element) return;
    const place = () => {
      const button = anchor.current;
      if (!button) return;
      const style = element.style;
      const buttonBox = button.getBoundingClientRect();
      style.position = 'fixed';
      if (matchWidth) style.minWidth = `${buttonBox.width}px`;
      style.maxHeight = '';
      style.left = '0px';
      style.top = '0px';
      // Measured where it would stand with no limit; the offset tells how far
      // its containing block has moved a fixed element from the window's corner.
      const natural = element.getBoundingClientRect();
      const placed = placeMenu(buttonBox, { width: natural.width, height: natural.height }, { width: window.innerWidth, height: window.innerHeight }, { align, prefer, gap, margin });
      style.left = `${placed.left - natural.left}px`;
      style.top = `${placed.top - natural.top}px`;
      if (placed.maxHeight !== null) {
        style.maxHeight = `${placed.maxHeight}px`;
        style.overflowY = 'auto';
      }
      element.dataset.side = placed.side;
    };
    const onScroll = (event: Event) => {
      // The menu's own scrolling moves nothing.
      if (event.target instanceof Node && element.contains(event.target)) return;
      place();
    };
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(element);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', onScroll, true);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', onScroll, true);
    };
  }, [open, anchor, menu, align, prefer, gap, margin, matchWidth]);
}
