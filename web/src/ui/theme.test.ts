// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { applyTheme, followInputModality, setTheme, storedTheme } from './theme';

afterEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('data-input');
});

describe('theme', () => {
  it.each([
    { stored: 'light', older: null, attribute: null, expected: 'light' },
    { stored: 'dark', older: null, attribute: 'light', expected: 'dark' },
    { stored: null, older: 'light', attribute: null, expected: 'light' },
    { stored: null, older: null, attribute: 'light', expected: 'light' },
    { stored: 'blue', older: null, attribute: null, expected: 'dark' },
    { stored: null, older: null, attribute: null, expected: 'dark' },
  ])('stored $stored, older $older, root $attribute: $expected', ({ stored, older, attribute, expected }) => {
    if (stored) localStorage.setItem('ferrovanta-theme', stored);
    if (older) localStorage.setItem('kestrelmont-theme', older);
    if (attribute) document.documentElement.setAttribute('data-theme', attribute);
    expect(storedTheme()).toBe(expected);
  });

  it('light sets the root attribute, dark removes it, and the choice is kept', () => {
    setTheme('light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('ferrovanta-theme')).toBe('light');
    applyTheme('dark');
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });
});

describe('input modality', () => {
  it('keyboard after a plain key, pointer after a press; shortcuts with modifiers change nothing', () => {
    const stop = followInputModality();
    const root = document.documentElement;
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab' }));
    expect(root.getAttribute('data-input')).toBe('keyboard');
    window.dispatchEvent(new Event('pointerdown'));
    expect(root.getAttribute('data-input')).toBe('pointer');
    for (const modifier of ['ctrlKey', 'altKey', 'metaKey']) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', [modifier]: true }));
      expect(root.getAttribute('data-input')).toBe('pointer');
    }
    stop();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(root.getAttribute('data-input')).toBe('pointer');
  });
});
