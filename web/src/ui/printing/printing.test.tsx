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
import { sheetsInView } from './PrintLayoutDialog';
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

describe('sheetsInView', () => {
  // Sheets 60 × 40 px, 6 px apart: 66 px from one column to the next, 46 from one row to the next.
  it.each([
    ['the first sheets', { left: 0, top: 0, width: 130, height: 90 }, { col0: 0, col1: 1, row0: 0, row1: 1 }],
    ['a box starting in a gap', { left: 61, top: 41, width: 10, height: 10 }, { col0: 1, col1: 1, row0: 1, row1: 1 }],
    ['a box ending on a sheet\'s first pixel', { left: 0, top: 0, width: 67, height: 47 }, { col0: 0, col1: 1, row0: 0, row1: 1 }],
    ['the padding above and left', { left: -12, top: -12, width: 50, height: 30 }, { col0: 0, col1: 0, row0: 0, row1: 0 }],
    ['past the last sheets', { left: 600, top: 400, width: 500, height: 500 }, { col0: 9, col1: 9, row0: 8, row1: 9 }],
  ])('%s', (_name, view, range) => {
    expect(sheetsInView(view, 10, 10, 60, 40, 6)).toEqual(range);
  });

  it('gives an empty range for a box within a gap', () => {
    const range = sheetsInView({ left: 60, top: 0, width: 6, height: 10 }, 10, 10, 60, 40, 6);
    expect(range.col0).toBeGreaterThan(range.col1);
  });
});

describe('the preview at actual size', () => {
  it('makes only the sheets in view, and those scrolled to', async () => {
    const { definitions, paths, ports } = catalogue(straightSpec(1, 'S104', 104.2, 10));
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: definitions },
      { path: 'infra.paths', value: paths },
      { path: 'infra.ports', value: ports },
      { path: 'infra.tracks.entities', value: { 1: track(1, 1, 'S104', 0, 0, 0, { active_path_id: 10 }), 2: track(2, 1, 'S104', 6000, 4000, 0, { active_path_id: 10 }) } },
    ]);
    localStorage.setItem('ferrovanta-print-options', JSON.stringify({ paper: 'A4', orientation: 'landscape', mode: 'actual', skipEmptyPages: false }));
    // A scroller of 200 × 100 px: jsdom lays nothing out.
    Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 200 });
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 100 });
    try {
      await openScreen(() => printActions.printLayout.perform(), new MockTransport());
      const grid = document.querySelector<HTMLElement>('.fvu-print-preview-grid')!;
      const labels = () => screen.getAllByTestId('print-preview-sheet').map((sheet) => sheet.dataset.sheet);
      expect(Number(grid.dataset.sheets)).toBeGreaterThan(500);
      // Columns of 60 px, rows of 60 · 210 / 297 px, 6 px apart: four columns and three rows show.
      expect(labels()).toEqual(['A1', 'B1', 'C1', 'D1', 'A2', 'B2', 'C2', 'D2', 'A3', 'B3', 'C3', 'D3']);
      act(() => {
        grid.scrollTop = 1000;
        grid.scrollLeft = 1000;
        grid.dispatchEvent(new Event('scroll'));
      });
      expect(labels()).toEqual(['P21', 'Q21', 'R21', 'S21', 'P22', 'Q22', 'R22', 'S22', 'P23', 'Q23', 'R23', 'S23']);
    } finally {
      // Back to jsdom's own, on Element.
      delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
      delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
    }
  });
});
