// Display units. The mirror holds millimetres and millimetres per second; other
// units exist only on screen. Shared by actions and ui.

import type { ProjectMetadata } from '../bridge/types';

export const MM_PER_INCH = 25.4;
const KMH_PER_MPH = 1.609;
const DEFAULT_MAX_SPEED_MMS = 200;

export type LengthDisplayUnit = 'mm' | 'in';
export type SpeedUnit = 'Percent' | 'KmH' | 'MpH' | 'SpeedSteps' | 'MmS';
export type RealSpeedUnit = 'KmH' | 'MpH';

type Metadata = Pick<ProjectMetadata, 'unit' | 'speed_unit' | 'scale'> | null | undefined;

export function lengthUnit(metadata: Metadata): LengthDisplayUnit {
  return metadata?.unit === 'Inch' ? 'in' : 'mm';
}

function roundTo(value: number, decimals: number): number {
  const factor = 10 ** decimals;
  const rounded = Math.sign(value) * Math.round(Math.abs(value) * factor) / factor;
  // -0 would show with its sign.
  return rounded === 0 ? 0 : rounded;
}

// Making a formatter costs far more than using one, and lists format a value
// per card: one formatter per language and number of decimals.
const formatters = new Map<string, Intl.NumberFormat>();

/** A number in the page's language, without grouping, with at most `decimals` decimals. */
export function formatNumber(value: number, decimals: number, language: string): string {
  const key = `${language}|${decimals}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.NumberFormat(language, { useGrouping: false, maximumFractionDigits: decimals });
    formatters.set(key, formatter);
  }
  return formatter.format(roundTo(value, decimals));
}

export function defaultLengthDecimals(unit: LengthDisplayUnit): number {
  return unit === 'in' ? 2 : 0;
}

/** Millimetres in the display unit, rounded. */
export function toDisplayLength(mm: number, unit: LengthDisplayUnit, decimals = defaultLengthDecimals(unit)): number {
  return roundTo(unit === 'in' ? mm / MM_PER_INCH : mm, decimals);
}

/** A typed length back to millimetres. */
export function fromDisplayLength(value: number, unit: LengthDisplayUnit): number {
  return unit === 'in' ? value * MM_PER_INCH : value;
}

/** "1234 mm" or "48.6 in". */
export function formatLength(mm: number, unit: LengthDisplayUnit, language: string): string {
  const decimals = unit === 'in' ? 1 : 0;
  const value = unit === 'in' ? mm / MM_PER_INCH : mm;
  return `${formatNumber(value, decimals, language)} ${unit}`;
}

export function scaleFactor(scale: string | null | undefined): number {
  switch (scale) {
    case 'N':
      return 160;
    case 'Z':
      return 220;
    default:
      return 87;
  }
}

export function speedUnit(metadata: Metadata): SpeedUnit {
  const unit = metadata?.speed_unit ?? 'Percent';
  return unit === 'Percent' || unit === 'KmH' || unit === 'MpH' || unit === 'SpeedSteps' ? unit : 'MmS';
}

function effectiveMaxSpeed(maxSpeedMms: number | null | undefined): number {
  return typeof maxSpeedMms === 'number' && Number.isFinite(maxSpeedMms) && maxSpeedMms > 0
    ? maxSpeedMms
    : DEFAULT_MAX_SPEED_MMS;
}

export interface SpeedContext {
  scale?: string | null;
  /** The locomotive's maximum speed, for percentages. */
  maxSpeedMms?: number | null;
}

/** A model speed in a display unit (SpeedSteps needs the back end: see the speed actions). */
export function toDisplaySpeed(mms: number, unit: Exclude<SpeedUnit, 'SpeedSteps'>, context: SpeedContext = {}): number {
  if (Math.abs(mms) < 0.1) return 0;
  const kmh = mms * scaleFactor(context.scale) * 0.0036;
  switch (unit) {
    case 'KmH':
      return kmh;
    case 'MpH':
      return kmh / KMH_PER_MPH;
    case 'Percent':
      return (mms / effectiveMaxSpeed(context.maxSpeedMms)) * 100;
    default:
      return mms;
  }
}

/** A speed typed in a display unit back to model mm/s. */
export function fromDisplaySpeed(value: number, unit: Exclude<SpeedUnit, 'SpeedSteps'>, context: SpeedContext = {}): number {
  if (Math.abs(value) < 0.01) return 0;
  const perKmh = 1 / (scaleFactor(context.scale) * 0.0036);
  switch (unit) {
    case 'KmH':
      return value * perKmh;
    case 'MpH':
      return value * KMH_PER_MPH * perKmh;
    case 'Percent':
      return (value / 100) * effectiveMaxSpeed(context.maxSpeedMms);
    default:
      return value;
  }
}

/** The unit in which the user types real-world speeds. */
export function realSpeedUnit(metadata: Metadata): RealSpeedUnit {
  const unit = metadata?.speed_unit;
  if (unit === 'KmH' || unit === 'MpH') return unit;
  return metadata?.unit === 'Inch' ? 'MpH' : 'KmH';
}

export function realSpeedLabel(unit: RealSpeedUnit): string {
  return unit === 'MpH' ? 'mph' : 'km/h';
}

/** A typed speed: a comma counts as the decimal point; only positive numbers are accepted. */
export function parseTypedSpeed(text: string): number | null {
  const normalized = text.trim().replace(',', '.');
  if (!/^(\d+\.?\d*|\.\d+)$/.test(normalized)) return null;
  const value = Number(normalized);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** 60 km/h at the project's scale, in mm/s. */
export function defaultAutoSpeedMms(scale: string | null | undefined): number {
  return fromDisplaySpeed(60, 'KmH', { scale });
}
