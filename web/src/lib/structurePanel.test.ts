import { describe, expect, it } from 'vitest';
import type { StructureKind } from '../bridge/types';
import { structureSections, type SelectedGroup } from './structurePanel';

const bridge = (key: string, tracks: number[], auto: SelectedGroup['auto'] = 'Piers'): SelectedGroup => ({ key, kind: 'bridge', tracks, auto });
const tunnel = (key: string, tracks: number[], auto: SelectedGroup['auto'] = 'Tunnel'): SelectedGroup => ({ key, kind: 'tunnel', tracks, auto });

describe('structure panel sections', () => {
  it.each([
    ['one bridge, automatic', [bridge('bridge:1', [1])], [], [{ kind: 'bridge', count: 1, tracks: [1], value: 'Auto', autos: ['Piers'] }]],
    ['tracks that agree', [bridge('bridge:1,2', [1, 2])], [[1, 'Viaduct'], [2, 'Viaduct']], [{ value: 'Viaduct' }]],
    ['tracks that disagree', [bridge('bridge:1,2', [1, 2])], [[1, 'Viaduct']], [{ value: null }]],
    ['another kind’s choice reads as automatic', [tunnel('tunnel:3', [3])], [[3, 'Piers']], [{ kind: 'tunnel', value: 'Auto' }]],
    [
      'one section per kind, tracks distinct and sorted, automatic choices once each',
      [bridge('bridge:4', [4], 'Viaduct'), tunnel('tunnel:2,4', [4, 2]), bridge('bridge:4#2', [4], 'Viaduct'), bridge('bridge:1', [1], 'Embankment')],
      [],
      [
        { kind: 'bridge', count: 3, tracks: [1, 4], autos: ['Viaduct', 'Embankment'] },
        { kind: 'tunnel', count: 1, tracks: [2, 4], autos: ['Tunnel'] },
      ],
    ],
  ] as [string, SelectedGroup[], [number, StructureKind][], object[]][])('%s', (_, groups, stored, expected) => {
    const sections = structureSections(groups, new Map(stored));
    expect(sections).toHaveLength(expected.length);
    expected.forEach((e, i) => expect(sections[i]).toMatchObject(e));
  });
});
