// What the page knows of a newer version: the last check's answer, the version
// the user chose to skip, and the update dialog's state. Checks run on the
// page's timers (the first 10 s after start, then daily) and from the menu;
// only a check the user asked for shows its outcome.

import { create } from 'zustand';
import { invoke } from '../bridge';
import { errorAsText } from '../lib/messages';
import { MAKER } from '../lib/maker';
import { readStorage, writeStorage } from './storage';
import { STORAGE_KEYS } from './storageKeys';

export interface ReleaseNotes {
  title?: string | null;
  url: string;
}

export interface LatestRelease {
  version: string;
  pub_date?: string | null;
  notes?: Record<string, ReleaseNotes>;
  download_page?: Record<string, string>;
}

export type UpdateDialog = 'closed' | 'checking' | 'available' | 'up_to_date' | 'error';

export interface UpdateState {
  update: LatestRelease | null;
  currentVersion: string | null;
  dismissedVersion: string | null;
  dialog: UpdateDialog;
  error: string | null;
}

export const FIRST_CHECK_MS = 10_000;
export const CHECK_PERIOD_MS = 86_400_000;

export const useUpdateStore = create<UpdateState>(() => ({
  update: null,
  currentVersion: null,
  dismissedVersion: readStorage(STORAGE_KEYS.updateDismissed),
  dialog: 'closed',
  error: null,
}));

function asRelease(value: unknown): LatestRelease | null {
  if (typeof value !== 'object' || value === null) return null;
  const release = value as LatestRelease;
  return typeof release.version === 'string' ? release : null;
}

// One check at a time: a second one asked meanwhile shares the answer.
let inFlight: Promise<{ update: unknown; current_version?: unknown }> | null = null;

/** Asks the back end; a manual check shows "checking" and then its outcome. */
export async function checkForUpdate(manual: boolean): Promise<void> {
  const store = useUpdateStore;
  if (manual) store.setState({ dialog: 'checking', error: null });
  inFlight ??= invoke('check_for_update').finally(() => {
    inFlight = null;
  });
  try {
    const reply = await inFlight;
    const update = asRelease(reply?.update);
    store.setState((state) => ({
      update,
      currentVersion: typeof reply?.current_version === 'string' ? reply.current_version : state.currentVersion,
    }));
    if (manual && store.getState().dialog === 'checking') store.setState({ dialog: update ? 'available' : 'up_to_date' });
  } catch (error) {
    console.warn('the update check failed', error);
    if (manual && store.getState().dialog === 'checking') store.setState({ dialog: 'error', error: errorAsText(error) });
  }
}

/** Starts the automatic checks; returns the function that stops them. */
export function startAutomaticChecks(): () => void {
  let period: ReturnType<typeof setInterval> | undefined;
  const first = setTimeout(() => {
    void checkForUpdate(false);
    period = setInterval(() => void checkForUpdate(false), CHECK_PERIOD_MS);
  }, FIRST_CHECK_MS);
  return () => {
    clearTimeout(first);
    clearInterval(period);
  };
}

/** The version the status bar offers: a known update the user has not skipped. */
export function noticeVersion(state: Pick<UpdateState, 'update' | 'dismissedVersion'>): string | null {
  return state.update && state.update.version !== state.dismissedVersion ? state.update.version : null;
}

export function openUpdateDialog(): void {
  if (useUpdateStore.getState().update) useUpdateStore.setState({ dialog: 'available' });
}

export function closeUpdateDialog(): void {
  useUpdateStore.setState({ dialog: 'closed' });
}

/** Skips the offered version, also after a reload, until another one is offered. */
export function dismissUpdate(): void {
  const version = useUpdateStore.getState().update?.version;
  if (version === undefined) return;
  writeStorage(STORAGE_KEYS.updateDismissed, version);
  useUpdateStore.setState({ dismissedVersion: version, dialog: 'closed' });
}

/** The release notes in the language, else in English. */
export function notesFor(update: LatestRelease, language: 'fr' | 'en'): ReleaseNotes | null {
  return update.notes?.[language] ?? update.notes?.en ?? null;
}

/** The download page in the language, else in English, else the maker's own. */
export function downloadPageFor(update: LatestRelease, language: 'fr' | 'en'): string {
  return update.download_page?.[language] ?? update.download_page?.en ?? MAKER.downloadPage;
}

/**
 * The release date in the language's long form ("7 mars 2026", "March 7,
 * 2026"). The day is read at local noon, so no time zone moves it to the day
 * before or after. Null for a text that is no date.
 */
export function releaseDate(pubDate: string | null | undefined, language: 'fr' | 'en'): string | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(pubDate ?? '');
  if (!match) return null;
  const date = new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3]), 12);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString(language === 'fr' ? 'fr-FR' : 'en-US', { day: 'numeric', month: 'long', year: 'numeric' });
}
