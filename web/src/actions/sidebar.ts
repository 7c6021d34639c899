// What the side bar's buttons do, and bringing a section into view.

import { invoke } from '../bridge';
import { actionFailure } from '../lib/messages';
import { showError } from '../stores/errorStore';
import { openSection, setSectionExpanded, setSidebarCollapsed } from '../stores/sidebarStore';
import type { SectionId } from '../stores/sidebarItems';

/** Switches a turnout to its next route; a failure shows in the error banner. */
export async function nextTurnoutPath(id: number): Promise<void> {
  try {
    await invoke('activate_track_next_path', { id });
  } catch (error) {
    showError(actionFailure('turnout_toggle', error));
  }
}

/** Switches a simulated sensor; a failure is only logged. */
export async function toggleSensor(id: number): Promise<void> {
  try {
    await invoke('toggle_sensor', { id });
  } catch (error) {
    console.warn('toggle_sensor failed:', error);
  }
}

export function sectionElement(id: SectionId): HTMLElement | null {
  return document.querySelector<HTMLElement>(`[data-section="${id}"]`);
}

function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node);
    if ((overflowY === 'auto' || overflowY === 'scroll') && node.scrollHeight > node.clientHeight) return node;
  }
  return null;
}

const REVEAL_TRIES = 10;

/**
 * Brings a section into view for other screens (the assistant): shows it,
 * unfolds the side bar, and once it is drawn scrolls its container so that the
 * section's top is at the container's top.
 */
export function revealSidebarSection(id: SectionId): void {
  openSection(id);
  let tries = 0;
  const attempt = () => {
    const element = sectionElement(id);
    if (!element) {
      if (++tries < REVEAL_TRIES) requestAnimationFrame(attempt);
      return;
    }
    const container = scrollParent(element);
    if (!container) return;
    const top = container.scrollTop + element.getBoundingClientRect().top - container.getBoundingClientRect().top;
    container.scrollTo({ top, behavior: 'smooth' });
  };
  requestAnimationFrame(attempt);
}

/** Quartic ease-in-out over [0, 1]. */
export function easeInOutQuart(x: number): number {
  return x < 0.5 ? 8 * x ** 4 : 1 - (-2 * x + 2) ** 4 / 2;
}

export const MINI_ICON_SCROLL_DELAY_MS = 350;
export const MINI_ICON_SCROLL_MS = 800;
export const MINI_ICON_SCROLL_OFFSET_PX = 16;

/**
 * A mini icon of the folded side bar: unfolds it with that section open, then
 * glides the section to 16 px below the top of the scroll area.
 */
export function openSectionFromMiniIcon(id: SectionId, scrollArea: () => HTMLElement | null): void {
  setSidebarCollapsed(false);
  setSectionExpanded(id, true);
  setTimeout(() => {
    const area = scrollArea();
    const element = sectionElement(id);
    if (!area || !element) return;
    const from = area.scrollTop;
    const wanted = from + element.getBoundingClientRect().top - area.getBoundingClientRect().top - MINI_ICON_SCROLL_OFFSET_PX;
    const to = Math.max(0, Math.min(wanted, area.scrollHeight - area.clientHeight));
    const start = performance.now();
    const step = (now: number) => {
      const progress = Math.min(1, (now - start) / MINI_ICON_SCROLL_MS);
      area.scrollTop = from + (to - from) * easeInOutQuart(progress);
      if (progress < 1) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }, MINI_ICON_SCROLL_DELAY_MS);
}
