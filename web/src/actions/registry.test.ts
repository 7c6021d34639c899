import { describe, expect, it } from 'vitest';
import { editActions } from './edit';
import { actionForKey, findAction, registerAction, shortcutOf } from './registry';

const press = (key: string, mods: Partial<{ ctrlKey: boolean; metaKey: boolean; shiftKey: boolean; altKey: boolean }> = {}) => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});

describe('action registry', () => {
  it('finds the page\'s actions by name, the same objects the modules export', () => {
    expect(findAction('set_interaction_mode')).toBe(editActions.setInteractionMode);
    expect(findAction('cancel_edition')).toBe(editActions.cancelEdition);
  });

  it('refuses a second action of the same name', () => {
    expect(() => registerAction({ name: 'cancel_edition', perform: () => {} })).toThrow(/registered twice/);
  });

  it.each([
    ['Ctrl+z', press('z', { ctrlKey: true }), 'test_undo'],
    ['Cmd+z', press('z', { metaKey: true }), 'test_undo'],
    ['Ctrl+Shift+Z', press('Z', { ctrlKey: true, shiftKey: true }), 'test_redo'],
    ['z alone', press('z'), undefined],
    ['Ctrl+Alt+z', press('z', { ctrlKey: true, altKey: true }), undefined],
  ])('%s', (_name, key, expected) => {
    if (!findAction('test_undo')) {
      registerAction({ name: 'test_undo', perform: () => {}, keys: ['Mod+Z'] });
      registerAction({ name: 'test_redo', perform: () => {}, keys: ['Mod+Shift+Z'] });
    }
    expect(actionForKey(key)?.name).toBe(expected);
  });

  it('writes a press as its shortcut', () => {
    expect(shortcutOf(press('S', { ctrlKey: true, shiftKey: true }))).toBe('Mod+Shift+s');
    expect(shortcutOf(press('Escape'))).toBe('Escape');
  });
});
