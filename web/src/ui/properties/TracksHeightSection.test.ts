// The selection's order and plan key, shared by the panel's renders.

import { describe, expect, it } from 'vitest';
import { sortedSelection } from './TracksHeightSection';

describe('sorted selection', () => {
  it.each([
    [[3, 1, 2], [1, 2, 3]],
    [[10, 9, 100, 1], [1, 9, 10, 100]],
    [[7], [7]],
    [[], []],
  ])('%j is %j, keyed as the sorted ids joined', (ids, sorted) => {
    const selection = sortedSelection(ids);
    expect(selection.sorted).toEqual(sorted);
    expect(selection.key).toBe(sorted.join(','));
    expect(ids).not.toBe(selection.sorted);
  });

  it('is worked out once per list; a new list of the same tracks gets the same one', () => {
    const ids = [5, 4, 6];
    const first = sortedSelection(ids);
    expect(sortedSelection(ids)).toBe(first);
    expect(sortedSelection([6, 5, 4])).toBe(first);
    const other = sortedSelection([4, 5]);
    expect(other).not.toBe(first);
    expect(other.key).toBe('4,5');
  });
});
