import { describe, expect, it } from 'vitest';
import type { StructureGroup } from '../../lib/structures';
import { packGroups, unpackGroups } from './protocol';

describe('groups sent from the worker', () => {
  it('come back as they were, every segment with its own samples, after the move a worker makes', () => {
    const sample = (k: number) => ({ x: 10.25 * k, y: -3.5 + k / 7, z: 60 + k / 3, ground: k % 2 ? -0.125 : 4 });
    const groups: StructureGroup[] = [
      {
        key: 'bridge:1,2',
        kind: 'bridge',
        tracks: [1, 2],
        segments: [
          { track: 1, covered: true, samples: [0, 1, 2].map(sample) },
          { track: 2, covered: false, samples: [] },
        ],
        height: 61.5,
        covered: true,
        auto: 'Piers',
        crossed: true,
        relief: 57.25,
      },
      { key: 'tunnel:3', kind: 'tunnel', tracks: [3], segments: [{ track: 3, covered: true, samples: [5, 6].map(sample) }], height: -40, covered: true, auto: 'Tunnel', crossed: true, relief: 42 },
    ];
    const packed = packGroups(groups);
    const moved = structuredClone(packed, { transfer: [packed.samples.buffer] });
    expect(unpackGroups(moved)).toEqual(groups);
  });
});
