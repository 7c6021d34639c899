// Reads the host's event stream off the page's main thread. Trains and
// locomotives are pushed whole at every execution step, though most pushes
// only move them: the stream's reader keeps the last record pushed at each of
// their paths, and a push that changed nothing but the live fields (where the
// train and its vehicles stand) goes on as those fields alone. The main thread
// then takes a few hundred bytes per moving train instead of its whole record.

import { isRecord, LOCOMOTIVES_PREFIX, pick, rollingKind, sameButLive, TRAINS_PREFIX, type Kind } from '../lib/liveRecords';
import { EVENT_BATCH, deliverBatch, type ListenerTable } from './transport';

/**
 * The page's own event for a run of train and locomotive pushes that only
 * moved them: one [kind, id, live] entry each, in stream order, `live` holding
 * the record's live fields. The dot keeps it apart from every event the back
 * end can send.
 */
export const LIVE_UPDATE = 'ferrovanta.live';

export type LiveEntry = [kind: Kind, id: number, live: Record<string, unknown>];

/**
 * The back end's own event for the trains of one execution step that only
 * moved: their live entries in the same form, which the reader hands on as a
 * run of moves.
 */
export const TRAINS_MOVED = 'trains-moved';

export type StreamEvent = [name: string, payload: unknown];

export class LiveDecoder {
  private readonly last = new Map<string, Record<string, unknown>>();

  /** Forgets every record: the next push of each path goes on whole. */
  reset(): void {
    this.last.clear();
  }

  /** One event from the host, in stream order; appends what the page is to receive to `out`. */
  decode(name: string, payload: unknown, out: StreamEvent[]): void {
    // A newly loaded project starts over, and the page reads it again in full.
    if (name === 'project-loaded') this.last.clear();
    if (name === TRAINS_MOVED && Array.isArray(payload)) {
      this.pushMoves(payload as LiveEntry[], out);
      return;
    }
    if (name !== 'project-update' || !isRecord(payload) || typeof payload.path !== 'string') {
      out.push([name, payload]);
      return;
    }
    const path = payload.path;
    const kind = rollingKind(path);
    if (kind === null) {
      // A path above or inside train or locomotive records (never pushed by
      // the back end today) changes records behind the ones kept here.
      if (touchesRecords(path)) this.last.clear();
      out.push([name, payload]);
      return;
    }
    const value = payload.value;
    if (!isRecord(value)) {
      this.last.delete(path);
      out.push([name, payload]);
      return;
    }
    const previous = this.last.get(path);
    this.last.set(path, value);
    if (previous !== undefined && sameButLive(previous, value, kind)) {
      const id = Number(path.slice(kind === 'trains' ? TRAINS_PREFIX.length : LOCOMOTIVES_PREFIX.length));
      this.pushMoves([[kind, id, pick(value, kind) as unknown as Record<string, unknown>]], out);
    } else {
      out.push([name, payload]);
    }
  }

  /** Moves next to each other go as one run. */
  private pushMoves(entries: LiveEntry[], out: StreamEvent[]): void {
    const tail = out[out.length - 1];
    if (tail !== undefined && tail[0] === LIVE_UPDATE) (tail[1] as LiveEntry[]).push(...entries);
    else out.push([LIVE_UPDATE, entries]);
  }

  /**
   * One stream message of type `type` with its data text: what the page is to
   * receive, in order; null when the message goes on as it came and need not
   * even be read here (any event but an update, an update of a path that is no
   * train's or locomotive's, the 2.7 MB terrain one among them).
   */
  message(type: string, data: string): StreamEvent[] | null {
    const out: StreamEvent[] = [];
    if (type !== EVENT_BATCH) {
      if (type === 'project-loaded') this.last.clear();
      if (type !== 'project-update' && type !== TRAINS_MOVED) return null;
      const path = leadingPath(data);
      if (path !== null && !touchesRecords(path)) return null;
    } else {
      let batch: unknown;
      try {
        batch = JSON.parse(data);
      } catch {
        // An unreadable batch is dropped whole, as the page's own reader does.
        return out;
      }
      if (!Array.isArray(batch)) return out;
      for (const entry of batch) {
        if (Array.isArray(entry) && entry.length === 2 && typeof entry[0] === 'string') this.decode(entry[0], entry[1], out);
      }
      return out;
    }
    this.decode(type, parseBody(data), out);
    return out;
  }
}

/** True for a path at, above or inside the train and locomotive records. */
function touchesRecords(path: string): boolean {
  return path.startsWith('trains') || path.startsWith('locomotives');
}

const PATH_START = '{"path":"';

/**
 * The path of an update as the host writes it (compact, "path" first), read
 * off the start of its text; null when the text does not start so or the path
 * holds an escape.
 */
export function leadingPath(data: string): string | null {
  if (!data.startsWith(PATH_START)) return null;
  const end = data.indexOf('"', PATH_START.length);
  if (end < 0) return null;
  const path = data.slice(PATH_START.length, end);
  return path.includes('\\') ? null : path;
}

/** An event's data: JSON when it reads as JSON, else the text itself; nothing at all is null. */
export function parseBody(text: string): unknown {
  if (text.trim() === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// --- moves as numbers --------------------------------------------------------
//
// Handed from the worker to the page, the live fields of a move are numbers
// but for their names: where a train and each of its vehicles stand. Those of
// the usual shape go as a Float64Array beside the text, and the page builds
// their objects from it instead of parsing them; a move of any other shape
// stays in the text. In a run, a 0 in place of an entry stands for the next
// move of the array.
//   locomotive: 0, id, forward, abscissa, path id, track id
//   train:      1, id, vehicle count, front (abscissa, path id, track id),
//               then each vehicle: forward, length, abscissa, path id, track id

const POSITION_KEYS = ['abscissa', 'path_id', 'track_id'];
const LOCOMOTIVE_KEYS = ['forward_direction', 'position'];
const TRAIN_KEYS = ['front', 'vehicles'];
const VEHICLE_KEYS = ['forward_direction', 'length_mm', 'position'];

function hasExactly(value: unknown, keys: readonly string[]): value is Record<string, unknown> {
  if (!isRecord(value)) return false;
  let count = 0;
  for (const key in value) {
    if (!Object.hasOwn(value, key)) continue;
    if (!keys.includes(key)) return false;
    count += 1;
  }
  return count === keys.length;
}

function isPosition(value: unknown): value is { abscissa: number; path_id: number; track_id: number } {
  return (
    hasExactly(value, POSITION_KEYS) &&
    typeof value.abscissa === 'number' &&
    typeof value.path_id === 'number' &&
    typeof value.track_id === 'number'
  );
}

function pushPosition(numbers: number[], position: { abscissa: number; path_id: number; track_id: number }): void {
  numbers.push(position.abscissa, position.path_id, position.track_id);
}

/** Appends the move to `numbers` and returns true when it has the usual shape; else leaves `numbers` as it was. */
function encodeMove([kind, id, live]: LiveEntry, numbers: number[]): boolean {
  if (kind === 'locomotives') {
    if (!hasExactly(live, LOCOMOTIVE_KEYS) || typeof live.forward_direction !== 'boolean' || !isPosition(live.position)) return false;
    numbers.push(0, id, live.forward_direction ? 1 : 0);
    pushPosition(numbers, live.position);
    return true;
  }
  if (!hasExactly(live, TRAIN_KEYS) || !isPosition(live.front) || !Array.isArray(live.vehicles)) return false;
  const vehicles = live.vehicles as unknown[];
  for (const vehicle of vehicles) {
    if (!hasExactly(vehicle, VEHICLE_KEYS) || typeof vehicle.forward_direction !== 'boolean' || typeof vehicle.length_mm !== 'number' || !isPosition(vehicle.position)) {
      return false;
    }
  }
  numbers.push(1, id, vehicles.length);
  pushPosition(numbers, live.front);
  for (const vehicle of vehicles as { forward_direction: boolean; length_mm: number; position: { abscissa: number; path_id: number; track_id: number } }[]) {
    numbers.push(vehicle.forward_direction ? 1 : 0, vehicle.length_mm);
    pushPosition(numbers, vehicle.position);
  }
  return true;
}

export interface EncodedEvents {
  text: string;
  moves: Float64Array;
}

/** The events of one stream message as the worker hands them to the page. */
export function encodeEvents(events: StreamEvent[]): EncodedEvents {
  const numbers: number[] = [];
  const encoded = events.map(([name, payload]): StreamEvent => {
    if (name !== LIVE_UPDATE) return [name, payload];
    return [name, (payload as LiveEntry[]).map((entry) => (encodeMove(entry, numbers) ? 0 : entry))];
  });
  return { text: JSON.stringify(encoded), moves: Float64Array.from(numbers) };
}

/** The page's side of `encodeEvents`; throws when the moves do not match the text. */
export function decodeEvents({ text, moves }: EncodedEvents): unknown {
  const events: unknown = JSON.parse(text);
  if (!Array.isArray(events)) return events;
  let at = 0;
  const take = () => {
    if (at >= moves.length) throw new Error('moves: too few numbers');
    return moves[at++];
  };
  const position = () => ({ abscissa: take(), path_id: take(), track_id: take() });
  for (const event of events) {
    if (!Array.isArray(event) || event[0] !== LIVE_UPDATE || !Array.isArray(event[1])) continue;
    const run = event[1] as unknown[];
    for (let i = 0; i < run.length; i += 1) {
      if (run[i] !== 0) continue;
      const kind = take();
      const id = take();
      if (kind === 0) {
        const forward = take() === 1;
        run[i] = ['locomotives', id, { forward_direction: forward, position: position() }];
      } else {
        const count = take();
        const front = position();
        const vehicles = [];
        for (let v = 0; v < count; v += 1) {
          const forward = take() === 1;
          const length = take();
          vehicles.push({ forward_direction: forward, length_mm: length, position: position() });
        }
        run[i] = ['trains', id, { front, vehicles }];
      }
    }
  }
  if (at !== moves.length) throw new Error('moves: numbers left over');
  return events;
}

/** One event, or a batch (`EVENT_BATCH`) parsed once, as text from the host: delivered in order in the caller's task. */
export function deliverText(listeners: ListenerTable, name: string, data: string): void {
  if (name !== EVENT_BATCH) {
    listeners.deliver(name, parseBody(data));
    return;
  }
  let batch: unknown;
  try {
    batch = JSON.parse(data);
  } catch {
    console.error('unreadable event batch');
    return;
  }
  deliverBatch(listeners, batch);
}
