// What the travels panel's buttons and the request form do. The queue, the
// travels and the history are the back end's: every change comes back as
// pushes of "travels.*", so nothing here touches the mirror.

import { invoke } from '../bridge';
import { actionFailure, errorAsText } from '../lib/messages';
import { EMPTY_MEMORY, sameRequest, sideArgument, type FormMemory, type TravelForm } from '../lib/travels';
import { confirm } from '../stores/dialogStore';
import { showError } from '../stores/errorStore';
import i18next from 'i18next';
import { setCreationMode, setSelectionDirty } from './edit';

// ---------------------------------------------------------------- the form

let memory: FormMemory = EMPTY_MEMORY;

/** The train, sides and target of the last request sent, while the page stays loaded. */
export function travelFormMemory(): FormMemory {
  return memory;
}

/**
 * The request registered by a send whose goto failed: the back end keeps it,
 * so the same four values sent again start it rather than register another.
 */
let kept: { form: TravelForm; id: number } | null = null;

/** Forgets the remembered values and the kept request (a test's fresh start). */
export function resetTravelForm(): void {
  memory = EMPTY_MEMORY;
  kept = null;
}

function isUnknownRequest(error: unknown): boolean {
  return /travel request .* not found/i.test(errorAsText(error));
}

/**
 * Sends the form: registers the request, then starts it. Resolves with null
 * when it went through (the panel closes), else with the error to show under
 * the form.
 */
export async function sendTravelRequest(form: TravelForm): Promise<unknown> {
  if (form.trainId === null || form.targetBlockId === null) return null;
  memory = { ...form };
  try {
    let id = kept && sameRequest(kept.form, form) ? kept.id : null;
    if (id !== null) {
      try {
        await invoke('goto', { id });
      } catch (error) {
        // Forgotten by the back end (another project since): register it anew.
        if (!isUnknownRequest(error)) throw error;
        id = null;
      }
    }
    if (id === null) {
      id = await invoke('create_travel_request', {
        trainId: form.trainId,
        exitSide: sideArgument(form.exitSide),
        targetBlockId: form.targetBlockId,
        targetSide: sideArgument(form.targetSide),
      });
      kept = { form: { ...form }, id };
      await invoke('goto', { id });
    }
  } catch (error) {
    return error ?? 'error';
  }
  kept = null;
  setSelectionDirty(false);
  await setCreationMode(null);
  return null;
}

// ---------------------------------------------------------------- the lists

async function run(kind: string | null, command: () => Promise<unknown>): Promise<void> {
  try {
    await command();
  } catch (error) {
    if (kind) showError(actionFailure(kind, error, (key) => i18next.t(key)));
    else showError(errorAsText(error));
  }
}

export async function cancelAllTravels(): Promise<void> {
  const yes = await confirm({
    title: 'travel.cancel_all_dialog.title',
    message: 'travel.cancel_all_dialog.message',
    tone: 'warning',
    confirmLabel: 'travel.cancel_all_dialog.confirm',
    cancelLabel: 'travel.cancel_all_dialog.keep',
  });
  if (yes) await run(null, () => invoke('cancel_all_travels'));
}

export async function dropQueuedTravel(id: number, train: string, block: string): Promise<void> {
  const yes = await confirm({
    title: 'travel.cancel_dialog.title',
    message: 'travel.cancel_dialog.message_queued',
    params: { train, block },
    tone: 'warning',
    confirmLabel: 'travel.cancel_dialog.confirm',
    cancelLabel: 'travel.cancel_dialog.keep',
  });
  if (yes) await run('drop_travel', () => invoke('drop_queued_travel', { id }));
}

export async function cancelTravel(trainId: number, train: string, block: string): Promise<void> {
  const yes = await confirm({
    title: 'travel.cancel_dialog.title',
    message: 'travel.cancel_dialog.message',
    params: { train, block },
    tone: 'warning',
    confirmLabel: 'travel.cancel_dialog.confirm',
    cancelLabel: 'travel.cancel_dialog.keep',
  });
  if (yes) await run('cancel_travel', () => invoke('cancel_travel', { trainId }));
}

export function pauseTravel(trainId: number): Promise<void> {
  return run('pause_travel', () => invoke('pause_travel', { trainId }));
}

export function resumeTravel(trainId: number): Promise<void> {
  return run('resume_travel', () => invoke('resume_travel', { trainId }));
}

export function resubmitTravel(id: number): Promise<void> {
  return run(null, () => invoke('resubmit_travel', { id }));
}

export async function removeFinishedTravel(id: number): Promise<void> {
  const yes = await confirm({
    title: 'travel.remove_finished.title',
    message: 'dialog.cannot_undo',
    tone: 'danger',
    confirmLabel: 'travel.remove_finished.confirm',
  });
  if (yes) await run(null, () => invoke('remove_finished_travel', { id }));
}

export async function clearTravelHistory(): Promise<void> {
  const yes = await confirm({
    title: 'travel.clear_history_dialog.title',
    message: 'dialog.cannot_undo',
    tone: 'danger',
    confirmLabel: 'travel.clear_history_dialog.confirm',
  });
  if (yes) await run(null, () => invoke('clear_travel_history'));
}
