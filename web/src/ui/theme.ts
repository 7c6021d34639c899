// The colour theme and the input modality, both carried by the root element:
// data-theme="light" switches the palette, data-input says whether the user
// last used the keyboard (focus rings drawn) or a pointer (not drawn).

import { readStorage, writeStorage } from '../stores/storage';
import { STORAGE_KEYS } from '../stores/storageKeys';
import { setViewDark } from '../stores/viewStore';

export type Theme = 'light' | 'dark';

export function storedTheme(root: HTMLElement = document.documentElement): Theme {
  const stored = readStorage(STORAGE_KEYS.theme, { older: true });
  if (stored === 'light' || stored === 'dark') return stored;
  return root.getAttribute('data-theme') === 'light' ? 'light' : 'dark';
}

export function applyTheme(theme: Theme, root: HTMLElement = document.documentElement): void {
  if (theme === 'light') root.setAttribute('data-theme', 'light');
  else root.removeAttribute('data-theme');
  // The layout view draws its canvas in the same theme.
  setViewDark(theme === 'dark');
}

export function setTheme(theme: Theme): void {
  applyTheme(theme);
  writeStorage(STORAGE_KEYS.theme, theme);
}

/** Keeps data-input on the root current; returns the function that stops it. */
export function followInputModality(target: Window = window, root: HTMLElement = document.documentElement): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    root.setAttribute('data-input', 'keyboard');
  };
  const onPointer = () => root.setAttribute('data-input', 'pointer');
  // Capture: a dialog stops keys from bubbling to the page, not from being seen here.
  target.addEventListener('keydown', onKey, true);
  target.addEventListener('pointerdown', onPointer, true);
  return () => {
    target.removeEventListener('keydown', onKey, true);
    target.removeEventListener('pointerdown', onPointer, true);
  };
}
