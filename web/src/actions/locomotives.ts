// What a throttle does: speed, the reset after a derailment, functions, and the
// floating windows. A throttle must not hide that a train did not obey, so
// every failure shows in the error banner, in the side bar and in a floating
// window alike.

import { useMemo } from 'react';
import { invoke } from '../bridge';
import { setAssigningLocoId, updateDraft, updateFlow } from './edit';
import type { Block, FloatingLocomotiveState, NetworkPosition, Point } from '../bridge/types';
import { actionFailure } from '../lib/messages';
import { floatingList, withDetached, withFloatingPatch, withoutFloating } from '../lib/throttle';
import { alert } from '../stores/dialogStore';
import type { BlockTarget } from '../stores/editStore';
import { showError } from '../stores/errorStore';
import { projectStore, useProjectStore } from '../stores/projectStore';

export async function setLocomotiveSpeed(id: number, speed: number): Promise<void> {
  try {
    await invoke('set_locomotive_speed', { id, speed });
  } catch (error) {
    showError(actionFailure('speed', error));
  }
}

/** The reset after a derailment: the locomotive stands again, stopped. */
export async function resetLocomotive(id: number): Promise<void> {
  try {
    await invoke('set_locomotive_status', { id, status: 'Stopped' });
  } catch (error) {
    showError(actionFailure('status', error));
  }
}

export async function setLocomotiveFunction(id: number, index: number, active: boolean): Promise<void> {
  try {
    await invoke('set_locomotive_function', { id, index, active });
  } catch (error) {
    console.warn('set_locomotive_function failed:', error);
    // The back end's own message: the banner has no sentence of its own for functions.
    showError(error);
  }
}

// ---------------------------------------------------------------- floating windows

// The list last sent, until the back end's push brings it back: a second
// detach before that push builds on it rather than on the older list.
// Any later change of the mirror's list (another push, a project loaded) after
// the reply ends it too.
let pending: { list: FloatingLocomotiveState[]; text: string; replied: boolean } | null = null;

projectStore.store.subscribe((state, previous) => {
  if (pending?.replied && state.floating_locomotives !== previous.floating_locomotives) pending = null;
});

function currentFloating(): FloatingLocomotiveState[] {
  const mirrored = projectStore.store.getState().floating_locomotives;
  if (pending && JSON.stringify(mirrored) === pending.text) pending = null;
  return pending ? pending.list : floatingList(mirrored);
}

// The back end's push of "floating_locomotives" opens, moves and closes the windows.
async function sendFloating(list: FloatingLocomotiveState[]): Promise<void> {
  const sent = { list, text: JSON.stringify(list), replied: false };
  pending = sent;
  try {
    await invoke('set_floating_locomotives', { floatingLocomotives: list });
    sent.replied = true;
  } catch (error) {
    if (pending === sent) pending = null;
    console.error('set_floating_locomotives failed:', error);
  }
}

export function detachLocomotive(id: number): Promise<void> {
  const list = withDetached(currentFloating(), id);
  return list ? sendFloating(list) : Promise.resolve();
}

export function reattachLocomotive(id: number): Promise<void> {
  return sendFloating(withoutFloating(currentFloating(), id));
}

export function updateFloatingLocomotive(id: number, patch: { position: Point }): Promise<void> {
  return sendFloating(withFloatingPatch(currentFloating(), id, patch));
}

const floatingOf = (state: { floating_locomotives: unknown }) => state.floating_locomotives;

/** The floating windows as the mirror holds them, and the operations on them. */
export function useFloatingLocomotives() {
  const raw = useProjectStore(floatingOf);
  const floatingLocomotives = useMemo(() => floatingList(raw), [raw]);
  return { floatingLocomotives, detachLocomotive, reattachLocomotive, updateFloatingLocomotive };
}

/** Whether a locomotive floats; renders only when that answer changes. */
export function useIsFloating(id: number): boolean {
  return useProjectStore((state) => Array.isArray(state.floating_locomotives) && state.floating_locomotives.some((entry) => (entry as { id?: unknown })?.id === id));
}

// ---------------------------------------------------------------- placing in a block

/** Puts the locomotive's train on the network where the user clicked; the assignment ends either way. */
export async function assignLocomotive(locoId: number, pos: NetworkPosition, forward: boolean): Promise<void> {
  setAssigningLocoId(null);
  try {
    await invoke('assign_locomotive', { locoId, pos, forward });
  } catch (error) {
    await alert({ title: 'locomotive.assign_failed', message: error, tone: 'warning' });
  }
}

/** The travel form's target, picked in the view: picking ends. */
export function pickTravelTarget(target: BlockTarget): void {
  updateDraft({ travelTarget: target });
  updateFlow('travelRequestCreation', { picking: null });
}

/** The (track, path) pairs from a block's start to its end; null when there is none (logged). */
export async function blockTrackPath(block: Pick<Block, 'id' | 'from' | 'to'>): Promise<[number, number][] | null> {
  try {
    return await invoke('find_track_path', { from: block.from, to: block.to, allowTurnouts: true });
  } catch (error) {
    console.warn(`no track path through block ${block.id}:`, error);
    return null;
  }
}
