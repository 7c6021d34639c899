// Measuring what a tour points at: the target's box, the boxes of the
// ancestors that clip it, its scrolling container, and the boxes the
// assistant's bubbles keep clear of. The placement rules themselves are pure
// (lib/assistant/placement.ts); this reads the page for them.

import type { Box, Size } from '../../lib/assistant/placement';

export function boxOf(rect: { left: number; top: number; width: number; height: number }): Box {
  return { left: rect.left, top: rect.top, width: rect.width, height: rect.height };
}

export function windowSize(): Size {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** Every ancestor that clips its content, nearest first. */
export function clippingAncestors(element: Element): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (let node = element.parentElement; node && node !== document.documentElement; node = node.parentElement) {
    const style = getComputedStyle(node);
    if (style.overflowX !== 'visible' || style.overflowY !== 'visible') found.push(node);
  }
  return found;
}

/** The inner boxes of clipping ancestors, where they are now. */
export function clipBoxes(ancestors: readonly HTMLElement[]): Box[] {
  return ancestors.map((node) => {
    const rect = node.getBoundingClientRect();
    return { left: rect.left + node.clientLeft, top: rect.top + node.clientTop, width: node.clientWidth, height: node.clientHeight };
  });
}

/** The nearest of the clipping ancestors that scrolls vertically and has something to scroll. */
export function scrollContainerOf(ancestors: readonly HTMLElement[]): HTMLElement | null {
  for (const node of ancestors) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

/** The container's own visible box (inside its borders). */
export function containerBox(container: HTMLElement): Box {
  const rect = container.getBoundingClientRect();
  return { left: rect.left + container.clientLeft, top: rect.top + container.clientTop, width: container.clientWidth, height: container.clientHeight };
}

/**
 * The element a gesture points at: the shown `[data-assist=marker]` of its
 * locomotive or actuator when one is named, else the first shown one, trying
 * the markers in order.
 */
export function findTarget(markers: readonly string[], locoId?: number | null, actuatorId?: number | null): HTMLElement | null {
  for (const marker of markers) {
    const all = [...document.querySelectorAll<HTMLElement>(`[data-assist="${CSS.escape(marker)}"]`)].filter((element) => element.getClientRects().length > 0);
    if (all.length === 0) continue;
    const own =
      (locoId != null && all.find((element) => element.dataset.assistLoco === String(locoId))) ||
      (actuatorId != null && all.find((element) => element.dataset.assistActuator === String(actuatorId)));
    return own || all[0];
  }
  return null;
}

/** The header of a folded section that holds one of the markers. */
export function foldedHeaderFor(markers: readonly string[]): HTMLElement | null {
  for (const marker of markers) {
    const header = document.querySelector<HTMLElement>(`[data-assist-holds~="${CSS.escape(marker)}"][aria-expanded="false"]`);
    if (header) return header;
  }
  return null;
}

/** The boxes the bubbles keep clear of: the interaction hint badge and the track suggestion bar, where shown. */
export function obstacleBoxes(): Box[] {
  const boxes: Box[] = [];
  for (const selector of ['.fvu-hint-badge', '.fvu-suggestion-bar']) {
    for (const element of document.querySelectorAll(selector)) {
      const rect = element.getBoundingClientRect();
      if (rect.width > 0 && rect.height > 0) boxes.push(boxOf(rect));
    }
  }
  return boxes;
}

/** The layout view's box (the centred fallback of a gesture without a visible target). */
export function viewBox(): Box {
  const view = document.querySelector('.fvu-view-area');
  if (view) return boxOf(view.getBoundingClientRect());
  return { left: 0, top: 0, width: window.innerWidth, height: window.innerHeight };
}
