// The browser tests' way into what clicks cannot reach (opening dialogs on
// demand). Present only when the page is opened with a "test" parameter, so the
// program as the user runs it carries no such object.

import { alert, confirm, confirmDelete, type DialogOptions } from './stores/dialogStore';

export interface TestHook {
  /** Asks a confirm; the answer lands under the returned ticket. */
  confirm(options: DialogOptions): number;
  confirmDelete(title: string, message?: string): number;
  alert(options: DialogOptions): number;
  /** The answer of a ticket: true/false for a confirm, true for an acknowledged alert, null while open. */
  answer(ticket: number): boolean | null;
}

declare global {
  interface Window {
    __ferrovantaTest?: TestHook;
  }
}

export function installTestHook(target: Window = window): void {
  if (!new URLSearchParams(target.location.search).has('test')) return;
  const answers = new Map<number, boolean>();
  let nextTicket = 1;
  const track = (answered: Promise<boolean>): number => {
    const ticket = nextTicket++;
    void answered.then((value) => answers.set(ticket, value));
    return ticket;
  };
  target.__ferrovantaTest = {
    confirm: (options) => track(confirm(options)),
    confirmDelete: (title, message) => track(confirmDelete(title, message)),
    alert: (options) => track(alert(options).then(() => true)),
    answer: (ticket) => answers.get(ticket) ?? null,
  };
}
