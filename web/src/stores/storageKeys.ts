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
  /** The log console's placement: "true"/"false", and its height in pixels. */
  consoleVisible: 'ferrovanta-console-visible',
  consoleHeight: 'ferrovanta-console-height',
  /** The log console's filters: severities (JSON list), sources (JSON null or list), auto-scroll ("true"/"false"), column widths (JSON object). */
  logSeverities: 'ferrovanta-log-severities',
  logSources: 'ferrovanta-log-sources',
  logAutoscroll: 'ferrovanta-log-autoscroll',
  logColumnWidths: 'ferrovanta-log-col-widths',
  /** Whether each project-settings section is open. */
  projectSectionProject: 'ferrovanta-project-section-project',
  projectSectionAuto: 'ferrovanta-project-section-auto',
  projectSectionGrades: 'ferrovanta-project-section-grades',
  projectSectionFlexRadius: 'ferrovanta-project-section-flex-radius',
  projectSectionStation: 'ferrovanta-project-section-station',
  /** Whether each section of the track, block and sensor panels is open. */
  trackSectionReference: 'ferrovanta-track-section-reference',
  trackSectionSpeed: 'ferrovanta-track-section-speed',
  trackSectionActuators: 'ferrovanta-track-section-actuators',
  trackSectionPaths: 'ferrovanta-track-section-paths',
  trackSectionShape: 'ferrovanta-track-section-shape',
  trackSectionTrimming: 'ferrovanta-track-section-trimming',
  trackSectionLength: 'ferrovanta-track-section-length',
  trackSectionAltitude: 'ferrovanta-track-section-altitude',
  tracksSectionLength: 'ferrovanta-tracks-section-length',
  blockSectionState: 'ferrovanta-block-section-state',
  blockSectionIdentity: 'ferrovanta-block-section-identity',
  blockSectionLimits: 'ferrovanta-block-section-limits',
  blockSectionSensors: 'ferrovanta-block-section-sensors',
  sensorSectionAddress: 'ferrovanta-sensor-section-address',
  sensorSectionBlock: 'ferrovanta-sensor-section-block',
  sensorSectionCoverage: 'ferrovanta-sensor-section-coverage',
  /** The sensors a new block is created with: "none", "continuous" or "points". */
  sensorGenType: 'ferrovanta-sensor-gen-type',
  /** The feedback dialog's remembered contact: JSON {name, email}. */
  feedbackContact: 'ferrovanta.feedback.contact',
  /** The update version the user chose to skip. */
  updateDismissed: 'ferrovanta.update.dismissed',
  /** Whether each section of the locomotive and train panels is open. */
  locoSectionIdentity: 'ferrovanta-loco-section-identity',
  locoSectionAppearance: 'ferrovanta-loco-section-appearance',
  locoSectionPosition: 'ferrovanta-loco-section-position',
  locoSectionFunctions: 'ferrovanta-loco-properties-dcc-functions-expanded',
  locoSectionDriving: 'ferrovanta-loco-properties-advanced-expanded',
  locoSectionCalibration: 'ferrovanta-loco-section-calibration',
  trainSectionIdentity: 'ferrovanta-train-section-identity',
  trainSectionComposition: 'ferrovanta-train-section-composition',
  trainSectionDriving: 'ferrovanta-train-section-driving',
  trainSectionPosition: 'ferrovanta-train-section-position',
  /** The assistant's flags for all projects: JSON {introduced, muted}. */
  assistant: 'ferrovanta-assistant',
  /** Followed by the project's key: that project's assistant progress, JSON {offers, drove, checked, frameSized, travelled}. */
  assistantProjectPrefix: 'ferrovanta-assistant:',
} as const;
