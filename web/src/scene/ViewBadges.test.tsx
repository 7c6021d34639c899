// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { createI18n } from '../i18n';
import { initialEditState, useEditStore } from '../stores/editStore';
import { HintBadge } from './ViewBadges';

const i18n = createI18n({ lng: 'en' });
const badge = () => (
  <I18nextProvider i18n={i18n}>
    <HintBadge />
  </I18nextProvider>
);

afterEach(() => {
  cleanup();
  useEditStore.setState(initialEditState());
});

describe('the hint badge', () => {
  it('renders for the fields its lines come from, not for the rest of the edit state', () => {
    useEditStore.setState({ ...initialEditState(), appMode: 'Edit' });
    const commits: string[] = [];
    render(
      <Profiler id="badge" onRender={(_id, phase) => commits.push(phase)}>
        {badge()}
      </Profiler>,
    );
    const before = screen.getByTestId('interaction-hint-badge').textContent;
    commits.length = 0;
    act(() => useEditStore.setState({ isSelectionDirty: true, hoveredSelection: { type: 'track', id: 4 } }));
    expect(commits).toEqual([]);
    expect(screen.getByTestId('interaction-hint-badge').textContent).toBe(before);

    act(() => useEditStore.setState({ selectedTrackIds: [4, 5] }));
    expect(commits).toEqual(['update']);
    const kept = screen.getByTestId('interaction-hint-badge').textContent;
    expect(kept).not.toBe(before);
    // The same text as a badge made afresh from that state.
    cleanup();
    render(badge());
    expect(screen.getByTestId('interaction-hint-badge').textContent).toBe(kept);
  });
});
