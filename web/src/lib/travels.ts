// What the travels panel shows: names of trains and blocks, sides, the status
// line of a waiting request, times, and the request form's first values. Plain
// functions of the mirror's records, so that the cards and the form share them.

import type { BlockSide } from '../bridge/types';
import { isI18nMessage, type I18nMessage, type Translate } from './messages';

export type Side = BlockSide | null;
export type SideChoice = BlockSide | 'Any';

export interface TravelRequestRecord {
  id: number;
  locomotive_id: number;
  exit_side: Side;
  target_block_id: number;
  target_side: Side;
  status: I18nMessage | null;
  submitted_at?: string | null;
}

export interface BlockEnd {
  block_id: number;
  side: Side;
}

export interface TravelRecord {
  id: number;
  from: BlockEnd;
  to: BlockEnd;
  routes: number[];
  current_route_index: number;
  original_request: TravelRequestRecord | null;
  start_time?: string | null;
  end_time?: string | null;
  paused: boolean;
}

export interface RouteRecord {
  id: number;
  from: BlockEnd;
  to: BlockEnd;
}

type Named = { name?: unknown } | undefined;
type Records = Record<string, Named>;

/** A train's name, else the name of a locomotive with that id, else the default locomotive name. */
export function trainName(id: number, trains: Records, locomotives: Records, t: Translate): string {
  const train = trains[String(id)];
  if (typeof train?.name === 'string' && train.name !== '') return train.name;
  const loco = locomotives[String(id)];
  if (typeof loco?.name === 'string' && loco.name !== '') return loco.name;
  return t('locomotive.default_name', { id });
}

export function blockName(id: number, blocks: Records): string {
  const block = blocks[String(id)];
  return typeof block?.name === 'string' && block.name !== '' ? block.name : `#${id}`;
}

export function sideText(side: Side | undefined, t: Translate): string {
  return side === 'Start' || side === 'End' ? t(`travel.${side.toLowerCase()}`) : t('travel.any');
}

/** The block the train holds a reservation on, or null. */
export function reservedBlockOf(trainId: number, blocks: Record<string, { id?: number; reserved_by?: unknown } | undefined>): number | null {
  for (const block of Object.values(blocks)) {
    if (block && block.reserved_by === trainId && typeof block.id === 'number') return block.id;
  }
  return null;
}

/**
 * The status line of a waiting request: a plain "queued" says why the train
 * waits (already on a travel, not in a block); any other status stands as it is.
 */
export function queuedStatus(
  request: Pick<TravelRequestRecord, 'locomotive_id' | 'status'>,
  active: Record<string, TravelRecord | undefined>,
  reservedBlock: number | null,
  blocks: Records,
): I18nMessage | null {
  const status = isI18nMessage(request.status) ? request.status : null;
  if (status?.key !== 'travel.status.queued') return status;
  const travel = active[String(request.locomotive_id)];
  if (travel) return { key: 'travel.error.already_travelling_to', params: { target_block: blockName(travel.to.block_id, blocks) } };
  if (reservedBlock === null) return { key: 'travel.error.loco_not_in_block' };
  return status;
}

/**
 * A time of today as hours, minutes and seconds; of another day, the date
 * (day, month, year) before it. Null when the text is missing or unreadable.
 */
export function travelTime(text: string | null | undefined, now: Date, language: string): string | null {
  if (typeof text !== 'string' || text === '') return null;
  const time = new Date(text);
  if (Number.isNaN(time.getTime())) return null;
  const formats = timeFormats(language);
  const clock = formats.clock.format(time);
  const sameDay = time.getFullYear() === now.getFullYear() && time.getMonth() === now.getMonth() && time.getDate() === now.getDate();
  if (sameDay) return clock;
  return `${formats.date.format(time)} ${clock}`;
}

// Making a format is far dearer than using one: a side bar of 150 cards
// formats some 400 times per render.
const formatsByLanguage = new Map<string, { clock: Intl.DateTimeFormat; date: Intl.DateTimeFormat }>();

function timeFormats(language: string) {
  let formats = formatsByLanguage.get(language);
  if (!formats) {
    formats = {
      clock: new Intl.DateTimeFormat(language, { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false }),
      date: new Intl.DateTimeFormat(language, { day: '2-digit', month: '2-digit', year: 'numeric' }),
    };
    formatsByLanguage.set(language, formats);
  }
  return formats;
}

/** Sides as the form holds them ("Any") and as the commands take them (null). */
export const sideArgument = (side: SideChoice): Side => (side === 'Any' ? null : side);

// ---------------------------------------------------------------- the form

export interface TravelForm {
  trainId: number | null;
  exitSide: SideChoice;
  targetBlockId: number | null;
  targetSide: SideChoice;
}

/** The last request sent while the page stays loaded. */
export interface FormMemory {
  trainId: number | null;
  exitSide: SideChoice;
  targetBlockId: number | null;
  targetSide: SideChoice;
}

export const EMPTY_MEMORY: FormMemory = { trainId: null, exitSide: 'Any', targetBlockId: null, targetSide: 'Any' };

export interface Choice {
  id: number;
  name: string;
}

/** Trains that may travel (not off the network), by name. */
export function offeredTrains(
  trains: Record<string, { id?: number; name?: unknown; status?: unknown } | undefined>,
  locomotives: Records,
  t: Translate,
  language: string,
): Choice[] {
  const list: Choice[] = [];
  for (const train of Object.values(trains)) {
    if (!train || typeof train.id !== 'number' || train.status === 'OffNetwork') continue;
    list.push({ id: train.id, name: trainName(train.id, trains, locomotives, t) });
  }
  return list.sort((a, b) => a.name.localeCompare(b.name, language) || a.id - b.id);
}

/** Blocks by name. */
export function offeredBlocks(blocks: Record<string, { id?: number; name?: unknown } | undefined>, language: string): Choice[] {
  const list: Choice[] = [];
  for (const block of Object.values(blocks)) {
    if (block && typeof block.id === 'number') list.push({ id: block.id, name: blockName(block.id, blocks) });
  }
  return list.sort((a, b) => a.name.localeCompare(b.name, language) || a.id - b.id);
}

/**
 * The form's first values: the remembered train while it is offered, else the
 * first; the remembered block while it exists, else the mirror's first block.
 */
export function initialForm(memory: FormMemory, trains: readonly Choice[], blockIds: readonly number[]): TravelForm {
  const trainId = memory.trainId !== null && trains.some((train) => train.id === memory.trainId) ? memory.trainId : (trains[0]?.id ?? null);
  const targetBlockId = memory.targetBlockId !== null && blockIds.includes(memory.targetBlockId) ? memory.targetBlockId : (blockIds[0] ?? null);
  return { trainId, exitSide: memory.exitSide, targetBlockId, targetSide: memory.targetSide };
}

export function formDirty(form: TravelForm, initial: TravelForm): boolean {
  return (
    form.trainId !== initial.trainId ||
    form.exitSide !== initial.exitSide ||
    form.targetBlockId !== initial.targetBlockId ||
    form.targetSide !== initial.targetSide
  );
}

export const sameRequest = (a: TravelForm, b: TravelForm): boolean => !formDirty(a, b);

/** The hover ids of the three lists' cards. */
export const hoverIds = {
  queued: (requestId: number) => `queued-${requestId}`,
  active: (trainId: number) => `active-${trainId}`,
  history: (index: number) => `history-${index}`,
};
