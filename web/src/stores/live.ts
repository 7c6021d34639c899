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

import type { CameraState } from '../bridge/types';
import {
  entityKey,
  isRecord,
  LOCOMOTIVES_PREFIX,
  pick,
  sameButLive,
  TRAINS_PREFIX,
  type Kind,
  type LiveLocomotive,
  type LiveTrain,
} from '../lib/liveRecords';
import type { MirrorState } from './projectStore';

export { entityKey, isRollingPath, LIVE_FIELDS, type LiveLocomotive, type LiveTrain } from '../lib/liveRecords';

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

const TRACKS_PREFIX = 'infra.tracks.entities.';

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
 * Pushes of trains and locomotives that the event stream found changed
 * nothing but their live fields, in order, each as [kind, id, those fields]
 * (the stream has already taken the live fields alone): they go to the
 * buffer, and the mirror keeps its records. Entries of any other form are
 * skipped.
 */
export function writeLiveRun(run: readonly unknown[]): void {
  let written = false;
  for (const entry of run) {
    if (!Array.isArray(entry) || entry.length !== 3) continue;
    const [kind, id, fields] = entry as [unknown, unknown, unknown];
    if ((kind !== 'trains' && kind !== 'locomotives') || !Number.isInteger(id) || !isRecord(fields)) continue;
    pushTiming.count += 1;
    (live[kind] as Map<number, unknown>).set(id as number, fields);
    writtenAt[kind].set(id as number, live.version + 1);
    written = true;
  }
  if (written) changed();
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
