import { afterEach, describe, expect, it } from 'vitest';
import { bytesBase64, decodeTerrain, type DecodedTerrain } from '../../lib/terrain';
import { heightRange } from '../../lib/structures';
import { TerrainModel, type Corridor } from './terrainModel';

describe('the height range drawn', () => {
  const model = new TerrainModel();
  afterEach(() => model.setStored(null, null));

  it('covers what the earthworks raise above and cut below the sculpted relief, and forgets it with them', () => {
    // 4 × 3 nodes, sculpted from -5 to 12 mm.
    const bytes = new Uint8Array(24);
    new DataView(bytes.buffer).setInt16(2, -50, true);
    new DataView(bytes.buffer).setInt16(10, 120, true);
    model.setStored({ origin: { x: 0, y: 0 }, cell_size: 10, cols: 4, rows: 3, heights: bytesBase64(bytes) }, null);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-5, 12]);
    const effective = new Float32Array(12);
    effective[7] = 40;
    effective[11] = -30;
    model.applyCorridor({ cols: 4, rows: 3 } as Corridor, effective, null, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-30, 40]);
    // A later reply widens the range by the rectangle it changed.
    const next = effective.slice();
    next[4] = 55;
    model.applyCorridor({ cols: 4, rows: 3 } as Corridor, next, { col0: 0, row0: 1, col1: 0, row1: 1 }, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-30, 55]);
    model.applyCorridor(null, null, null, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-5, 12]);
  });
});

describe('the height range drawn, measured by the worker', () => {
  it('is the one measured here, reply after reply, whatever the rectangle changed', () => {
    const cols = 6;
    const rows = 5;
    const bytes = new Uint8Array(cols * rows * 2);
    new DataView(bytes.buffer).setInt16(2, -20, true);
    const stored = { origin: { x: 0, y: 0 }, cell_size: 10, cols, rows, heights: bytesBase64(bytes) };
    const told = new TerrainModel();
    const measured = new TerrainModel();
    told.setStored(stored, null);
    measured.setStored(stored, null);
    const corridor = { cols, rows } as Corridor;
    const all = { col0: 0, row0: 0, col1: cols - 1, row1: rows - 1 };
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const effective = new Float32Array(cols * rows);
    // Null: a new corridor over all of it.
    const changes: (typeof all | null)[] = [null, { col0: 1, row0: 1, col1: 3, row1: 2 }, all, { col0: 5, row0: 4, col1: 5, row1: 4 }, { col0: 0, row0: 2, col1: 5, row1: 2 }];
    for (const changed of changes) {
      const grid = effective.slice();
      const r = changed ?? all;
      for (let row = r.row0; row <= r.row1; row += 1) for (let col = r.col0; col <= r.col1; col += 1) grid[row * cols + col] = random() < 0.1 ? NaN : Math.round((random() - 0.5) * 400);
      effective.set(grid);
      if (changed === null) {
        told.applyCorridor(null, null, null, null, true);
        measured.applyCorridor(null, null, null, null, true);
      }
      told.applyCorridor(corridor, grid, changed, null, true, heightRange(grid, cols, r));
      measured.applyCorridor(corridor, grid.slice(), changed, null, true);
      expect([told.drawnLow, told.drawnHigh]).toEqual([measured.drawnLow, measured.drawnHigh]);
    }
    expect(told.drawnLow).toBeLessThan(-2);
    expect(told.drawnHigh).toBeGreaterThan(100);
  });
});

describe('a stored relief pushed again on the same grid', () => {
  // 5 × 4 nodes of 10 mm under a board that leaves out the last column.
  const board = [{ x: -1, y: -1 }, { x: 31, y: -1 }, { x: 31, y: 31 }, { x: -1, y: 31 }];
  const stored = (heights: Record<number, number>, free: number[] = []) => {
    const bytes = new Uint8Array(40);
    for (const [i, h] of Object.entries(heights)) new DataView(bytes.buffer).setInt16(2 * Number(i), h * 10, true);
    const bits = new Uint8Array(3);
    for (const i of free) bits[i >> 3] |= 1 << (i & 7);
    return { origin: { x: 0, y: 0 }, cell_size: 10, cols: 5, rows: 4, heights: bytesBase64(bytes), free: bytesBase64(bits) };
  };

  it('holds what a relief read afresh holds, and tells of the rows that changed', () => {
    // Row 0 stays, row 1 changes in its last column only, rows 2 and 3 elsewhere too (row 3 a free flag).
    const whole = [{ x: -1, y: -1 }, { x: 41, y: -1 }, { x: 41, y: 31 }, { x: -1, y: 31 }];
    const cases: [string, typeof board, number][] = [
      // That column outside the board: row 1 does not change.
      ['a board without the last column', board, 2],
      // Every row wholly inside.
      ['a board over the whole grid', whole, 1],
    ];
    for (const [name, outline, row0] of cases) {
      const model = new TerrainModel();
      model.setStored(stored({ 1: 2, 12: 3 }), outline);
      const heard: unknown[] = [];
      model.listen((rect) => heard.push(rect));
      const next = stored({ 1: 2, 9: 7, 12: 4, 14: 5, 16: 1 }, [16]);
      model.setStored(next, outline);
      const fresh = new TerrainModel();
      fresh.setStored(next, outline);
      expect([...model.working!], name).toEqual([...fresh.working!]);
      expect([...model.free!], name).toEqual([...fresh.free!]);
      // The stored heights and flags, 0 outside the board.
      const kept = (i: number) => outline === whole || i % 5 < 4;
      expect([...model.working!], name).toEqual([...model.raw!.heights].map((h, i) => (kept(i) ? h : 0)));
      expect([...model.free!], name).toEqual([...model.raw!.free].map((f, i) => (kept(i) ? f : 0)));
      expect(heard, name).toEqual([{ col0: 0, row0, col1: 4, row1: 3 }]);
      // The first stored again: read back as a fresh model reads it.
      model.setStored(stored({ 1: 2, 12: 3 }), outline);
      const first = new TerrainModel();
      first.setStored(stored({ 1: 2, 12: 3 }), outline);
      expect([...model.working!], name).toEqual([...first.working!]);
    }
  });

  it('is read inside a board changed while a stroke held it back', () => {
    const model = new TerrainModel();
    const value = stored({ 1: 2, 4: 3 });
    model.setStored(value, board);
    model.hold();
    // Now the board leaves out the first column too; the next push waits for the stroke.
    const narrower = [{ x: 1, y: -1 }, { x: 31, y: -1 }, { x: 31, y: 31 }, { x: 1, y: 31 }];
    const next = stored({ 1: 2, 4: 3, 6: 1 });
    model.setStored(next, narrower);
    model.release();
    const fresh = new TerrainModel();
    fresh.setStored(next, narrower);
    expect([model.inside, model.working]).toEqual([fresh.inside, fresh.working]);
  });

  it('is decoded into the grids of a relief let go of, never into the one held or waiting, as a fresh decode reads it', async () => {
    const model = new TerrainModel();
    const task = () => new Promise((resolve) => setTimeout(resolve, 0));
    // A short list among them: the rest of its heights read 0, and none of its cells free. The relief goes away once and comes back.
    const short = { ...stored({}), heights: bytesBase64(new Uint8Array([30, 0, 0, 0, 20, 0])), free: undefined };
    const values = [stored({ 1: 2, 7: -3, 19: 6 }, [0, 5, 19]), stored({ 2: 9, 18: -1 }, [3, 18]), null, short, stored({ 19: 4 }, [19]), stored({ 4: 1 }, [7]), stored({ 5: 2 })];
    const decoded: DecodedTerrain[] = [];
    for (const [k, value] of values.entries()) {
      const held = model.raw ? structuredClone(model.raw) : null;
      // One comes after another value was decoded ahead, which is given up for it.
      model.storeSoon(k === 4 ? stored({ 3: 3 }, [1, 2]) : value, board);
      await task();
      expect(model.raw).toEqual(held);
      if (k === 4) model.storeSoon(value, board);
      while (model.storing) await task();
      expect(model.raw).toEqual(decodeTerrain(value));
      const fresh = new TerrainModel();
      fresh.setStored(value, board);
      expect([model.working, model.free]).toEqual([fresh.working, fresh.free]);
      if (model.raw) decoded.push(model.raw);
    }
    // Two grids take turns.
    expect(new Set(decoded.map((raw) => raw.heights)).size).toBeLessThan(decoded.length - 2);
  });
});

describe('a stored relief taken in a task of its own', () => {
  const stored = (h: number) => {
    const bytes = new Uint8Array(24);
    new DataView(bytes.buffer).setInt16(2, h * 10, true);
    return { origin: { x: 0, y: 0 }, cell_size: 10, cols: 4, rows: 3, heights: bytesBase64(bytes) };
  };
  const task = () => new Promise((resolve) => setTimeout(resolve, 0));
  const taken = async (model: TerrainModel) => {
    while (model.storing) await task();
  };

  it('is the last value asked for, taken once in a later task, as a model fresh with it holds', async () => {
    const model = new TerrainModel();
    model.setStored(stored(1), null);
    const heard: unknown[] = [];
    model.listen((rect) => heard.push(rect));
    let after = 0;
    model.storeSoon(stored(2), null, () => (after += 1));
    const last = stored(3);
    model.storeSoon(last, null, () => (after += 10));
    expect([model.storing, model.working![1], heard.length]).toEqual([true, 1, 0]);
    // Decoded in one task, taken in the next.
    await task();
    expect([model.storing, heard.length]).toEqual([true, 0]);
    await taken(model);
    const fresh = new TerrainModel();
    fresh.setStored(last, null);
    expect([model.storing, after, heard.length]).toEqual([false, 10, 1]);
    expect([...model.working!]).toEqual([...fresh.working!]);
  });

  it('is taken within two tasks of the first call, however many come in between', async () => {
    const model = new TerrainModel();
    model.setStored(stored(1), null);
    model.storeSoon(stored(2), null);
    await task();
    model.storeSoon(stored(3), null);
    await task();
    expect([model.storing, model.working![1]]).toEqual([false, 3]);
  });

  it('gives way to a value stored at once or to a cancel', async () => {
    const model = new TerrainModel();
    model.storeSoon(stored(2), null);
    // Decoded already, and still not taken.
    await task();
    model.setStored(stored(5), null);
    model.storeSoon(stored(7), null, () => {
      throw new Error('cancelled');
    });
    model.cancelSoon();
    await task();
    await task();
    expect([model.storing, model.working![1]]).toEqual([false, 5]);
  });

  it('waits out a stroke, and the value held for it does not take the place of one asked for since', async () => {
    const model = new TerrainModel();
    model.setStored(stored(1), null);
    model.hold();
    model.storeSoon(stored(2), null);
    await taken(model);
    model.storeSoon(stored(3), null);
    model.release();
    expect([model.storing, model.working![1]]).toEqual([true, 2]);
    await taken(model);
    expect(model.working![1]).toBe(3);
  });
});
