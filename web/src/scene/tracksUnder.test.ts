import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { keptTracksUnder } from './tracksUnder';
import type { ShownTracks } from './useVisibleTracks';

type Tracks = Record<string, TrackInstance>;
const record = (id: number, altitude: number) => ({ id, port_altitudes: { '1': altitude } }) as unknown as TrackInstance;
const shown = (tracks: Tracks): ShownTracks => ({ tracks, all: tracks, levels: [], hiddenIds: new Set() });
const replaced = (tracks: Tracks, changes: Record<string, TrackInstance | undefined>): Tracks => {
  const out = { ...tracks, ...changes } as Record<string, TrackInstance | undefined>;
  for (const [key, value] of Object.entries(changes)) if (value === undefined) delete out[key];
  return out as Tracks;
};

describe('the shown tracks as a part over some of them reads them', () => {
  it('keeps the map through pushes under none of its tracks, and reads every one of its tracks as the fresh map does', () => {
    const under = new Set(['1', '2']);
    const select = keptTracksUnder(under);
    let tracks: Tracks = { '1': record(1, 0), '2': record(2, 0), '3': record(3, 0), '4': record(4, 0) };
    const first = select(shown(tracks));
    expect(first).toBe(tracks);
    // [what the push changes, whether the part's map is kept]
    const pushes: [Record<string, TrackInstance | undefined>, boolean][] = [
      [{ '3': record(3, 7) }, true],
      [{ '5': record(5, 0) }, true],
      [{ '4': undefined }, true],
      [{ '2': record(2, 7) }, false],
      [{ '3': record(3, 9), '1': record(1, 9) }, false],
      [{ '1': undefined }, false],
      [{ '3': record(3, 1) }, true],
    ];
    let last = first;
    for (const [changes, kept] of pushes) {
      tracks = replaced(tracks, changes);
      const given = select(shown(tracks));
      expect(given === last).toBe(kept);
      // The same map when asked again for the same tracks.
      expect(select(shown(tracks))).toBe(given);
      for (const key of under) expect(given[key]).toBe(tracks[key]);
      last = given;
    }
  });

  it('takes the new map past the limit of changes it looks at', () => {
    const select = keptTracksUnder(new Set(['0']));
    const tracks: Tracks = { '0': record(0, 0) };
    select(shown(tracks));
    const many: Tracks = { ...tracks };
    for (let id = 1; id <= 300; id += 1) many[String(id)] = record(id, 0);
    expect(select(shown(many))).toBe(many);
  });
});
