// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
import { CollapsibleSection } from './controls';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const KEY = 'ferrovanta-test-section';

function renderSection(props: { storageKey?: string; defaultOpen?: boolean } = {}) {
  render(
    <CollapsibleSection title="Address" {...props}>
      <span>body</span>
    </CollapsibleSection>,
  );
  return () => screen.queryByText('body') !== null;
}

describe('collapsible section', () => {
  it.each([
    { stored: null, defaultOpen: true, open: true },
    { stored: null, defaultOpen: false, open: false },
    { stored: 'false', defaultOpen: true, open: false },
    { stored: 'true', defaultOpen: false, open: true },
    { stored: 'open', defaultOpen: false, open: false },
  ])('stored $stored, default $defaultOpen: open $open', ({ stored, defaultOpen, open }) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(renderSection({ storageKey: KEY, defaultOpen })()).toBe(open);
  });

  it('keeps the state as "true" or "false" and only with a key', async () => {
    const user = userEvent.setup();
    const isOpen = renderSection({ storageKey: KEY });
    await user.click(screen.getByRole('button', { name: /Address/ }));
    expect(isOpen()).toBe(false);
    expect(localStorage.getItem(KEY)).toBe('false');
    await user.click(screen.getByRole('button', { name: /Address/ }));
    expect(localStorage.getItem(KEY)).toBe('true');
    cleanup();
    localStorage.clear();
    renderSection();
    await user.click(screen.getByRole('button', { name: /Address/ }));
    expect(localStorage.length).toBe(0);
  });

  it('storage that refuses access leaves the default state and the toggle working', async () => {
    const user = userEvent.setup();
    const original = Object.getOwnPropertyDescriptor(window, 'localStorage')!;
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    try {
      const isOpen = renderSection({ storageKey: KEY, defaultOpen: false });
      expect(isOpen()).toBe(false);
      await user.click(screen.getByRole('button', { name: /Address/ }));
      expect(isOpen()).toBe(true);
    } finally {
      Object.defineProperty(window, 'localStorage', original);
    }
  });
});
