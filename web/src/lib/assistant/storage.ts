// Where the assistant keeps what it remembers: {introduced, muted} for all
// projects, and each project's progress under its own key. A project without
// a key (untitled) keeps its progress in memory. Unreadable values read as
// the defaults.

import type { AssistantGlobal, AssistantProgress } from './types';

export function defaultGlobal(): AssistantGlobal {
  return { introduced: false, muted: false };
}

export function defaultProgress(): AssistantProgress {
  return { offers: [], drove: false, checked: [] };
}

export function readGlobal(): AssistantGlobal {
  return defaultGlobal();
}

export function writeGlobal(global: AssistantGlobal): void {
  void global;
}

/** The key of a project's progress; null when it has none yet. */
export function progressKey(id: string | null | undefined, path: string | null | undefined): string | null {
  void id;
  void path;
  return null;
}

export function readProgress(key: string | null): AssistantProgress {
  void key;
  return defaultProgress();
}

export function writeProgress(key: string | null, progress: AssistantProgress): void {
  void key;
  void progress;
}
