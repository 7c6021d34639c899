// @vitest-environment jsdom
// The real back end never refuses set_track_structures; a refusing bridge
// shows where its error goes, and what a change sends.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../bridge';
import { flushPromises, MockTransport } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { StructurePanel } from './StructurePanel';

let mock: MockTransport;

beforeEach(() => {
  mock = new MockTransport();
  setTransport(mock);
  projectStore.store.setState(initialMirror());
  projectStore.applyUpdates([{ path: 'scenery.structures', value: { '2': 'Viaduct' } }]);
  useEditStore.setState({
    ...initialEditState(),
    appMode: 'Edit',
    selectedStructures: [
      { key: 'bridge:1,2', kind: 'bridge', tracks: [1, 2], auto: 'Viaduct' },
      { key: 'bridge:2', kind: 'bridge', tracks: [2], auto: 'Piers' },
      { key: 'tunnel:3', kind: 'tunnel', tracks: [3], auto: 'Tunnel' },
    ],
  });
});

afterEach(() => {
  cleanup();
  setTransport(null);
});

const renderPanel = (lng = 'en') =>
  render(
    <I18nextProvider i18n={createI18n({ lng })}>
      <StructurePanel />
    </I18nextProvider>,
  );

async function choose(kind: string, label: string) {
  await act(async () => {
    fireEvent.click(screen.getByTestId(`structure-choice-${kind}`));
  });
  await act(async () => {
    fireEvent.click(screen.getByRole('option', { name: label }));
    await flushPromises();
  });
}

describe('structure panel', () => {
  it('shows a section per kind, "—" where the tracks disagree and the automatic choices', () => {
    renderPanel();
    expect(screen.getByTestId('structure-choice-bridge').textContent).toBe('—');
    expect(screen.getByTestId('structure-hint-bridge').textContent).toBe('The tracks have different settings');
    expect(screen.getByTestId('structure-choice-tunnel').textContent).toBe('Automatic');
    expect(screen.getByTestId('structure-hint-tunnel').textContent).toBe('Automatic gives: Tunnel');
    expect(screen.getByTestId('structure-section-bridge').textContent).toContain('2 bridges');
  });

  it('offers a tunnel no bridge choices', async () => {
    renderPanel();
    await act(async () => {
      fireEvent.click(screen.getByTestId('structure-choice-tunnel'));
    });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Automatic', 'Cutting', 'Tunnel', 'None']);
  });

  it('sends every distinct track of the kind, null for automatic, and shows a refusal under the panel', async () => {
    mock.on('set_track_structures', null);
    renderPanel();
    await choose('bridge', 'Piers');
    await choose('bridge', 'Automatic');
    expect(mock.calls.filter((c) => c.command === 'set_track_structures').map((c) => c.args)).toEqual([
      { tracks: [1, 2], choice: 'Piers' },
      { tracks: [1, 2], choice: null },
    ]);
    expect(screen.queryByTestId('structure-error')).toBeNull();

    mock.fail('set_track_structures', { key: 'scenery.error.invalid_points', params: {} });
    await choose('tunnel', 'Cutting');
    expect(screen.getByTestId('structure-error').textContent).toBe('It needs more points.');
  });
});
