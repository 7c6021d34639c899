// Transport inside the desktop window: messages to the host's script-message
// handler, replies and events back through functions the host calls on window.

import { ListenerTable, deliverBatch, timedDelivery, type EventCallback, type Transport } from './transport';

interface MessageHandler {
  postMessage(message: string): void;
}

export interface HostCallbacks {
  reply(id: number, ok: boolean, value: unknown): void;
  event(name: string, payload: unknown): void;
  /** A run of events the host sends in one call: [name, payload] pairs, in order. */
  events(batch: unknown): void;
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

  constructor(
    private readonly handler: MessageHandler,
    target: { __ferrovanta?: HostCallbacks },
  ) {
    target.__ferrovanta = {
      reply: (id, ok, value) => timedDelivery(() => this.reply(id, ok, value)),
      event: (name, payload) => timedDelivery(() => this.listeners.deliver(name, payload)),
      events: (batch) => timedDelivery(() => deliverBatch(this.listeners, batch)),
    };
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
}
