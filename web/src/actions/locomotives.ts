// What a throttle does: speed, the reset after a derailment, functions, and the
// floating windows. A throttle must not hide that a train did not obey, so
// every failure shows in the error banner, in the side bar and in a floating
// window alike.

import { useMemo } from 'react';
import { invoke } from '../bridge';
import type { FloatingLocomotiveState, Point } from '../bridge/types';
import { actionFailure } from '../lib/messages';
import { floatingList, withDetached, withFloatingPatch, withoutFloating } from '../lib/throttle';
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
