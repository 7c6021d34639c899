import { describe, expect, it } from 'vitest';
import type { StructureGroup, TrackLine } from '../../lib/structures';
import { applyLines, groupBuffers, linesUpdate, packDrawn, packGroups, sameGroup, unpackDrawn, unpackGroups } from './protocol';
import type { DrawnGroup } from './structureMeshes';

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
          { track: 7, covered: false, samples: [3, 4].map(sample) },
        ],
        height: 61.5,
        covered: true,
        auto: 'Piers',
        crossed: true,
        relief: 57.25,
      },
      // No segments: the next group's must not shift onto it.
      { key: 'bridge:9', kind: 'bridge', tracks: [9], segments: [], height: 20, covered: false, auto: 'Embankment', crossed: false, relief: 3 },
      { key: 'tunnel:3', kind: 'tunnel', tracks: [3], segments: [{ track: 3, covered: true, samples: [5, 6].map(sample) }], height: -40, covered: true, auto: 'Tunnel', crossed: true, relief: 42 },
    ];
    const packed = packGroups(groups);
    const moved = structuredClone(packed, { transfer: groupBuffers(packed) });
    expect(unpackGroups(moved)).toEqual(groups);
    // Those the page holds as they are go without their segments and come back as its own objects; one it lacks: nothing.
    const own = new Map([[groups[0].key, structuredClone(groups[0])], [groups[2].key, structuredClone(groups[2])]]);
    const few = packGroups(groups, (g) => own.has(g.key));
    expect(few.samples).toHaveLength(0);
    const back = unpackGroups(structuredClone(few, { transfer: groupBuffers(few) }), (key) => own.get(key))!;
    expect(back).toEqual(groups);
    expect(back[0]).toBe(own.get(groups[0].key));
    expect(unpackGroups(few, () => undefined)).toBeNull();
  });

  const group: StructureGroup = {
    key: 'bridge:1,2',
    kind: 'bridge',
    tracks: [1, 2],
    segments: [
      { track: 1, covered: false, samples: [{ x: 1, y: 2, z: 3, ground: -4 }, { x: 5, y: 6, z: 7, ground: -8 }] },
      { track: 2, covered: true, samples: [{ x: 9, y: 10, z: 11, ground: 12 }] },
    ],
    height: 20,
    covered: true,
    auto: 'Piers',
    crossed: false,
    relief: 15,
  };
  const changed = (change: (g: StructureGroup) => void) => {
    const g = structuredClone(group);
    change(g);
    return g;
  };
  it.each([
    ['a copy', changed(() => {}), true],
    ['another key', changed((g) => (g.key = 'bridge:1')), false],
    ['another automatic choice', changed((g) => (g.auto = 'Viaduct')), false],
    ['another height', changed((g) => (g.height = 20.0001)), false],
    ['another relief', changed((g) => (g.relief = 14)), false],
    ['crossed', changed((g) => (g.crossed = true)), false],
    ['another track', changed((g) => (g.tracks[1] = 3)), false],
    ["a segment's track", changed((g) => (g.segments[1].track = 3)), false],
    ['a segment covered', changed((g) => (g.segments[0].covered = true)), false],
    ['a sample less', changed((g) => g.segments[0].samples.pop()), false],
    ['a segment less', changed((g) => g.segments.pop()), false],
    ["a sample's x", changed((g) => (g.segments[0].samples[1].x = 5.5)), false],
    ["a sample's z", changed((g) => (g.segments[1].samples[0].z = 0)), false],
    ["a sample's ground alone", changed((g) => (g.segments[0].samples[0].ground = -4.25)), false],
  ])('%s is the same group: %s', (_name, other, same) => {
    expect(sameGroup(group, other)).toBe(same);
    expect(sameGroup(undefined, other)).toBe(false);
  });
});

describe('drawings sent from the worker', () => {
  const outline = (k: number, n: number) => Float64Array.from({ length: 3 * n }, (_, i) => k * 100 + i / 4);
  const drawn: DrawnGroup[] = [
    { choices: ['Embankment', 'Piers'], outlines: [outline(1, 4), outline(2, 3)], draws: true },
    { choices: ['Tunnel'], outlines: [outline(3, 5)], draws: true },
    { choices: ['None'], outlines: [], draws: false },
    { choices: ['Viaduct'], outlines: [outline(4, 0), outline(5, 2)], draws: true },
    { choices: ['Cutting'], outlines: [outline(6, 6)], draws: false },
  ];
  // Which groups the baseline had as they are (sent without outlines).
  const cases: [string, boolean[]][] = [
    ['every group new', [false, false, false, false, false]],
    ['some kept, between new ones', [false, true, false, false, true]],
    ['every group kept', [true, true, true, true, true]],
  ];
  it.each(cases)('come back with the same outlines after the move a worker makes: %s', (_, kept) => {
    const packed = packDrawn(drawn, kept);
    const moved = structuredClone(packed, { transfer: [packed.ends.buffer, packed.points.buffer] });
    // What the page had before the outlines were packed: the groups kept without theirs.
    const expected = drawn.map((g, k) => ({ ...g, outlines: kept[k] ? null : g.outlines }));
    expect(unpackDrawn(moved)).toEqual(expected);
  });
});

describe('track lines sent to the worker', () => {
  const line = (track: number, z = 0): TrackLine => ({ track, points: Float64Array.from([track, 0, z, track + 5, 1, z]) });
  const sent = [1, 2, 3, 4, 5, 6].map((t) => line(t));
  const [a, b, c, d, e, f] = sent;
  const raised = (t: number) => line(t, 7);
  // The new list, and the tracks whose lines are packed to get there.
  const cases: [string, TrackLine[], number[]][] = [
    ['one line changed', [a, b, raised(3), d, e, f], [3]],
    ['lines apart changed, the rest left out', [raised(1), b, c, raised(4), raised(5), f], [1, 4, 5]],
    ['a line inserted', [a, b, line(9), c, d, e, f], [9]],
    ['lines removed', [a, e, f], []],
    ['one removed and one changed', [a, raised(2), c, e, f], [2, 3]],
    ['everything new', [line(7), line(8)], [7, 8]],
  ];
  it.each(cases)('%s: the worker ends with the new lines, sent only what differs', (_, lines, packed) => {
    const update = linesUpdate(sent, lines)!;
    const moved = structuredClone(update, { transfer: [update.packed.points.buffer] });
    expect([...moved.packed.tracks]).toEqual(packed);
    expect(applyLines([...sent], moved)).toEqual(lines);
  });

  it('sends everything the first time, and nothing for the same lines in a new list', () => {
    const first = linesUpdate(null, sent)!;
    expect(first.runs).toBeNull();
    expect(applyLines(null, first)).toEqual(sent);
    expect(linesUpdate(sent, [...sent])).toBeNull();
    expect(() => applyLines(null, linesUpdate(sent, [raised(1), b, c, d, e, f])!)).toThrow();
  });
});
