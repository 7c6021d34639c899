import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../../bridge/types';
import { catalogueShapes } from '../../stores/catalogue';
import { projectStore } from '../../stores/projectStore';
import { definition, path, port, portsById } from '../geometry/fixtures';
import { keptPointerInputs, type PointerInputs } from './pointerInputs';
import { ScreenGrid } from './screenGrid';
import { sensorPickItems } from './sensorLines';
import { keptPickLayout } from './usePickPolylines';

const track = (id: number, x: number, extra: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1, ...extra }) as TrackInstance;

describe("the pointer's inputs, read when it picks", () => {
  it('follow each push as a fresh reading of the stores does, and stay the same lists while nothing changed', () => {
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]), 7: { ...definition(7, 'T100', [1, 2], [1]), track_type: 'Turnout' } } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100), '7_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100), 3: track(3, 200) } },
      { path: 'sensorSegments', value: { 2: [[2, 1, 20, 70]] } },
    ]);
    const inputs = keptPointerInputs();
    const fresh = () => {
      const state = projectStore.store.getState();
      const tracks = state.infra.tracks.entities as Record<string, TrackInstance>;
      const infra = catalogueShapes(state);
      const { items, turnouts } = keptPickLayout()(tracks, infra);
      return { trackItems: items, turnouts, sensorItems: sensorPickItems(state.sensorSegments as Record<string, unknown>, tracks, infra, null) };
    };
    let last = inputs();
    expect(last).toEqual(fresh());
    // Screen grids fed with each reading file only what the push changed (told where by the lists), and pick as grids built anew.
    const trackGrid = new ScreenGrid();
    const sensorGrid = new ScreenGrid();
    const matrix = planMatrix(last.trackItems);
    const feed = (now: PointerInputs) => {
      trackGrid.update(now.trackItems, matrix, 400, 200);
      sensorGrid.update(now.sensorItems, matrix, 400, 200);
    };
    const sameAsFresh = (now: PointerInputs, at: string) => {
      for (const [grid, items] of [
        [trackGrid, now.trackItems],
        [sensorGrid, now.sensorItems],
      ] as const) {
        const built = new ScreenGrid();
        built.update(items, matrix, 400, 200);
        for (let x = 0; x < 400; x += 3) for (let y = 90; y < 110; y += 4) expect(grid.nearest(x, y, 10), at).toEqual(built.nearest(x, y, 10));
        expect(grid.inside(0, 0, 400, 200), at).toEqual(built.inside(0, 0, 400, 200));
      }
    };
    feed(last);
    // [what is pushed, its value, the list it makes anew]
    const pushes: [string, unknown, 'trackItems' | 'sensorItems'][] = [
      ['infra.tracks.entities.2', track(2, 150, { port_altitudes: { '2': 30 } }), 'trackItems'],
      ['infra.tracks.entities.3', track(3, 200, { definition: 7 }), 'trackItems'],
      ['infra.tracks.entities.1', null, 'trackItems'],
      ['sensorSegments', { 3: [[3, 1, 10, 40]] }, 'sensorItems'],
    ];
    for (const [at, value, renewed] of pushes) {
      projectStore.applyUpdate(at, value);
      const now = inputs();
      expect(now, at).toEqual(fresh());
      expect(now[renewed], at).not.toBe(last[renewed]);
      const patches = trackGrid.patches + sensorGrid.patches;
      feed(now);
      const renewedLists = Number(now.trackItems !== last.trackItems) + Number(now.sensorItems !== last.sensorItems);
      expect(trackGrid.patches + sensorGrid.patches, at).toBe(patches + renewedLists);
      sameAsFresh(now, at);
      // Asked again with nothing pushed: the same lists, which the screen grids take as unmoved.
      const again = inputs();
      expect(again.trackItems).toBe(now.trackItems);
      expect(again.sensorItems).toBe(now.sensorItems);
      last = now;
    }
  });
});

/** A plan view of the items' points, filling most of a canvas twice as wide as high. */
function planMatrix(items: PointerInputs['trackItems']): number[] {
  let [minX, maxX, minY, maxY] = [Infinity, -Infinity, Infinity, -Infinity];
  for (const { lines } of items) {
    for (const line of lines) {
      for (let i = 0; i < line.length; i += 3) {
        [minX, maxX] = [Math.min(minX, line[i]), Math.max(maxX, line[i])];
        [minY, maxY] = [Math.min(minY, line[i + 1]), Math.max(maxY, line[i + 1])];
      }
    }
  }
  const scale = 1.8 / Math.max(maxX - minX, 2 * (maxY - minY));
  return [scale, 0, 0, 0, 0, 2 * scale, 0, 0, 0, 0, 0, 0, -1 - minX * scale + 0.1, -2 * scale * (minY + maxY) * 0.5, 0, 1];
}
