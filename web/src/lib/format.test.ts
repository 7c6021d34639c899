import { describe, expect, it } from 'vitest';
import {
  defaultAutoSpeedMms,
  formatLength,
  formatNumber,
  fromDisplayLength,
  fromDisplaySpeed,
  lengthUnit,
  parseTypedSpeed,
  realSpeedLabel,
  realSpeedUnit,
  speedUnit,
  toDisplayLength,
  toDisplaySpeed,
} from './format';

describe('lengths', () => {
  it.each<[number, 'mm' | 'in', number | undefined, number]>([
    [1234.4, 'mm', undefined, 1234],
    [1234.5, 'mm', undefined, 1235],
    [25.4, 'in', undefined, 1],
    [100, 'in', undefined, 3.94],
    [100, 'in', 1, 3.9],
    [12.345, 'mm', 2, 12.35],
    [-0.2, 'mm', undefined, 0],
    [-0.001, 'in', undefined, 0],
  ])('%d mm in %s (%s decimals) is %d', (mm, unit, decimals, expected) => {
    const shown = toDisplayLength(mm, unit, decimals);
    expect(shown).toBe(expected);
    expect(Object.is(shown, -0)).toBe(false);
  });

  it.each<[number, 'mm' | 'in', string, string]>([
    [1234.4, 'mm', 'en', '1234 mm'],
    [12345.6, 'mm', 'fr', '12346 mm'],
    [1234.4, 'in', 'en', '48.6 in'],
    [1234.4, 'in', 'fr', '48,6 in'],
    [25.4, 'in', 'en', '1 in'],
    [-0.3, 'mm', 'en', '0 mm'],
  ])('%d mm with its unit %s in %s is "%s"', (mm, unit, language, expected) => {
    expect(formatLength(mm, unit, language)).toBe(expected);
  });

  it('formats without grouping, in the page language', () => {
    expect(formatNumber(1234567.891, 2, 'en')).toBe('1234567.89');
    expect(formatNumber(1234567.891, 2, 'fr')).toBe('1234567,89');
    expect(formatNumber(-0.004, 2, 'en')).toBe('0');
  });

  it('follows the project unit and converts typed inches back', () => {
    expect(lengthUnit({ unit: 'Inch', scale: 'HO' })).toBe('in');
    expect(lengthUnit({ unit: 'M', scale: 'HO' })).toBe('mm');
    expect(lengthUnit(null)).toBe('mm');
    expect(fromDisplayLength(2, 'in')).toBeCloseTo(50.8);
    expect(fromDisplayLength(2, 'mm')).toBe(2);
  });
});

describe('speeds', () => {
  it.each<[number, 'KmH' | 'MpH' | 'Percent' | 'MmS', Record<string, unknown>, number]>([
    [100, 'KmH', { scale: 'HO' }, 31.32],
    [100, 'KmH', { scale: 'N' }, 57.6],
    [100, 'KmH', { scale: 'Z' }, 79.2],
    [100, 'KmH', { scale: 'O' }, 31.32],
    [100, 'MpH', { scale: 'HO' }, 31.32 / 1.609],
    [50, 'Percent', { maxSpeedMms: 250 }, 20],
    [50, 'Percent', {}, 25],
    [50, 'Percent', { maxSpeedMms: 0 }, 25],
    [-100, 'KmH', { scale: 'HO' }, -31.32],
    [0.09, 'KmH', { scale: 'HO' }, 0],
    [-0.09, 'MmS', {}, 0],
    [42, 'MmS', {}, 42],
  ])('%d mm/s in %s %o is %d', (mms, unit, context, expected) => {
    expect(toDisplaySpeed(mms, unit, context)).toBeCloseTo(expected, 6);
  });

  it.each<[number, 'KmH' | 'MpH' | 'Percent' | 'MmS', Record<string, unknown>]>([
    [100, 'KmH', { scale: 'HO' }],
    [-75, 'MpH', { scale: 'N' }],
    [80, 'Percent', { maxSpeedMms: 300 }],
    [12.5, 'MmS', {}],
  ])('converts %d mm/s in %s back', (mms, unit, context) => {
    expect(fromDisplaySpeed(toDisplaySpeed(mms, unit, context), unit, context)).toBeCloseTo(mms, 9);
  });

  it('reads a tiny typed speed as 0', () => {
    expect(fromDisplaySpeed(0.009, 'KmH', { scale: 'HO' })).toBe(0);
    expect(fromDisplaySpeed(-0.009, 'Percent')).toBe(0);
  });

  it.each<[Record<string, unknown> | null, string, string]>([
    [{ unit: 'Mm', speed_unit: 'KmH' }, 'KmH', 'km/h'],
    [{ unit: 'Mm', speed_unit: 'MpH' }, 'MpH', 'mph'],
    [{ unit: 'Inch', speed_unit: 'Percent' }, 'MpH', 'mph'],
    [{ unit: 'Mm', speed_unit: 'SpeedSteps' }, 'KmH', 'km/h'],
    [null, 'KmH', 'km/h'],
  ])('typed real-world speeds for %o are in %s', (metadata, unit, label) => {
    const real = realSpeedUnit(metadata as never);
    expect(real).toBe(unit);
    expect(realSpeedLabel(real)).toBe(label);
  });

  it('takes the speed unit from the metadata, Percent by default', () => {
    expect(speedUnit(null)).toBe('Percent');
    expect(speedUnit({ unit: 'Mm', scale: 'HO', speed_unit: 'SpeedSteps' })).toBe('SpeedSteps');
    expect(speedUnit({ unit: 'Mm', scale: 'HO', speed_unit: 'Furlongs' })).toBe('MmS');
  });

  it.each<[string, number | null]>([
    ['60', 60],
    ['12,5', 12.5],
    [' 7.25 ', 7.25],
    ['.5', 0.5],
    ['0', null],
    ['-5', null],
    ['', null],
    ['abc', null],
    ['1e3', null],
    ['1,2,3', null],
  ])('typed speed "%s" reads as %s', (text, expected) => {
    expect(parseTypedSpeed(text)).toBe(expected);
  });

  it('sets the default automatic speed to 60 km/h at the scale', () => {
    expect(defaultAutoSpeedMms('HO')).toBeCloseTo(60 / 0.3132, 6);
    expect(toDisplaySpeed(defaultAutoSpeedMms('N'), 'KmH', { scale: 'N' })).toBeCloseTo(60, 9);
  });
});
