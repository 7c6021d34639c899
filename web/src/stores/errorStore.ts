// The root's one error banner: a new error replaces the one shown.

import { create } from 'zustand';

export interface ErrorState {
  error: unknown;
  /** Grows with each error, so the same message shown twice restarts its timer. */
  serial: number;
}

export const useErrorStore = create<ErrorState>(() => ({ error: null, serial: 0 }));

export function showError(error: unknown): void {
  useErrorStore.setState((state) => ({ error, serial: state.serial + 1 }));
}

export function clearError(): void {
  useErrorStore.setState({ error: null });
}
