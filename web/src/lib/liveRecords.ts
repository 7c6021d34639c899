// The rules that tell, for a pushed train or locomotive record, which of its
// fields change at every execution step (the live fields) and whether a push
// changed anything else. Pure and free of page state: the live buffer uses
// them on the main thread, and the event stream's worker uses them to send a
// train that only moved as its live fields alone.

import type { NetworkPosition, VehiclePlacement } from '../bridge/types';

export interface LiveTrain {
  front: NetworkPosition;
  vehicles: VehiclePlacement[];
}

export interface LiveLocomotive {
  position: NetworkPosition;
  forward_direction: boolean;
}

/** The fields of each record that go to the buffer; the mirror's copies of them are not kept current. */
export const LIVE_FIELDS = {
  trains: ['front', 'vehicles'],
  locomotives: ['position', 'forward_direction'],
} as const satisfies Record<string, readonly string[]>;

export type Kind = keyof typeof LIVE_FIELDS;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The record's live fields, as a new object. */
export function pick(record: Record<string, unknown>, kind: Kind): LiveTrain & LiveLocomotive {
  const entry: Record<string, unknown> = {};
  for (const field of LIVE_FIELDS[kind]) entry[field] = record[field];
  return entry as unknown as LiveTrain & LiveLocomotive;
}

/** Deep equality of two values read from JSON; it allocates nothing, as it runs for every push. */
function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i += 1) if (!sameValue(a[i], b[i])) return false;
    return true;
  }
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  let keys = 0;
  for (const key in x) {
    if (!Object.hasOwn(x, key)) continue;
    keys += 1;
    if (!Object.hasOwn(y, key) || !sameValue(x[key], y[key])) return false;
  }
  for (const key in y) if (Object.hasOwn(y, key)) keys -= 1;
  return keys === 0;
}

const SKIPPED: Record<Kind, ReadonlySet<string>> = { trains: new Set(LIVE_FIELDS.trains), locomotives: new Set(LIVE_FIELDS.locomotives) };

/** True when the two records differ at most in the live fields (a field absent on one side counts as undefined there). */
export function sameButLive(previous: unknown, next: Record<string, unknown>, kind: Kind): boolean {
  if (!isRecord(previous)) return false;
  const skip = SKIPPED[kind];
  for (const key in next) {
    if (Object.hasOwn(next, key) && !skip.has(key) && !sameValue(previous[key], next[key])) return false;
  }
  for (const key in previous) {
    if (Object.hasOwn(previous, key) && !Object.hasOwn(next, key) && !skip.has(key) && previous[key] !== undefined) return false;
  }
  return true;
}

export const TRAINS_PREFIX = 'trains.entities.';
export const LOCOMOTIVES_PREFIX = 'locomotives.entities.';

/**
 * The id key of `path` when it is `prefix` followed by digits alone, else
 * null. Read by hand rather than by a pattern: it runs for every push, and a
 * match array per push showed in the profile.
 */
export function entityKey(path: string, prefix: string): string | null {
  if (path.length <= prefix.length || !path.startsWith(prefix)) return null;
  for (let i = prefix.length; i < path.length; i += 1) {
    const c = path.charCodeAt(i);
    if (c < 48 || c > 57) return null;
  }
  return path.slice(prefix.length);
}

/** Which kind of rolling record `path` names, or null when it names none. */
export function rollingKind(path: string): Kind | null {
  if (entityKey(path, TRAINS_PREFIX) !== null) return 'trains';
  if (entityKey(path, LOCOMOTIVES_PREFIX) !== null) return 'locomotives';
  return null;
}

/** True for the path of one train or locomotive record: those are pushed at every execution step. */
export function isRollingPath(path: string): boolean {
  return rollingKind(path) !== null;
}
