// Colours of scenery objects. Their texts come from the project file and
// other people's files and the back end never checks them, so only "#rgb"
// and "#rrggbb" are ever used; anything else is drawn in the kind's default.

import type { SceneryKind, TreeVariant } from '../../bridge/types';

const HEX = /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/;

export const TREE_COLOURS: Record<TreeVariant, string> = { Conifer: '#2f5a32', Deciduous: '#4a7a36', Poplar: '#56803a', Bush: '#4f7d3a' };
export const WATER_COLOUR = '#3f7f9c';
export const DEFAULT_ROAD_COLOUR = '#4b4f55';
export const DEFAULT_WALL_COLOUR = '#e8dcc4';
export const DEFAULT_ROOF_COLOUR = '#a0442c';

/** The colour text when it is "#rgb" or "#rrggbb" (as "#rrggbb", lower case), else the fallback. */
export function safeColour(text: unknown, fallback: string): string {
  if (typeof text !== 'string' || !HEX.test(text)) return fallback;
  const t = text.toLowerCase();
  return t.length === 4 ? `#${t[1]}${t[1]}${t[2]}${t[2]}${t[3]}${t[3]}` : t;
}

/** The colours an object is drawn in, each checked. */
export function kindColours(kind: SceneryKind): { main: string; roof?: string } {
  switch (kind.type) {
    case 'House':
      return { main: safeColour(kind.wall_color, DEFAULT_WALL_COLOUR), roof: safeColour(kind.roof_color, DEFAULT_ROOF_COLOUR) };
    case 'Tree':
      return { main: safeColour(kind.color, TREE_COLOURS[kind.variant] ?? TREE_COLOURS.Deciduous) };
    case 'Road':
      return { main: safeColour(kind.color, DEFAULT_ROAD_COLOUR) };
    case 'River':
    case 'Lake':
      return { main: safeColour(kind.color, WATER_COLOUR) };
    default:
      return { main: '#000000' };
  }
}

export type Rgb = [number, number, number];

/** A checked "#rrggbb" as 0..1 components (sRGB). */
export function rgbOf(colour: string): Rgb {
  const c = safeColour(colour, '#000000');
  return [parseInt(c.slice(1, 3), 16) / 255, parseInt(c.slice(3, 5), 16) / 255, parseInt(c.slice(5, 7), 16) / 255];
}

export function rgbToHsl([r, g, b]: Rgb): Rgb {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h / 6, s, l];
}

export function hslToRgb([h, s, l]: Rgb): Rgb {
  if (s === 0) return [l, l, l];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t: number) => {
    const u = t - Math.floor(t);
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
}
