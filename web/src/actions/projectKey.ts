// Which project the page shows, as its id and file: the key of the choices
// the page keeps per project (lib/projectKey.ts). Read again after each full
// read (a load, a new project) and after each save under a new name.

import { invoke } from '../bridge';
import { DEFAULT_PROJECT_ID } from '../lib/projectKey';
import { useEditStore } from '../stores/editStore';
import { projectStore } from '../stores/projectStore';

export interface ProjectIdentity {
  id: string | null;
  path: string | null;
  /**
   * Why it was read: "loaded" after a full read (another project, or a new
   * one), "saved" when the same project may have got a new file (its choices
   * go with it), "changed" when its metadata changed (the same project, unless
   * its key says otherwise).
   */
  reason: 'loaded' | 'saved' | 'changed';
}

type Listener = (identity: ProjectIdentity) => void;

const listeners = new Set<Listener>();
let following: (() => void) | null = null;
let asked = 0;
let seenVersion = -1;
let current: ProjectIdentity | null = null;

// The reason of the reads in flight: a later read answers for them all, so it
// carries the strongest (a load over a save over a change).
let pending: ProjectIdentity['reason'] | null = null;
const STRENGTH = { changed: 0, saved: 1, loaded: 2 } as const;

async function resolve(reason: ProjectIdentity['reason']): Promise<void> {
  if (pending === null || STRENGTH[reason] > STRENGTH[pending]) pending = reason;
  const ticket = ++asked;
  const id = useEditStore.getState().projectMetadata?.id ?? null;
  let path: string | null = null;
  if (id === DEFAULT_PROJECT_ID) {
    try {
      path = await invoke('get_current_project_path');
    } catch {
      path = null;
    }
  }
  // A later read overtook this one.
  if (ticket !== asked) return;
  const identity: ProjectIdentity = { id, path, reason: current === null ? 'loaded' : (pending ?? reason) };
  pending = null;
  current = identity;
  for (const listener of listeners) listener(identity);
}

function follow(): () => void {
  seenVersion = projectStore.store.getState().snapshotVersion ?? 0;
  void resolve('loaded');
  return useEditStore.subscribe((state, previous) => {
    if (state.projectMetadata === previous.projectMetadata) return;
    const version = projectStore.store.getState().snapshotVersion ?? 0;
    const loaded = version !== seenVersion;
    seenVersion = version;
    void resolve(loaded ? 'loaded' : 'changed');
  });
}

/** Calls `listener` with the project's identity now (once known) and at every change. */
export function subscribeProjectIdentity(listener: Listener): () => void {
  listeners.add(listener);
  if (!following) following = follow();
  else if (current) listener(current);
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0) {
      following?.();
      following = null;
      current = null;
    }
  };
}

/** The project was saved, perhaps under a new file: its key may change, its choices go with it. */
export function projectPathChanged(): void {
  if (following) void resolve('saved');
}
