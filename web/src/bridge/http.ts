// Transport of the headless test host: commands as HTTP requests, events as
// server-sent events. Same origin; the host's cookie carries the token.

import { EVENT_BATCH, ListenerTable, deliverBatch, type EventCallback, type Transport } from './transport';

type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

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

function parseBody(text: string): unknown {
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

export class HttpTransport implements Transport {
  private readonly listeners = new ListenerTable();
  private readonly namesWired = new Set<string>();
  private source: EventSourceLike | null = null;
  private opened: Promise<void> | null = null;

  constructor(
    private readonly fetchFn: FetchLike,
    private readonly openEventSource: (url: string) => EventSourceLike,
  ) {}

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    let response: Response;
    try {
      response = await this.fetchFn(invokeUrl(command), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
        credentials: 'same-origin',
      });
    } catch (error) {
      throw error instanceof Error ? error.message : String(error);
    }
    const value = parseBody(await response.text());
    if (response.ok) return value;
    // 400 and 404 carry the back end's error value; anything else is the
    // host's own refusal, which the page shows like any other error text.
    if (response.status === 400 || response.status === 404) throw value;
    throw typeof value === 'string' && value !== '' ? value : `HTTP ${response.status}`;
  }

  async subscribe(event: string, callback: EventCallback): Promise<() => void> {
    const unsubscribe = this.listeners.add(event, callback);
    this.wire(event);
    await this.connected();
    return unsubscribe;
  }

  private connected(): Promise<void> {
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
      // One parse for the whole batch, and its events applied in this one task.
      source.addEventListener(EVENT_BATCH, (message) => {
        let batch: unknown;
        try {
          batch = JSON.parse(String(message.data));
        } catch {
          console.error('unreadable event batch');
          return;
        }
        deliverBatch(this.listeners, batch);
      });
    }
    if (this.source.readyState === OPEN) return Promise.resolve();
    return this.opened!;
  }

  private wire(event: string): void {
    if (this.namesWired.has(event)) return;
    this.namesWired.add(event);
    if (this.source) this.addSourceListener(this.source, event);
  }

  private addSourceListener(source: EventSourceLike, event: string): void {
    source.addEventListener(event, (message) => {
      this.listeners.deliver(event, parseBody(String(message.data)));
    });
  }
}
