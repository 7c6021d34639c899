// The selected set shared by the rails' looks and the halos.

import { describe, expect, it } from 'vitest';
import type { Selection } from '../stores/editStore';
import { selectedTrackSet } from './selectedTracks';

describe('selected track set', () => {
  it.each<[number[], Selection | null, number[]]>([
    [[3, 1, 2], null, [1, 2, 3]],
    [[], { type: 'track', id: 7 }, [7]],
    [[1, 2], { type: 'track', id: 2 }, [1, 2]],
    [[1, 2], { type: 'block', id: 9 }, [1, 2]],
  ])('of %j with %j holds %j', (ids, selection, expected) => {
    expect([...selectedTrackSet(ids, selection)].sort((a, b) => a - b)).toEqual(expected);
  });

  it('is one set for one list and selection, and a new one for a new list or selection', () => {
    const ids = [4, 5];
    const selection: Selection = { type: 'track', id: 6 };
    const set = selectedTrackSet(ids, null);
    expect(selectedTrackSet(ids, null)).toBe(set);
    expect(selectedTrackSet([4, 5], null)).not.toBe(set);
    const withTrack = selectedTrackSet(ids, selection);
    expect(withTrack).not.toBe(set);
    expect(withTrack.has(6)).toBe(true);
    expect(selectedTrackSet(ids, selection)).toBe(withTrack);
  });
});
