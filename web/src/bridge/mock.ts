// A transport for unit tests: records every call, answers from handlers the
// test registers, and lets the test push events.

import { deliverBatch, ListenerTable, type Call, type EventCallback, type Settled, type Transport } from './transport';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export class MockTransport implements Transport {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new ListenerTable();
  /** The commands of each message of several calls, once `gathering()` is on. */
  readonly batches: string[][] = [];
  invokeMany?: (calls: Call[]) => Promise<Settled[]>;

  /** Takes many calls in one message, as the HTTP host does. */
  gathering(): this {
    this.invokeMany = (calls) => {
      this.batches.push(calls.map((call) => call.command));
      return Promise.all(
        calls.map((call) =>
          this.invoke(call.command, call.args).then(
            (value): Settled => ({ ok: true, value }),
            (error): Settled => ({ ok: false, error }),
          ),
        ),
      );
    };
    return this;
  }

  /** The reply of a command: a value, or a function of the arguments (which may throw or return a promise). */
  on(command: string, reply: unknown): this {
    this.handlers.set(command, typeof reply === 'function' ? (reply as Handler) : () => reply);
    return this;
  }

  /** Makes a command reject with this error value. */
  fail(command: string, error: unknown): this {
    this.handlers.set(command, () => Promise.reject(error));
    return this;
  }

  invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(`Command ${command} not found`);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  subscribe(event: string, callback: EventCallback): Promise<() => void> {
    return Promise.resolve(this.listeners.add(event, callback));
  }

  /** Pushes an event to the page's listeners, as the back end would. */
  fire(event: string, payload?: unknown): void {
    this.listeners.deliver(event, payload ?? null);
  }

  /** Pushes events to the page's listeners as one batch of [name, payload] pairs, as the host's stream does. */
  fireBatch(events: [string, unknown][]): void {
    deliverBatch(this.listeners, events);
  }

  hasListener(event: string): boolean {
    return this.listeners.has(event);
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }
}

/** Lets pending promise callbacks run. */
export async function flushPromises(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** An EventSource for unit tests: the test opens it and sends messages by type. */
export class FakeEventSource {
  readyState = 0;
  onopen: ((event: Event) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  readonly handlers = new Map<string, ((event: MessageEvent) => void)[]>();
  constructor(readonly url: string) {}
  addEventListener(type: string, listener: (event: MessageEvent) => void) {
    this.handlers.set(type, [...(this.handlers.get(type) ?? []), listener]);
  }
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  send(type: string, data: string) {
    for (const handler of this.handlers.get(type) ?? []) handler({ data } as MessageEvent);
  }
}
