// The page's mirror of the back end's project state, keyed by the back end's own
// dotted paths, with the snapshot protocol that keeps live pushes from being
// overwritten by the older results of a full read.

import { useStore } from 'zustand';
import { immer } from 'zustand/middleware/immer';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { applyPath } from './paths';

export interface PathUpdate {
  path: string;
  value: unknown;
}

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
}

function copyRecorded(update: PathUpdate): PathUpdate {
  return {
    path: update.path,
    value: update.value === null || update.value === undefined ? update.value : structuredClone(update.value),
  };
}

export function createProjectStore(): ProjectStore {
  const store = createStore<MirrorState>()(immer(() => initialMirror()));
  // Only the refetch protocol reads these; no view depends on them.
  let snapshotDepth = 0;
  let recording: PathUpdate[] = [];

  const set = (recipe: (draft: MirrorState) => void) => store.setState(recipe as never);

  const applyUpdates = (updates: readonly PathUpdate[]) => {
    if (updates.length === 0) return;
    if (snapshotDepth > 0) recording.push(...updates.map((u) => ({ path: u.path, value: u.value })));
    set((draft) => {
      for (const update of updates) applyPath(draft, update.path, update.value);
    });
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
      set((draft) => {
        for (const entry of entries) applyPath(draft, entry.path, entry.value);
        for (const push of recorded) applyPath(draft, push.path, structuredClone(push.value));
        draft.snapshotVersion = (draft.snapshotVersion ?? 0) + 1;
      });
      endSnapshot();
      return recorded;
    },
    endSnapshot,
  };
}

export const projectStore = createProjectStore();

export function useProjectStore<T>(selector: (state: MirrorState) => T): T {
  return useStore(projectStore.store, selector);
}
