// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { feedbackErrors, feedbackFileName, feedbackInput, isValidEmail, readContact, storeContact, type FeedbackForm } from './feedback';

afterEach(() => localStorage.clear());

const FORM: FeedbackForm = {
  kind: 'bug',
  name: '  Ada ',
  email: ' ada@example.org ',
  message: ' It derails. ',
  includeProject: true,
  includeLogs: true,
  includeScreenshot: true,
};

describe('feedback form', () => {
  it.each([
    ['ada@example.org', true],
    ['  ada@example.org  ', true],
    ['a@b.c', true],
    ['ada@example', false],
    ['ada.example.org', false],
    ['ada@@example.org', false],
    ['ada lovelace@example.org', false],
    ['@example.org', false],
    ['ada@.', false],
    ['', false],
  ])('e-mail %j valid: %s', (email, valid) => {
    expect(isValidEmail(email)).toBe(valid);
  });

  it('names each missing field, blank after trimming', () => {
    expect(feedbackErrors({ name: ' ', email: 'x', message: '\n' })).toEqual({
      name: 'feedback.name_missing',
      email: 'feedback.email_invalid',
      message: 'feedback.message_missing',
    });
    expect(feedbackErrors(FORM)).toEqual({});
  });

  it.each([
    ['a French page', { projectEmpty: false, screenshot: 'data:image/png;base64,AA', language: 'fr-FR' }, FORM, { lang: 'fr', include_project: true, screenshot_png: 'data:image/png;base64,AA' }],
    ['an English page', { projectEmpty: false, screenshot: null, language: 'en' }, FORM, { lang: 'en', screenshot_png: null }],
    ['no language', { projectEmpty: false, screenshot: null, language: undefined }, FORM, { lang: 'en' }],
    ['an empty project', { projectEmpty: true, screenshot: null, language: 'en' }, FORM, { include_project: false }],
    ['the screenshot left out', { projectEmpty: false, screenshot: 'data:x', language: 'en' }, { ...FORM, includeScreenshot: false }, { screenshot_png: null }],
  ])('input for %s', (_name, context, form, expected) => {
    const input = feedbackInput(form, context);
    expect(input).toMatchObject({ kind: 'bug', name: 'Ada', email: 'ada@example.org', message: 'It derails.', include_logs: true, ...expected });
  });

  it.each([
    ['absent', null, { name: '', email: '' }],
    ['unreadable', '{not json', { name: '', email: '' }],
    ['not an object', '"Ada"', { name: '', email: '' }],
    ['partial', JSON.stringify({ name: ' Ada ' }), { name: 'Ada', email: '' }],
    ['of the wrong types', JSON.stringify({ name: 3, email: ['a'] }), { name: '', email: '' }],
  ])('reads a contact that is %s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem('ferrovanta.feedback.contact', stored);
    expect(readContact()).toEqual(expected);
  });

  it('stores the contact trimmed', () => {
    storeContact({ name: ' Ada ', email: ' ada@example.org ' });
    expect(JSON.parse(localStorage.getItem('ferrovanta.feedback.contact')!)).toEqual({ name: 'Ada', email: 'ada@example.org' });
  });

  it.each([
    ['bug', new Date(2026, 2, 7, 9, 5), 'Ferrovanta-bug-2026-03-07-09h05.zip'],
    ['suggestion', new Date(2026, 10, 23, 23, 59), 'Ferrovanta-idea-2026-11-23-23h59.zip'],
  ] as const)('file name of a %s report', (kind, date, name) => {
    expect(feedbackFileName(kind, date)).toBe(name);
  });
});
