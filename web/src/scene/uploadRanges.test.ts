import { describe, expect, it } from 'vitest';
import { coalesceRanges } from './uploadRanges';

const ranged = (list: [number, number][]) => ({ updateRanges: list.map(([start, count]) => ({ start, count })) });
const pairs = (a: ReturnType<typeof ranged>) => a.updateRanges.map((r) => [r.start, r.count]);

describe('update ranges', () => {
  it.each([
    ['near ranges, in any order, fold into one that covers them', [[320, 16], [0, 16], [160, 16]], 200, [[0, 336]]],
    ['a range past the gap stays apart', [[0, 16], [1000, 16]], 200, [[0, 16], [1000, 16]]],
    ['a range inside another adds nothing', [[0, 100], [10, 5]], 0, [[0, 100]]],
    ['adjacent ranges fold with no gap', [[0, 10], [10, 10], [30, 5]], 0, [[0, 20], [30, 5]]],
  ] as const)('%s', (_, list, gap, want) => {
    const a = ranged(list.map(([s, c]) => [s, c] as [number, number]));
    coalesceRanges(a, gap);
    expect(pairs(a)).toEqual(want);
  });
});
