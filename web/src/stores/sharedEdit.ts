// Values of the interaction state read by every card of a list at once. A
// selector per card would put one listener per card on the store, each run at
// every change of it (each hover of the pointer among them); here one
// listener serves all the cards reading a value and tells them only when it
// changed. They read the value as a selector of their own would.

import { useCallback, useSyncExternalStore } from 'react';
import { assigningLocoIdOf, editingSensorIdOf, useEditStore, type EditState } from './editStore';

/** One listener on the store for all the components reading `pick`; they hear of a change only when its value changed. */
function shared<T>(pick: (state: EditState) => T): (listener: () => void) => () => void {
  const listeners = new Set<() => void>();
  let current: T;
  let stop: (() => void) | null = null;
  return (listener) => {
    if (!stop) {
      current = pick(useEditStore.getState());
      stop = useEditStore.subscribe((state) => {
        const next = pick(state);
        if (Object.is(next, current)) return;
        current = next;
        for (const each of [...listeners]) each();
      });
    }
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
      if (listeners.size === 0 && stop) {
        stop();
        stop = null;
      }
    };
  };
}

/** A hook reading `pick` of the interaction state through one listener shared by all its users. */
export function sharedEditValue<T>(pick: (state: EditState) => T): () => T {
  const subscribe = shared(pick);
  const read = () => pick(useEditStore.getState());
  return () => useSyncExternalStore(subscribe, read);
}

/**
 * A hook telling whether `pick` of the interaction state is `key`, through one
 * listener shared by all its users: a change tells only the users of the key
 * before and the key after.
 */
export function sharedEditFlag<K>(pick: (state: EditState) => K | null): (key: K) => boolean {
  const listeners = new Map<K, Set<() => void>>();
  const tell = (key: K | null) => {
    if (key !== null) for (const listener of [...(listeners.get(key) ?? [])]) listener();
  };
  let current: K | null = null;
  let stop: (() => void) | null = null;
  const subscribe = (key: K, listener: () => void) => {
    if (!stop) {
      current = pick(useEditStore.getState());
      stop = useEditStore.subscribe((state) => {
        const next = pick(state);
        if (Object.is(next, current)) return;
        const before = current;
        current = next;
        tell(before);
        tell(next);
      });
    }
    let set = listeners.get(key);
    if (!set) listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) listeners.delete(key);
      if (listeners.size === 0 && stop) {
        stop();
        stop = null;
      }
    };
  };
  return (key) => {
    const onChange = useCallback((listener: () => void) => subscribe(key, listener), [key]);
    return useSyncExternalStore(onChange, () => Object.is(pick(useEditStore.getState()), key));
  };
}

// What the cards of the side bar's lists read.
export const useAppMode = sharedEditValue((state) => state.appMode);
export const useProjectMetadata = sharedEditValue((state) => state.projectMetadata);
export const useLengthUnitText = sharedEditValue((state) => (state.projectMetadata?.unit === 'Inch' ? 'in' : 'mm'));
/** Whether locomotive `id` is the one being assigned a place. */
export const useIsAssigning = sharedEditFlag((state) => assigningLocoIdOf(state.flow));
/** Whether sensor `id` is the one whose stretch is being edited. */
export const useIsEditingSensor = sharedEditFlag((state) => editingSensorIdOf(state.flow));
