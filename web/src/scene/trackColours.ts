// The look of each rail and sleeper box: what the user picked, hovers or
// switched shows on the track itself, the rest keeps the brass and the
// theme's sleeper colour. Each box carries its own glow (emissive colour
// times intensity), so a turnout's active path glows in the highlight colour
// while the rails beside it keep their brass glow.

import { Color } from 'three';
import { sleeperColor } from './geometry/rails';
import { COLORS, INTENSITY_HOVERED, INTENSITY_SELECTED, mixColor, trackSelectionColor } from './units';

export interface TrackColouring {
  dark: boolean;
  selected: ReadonlySet<number>;
  hovered: number | null;
  /** Turnout track id → its active path: that path glows. */
  activeTurnoutPaths: ReadonlyMap<number, number>;
}

export interface BoxLook {
  colour: string;
  emissive: string;
  intensity: number;
}

/** Glow of rails that nothing singles out. */
export const RAIL_INTENSITY = 0.6;
/** Glow of sleepers when selected, and always in the dark theme. */
export const SLEEPER_INTENSITY = 0.35;

/** The hex colours and glow of a box, before the renderer's linear conversion. */
export function boxLook(
  colouring: TrackColouring,
  trackId: number,
  pathId: number,
  material: 'rail' | 'sleeper',
  tinted: boolean,
): BoxLook {
  const selected = colouring.selected.has(trackId);
  if (material === 'sleeper') {
    const base = sleeperColor(colouring.dark, tinted);
    const colour = selected ? mixColor(base, trackSelectionColor(colouring.dark), 0.6) : base;
    return { colour, emissive: colour, intensity: selected || colouring.dark ? SLEEPER_INTENSITY : 0 };
  }
  const activeTurnoutPath = colouring.activeTurnoutPaths.get(trackId) === pathId;
  const active = activeColour(colouring.dark);
  if (selected) {
    const colour = activeTurnoutPath ? active : trackSelectionColor(colouring.dark);
    return { colour, emissive: colour, intensity: INTENSITY_SELECTED };
  }
  const plain = colouring.dark ? { colour: COLORS.RAIL_BRASS, emissive: COLORS.RAIL_BRASS_EMISSIVE } : { colour: COLORS.RAIL_LIGHT_MODE, emissive: COLORS.RAIL_LIGHT_MODE };
  const emissive = activeTurnoutPath ? active : plain.emissive;
  if (colouring.hovered === trackId) {
    return { colour: COLORS.HIGHLIGHT, emissive: mixColor(emissive, COLORS.HIGHLIGHT, 0.5), intensity: INTENSITY_HOVERED };
  }
  // On the light ground a glow would only wash the dark rails out.
  return { colour: activeTurnoutPath ? active : plain.colour, emissive, intensity: colouring.dark ? RAIL_INTENSITY : 0 };
}

/**
 * The rails' surface. Brass shines in the dark theme; in the light one its
 * sheen under the stronger lights would lift the dark rails toward the pale
 * ground, so they are matt there.
 */
export function railFinish(dark: boolean): { metalness: number; roughness: number } {
  return dark ? { metalness: 0.4, roughness: 0.6 } : { metalness: 0, roughness: 1 };
}

/** The colour of a turnout's active path. */
export function activeColour(dark: boolean): string {
  return dark ? COLORS.HIGHLIGHT : COLORS.ACTIVE_PATH_LIGHT_MODE;
}

/** Relative luminance of an sRGB colour "#rrggbb", as the contrast rule of WCAG 2 defines it. */
export function luminance(hex: string): number {
  const c = new Color(hex);
  // Color keeps linear values: exactly the channels the rule works from.
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

/** Contrast ratio of two colours, 1 (none) to 21 (black on white). */
export function contrastRatio(a: string, b: string): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** Bits of a look index: what singles out a path's rails or sleepers. */
export const LOOK_TINTED = 1;
export const LOOK_ACTIVE_PATH = 2;
export const LOOK_HOVERED = 4;
export const LOOK_SELECTED = 8;
/** Look indices of a material: every combination of the bits. */
export const LOOK_COUNT = 16;

export type LookMaterial = 'rail' | 'sleeper';

/** The look index of a path's boxes. */
export function lookIndex(selected: boolean, hovered: boolean, activePath: boolean, tinted: boolean): number {
  return (selected ? LOOK_SELECTED : 0) | (hovered ? LOOK_HOVERED : 0) | (activePath ? LOOK_ACTIVE_PATH : 0) | (tinted ? LOOK_TINTED : 0);
}

/**
 * The linear colour and glow (emissive colour times intensity) of every look
 * index of a material in a theme, r, g, b each: what the shader looks the
 * index up in. A new theme changes these only, never a buffer.
 */
export function lookPalette(dark: boolean, material: LookMaterial): { colours: Float32Array; glows: Float32Array } {
  const colours = new Float32Array(LOOK_COUNT * 3);
  const glows = new Float32Array(LOOK_COUNT * 3);
  const colour = new Color();
  for (let index = 0; index < LOOK_COUNT; index += 1) {
    // A stand-in track 1 whose path 1 has the look's traits.
    const look = boxLook(
      {
        dark,
        selected: new Set(index & LOOK_SELECTED ? [1] : []),
        hovered: index & LOOK_HOVERED ? 1 : null,
        activeTurnoutPaths: new Map(index & LOOK_ACTIVE_PATH ? [[1, 1]] : []),
      },
      1,
      1,
      material,
      (index & LOOK_TINTED) !== 0,
    );
    colour.set(look.colour).toArray(colours, index * 3);
    colour.set(look.emissive).multiplyScalar(look.intensity).toArray(glows, index * 3);
  }
  return { colours, glows };
}
