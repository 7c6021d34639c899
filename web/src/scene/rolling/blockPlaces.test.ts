import { describe, expect, it } from 'vitest';
import { assignmentSide, blockMiddle, targetStretch, travelTargetSide } from './blockPlaces';

// Tracks 1 → 2 → 3. Every path runs from port 10 to port 20; track 1 is
// entered at its port 20 (driven backwards), track 3 left by its port 20.
const path = { from_port: 10, to_port: 20 };
const block = { from: { track: 1, port: 20 }, to: { track: 3, port: 20 } };
const single = { from: { track: 5, port: 10 }, to: { track: 5, port: 20 } };

describe('assigning by block half', () => {
  it.each([
    // track, fraction from the path's from-port, side
    [1, 0.9, 'Start'],
    [1, 0.6, 'Start'],
    [1, 0.4, 'End'],
    [2, 0.2, 'Start'],
    [2, 0.7, 'End'],
    [3, 0.8, 'End'],
    [3, 0.3, 'Start'],
  ] as const)('track %d at %d: %s', (track, fraction, side) => {
    expect(assignmentSide(block, track, fraction, path)).toBe(side);
  });

  it('measures a block of one track from its start port', () => {
    expect(assignmentSide(single, 5, 0.3, path)).toBe('Start');
    expect(assignmentSide(single, 5, 0.7, path)).toBe('End');
  });
});

describe('travel target sides', () => {
  it.each([
    // block, track, fraction, side
    [single, 5, 0.2, 'Start'],
    [single, 5, 0.5, 'Any'],
    [single, 5, 0.8, 'End'],
    [block, 1, 0.8, 'Start'],
    [block, 1, 0.2, 'Any'],
    [block, 2, 0.1, 'Any'],
    [block, 3, 0.9, 'End'],
    [block, 3, 0.1, 'Any'],
  ] as const)('%j track %d at %d: %s', (b, track, fraction, side) => {
    expect(travelTargetSide(b, track, fraction, path)).toBe(side);
  });

  it.each([
    [single, 5, 'Start', [0, 1 / 3]],
    [single, 5, 'End', [2 / 3, 1]],
    [block, 1, 'Start', [0.5, 1]],
    [block, 3, 'End', [0.5, 1]],
    [block, 2, 'Any', [0, 1]],
  ] as const)('%j track %d lights %s', (b, track, side, stretch) => {
    const [from, to] = targetStretch(b, track, side, path);
    expect(from).toBeCloseTo(stretch[0], 9);
    expect(to).toBeCloseTo(stretch[1], 9);
  });
});

describe('block middle', () => {
  it('lies half way along the path, in each leg\'s own direction', () => {
    const legs = [
      { track: 1, path: 7, reversed: true, length: 100 },
      { track: 2, path: 7, reversed: false, length: 40 },
      { track: 3, path: 7, reversed: false, length: 160 },
    ];
    // 300 mm: the middle is 10 mm into the third leg.
    expect(blockMiddle(legs)).toEqual({ track_id: 3, path_id: 7, abscissa: 10 });
    // 200 mm: 100 mm into a leg driven backwards is its from-port end.
    expect(blockMiddle([legs[0], { track: 4, path: 7, reversed: false, length: 100 }])).toEqual({ track_id: 1, path_id: 7, abscissa: 0 });
    expect(blockMiddle([{ track: 1, path: 7, reversed: true, length: 100 }])).toEqual({ track_id: 1, path_id: 7, abscissa: 50 });
    expect(blockMiddle([])).toBeNull();
  });
});
