// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { projectStore, useRecord, type MirrorState } from './projectStore';

const SENSORS = (state: MirrorState) => state.infra.sensors.entities;

const renders: string[] = [];
const shown = new Map<string, string>();

function View({ name, id }: { name: string; id: number | null }) {
  const record = useRecord<{ state: boolean }>(SENSORS, id);
  renders.push(name);
  shown.set(name, record === undefined ? 'none' : String(record.state));
  return null;
}

beforeEach(() => {
  projectStore.applyUpdate('infra.sensors.entities', { '1': { id: 1, state: false }, '2': { id: 2, state: false } });
});

afterEach(() => {
  cleanup();
  renders.length = 0;
  shown.clear();
});

function renderViews() {
  render(
    <>
      <View name="one" id={1} />
      <View name="two" id={2} />
      <View name="three" id={3} />
      <View name="nothing" id={null} />
    </>,
  );
  renders.length = 0;
}

describe('useRecord', () => {
  it.each<[string, { path: string; value: unknown }, string[], Record<string, string>]>([
    ['a record replaced', { path: 'infra.sensors.entities.2', value: { id: 2, state: true } }, ['two'], { two: 'true' }],
    ['a field deep inside a record', { path: 'infra.sensors.entities.1.state', value: true }, ['one'], { one: 'true' }],
    ['a record deleted', { path: 'infra.sensors.entities.1', value: null }, ['one'], { one: 'none' }],
    ['a record that comes', { path: 'infra.sensors.entities.3', value: { id: 3, state: true } }, ['three'], { three: 'true' }],
    ['another map', { path: 'infra.blocks.entities.1', value: { id: 1 } }, [], {}],
    ['the whole map, records unchanged but one', { path: 'infra.sensors.entities', value: 'keep-1' }, ['two'], { two: 'true' }],
  ])('%s wakes only the views of what changed', (_name, update, woken, after) => {
    renderViews();
    const value =
      update.value === 'keep-1'
        ? { '1': projectStore.store.getState().infra.sensors.entities['1'], '2': { id: 2, state: true } }
        : update.value;
    act(() => projectStore.applyUpdate(update.path, value));
    expect(renders.sort()).toEqual(woken);
    for (const [name, text] of Object.entries(after)) expect(shown.get(name)).toBe(text);
    expect(shown.get('nothing')).toBe('none');
  });

  it('lets go of the store when its last view goes, and takes it again for the next', () => {
    const subscribe = vi.spyOn(projectStore.store, 'subscribe');
    const first = render(<View name="one" id={1} />);
    render(<View name="two" id={2} />);
    expect(subscribe).toHaveBeenCalledTimes(1);
    cleanup();
    expect(first.container.isConnected).toBe(false);
    render(<View name="one" id={1} />);
    expect(subscribe).toHaveBeenCalledTimes(2);
    renders.length = 0;
    act(() => projectStore.applyUpdate('infra.sensors.entities.1.state', true));
    expect(renders).toEqual(['one']);
    subscribe.mockRestore();
  });
});
