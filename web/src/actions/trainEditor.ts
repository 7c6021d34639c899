// What the train panel does: save its form as the back end's train commands,
// and ask where a changed composition would stand.

import { invoke } from '../bridge';
import type { TrainView, Vehicle } from '../bridge/types';
import type { TrainCommand } from '../lib/trainEditor';
import { clearSelection, setSelectionDirty } from './edit';

export type TrainSaveOutcome = { ok: true } | { ok: false; error: unknown };

/**
 * Sends the commands in order; `onSent` hears each one that went through, so
 * that after a failure the form knows what is stored and a retry sends only
 * what still differs. On success the form closes.
 */
export async function saveTrain(commands: readonly TrainCommand[], onSent: (step: TrainCommand) => void): Promise<TrainSaveOutcome> {
  try {
    for (const step of commands) {
      await invoke(step.command, step.args as never);
      onSent(step);
    }
  } catch (error) {
    console.warn('saving the train failed:', error);
    return { ok: false, error };
  }
  setSelectionDirty(false);
  await clearSelection();
  return { ok: true };
}

export function previewComposition(trainId: number, composition: Vehicle[]): Promise<TrainView | null> {
  return invoke('preview_train_composition', { trainId, composition }) as Promise<TrainView | null>;
}
