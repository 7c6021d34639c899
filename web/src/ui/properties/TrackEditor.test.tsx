// @vitest-environment jsdom
// The open track panel and the pushes of its track: one of what its form
// already holds renders no panel, one of what it shows is drawn.

import { act, cleanup, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { createI18n } from '../../i18n';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { pathKey } from '../../scene/trackInstances';
import { TrackEditor } from './TrackEditor';

afterEach(() => {
  cleanup();
  localStorage.clear();
  useEditStore.setState(initialEditState());
  projectStore.store.setState(initialMirror(), true);
});

const port = (id: number, label: string, x: number, y: number, rotation: number) => ({ id, label, position: { x, y }, rotation });
const path = (id: number, from: number, to: number, length: number) => ({ id, from_port: from, to_port: to, length, required_settings: {} });

function mirror(track: Record<string, unknown>) {
  const state = initialMirror();
  state.infra.definitions = { '12': { id: 12, vendor: 'Maker', reference: 'W1', label: 'Turnout', track_type: 'Turnout', ports: [1, 2, 3], paths: [10, 11], scale: null, series: null } } as never;
  state.infra.ports = { '1': port(1, 'A', 0, 0, 180), '2': port(2, 'B', 100, 0, 0), '3': port(3, 'C', 90, 16, 20) } as never;
  state.infra.paths = { [pathKey(12, 10)]: path(10, 1, 2, 100), [pathKey(12, 11)]: path(11, 1, 3, 92) } as never;
  state.infra.tracks = { ...state.infra.tracks, entities: { '7': track } } as never;
  projectStore.store.setState(state, true);
}

describe('the track panel and pushes of its track', () => {
  it('renders no panel for a push of its own heights, and draws a switched route', () => {
    const track = { id: 7, definition: 12, vendor: 'Maker', reference: 'W1', position: { x: 0, y: 0 }, rotation: 0, active_path_id: 10, port_altitudes: {}, port_offsets: {} };
    mirror(track);
    let commits = 0;
    render(
      <I18nextProvider i18n={createI18n({ lng: 'en' })}>
        <Profiler id="track" onRender={() => (commits += 1)}>
          <TrackEditor trackId={7} />
        </Profiler>
      </I18nextProvider>,
    );
    expect(screen.getByTestId('track-panel')).toBeTruthy();
    const active = () => document.querySelector('[data-testid="track-paths"] [data-active]')?.getAttribute('data-path-index');
    expect(active()).toBe('0');
    const before = commits;
    act(() => projectStore.applyUpdate('infra.tracks.entities.7', { ...track, port_altitudes: { '1': 40, '2': 40, '3': 40 } }));
    expect(commits).toBe(before);
    act(() => projectStore.applyUpdate('infra.tracks.entities.7', { ...track, active_path_id: 11 }));
    expect(commits).toBeGreaterThan(before);
    expect(active()).toBe('1');
  });
});
