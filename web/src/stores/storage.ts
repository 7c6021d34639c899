// Preferences in the web view's local storage. Reads fall back to a default when
// storage is missing, refuses access or holds something unreadable; writes that
// fail are ignored: a preference is never worth an error.

const CURRENT_PREFIX = 'ferrovanta-';
const OLDER_PREFIX = 'kestrelmont-';

export interface ReadOptions {
  /** Read the key's older name when the current key is absent. */
  older?: boolean;
}

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The key the program used before its rename, or null when there was none. */
export function olderKey(key: string): string | null {
  return key.startsWith(CURRENT_PREFIX) ? OLDER_PREFIX + key.slice(CURRENT_PREFIX.length) : null;
}

export function readStorage(key: string, options: ReadOptions = {}): string | null {
  const store = storage();
  if (!store) return null;
  try {
    const value = store.getItem(key);
    if (value !== null || !options.older) return value;
    const older = olderKey(key);
    return older === null ? null : store.getItem(older);
  } catch {
    return null;
  }
}

export function writeStorage(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Full or refused: the preference is simply not kept.
  }
}

export function removeStorage(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // As for writes.
  }
}

export function readJson<T>(key: string, fallback: T, options: ReadOptions = {}): T {
  const text = readStorage(key, options);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeStorage(key, JSON.stringify(value));
}

export function readBoolean(key: string, fallback: boolean, options: ReadOptions = {}): boolean {
  const text = readStorage(key, options);
  if (text === 'true') return true;
  if (text === 'false') return false;
  return fallback;
}

/** An integer within [min, max]; the fallback when absent or not a number. */
export function readClampedInteger(
  key: string,
  min: number,
  max: number,
  fallback = min,
  options: ReadOptions = {},
): number {
  const text = readStorage(key, options);
  if (text === null || text.trim() === '') return fallback;
  const value = Number(text);
  if (!Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}
