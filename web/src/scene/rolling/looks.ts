// How a vehicle on the layout is drawn other than as it stands: faded when
// its position is lost, glowing when selected or under the pointer, a ghost
// while its train's composition is previewed, and the preview itself. Each
// look is made once: the batches tell looks apart by identity.

import { Color } from 'three';
import { COLORS, INTENSITY_HOVERED, INTENSITY_SELECTED, OPACITY_FADED } from '../units';
import type { Look } from './batches';
import { GHOST_OPACITY } from './stock';

const emissiveSelected = new Color(COLORS.SELECTION);
const emissiveHovered = new Color(COLORS.HIGHLIGHT);
const black = new Color(0, 0, 0);

/** How a vehicle glows: not, selected (its train or itself), under the pointer. */
const Glow = { None: 0, Selected: 1, Hovered: 2 } as const;
type Glow = (typeof Glow)[keyof typeof Glow];

/** The looks by opacity, then by glow. */
const looks = new Map<number, Look[]>();

function lookOf(opacity: number, glow: Glow): Look {
  let byGlow = looks.get(opacity);
  if (!byGlow) {
    byGlow = [Glow.None, Glow.Selected, Glow.Hovered].map((g) => ({
      opacity,
      emissive: g === Glow.Selected ? emissiveSelected : g === Glow.Hovered ? emissiveHovered : black,
      intensity: g === Glow.Selected ? INTENSITY_SELECTED : g === Glow.Hovered ? INTENSITY_HOVERED : 0,
      behind: false,
    }));
    looks.set(opacity, byGlow);
  }
  return byGlow[glow];
}

/** A ghost standing in the layout, see-through; a preview standing where it stands is drawn over it. */
export const GHOST_LOOKS: Record<'locomotive' | 'wagon', Look> = {
  locomotive: { opacity: GHOST_OPACITY.locomotive, emissive: black, intensity: 0, behind: true },
  wagon: { opacity: GHOST_OPACITY.wagon, emissive: black, intensity: 0, behind: true },
};

/** A vehicle of a composition's preview: solid, glowing as under the pointer. */
export const PREVIEW_LOOK = lookOf(1, Glow.Hovered);

/**
 * The look of a vehicle on the layout; null: as it stands. A ghost is neither
 * faded nor marked; a selected vehicle glows as selected, under the pointer or not.
 */
export function vehicleLook(kind: 'locomotive' | 'wagon', ghost: boolean, faded: boolean, selected: boolean, hovered: boolean): Look | null {
  if (ghost) return GHOST_LOOKS[kind];
  if (!faded && !selected && !hovered) return null;
  return lookOf(faded ? OPACITY_FADED : 1, selected ? Glow.Selected : hovered ? Glow.Hovered : Glow.None);
}
