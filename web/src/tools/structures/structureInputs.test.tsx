// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrackInstance } from '../../bridge/types';
import { projectStore } from '../../stores/projectStore';
import { catalogueShapes } from '../../stores/catalogue';
import { definition, path, port, portsById } from '../../scene/geometry/fixtures';
import { keptPickLayout } from '../../scene/picking/usePickPolylines';
import { keptTrackLines, structureEngine } from './structureEngine';
import { linesUpdate } from './protocol';
import { visibleTracks } from '../../scene/visibleTracks';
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

describe('track lines kept through pushes', () => {
  const infra = {
    definitions: { 5: definition(5, 'S100', [1, 2], [1]) },
    paths: { '5_1': path(1, 1, 2, 100) },
    ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
  };
  // Level 9 at 30 mm: a track raised onto it is hidden with it.
  const levels = [{ id: 9, name: 'upper', altitude: 30 }];
  const onLevel = (id: number, x: number) => track(id, x, { port_altitudes: { '1': 30, '2': 30 } } as Partial<TrackInstance>);
  const start: Record<string, TrackInstance> = { 1: track(1, 0), 2: track(2, 100), 3: track(3, 200), 4: onLevel(4, 300) };
  const push = (tracks: Record<string, TrackInstance>, key: number, record: TrackInstance | undefined) => {
    const next = { ...tracks };
    if (record) next[key] = record;
    else delete next[key];
    return next;
  };
  // Each step from the tracks before it, with the level hidden or not.
  const steps: [string, (tracks: Record<string, TrackInstance>) => Record<string, TrackInstance>, boolean][] = [
    ['a track moved', (t) => push(t, 2, track(2, 150)), false],
    ['a track raised onto the level', (t) => push(t, 3, onLevel(3, 200)), false],
    ['the level hidden', (t) => t, true],
    ['a hidden track moved', (t) => push(t, 4, onLevel(4, 350)), true],
    ['the level shown again', (t) => t, false],
    ['a track added', (t) => push(t, 7, track(7, 500)), false],
    ['a track removed', (t) => push(t, 1, undefined), false],
    ['a track pushed as it was', (t) => ({ ...t }), false],
    ['two tracks moved', (t) => push(push(t, 2, track(2, 120)), 7, track(7, 520)), false],
  ];

  it('are at every push the lines a fresh list gives, and the same list when no track\'s polylines changed', () => {
    const layout = keptPickLayout();
    const lines = keptTrackLines();
    let tracks = start;
    let last = lines(layout(visibleTracks(tracks, infra, levels, new Set()), infra).polylines, 20);
    for (const [name, step, hidden] of steps) {
      tracks = step(tracks);
      const shown = visibleTracks(tracks, infra, levels, new Set(hidden ? [9] : []));
      const polylines = layout(shown, infra).polylines;
      const now = lines(polylines, 20);
      const fresh = keptTrackLines()(keptPickLayout()(shown, infra).polylines, 20);
      expect(now, name).toEqual(fresh);
      expect(now.map((line) => line.track), name).toEqual(fresh.map((line) => line.track));
      // The update for the worker, read off the places replaced, is the one a comparison of every line gives.
      expect(linesUpdate(last, now), name).toEqual(linesUpdate(last, [...now]));
      if (now.length === last.length && now.every((line, i) => line.points.every((v, k) => v === last[i].points[k]))) expect(now, name).toBe(last);
      last = now;
    }
  });
});
