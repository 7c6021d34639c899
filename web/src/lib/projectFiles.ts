// Plain rules of the project-file workflow: the texts of the start-up and
// after-load dialogs, which window shortcut a key press is, and which missing
// locomotives the user has not been told about yet.

import type { SkippedTrack } from '../bridge/types';
import type { Translate } from './messages';

/** The open and save dialogs' one filter. */
export const PROJECT_FILE_FILTER = { name: 'Ferrovanta Project', extensions: ['fvx'] };

/**
 * The file name the save dialog proposes for a project that has no file yet:
 * its name without the characters file systems refuse (\ / : * ? " < > |
 * and control characters), trimmed, with ".fvx"; `untitled` when nothing is left.
 */
export function projectFileName(name: string | null | undefined, untitled: string): string {
  const safe = (name ?? '').replace(/[\\/:*?"<>|\u0000-\u001f\u007f]/g, '').trim();
  return `${safe || untitled}.fvx`;
}

/** The unknown-tracks alert's params: how many tracks went, and their distinct "vendor reference" texts in first-seen order. */
export function skippedTrackParams(list: readonly SkippedTrack[]): { count: number; references: string } {
  const references: string[] = [];
  const seen = new Set<string>();
  for (const track of list) {
    const text = `${track.vendor} ${track.reference}`;
    if (seen.has(text)) continue;
    seen.add(text);
    references.push(text);
  }
  return { count: list.length, references: references.join(', ') };
}

export interface RecoveryRecord {
  path?: string | null;
  name?: string | null;
  savedAt?: number | null;
}

/** The recovery question's params: the copy's name (or "untitled") and when it was saved, in the page's language. */
export function recoveryParams(
  info: RecoveryRecord,
  language: string,
  t: Translate,
  timeZone?: string,
): { name: string; date: string } {
  const name = typeof info.name === 'string' && info.name !== '' ? info.name : t('dialog.recovery.untitled');
  const savedAt = typeof info.savedAt === 'number' && Number.isFinite(info.savedAt) ? info.savedAt : 0;
  const date = new Intl.DateTimeFormat(language, { dateStyle: 'short', timeStyle: 'short', timeZone }).format(savedAt);
  return { name, date };
}

/** A rejected load's text: the message of an error object, else the value as text. */
export function loadErrorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
    return (error as { message: string }).message;
  }
  if (error !== null && typeof error === 'object' && typeof (error as { key?: unknown }).key === 'string') {
    return (error as { key: string }).key;
  }
  return String(error);
}

// --- window shortcuts --------------------------------------------------------------

export type Shortcut =
  | 'toggleSidebar'
  | 'undo'
  | 'redo'
  | 'save'
  | 'saveAs'
  | 'open'
  | 'new'
  | 'print';

export interface ShortcutPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  /** The focused element, or the event's target. */
  target: EventTarget | null;
}

/** A text input, a text area or an editable element: keys belong to it. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (target === null || typeof target !== 'object') return false;
  const element = target as { tagName?: unknown; isContentEditable?: unknown };
  if (element.isContentEditable === true) return true;
  const tag = typeof element.tagName === 'string' ? element.tagName.toUpperCase() : '';
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

/** The window shortcut a key press is, or null (none, or the focus is in a text field). */
export function windowShortcutOf(press: ShortcutPress): Shortcut | null {
  if (!(press.ctrlKey || press.metaKey) || press.altKey) return null;
  if (isTextEntry(press.target)) return null;
  const shift = press.shiftKey;
  switch (press.key.toLowerCase()) {
    case 'b':
      return shift ? null : 'toggleSidebar';
    case 'z':
      return shift ? 'redo' : 'undo';
    case 's':
      return shift ? 'saveAs' : 'save';
    case 'o':
      return shift ? null : 'open';
    case 'n':
      return shift ? null : 'new';
    case 'p':
      return shift ? null : 'print';
    default:
      return null;
  }
}

// --- missing locomotives -----------------------------------------------------------

export interface MissingLocomotive {
  id: number;
  name: string;
  address: number;
}

/**
 * Which missing locomotives were shown since the list was last empty: the
 * dialog opens again only when one not shown yet appears.
 */
export class MissingLocomotivesTracker {
  private readonly shown = new Set<number>();

  /** The new list's ids; true when the dialog should be shown (again). */
  update(ids: readonly number[]): boolean {
    if (ids.length === 0) {
      this.shown.clear();
      return false;
    }
    const fresh = ids.some((id) => !this.shown.has(id));
    if (fresh) for (const id of ids) this.shown.add(id);
    return fresh;
  }
}

/** The mirror's "missingLocomotives" value as a checked list. */
export function missingLocomotiveList(value: unknown): MissingLocomotive[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is MissingLocomotive =>
      entry !== null && typeof entry === 'object' && typeof (entry as MissingLocomotive).id === 'number',
  );
}
