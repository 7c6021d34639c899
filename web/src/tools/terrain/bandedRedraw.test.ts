import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Rect } from '../../lib/terrain';
import { BandedRedraw } from './TerrainLayer';

describe('banded redraw', () => {
  afterEach(() => vi.useRealTimers());

  it('fills a small rectangle at once and a large one band by band, uploading it once when the last band is in', async () => {
    vi.useFakeTimers();
    const drawn: Rect[] = [];
    const uploads: [Rect, boolean][] = [];
    const redraw = new BandedRedraw((r) => drawn.push(r), (r, done) => uploads.push([r, done]), () => ({ cols: 100, rows: 50 }), 1000);
    redraw.add({ col0: -3, row0: 2, col1: 5, row1: 4 });
    expect(drawn).toEqual([{ col0: 0, row0: 2, col1: 5, row1: 4 }]);
    expect(uploads).toEqual([[{ col0: 0, row0: 2, col1: 5, row1: 4 }, true]]);

    drawn.length = 0;
    uploads.length = 0;
    redraw.add({ col0: 0, row0: 0, col1: 99, row1: 49 });
    expect(drawn).toEqual([]);
    // A brush meanwhile is drawn and uploaded at once, the queue not done.
    redraw.add({ col0: 10, row0: 10, col1: 12, row1: 12 });
    expect(uploads).toEqual([[{ col0: 10, row0: 10, col1: 12, row1: 12 }, false]]);
    await vi.runAllTimersAsync();
    const bands = drawn.slice(1);
    expect(bands.every((b) => (b.col1 - b.col0 + 1) * (b.row1 - b.row0 + 1) <= 1000)).toBe(true);
    expect(bands.map((b) => [b.row0, b.row1])).toEqual([0, 10, 20, 30, 40].map((r) => [r, r + 9]));
    expect(uploads.slice(1)).toEqual([[{ col0: 0, row0: 0, col1: 99, row1: 49 }, true]]);
    expect(redraw.busy).toBe(false);
  });
});

describe('banded fill', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('fills the bands in tasks between the frames, a band a task, and only uploads in frames', () => {
    vi.useFakeTimers();
    const frames: (() => void)[] = [];
    vi.stubGlobal('requestAnimationFrame', (callback: () => void) => frames.push(callback));
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    let inFrame = false;
    const drawn: [number, boolean][] = [];
    const uploads: [number, number, boolean][] = [];
    const redraw = new BandedRedraw(
      (r) => drawn.push([r.row0, inFrame]),
      (r, done) => uploads.push([r.row0, r.row1, done]),
      () => ({ cols: 100, rows: 50 }),
      1000,
    );
    redraw.add({ col0: 0, row0: 0, col1: 99, row1: 49 });
    vi.advanceTimersToNextTimer();
    expect(drawn).toEqual([[0, false]]);
    vi.runAllTimers();
    expect(drawn).toEqual([0, 10, 20, 30, 40].map((row) => [row, false]));
    expect(uploads).toEqual([]);
    while (frames.length > 0) {
      inFrame = true;
      frames.shift()!();
      inFrame = false;
      vi.runAllTimers();
    }
    expect(drawn.length).toBe(5);
    expect(uploads).toEqual([[0, 49, true]]);
    expect(redraw.busy).toBe(false);
  });
});

describe('banded upload', () => {
  afterEach(() => vi.useRealTimers());

  // 10 columns, 100 rows: a band of 10 rows filled a frame, 2 rows uploaded at first.
  const slow = (k: number) => (k < 3 ? 16 : 150);
  it.each([
    ['frames that come quickly let the band double, up to twice the first', () => 16, [2, ...Array.from({ length: 24 }, () => 4), 2]],
    ['a slow frame halves it again, not under the first', slow, [2, 4, 4, ...Array.from({ length: 45 }, () => 2)]],
  ])('%s; every row goes up once, in order, done with the last', async (_, gap, sizes) => {
    vi.useFakeTimers();
    let t = 0;
    let k = 0;
    const uploads: [number, number, boolean][] = [];
    const redraw = new BandedRedraw(() => undefined, (r, done) => uploads.push([r.row0, r.row1, done]), () => ({ cols: 10, rows: 100 }), 100, 20, () => (t += gap(k++)));
    redraw.add({ col0: 0, row0: 0, col1: 9, row1: 99 });
    await vi.runAllTimersAsync();
    let row = 0;
    const expected = sizes.map((n, i) => {
      const band: [number, number, boolean] = [row, row + n - 1, i === sizes.length - 1];
      row += n;
      return band;
    });
    expect(uploads).toEqual(expected);
    expect(redraw.busy).toBe(false);
  });
});
