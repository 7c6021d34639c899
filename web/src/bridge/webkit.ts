// Transport inside the desktop window: messages to the host's script-message
// handler, replies and events back through functions the host calls on window.
// Events come as text and are read in the stream worker (eventStream.ts) where
// one starts, as the browser's stream is, else here.

import type { CatalogueRecords } from './catalogue';
import type { FromStreamWorker } from './eventStream';
import type { StreamWorkerLike } from './http';
import { streamWorkerStats } from './http';
import { decodeEvents, deliverText } from './liveDecoder';
import { EVENT_BATCH, ListenerTable, deliverBatch, timedDelivery, type Call, type EventCallback, type Settled, type Transport } from './transport';

interface MessageHandler {
  /** One call as its JSON text, or several sent together as an array of such texts. */
  postMessage(message: string | string[]): void;
}

export interface HostCallbacks {
  reply(id: number, ok: boolean, value: unknown): void;
  /** The replies that were ready together: [id, ok, value] each, in order. */
  replies?(batch: unknown): void;
  event(name: string, payload: unknown): void;
  /** A run of events the host sends in one call: [name, payload] pairs, in order. */
  events(batch: unknown): void;
  /** An event as the host wrote it, unread; the host prefers these to `event` and `events` where they are set. */
  eventText?(name: string, payload: string): void;
  batchText?(batch: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { ferrovanta?: MessageHandler } };
    __ferrovanta?: HostCallbacks;
  }
}

export function webkitHandler(): MessageHandler | undefined {
  return typeof window === 'undefined' ? undefined : window.webkit?.messageHandlers?.ferrovanta;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (value: unknown) => void;
}

export class WebKitTransport implements Transport {
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new ListenerTable();
  private nextId = 1;
  private worker: StreamWorkerLike | null = null;
  /** Messages for the worker until it has said it runs; null once it has. */
  private held: { name: string; data: string }[] | null = null;

  /** `openWorker` starts the stream worker, or gives null where there is none (then events are read here). */
  constructor(
    private readonly handler: MessageHandler,
    target: { __ferrovanta?: HostCallbacks },
    openWorker: () => StreamWorkerLike | null = () => null,
  ) {
    target.__ferrovanta = {
      reply: (id, ok, value) => timedDelivery(() => this.reply(id, ok, value)),
      replies: (batch) =>
        timedDelivery(() => {
          if (!Array.isArray(batch)) return;
          for (const entry of batch) {
            if (Array.isArray(entry) && entry.length === 3 && typeof entry[0] === 'number') this.reply(entry[0], entry[1] === true, entry[2]);
          }
        }),
      event: (name, payload) => timedDelivery(() => this.listeners.deliver(name, payload)),
      events: (batch) => timedDelivery(() => deliverBatch(this.listeners, batch)),
      eventText: (name, payload) => timedDelivery(() => this.receive(name, payload)),
      batchText: (batch) => timedDelivery(() => this.receive(EVENT_BATCH, batch)),
    };
    this.startWorker(openWorker);
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      try {
        this.handler.postMessage(JSON.stringify({ id, cmd: command, args }));
      } catch (error) {
        this.pending.delete(id);
        reject(error instanceof Error ? error.message : String(error));
      }
    });
  }

  /** Many calls in one message; each reply comes with the status it would have had alone. */
  invokeMany(calls: Call[]): Promise<Settled[]> {
    const texts: string[] = [];
    const outcomes = calls.map(({ command, args }) => {
      const id = this.nextId++;
      texts.push(JSON.stringify({ id, cmd: command, args }));
      return new Promise<Settled>((resolve) => {
        this.pending.set(id, { resolve: (value) => resolve({ ok: true, value }), reject: (error) => resolve({ ok: false, error }) });
      });
    });
    try {
      this.handler.postMessage(texts);
    } catch (error) {
      for (let id = this.nextId - calls.length; id < this.nextId; id += 1) this.pending.delete(id);
      return Promise.reject(error instanceof Error ? error.message : String(error));
    }
    return Promise.all(outcomes);
  }

  /**
   * The whole catalogue in one call, which the host answers as it comes. Its
   * rounds of reads (bridge/catalogue.ts) would each wait here for the page
   * to take in whatever arrived before their answer: at start-up, the
   * project's full read.
   */
  readCatalogue(): Promise<CatalogueRecords> {
    return this.invoke('get_track_catalogue', {}) as Promise<CatalogueRecords>;
  }

  subscribe(event: string, callback: EventCallback): Promise<() => void> {
    return Promise.resolve(this.listeners.add(event, callback));
  }

  private reply(id: number, ok: boolean, value: unknown): void {
    const pending = this.pending.get(id);
    if (!pending) return;
    this.pending.delete(id);
    if (ok) pending.resolve(value);
    else pending.reject(value);
  }

  private startWorker(openWorker: () => StreamWorkerLike | null): void {
    let worker: StreamWorkerLike | null;
    try {
      worker = openWorker();
    } catch {
      worker = null;
    }
    if (!worker) return;
    this.worker = worker;
    this.held = [];
    worker.onmessage = ({ data }) => timedDelivery(() => this.fromWorker(data));
    worker.onerror = () => {
      if (this.held === null) {
        // A fault inside a running worker: it goes on with the next message.
        console.error('the event stream worker failed');
        return;
      }
      // A worker that cannot run: what it holds, and all that follows, is read here.
      worker.terminate();
      this.worker = null;
      const held = this.held;
      this.held = null;
      for (const { name, data } of held) this.readHere(name, data);
    };
    worker.postMessage({ type: 'hello' });
  }

  private fromWorker(data: FromStreamWorker): void {
    if (data.type === 'opened') {
      const held = this.held ?? [];
      this.held = null;
      for (const { name, data: text } of held) this.worker?.postMessage({ type: 'feed', name, data: text });
      return;
    }
    // Only the HTTP transport asks the worker for the catalogue.
    if (data.type === 'catalogue' || data.type === 'sentOnOpen') return;
    streamWorkerStats.busyMs = data.busyMs;
    streamWorkerStats.messages += 1;
    if (data.type === 'message') {
      this.readHere(data.name, data.data);
      return;
    }
    let events: unknown;
    try {
      events = decodeEvents(data.events);
    } catch {
      console.error('unreadable events from the stream worker');
      return;
    }
    deliverBatch(this.listeners, events);
  }

  /** One event (or a batch, `EVENT_BATCH`) as text from the host, in order. */
  private receive(name: string, data: string): void {
    if (!this.worker) this.readHere(name, data);
    else if (this.held !== null) this.held.push({ name, data });
    else this.worker.postMessage({ type: 'feed', name, data });
  }

  private readHere(name: string, data: string): void {
    deliverText(this.listeners, name, data);
  }
}
