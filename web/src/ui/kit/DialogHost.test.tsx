// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { createI18n } from '../../i18n';
import { ask, alert, useDialogStore } from '../../stores/dialogStore';
import { DialogProvider } from './DialogHost';

afterEach(() => {
  cleanup();
  useDialogStore.setState({ queue: [] });
});

function renderHost() {
  const i18n = createI18n({ lng: 'en' });
  render(
    <I18nextProvider i18n={i18n}>
      <DialogProvider />
    </I18nextProvider>,
  );
}

describe('queued dialog texts', () => {
  it('counts in the title, the literal line and the note', () => {
    renderHost();
    act(() => {
      void alert({ title: 'dialog.unknown_track_refs.title', message: 'dialog.unknown_track_refs.message', params: { count: 2, references: 'Peco X' } });
      void alert({ title: 'dialog.project_open_failed.title', literal: '/a/b.fvx', message: 'dialog.project_open_failed.error', params: { error: 'gone' }, note: 'dialog.project_open_failed.blank_project' });
    });
    expect(screen.getByRole('heading').textContent).toBe('2 unknown tracks were removed');
    act(() => screen.getByTestId('dialog-confirm').click());
    expect(screen.getByTestId('dialog-literal').textContent).toBe('/a/b.fvx');
    expect(screen.getByTestId('dialog').textContent).toContain('Error: gone');
    expect(screen.getByTestId('dialog').textContent).toContain('A new blank project was opened instead.');
  });

  it.each([
    { how: 'the confirm button', act: () => screen.getByTestId('dialog-confirm').click(), expected: 'confirm' },
    { how: 'the cancel button', act: () => screen.getByTestId('dialog-cancel').click(), expected: 'cancel' },
    { how: 'Escape', act: () => fireEvent(screen.getByTestId('dialog'), new Event('cancel', { cancelable: true })), expected: 'dismiss' },
  ])('tells $how apart', async ({ act: answer, expected }) => {
    renderHost();
    let asked!: Promise<string>;
    act(() => {
      asked = ask({ title: 'dialog.recovery.title', message: 'x' });
    });
    act(() => answer());
    await expect(asked).resolves.toBe(expected);
  });
});
