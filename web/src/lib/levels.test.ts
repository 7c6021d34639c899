import { describe, expect, it } from 'vitest';
import { isVisible, levelStep, meanAltitude, sameAltitude, sortLevels, touches } from './levels';

const level = (id: number, altitude: number) => ({ id, name: `L${id}`, altitude });

describe('levels', () => {
  it.each([
    [-0.6, false],
    [-0.5, true],
    [20, true],
    [40.5, true],
    [41, false],
  ])('a track with ports at 0 and 40 mm touches a level at %f: %s', (altitude, expected) => {
    expect(touches([0, 40], altitude)).toBe(expected);
  });

  it('gives a track without ports no level and a mean of 0', () => {
    expect(touches([], 0)).toBe(false);
    expect(meanAltitude([])).toBe(0);
    expect(meanAltitude([0, 40, 20])).toBe(20);
    expect(sameAltitude(10, 10.5)).toBe(true);
    expect(sameAltitude(10, 10.6)).toBe(false);
  });

  it.each([
    ['nothing is hidden', [0, 0], [], true],
    ['the only level it touches is hidden', [0, 0], [1], false],
    ['it lies between levels', [50, 50], [1, 2], true],
    ['one of the two levels it touches is hidden', [0, 100], [1], true],
    ['both levels it touches are hidden', [0, 100], [1, 2], false],
    ['another level is hidden', [100, 100], [1], true],
  ])('a track is visible or not when %s', (_name, altitudes, hidden, visible) => {
    const levels = [level(1, 0), level(2, 100)];
    expect(isVisible(altitudes as number[], levels, new Set(hidden as number[]))).toBe(visible);
  });

  it('sorts by altitude, then id, and steps by scale and unit', () => {
    expect(sortLevels([level(3, 100), level(2, 0), level(1, 100)]).map((l) => l.id)).toEqual([2, 1, 3]);
    expect(levelStep('HO', 'Mm')).toBe(100);
    expect(levelStep('N', 'M')).toBe(60);
    expect(levelStep('Z', 'Mm')).toBe(40);
    expect(levelStep('N', 'Inch')).toBeCloseTo(63.5, 12);
    expect(levelStep('HO', 'Inch')).toBeCloseTo(101.6, 12);
    expect(levelStep(null, 'Mm')).toBe(100);
  });
});
