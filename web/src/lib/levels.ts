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

/** What adding a level creates, in order: the ground and level 1 when there is none, else one above the highest. */
export function levelsToAdd(
  levels: readonly Level[],
  scale: Scale | null | undefined,
  unit: LengthUnit | null | undefined,
  t: (key: string, params?: Record<string, unknown>) => string,
): { name: string; altitude: number }[] {
  const step = levelStep(scale, unit);
  if (levels.length === 0) {
    return [
      { name: t('levels.ground'), altitude: 0 },
      { name: t('levels.default_name', { n: 1 }), altitude: step },
    ];
  }
  const highest = Math.max(...levels.map((level) => level.altitude));
  return [{ name: t('levels.default_name', { n: levels.length }), altitude: highest + step }];
}

/** The other level nearest in altitude to `id` (the lower id on a tie), or null when there is no other. */
export function nearestOtherLevel(levels: readonly Level[], id: number): Level | null {
  const self = levels.find((level) => level.id === id);
  let best: Level | null = null;
  for (const level of sortLevels(levels)) {
    if (level.id === id) continue;
    const distance = Math.abs(level.altitude - (self?.altitude ?? 0));
    if (best === null || distance < Math.abs(best.altitude - (self?.altitude ?? 0)) - 1e-12) best = level;
  }
  return best;
}

/** The level at exactly this altitude (within 1e-6 mm), preselected in the height fields. */
export function levelAtAltitude(levels: readonly Level[], altitude: number | null): Level | null {
  if (altitude === null || !Number.isFinite(altitude)) return null;
  return sortLevels(levels).find((level) => Math.abs(level.altitude - altitude) <= 1e-6) ?? null;
}

export const DEFAULT_MAX_GRADE_PERCENT = 3;

/** The ramp's grade as a fraction; null for a plan without length. */
export function rampGrade(start: number, end: number, length: number): number | null {
  if (!(length > 1e-9) || !Number.isFinite(start) || !Number.isFinite(end)) return null;
  return (end - start) / length;
}

/** Steeper than the project's maximum (a percentage; 3 % when unset). */
export function tooSteep(grade: number, maxGradePercent: number | null | undefined): boolean {
  const max = typeof maxGradePercent === 'number' && Number.isFinite(maxGradePercent) ? maxGradePercent : DEFAULT_MAX_GRADE_PERCENT;
  return Math.abs(grade) > max / 100 + 1e-9;
}

const gradeFormats = new Map<string, Intl.NumberFormat>();

/** A grade (a fraction) as the layout shows grades: a percentage with one decimal. */
export function formatGrade(grade: number, language: string): string {
  let format = gradeFormats.get(language);
  if (!format) {
    format = new Intl.NumberFormat(language, { useGrouping: false, minimumFractionDigits: 1, maximumFractionDigits: 1 });
    gradeFormats.set(language, format);
  }
  const percent = Math.round(grade * 1000) / 10;
  return `${format.format(percent === 0 ? 0 : percent)} %`;
}
