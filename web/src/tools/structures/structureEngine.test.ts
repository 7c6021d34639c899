import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rebuild, type TrackLine } from '../../lib/structures';
import { bytesBase64 } from '../../lib/terrain';
import { fromScene, HEIGHTS } from '../../scene/units';
import { terrainModel } from '../terrain/terrainModel';
import type { TrackPolylines } from '../../scene/picking/polylines';
import { keptTrackLines, StructureEngine, structureTimings, useStructureStore, type StructureInputs } from './structureEngine';
import { linesUpdate } from './protocol';

/** A stored 41 × 21 relief of 10 mm cells with a valley 80 mm deep round x = 200. */
function stored(depth = 80) {
  const cols = 41;
  const rows = 21;
  const bytes = new Uint8Array(cols * rows * 2);
  const view = new DataView(bytes.buffer);
  for (let row = 0; row < rows; row += 1) for (let col = 0; col < cols; col += 1) view.setInt16(2 * (row * cols + col), Math.abs(col * 10 - 200) <= 60 ? -depth * 10 : 0, true);
  return { origin: { x: 0, y: 0 }, cell_size: 10, cols, rows, heights: bytesBase64(bytes) };
}

const line = (z = 0, track = 1, y = 100) => {
  const points: number[] = [];
  for (let x = 0; x <= 400; x += 10) points.push(x, y, z);
  return { track, points };
};

const inputs = (z = 0): StructureInputs => ({ lines: [line(z)], choices: [], water: [], divisor: 87, sleeperLength: 27.5 });

describe('structure engine', () => {
  let clock = 0;
  let engine: StructureEngine;
  beforeEach(() => {
    vi.useFakeTimers();
    clock = 0;
    engine = new StructureEngine(() => clock);
    terrainModel.setStored(stored(), null);
  });
  afterEach(() => {
    engine.setActive(false);
    terrainModel.setStored(null, null);
    vi.useRealTimers();
  });

  const settle = async () => {
    for (let k = 0; k < 20 && engine.busy; k += 1) {
      clock += 1000;
      await vi.advanceTimersByTimeAsync(1000);
    }
  };

  it('fills the valley under the track and finds the embankment; nothing without a relief or while hidden', async () => {
    engine.setInputs(inputs());
    engine.setActive(true);
    await settle();
    expect(useStructureStore.getState().groups.map((g) => [g.kind, g.auto])).toEqual([['bridge', 'Embankment']]);
    expect(terrainModel.sample(200, 100)).toBeCloseTo(0, 3);
    expect(terrainModel.sampleRelief(200, 100)).toBeCloseTo(-80);
    engine.setActive(false);
    expect(useStructureStore.getState().groups).toEqual([]);
  });

  it('asks no more often than max(50 ms, 5 × the last rebuild) and drops a reply whose tracks changed meanwhile', async () => {
    engine.setInputs(inputs());
    engine.setActive(true);
    await settle();
    const started = structureTimings.started;
    const dropped = structureTimings.dropped;
    // Sculpting: changes every 10 ms for 100 ms bring at most three rebuilds (one at once, then one per 50 ms).
    for (let k = 0; k < 10; k += 1) {
      terrainModel.working![5] += 1;
      terrainModel.sculpted({ col0: 5, row0: 0, col1: 5, row1: 0 });
      clock += 10;
      await vi.advanceTimersByTimeAsync(10);
    }
    expect(structureTimings.started - started).toBeLessThanOrEqual(3);
    expect(structureTimings.started - started).toBeGreaterThanOrEqual(2);
    await settle();
    // A track raised to 150 mm while a rebuild runs: that reply is dropped and the next one has the viaduct.
    clock += 1000;
    engine.setInputs(inputs());
    engine.setInputs(inputs(150));
    await settle();
    expect(structureTimings.dropped).toBe(dropped + 1);
    expect(useStructureStore.getState().groups.map((g) => g.auto)).toEqual(['Viaduct']);
  });

  it('starts no rebuild inside the task that sculpted: the grid is copied and posted in one after it', async () => {
    engine.setInputs(inputs());
    engine.setActive(true);
    await settle();
    clock += 1000;
    const started = structureTimings.started;
    terrainModel.working![5] += 1;
    terrainModel.sculpted({ col0: 5, row0: 0, col1: 5, row1: 0 });
    expect(structureTimings.started).toBe(started);
    await vi.advanceTimersByTimeAsync(0);
    expect(structureTimings.started).toBe(started + 1);
  });

  it("takes a reply's ground over in the task it comes in, and its groups in the next, busy until then", async () => {
    engine.setInputs(inputs());
    engine.setActive(true);
    let task = 0;
    let groundAt = -1;
    let groupsAt = -1;
    const offGround = terrainModel.listen(() => (groundAt = task));
    const offGroups = useStructureStore.subscribe(() => (groupsAt = task));
    try {
      while (groupsAt < 0 && task < 20) {
        task += 1;
        clock += 1000;
        await vi.advanceTimersToNextTimerAsync();
        if (groundAt >= 0 && groupsAt < 0) expect(engine.busy).toBe(true);
      }
      expect(groundAt).toBeGreaterThan(0);
      expect(groupsAt).toBe(groundAt + 1);
      expect(useStructureStore.getState().groups.map((g) => g.auto)).toEqual(['Embankment']);
      // A hidden layer drops the groups still on their way.
      engine.setInputs(inputs(150));
      groundAt = -1;
      while (groundAt < 0 && task < 40) {
        task += 1;
        clock += 1000;
        await vi.advanceTimersToNextTimerAsync();
      }
      engine.setActive(false);
      await vi.runAllTimersAsync();
      expect(useStructureStore.getState().groups).toEqual([]);
      expect(engine.busy).toBe(false);
    } finally {
      offGround();
      offGroups();
    }
  });

  it('keeps the outlines of the groups a rebuild did not change, and takes the new ones of those it did', async () => {
    const two = (z: number): StructureInputs => ({ ...inputs(), lines: [line(0, 1, 40), line(z, 2, 160)] });
    engine.setInputs(two(0));
    engine.setActive(true);
    await settle();
    const before = useStructureStore.getState();
    expect(before.groups.map((g) => g.tracks)).toEqual([[1], [2]]);
    engine.setInputs(two(150));
    await settle();
    const after = useStructureStore.getState();
    expect(after.groups.map((g) => [g.tracks, g.auto])).toEqual([[[1], 'Embankment'], [[2], 'Viaduct']]);
    // The first group's outlines are the very arrays it had; the second's are its new deck's, at 150 mm.
    expect(after.drawn[0].outlines).toBe(before.drawn[0].outlines);
    expect(after.drawn[0].outlines.length).toBeGreaterThan(0);
    expect(after.drawn[1].outlines).not.toBe(before.drawn[1].outlines);
    expect(after.drawn[1].outlines[0][2]).toBeCloseTo(150);
  });

  it("keeps the worker's copy of the grid up to date with the rows changed, and takes a new grid whole", async () => {
    const fresh = () => rebuild({ grid: terrainModel.grid()!, lines: inputs().lines as unknown as TrackLine[], choices: [], water: [], divisor: 87, sleeperLength: 27.5 }).effective;
    engine.setInputs(inputs());
    engine.setActive(true);
    await settle();
    const cols = terrainModel.size!.cols;
    // Strokes in rows rebuilt one after the other, the last one under the track: each rebuild's ground has them all.
    for (const [row, col, by] of [
      [20, 0, 30],
      [0, 40, -20],
      [10, 20, 50],
    ]) {
      terrainModel.working![row * cols + col] += by;
      terrainModel.sculpted({ col0: col, row0: row, col1: col, row1: row });
      await settle();
    }
    expect(terrainModel.effective).toEqual(fresh());
    expect(terrainModel.effective![20 * cols]).not.toBe(0);
    // A push of the stored grid reaches the worker as the rows that differ.
    terrainModel.setStored(stored(40), null);
    await settle();
    expect(terrainModel.effective).toEqual(fresh());
    // Another grid goes whole.
    terrainModel.setStored({ ...stored(), rows: 11, heights: stored().heights.slice(0, 4 * Math.ceil((41 * 11 * 2) / 3)) }, null);
    await settle();
    expect(terrainModel.size!.rows).toBe(11);
    expect(terrainModel.effective).toEqual(fresh());
    expect(useStructureStore.getState().groups.map((g) => g.auto)).toEqual(['Embankment']);
  });
});

describe('track lines of a push', () => {
  // A track with one straight line per path, 30 mm long, at height z (scene units: tenths of the mm).
  const track = (id: number, z = 0, paths = 1): TrackPolylines =>
    ({
      track: { id },
      trackId: id,
      turnout: paths > 1,
      paths: Array.from({ length: paths }, (_, k) => ({ pathId: k + 1, points: new Float32Array([id, k, z, id + 3, k, z]) })),
    }) as unknown as TrackPolylines;
  const start = [track(1), track(2), track(3, 0, 2), track(4)];

  it('are the points of each path in mm at the rails\' foot, with points put in so that none is more than a cell from the next', () => {
    // 37.5 mm along x, a point repeated, then 25 mm along y (a scene unit is 100 mm).
    const bent = { track: { id: 7 }, trackId: 7, turnout: false, paths: [{ pathId: 1, points: new Float32Array([0, 0, 0.5, 0.375, 0, 0.5, 0.375, 0, 0.5, 0.375, 0.25, 0.5]) }] } as unknown as TrackPolylines;
    const [line] = keptTrackLines()([bent], 10);
    const z = fromScene(0.5 - HEIGHTS.RAIL_MAX);
    const plan = [[0, 0], [9.375, 0], [18.75, 0], [28.125, 0], [37.5, 0], [37.5, 0], [37.5, 25 / 3], [37.5, 50 / 3], [37.5, 25]];
    expect(line.track).toBe(7);
    expect(Array.from(line.points)).toEqual(plan.flatMap(([x, y]) => [x, y, z]).map((v) => expect.closeTo(v, 9)));
  });

  it.each([
    ['none changed', [start[0], start[1], start[2], start[3]]],
    ['one raised', [start[0], track(2, 5), start[2], start[3]]],
    ['two raised, one of them with two paths', [track(1, 5), start[1], track(3, 5, 2), start[3]]],
    ['one gained a path', [start[0], track(2, 5, 2), start[2], start[3]]],
    ['one gone, one come', [start[0], start[2], start[3], track(5)]],
  ])('%s: as a fresh list', (_name, next) => {
    const lines = keptTrackLines();
    const first = lines(start, 10);
    const now = lines(next, 10);
    expect(now).toEqual(keptTrackLines()(next, 10));
    // The update for the worker, read off the places replaced, is the one a comparison of every line gives.
    expect(linesUpdate(first, now)).toEqual(linesUpdate(first, [...now]));
    // The list it gave first is left as it was.
    expect(first).toEqual(keptTrackLines()(start, 10));
    if (next.every((p, i) => p === start[i])) expect(now).toBe(first);
  });
});
