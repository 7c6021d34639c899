import { describe, expect, it } from 'vitest';
import { groundPlacement, haloWidth, railsCastShadows, sensorStripRange, shadowMapSize, shadowSetup, unitsPerPixel } from './overlays';

describe('halo width', () => {
  it('measures a pixel for either camera', () => {
    expect(unitsPerPixel({ kind: 'orthographic', top: 10, bottom: -10, zoom: 2 }, 1000)).toBeCloseTo(0.01, 12);
    expect(unitsPerPixel({ kind: 'perspective', fov: 90, zoom: 1, distance: 10 }, 1000)).toBeCloseTo(0.02, 12);
    expect(unitsPerPixel({ kind: 'orthographic', top: 10, bottom: -10, zoom: 2 }, 0)).toBe(0);
  });

  it.each([
    ['near: 1.35 sleeper lengths', 0.001, 0.2025],
    ['at the crossover', 0.2025 / 8, 0.2025],
    ['far: 8 pixels', 0.05, 0.4],
  ])('is %s', (_name, pixel, width) => {
    expect(haloWidth(0.15, pixel)).toBeCloseTo(width, 12);
  });
});

describe('sensor strips', () => {
  it.each([
    ['in order', 20, 60, [0.2, 0.6]],
    ['reversed', 60, 20, [0.2, 0.6]],
    ['starting before the path', -10, 50, [0, 0.5]],
    ['running past its end', 80, 150, [0.8, 1]],
    ['wholly past its end', 120, 150, null],
    ['of no length', 30, 30, null],
    ['unreadable', Number.NaN, 30, null],
  ])('are held to a 100 mm path when %s', (_name, from, to, range) => {
    const got = sensorStripRange(from as number, to as number, 100);
    if (range === null) expect(got).toBeNull();
    else {
      expect(got![0]).toBeCloseTo((range as number[])[0], 12);
      expect(got![1]).toBeCloseTo((range as number[])[1], 12);
    }
  });
});

describe('shadows', () => {
  it.each([
    [0.1, 512],
    [6, 1024],
    [10, 1024],
    [10.1, 2048],
    [51, 4096],
  ])('a box of half size %f gets a %i map', (halfSize, size) => {
    expect(shadowMapSize(halfSize)).toBe(size);
  });

  it('covers the layout from the sun direction', () => {
    const setup = shadowSetup([
      { x: 0, y: 0, z: 0 },
      { x: 6, y: 8, z: 0 },
    ]);
    expect(setup.centre).toEqual({ x: 3, y: 4, z: 0 });
    expect(setup.halfSize).toBe(6);
    expect(setup.mapSize).toBe(1024);
    const d = { x: setup.light.x - 3, y: setup.light.y - 4, z: setup.light.z };
    expect(Math.hypot(d.x, d.y, d.z)).toBeCloseTo(16, 9);
    expect(d.y / d.x).toBeCloseTo(2, 9);
    expect(d.z / d.x).toBeCloseTo(8, 9);
    expect(setup.far).toBeCloseTo(32, 12);
    expect(shadowSetup([]).mapSize).toBe(512);
  });

  it.each([
    ['a lone piece', 1.2, true],
    ['a 1.5 m shelf', 10, true],
    ['a 4 m layout', 30, true],
    ['a 12 m club layout', 60, false],
    ['the 5,000-piece layout', 177, false],
  ])('rails on %s (half size %f) cast shadows: %s', (_name, halfSize, casts) => {
    expect(railsCastShadows(shadowSetup([{ x: 0, y: 0, z: 0 }, { x: 2 * (halfSize - 1), y: 0, z: 0 }]))).toBe(casts);
  });
});

describe('ground', () => {
  it.each([
    ['an empty view', [], 0, false, false],
    ['a layout on and above the ground', [0, 40], 0, false, false],
    ['a layout wholly below the ground', [-10, -20], -0.25, false, true],
    ['a layout above and below', [-10, 0], 0, true, false],
    ['altitudes within the tolerance of 0', [-0.5, -0.4], 0, false, false],
    ['one altitude within the tolerance, one deep', [-0.4, -20], 0, true, false],
  ])('with %s', (_name, altitudes, z, seeThrough, hide) => {
    const ground = groundPlacement(altitudes as number[]);
    expect(ground.z).toBeCloseTo(z as number, 12);
    expect(ground.seeThrough).toBe(seeThrough);
    expect(ground.hideGroundObjects).toBe(hide);
  });
});
