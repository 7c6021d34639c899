// The look of each rail and sleeper box: what the user picked, hovers or
// switched shows on the track itself, the rest keeps the brass and the
// theme's sleeper colour. Each box carries its own glow (emissive colour
// times intensity), so a turnout's active path glows in the highlight colour
// while the rails beside it keep their brass glow.

import { Color } from 'three';
import { sleeperColor } from './geometry/rails';
import type { InstanceLook } from './trackInstances';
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
  if (selected) {
    const colour = activeTurnoutPath ? COLORS.HIGHLIGHT : trackSelectionColor(colouring.dark);
    return { colour, emissive: colour, intensity: INTENSITY_SELECTED };
  }
  const emissive = activeTurnoutPath ? COLORS.HIGHLIGHT : COLORS.RAIL_BRASS_EMISSIVE;
  if (colouring.hovered === trackId) {
    return { colour: COLORS.HIGHLIGHT, emissive: mixColor(emissive, COLORS.HIGHLIGHT, 0.5), intensity: INTENSITY_HOVERED };
  }
  return { colour: activeTurnoutPath ? COLORS.HIGHLIGHT : COLORS.RAIL_BRASS, emissive, intensity: RAIL_INTENSITY };
}

/** `boxLook` as the linear numbers the instance buffers hold: colour, then glow; each look converted once. */
export function instanceLook(colouring: () => TrackColouring): InstanceLook {
  const cache = new Map<string, readonly number[]>();
  return (trackId, pathId, material, tinted) => {
    const look = boxLook(colouring(), trackId, pathId, material, tinted);
    const key = `${look.colour}:${look.emissive}:${look.intensity}`;
    let values = cache.get(key);
    if (!values) {
      const c = new Color(look.colour);
      const e = new Color(look.emissive).multiplyScalar(look.intensity);
      values = [c.r, c.g, c.b, e.r, e.g, e.b];
      cache.set(key, values);
    }
    return values;
  };
}
