// @vitest-environment jsdom
// A new block whose sensor the back end refuses: the panel says so, the block
// stays, and the next save edits that block instead of making a second one.

import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../bridge';
import { MockTransport } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { useDialogStore } from '../../stores/dialogStore';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { STORAGE_KEYS } from '../../stores/storageKeys';
import { DialogProvider } from '../kit/DialogHost';
import { BlockEditor } from './BlockEditor';

afterEach(() => {
  cleanup();
  setTransport(null);
  localStorage.clear();
  useDialogStore.setState({ queue: [] });
  useEditStore.setState(initialEditState());
  projectStore.store.setState(initialMirror(), true);
});

/** One straight of 100 mm, track 4, ports 1 and 2. */
function straightLayout(blocks: Record<string, unknown> = {}) {
  const mirror = initialMirror();
  mirror.infra.definitions = { '1': { id: 1, vendor: 'Generic', reference: 'S100', label: 'Straight', track_type: 'Fixed', ports: [1, 2], paths: [10], scale: 'N', series: null } };
  mirror.infra.paths = { '1_10': { id: 10, from_port: 1, to_port: 2, length: 100 } };
  mirror.infra.ports = {
    '1': { id: 1, label: 'A', position: { x: 0, y: 0 }, rotation: 180 },
    '2': { id: 2, label: 'B', position: { x: 100, y: 0 }, rotation: 0 },
  };
  mirror.infra.tracks.entities = { '4': { id: 4, vendor: 'Generic', reference: 'S100', definition: 1, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 10, port_offsets: {} } };
  mirror.infra.blocks.entities = blocks;
  projectStore.store.setState(mirror, true);
}

function renderPanel(blockId: number | null) {
  const i18n = createI18n({ lng: 'en' });
  return render(
    <I18nextProvider i18n={i18n}>
      <DialogProvider />
      <BlockEditor blockId={blockId} />
    </I18nextProvider>,
  );
}

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 0)));

describe('a new block whose sensor is refused', () => {
  it('names the refused command, keeps the block and edits it on the next save', async () => {
    straightLayout();
    localStorage.setItem(STORAGE_KEYS.sensorGenType, 'continuous');
    const limits = { from: { track: 4, port: 1 }, to: { track: 4, port: 2 } };
    useEditStore.setState({ flow: { kind: 'blockCreation', redefining: null, start: limits.from, boundaries: limits } });
    const mock = new MockTransport().on('create_block', 7).fail('create_sensor', 'Sensor address already used').on('update_block_name', null);
    setTransport(mock);
    const view = renderPanel(null);

    fireEvent.change(screen.getByTestId('block-sensor-start-bus'), { target: { value: 'S88' } });
    fireEvent.change(screen.getByTestId('block-name'), { target: { value: 'East' } });
    await act(async () => screen.getByTestId('block-save').click());
    await settle();
    expect(screen.getByTestId('dialog').textContent).toContain('its sensor was refused (create_sensor)');
    expect(screen.getByTestId('dialog').textContent).toContain('Sensor address already used');
    expect(mock.calls.map((c) => [c.command, c.args])).toEqual([
      ['create_block', { name: 'East', ...limits }],
      ['create_sensor', { address: { type: 'S88', module: 1, port: 1 }, isInverted: false, from: { track_id: 4, path_id: 10, abscissa: 0 }, to: { track_id: 4, path_id: 10, abscissa: 100 }, blockId: 7 }],
    ]);
    await act(async () => screen.getByTestId('dialog-confirm').click());
    expect(useEditStore.getState().flow).toEqual({ kind: 'blockEdit', blockId: 7, boundaries: null });

    // The panel now shows the created block; saving it edits block 7.
    act(() => projectStore.store.setState({ infra: { ...projectStore.store.getState().infra, blocks: { entities: { '7': { id: 7, name: 'East', ...limits, occupied: false } } } } }));
    view.unmount();
    renderPanel(7);
    fireEvent.change(screen.getByTestId('block-name'), { target: { value: 'East yard' } });
    await act(async () => screen.getByTestId('block-save').click());
    await settle();
    expect(mock.calls.slice(2)).toEqual([{ command: 'update_block_name', args: { id: 7, name: 'East yard' } }]);
  });
});
