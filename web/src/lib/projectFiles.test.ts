import { describe, expect, it } from 'vitest';
import { createI18n } from '../i18n';
import {
  MissingLocomotivesTracker,
  loadErrorText,
  projectFileName,
  recoveryParams,
  skippedTrackParams,
  windowShortcutOf,
  type Shortcut,
} from './projectFiles';

describe('proposed project file name', () => {
  it.each([
    { name: 'Harbour line', expected: 'Harbour line.fvx' },
    { name: ' A/B: "north" <loop>?|1*2\\3 ', expected: 'AB north loop123.fvx' },
    { name: 'tab\tand\nline', expected: 'tabandline.fvx' },
    { name: 'Gare de l’Est – été', expected: 'Gare de l’Est – été.fvx' },
    { name: '', expected: 'Untitled.fvx' },
    { name: ' ?* ', expected: 'Untitled.fvx' },
  ])('$name', ({ name, expected }) => {
    expect(projectFileName(name, 'Untitled')).toBe(expected);
  });
});

describe('unknown tracks alert', () => {
  it.each([
    { name: 'one reference for two tracks of one piece', list: [['Peco', 'SL-E190'], ['Peco', 'SL-E190']], expected: { count: 2, references: 'Peco SL-E190' } },
    {
      name: 'distinct pieces in first-seen order',
      list: [['Roco', '42'], ['Peco', 'SL-1'], ['Roco', '42'], ['Roco', '41']],
      expected: { count: 4, references: 'Roco 42, Peco SL-1, Roco 41' },
    },
    { name: 'the vendor tells pieces of one reference apart', list: [['A', '1'], ['B', '1']], expected: { count: 2, references: 'A 1, B 1' } },
  ])('$name', ({ list, expected }) => {
    expect(skippedTrackParams(list.map(([vendor, reference], id) => ({ id, vendor, reference })))).toEqual(expected);
  });
});

describe('recovery question', () => {
  const savedAt = Date.UTC(2026, 11, 17, 20, 45);
  it.each([
    { lang: 'en', name: '', expected: { name: 'Untitled', date: '12/17/26, 8:45 PM' } },
    { lang: 'fr', name: '', expected: { name: 'Sans titre', date: '17/12/2026 20:45' } },
    { lang: 'en', name: 'Harbour', expected: { name: 'Harbour', date: '12/17/26, 8:45 PM' } },
  ])('$lang, name "$name"', ({ lang, name, expected }) => {
    const i18n = createI18n({ lng: lang });
    const t = (key: string) => i18n.t(key);
    expect(recoveryParams({ name, savedAt }, lang, t, 'UTC')).toEqual(expected);
  });
});

describe('load error text', () => {
  it.each([
    { error: new Error('boom'), expected: 'boom' },
    { error: 'No such file or directory (os error 2)', expected: 'No such file or directory (os error 2)' },
    { error: { key: 'errors.x' }, expected: 'errors.x' },
    { error: 42, expected: '42' },
  ])('$expected', ({ error, expected }) => expect(loadErrorText(error)).toBe(expected));
});

describe('window shortcuts', () => {
  const body = { tagName: 'BODY' };
  const press = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}, target: unknown = body) =>
    windowShortcutOf({
      key,
      ctrlKey: mods.ctrl ?? !mods.meta,
      metaKey: mods.meta ?? false,
      shiftKey: mods.shift ?? false,
      altKey: mods.alt ?? false,
      target: target as EventTarget,
    });
  it.each<[string, Parameters<typeof press>[1], Shortcut | null]>([
    ['z', {}, 'undo'],
    ['Z', { shift: true }, 'redo'],
    ['z', { shift: true }, 'redo'],
    ['z', { meta: true }, 'undo'],
    ['s', {}, 'save'],
    ['S', { shift: true }, 'saveAs'],
    ['O', {}, 'open'],
    ['n', {}, 'new'],
    ['p', {}, 'print'],
    ['b', {}, 'toggleSidebar'],
    ['o', { shift: true }, null],
    ['s', { alt: true }, null],
    ['s', { ctrl: false }, null],
    ['a', {}, null],
  ])('%s %o → %s', (key, mods, expected) => expect(press(key, mods)).toBe(expected));

  it.each([{ tagName: 'INPUT' }, { tagName: 'textarea' }, { tagName: 'DIV', isContentEditable: true }])(
    'leaves keys to a text field: %o',
    (target) => {
      expect(press('z', {}, target)).toBeNull();
      expect(press('s', {}, target)).toBeNull();
    },
  );
});

describe('missing locomotives', () => {
  it('shows again only for an id not shown since the list was last empty', () => {
    const tracker = new MissingLocomotivesTracker();
    const steps: [number[], boolean][] = [
      [[3], true],
      [[3], false],
      [[3, 5], true],
      [[5], false],
      [[5, 3], false],
      [[], false],
      [[3], true],
    ];
    expect(steps.map(([ids]) => tracker.update(ids))).toEqual(steps.map(([, shown]) => shown));
  });
});
