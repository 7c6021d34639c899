import { describe, expect, it } from 'vitest';
import { actionFailure, messageText, translateMessageParams } from './messages';

const table: Record<string, string> = {
  'travel.error.no_route': 'No route to {{reason}}',
  'travel.error.another_train': 'another train is in the way',
  'errors.speed': 'Speed failed: {{message}}',
};
const t = (key: string, params?: Record<string, unknown>) =>
  (table[key] ?? key).replace(/\{\{(\w+)\}\}/g, (_m, name: string) => String(params?.[name] ?? ''));

describe('message rule', () => {
  it.each<[string, unknown, string]>([
    ['translates a key with params', { key: 'errors.speed', params: { message: 'timeout' } }, 'Speed failed: timeout'],
    [
      'translates "$t(…)" params inside the message',
      { key: 'travel.error.no_route', params: { reason: '$t(travel.error.another_train)' } },
      'No route to another train is in the way',
    ],
    ['shows a plain English text unchanged', 'Command foo not found', 'Command foo not found'],
    ['translates a bare key', 'travel.error.another_train', 'another train is in the way'],
    ['shows an Error by its message', new Error('boom'), 'boom'],
  ])('%s', (_name, value, expected) => {
    expect(messageText(value, t)).toBe(expected);
  });

  it('replaces only whole "$t(…)" texts', () => {
    expect(
      translateMessageParams({ a: '$t(travel.error.another_train)', b: 'x $t(y)', c: 3, d: '$t(' }, t),
    ).toEqual({ a: 'another train is in the way', b: 'x $t(y)', c: 3, d: '$t(' });
  });

  it('reports a side-bar failure under its kind', () => {
    expect(actionFailure('speed', 'timeout')).toEqual({ key: 'errors.speed', params: { message: 'timeout' } });
    expect(actionFailure('resume_travel', 'travel.error.another_train', t)).toEqual({
      key: 'errors.resume_travel',
      params: { message: 'another train is in the way' },
    });
  });
});
