// The two ways the page reaches the back end share this shape, so the bridge and
// its tests do not care which one is in use.

import type { CatalogueRecords } from './catalogue';

export type EventCallback = (payload: unknown) => void;

/** The outcome of one call of several sent together. */
export type Settled = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export interface Transport {
  /** Resolves with the reply value; rejects with the back end's error value as is. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Several calls in one message, where the transport can: the outcomes in
   * the order of the calls. Rejects only when the message as a whole fails.
   */
  invokeMany?(calls: Call[]): Promise<Settled[]>;
  /**
   * The track catalogue read apart from the page's own calls, where the
   * transport can (else null): see bridge/catalogue.ts.
   */
  readCatalogue?(): Promise<CatalogueRecords> | null;
  /** Calls sent as soon as the event stream is open, where the transport can (else null): see HttpTransport.sendOnOpen. */
  sendOnOpen?(calls: Call[]): Promise<Settled[]> | null;
  /** Calls sent at once apart from the page's own, where the transport can (else null): see HttpTransport.sendAside. */
  sendAside?(calls: Call[]): Promise<Settled[]> | null;
  /** Resolves once events of this name will be delivered to the callback. */
  subscribe(event: string, callback: EventCallback): Promise<() => void>;
}

/**
 * The main thread's time (ms) in the transport's callbacks that deliver
 * replies and events (the listeners' own work included) and how many ran;
 * the page benchmarks read them.
 */
export const deliveryStats = { mainMs: 0, calls: 0 };

/** Runs `deliver` and counts its time in `deliveryStats`. */
export function timedDelivery(deliver: () => void): void {
  const started = performance.now();
  try {
    deliver();
  } finally {
    deliveryStats.mainMs += performance.now() - started;
    deliveryStats.calls += 1;
  }
}

/** Listeners by event name, shared by the transports that deliver by name. */
export class ListenerTable {
  private readonly byName = new Map<string, Set<EventCallback>>();

  add(event: string, callback: EventCallback): () => void {
    let set = this.byName.get(event);
    if (!set) {
      set = new Set();
      this.byName.set(event, set);
    }
    // A wrapper per subscription, so subscribing the same function twice gives
    // two independent subscriptions.
    const entry: EventCallback = (payload) => callback(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  has(event: string): boolean {
    return (this.byName.get(event)?.size ?? 0) > 0;
  }

  deliver(event: string, payload: unknown): void {
    const set = this.byName.get(event);
    if (!set) return;
    for (const callback of [...set]) {
      try {
        callback(payload);
      } catch (error) {
        // One faulty listener must not keep the event from the others.
        console.error(`listener of "${event}" failed`, error);
      }
    }
  }
}

/**
 * The message type of a batch on the event stream: a run of events the host
 * sends together, as an array of [name, payload] pairs in order.
 */
export const EVENT_BATCH = 'ferrovanta.batch';

/** What follows where the events of a batch fall: `before` runs ahead of each of them, `end` after the last. */
export interface BatchWatcher {
  before(event: string): void;
  end(): void;
}

const batchWatchers = new Set<BatchWatcher>();
let batchDepth = 0;

/** Follows the batches delivered from now on; returns the function that stops it. */
export function watchBatches(watcher: BatchWatcher): () => void {
  batchWatchers.add(watcher);
  return () => {
    batchWatchers.delete(watcher);
  };
}

/** True while the events of a batch are delivered: a listener may then hold back work that `end` will do. */
export function inBatch(): boolean {
  return batchDepth > 0;
}

function tell(call: (watcher: BatchWatcher) => void): void {
  for (const watcher of [...batchWatchers]) {
    try {
      call(watcher);
    } catch (error) {
      console.error('batch watcher failed', error);
    }
  }
}

/**
 * Delivers each event of a batch in order, all in the caller's task. Entries
 * that are not [name, payload] pairs are skipped: the batch comes from outside
 * the page.
 */
export function deliverBatch(listeners: ListenerTable, batch: unknown): void {
  if (!Array.isArray(batch)) return;
  batchDepth += 1;
  try {
    for (const entry of batch) {
      if (!Array.isArray(entry) || entry.length !== 2 || typeof entry[0] !== 'string') continue;
      const name = entry[0];
      tell((watcher) => watcher.before(name));
      listeners.deliver(name, entry[1]);
    }
  } finally {
    batchDepth -= 1;
    if (batchDepth === 0) tell((watcher) => watcher.end());
  }
}
