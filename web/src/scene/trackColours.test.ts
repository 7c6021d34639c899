import { describe, expect, it } from 'vitest';
import { groundColours } from './geometry/styles';
import { boxLook, contrastRatio, lookIndex, lookPalette, LOOK_TINTED, type TrackColouring } from './trackColours';
import { COLORS, mixColor } from './units';

const colouring = (changes: Partial<TrackColouring> = {}): TrackColouring => ({
  dark: false,
  selected: new Set(),
  hovered: null,
  activeTurnoutPaths: new Map([[7, 2]]),
  ...changes,
});

const { RAIL_BRASS, RAIL_BRASS_EMISSIVE, RAIL_LIGHT_MODE, ACTIVE_PATH_LIGHT_MODE, HIGHLIGHT, TRACK_SELECTION_LIGHT, TRACK_SELECTION_DARK, SLEEPER, SLEEPER_DARK_MODE } = COLORS;
const dark = (changes: Partial<TrackColouring> = {}) => colouring({ dark: true, ...changes });

describe('box looks', () => {
  it.each([
    ['a plain rail', dark(), 1, 1, 'rail', [RAIL_BRASS, RAIL_BRASS_EMISSIVE, 0.6]],
    ["a turnout's active path glows", dark(), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 0.6]],
    ["a turnout's other path", dark(), 7, 1, 'rail', [RAIL_BRASS, RAIL_BRASS_EMISSIVE, 0.6]],
    // #857042 half way to #22d3ee.
    ['a hovered rail', dark({ hovered: 1 }), 1, 1, 'rail', [HIGHLIGHT, '#54a298', 0.5]],
    ['a hovered active turnout path', dark({ hovered: 7 }), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 0.5]],
    ['a plain rail, light: dark and without glow', colouring(), 1, 1, 'rail', [RAIL_LIGHT_MODE, RAIL_LIGHT_MODE, 0]],
    ["a turnout's active path, light", colouring(), 7, 2, 'rail', [ACTIVE_PATH_LIGHT_MODE, ACTIVE_PATH_LIGHT_MODE, 0]],
    ['a selected rail, light', colouring({ selected: new Set([1]), hovered: 1 }), 1, 1, 'rail', [TRACK_SELECTION_LIGHT, TRACK_SELECTION_LIGHT, 1.2]],
    ['a selected rail, dark', dark({ selected: new Set([1]) }), 1, 1, 'rail', [TRACK_SELECTION_DARK, TRACK_SELECTION_DARK, 1.2]],
    ['a selected active turnout path', dark({ selected: new Set([7]) }), 7, 2, 'rail', [HIGHLIGHT, HIGHLIGHT, 1.2]],
    ['a sleeper, light', colouring(), 1, 1, 'sleeper', [SLEEPER, SLEEPER, 0]],
    ['a sleeper, dark', dark(), 1, 1, 'sleeper', [SLEEPER_DARK_MODE, SLEEPER_DARK_MODE, 0.35]],
    // #817365 toward #ea580c.
    ['a selected sleeper, 60 % toward the selection', colouring({ selected: new Set([1]) }), 1, 1, 'sleeper', [mixColor(SLEEPER, TRACK_SELECTION_LIGHT, 0.6), mixColor(SLEEPER, TRACK_SELECTION_LIGHT, 0.6), 0.35]],
  ] as const)('%s', (_name, c, track, path, material, [colour, emissive, intensity]) => {
    expect(boxLook(c, track, path, material, false)).toEqual({ colour, emissive, intensity });
  });

  // What stands out from the ground in the dark theme stands out at least as
  // much on the light theme's pale ground: the rails, the sleepers and a
  // turnout's active path.
  it.each([
    ['rails', 1, 'rail'],
    ['sleepers', 1, 'sleeper'],
    ["a turnout's active path", 2, 'rail'],
  ] as const)("%s keep the dark theme's contrast with the ground in the light theme", (_name, path, material) => {
    const contrast = (isDark: boolean) => contrastRatio(boxLook(colouring({ dark: isDark }), 7, path, material, false).colour, groundColours(isDark).plane);
    expect(contrast(true)).toBeGreaterThan(2.5);
    expect(contrast(false)).toBeGreaterThanOrEqual(contrast(true));
  });

  it('measures contrast as the ratio of relative luminances', () => {
    expect(contrastRatio('#000000', '#ffffff')).toBeCloseTo(21, 6);
    expect(contrastRatio('#ffffff', '#ffffff')).toBe(1);
    // The same either way round; #767676 is the grey that just reaches 4.5 on white.
    expect(contrastRatio('#767676', '#ffffff')).toBeCloseTo(4.54, 2);
    expect(contrastRatio('#ffffff', '#767676')).toBe(contrastRatio('#767676', '#ffffff'));
  });

  it('gives each look index its linear colour and its glow times the intensity, per theme', () => {
    const light = lookPalette(false, 'rail');
    const selected = lookIndex(true, true, false, false) * 3;
    // #ea580c in linear light, glowing at 1.2; hovering a selected rail changes nothing.
    expect([...light.colours.subarray(selected, selected + 3)].map((v) => v.toFixed(3))).toEqual(['0.823', '0.098', '0.004']);
    expect([...light.glows.subarray(selected, selected + 3)].map((v, k) => (v / light.colours[selected + k]).toFixed(3))).toEqual(['1.200', '1.200', '1.200']);
    const active = lookIndex(false, false, true, false) * 3;
    expect([...light.colours.subarray(active, active + 3)]).not.toEqual([...lookPalette(true, 'rail').colours.subarray(active, active + 3)]);
    const sleepers = lookPalette(false, 'sleeper');
    expect([...sleepers.glows.subarray(0, 3)]).toEqual([0, 0, 0]);
    // Tinted sleepers differ from plain ones; tinted rails do not.
    expect(sleepers.colours[LOOK_TINTED * 3]).not.toBe(sleepers.colours[0]);
    expect(light.colours[LOOK_TINTED * 3]).toBe(light.colours[0]);
  });
});
