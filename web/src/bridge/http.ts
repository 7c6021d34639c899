// Transport of the headless test host: commands as HTTP requests, events as
// server-sent events. Same origin; the host's cookie carries the token. The
// stream is read in a worker where the page can start one (eventStream.ts),
// else on the main thread.

import { gatherCalls, readCatalogue, type CatalogueRecords } from './catalogue';
import type { FromStreamWorker, ToStreamWorker } from './eventStream';
import { decodeEvents, deliverText, parseBody } from './liveDecoder';
import { EVENT_BATCH, ListenerTable, deliverBatch, type Call, type EventCallback, type Settled, type Transport } from './transport';

export type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

interface EventSourceLike {
  readonly readyState: number;
  onopen: ((event: Event) => void) | null;
  onerror: ((event: Event) => void) | null;
  addEventListener(type: string, listener: (event: MessageEvent) => void): void;
}

const OPEN = 1;

/** Command names are plain identifiers with an optional "plugin:" prefix. */
export function invokeUrl(command: string): string {
  return `/invoke/${encodeURIComponent(command).replace(/%3A/gi, ':')}`;
}

export interface StreamWorkerLike {
  onmessage: ((event: MessageEvent<FromStreamWorker>) => void) | null;
  onerror: ((event: Event) => void) | null;
  postMessage(message: ToStreamWorker): void;
  terminate(): void;
}

/** Calls in one batch request; the host takes a few thousand. */
export const MAX_CALLS_PER_REQUEST = 2000;

/** The host's own refusal of a request (no token, shutting down), as error text. */
function refusal(status: number, value: unknown): string {
  return typeof value === 'string' && value !== '' ? value : `HTTP ${status}`;
}

/** The stream worker's own time so far (ms) and the messages it posted; the page benchmark reads them. */
export const streamWorkerStats = { busyMs: 0, messages: 0 };

/** Posts `body` as JSON to the host; a failure to reach it rejects with its text. */
export async function postJson(fetchFn: FetchLike, url: string, body: unknown): Promise<Response> {
  try {
    return await fetchFn(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      credentials: 'same-origin',
    });
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
}

/** The outcomes of `count` calls sent together, from the host's reply (its status and text). */
export function settleBatch(status: number, text: string, count: number): Settled[] {
  const value = parseBody(text);
  if (status < 200 || status > 299) throw refusal(status, value);
  if (!Array.isArray(value) || value.length !== count) throw 'unreadable reply to a batch of calls';
  return value.map((entry): Settled => {
    const [code, reply] = Array.isArray(entry) ? (entry as [unknown, unknown]) : [0, entry];
    return code === 200 ? { ok: true, value: reply } : { ok: false, error: reply };
  });
}

/** The host's wire form of calls sent together. */
export const wireCalls = (calls: readonly Call[]) => calls.map(({ command, args }) => [command, args]);

/** Many calls in as few requests to the host's `url` as it takes: the outcomes in the order of the calls. */
export async function postCalls(fetchFn: FetchLike, url: string, calls: Call[]): Promise<Settled[]> {
  const settled: Settled[] = [];
  for (let start = 0; start < calls.length; start += MAX_CALLS_PER_REQUEST) {
    const part = calls.slice(start, start + MAX_CALLS_PER_REQUEST);
    const response = await postJson(fetchFn, url, wireCalls(part));
    settled.push(...settleBatch(response.status, await response.text(), part.length));
  }
  return settled;
}

/** A promise settled later by the outcome of a function; never an unhandled rejection. */
function settleable<T>(): { promise: Promise<T>; settle: (outcome: () => Promise<T>) => void } {
  let settle!: (outcome: () => Promise<T>) => void;
  const promise = new Promise<T>((resolve, reject) => {
    settle = (outcome) => outcome().then(resolve, reject);
  });
  promise.catch(() => undefined);
  return { promise, settle };
}

export class HttpTransport implements Transport {
  private readonly listeners = new ListenerTable();
  private readonly namesWired = new Set<string>();
  private source: EventSourceLike | null = null;
  private worker: StreamWorkerLike | null = null;
  private opened: Promise<void> | null = null;
  /** What sendOnOpen asked of the worker, by the number it went with, until it answers. */
  private readonly onOpen = new Map<number, { read: ReturnType<typeof settleable<Settled[]>>; calls: Call[]; now: boolean }>();
  private nextOnOpen = 1;
  private readonly catalogueWaiting: { resolve: (records: CatalogueRecords) => void; reject: (error: unknown) => void }[] = [];

  /**
   * `openWorker` starts the stream worker, or gives null where there is none;
   * `streamUrl` makes the host's addresses (the stream's, the batch calls') absolute for it.
   */
  constructor(
    private readonly fetchFn: FetchLike,
    private readonly openEventSource: (url: string) => EventSourceLike,
    private readonly openWorker: () => StreamWorkerLike | null = () => null,
    private readonly streamUrl: (path: string) => string = (path) => path,
  ) {}

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const response = await this.post(invokeUrl(command), args);
    const value = parseBody(await response.text());
    if (response.ok) return value;
    // 400 and 404 carry the back end's error value; anything else is the
    // host's own refusal, which the page shows like any other error text.
    if (response.status === 400 || response.status === 404) throw value;
    throw refusal(response.status, value);
  }

  /** One request for many calls: the host answers each with the status it would have had alone. */
  invokeMany(calls: Call[]): Promise<Settled[]> {
    return postCalls(this.fetchFn, '/invoke', calls);
  }

  /**
   * The catalogue, read by the stream worker where there is one: its rounds
   * of reads then follow each other however busy the page is. Null without
   * a worker. Should the worker fail to start, the page reads it after all.
   */
  readCatalogue(): Promise<CatalogueRecords> | null {
    const worker = this.worker;
    if (!worker) return null;
    return new Promise((resolve, reject) => {
      this.catalogueWaiting.push({ resolve, reject });
      if (this.catalogueWaiting.length === 1) worker.postMessage({ type: 'catalogue', url: this.streamUrl('/invoke') });
    });
  }

  private settleCatalogue(outcome: () => Promise<CatalogueRecords>): void {
    const waiting = this.catalogueWaiting.splice(0);
    if (waiting.length === 0) return;
    const settled = outcome();
    for (const { resolve, reject } of waiting) settled.then(resolve, reject);
  }

  /**
   * Calls (reads of the project, after the listeners they need are in
   * place) that the stream worker sends the moment the stream is open,
   * whatever the page is busy with then: their outcomes, in order; null
   * without a worker. Their reply reaches the page after the events the
   * worker read before it. Should the worker fail to start, they are sent
   * from here once the stream is open.
   */
  sendOnOpen(calls: Call[]): Promise<Settled[]> | null {
    return this.sendByWorker(calls, false);
  }

  /**
   * Calls that the stream worker sends at once: their reply reaches the page
   * as a message of the worker's, taken in as soon as the page is free, where
   * the reply to a call of the page's own waits behind whatever the page took
   * up meanwhile (as it starts: making the view's context, then reading the
   * project). Their outcomes, in order; null without a worker. Should the
   * worker fail to start, they are sent from here.
   */
  sendAside(calls: Call[]): Promise<Settled[]> | null {
    return this.sendByWorker(calls, true);
  }

  private sendByWorker(calls: Call[], now: boolean): Promise<Settled[]> | null {
    const worker = this.worker;
    if (!worker) return null;
    const read = settleable<Settled[]>();
    const id = this.nextOnOpen++;
    this.onOpen.set(id, { read, calls, now });
    worker.postMessage({ type: 'sendOnOpen', id, url: this.streamUrl('/invoke'), calls, now });
    return read.promise;
  }

  private post(url: string, body: unknown): Promise<Response> {
    return postJson(this.fetchFn, url, body);
  }

  async subscribe(event: string, callback: EventCallback): Promise<() => void> {
    const unsubscribe = this.listeners.add(event, callback);
    this.wire(event);
    await this.connected();
    return unsubscribe;
  }

  private connected(): Promise<void> {
    if (!this.opened) this.opened = this.openInWorker() ?? this.openHere();
    if (this.source && this.source.readyState === OPEN) return Promise.resolve();
    return this.opened;
  }

  /** Starts the worker's stream; null when no worker starts (then the stream is read here). */
  private openInWorker(): Promise<void> | null {
    let worker: StreamWorkerLike | null;
    try {
      worker = this.openWorker();
    } catch {
      worker = null;
    }
    if (!worker) return null;
    this.worker = worker;
    return new Promise((resolve) => {
      let open = false;
      worker.onmessage = ({ data }) => {
        if (data.type === 'opened') {
          open = true;
          resolve();
        } else if (data.type === 'events') {
          streamWorkerStats.busyMs = data.busyMs;
          streamWorkerStats.messages += 1;
          let events: unknown;
          try {
            events = decodeEvents(data.events);
          } catch {
            console.error('unreadable events from the stream worker');
            return;
          }
          deliverBatch(this.listeners, events);
        } else if (data.type === 'sentOnOpen') {
          const asked = this.onOpen.get(data.id);
          this.onOpen.delete(data.id);
          asked?.read.settle(() => (data.ok ? Promise.resolve().then(() => settleBatch(data.status, data.text, asked.calls.length)) : Promise.reject(data.error)));
        } else if (data.type === 'catalogue') {
          this.settleCatalogue(() => (data.ok ? Promise.resolve(data.records) : Promise.reject(data.error)));
        } else if (data.type === 'message') {
          streamWorkerStats.busyMs = data.busyMs;
          streamWorkerStats.messages += 1;
          this.receive(data.name, data.data);
        }
      };
      worker.onerror = () => {
        if (open) {
          // A fault inside a running worker: it goes on with the next message.
          console.error('the event stream worker failed');
          return;
        }
        // A worker that cannot run (a policy refused its script, say): the
        // stream is read here instead.
        worker.terminate();
        this.worker = null;
        this.settleCatalogue(() => readCatalogue(gatherCalls((calls) => this.invokeMany(calls))));
        for (const { read, calls, now } of this.onOpen.values()) {
          if (now) read.settle(() => this.invokeMany(calls));
          else void this.opened!.then(() => read.settle(() => this.invokeMany(calls)));
        }
        this.onOpen.clear();
        void this.openHere().then(resolve);
      };
      worker.postMessage({ type: 'open', url: this.streamUrl('/events') });
      for (const name of this.namesWired) worker.postMessage({ type: 'wire', name });
    });
  }

  private openHere(): Promise<void> {
    if (!this.source) {
      const source = this.openEventSource('/events');
      this.source = source;
      this.opened = new Promise((resolve) => {
        source.onopen = () => resolve();
        // The browser keeps retrying; the subscription stands either way, and
        // events flow once the stream is up.
        source.onerror = () => resolve();
      });
      for (const name of this.namesWired) this.addSourceListener(source, name);
      this.addSourceListener(source, EVENT_BATCH);
    }
    return this.opened!;
  }

  private wire(event: string): void {
    if (this.namesWired.has(event)) return;
    this.namesWired.add(event);
    if (this.worker) this.worker.postMessage({ type: 'wire', name: event });
    else if (this.source) this.addSourceListener(this.source, event);
  }

  private addSourceListener(source: EventSourceLike, event: string): void {
    source.addEventListener(event, (message) => this.receive(event, String(message.data)));
  }

  /** One stream message: a batch is parsed once and its events delivered in order, in this one task. */
  private receive(type: string, data: string): void {
    deliverText(this.listeners, type, data);
  }
}
