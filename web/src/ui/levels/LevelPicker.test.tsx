// @vitest-environment happy-dom
// The level picker beside the properties panel: it moves there while a
// selection shows the panel, and its cards keep following the levels' state.

import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../bridge';
import { MockTransport } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { useLevelView } from '../../stores/levelView';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { LevelPicker } from './LevelPicker';

afterEach(() => {
  cleanup();
  setTransport(null);
  useEditStore.setState(initialEditState());
  useLevelView.setState({ workingLevelId: null, hiddenLevelIds: new Set(), picker: null });
  projectStore.store.setState(initialMirror(), true);
});

describe('the level picker', () => {
  it('moves beside the panel a selection opens, and its cards still follow the working and hidden levels', () => {
    const mirror = initialMirror();
    mirror.infra.levels = { entities: { 1: { id: 1, name: 'Ground', altitude: 0 }, 2: { id: 2, name: 'Upper', altitude: 120 } } } as typeof mirror.infra.levels;
    projectStore.store.setState(mirror, true);
    useEditStore.setState({ appMode: 'Edit' });
    setTransport(new MockTransport().on('sync_level_picker_visibility', null));
    render(
      <I18nextProvider i18n={createI18n({ lng: 'en' })}>
        <LevelPicker />
      </I18nextProvider>,
    );
    const picker = screen.getByTestId('level-picker');
    expect(picker.hasAttribute('data-beside-panel')).toBe(false);

    act(() => useEditStore.setState({ selectedTrackIds: [4, 5] }));
    expect(picker.hasAttribute('data-beside-panel')).toBe(true);
    act(() => useLevelView.setState({ workingLevelId: 2, hiddenLevelIds: new Set([1]) }));
    expect(screen.getByTestId('level-card-2').hasAttribute('data-working')).toBe(true);
    expect(screen.getByTestId('level-card-1').hasAttribute('data-hidden')).toBe(true);
    expect(screen.getByTestId('level-eye-1').getAttribute('aria-pressed')).toBe('false');

    act(() => useEditStore.setState({ selectedTrackIds: [] }));
    expect(picker.hasAttribute('data-beside-panel')).toBe(false);
    expect([...picker.querySelectorAll('.fvu-level-name')].map((name) => name.textContent)).toEqual(['Upper', 'Ground']);
  });
});
