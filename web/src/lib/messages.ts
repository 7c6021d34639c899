// How any error value or I18nMessage becomes a text on screen. Shared by
// actions and ui, which is why it lives in lib/.

import type { I18nMessage } from '../bridge/types';

export type { I18nMessage } from '../bridge/types';

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export function isI18nMessage(value: unknown): value is I18nMessage {
  return (
    value !== null && typeof value === 'object' && typeof (value as { key?: unknown }).key === 'string'
  );
}

/** Params whose values are "$t(key)" carry a key to translate in turn. */
export function translateMessageParams(
  params: Record<string, unknown> | undefined,
  t: Translate,
): Record<string, unknown> {
  const result: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(params ?? {})) {
    result[name] =
      typeof value === 'string' && value.startsWith('$t(') && value.endsWith(')') ? t(value.slice(3, -1)) : value;
  }
  return result;
}

/** A text that is not a key translates to itself. */
export function messageText(value: unknown, t: Translate): string {
  if (isI18nMessage(value)) return t(value.key, translateMessageParams(value.params, t));
  return t(errorAsText(value));
}

/** The error value as plain text, for messages that embed it. */
export function errorAsText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (isI18nMessage(value)) return value.key;
  if (value === null || value === undefined) return '';
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

/** The toast value a side-bar action shows for a failure of this kind. */
export function actionFailure(kind: string, error: unknown, t?: Translate): I18nMessage {
  const text = errorAsText(error);
  return { key: `errors.${kind}`, params: { message: t ? t(text) : text } };
}
