// The voice command's rules as plain functions: the sentence's number words,
// reading the model's reply (JSON, JSON-like or loose key-value text), the
// names each order needs, and their resolution against the mirror with the
// French texts the panel shows for what is missing.

export type VoiceAction = 'START' | 'STOP' | 'SPEED' | 'TRAVEL' | 'TOGGLE' | 'UNKNOWN';

export interface NamedRef {
  name: string;
  id: number | null;
}

export interface VoiceCommand {
  action: VoiceAction;
  originalText: string;
  locomotive?: NamedRef;
  block?: NamedRef;
  turnout?: NamedRef;
  speed?: number | string;
  /** A French text, a translation key, or a failure's text. */
  error?: string;
}

const NUMBER_WORDS: Record<string, string> = {
  zéro: '0',
  un: '1',
  une: '1',
  deux: '2',
  trois: '3',
  quatre: '4',
  cinq: '5',
  six: '6',
  sept: '7',
  huit: '8',
  neuf: '9',
  dix: '10',
};

// Whole words only: "une" in "lune" or "six" in "sixième" stays as it is.
const NUMBER_WORD = new RegExp(`(?<![\\p{L}\\p{N}_])(${Object.keys(NUMBER_WORDS).join('|')})(?![\\p{L}\\p{N}_])`, 'gu');

/** Lower-cases the sentence and writes the French number words zéro … dix as digits. */
export function normaliseSentence(text: string): string {
  return text.toLowerCase().replace(NUMBER_WORD, (word) => NUMBER_WORDS[word]);
}

type Fields = Record<string, unknown>;

function asObject(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

function parseObject(text: string): Fields | null {
  try {
    return asObject(JSON.parse(text));
  } catch {
    return null;
  }
}

const LOOSE_KEYS = ['action', 'locomotive', 'target', 'block', 'destination', 'turnout', 'aiguillage', 'speed', 'vitesse'];

/**
 * The fields of the model's reply: the span from the first "{" to the last
 * "}" read as JSON, or as JSON once single quotes and bare keys are mended;
 * without braces, "key: value" or "key = value" pairs. Null when nothing
 * can be read. Only ever JSON.parse: the reply is text from outside.
 */
export function extractReply(reply: string): Fields | null {
  const open = reply.indexOf('{');
  const close = reply.lastIndexOf('}');
  if (open !== -1 && close > open) {
    const span = reply.slice(open, close + 1);
    return parseObject(span) ?? parseObject(span.replace(/'/g, '"').replace(/([{,]\s*)([A-Za-z_]\w*)\s*:/g, '$1"$2":'));
  }
  if (open !== -1 || close !== -1) return null;
  const fields: Fields = {};
  for (const key of LOOSE_KEYS) {
    const match = new RegExp(`\\b${key}\\b\\s*[:=]\\s*["']?([^"',;\\n]*)`, 'i').exec(reply);
    const value = match?.[1].trim();
    if (value) fields[key] = value;
  }
  return Object.keys(fields).length > 0 ? fields : null;
}

export interface VoiceMirror {
  locomotives: Record<string, { id: number; name?: string | null }>;
  blocks: Record<string, { id: number; name?: string | null }>;
  actuators: Record<string, { id: number; track_id?: number | null; address?: number | null }>;
}

const ACTIONS: VoiceAction[] = ['START', 'STOP', 'SPEED', 'TRAVEL', 'TOGGLE'];

function text(value: unknown): string {
  if (typeof value === 'string') return value.trim();
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function first(fields: Fields, ...keys: string[]): string {
  for (const key of keys) {
    const value = text(fields[key]);
    if (value !== '') return value;
  }
  return '';
}

/** A record whose name equals the given one ignoring case, or whose id written out does. */
function resolveNamed(records: Record<string, { id: number; name?: string | null }>, name: string): NamedRef {
  if (name === '') return { name, id: null };
  const wanted = name.toLowerCase();
  const list = Object.values(records);
  const found = list.find((record) => (record.name ?? '').toLowerCase() === wanted) ?? list.find((record) => String(record.id) === name);
  return found ? { name: found.name ?? name, id: found.id } : { name, id: null };
}

/** The actuator at this address (the lowest id when several share it); its id is its track's. */
function resolveTurnout(actuators: VoiceMirror['actuators'], name: string): NamedRef {
  if (!/^\d+$/.test(name)) return { name, id: null };
  const address = Number(name);
  if (address < 1) return { name, id: null };
  const found = Object.values(actuators)
    .filter((actuator) => actuator.address === address && typeof actuator.track_id === 'number')
    .sort((a, b) => a.id - b.id)[0];
  return found ? { name: `Aiguillage ${address}`, id: found.track_id! } : { name, id: null };
}

/** The speed as a finite number, or null when it is missing or no number. */
export function speedValue(speed: unknown): number | null {
  if (typeof speed === 'number') return Number.isFinite(speed) ? speed : null;
  if (typeof speed !== 'string' || speed.trim() === '') return null;
  const value = Number(speed.trim().replace(',', '.'));
  return Number.isFinite(value) ? value : null;
}

function missing(word: string, name: string, none: string): string {
  return name === '' ? none : `${word} "${name}" introuvable.`;
}

/** The order the reply gives, its names resolved, with the error of what is missing. */
export function commandFromReply(fields: Fields | null, originalText: string, mirror: VoiceMirror): VoiceCommand {
  if (!fields) return { action: 'UNKNOWN', originalText };
  const given = text(fields.action).toUpperCase();
  const action = (ACTIONS as string[]).includes(given) ? (given as VoiceAction) : 'UNKNOWN';
  const command: VoiceCommand = { action, originalText };
  if (action === 'UNKNOWN') return command;
  if (action === 'TOGGLE') {
    const turnout = resolveTurnout(mirror.actuators, first(fields, 'turnout', 'aiguillage', 'target'));
    command.turnout = turnout;
    if (turnout.id === null) command.error = missing('Aiguillage', turnout.name, 'Aucun aiguillage spécifié.');
    return command;
  }
  const locomotive = resolveNamed(mirror.locomotives, first(fields, 'locomotive', 'target'));
  command.locomotive = locomotive;
  if (locomotive.id === null) command.error = missing('Locomotive', locomotive.name, 'Aucune locomotive spécifiée.');
  if (action === 'TRAVEL') {
    const block = resolveNamed(mirror.blocks, first(fields, 'block', 'destination'));
    command.block = block;
    if (block.id === null && command.error === undefined) command.error = missing('Canton', block.name, 'Aucun canton spécifié.');
  }
  if (action === 'SPEED') {
    const speed = speedValue(fields.speed ?? fields.vitesse);
    if (speed === null) command.error = 'Vitesse non spécifiée.';
    else command.speed = speed;
  }
  return command;
}

/** True when the order can run: known, without an error. */
export function isRunnable(command: VoiceCommand | null): boolean {
  return command !== null && command.action !== 'UNKNOWN' && !command.error;
}

/** The order as the panel writes it: a key and its parameters, "???" for what is missing. */
export function orderText(command: VoiceCommand): { key: string; params: Record<string, string> } {
  const name = (ref?: NamedRef) => (ref && ref.name !== '' ? ref.name : '???');
  const loco = name(command.locomotive);
  switch (command.action) {
    case 'START':
      return { key: 'voice.command.start', params: { loco } };
    case 'STOP':
      return { key: 'voice.command.stop', params: { loco } };
    case 'SPEED':
      return { key: 'voice.command.speed', params: { loco, speed: command.speed === undefined ? '???' : String(command.speed) } };
    case 'TRAVEL':
      return { key: 'voice.command.travel', params: { loco, block: name(command.block) } };
    case 'TOGGLE':
      return { key: 'voice.command.toggle', params: { turnout: name(command.turnout) } };
    default:
      return { key: 'voice.command.unrecognized', params: {} };
  }
}

/** The install failure as the dialog shows it: a "voice.error." key of its own, else the general one. */
export function installErrorText(error: string, archiveName: string): { key: string; params: Record<string, string> } {
  if (error.startsWith('voice.error.')) return { key: error, params: { name: archiveName } };
  return { key: 'voice.error.install_failed', params: { error } };
}

export const VOICE_ARCHIVE = 'voice-command-2.0.1.zip';
