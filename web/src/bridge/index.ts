// The one module of the page that talks to the back end. Everything else calls
// these functions (through actions), never a transport.

import StreamWorker from './eventStream.worker?worker&inline';
import { HttpTransport, type StreamWorkerLike } from './http';
import type { CatalogueRecords } from './catalogue';
import type { Call, Settled, Transport } from './transport';
import { WebKitTransport, webkitHandler } from './webkit';

import type { CommandArgList, CommandName, CommandReply } from './commands';
import type { EventName, EventPayload } from './events';

export type { Transport } from './transport';
export type { CommandArgList, CommandArgs, CommandName, CommandReply } from './commands';
export type { EventName, EventPayload, PathUpdate } from './events';
export type { CommandError } from './types';

export interface EventMessage<T = unknown> {
  payload: T;
}

export type Unsubscribe = () => void;

let transport: Transport | null = null;

// Built into the page's script: the hosts serve a fixed set of files.
const openStreamWorker = () => (typeof Worker === 'function' ? (new StreamWorker() as StreamWorkerLike) : null);

function pickTransport(): Transport {
  const handler = webkitHandler();
  if (handler) return new WebKitTransport(handler, window, openStreamWorker);
  return new HttpTransport(
    (input, init) => fetch(input, init),
    (url) => new EventSource(url),
    openStreamWorker,
    (path) => new URL(path, window.location.href).href,
  );
}

// Inside the window the host may call window.__ferrovanta as soon as the page
// has loaded, so that channel is set up when this module is.
if (webkitHandler()) transport = pickTransport();

function current(): Transport {
  transport ??= pickTransport();
  return transport;
}

/** Replaces the transport; unit tests install a mock through this. */
export function setTransport(next: Transport | null): void {
  transport = next;
  gathered = [];
}

/**
 * Calls a back-end command: `invoke('get_locomotive', { id: 3 })` resolves with
 * the command's reply type and rejects with a `CommandError`. Commands without
 * arguments take none: `invoke('get_all_tracks')`.
 */
export function invoke<C extends CommandName>(command: C, ...args: CommandArgList<C>): Promise<CommandReply<C>> {
  return current().invoke(command, (args[0] ?? {}) as Record<string, unknown>) as Promise<CommandReply<C>>;
}

interface GatheredCall extends Call {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

let gathered: GatheredCall[] = [];

/** True when the transport takes many calls in one message (see `invokeGathered`). */
export function gathersCalls(): boolean {
  return current().invokeMany !== undefined;
}

/**
 * `invoke`, sent together with the other gathered calls of the same task (and
 * of the promise callbacks already queued when the first was made) in one
 * message where the transport takes several at once, alone otherwise. For
 * bulk reads: hundreds of small calls cost a request each. The message goes
 * out as soon as those callbacks have run, not behind the tasks already
 * waiting: at start-up the catalogue's next reads would otherwise wait for
 * the page to take in the full read that arrived with their answer.
 */
export function invokeGathered<C extends CommandName>(command: C, ...args: CommandArgList<C>): Promise<CommandReply<C>> {
  const target = current();
  const callArgs = (args[0] ?? {}) as Record<string, unknown>;
  if (!target.invokeMany) return target.invoke(command, callArgs) as Promise<CommandReply<C>>;
  return new Promise((resolve, reject) => {
    if (gathered.length === 0) queueMicrotask(() => sendGathered(target));
    gathered.push({ command, args: callArgs, resolve: resolve as (value: unknown) => void, reject });
  });
}

function sendGathered(target: Transport): void {
  const calls = gathered;
  gathered = [];
  if (calls.length === 0) return;
  target.invokeMany!(calls.map(({ command, args }) => ({ command, args }))).then(
    (settled) =>
      calls.forEach((call, i) => {
        const outcome = settled[i];
        if (outcome?.ok) call.resolve(outcome.value);
        else call.reject(outcome ? outcome.error : 'no reply');
      }),
    (error) => calls.forEach((call) => call.reject(error)),
  );
}

/**
 * Reads (without arguments) sent the moment the event stream is open, where
 * the transport can send them so whatever the page is busy with: their
 * outcomes in order; else null. Asked for once their events' listeners are
 * in place, so that nothing that follows the reads is missed.
 */
export function readOnStreamOpen(commands: readonly CommandName[]): Promise<Settled[]> | null {
  return current().sendOnOpen?.(commands.map((command) => ({ command, args: {} }))) ?? null;
}

/**
 * Reads (without arguments) sent at once apart from the page's own calls,
 * where the transport can: their outcomes in order, which reach the page as
 * soon as it is free however busy it was when they came; else null.
 */
export function readAside(commands: readonly CommandName[]): Promise<Settled[]> | null {
  return current().sendAside?.(commands.map((command) => ({ command, args: {} }))) ?? null;
}

/** The track catalogue, read apart from the page's calls where the transport can; null where it cannot. */
export function readCatalogueAside(): Promise<CatalogueRecords> | null {
  return current().readCatalogue?.() ?? null;
}

/** The shell's own operations (dialogs, opener, events), apart from the back end's command table. */
function shell<T>(operation: string, args: Record<string, unknown>): Promise<T> {
  return current().invoke(`shell:${operation}`, args) as Promise<T>;
}

export function listen<E extends EventName>(
  event: E,
  handler: (message: EventMessage<EventPayload<E>>) => void,
): Promise<Unsubscribe> {
  return current().subscribe(event, (payload) => handler({ payload: payload as EventPayload<E> }));
}

/** Sends an event to every listener, the back end's and this page's alike. */
export function emit(event: EventName, payload?: unknown): Promise<void> {
  return shell('emit', { event, payload: payload ?? null });
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
  multiple?: boolean;
}

export type SaveDialogOptions = Omit<OpenDialogOptions, 'multiple'>;

/** A path, a list of paths when `multiple` is set, or null when cancelled. */
export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return shell('open_file_dialog', { ...options });
}

export function saveFileDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return shell('save_file_dialog', { ...options });
}

export function openUrl(url: string): Promise<void> {
  return shell('open_url', { url });
}

/** The user's downloads folder, or null when the desktop names none. */
export function downloadsFolder(): Promise<string | null> {
  return shell('downloads_folder', {});
}

export function revealItemInDir(path: string): Promise<void> {
  return shell('reveal_item_in_dir', { path });
}

export const APP_NAME = 'Ferrovanta';
export const APP_VERSION = '2.6.1';

export function appVersion(): Promise<string> {
  return Promise.resolve(APP_VERSION);
}

export function appName(): Promise<string> {
  return Promise.resolve(APP_NAME);
}
