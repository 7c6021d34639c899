// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { admitOutlines } from './StructuresLayer';

const keys = (n: number, prefix = 'g') => Array.from({ length: n }, (_, k) => `${prefix}${k}/0`);

/** Admits frame after frame until nothing changes: the sets mounted, in order. */
function frames(start: ReadonlySet<string>, wanted: string[], slice: number): Set<string>[] {
  const out: Set<string>[] = [];
  let mounted = new Set(start);
  for (let k = 0; k < 100; k += 1) {
    const next = admitOutlines(mounted, wanted, slice);
    out.push(next);
    if (next.size === mounted.size && [...next].every((key) => mounted.has(key))) break;
    mounted = next;
  }
  return out;
}

describe('outlines mounted a slice a frame', () => {
  it.each([
    ['a new relief’s many lines', 0, 132, 32, 5],
    ['fewer than a slice', 0, 7, 32, 1],
    ['exactly two slices', 0, 64, 32, 2],
    ['lines added to those mounted', 40, 100, 32, 2],
  ])('reach every wanted line, in order, no more than a slice new at a time: %s', (_, before, after, slice, steps) => {
    const wanted = keys(after);
    const seq = frames(new Set(keys(before)), wanted, slice);
    let prev = new Set(keys(before));
    for (const mounted of seq) {
      const fresh = [...mounted].filter((key) => !prev.has(key));
      expect(fresh.length).toBeLessThanOrEqual(slice);
      // What is mounted is always a run from the start of the wanted lines: the first made are drawn first.
      expect([...mounted]).toEqual(wanted.slice(0, mounted.size));
      prev = mounted;
    }
    expect(seq.findIndex((m) => m.size === wanted.length) + 1).toBe(steps);
    expect([...seq[seq.length - 1]]).toEqual(wanted);
  });

  it('follows changes while lines are still coming: gone at once, kept ones stay, new ones in the next slices', () => {
    let mounted = admitOutlines(new Set(), keys(10), 4);
    expect([...mounted]).toEqual(keys(4));
    // A new selection drops two mounted lines and one still waiting, and brings others.
    const wanted = [...keys(10).filter((key) => !['g1/0', 'g3/0', 'g6/0'].includes(key)), ...keys(3, 'h')];
    mounted = admitOutlines(mounted, wanted, 4);
    expect([...mounted]).toEqual(['g0/0', 'g2/0', 'g4/0', 'g5/0', 'g7/0', 'g8/0']);
    const last = frames(mounted, wanted, 4).at(-1)!;
    expect([...last]).toEqual(wanted);
    // Nothing wanted: all leave in one go.
    expect(admitOutlines(last, [], 4).size).toBe(0);
  });
});
