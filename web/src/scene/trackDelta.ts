// Which tracks differ between two maps of track records: what lets a part of
// the view that keeps something per track rework only the tracks a push
// touched. The store's changes tell which records each new map replaced; two
// maps not linked that way are compared key by key.

import type { TrackInstance } from '../bridge/types';
import { projectStore, type MirrorState } from '../stores/projectStore';

type Tracks = Record<string, unknown>;

const TRACK_RECORD = /^infra\.tracks\.entities\.(\d+)(\.|$)/;
const TRACKS = 'infra.tracks.entities';
/** Links followed back from a map to the one asked about before comparing them. */
const MAX_STEPS = 8;

/** Each map the store made from another by replacing some records: the map it came from and those keys. */
const madeFrom = new WeakMap<Tracks, { from: Tracks; keys: string[] }>();

projectStore.store.subscribe((state: MirrorState, previous: MirrorState) => {
  const after = state.infra.tracks.entities as Tracks;
  const before = previous.infra.tracks.entities as Tracks;
  if (after === before) return;
  const keys: string[] = [];
  for (const { path } of projectStore.lastApplied()) {
    const match = TRACK_RECORD.exec(path);
    if (match) keys.push(match[1]);
    // A change of the whole map (or of what holds it), or under a key that is not an id: the keys are unknown.
    else if (path === '' || path === TRACKS || TRACKS.startsWith(`${path}.`) || path.startsWith(`${TRACKS}.`)) return;
  }
  if (keys.length === 0) return;
  madeFrom.set(after, { from: before, keys });
  // Each link keeps the map it came from: only the last MAX_STEPS links are
  // ever followed, so the one beyond them goes, and with it every older map.
  let at: Tracks | undefined = after;
  for (let step = 0; at && step < MAX_STEPS; step += 1) at = madeFrom.get(at)?.from;
  if (at) madeFrom.delete(at);
});

/**
 * The keys whose record is not the same object in both maps (added, removed
 * or replaced); null when more than `limit` differ.
 */
export function changedKeys(before: Tracks, after: Tracks, limit: number): string[] | null {
  if (before === after) return [];
  // The store's own record of how `after` was made, when it leads back to `before`.
  const fromStore = new Set<string>();
  let at: Tracks | undefined = after;
  for (let step = 0; at && at !== before && step < MAX_STEPS; step += 1) {
    const link = madeFrom.get(at);
    if (!link) {
      at = undefined;
      break;
    }
    for (const key of link.keys) fromStore.add(key);
    at = link.from;
  }
  if (at === before) {
    // A key replaced and then put back is no change.
    const out = [...fromStore].filter((key) => before[key] !== after[key]);
    return out.length > limit ? null : out;
  }
  const out: string[] = [];
  let shared = 0;
  for (const key in after) {
    const was = before[key];
    if (was !== undefined) shared += 1;
    if (was !== after[key] && out.push(key) > limit) return null;
  }
  // Keys of `before` beyond those shared were removed.
  if (Object.keys(before).length > shared) for (const key in before) if (after[key] === undefined && out.push(key) > limit) return null;
  return out;
}

/**
 * The most changed tracks a value kept per track takes in one by one; beyond
 * them it walks every track. A raise of an eighth of a large layout's 5,000
 * tracks stays under it.
 */
export const FEW_TRACKS = 1024;

/**
 * A value kept per track record, brought up to a new map of tracks by making
 * again only the values of the tracks that changed; all of them when the
 * context (the catalogue, the scale …) changed or too many tracks did.
 */
export class PerTrack<T, C extends readonly unknown[]> {
  private tracks: Record<string, TrackInstance> | null = null;
  private context: C | null = null;
  /** The value of each track, by key, in the order of the map's keys. */
  readonly values = new Map<string, T>();
  /** Each record's value in the current context. */
  private byRecord = new WeakMap<TrackInstance, { value: T }>();

  constructor(
    private readonly make: (track: TrackInstance, context: C) => T,
    private readonly limit = FEW_TRACKS,
  ) {}

  /**
   * Brings the values up to `tracks`; returns the keys made again (all of them
   * after a full walk), whether it was one, and otherwise the values those
   * keys had before (undefined for a key that was not there). In the same context a record
   * met before keeps its value: a level hidden and shown again drops and
   * brings back many tracks at once, and changes none of them.
   */
  update(tracks: Record<string, TrackInstance>, context: C): { keys: string[]; all: boolean; was?: (T | undefined)[] } {
    const before = this.context;
    const sameContext = before !== null && context.length === before.length && context.every((v, i) => v === before[i]);
    if (!sameContext) this.byRecord = new WeakMap();
    const changed = this.tracks && sameContext ? changedKeys(this.tracks, tracks, this.limit) : null;
    this.tracks = tracks;
    this.context = context;
    if (changed) {
      let added = false;
      // The values the changed keys had, for a total kept over them.
      const was = changed.map((key) => this.values.get(key));
      for (const key of changed) {
        const track = tracks[key];
        if (track === undefined) this.values.delete(key);
        else {
          if (!this.values.has(key)) added = true;
          this.values.set(key, this.valueOf(track, context));
        }
      }
      // The values stay in the order of the map's keys.
      if (added) {
        const kept = [...this.values];
        const byKey = new Map(kept);
        this.values.clear();
        for (const key in tracks) this.values.set(key, byKey.get(key) as T);
      }
      return { keys: changed, all: false, was };
    }
    // The same keys in the same order (most walks: a change of many tracks, or
    // of the context): the values are written over in place, with no new map
    // grown entry by entry.
    if (this.sameKeys(tracks)) for (const key in tracks) this.values.set(key, this.valueOf(tracks[key], context));
    else {
      this.values.clear();
      for (const key in tracks) this.values.set(key, this.valueOf(tracks[key], context));
    }
    return { keys: [...this.values.keys()], all: true };
  }

  /**
   * The value of a record, made ahead of the update that takes it in, in the
   * context of the last update; undefined (and nothing made) in another context,
   * where the update would make every value again.
   */
  ahead(track: TrackInstance, context: C): T | undefined {
    const now = this.context;
    if (now === null || context.length !== now.length || !context.every((v, i) => v === now[i])) return undefined;
    return this.valueOf(track, context);
  }

  /** Whether the kept values have the keys of `tracks`, in their order. */
  private sameKeys(tracks: Record<string, TrackInstance>): boolean {
    const kept = this.values.keys();
    for (const key in tracks) if (kept.next().value !== key) return false;
    return kept.next().done === true;
  }

  private valueOf(track: TrackInstance, context: C): T {
    let known = this.byRecord.get(track);
    if (!known) {
      known = { value: this.make(track, context) };
      this.byRecord.set(track, known);
    }
    return known.value;
  }
}
