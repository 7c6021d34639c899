// What the block and sensor panels do: create, save, redefine, delete and
// force free, with every failure shown to the user.

import { invoke } from '../bridge';
import type { NetworkPosition, PortReference, SensorAddress } from '../bridge/types';
import type { GeneratedSensor } from '../lib/blocks';
import { actionFailure } from '../lib/messages';
import { alert, confirm } from '../stores/dialogStore';
import { showError } from '../stores/errorStore';
import { clearSelection, setCreationMode, setSelectionDirty, startFlow } from './edit';

const failed = (kind: string, error: unknown) => {
  console.error(`${kind} failed`, error);
  showError(actionFailure(kind, error));
};

/** Closes the panel once its changes are stored. */
async function done(): Promise<void> {
  setSelectionDirty(false);
  await clearSelection();
}

export interface NewBlock {
  name: string;
  from: PortReference;
  to: PortReference;
  sensors: { sensor: GeneratedSensor; address: SensorAddress; isInverted: boolean }[];
}

/**
 * Creates a block, then its sensors. When a sensor is refused the block stays:
 * the user is told and the panel goes on editing the created block, so that
 * trying again never makes a second one.
 */
export async function createBlock(block: NewBlock): Promise<boolean> {
  let id: number;
  try {
    id = await invoke('create_block', { name: block.name, from: block.from, to: block.to });
  } catch (error) {
    failed('block_save', error);
    return false;
  }
  for (const { sensor, address, isInverted } of block.sensors) {
    try {
      await invoke('create_sensor', { address, isInverted, from: sensor.from, to: sensor.to, blockId: id });
    } catch (error) {
      console.error('create_sensor failed', error);
      startFlow({ kind: 'blockEdit', blockId: id, boundaries: null });
      await alert({ title: 'block.sensor_failed', message: error, tone: 'warning' });
      return false;
    }
  }
  await done();
  return true;
}

export interface BlockChanges {
  id: number;
  boundaries: { from: PortReference; to: PortReference } | null;
  name: string | null;
  /** Present when the limit changed: mm/s or null for none. */
  speed?: number | null;
}

export async function saveBlock(changes: BlockChanges): Promise<boolean> {
  try {
    if (changes.boundaries) await invoke('update_block_boundaries', { id: changes.id, ...changes.boundaries });
    if (changes.name !== null) await invoke('update_block_name', { id: changes.id, name: changes.name });
    if (changes.speed !== undefined) await invoke('set_block_speed_limit', { id: changes.id, speed: changes.speed });
  } catch (error) {
    failed('block_save', error);
    return false;
  }
  await done();
  return true;
}

/** Makes the block the one whose limits are picked again in the view. */
export async function redefineBlock(id: number): Promise<void> {
  startFlow({ kind: 'blockEdit', blockId: id, boundaries: null });
  await setCreationMode('block');
}

export async function deleteBlock(id: number, name: string): Promise<void> {
  const confirmed = await confirm({ title: 'block.delete_title', params: { name }, message: 'dialog.undo_hint', tone: 'danger', confirmLabel: 'common.delete', cancelLabel: 'common.cancel' });
  if (!confirmed) return;
  try {
    await invoke('delete_block', { id });
  } catch (error) {
    failed('block_delete', error);
    return;
  }
  await done();
}

export async function forceClearBlock(id: number): Promise<void> {
  const confirmed = await confirm({
    title: 'block.force_clear_dialog.title',
    message: 'block.force_clear_dialog.message',
    confirmLabel: 'block.force_clear_dialog.confirm',
    tone: 'warning',
  });
  if (!confirmed) return;
  try {
    await invoke('force_clear_block', { id });
  } catch (error) {
    failed('block_force_clear', error);
  }
}

export interface SensorSettings {
  address: SensorAddress;
  isInverted: boolean;
  from: NetworkPosition;
  to: NetworkPosition;
  blockId: number | null;
}

export async function saveSensor(id: number | null, settings: SensorSettings): Promise<boolean> {
  try {
    if (id === null) await invoke('create_sensor', settings);
    else await invoke('update_sensor', { id, ...settings });
  } catch (error) {
    failed('sensor_save', error);
    return false;
  }
  await done();
  return true;
}

export async function redefineSensor(id: number): Promise<void> {
  startFlow({ kind: 'sensorEdit', sensorId: id, boundaries: null });
  await setCreationMode('sensor');
}

export async function deleteSensor(id: number): Promise<void> {
  const confirmed = await confirm({ title: 'sensor.delete_title', params: { address: id }, message: 'dialog.undo_hint', tone: 'danger', confirmLabel: 'common.delete', cancelLabel: 'common.cancel' });
  if (!confirmed) return;
  try {
    await invoke('delete_sensor', { id });
  } catch (error) {
    failed('sensor_delete', error);
    return;
  }
  await done();
}

/** Ends a pick in the view: a new object is dropped, a redefinition goes back to its panel. */
export async function cancelPick(): Promise<void> {
  await setCreationMode(null);
}
