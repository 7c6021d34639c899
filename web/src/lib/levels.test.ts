import { describe, expect, it } from 'vitest';
import { formatGrade, isVisible, levelAtAltitude, levelStep, levelsToAdd, meanAltitude, nearestOtherLevel, rampGrade, sameAltitude, sortLevels, tooSteep, touches } from './levels';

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

describe('adding a level', () => {
  const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key);
  it.each([
    { name: 'empty HO inch project: ground, then level 1 at 4 in', levels: [], scale: 'HO' as const, unit: 'Inch' as const, expected: [{ name: 'levels.ground', altitude: 0 }, { name: 'levels.default_name{"n":1}', altitude: 101.6 }] },
    { name: 'N in mm with 0 and 60', levels: [level(1, 0), level(2, 60)], scale: 'N' as const, unit: 'Mm' as const, expected: [{ name: 'levels.default_name{"n":2}', altitude: 120 }] },
    { name: 'HO in mm with 0 and 100', levels: [level(1, 100), level(2, 0)], scale: 'HO' as const, unit: 'Mm' as const, expected: [{ name: 'levels.default_name{"n":2}', altitude: 200 }] },
    { name: 'Z in inches', levels: [level(1, 10)], scale: 'Z' as const, unit: 'Inch' as const, expected: [{ name: 'levels.default_name{"n":1}', altitude: 10 + 38.1 }] },
  ])('$name', ({ levels, scale, unit, expected }) => {
    const made = levelsToAdd(levels, scale, unit, t);
    expect(made.map((step) => step.name)).toEqual(expected.map((step) => step.name));
    made.forEach((step, index) => expect(step.altitude).toBeCloseTo(expected[index].altitude, 9));
  });
});

describe('deleting and choosing levels', () => {
  const levels = [level(1, 0), level(2, 100), level(3, 190), level(4, 260), level(5, 330)];
  it.each([
    { id: 1, expected: 2 },
    { id: 3, expected: 4 },
    { id: 2, expected: 3 },
    { id: 4, expected: 3, name: 'a tie: the lower' },
  ])('the level nearest to $id is $expected', ({ id, expected }) => expect(nearestOtherLevel(levels, id)?.id).toBe(expected));
  it('the only level has no other', () => expect(nearestOtherLevel([level(1, 0)], 1)).toBeNull());

  it.each([
    { altitude: 100, expected: 2 },
    { altitude: 100 + 9e-7, expected: 2 },
    { altitude: 100 + 2e-6, expected: undefined },
    { altitude: null, expected: undefined },
  ])('a height of $altitude preselects level $expected', ({ altitude, expected }) => expect(levelAtAltitude(levels, altitude)?.id).toBe(expected));
});

describe('ramp grade', () => {
  it.each([
    { name: 'rising', start: 0, end: 30, length: 1000, grade: 0.03, steep: false, max: undefined },
    { name: 'just over 3 %', start: 0, end: 30.0001, length: 1000, grade: 0.0300001, steep: true, max: undefined },
    { name: 'falling, steep', start: 50, end: 0, length: 1000, grade: -0.05, steep: true, max: 4 },
    { name: 'within a 6 % limit', start: 0, end: 50, length: 1000, grade: 0.05, steep: false, max: 6 },
  ])('$name', ({ start, end, length, grade, steep, max }) => {
    const value = rampGrade(start, end, length)!;
    expect(value).toBeCloseTo(grade, 9);
    expect(tooSteep(value, max)).toBe(steep);
  });
  it.each([
    { grade: 0.0531, language: 'en', text: '5.3 %' },
    { grade: -0.0531, language: 'fr', text: '-5,3 %' },
    { grade: 0, language: 'en', text: '0.0 %' },
    { grade: -0.00001, language: 'en', text: '0.0 %' },
  ])('grade $grade shows as "$text" ($language)', ({ grade, language, text }) => expect(formatGrade(grade, language)).toBe(text));
  it.each([0, 1e-9, Number.NaN])('no grade for a plan %f long', (length) => expect(rampGrade(0, 10, length)).toBeNull());
});
