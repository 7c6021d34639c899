// The feedback dialog's rules: what makes the form valid, what the page sends,
// the remembered contact and the name a saved report is offered under.

import { readStorage, writeStorage } from '../stores/storage';
import { STORAGE_KEYS } from '../stores/storageKeys';
import { siteLanguage } from './maker';

export type FeedbackKind = 'bug' | 'suggestion';

export interface FeedbackForm {
  kind: FeedbackKind;
  name: string;
  email: string;
  message: string;
  includeProject: boolean;
  includeLogs: boolean;
  includeScreenshot: boolean;
}

/** What submit_feedback and export_feedback take. */
export interface FeedbackInput {
  kind: FeedbackKind;
  name: string;
  email: string;
  message: string;
  include_project: boolean;
  include_logs: boolean;
  screenshot_png: string | null;
  lang: 'fr' | 'en';
}

export interface FeedbackErrors {
  name?: string;
  email?: string;
  message?: string;
}

// Something without spaces or at signs, one at sign, then such text, a dot and such text.
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(email: string): boolean {
  return EMAIL.test(email.trim());
}

/** The translation keys of what is wrong; empty when the form can go. */
export function feedbackErrors(form: Pick<FeedbackForm, 'name' | 'email' | 'message'>): FeedbackErrors {
  const errors: FeedbackErrors = {};
  if (form.name.trim() === '') errors.name = 'feedback.name_missing';
  if (!isValidEmail(form.email)) errors.email = 'feedback.email_invalid';
  if (form.message.trim() === '') errors.message = 'feedback.message_missing';
  return errors;
}

export function hasErrors(errors: FeedbackErrors): boolean {
  return Object.keys(errors).length > 0;
}

export function feedbackInput(
  form: FeedbackForm,
  context: { projectEmpty: boolean; screenshot: string | null; language: string | undefined },
): FeedbackInput {
  return {
    kind: form.kind,
    name: form.name.trim(),
    email: form.email.trim(),
    message: form.message.trim(),
    include_project: form.includeProject && !context.projectEmpty,
    include_logs: form.includeLogs,
    screenshot_png: form.includeScreenshot && context.screenshot ? context.screenshot : null,
    lang: siteLanguage(context.language),
  };
}

export interface Contact {
  name: string;
  email: string;
}

export function readContact(): Contact {
  const text = readStorage(STORAGE_KEYS.feedbackContact);
  if (text === null) return { name: '', email: '' };
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value !== 'object' || value === null) return { name: '', email: '' };
    const { name, email } = value as Record<string, unknown>;
    return { name: typeof name === 'string' ? name.trim() : '', email: typeof email === 'string' ? email.trim() : '' };
  } catch {
    return { name: '', email: '' };
  }
}

export function storeContact(contact: Contact): void {
  writeStorage(STORAGE_KEYS.feedbackContact, JSON.stringify({ name: contact.name.trim(), email: contact.email.trim() }));
}

const two = (value: number) => String(value).padStart(2, '0');

/** "Ferrovanta-bug-2026-03-07-09h05.zip": the kind and the local date and time. */
export function feedbackFileName(kind: FeedbackKind, now: Date): string {
  const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
  return `Ferrovanta-${kind === 'bug' ? 'bug' : 'idea'}-${date}-${two(now.getHours())}h${two(now.getMinutes())}.zip`;
}
