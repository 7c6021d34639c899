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
