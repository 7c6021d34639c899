import { describe, expect, it } from 'vitest';
import { boxLook, lookIndex, lookPalette, LOOK_TINTED, type TrackColouring } from './trackColours';
import { COLORS } from './units';

const colouring = (changes: Partial<TrackColouring> = {}): TrackColouring => ({
  dark: false,
  selected: new Set(),
  hovered: null,
  activeTurnoutPaths: new Map([[7, 2]]),
  ...changes,
});

const { RAIL_BRASS, RAIL_BRASS_EMISSIVE, HIGHLIGHT, TRACK_SELECTION_LIGHT, TRACK_SELECTION_DARK, SLEEPER, SLEEPER_DARK_MODE } = COLORS;

describe('box looks', () => {
  it.each([
    ['a plain rail', colouring(), 1, 1, 'rail', [RAIL_BRASS, RAIL_BRASS_EMISSIVE, 0.6]],
    ["a turnout's active path glows", colouring(), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 0.6]],
    ["a turnout's other path", colouring(), 7, 1, 'rail', [RAIL_BRASS, RAIL_BRASS_EMISSIVE, 0.6]],
    // #857042 half way to #22d3ee.
    ['a hovered rail', colouring({ hovered: 1 }), 1, 1, 'rail', [HIGHLIGHT, '#54a298', 0.5]],
    ['a hovered active turnout path', colouring({ hovered: 7 }), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 0.5]],
    ['a selected rail, light', colouring({ selected: new Set([1]), hovered: 1 }), 1, 1, 'rail', [TRACK_SELECTION_LIGHT, TRACK_SELECTION_LIGHT, 1.2]],
    ['a selected rail, dark', colouring({ dark: true, selected: new Set([1]) }), 1, 1, 'rail', [TRACK_SELECTION_DARK, TRACK_SELECTION_DARK, 1.2]],
    ['a selected active turnout path', colouring({ selected: new Set([7]) }), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 1.2]],
    ['a sleeper, light', colouring(), 1, 1, 'sleeper', [SLEEPER, SLEEPER, 0]],
    ['a sleeper, dark', colouring({ dark: true }), 1, 1, 'sleeper', [SLEEPER_DARK_MODE, SLEEPER_DARK_MODE, 0.35]],
    // #2a2218 toward #ea580c.
    ['a selected sleeper, 60 % toward the selection', colouring({ selected: new Set([1]) }), 1, 1, 'sleeper', ['#9d4211', '#9d4211', 0.35]],
  ] as const)('%s', (_name, c, track, path, material, [colour, emissive, intensity]) => {
    expect(boxLook(c, track, path, material, false)).toEqual({ colour, emissive, intensity });
  });

  it('gives each look index its linear colour and its glow times the intensity, per theme', () => {
    const light = lookPalette(false, 'rail');
    const selected = lookIndex(true, true, false, false) * 3;
    // #ea580c in linear light, glowing at 1.2; hovering a selected rail changes nothing.
    expect([...light.colours.subarray(selected, selected + 3)].map((v) => v.toFixed(3))).toEqual(['0.823', '0.098', '0.004']);
    expect([...light.glows.subarray(selected, selected + 3)].map((v, k) => (v / light.colours[selected + k]).toFixed(3))).toEqual(['1.200', '1.200', '1.200']);
    const active = lookIndex(false, false, true, false) * 3;
    expect([...light.colours.subarray(active, active + 3)]).toEqual([...lookPalette(true, 'rail').colours.subarray(active, active + 3)]);
    const sleepers = lookPalette(false, 'sleeper');
    expect([...sleepers.glows.subarray(0, 3)]).toEqual([0, 0, 0]);
    // Tinted sleepers differ from plain ones; tinted rails do not.
    expect(sleepers.colours[LOOK_TINTED * 3]).not.toBe(sleepers.colours[0]);
    expect(light.colours[LOOK_TINTED * 3]).toBe(light.colours[0]);
  });
});
