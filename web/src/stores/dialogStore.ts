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
  /** A path or other literal text shown before the message, on its own line in a fixed-width style. */
  literal?: string;
  /** A key shown after the message, below an empty line. */
  note?: string;
}

/** How a question was left: its confirm button, its cancel button, or dismissed (Escape, backdrop). */
export type DialogAnswer = 'confirm' | 'cancel' | 'dismiss';

export interface DialogRequest extends DialogOptions {
  id: number;
  kind: 'confirm' | 'alert';
  resolve: (answer: DialogAnswer) => void;
}

interface DialogState {
  queue: DialogRequest[];
}

export const useDialogStore = create<DialogState>(() => ({ queue: [] }));

let nextId = 1;

function enqueue(kind: DialogRequest['kind'], options: DialogOptions): Promise<DialogAnswer> {
  return new Promise((resolve) => {
    const request: DialogRequest = { tone: 'neutral', ...options, id: nextId++, kind, resolve };
    useDialogStore.setState((state) => ({ queue: [...state.queue, request] }));
  });
}

export async function confirm(options: DialogOptions): Promise<boolean> {
  return (await enqueue('confirm', options)) === 'confirm';
}

/**
 * A question whose cancel button means something of its own: dismissing it
 * (Escape, the backdrop) answers 'dismiss', not 'cancel'.
 */
export function ask(options: DialogOptions): Promise<DialogAnswer> {
  return enqueue('confirm', options);
}

export function confirmDelete(title: string, message = 'dialog.undo_hint'): Promise<boolean> {
  return confirm({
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

/**
 * The user's answer to the dialog with this id: true for its confirm button,
 * false for its cancel button, 'dismiss' for Escape or the backdrop. An
 * alert's answer is ignored.
 */
export function answerDialog(id: number, answer: boolean | 'dismiss'): void {
  const request = useDialogStore.getState().queue.find((entry) => entry.id === id);
  if (!request) return;
  useDialogStore.setState((state) => ({ queue: state.queue.filter((entry) => entry.id !== id) }));
  if (request.kind === 'alert') request.resolve('confirm');
  else request.resolve(answer === true ? 'confirm' : answer === false ? 'cancel' : 'dismiss');
}

export function currentDialog(): DialogRequest | undefined {
  return useDialogStore.getState().queue[0];
}
