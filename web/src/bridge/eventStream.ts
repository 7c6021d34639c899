// The event stream read in a worker: the worker owns the EventSource, parses
// each message and passes it through the live decoder, and posts the page its
// events in order, those of messages that follow closely together as one. The page's transport
// (http.ts) starts it, tells it which event names to listen for, and delivers
// what it posts. Inside the desktop window there is no stream to open: the
// page's transport (webkit.ts) hands the worker each message's text as the
// host passed it, and the worker reads it the same way.

import { isRecord, isRollingPath } from '../lib/liveRecords';
import { gatherCalls, readCatalogue, type CatalogueRecords } from './catalogue';
import { postCalls, postJson, wireCalls, type FetchLike } from './http';
import { EVENT_BATCH, type Call } from './transport';
import { encodeEvents, LIVE_UPDATE, LiveDecoder, type EncodedEvents, type StreamEvent } from './liveDecoder';

export interface StreamSourceLike {
  onopen: ((event: Event) => void) | null;
  onerror: ((event: Event) => void) | null;
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
}

/**
 * What the page tells the worker: open the stream at `url` and listen for
 * `name` on it; or, without a stream, `hello` (answered with `opened` once
 * the worker runs) and then each message to read (`feed`).
 */
export type ToStreamWorker =
  | { type: 'open'; url: string }
  | { type: 'sendOnOpen'; id: number; url: string; calls: Call[]; now?: boolean }
  | { type: 'wire'; name: string }
  | { type: 'hello' }
  | { type: 'feed'; name: string; data: string }
  | { type: 'catalogue'; url: string };

/**
 * What the worker tells the page: a stream message as it came (`name` its
 * type, `data` its text) when the decoder left it as it was, else the events
 * it made of it (liveDecoder.ts, `encodeEvents`). `busyMs` is the worker's own
 * time spent on the stream so far.
 */
export type FromStreamWorker =
  | { type: 'opened' }
  | { type: 'message'; name: string; data: string; busyMs: number }
  | { type: 'events'; events: EncodedEvents; busyMs: number }
  | { type: 'sentOnOpen'; id: number; ok: true; status: number; text: string }
  | { type: 'sentOnOpen'; id: number; ok: false; error: unknown }
  | { type: 'catalogue'; ok: true; records: CatalogueRecords }
  | { type: 'catalogue'; ok: false; error: unknown };

export interface StreamWorkerScope {
  onmessage: ((event: MessageEvent<ToStreamWorker>) => void) | null;
  postMessage(message: FromStreamWorker, transfer?: Transferable[]): void;
}

/**
 * While pushes stream in, the page gets at most one message of events this
 * often (ms). Each message is a task on the page's main thread and a render
 * of what shows the pushed records, and at 2,000 pushes a second the host's
 * batches come some 250 a second: the moves held here meanwhile reach the
 * page together. The first message after a quiet moment goes at once. The
 * execution step sends its pushes 20 times a second, so a step that comes in
 * one piece always goes at once; one that comes in pieces goes as one or two.
 */
export const POST_INTERVAL_MS = 32;

/**
 * A message with no moves or train and locomotive pushes in it joins those
 * held only up to this length: it would be written again as text, where it
 * can go on as it came.
 */
const HELD_TEXT_LIMIT = 64 * 1024;

/**
 * Whether an event is of the pushes that stream in while trains run: a run of
 * moves, or a train or locomotive record pushed whole (a speed changed, say).
 * A message holding one is held like moves, so that at most one message
 * reaches the page each interval however the host split the stream; the
 * page's mirror applies such pushes at the next frame anyway.
 */
function isStreamed([name, payload]: StreamEvent): boolean {
  if (name === LIVE_UPDATE) return true;
  return name === 'project-update' && isRecord(payload) && typeof payload.path === 'string' && isRollingPath(payload.path);
}

/**
 * Runs the worker's side on `scope` (the worker's global scope, or a
 * stand-in in tests); `fetchFn` carries the catalogue's reads (`catalogue`:
 * read through the host's batch address `url`, answered with the records or
 * the first failure).
 */
export function serveEventStream(scope: StreamWorkerScope, openSource: (url: string) => StreamSourceLike, fetchFn: FetchLike = (input, init) => fetch(input, init)): void {
  const decoder = new LiveDecoder();
  const wired = new Set<string>();
  let source: StreamSourceLike | null = null;
  let busyMs = 0;
  // The events read but not yet posted, in stream order, and when the page last got a message.
  let held: StreamEvent[] = [];
  let postedAt = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;

  const postHeld = () => {
    if (timer !== null) {
      clearTimeout(timer);
      timer = null;
    }
    if (held.length === 0) return;
    const started = performance.now();
    // What is held always begins with a message of streamed pushes.
    const encoded = encodeEvents(held);
    held = [];
    busyMs += performance.now() - started;
    scope.postMessage({ type: 'events', events: encoded, busyMs }, [encoded.moves.buffer]);
    postedAt = performance.now();
  };

  const hold = (events: StreamEvent[]) => {
    for (const event of events) {
      const tail = held[held.length - 1];
      // Runs of moves that meet across messages go as one.
      if (event[0] === LIVE_UPDATE && tail !== undefined && tail[0] === LIVE_UPDATE) (tail[1] as unknown[]).push(...(event[1] as unknown[]));
      else held.push(event);
    }
    if (timer !== null) return;
    const wait = postedAt + POST_INTERVAL_MS - performance.now();
    if (wait <= 0) postHeld();
    else timer = setTimeout(postHeld, wait);
  };

  const read = (name: string, data: string) => {
    const started = performance.now();
    const events = decoder.message(name, data);
    if (events !== null && (events.some(isStreamed) || (held.length > 0 && data.length <= HELD_TEXT_LIMIT))) {
      busyMs += performance.now() - started;
      hold(events);
      return;
    }
    // Anything else (the large terrain event, say) goes on as the host wrote
    // it, after what is held.
    busyMs += performance.now() - started;
    postHeld();
    scope.postMessage({ type: 'message', name, data, busyMs });
    postedAt = performance.now();
  };

  const listen = (name: string) => {
    if (!source || wired.has(name)) return;
    wired.add(name);
    source.addEventListener(name, (message) => read(name, String(message.data)));
  };

  // Calls to send once the stream is open (or has failed and the page goes
  // on without it): the page's reads that must not miss what follows them.
  // The reply goes to the page after what was read before it.
  let isOpen = false;
  const onOpen: { id: number; url: string; calls: Call[] }[] = [];
  const send = ({ id, url, calls }: { id: number; url: string; calls: Call[] }) =>
    postJson(fetchFn, url, wireCalls(calls))
      .then(async (response) => ({ status: response.status, text: await response.text() }))
      .then(
        ({ status, text }) => {
          postHeld();
          scope.postMessage({ type: 'sentOnOpen', id, ok: true, status, text });
        },
        (error: unknown) => scope.postMessage({ type: 'sentOnOpen', id, ok: false, error }),
      );

  const pending: string[] = [];
  scope.onmessage = ({ data }) => {
    if (data.type === 'feed') {
      read(data.name, data.data);
    } else if (data.type === 'sendOnOpen') {
      if (isOpen || data.now) send(data);
      else onOpen.push(data);
    } else if (data.type === 'catalogue') {
      readCatalogue(gatherCalls((calls) => postCalls(fetchFn, data.url, calls))).then(
        (records) => scope.postMessage({ type: 'catalogue', ok: true, records }),
        (error: unknown) => scope.postMessage({ type: 'catalogue', ok: false, error }),
      );
    } else if (data.type === 'hello') {
      scope.postMessage({ type: 'opened' });
    } else if (data.type === 'wire') {
      if (source) listen(data.name);
      else pending.push(data.name);
    } else if (data.type === 'open' && !source) {
      source = openSource(data.url);
      const opened = () => {
        isOpen = true;
        scope.postMessage({ type: 'opened' });
        for (const asked of onOpen.splice(0)) send(asked);
      };
      source.onopen = () => {
        postHeld();
        // After a reconnection the host resends what the stream missed if it
        // still can; the records kept here are dropped all the same, so the
        // next push of each train goes on whole.
        decoder.reset();
        opened();
      };
      // The browser keeps retrying; the page's subscriptions stand either way.
      source.onerror = opened;
      listen(EVENT_BATCH);
      for (const name of pending.splice(0)) listen(name);
    }
  };
}
