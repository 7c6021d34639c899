// Saving the project settings: the commands in their order, the form closed
// when all went through, an alert when one failed.

import { invoke } from '../bridge';
import { alert } from '../stores/dialogStore';
import type { SettingsCommand } from '../lib/projectSettings';
import { setCreationMode, setSelectionDirty } from './edit';

/** Sends the commands one after the other; true when every one succeeded. */
export async function saveProjectSettings(commands: readonly SettingsCommand[]): Promise<boolean> {
  try {
    for (const { command, args } of commands) await invoke(command, args as never);
  } catch (error) {
    console.error('saving the project settings failed', error);
    await alert({ title: 'project.update_failed', message: error, tone: 'warning' });
    return false;
  }
  setSelectionDirty(false);
  await setCreationMode(null);
  return true;
}

export async function closeProjectSettings(): Promise<void> {
  setSelectionDirty(false);
  await setCreationMode(null);
}

/** The machine's serial ports for a serial command station; an empty list when they cannot be listed. */
export async function listSerialPorts(): Promise<{ path: string; description: string }[]> {
  try {
    const ports = await invoke('list_serial_ports');
    return Array.isArray(ports) ? ports : [];
  } catch (error) {
    console.error('listing the serial ports failed', error);
    return [];
  }
}
