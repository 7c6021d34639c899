// Log entries the page writes itself: sent as "log-message" like the back
// end's, so the console shows them among the others.

import { emit } from '../bridge';
import type { LogEntry } from '../bridge/types';

let lastId = 0;

/**
 * The entry's id: the time in milliseconds, but always above the last one,
 * since the console keeps one row per id.
 */
export function nextPageLogId(now: number): number {
  lastId = Math.max(now, lastId + 1);
  return lastId;
}

const two = (value: number) => String(value).padStart(2, '0');

/** The local time of day as the back end writes it: "09:05:07.042". */
export function logTimestamp(now: Date): string {
  return `${two(now.getHours())}:${two(now.getMinutes())}:${two(now.getSeconds())}.${String(now.getMilliseconds()).padStart(3, '0')}`;
}

export function pageLog(entry: Omit<LogEntry, 'id' | 'timestamp'>): void {
  const now = Date.now();
  const payload: LogEntry = { id: nextPageLogId(now), timestamp: logTimestamp(new Date(now)), ...entry };
  emit('log-message', payload).catch((error) => console.warn('a page log entry was not sent', error));
}
