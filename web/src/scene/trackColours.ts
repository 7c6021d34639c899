// The colour of each rail and sleeper box: what the user picked, hovers or
// switched shows on the track itself, the rest keeps the brass and the
// theme's sleeper colour.

import { Color } from 'three';
import { sleeperColor } from './geometry/rails';
import type { InstanceColour } from './trackInstances';
import { COLORS, mixColor, trackSelectionColor } from './units';

export interface TrackColouring {
  dark: boolean;
  selected: ReadonlySet<number>;
  hovered: number | null;
  /** Turnout track id → its active path: that path glows. */
  activeTurnoutPaths: ReadonlyMap<number, number>;
}

/** The hex colour of a box, before the renderer's linear conversion. */
export function boxColour(
  colouring: TrackColouring,
  trackId: number,
  pathId: number,
  material: 'rail' | 'sleeper',
  tinted: boolean,
): string {
  const selected = colouring.selected.has(trackId);
  if (material === 'sleeper') {
    const base = sleeperColor(colouring.dark, tinted);
    return selected ? mixColor(base, trackSelectionColor(colouring.dark), 0.6) : base;
  }
  const activeTurnoutPath = colouring.activeTurnoutPaths.get(trackId) === pathId;
  if (selected) return activeTurnoutPath ? COLORS.HIGHLIGHT : trackSelectionColor(colouring.dark);
  if (colouring.hovered === trackId || activeTurnoutPath) return COLORS.HIGHLIGHT;
  return COLORS.RAIL_BRASS;
}

/** `boxColour` as the linear triples the instance buffers hold, each hex converted once. */
export function instanceColour(colouring: () => TrackColouring): InstanceColour {
  const cache = new Map<string, readonly [number, number, number]>();
  return (trackId, pathId, material, tinted) => {
    const hex = boxColour(colouring(), trackId, pathId, material, tinted);
    let rgb = cache.get(hex);
    if (!rgb) {
      const c = new Color(hex);
      rgb = [c.r, c.g, c.b];
      cache.set(hex, rgb);
    }
    return rgb;
  };
}
