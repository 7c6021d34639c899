// The side bar's state: its sections (kept in local storage at every change),
// whether it is folded to icons, and the section being dragged.

import { create } from 'zustand';
import {
  moveItem,
  readSidebarCollapsed,
  readSidebarItems,
  showAllItems,
  writeSidebarCollapsed,
  writeSidebarItems,
  type SectionId,
  type SidebarItem,
} from './sidebarItems';

export interface SidebarState {
  items: SidebarItem[];
  collapsed: boolean;
  draggingId: SectionId | null;
}

export const useSidebarStore = create<SidebarState>(() => ({ items: [], collapsed: false, draggingId: null }));

/** Reads the stored state; once, when the page starts. */
export function loadSidebar(): void {
  useSidebarStore.setState({ items: readSidebarItems(), collapsed: readSidebarCollapsed() });
}

function setItems(items: SidebarItem[]): void {
  useSidebarStore.setState({ items });
  writeSidebarItems(items);
}

export function setSidebarCollapsed(collapsed: boolean): void {
  useSidebarStore.setState({ collapsed });
  writeSidebarCollapsed(collapsed);
}

export function setSectionExpanded(id: SectionId, isExpanded: boolean): void {
  const { items } = useSidebarStore.getState();
  if (!items.some((item) => item.id === id)) return;
  setItems(items.map((item) => (item.id === id ? { ...item, isExpanded } : item)));
}

export function toggleSection(id: SectionId): void {
  const item = useSidebarStore.getState().items.find((entry) => entry.id === id);
  if (item) setSectionExpanded(id, !item.isExpanded);
}

export function hideSection(id: SectionId): void {
  setItems(useSidebarStore.getState().items.filter((item) => item.id !== id));
}

export function showAllSections(): void {
  setItems(showAllItems(useSidebarStore.getState().items));
}

export function moveSection(from: SectionId, to: SectionId): void {
  const { items } = useSidebarStore.getState();
  const next = moveItem(items, from, to);
  if (next !== items) setItems(next);
}

export function setDraggingSection(id: SectionId | null): void {
  useSidebarStore.setState({ draggingId: id });
}

/** Shows a section (appended when hidden, else expanded) and unfolds the side bar. */
export function openSection(id: SectionId): void {
  const { items } = useSidebarStore.getState();
  if (items.some((item) => item.id === id)) setSectionExpanded(id, true);
  else setItems([...items, { id, isExpanded: true }]);
  setSidebarCollapsed(false);
}
