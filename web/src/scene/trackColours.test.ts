import { describe, expect, it } from 'vitest';
import { boxColour, type TrackColouring } from './trackColours';
import { COLORS } from './units';

const colouring = (changes: Partial<TrackColouring> = {}): TrackColouring => ({
  dark: false,
  selected: new Set(),
  hovered: null,
  activeTurnoutPaths: new Map([[7, 2]]),
  ...changes,
});

describe('box colours', () => {
  it.each([
    ['a plain rail', colouring(), 1, 1, 'rail', COLORS.RAIL_BRASS],
    ["a turnout's active path", colouring(), 7, 2, 'rail', COLORS.HIGHLIGHT],
    ["a turnout's other path", colouring(), 7, 1, 'rail', COLORS.RAIL_BRASS],
    ['a hovered rail', colouring({ hovered: 1 }), 1, 1, 'rail', COLORS.HIGHLIGHT],
    ['a selected rail, light', colouring({ selected: new Set([1]), hovered: 1 }), 1, 1, 'rail', COLORS.TRACK_SELECTION_LIGHT],
    ['a selected rail, dark', colouring({ dark: true, selected: new Set([1]) }), 1, 1, 'rail', COLORS.TRACK_SELECTION_DARK],
    ['a selected active turnout path', colouring({ selected: new Set([7]) }), 7, 2, 'rail', COLORS.HIGHLIGHT],
    ['a sleeper, light', colouring(), 1, 1, 'sleeper', COLORS.SLEEPER],
    ['a sleeper, dark', colouring({ dark: true }), 1, 1, 'sleeper', COLORS.SLEEPER_DARK_MODE],
  ] as const)('%s', (_name, c, track, path, material, colour) => {
    expect(boxColour(c, track, path, material, false)).toBe(colour);
  });

  it('turns selected sleepers 60 % toward the selection colour', () => {
    // #2a2218 toward #ea580c.
    expect(boxColour(colouring({ selected: new Set([1]) }), 1, 1, 'sleeper', false)).toBe('#9d4211');
  });
});
