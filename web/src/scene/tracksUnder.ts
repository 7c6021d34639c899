// The shown tracks as a part drawn over some of them reads them: the same map
// for as long as no track under the part changed, so that a push of a track
// under no block or sensor renders none of their strips.

import type { TrackInstance } from '../bridge/types';
import { changedKeys } from './trackDelta';
import type { ShownTracks } from './useVisibleTracks';

type Tracks = Record<string, TrackInstance>;

/** Beyond this many changed tracks the new map is taken without looking. */
const LIMIT = 256;

/**
 * A selector of the shown tracks for one part: the map it gave last while the
 * tracks changed since are none of `under`'s keys, else the new map. The map
 * kept holds the current record of every key under the part; other keys may
 * be out of date, and the part reads none of them. One per part and per
 * `under`: make a new one when `under` changes.
 */
export function keptTracksUnder(under: ReadonlySet<string>): (shown: ShownTracks) => Tracks {
  let given: Tracks | null = null;
  let seen: Tracks | null = null;
  return ({ tracks }) => {
    if (given !== null && seen !== null && tracks !== seen) {
      const changed = changedKeys(seen, tracks, LIMIT);
      if (changed !== null && !changed.some((key) => under.has(key))) {
        seen = tracks;
        return given;
      }
    }
    if (tracks !== seen) given = seen = tracks;
    return given!;
  };
}
