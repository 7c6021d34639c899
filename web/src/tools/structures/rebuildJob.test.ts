import { describe, expect, it } from 'vitest';
import { rebuild, type Grid, type Rect, type StructureGroup, type TrackLine } from '../../lib/structures';
import { linesUpdate, unpackGroups, type RebuildReply, type RebuildRequest } from './protocol';
import { answer } from './rebuildJob';

/** 41 × 21 nodes of 10 mm, a valley 80 mm deep round x = 200. */
function valley(): Grid {
  const cols = 41;
  const rows = 21;
  const heights = new Float32Array(cols * rows);
  for (let i = 0; i < heights.length; i += 1) heights[i] = Math.abs((i % cols) * 10 - 200) <= 60 ? -80 : 0;
  return { origin: { x: 0, y: 0 }, cellSize: 10, cols, rows, heights, free: new Uint8Array(cols * rows) };
}

const line = (track: number, y: number, z: number): TrackLine => {
  const points: number[] = [];
  for (let x = 0; x <= 400; x += 10) points.push(x, y, z);
  return { track, points: Float64Array.from(points) };
};
/** The first track at y and z, the second one left at y = 190 on the ground, its embankment the same at each step. */
const across = (y: number, z = 0): TrackLine[] => [line(1, y, z), line(2, 190, 0)];

/** Where two grids differ, as the worker tells the page. */
function differs(a: Float32Array, b: Float32Array, cols: number): Rect | null {
  let rect: Rect | null = null;
  for (let i = 0; i < a.length; i += 1) {
    if (a[i] === b[i]) continue;
    const col = i % cols;
    const row = (i / cols) | 0;
    rect = rect ? { col0: Math.min(rect.col0, col), row0: Math.min(rect.row0, row), col1: Math.max(rect.col1, col), row1: row } : { col0: col, row0: row, col1: col, row1: row };
  }
  return rect;
}

describe('rebuilds in the worker', () => {
  it('write into the grids the page sent back and answer as fresh rebuilds, the changed rectangle against the baseline', () => {
    const grid = valley();
    const { cols } = grid;
    const settings = { choices: [] as RebuildRequest['input']['choices'], water: [], divisor: 87, sleeperLength: 27.5 };
    let sentLines: TrackLine[] | null = null;
    let previous: Float32Array | null = null;
    const replies: RebuildReply[] = [];
    // The groups as the page holds them, and how many it was told to keep as they were.
    let page: StructureGroup[] = [];
    let ownKept = 0;
    // Each step: the first track's place, the rows sculpted since the last request, whether the last reply's grids go back,
    // whether the page takes the reply over (else the next one is against the one before, and what differs from it is sent again).
    const steps: { y: number; z: number; rows: [number, number] | null; back: boolean; taken?: false }[] = [
      { y: 100, z: 0, rows: null, back: false },
      { y: 60, z: 0, rows: [3, 5], back: true },
      { y: 60, z: 150, rows: [12, 12], back: false, taken: false },
      { y: 60, z: 150, rows: null, back: true },
      { y: 160, z: 150, rows: null, back: true },
    ];
    let baseline = 0;
    steps.forEach(({ y, z, rows, back, taken }, k) => {
      const lines = across(y, z);
      if (rows) for (let i = rows[0] * cols; i < (rows[1] + 1) * cols; i += 1) grid.heights[i] += 7;
      const row0 = k === 0 ? 0 : (rows?.[0] ?? 0);
      const row1 = k === 0 ? grid.rows - 1 : (rows?.[1] ?? -1);
      const update = { ...grid, whole: k === 0, row0, heights: grid.heights.slice(row0 * cols, (row1 + 1) * cols), free: grid.free.slice(row0 * cols, (row1 + 1) * cols) };
      const last = replies[replies.length - 1];
      const spare = back && last ? [{ envelope: last.envelope, water: last.water, effective: last.effective }] : [];
      const request: RebuildRequest = { id: k + 1, baseline, input: { ...settings, grid: update, lines: linesUpdate(sentLines, lines) }, spare };
      sentLines = lines;
      const { reply, transfer } = answer(request);
      // Moved as a worker moves them: what the worker kept of its reply must be its own.
      const moved = structuredClone(reply, { transfer });
      const fresh = rebuild({ ...settings, grid: { ...grid, heights: grid.heights.slice() }, lines });
      expect([moved.envelope, moved.water, moved.effective]).toEqual([fresh.envelope, fresh.water, fresh.effective]);
      // Against a baseline other than the last reply: all of it (null).
      expect(moved.changed).toEqual(previous && baseline === k ? differs(previous, fresh.effective, cols) : null);
      // The heights' range over what changed, read from the fresh grid cell by cell.
      const r = moved.changed ?? { col0: 0, row0: 0, col1: cols - 1, row1: grid.rows - 1 };
      const inside = [...fresh.effective].filter((_, i) => i % cols >= r.col0 && i % cols <= r.col1 && Math.floor(i / cols) >= r.row0 && Math.floor(i / cols) <= r.row1);
      expect(moved.range).toEqual({ low: Math.min(...inside), high: Math.max(...inside) });
      if (spare.length > 0) expect(reply.envelope.low).toBe(spare[0].envelope.low);
      if (spare.length > 0) expect(reply.effective).toBe(spare[0].effective);
      // The rows' buffers come back once copied into the worker's grid.
      if (k > 0) expect(reply.rows?.heights).toBe(update.heights);
      replies.push(moved);
      if (taken === false) return;
      baseline = k + 1;
      if (moved.groups) {
        ownKept += moved.groups.groups.filter((g) => g.segments < 0).length;
        const byKey = new Map(page.map((g) => [g.key, g]));
        page = unpackGroups(moved.groups, (key) => byKey.get(key))!;
        expect(page).toEqual(fresh.groups);
      }
      previous = fresh.effective;
    });
    expect(ownKept).toBeGreaterThan(0);
  });
});
