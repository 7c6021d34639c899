// Where the assistant keeps what it remembers: {introduced, muted} for all
// projects, and each project's progress under its own key (the global key, a
// colon and the project's key). A project without a key (untitled) keeps its
// progress in memory: nothing is written for it. Unreadable values read as
// the defaults, field by field.

import { projectStorageKey } from '../projectKey';
import { readStorage, writeJson } from '../../stores/storage';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { OFFER_IDS, type AssistantGlobal, type AssistantProgress, type OfferId } from './types';

export function defaultGlobal(): AssistantGlobal {
  return { introduced: false, muted: false };
}

export function defaultProgress(): AssistantProgress {
  return { offers: [], drove: false, checked: [] };
}

function readObject(key: string): Record<string, unknown> | null {
  const text = readStorage(key);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

const flag = (value: unknown): boolean => value === true;

export function readGlobal(): AssistantGlobal {
  const value = readObject(STORAGE_KEYS.assistant);
  return { introduced: flag(value?.introduced), muted: flag(value?.muted) };
}

export function writeGlobal(global: AssistantGlobal): void {
  writeJson(STORAGE_KEYS.assistant, { introduced: global.introduced, muted: global.muted });
}

/** The storage key of a project's progress; null when it has none yet. */
export function progressKey(id: string | null | undefined, path: string | null | undefined): string | null {
  return projectStorageKey(STORAGE_KEYS.assistantProjectPrefix, id, path);
}

const isOfferId = (value: unknown): value is OfferId => typeof value === 'string' && (OFFER_IDS as readonly string[]).includes(value);
const isItemKey = (value: unknown): value is string => typeof value === 'string' && /^[a-z_]+\.[a-z_]+$/.test(value);

/** The stored progress; the defaults for a missing key or anything unreadable. */
export function readProgress(key: string | null): AssistantProgress {
  const value = key === null ? null : readObject(key);
  const progress = defaultProgress();
  if (!value) return progress;
  if (Array.isArray(value.offers)) progress.offers = [...new Set(value.offers.filter(isOfferId))];
  if (Array.isArray(value.checked)) progress.checked = [...new Set(value.checked.filter(isItemKey))];
  progress.drove = flag(value.drove);
  if (typeof value.frameSized === 'boolean') progress.frameSized = value.frameSized;
  if (typeof value.travelled === 'boolean') progress.travelled = value.travelled;
  return progress;
}

/** Writes a project's progress; nothing for a project without a key. */
export function writeProgress(key: string | null, progress: AssistantProgress): void {
  if (key === null) return;
  writeJson(key, progress);
}
