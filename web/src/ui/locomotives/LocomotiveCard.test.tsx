// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEditStore } from '../../stores/editStore';
import { initialMirror, projectStore } from '../../stores/projectStore';
import { LocomotiveCard } from './LocomotiveCard';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// The gauge and the slider each ask for the speed in steps once per render:
// counting the asks counts the body's renders.
const bodyRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock('./useSpeedSteps', () => ({
  useSpeedSteps: () => {
    bodyRenders.count += 1;
    return 0;
  },
}));

const locomotive = { id: 1, name: 'Loco 1', speed: 0, target_speed: 0, max_speed: 300, position: { track_id: 7, path_id: 1, abscissa: 100 }, forward_direction: true, status: 'Stopped' };
const train = { id: 1, name: 'Train 1', composition: [{ type: 'Locomotive', id: 1, reversed: false }], length_mm: 200, status: 'Stopped' };
const travel = { id: 9, from: { block_id: 1, side: 'End' }, to: { block_id: 2, side: 'Start' }, routes: [], current_route_index: 0, paused: false };

let root: Root | null = null;
let container: HTMLDivElement;

beforeEach(() => {
  projectStore.store.setState(initialMirror(), true);
  projectStore.applyUpdates([
    { path: 'locomotives.entities.1', value: locomotive },
    { path: 'trains.entities.1', value: train },
  ]);
  useEditStore.setState({ appMode: 'Auto' });
  container = document.createElement('div');
  root = createRoot(container);
  act(() => root!.render(<LocomotiveCard id={1} trainId={1} t={(key) => key} language="en" />));
  bodyRenders.count = 0;
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
});

const action = () => container.querySelector('[data-testid="loco-action-1"]')?.getAttribute('data-action') ?? null;
const slider = () => container.querySelector<HTMLInputElement>('[data-testid="loco-slider-1"]')!;

describe('locomotive card', () => {
  it.each([
    { what: 'its train sets off on a travel', path: 'travels.active.entities.1', value: travel, action: null, body: false, disabled: false },
    { what: 'another train sets off', path: 'travels.active.entities.2', value: travel, action: 'assign', body: false, disabled: false },
    { what: 'its target speed changes', path: 'locomotives.entities.1', value: { ...locomotive, target_speed: 40 }, action: 'stop', body: true, disabled: false },
    { what: 'it derails', path: 'locomotives.entities.1', value: { ...locomotive, status: { Derailed: { reason: 'curve' } } }, action: 'reset', body: true, disabled: true },
  ])('when $what: status action $action, body drawn again $body', ({ path, value, action: expected, body, disabled }) => {
    expect(action()).toBe('assign');
    act(() => projectStore.applyUpdate(path, value));
    expect(action()).toBe(expected);
    expect(bodyRenders.count > 0).toBe(body);
    expect(slider().disabled).toBe(disabled);
  });
});
