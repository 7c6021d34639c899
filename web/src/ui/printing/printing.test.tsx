// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, describe, expect, it } from 'vitest';
import { printActions, usePrintScreens } from '../../actions/printing';
import { setTransport } from '../../bridge';
import { MockTransport, flushPromises } from '../../bridge/mock';
import { createI18n } from '../../i18n';
import { projectStore, initialMirror } from '../../stores/projectStore';
import { catalogue, straightSpec, track } from '../../tools/laying/fixtures';
import { PrintScreens } from './PrintScreens';

afterEach(() => {
  cleanup();
  projectStore.store.setState(initialMirror(), true);
  localStorage.clear();
  setTransport(null);
  usePrintScreens.setState({ open: null });
  delete document.documentElement.dataset.print;
});

const BILL = {
  tracks: [{ vendor: 'Peco', reference: 'SL-300', label: 'Flex', track_type: 'Flexible', quantity_to_buy: 1, pieces: 1, cut_pieces: 0 }],
  locomotives: [],
  wagons: [],
};

async function openScreen(open: () => void, transport: MockTransport) {
  setTransport(transport);
  render(
    <I18nextProvider i18n={createI18n({ lng: 'en' })}>
      <PrintScreens />
    </I18nextProvider>,
  );
  act(open);
  await act(() => flushPromises());
}

// print_window never fails in the headless host: a bridge that refuses it shows the dialogs' failure path.
describe('a refused print', () => {
  it('shows the list dialog’s print error and leaves it usable', async () => {
    const transport = new MockTransport()
      .on('get_bill_of_materials', BILL)
      .on('get_project_metadata', { name: 'Yard' })
      .fail('print_window', 'no printer here');
    await openScreen(() => printActions.billOfMaterials.perform(), transport);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe('Bill of materials — Yard');
    expect(document.documentElement.dataset.print).toBe('list');
    await act(async () => {
      screen.getByTestId('bom-print').click();
      await flushPromises();
    });
    expect(transport.calls.find((call) => call.command === 'print_window')?.args).toEqual({});
    expect(screen.getByTestId('bom-status').textContent).toBe('Printing failed: no printer here');
    expect(screen.getByTestId('bom-status').dataset.error).toBe('true');
    expect((screen.getByTestId('bom-print') as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows a load failure with empty lists', async () => {
    const transport = new MockTransport().fail('get_bill_of_materials', 'no project').on('get_project_metadata', { name: '' });
    await openScreen(() => printActions.billOfMaterials.perform(), transport);
    expect(screen.getByTestId('bom-status').textContent).toBe('The bill of materials could not be built: no project');
    expect(screen.getByTestId('bom-empty')).toBeTruthy();
    expect((screen.getByTestId('bom-copy') as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows the print layout’s print error with the page it asked for', async () => {
    const { definitions, paths, ports } = catalogue(straightSpec(1, 'S104', 104.2, 10));
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: definitions },
      { path: 'infra.paths', value: paths },
      { path: 'infra.ports', value: ports },
      { path: 'infra.tracks.entities', value: { 1: track(1, 1, 'S104', 0, 0, 0, { active_path_id: 10 }) } },
    ]);
    localStorage.setItem('ferrovanta-print-options', JSON.stringify({ paper: 'A3', orientation: 'portrait' }));
    const transport = new MockTransport().fail('print_window', 'no printer here');
    await openScreen(() => printActions.printLayout.perform(), transport);
    expect(document.documentElement.dataset.print).toBe('layout');
    expect(screen.getByTestId('print-summary').textContent).toBe('1 sheet (1 × 1) · scale 1:0.4');
    await act(async () => {
      screen.getByTestId('print-print').click();
      await flushPromises();
    });
    expect(transport.calls.find((call) => call.command === 'print_window')?.args).toEqual({
      page: { paper: 'iso-a3', width_mm: 297, height_mm: 420, landscape: false, margin_mm: 10 },
    });
    expect(screen.getByTestId('print-status').textContent).toBe('Printing failed: no printer here');
    expect(screen.getByTestId('print-layer').dataset.sheets).toBe('1');
    expect(screen.getByTestId('print-page-style').textContent).toBe('@page { size: 297mm 420mm; margin: 10mm; }');
  });
});
