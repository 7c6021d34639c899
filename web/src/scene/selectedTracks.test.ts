// The selected set shared by the rails' looks and the halos.

import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import type { Selection } from '../stores/editStore';
import { keptSelectedRecords, selectedTrackSet } from './selectedTracks';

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

describe("the selected tracks' records", () => {
  const record = (id: number, x = 0) => ({ id, position: { x, y: 0 } }) as unknown as TrackInstance;
  it('are those a fresh reading gives, the same array while each of them is the same record', () => {
    const read = keptSelectedRecords([3, 1, 9]);
    let tracks: Record<string, TrackInstance | undefined> = { 1: record(1), 2: record(2), 3: record(3) };
    const fresh = () => [3, 1, 9].map((id) => tracks[id]).filter((t) => t !== undefined);
    let last = read(tracks);
    expect(last).toEqual(fresh());
    // [what is pushed, whether the array stays]
    const pushes: [Record<string, TrackInstance | undefined>, boolean][] = [
      [{ 2: record(2, 5) }, true],
      [{ 1: record(1, 5) }, false],
      [{ 9: record(9) }, false],
      [{ 4: record(4) }, true],
      [{ 3: undefined }, false],
      [{ 1: undefined, 9: undefined }, false],
    ];
    for (const [changes, kept] of pushes) {
      tracks = { ...tracks, ...changes };
      const now = read(tracks);
      expect(now).toEqual(fresh());
      expect(now === last, JSON.stringify(Object.keys(changes))).toBe(kept);
      last = now;
    }
    expect(last).toEqual([]);
    expect(keptSelectedRecords([])(tracks)).toEqual([]);
  });
});
