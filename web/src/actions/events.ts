// Back-end events for components: a subscription that can be dropped at once,
// even while it is still being set up.

import { useEffect, useRef } from 'react';
import { listen, type EventMessage } from '../bridge';

/**
 * Subscribes and returns a function that unsubscribes, whether the subscription
 * has completed yet or not. A failed subscription is ignored.
 */
export function subscribe<T>(event: string, handler: (message: EventMessage<T>) => void): () => void {
  let cancelled = false;
  let unsubscribe: (() => void) | null = null;
  listen<T>(event, (message) => {
    if (!cancelled) handler(message);
  })
    .then((off) => {
      if (cancelled) off();
      else unsubscribe = off;
    })
    .catch(() => {});
  return () => {
    cancelled = true;
    unsubscribe?.();
  };
}

/** Listens while the component is mounted; the latest handler is always the one called. */
export function useBackEndEvent<T>(event: string, handler: (message: EventMessage<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribe<T>(event, (message) => latest.current(message)), [event]);
}
