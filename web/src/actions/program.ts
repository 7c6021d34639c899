// The user's ways to the program's own dialogs: feedback (header button and
// menu), the update check (menu and the automatic checks) and about (menu),
// plus opening the maker's addresses in the system browser.

import { create } from 'zustand';
import { invoke, openUrl, saveFileDialog } from '../bridge';
import { feedbackFileName, storeContact, type FeedbackInput, type FeedbackKind } from '../lib/feedback';
import { errorAsText } from '../lib/messages';
import { viewProbe } from '../scene/probe';
import { showError } from '../stores/errorStore';
import { checkForUpdate, startAutomaticChecks } from '../stores/updateStore';
import { subscribe } from './events';
import { fileDrop } from './voice';

export type ProgramDialog = 'feedback' | 'about' | null;

interface ProgramDialogs {
  open: ProgramDialog;
  /** The layout view as it was when the feedback dialog opened; null without a view. */
  screenshot: string | null;
  /** Grows with each opening, so a dialog opened again starts afresh. */
  serial: number;
}

export const useProgramDialogs = create<ProgramDialogs>(() => ({ open: null, screenshot: null, serial: 0 }));

export function openFeedback(): void {
  let screenshot: string | null = null;
  try {
    screenshot = viewProbe.current?.capture() ?? null;
  } catch (error) {
    console.warn('the view could not be captured', error);
  }
  useProgramDialogs.setState((state) => ({ open: 'feedback', screenshot, serial: state.serial + 1 }));
}

export function openAbout(): void {
  useProgramDialogs.setState((state) => ({ open: 'about', screenshot: null, serial: state.serial + 1 }));
}

export function closeProgramDialog(): void {
  useProgramDialogs.setState({ open: null, screenshot: null });
}

export type SendOutcome = { kind: 'sent' | 'queued' } | { kind: 'rejected'; error: string };

export async function sendFeedback(input: FeedbackInput): Promise<SendOutcome> {
  storeContact(input);
  try {
    const reply = await invoke('submit_feedback', { input: { ...input } });
    if (reply?.status === 'sent' || reply?.status === 'queued') return { kind: reply.status };
    return { kind: 'rejected', error: typeof reply?.message === 'string' ? reply.message : '' };
  } catch (error) {
    return { kind: 'rejected', error: errorAsText(error) };
  }
}

export type ExportOutcome = { kind: 'saved' } | { kind: 'cancelled' } | { kind: 'failed'; error: string };

export async function exportFeedback(input: FeedbackInput, kind: FeedbackKind): Promise<ExportOutcome> {
  storeContact(input);
  try {
    const path = await saveFileDialog({ defaultPath: feedbackFileName(kind, new Date()), filters: [{ name: 'Zip', extensions: ['zip'] }] });
    if (!path) return { kind: 'cancelled' };
    await invoke('export_feedback', { input: { ...input }, path });
    return { kind: 'saved' };
  } catch (error) {
    return { kind: 'failed', error: errorAsText(error) };
  }
}

/**
 * Opens an http or https address in the system browser, never inside the
 * program's own window (where a remote page would reach the command bridge);
 * a refused or failed opening shows in the toast.
 */
export async function openLink(url: string): Promise<void> {
  const failure = await openInBrowser(url);
  // A refused address: the address itself, after the toast's "Error:", says what was refused.
  if (failure !== null) showError(failure);
}

/** Opens an http or https address through the shell; null once opened, else what went wrong. */
export async function openInBrowser(url: string): Promise<unknown> {
  if (!/^https?:\/\/./i.test(url)) return url;
  try {
    await openUrl(url);
    return null;
  } catch (error) {
    return error ?? 'open_url failed';
  }
}

/** The Help menu's events, the automatic update checks and files dropped on the window; returns the function that stops them. */
export function followProgramMenus(): () => void {
  const stops = [
    subscribe('menu-feedback', () => openFeedback()),
    subscribe('menu-check-update', () => void checkForUpdate(true)),
    subscribe('menu-about', () => openAbout()),
    // Files dropped on the window go to the voice model's install dialog.
    subscribe('file-drop', ({ payload }) => {
      if (payload && typeof payload === 'object') fileDrop(payload.kind, Array.isArray(payload.paths) ? payload.paths : []);
    }),
    startAutomaticChecks(),
  ];
  return () => stops.forEach((stop) => stop());
}
