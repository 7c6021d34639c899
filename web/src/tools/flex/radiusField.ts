// The plain rules of the radius field: the minimum radius of a scale, the
// radius presets of a flexible piece, typed decimals, the arrow-key steps, the
// extent unit kept between runs and the conversion of a typed extent when that
// unit changes. Lengths are millimetres unless the display unit is named.

import type { DefinitionPath, DefinitionPort, TrackDefinition } from '../../bridge/types';
import { fromDisplayLength, MM_PER_INCH, scaleFactor, type LengthDisplayUnit } from '../../lib/format';
import { pathRadius } from '../../lib/trackRadius';
import type { ExtentUnit } from './shape';

/** The project's minimum flexible radius when none is set, in prototype metres. */
export const DEFAULT_MIN_RADIUS_M = 30;

export const EXTENT_UNIT_KEY = 'ferrovanta-flex-extent-unit';

/** The minimum radius of a scale in model millimetres. */
export function minRadiusMm(minFlexRadiusM: number | null | undefined, scale: string | null | undefined): number {
  const metres = typeof minFlexRadiusM === 'number' && Number.isFinite(minFlexRadiusM) ? minFlexRadiusM : DEFAULT_MIN_RADIUS_M;
  return (metres * 1000) / scaleFactor(scale);
}

export interface RadiusPreset {
  /** A catalogue name such as "R2", or null for the project minimum and unnamed radii. */
  name: string | null;
  /** Translation key naming the entry, for the project minimum. */
  labelKey?: string;
  radius: number;
}

const NAME = /^R\d+[a-z]?$/;

/**
 * The project minimum, then one entry per radius (to 0.1 mm) of the fixed
 * single-path pieces of the flexible piece's vendor and scale, by radius.
 */
export function radiusPresets(
  flexible: Pick<TrackDefinition, 'vendor' | 'scale'>,
  catalogue: { definitions: Record<string, TrackDefinition>; paths: Record<string, DefinitionPath>; ports: Record<string, DefinitionPort> },
  minimum: number,
): RadiusPreset[] {
  const byRadius = new Map<number, RadiusPreset>();
  const definitions = Object.values(catalogue.definitions).sort((a, b) => a.id - b.id);
  for (const def of definitions) {
    if (def.vendor !== flexible.vendor || def.scale !== flexible.scale || def.track_type === 'Flexible' || def.paths.length !== 1) continue;
    const path = catalogue.paths[String(def.paths[0])];
    const from = path && catalogue.ports[String(path.from_port)];
    const to = path && catalogue.ports[String(path.to_port)];
    if (!from || !to) continue;
    const radius = Math.round(pathRadius(from, to) * 10) / 10;
    if (!Number.isFinite(radius) || radius <= 0) continue;
    const word = def.label.trim().split(/\s+/)[0] ?? '';
    const name = NAME.test(word) ? word : null;
    const known = byRadius.get(radius);
    if (!known) byRadius.set(radius, { name, radius });
    else if (known.name === null && name !== null) known.name = name;
  }
  const sorted = [...byRadius.values()].sort((a, b) => a.radius - b.radius);
  return [{ name: null, labelKey: 'track.flex_radius.project_minimum', radius: Math.round(minimum * 10) / 10 }, ...sorted];
}

/** A typed number with a point or a comma; null when empty or not a number. */
export function parseDecimal(text: string): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '' || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const value = Number(trimmed);
  return Number.isFinite(value) ? value : null;
}

/** The step of an arrow key on a length field, in the display unit. */
export function lengthStep(unit: LengthDisplayUnit, fine: boolean): number {
  if (unit === 'in') return fine ? 0.1 : 0.5;
  return fine ? 1 : 10;
}

const roundStep = (value: number) => Math.round(value * 1000) / 1000;

/**
 * The radius after an arrow key (display unit): from the typed value, else the
 * current tightest radius (rounded), else the limit; never below one step.
 */
export function stepRadius(
  typed: number | null,
  current: { tightest: number | null; limit: number },
  unit: LengthDisplayUnit,
  direction: 1 | -1,
  fine: boolean,
): number {
  const step = lengthStep(unit, fine);
  const toDisplay = (mm: number) => (unit === 'in' ? mm / MM_PER_INCH : mm);
  const decimals = unit === 'in' ? 10 : 1;
  const start = typed ?? Math.round(toDisplay(current.tightest ?? current.limit) * decimals) / decimals;
  return roundStep(Math.max(step, start + direction * step));
}

/** The extent after an arrow key: ± 5° (fine 1°), or by the length steps; never below zero. */
export function stepExtent(typed: number | null, extentUnit: ExtentUnit, unit: LengthDisplayUnit, direction: 1 | -1, fine: boolean): number {
  const step = extentUnit === 'deg' ? (fine ? 1 : 5) : lengthStep(unit, fine);
  return roundStep(Math.max(0, (typed ?? 0) + direction * step));
}

/** A typed extent converted through the radius when its unit changes (display units in, display units out). */
export function convertExtent(value: number, from: ExtentUnit, to: ExtentUnit, radiusMm: number, unit: LengthDisplayUnit): number {
  if (from === to || !(radiusMm > 0)) return value;
  if (from === 'deg') {
    const mm = (value * Math.PI * radiusMm) / 180;
    return unit === 'in' ? Math.round((mm / MM_PER_INCH) * 100) / 100 : Math.round(mm * 10) / 10;
  }
  const mm = fromDisplayLength(value, unit);
  return Math.round(((mm / radiusMm) * 180 * 10) / Math.PI) / 10;
}

export function readExtentUnit(storage: Pick<Storage, 'getItem'> | null): ExtentUnit {
  try {
    return storage?.getItem(EXTENT_UNIT_KEY) === 'length' ? 'length' : 'deg';
  } catch {
    return 'deg';
  }
}

export function writeExtentUnit(storage: Pick<Storage, 'setItem'> | null, unit: ExtentUnit): void {
  try {
    storage?.setItem(EXTENT_UNIT_KEY, unit);
  } catch {
    // A full or locked storage only forgets the choice.
  }
}
