// Which tracks belong to a level and which stay visible when levels are
// hidden. Levels are named heights; a track belongs to every level its port
// altitudes span, give or take half a millimetre.

import type { Scale, LengthUnit } from '../bridge/types';

/** Altitudes within this many millimetres of each other are the same height. */
export const LEVEL_TOLERANCE_MM = 0.5;

export interface Level {
  id: number;
  name: string;
  altitude: number;
}

export const sameAltitude = (a: number, b: number): boolean => Math.abs(a - b) <= LEVEL_TOLERANCE_MM;

/** Levels by altitude, then id. */
export function sortLevels<T extends Level>(levels: readonly T[]): T[] {
  return [...levels].sort((a, b) => a.altitude - b.altitude || a.id - b.id);
}

/** True when the level's altitude lies within the span of the port altitudes, widened by the tolerance. */
export function touches(portAltitudes: readonly number[], levelAltitude: number): boolean {
  if (portAltitudes.length === 0) return false;
  const low = Math.min(...portAltitudes);
  const high = Math.max(...portAltitudes);
  return levelAltitude >= low - LEVEL_TOLERANCE_MM && levelAltitude <= high + LEVEL_TOLERANCE_MM;
}

export function meanAltitude(portAltitudes: readonly number[]): number {
  if (portAltitudes.length === 0) return 0;
  return portAltitudes.reduce((sum, a) => sum + a, 0) / portAltitudes.length;
}

/**
 * A track stays visible unless every level it touches is hidden: a track
 * between levels, touching none, is always shown.
 */
export function isVisible(portAltitudes: readonly number[], levels: readonly Level[], hidden: ReadonlySet<number>): boolean {
  if (hidden.size === 0) return true;
  const touched = levels.filter((level) => touches(portAltitudes, level.altitude));
  return touched.length === 0 || touched.some((level) => !hidden.has(level.id));
}

/** A working level this close to 0 means "on the ground". */
export const isGroundAltitude = (altitude: number): boolean => Math.abs(altitude) <= LEVEL_TOLERANCE_MM;

/** Height between a new level and the highest one, in mm. */
export function levelStep(scale: Scale | null | undefined, unit: LengthUnit | null | undefined): number {
  const inches: Partial<Record<Scale, number>> = { HO: 4, N: 2.5, Z: 1.5 };
  const millimetres: Partial<Record<Scale, number>> = { HO: 100, N: 60, Z: 40 };
  if (!scale) return 100;
  if (unit === 'Inch') return inches[scale] !== undefined ? inches[scale]! * 25.4 : 100;
  return millimetres[scale] ?? 100;
}
