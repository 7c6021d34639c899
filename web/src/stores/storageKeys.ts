// Every local-storage key the page uses, in one place, so that two features
// never pick the same key by accident. Read and written through stores/storage.ts.

export const STORAGE_KEYS = {
  /** The side bar's sections: a JSON list of {id, isExpanded}. */
  sidebarItems: 'ferrovanta_sidebar_items',
  /** "true" while the side bar is folded to its icon strip. */
  sidebarCollapsed: 'ferrovanta_sidebar_collapsed',
  /** One-time insertions into a stored section list, each set once done. */
  sidebarTrainsShown: 'ferrovanta_sidebar_trains_shown',
  sidebarSceneryShown: 'ferrovanta_sidebar_scenery_shown',
  sidebarBaseboardShown: 'ferrovanta_sidebar_baseboard_shown',
  /** Whether scenery is drawn in the layout view. */
  sceneryShown: 'ferrovanta-scenery-shown',
  /** The layout view's display flags (`ViewOptions`), as JSON merged over the defaults. */
  labelOptions: 'ferrovanta-label-options',
  /** Colour theme: "light", else dark. */
  theme: 'ferrovanta-theme',
} as const;
