// Values that change at every execution step (20 a second while trains run):
// where each train and vehicle stands, turnout switch pulses, the camera. They
// live in one mutable buffer outside React. The layout view reads it in its
// frame callback (scene/live.ts) and is asked for a frame when it changes;
// nothing here renders a component. See web/README.md, "Per-frame values".
//
// A push of a train or locomotive record writes its live fields here. When
// nothing else in the record changed, the push stops here and the mirror keeps
// the record it had: the lists and panels that show trains and locomotives do
// not render for a train that merely moved. Any other change goes to the mirror
// as well, whole.

import type { CameraState, NetworkPosition, VehiclePlacement } from '../bridge/types';
import type { MirrorState } from './projectStore';

export interface LiveTrain {
  front: NetworkPosition;
  vehicles: VehiclePlacement[];
}

export interface LiveLocomotive {
  position: NetworkPosition;
  forward_direction: boolean;
}

/** How long a switched turnout pulses in the view. */
export const TURNOUT_PULSE_MS = 1400;

export interface LiveBuffer {
  trains: Map<number, LiveTrain>;
  locomotives: Map<number, LiveLocomotive>;
  /** Turnout track id → when its switch pulse began (performance.now() milliseconds). */
  pulses: Map<number, number>;
  /** The layout view's camera as its controls leave it; saved from here. */
  camera: CameraState | null;
  /** Grows with every write: a frame callback can tell whether anything moved since it last drew. */
  version: number;
}

/** The fields of each record that go to the buffer; the mirror's copies of them are not kept current. */
export const LIVE_FIELDS = {
  trains: ['front', 'vehicles'],
  locomotives: ['position', 'forward_direction'],
} as const satisfies Record<string, readonly string[]>;

export const live: LiveBuffer = {
  trains: new Map(),
  locomotives: new Map(),
  pulses: new Map(),
  camera: null,
  version: 0,
};

// When each entry was last written, in `live.version` counts: a full read that
// began before a push must not put back an older position.
const writtenAt = { trains: new Map<number, number>(), locomotives: new Map<number, number>() };

const listeners = new Set<() => void>();

/** Called after every change of the buffer (the view passes its invalidate); returns the unsubscribe. */
export function onLiveChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function changed(): void {
  live.version += 1;
  for (const listener of listeners) listener();
}

type Kind = keyof typeof LIVE_FIELDS;

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function pick(record: Record<string, unknown>, kind: Kind): LiveTrain & LiveLocomotive {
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
function sameButLive(previous: unknown, next: Record<string, unknown>, kind: Kind): boolean {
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

function liveRecord(kind: Kind, id: number, value: unknown, previous: unknown): boolean {
  const entries = live[kind] as Map<number, unknown>;
  if (!isRecord(value)) {
    // A removal (or an unreadable value) is the mirror's to apply.
    if (entries.delete(id)) {
      writtenAt[kind].delete(id);
      changed();
    }
    return false;
  }
  entries.set(id, pick(value, kind));
  writtenAt[kind].set(id, live.version + 1);
  changed();
  return sameButLive(previous, value, kind);
}

/** When the last push of a track record arrived (performance.now()), and how many pushes came; the page benchmarks read them. */
export const pushTiming = { trackAt: 0, count: 0 };

const TRAINS_PREFIX = 'trains.entities.';
const LOCOMOTIVES_PREFIX = 'locomotives.entities.';
const TRACKS_PREFIX = 'infra.tracks.entities.';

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

/** True for the path of one train or locomotive record: those are pushed at every execution step. */
export function isRollingPath(path: string): boolean {
  return entityKey(path, TRAINS_PREFIX) !== null || entityKey(path, LOCOMOTIVES_PREFIX) !== null;
}

/**
 * Takes a pushed change's live part. Returns true when the push is fully
 * handled here and must not reach the mirror; false when the mirror applies it
 * (as it does every push this does not know).
 */
export function routePush(path: string, value: unknown, mirror: MirrorState, now = performance.now()): boolean {
  pushTiming.count += 1;
  let key = entityKey(path, TRAINS_PREFIX);
  if (key !== null) return liveRecord('trains', Number(key), value, mirror.trains.entities[key]);
  key = entityKey(path, LOCOMOTIVES_PREFIX);
  if (key !== null) return liveRecord('locomotives', Number(key), value, mirror.locomotives.entities[key]);
  key = entityKey(path, TRACKS_PREFIX);
  if (key !== null) {
    pushTiming.trackAt = now;
    // A turnout switched by a push (never by a full read) pulses.
    const previous = mirror.infra.tracks.entities[key];
    if (isRecord(previous) && isRecord(value) && previous.active_path_id !== value.active_path_id) {
      live.pulses.set(Number(key), now);
      changed();
    }
  }
  return false;
}

/**
 * After a full read: every train and locomotive of the mirror gets its live
 * entry from the read, except those a push wrote since the read began
 * (`since`, the buffer's version then); entries of records gone are dropped.
 */
export function seedLive(mirror: MirrorState, since: number): void {
  const seed = (kind: Kind, records: Record<string, unknown>) => {
    const entries = live[kind] as Map<number, unknown>;
    const ids = new Set<number>();
    for (const [key, record] of Object.entries(records)) {
      const id = Number(key);
      ids.add(id);
      if ((writtenAt[kind].get(id) ?? 0) > since || !isRecord(record)) continue;
      entries.set(id, pick(record, kind));
      writtenAt[kind].delete(id);
    }
    for (const id of [...entries.keys()]) {
      if (!ids.has(id)) {
        entries.delete(id);
        writtenAt[kind].delete(id);
      }
    }
  };
  seed('trains', mirror.trains.entities);
  seed('locomotives', mirror.locomotives.entities);
  changed();
}

/** The camera as the view's controls leave it (or as the page wants it placed). */
export function setLiveCamera(camera: CameraState | null): void {
  live.camera = camera;
  changed();
}

/** Pulses still playing at `now`; expired ones are dropped. */
export function activePulses(now: number): [trackId: number, startedAt: number][] {
  const playing: [number, number][] = [];
  for (const [trackId, startedAt] of live.pulses) {
    // The end as a sum, not the age as a difference: with fractional clock
    // values the difference can fall a hair short at the very end.
    if (now < startedAt + TURNOUT_PULSE_MS) playing.push([trackId, startedAt]);
    else live.pulses.delete(trackId);
  }
  return playing;
}

/** Empties the buffer (tests, and nothing else). */
export function resetLive(): void {
  live.trains.clear();
  live.locomotives.clear();
  live.pulses.clear();
  live.camera = null;
  live.version = 0;
  writtenAt.trains.clear();
  writtenAt.locomotives.clear();
}
