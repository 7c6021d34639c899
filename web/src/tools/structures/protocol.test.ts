import { describe, expect, it } from 'vitest';
import type { StructureGroup, TrackLine } from '../../lib/structures';
import { applyLines, groupBuffers, linesUpdate, packDrawn, packGroups, unpackDrawn, unpackGroups } from './protocol';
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
