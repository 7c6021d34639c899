// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrackInstance } from '../../bridge/types';
import { projectStore } from '../../stores/projectStore';
import { catalogueShapes } from '../../stores/catalogue';
import { definition, path, port, portsById } from '../../scene/geometry/fixtures';
import { keptPickLayout } from '../../scene/picking/usePickPolylines';
import { keptTrackLines, structureEngine } from './structureEngine';
import { StructureInputs } from './StructuresLayer';

const track = (id: number, x: number, extra: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1, ...extra }) as TrackInstance;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the structures engine's inputs", () => {
  it('follow pushed tracks as fresh lines do while there is a relief, and are not looked at without one', () => {
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]) } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100) } },
      { path: 'scenery.terrain', value: { cell_size: 20 } },
    ]);
    vi.spyOn(structureEngine, 'setActive').mockImplementation(() => {});
    const given = vi.spyOn(structureEngine, 'setInputs').mockImplementation(() => {});
    const freshLines = () => {
      const state = projectStore.store.getState();
      const { polylines } = keptPickLayout()(state.infra.tracks.entities as Record<string, TrackInstance>, catalogueShapes(state));
      return keptTrackLines()(polylines, 20);
    };
    render(<StructureInputs />);
    expect(given.mock.lastCall?.[0].lines).toEqual(freshLines());
    for (const [id, record] of [[2, track(2, 150, { port_altitudes: { '2': 30 } })], [1, track(1, -40)]] as const) {
      act(() => projectStore.applyUpdate(`infra.tracks.entities.${id}`, record));
      expect(given.mock.lastCall?.[0].lines, `track ${id}`).toEqual(freshLines());
    }
    // A push of no track hands the engine nothing new.
    const calls = given.mock.calls.length;
    act(() => projectStore.applyUpdate('infra.levels', {}));
    expect(given.mock.calls.length).toBe(calls);

    // Without a relief, pushes of tracks hand it nothing.
    act(() => projectStore.applyUpdate('scenery.terrain', null));
    const idle = given.mock.calls.length;
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 250)));
    expect(given.mock.calls.length).toBe(idle);
    // A relief again: the lines of the tracks as they are then.
    act(() => projectStore.applyUpdate('scenery.terrain', { cell_size: 20 }));
    expect(given.mock.lastCall?.[0].lines).toEqual(freshLines());
  });
});
