// The page's mirror of the back end's project state, keyed by the back end's own
// dotted paths, with the snapshot protocol that keeps live pushes from being
// overwritten by the older results of a full read.

import { useCallback, useRef, useSyncExternalStore } from 'react';
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { DefinitionPath, DefinitionPort, TrackDefinition } from '../bridge/types';
import { applyPaths, type PathUpdate } from './paths';

export type { PathUpdate } from './paths';
export { keyCount } from './paths';

type EntityMap = Record<string, unknown>;

export interface MirrorState {
  floating_locomotives: unknown[];
  locomotives: { entities: EntityMap };
  trains: { entities: EntityMap };
  infra: {
    tracks: { entities: EntityMap };
    blocks: { entities: EntityMap };
    sensors: { entities: EntityMap };
    actuators: { entities: EntityMap };
    routes: { entities: EntityMap };
    connections: unknown[];
    trackToBlock: Record<string, number>;
    connectivityIssues: unknown[];
    /** The track catalogue, once it is read (see stores/catalogue.ts). */
    definitions?: Record<string, TrackDefinition>;
    paths?: Record<string, DefinitionPath>;
    ports?: Record<string, DefinitionPort>;
    [path: string]: unknown;
  };
  travels: { active: { entities: EntityMap }; queued: unknown[]; finished: unknown[] };
  sensorSegments: EntityMap;
  scenery: { objects: { next_id: number; entities: EntityMap }; [path: string]: unknown };
  /** Grows by one at each applied full read; absent means 0. */
  snapshotVersion?: number;
  [path: string]: unknown;
}

export function initialMirror(): MirrorState {
  return {
    floating_locomotives: [],
    locomotives: { entities: {} },
    trains: { entities: {} },
    infra: {
      tracks: { entities: {} },
      blocks: { entities: {} },
      sensors: { entities: {} },
      actuators: { entities: {} },
      routes: { entities: {} },
      connections: [],
      trackToBlock: {},
      connectivityIssues: [],
    },
    travels: { active: { entities: {} }, queued: [], finished: [] },
    sensorSegments: {},
    scenery: { objects: { next_id: 0, entities: {} } },
  };
}

export interface ProjectStore {
  store: StoreApi<MirrorState>;
  applyUpdate(path: string, value: unknown): void;
  applyUpdates(updates: readonly PathUpdate[]): void;
  beginSnapshot(): void;
  /** Applies a full read, then the pushes recorded since it began; returns those pushes. */
  applySnapshot(entries: readonly PathUpdate[]): PathUpdate[];
  endSnapshot(): void;
  /** While the store's listeners are told of a change made here: its updates; else none. */
  lastApplied(): readonly PathUpdate[];
}

function copyRecorded(update: PathUpdate): PathUpdate {
  return {
    path: update.path,
    value: update.value === null || update.value === undefined ? update.value : structuredClone(update.value),
  };
}

export function createProjectStore(): ProjectStore {
  // Updated by copy-on-write along the changed paths rather than through immer:
  // immer's finalising and freezing made one push into a 5,000-track map cost
  // milliseconds.
  const store = createStore<MirrorState>()(() => initialMirror());
  // Only the refetch protocol reads these; no view depends on them.
  let snapshotDepth = 0;
  let recording: PathUpdate[] = [];

  let applied: readonly PathUpdate[] = [];

  const apply = (updates: readonly PathUpdate[], extra: Partial<MirrorState> = {}) => {
    const next = applyPaths(store.getState(), updates);
    // Told only while the listeners run: a change made elsewhere reads as unknown.
    applied = updates;
    try {
      store.setState(Object.keys(extra).length ? { ...next, ...extra } : next, true);
    } finally {
      applied = [];
    }
  };

  const applyUpdates = (updates: readonly PathUpdate[]) => {
    if (updates.length === 0) return;
    if (snapshotDepth > 0) recording.push(...updates.map((u) => ({ path: u.path, value: u.value })));
    apply(updates);
  };

  const endSnapshot = () => {
    snapshotDepth = Math.max(0, snapshotDepth - 1);
    if (snapshotDepth === 0) recording = [];
  };

  return {
    store,
    applyUpdate: (path, value) => applyUpdates([{ path, value }]),
    applyUpdates,
    beginSnapshot() {
      if (snapshotDepth === 0) recording = [];
      snapshotDepth += 1;
    },
    applySnapshot(entries) {
      const recorded = recording.map(copyRecorded);
      const version = (store.getState().snapshotVersion ?? 0) + 1;
      apply([...entries, ...recorded.map(copyRecorded)], { snapshotVersion: version });
      endSnapshot();
      return recorded;
    },
    endSnapshot,
    lastApplied: () => applied,
  };
}

export const projectStore = createProjectStore();

export function useProjectStore<T>(selector: (state: MirrorState) => T): T {
  return useStore(projectStore.store, selector);
}

/** Picks one id map of the mirror; declared once, outside components (it keys the feeds). */
export type RecordMapSelector = (state: MirrorState) => EntityMap | undefined;

interface RecordFeed {
  subscribe(id: string, listener: () => void): () => void;
  get(id: string): unknown;
}

const feeds = new WeakMap<RecordMapSelector, RecordFeed>();
const NO_ENTITIES: EntityMap = {};

// One store listener per map for all the views of its records: on a change it
// compares the records by identity and wakes only the views whose record
// changed. A selector per view ran a thousand selectors at every push on a
// large layout; this runs one comparison per watched record.
function feedOf(select: RecordMapSelector): RecordFeed {
  const existing = feeds.get(select);
  if (existing) return existing;
  const { store } = projectStore;
  const listeners = new Map<string, Set<() => void>>();
  let watched: EntityMap = NO_ENTITIES;
  let unsubscribe: (() => void) | null = null;
  const onChange = (state: MirrorState) => {
    const next = select(state) ?? NO_ENTITIES;
    if (next === watched) return;
    const previous = watched;
    watched = next;
    for (const [id, views] of listeners) {
      if (previous[id] !== next[id]) for (const wake of [...views]) wake();
    }
  };
  const feed: RecordFeed = {
    subscribe(id, listener) {
      if (!unsubscribe) {
        watched = select(store.getState()) ?? NO_ENTITIES;
        unsubscribe = store.subscribe(onChange);
      }
      let views = listeners.get(id);
      if (!views) {
        views = new Set();
        listeners.set(id, views);
      }
      views.add(listener);
      return () => {
        views.delete(listener);
        if (views.size === 0 && listeners.get(id) === views) listeners.delete(id);
        if (listeners.size === 0 && unsubscribe) {
          unsubscribe();
          unsubscribe = null;
        }
      };
    },
    // Always the store's own value: a view renders what the store holds now.
    get: (id) => (select(store.getState()) ?? NO_ENTITIES)[id],
  };
  feeds.set(select, feed);
  return feed;
}

const noSubscription = () => () => {};

/**
 * One record of an id map; the view renders again only when that record
 * changes (or comes or goes). `select` must be the same function at every call.
 * A null or undefined id reads nothing.
 */
export function useRecord<T>(select: RecordMapSelector, id: number | string | null | undefined): T | undefined {
  const feed = feedOf(select);
  const key = id === null || id === undefined ? null : String(id);
  const subscribe = useCallback((listener: () => void) => (key === null ? noSubscription() : feed.subscribe(key, listener)), [feed, key]);
  const get = useCallback(() => (key === null ? undefined : feed.get(key)), [feed, key]);
  return useSyncExternalStore(subscribe, get) as T | undefined;
}

/**
 * What a view shows of one record (`part` of it, from the record alone): the
 * view renders again only when that part changes, not at every new record, so
 * a push that changes nothing of it schedules no render. `same` tells two parts
 * apart (by identity unless given).
 */
export function useRecordPart<T, V>(
  select: RecordMapSelector,
  id: number | string | null | undefined,
  part: (record: T | undefined) => V,
  same: (a: V, b: V) => boolean = Object.is,
): V {
  const feed = feedOf(select);
  const key = id === null || id === undefined ? null : String(id);
  const subscribe = useCallback((listener: () => void) => (key === null ? noSubscription() : feed.subscribe(key, listener)), [feed, key]);
  const last = useRef<{ key: string | null; record: unknown; value: V } | null>(null);
  const get = () => {
    const record = key === null ? undefined : feed.get(key);
    const was = last.current;
    if (was && was.key === key && was.record === record) return was.value;
    const value = part(record as T | undefined);
    if (was && was.key === key && same(was.value, value)) {
      was.record = record;
      return was.value;
    }
    last.current = { key, record, value };
    return value;
  };
  return useSyncExternalStore(subscribe, get);
}

const listCache = new WeakMap<object, unknown[]>();
const NO_RECORDS: unknown[] = [];

/**
 * The records of an id map as a list, the same list object for as long as the
 * map is unchanged: `useProjectStore((s) => entityList(s.trains.entities))`
 * re-renders only when a train changes.
 */
export function entityList<T = unknown>(map: Record<string, T> | null | undefined): T[] {
  // A fresh empty list per call would make a selector re-render forever.
  if (!map) return NO_RECORDS as T[];
  let list = listCache.get(map);
  if (!list) {
    list = Object.values(map);
    listCache.set(map, list);
  }
  return list as T[];
}
