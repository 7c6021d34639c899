// The events the back end (and the page itself, for "log-message") sends, with
// their payloads. `listen` is typed from this table.

import type { LiveEntry } from './liveDecoder';
import type { LogEntry, ProjectMetadata } from './types';

export interface PathUpdate {
  path: string;
  value: unknown;
}

type MenuEvent =
  | 'menu-new'
  | 'menu-open'
  | 'menu-save'
  | 'menu-save-as'
  | 'menu-open-path'
  | 'menu-open-example'
  | 'menu-clear-recents'
  | 'menu-undo'
  | 'menu-redo'
  | 'menu-select-all'
  | 'menu-about'
  | 'menu-feedback'
  | 'menu-check-update'
  | 'menu-bill-of-materials'
  | 'menu-print-layout';

/** Files dragged over the window from the desktop; only a drop carries paths. */
export interface FileDrop {
  kind: 'enter' | 'over' | 'leave' | 'drop';
  paths: string[];
}

export type EventTable = {
  'project-update': PathUpdate;
  'project-loaded': null;
  'project-metadata-updated': ProjectMetadata;
  'language-changed': string;
  'request-close': number;
  'log-message': LogEntry;
  'toggle-console': boolean;
  'toggle-level-picker': boolean;
  'toggle-scenery': boolean;
  'request-fix-connectivity': null;
  'infra-updated': unknown;
  'file-drop': FileDrop;
  /** The page's own: a run of train and locomotive pushes that only moved them (liveDecoder.ts). */
  'ferrovanta.live': LiveEntry[];
} & { [E in MenuEvent]: unknown };

export type EventName = keyof EventTable;
export type EventPayload<E extends EventName> = EventTable[E];
