// The view's level choices, kept per project in local storage: the working
// level (where new track and scenery go), the levels whose tracks are hidden,
// and whether the level picker is shown (null until the user chose).

import { create } from 'zustand';
import { readStorage, writeJson } from './storage';

export const LEVEL_VIEW_PREFIX = 'ferrovanta-levels:';

export interface StoredLevelView {
  working: number | null;
  hidden: number[];
  picker: boolean | null;
}

export interface LevelViewState {
  workingLevelId: number | null;
  hiddenLevelIds: ReadonlySet<number>;
  picker: boolean | null;
  /** Where the choices are written; null while the project has no key (they live in memory). */
  storageKey: string | null;
}

const NONE: ReadonlySet<number> = new Set();

export const EMPTY_LEVEL_VIEW: StoredLevelView = { working: null, hidden: [], picker: null };

const isNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The stored text as choices: an absent or unreadable value is the empty state; only numbers are kept as ids. */
export function parseLevelView(text: string | null): StoredLevelView {
  if (text === null) return EMPTY_LEVEL_VIEW;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return EMPTY_LEVEL_VIEW;
  }
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return EMPTY_LEVEL_VIEW;
  const record = value as Record<string, unknown>;
  return {
    working: isNumber(record.working) ? record.working : null,
    hidden: Array.isArray(record.hidden) ? [...new Set(record.hidden.filter(isNumber))] : [],
    picker: typeof record.picker === 'boolean' ? record.picker : null,
  };
}

/** The picker shows as the user chose, else as soon as the project has two levels. */
export function pickerShown(picker: boolean | null, levelCount: number): boolean {
  return picker ?? levelCount >= 2;
}

export const useLevelView = create<LevelViewState>(() => ({ workingLevelId: null, hiddenLevelIds: NONE, picker: null, storageKey: null }));

function stored(state: LevelViewState): StoredLevelView {
  return { working: state.workingLevelId, hidden: [...state.hiddenLevelIds], picker: state.picker };
}

function change(changes: Partial<LevelViewState>): void {
  useLevelView.setState(changes);
  const state = useLevelView.getState();
  if (state.storageKey !== null) writeJson(state.storageKey, stored(state));
}

/**
 * Follows the project's storage key: after a load the project's own choices
 * are read (none without a key); a save that gives the project a key keeps its
 * choices and writes them there; a metadata change reads only when the key
 * changed with it.
 */
export function followLevelViewKey(key: string | null, reason: 'loaded' | 'saved' | 'changed'): void {
  const current = useLevelView.getState().storageKey;
  if (reason === 'saved') {
    if (key !== current) change({ storageKey: key });
    return;
  }
  if (reason === 'changed' && key === current) return;
  const view = key === null ? EMPTY_LEVEL_VIEW : parseLevelView(readStorage(key));
  useLevelView.setState({ storageKey: key, workingLevelId: view.working, hiddenLevelIds: view.hidden.length ? new Set(view.hidden) : NONE, picker: view.picker });
}

/** Makes `id` the working level; a hidden level becomes visible. */
export function setWorkingLevelId(id: number | null): void {
  const { hiddenLevelIds } = useLevelView.getState();
  const hidden = id !== null && hiddenLevelIds.has(id) ? new Set([...hiddenLevelIds].filter((other) => other !== id)) : hiddenLevelIds;
  change({ workingLevelId: id, hiddenLevelIds: hidden });
}

/**
 * Hides or shows a level. Ids of levels that no longer exist (`existing`,
 * when given) leave the list on the way.
 */
export function toggleLevelVisibility(id: number, existing?: readonly number[]): void {
  const { hiddenLevelIds } = useLevelView.getState();
  const next = new Set([...hiddenLevelIds].filter((other) => existing === undefined || existing.includes(other)));
  if (hiddenLevelIds.has(id)) next.delete(id);
  else next.add(id);
  change({ hiddenLevelIds: next.size ? next : NONE });
}

export function setLevelPickerShown(shown: boolean): void {
  change({ picker: shown });
}

export function resetLevelView(): void {
  useLevelView.setState({ workingLevelId: null, hiddenLevelIds: NONE, picker: null, storageKey: null });
}
