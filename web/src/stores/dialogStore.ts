// Confirm and alert dialogs wait in one queue, so two flows that ask at the
// same time are answered one after the other. The dialog component shows the
// head of the queue and answers it.

import { create } from 'zustand';

export type DialogTone = 'neutral' | 'warning' | 'danger';

/** Texts may be keys: the dialog shows them through the message rule. */
export interface DialogOptions {
  title: string;
  /** A key (translated with params) or an error value, shown by the message rule. */
  message: unknown;
  params?: Record<string, unknown>;
  tone?: DialogTone;
  confirmLabel?: string;
  cancelLabel?: string;
  /** An alert's one button. */
  okLabel?: string;
}

export interface DialogRequest extends DialogOptions {
  id: number;
  kind: 'confirm' | 'alert';
  resolve: (confirmed: boolean) => void;
}

interface DialogState {
  queue: DialogRequest[];
}

export const useDialogStore = create<DialogState>(() => ({ queue: [] }));

let nextId = 1;

function enqueue(kind: DialogRequest['kind'], options: DialogOptions): Promise<boolean> {
  return new Promise((resolve) => {
    const request: DialogRequest = { tone: 'neutral', ...options, id: nextId++, kind, resolve };
    useDialogStore.setState((state) => ({ queue: [...state.queue, request] }));
  });
}

export function confirm(options: DialogOptions): Promise<boolean> {
  return enqueue('confirm', options);
}

export function confirmDelete(title: string, message = 'dialog.undo_hint'): Promise<boolean> {
  return enqueue('confirm', {
    title,
    message,
    tone: 'danger',
    confirmLabel: 'common.delete',
    cancelLabel: 'common.cancel',
  });
}

export async function alert(options: DialogOptions): Promise<void> {
  await enqueue('alert', options);
}

/** The user's answer to the dialog with this id; an alert's answer is ignored. */
export function answerDialog(id: number, confirmed: boolean): void {
  const request = useDialogStore.getState().queue.find((entry) => entry.id === id);
  if (!request) return;
  useDialogStore.setState((state) => ({ queue: state.queue.filter((entry) => entry.id !== id) }));
  request.resolve(request.kind === 'confirm' && confirmed);
}

export function currentDialog(): DialogRequest | undefined {
  return useDialogStore.getState().queue[0];
}
