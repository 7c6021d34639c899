// @vitest-environment jsdom
// Refusals the real back end does not give in the browser tests' set-up: a
// place refused right after a create, and a place refused in Manual mode.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { updateDraft } from '../../actions/edit';
import { setTransport } from '../../bridge';
import { flushPromises, MockTransport } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { useDialogStore } from '../../stores/dialogStore';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { DialogProvider } from '../kit/DialogHost';
import { LocomotiveEditor } from './LocomotiveEditor';

const REFUSAL = { key: 'locomotive.error.block_already_occupied', params: { block_name: 'West' } };
const POSITION = { track_id: 1, path_id: 5, abscissa: 20 };
let mock: MockTransport;

beforeEach(() => {
  mock = new MockTransport();
  setTransport(mock);
  projectStore.store.setState(initialMirror());
  projectStore.applyUpdates([
    { path: 'infra.tracks.entities', value: { '1': { id: 1, vendor: 'Generic', reference: 'S', position: { x: 0, y: 0 }, rotation: 0, active_path_id: 5 } } },
  ]);
  useEditStore.setState(initialEditState());
});

afterEach(() => {
  cleanup();
  setTransport(null);
  useDialogStore.setState({ queue: [] });
});

function renderEditor(id: number | null) {
  const i18n = createI18n({ lng: 'en' });
  return render(
    <I18nextProvider i18n={i18n}>
      <LocomotiveEditor id={id} />
      <DialogProvider />
    </I18nextProvider>,
  );
}

async function pick() {
  await act(async () => {
    fireEvent.click(screen.getByTestId('loco-select-from-view'));
    updateDraft({ locoPosition: POSITION });
    await flushPromises();
  });
}

describe('a refused place', () => {
  it('after a create shows under the form, and the next save updates the locomotive made', async () => {
    mock.on('create_locomotive', 12).fail('assign_locomotive', REFUSAL).on('update_locomotive', null);
    useEditStore.setState({ flow: { kind: 'locomotiveCreation', placement: null } });
    renderEditor(null);
    await pick();
    await act(async () => {
      fireEvent.click(screen.getByTestId('loco-save'));
      await flushPromises();
    });
    expect(screen.getByTestId('loco-save-error').textContent).toBe('Block West is already occupied');
    expect(useEditStore.getState().selection).toEqual({ type: 'locomotive', id: 12 });

    mock.on('assign_locomotive', null);
    await act(async () => {
      fireEvent.click(screen.getByTestId('loco-save'));
      await flushPromises();
    });
    const saves = mock.calls.filter((call) => call.command !== 'get_block_at_position');
    expect(saves.map((call) => call.command)).toEqual(['create_locomotive', 'assign_locomotive', 'update_locomotive', 'assign_locomotive']);
    expect(saves[2].args).toMatchObject({ id: 12, name: 'Locomotive 1' });
    expect(saves[3].args).toEqual({ locoId: 12, pos: POSITION, forward: true });
  });

  it('in Manual mode is told in an alert', async () => {
    mock.on('get_locomotive', { id: 3, name: 'Shunter', address: 5, scale: 'HO', status: 'OffNetwork', position: POSITION, forward_direction: true }).fail('assign_locomotive', REFUSAL);
    useEditStore.setState({ appMode: 'Manual', selection: { type: 'locomotive', id: 3 } });
    renderEditor(3);
    await act(() => flushPromises());
    await pick();
    expect(mock.calls.find((call) => call.command === 'assign_locomotive')?.args).toEqual({ locoId: 3, pos: POSITION, forward: true });
    expect(screen.getByRole('heading').textContent).toBe('The locomotive could not be placed');
    expect(screen.getByTestId('dialog').textContent).toContain('Block West is already occupied');
    expect(useEditStore.getState().flow).toBeNull();
  });
});
