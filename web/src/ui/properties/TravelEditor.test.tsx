// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../bridge';
import { MockTransport, flushPromises } from '../../bridge/mock';
import '../../i18n';
import { resetTravelForm } from '../../actions/travels';
import { initialEditState, useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { TravelsSection } from '../sidebar/TravelsSection';
import { TravelEditor } from './TravelEditor';

let mock: MockTransport;

beforeEach(() => {
  resetTravelForm();
  projectStore.store.setState(initialMirror(), true);
  projectStore.applyUpdates([
    { path: 'trains.entities', value: { '3': { id: 3, name: 'Rheingold', status: 'Stopped' } } },
    { path: 'infra.blocks.entities', value: { '7': { id: 7, name: 'Platform', reserved_by: 3 }, '8': { id: 8, name: 'Depot', reserved_by: null } } },
  ]);
  useEditStore.setState({ ...initialEditState(), appMode: 'Auto', flow: { kind: 'travelRequestCreation', picking: null } }, true);
  mock = new MockTransport();
  setTransport(mock);
});

afterEach(cleanup);

describe('the travel form', () => {
  it('shows a refusal under the form with its parameters, stays open, and is dirty once changed', async () => {
    mock.on('create_travel_request', 12).fail('goto', { key: 'travel.error.no_path', params: { from_block: 'Platform', from_side: '$t(travel.start)', reachable_blocks: 'Depot' } });
    render(<TravelEditor />);
    expect(useEditStore.getState().isSelectionDirty).toBe(false);
    fireEvent.click(within(screen.getByTestId('travel-exit-side')).getByRole('radio', { name: 'End' }));
    expect(useEditStore.getState().isSelectionDirty).toBe(true);
    await act(async () => {
      fireEvent.click(screen.getByTestId('travel-send'));
      await flushPromises();
    });
    expect(screen.getByTestId('travel-error').textContent).toBe('No path found from "Platform" (Start). Reachable blocks: Depot.');
    expect(useEditStore.getState().flow?.kind).toBe('travelRequestCreation');
    expect((screen.getByTestId('travel-send') as HTMLButtonElement).disabled).toBe(false);
    expect(mock.commands()).toEqual(['create_travel_request', 'goto']);
    expect(mock.calls[0].args).toEqual({ trainId: 3, exitSide: 'End', targetBlockId: 7, targetSide: null });
  });

  it('without a train or a block, says so and cannot send', () => {
    projectStore.applyUpdates([
      { path: 'trains.entities', value: { '3': { id: 3, name: 'Rheingold', status: 'OffNetwork' } } },
      { path: 'infra.blocks.entities', value: {} },
    ]);
    render(<TravelEditor />);
    expect(screen.getByTestId('travel-no-train').textContent).toBe('No train on the layout');
    expect(screen.getByTestId('travel-no-block').textContent).toBe('No block');
    expect((screen.getByTestId('travel-send') as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the travels section', () => {
  const travel = { id: 4, from: { block_id: 7, side: 'End' }, to: { block_id: 8, side: null }, routes: [], current_route_index: 0, original_request: null, paused: true };
  it.each([
    { mode: 'Auto' as const, resumeEnabled: true, notice: false },
    { mode: 'Manual' as const, resumeEnabled: false, notice: true },
  ])('in $mode mode: resume enabled $resumeEnabled, pause stays, queue notice $notice', ({ mode, resumeEnabled, notice }) => {
    projectStore.applyUpdates([
      { path: 'travels.active.entities', value: { '3': travel } },
      { path: 'travels.queued', value: [{ id: 9, locomotive_id: 3, exit_side: null, target_block_id: 8, target_side: null, status: { key: 'travel.status.queued' }, submitted_at: null }] },
    ]);
    useEditStore.setState({ appMode: mode });
    render(<TravelsSection />);
    const resume = screen.getByTestId('travel-resume') as HTMLButtonElement;
    expect(resume.disabled).toBe(!resumeEnabled);
    expect(resume.title).toBe(resumeEnabled ? 'Resume' : 'Automated travel is only allowed in Auto mode');
    expect((screen.getByTestId('travel-pause') as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByTestId('travel-auto-required') !== null).toBe(notice);
    expect(screen.getByTestId('travel-status').textContent).toBe('Locomotive is already travelling (towards « Depot »)');
  });

  it('lays out each card\'s times as a grid when they no longer fit its width, the others stay in a row', () => {
    const observers: { observed: Set<Element>; tell: (targets: Element[]) => void }[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observed = new Set<Element>();
        constructor(private readonly callback: (entries: { target: Element }[]) => void) {
          observers.push({ observed: this.observed, tell: (targets) => this.callback(targets.map((target) => ({ target }))) });
        }
        observe(element: Element) {
          this.observed.add(element);
        }
        unobserve(element: Element) {
          this.observed.delete(element);
        }
        disconnect() {
          this.observed.clear();
        }
      },
    );
    try {
      const finished = (id: number) => ({ ...travel, id, paused: false, start_time: '2026-01-01T10:00:00Z', end_time: '2026-01-01T10:05:00Z' });
      projectStore.applyUpdates([{ path: 'travels.finished', value: [finished(1), finished(2), finished(3)] }]);
      const { container } = render(<TravelsSection />);
      const rows = [...container.querySelectorAll<HTMLElement>('.fvu-travel-times')];
      expect(rows).toHaveLength(3);
      rows.forEach((row, index) => {
        Object.defineProperty(row, 'clientWidth', { value: 200, configurable: true });
        Object.defineProperty(row, 'scrollWidth', { value: index === 1 ? 260 : 200, configurable: true });
      });
      act(() => observers.forEach((observer) => observer.tell([...observer.observed])));
      expect(rows.map((row) => row.dataset.layout)).toEqual(['row', 'grid', 'row']);
      // Widened again past what the row needed: back to one row.
      Object.defineProperty(rows[1], 'clientWidth', { value: 300, configurable: true });
      act(() => observers.forEach((observer) => observer.tell([...observer.observed])));
      expect(rows.map((row) => row.dataset.layout)).toEqual(['row', 'row', 'row']);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
