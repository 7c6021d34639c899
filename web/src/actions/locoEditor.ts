// What the locomotive panel does: load a locomotive, save the form (create or
// update, then place it), delete it or take it off the layout, place it from
// the view and look up the block under its position.

import { invoke } from '../bridge';
import type { LocoCommand, LocoRecord } from '../lib/locoEditor';
import { alert, confirm } from '../stores/dialogStore';
import { useEditStore, type LocoPlacement } from '../stores/editStore';
import { clearSelection, endFlow, setSelectionDirty, startFlow, updateDraft, updateFlow } from './edit';

export async function loadLocomotive(id: number): Promise<LocoRecord | null> {
  return (await invoke('get_locomotive', { id })) as LocoRecord | null;
}

export type SaveOutcome = { ok: true } | { ok: false; error: unknown };

/**
 * Sends a save's commands in order. A create's reply becomes the id of the
 * commands after it, and `onCreated` hears it at once: if a later command
 * fails, the form goes on editing the locomotive just made, so that saving
 * again updates it rather than making a second one. On success the form
 * closes.
 */
export async function saveLocomotive(commands: readonly LocoCommand[], onCreated: (id: number) => void): Promise<SaveOutcome> {
  let id: number | null = null;
  try {
    for (const step of commands) {
      if (step.command === 'create_locomotive') {
        id = await invoke('create_locomotive', step.args);
        onCreated(id);
        adoptCreated(id);
      } else if (step.command === 'update_locomotive') {
        id = step.args.id;
        await invoke('update_locomotive', step.args);
      } else {
        await invoke('assign_locomotive', { ...step.args, locoId: step.args.locoId ?? id! });
      }
    }
  } catch (error) {
    console.warn('saving the locomotive failed:', error);
    return { ok: false, error };
  }
  setSelectionDirty(false);
  await clearSelection();
  return { ok: true };
}

/** The panel of a locomotive just created edits it from now on; the form's unsaved state stays. */
function adoptCreated(id: number): void {
  useEditStore.setState({ selection: { type: 'locomotive', id }, flow: null });
}

export async function deleteLocomotive(id: number, name: string): Promise<void> {
  if (!(await confirmDeleteNamed('locomotive.delete_title', name))) return;
  try {
    await invoke('delete_locomotive', { id });
  } catch (error) {
    await alert({ title: 'locomotive.delete', message: error, tone: 'warning' });
    return;
  }
  setSelectionDirty(false);
  await clearSelection();
}

function confirmDeleteNamed(title: string, name: string): Promise<boolean> {
  return confirm({ title, params: { name }, message: 'dialog.undo_hint', tone: 'danger', confirmLabel: 'common.delete', cancelLabel: 'common.cancel' });
}

export async function removeFromNetwork(id: number, name: string): Promise<void> {
  const confirmed = await confirm({
    title: 'locomotive.remove_from_network_dialog.title',
    params: { name },
    message: 'locomotive.remove_from_network_dialog.message',
    confirmLabel: 'locomotive.remove_from_network_dialog.confirm',
    tone: 'warning',
  });
  if (!confirmed) return;
  try {
    await invoke('remove_locomotive_from_network', { id });
  } catch (error) {
    await alert({ title: 'locomotive.remove_from_network', message: error, tone: 'warning' });
  }
}

/** Starts picking the position in the view: the new locomotive's ghost, or the selected one's. */
export function startPlacing(creating: boolean, placement: LocoPlacement): void {
  updateDraft({ locoPosition: null });
  if (creating) updateFlow('locomotiveCreation', { placement });
  else startFlow({ kind: 'locoPlacement', ...placement });
}

/** Ends picking; a new locomotive's creation goes on. */
export function stopPlacing(): void {
  const flow = useEditStore.getState().flow;
  if (flow?.kind === 'locomotiveCreation') updateFlow('locomotiveCreation', { placement: null });
  else if (flow?.kind === 'locoPlacement') endFlow();
}

/** The block that holds a track; null when it is in none. */
export async function blockAtTrack(trackId: number): Promise<{ id?: number; name?: string } | null> {
  return (await invoke('get_block_at_position', { trackId })) as { id?: number; name?: string } | null;
}
