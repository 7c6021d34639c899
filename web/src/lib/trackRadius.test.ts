import { describe, expect, it } from 'vitest';
import type { DefinitionPath, DefinitionPort } from '../bridge/types';
import { divergingPaths, pathRadius } from './trackRadius';

const port = (id: number, x: number, y: number, rotation: number): DefinitionPort => ({
  id,
  label: '',
  position: { x, y },
  rotation,
});
const path = (id: number, from_port: number, to_port: number): DefinitionPath => ({ id, from_port, to_port, length: 0 });

describe('path radius', () => {
  it.each([
    ['a left quarter circle', port(1, 0, 0, 180), port(2, 300, 300, 90), 300],
    ['a right quarter circle', port(1, 0, 0, 180), port(2, 300, -300, -90), 300],
    ['a 30° curve turned on the board', port(1, 0, 0, 90), port(2, -100 * (1 - Math.cos(Math.PI / 6)), -100 * Math.sin(Math.PI / 6), 240), 100],
    ['a straight', port(1, 0, 0, 180), port(2, 100, 0, 0), Infinity],
    ['an offset without a turn', port(1, 0, 0, 180), port(2, 100, 10, 0), 252.5],
    ['a turn just under half a degree, read by its offset', port(1, 0, 0, 180), port(2, 100, 0.5, 0.4), (100 * 100 + 0.25) / 2],
  ])('of %s', (_name, a, b, radius) => {
    const r = pathRadius(a, b);
    if (radius === Infinity) expect(r).toBe(Infinity);
    else expect(r).toBeCloseTo(radius, 6);
  });
});

describe('diverging paths', () => {
  const ports = {
    1: port(1, 0, 0, 180),
    2: port(2, 200, 0, 0),
    3: port(3, 500 * Math.sin(Math.PI / 12), 500 * (1 - Math.cos(Math.PI / 12)), 15),
    4: port(4, 498 * Math.sin(Math.PI / 12), 498 * (1 - Math.cos(Math.PI / 12)), 15),
    5: port(5, 1000 * Math.sin(Math.PI / 12), 1000 * (1 - Math.cos(Math.PI / 12)), 15),
  };

  it.each([
    ['a straight and a curve', [path(1, 1, 2), path(2, 1, 3)], [2]],
    ['a curved turnout', [path(1, 1, 5), path(2, 1, 3)], [2]],
    ['two radii within half a percent', [path(1, 1, 3), path(2, 1, 4)], []],
  ])('of a turnout with %s', (_name, paths, expected) => {
    expect(divergingPaths('Turnout', paths as DefinitionPath[], ports).map((p) => p.id)).toEqual(expected);
  });

  it('are none for a piece that is no turnout', () => {
    expect(divergingPaths('Fixed', [path(1, 1, 2), path(2, 1, 3)], ports)).toEqual([]);
  });
});
