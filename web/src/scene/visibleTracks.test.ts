import { describe, expect, it } from 'vitest';
import type { TrackDefinition, TrackInstance } from '../bridge/types';
import { levelsOf, visibleTracks } from './visibleTracks';

const definitions = {
  1: { id: 1, vendor: 'Generic', reference: 'S', label: 'S', track_type: 'Fixed', ports: [1, 2], paths: [1], scale: 'N', series: null },
} as Record<string, TrackDefinition>;
const track = (id: number, altitudes: Record<number, number>) =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 1, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 1, port_altitudes: altitudes }) as TrackInstance;

describe('visible tracks', () => {
  const tracks = { 1: track(1, {}), 2: track(2, { 1: 100, 2: 100 }), 3: track(3, { 2: 50 }), 4: track(4, { 1: 50, 2: 50 }) };
  const levels = levelsOf({ next_id: 2, entities: { 0: { id: 0, name: 'Ground', altitude: 0 }, 1: { id: 1, name: 'Upper', altitude: 100 }, 9: null } });

  it('hides the tracks whose every touched level is hidden, keeping the same records', () => {
    const shown = visibleTracks(tracks, { definitions }, levels, new Set([0]));
    expect(Object.keys(shown)).toEqual(['2', '4']);
    expect(shown[2]).toBe(tracks[2]);
    // Track 3 climbs from 0 to 50: it touches the ground level only, and goes with it.
    expect(visibleTracks(tracks, { definitions }, levels, new Set([1]))).toEqual({ 1: tracks[1], 3: tracks[3], 4: tracks[4] });
  });

  it('returns the map itself when no level is hidden', () => {
    expect(visibleTracks(tracks, { definitions }, levels, new Set())).toBe(tracks);
    expect(levelsOf(null)).toEqual([]);
  });
});
