// Back-end events for components: a subscription that can be dropped at once,
// even while it is still being set up.

import { useEffect, useRef } from 'react';
import { listen, type EventMessage, type EventName, type EventPayload } from '../bridge';

/**
 * Subscribes and returns a function that unsubscribes, whether the subscription
 * has completed yet or not. A failed subscription is ignored.
 */
export function subscribe<E extends EventName>(
  event: E,
  handler: (message: EventMessage<EventPayload<E>>) => void,
): () => void {
  let cancelled = false;
  let unsubscribe: (() => void) | null = null;
  listen(event, (message) => {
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
export function useBackEndEvent<E extends EventName>(
  event: E,
  handler: (message: EventMessage<EventPayload<E>>) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => subscribe(event, (message) => latest.current(message)), [event]);
}
