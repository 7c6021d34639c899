import { describe, expect, it } from 'vitest';
import type { PortReference } from '../../bridge/types';
import { lastTubeEnd, routeLegs, routeTubeHeight } from './routes';
import { divergingSign, signOffset, trackSigns } from './signs';

// Three straights: 10 → 11 laid backwards → 12; port 1 is each path's from-port, port 2 its to-port.
const links: [PortReference, PortReference][] = [
  [{ track: 10, port: 2 }, { track: 11, port: 2 }],
  [{ track: 11, port: 1 }, { track: 12, port: 1 }],
];
const across = (p: PortReference): PortReference | null => {
  for (const [a, b] of links) {
    if (a.track === p.track && a.port === p.port) return b;
    if (b.track === p.track && b.port === p.port) return a;
  }
  return null;
};
const ends = (track: number) => (track === 99 ? null : { from_port: 1, to_port: 2 });
const pairs: [number, number][] = [
  [10, 1],
  [11, 1],
  [12, 1],
];

describe('route direction', () => {
  it('follows the connections, reversing a path entered at its to-port', () => {
    const legs = routeLegs({ track: 10, port: 1 }, pairs, ends, across);
    expect(legs.map((l) => l.reversed)).toEqual([false, true, false]);
  });

  it('drives the other way when the route comes on at the far end', () => {
    const legs = routeLegs({ track: 12, port: 2 }, [...pairs].reverse(), ends, across);
    expect(legs.map((l) => l.reversed)).toEqual([true, false, true]);
  });

  it('takes a path forward where the way onto it is unknown, and skips unknown paths', () => {
    const legs = routeLegs(null, [[10, 1], [99, 1], [11, 1]], ends, across);
    expect(legs).toEqual([
      { track: 10, path: 1, reversed: false },
      { track: 11, path: 1, reversed: false },
    ]);
  });
});

describe('route tubes', () => {
  it.each([
    [1, 0.8],
    [0.4, 0.5],
    [0.2, 0.5],
    [10, 0.98],
  ])('a last path %f units long is drawn to %f', (length, end) => {
    expect(lastTubeEnd(length)).toBeCloseTo(end, 12);
  });

  it('stacks the routes of a travel', () => {
    expect(routeTubeHeight(0)).toBeCloseTo(0.09, 12);
    expect(routeTubeHeight(2)).toBeCloseTo(0.15, 12);
  });
});

describe('speed-limit signs', () => {
  it.each([
    ['only the project speed', null, 300, { speed: 300, kind: 'project', note: null }],
    ['only the turnout limit', 200, null, { speed: 200, kind: 'turnout', note: null }],
    ['a turnout limit below the project', 200, 300, { speed: 200, kind: 'turnout', note: { kind: 'project', speed: 300 } }],
    ['equal limits', 300, 300, { speed: 300, kind: 'turnout', note: { kind: 'project', speed: 300 } }],
    ['a turnout limit above the project', 400, 300, { speed: 300, kind: 'project', note: { kind: 'turnout', speed: 400 } }],
    ['neither', null, null, null],
  ])('a diverging path with %s', (_name, own, project, sign) => {
    expect(divergingSign(own, project)).toEqual(sign);
  });

  it('places the track sign above the label point and block signs below it', () => {
    expect(signOffset(null)).toBeCloseTo(0.14, 12);
    expect(signOffset(0)).toBeCloseTo(-0.14, 12);
    expect(signOffset(1)).toBeCloseTo(-0.28, 12);
  });
});

describe('the signs of a track', () => {
  const limits = { tracks: { 4: 250 }, blocks: { 9: 200, 3: 150, 5: 0 }, diverging: { 4: 120 } };

  it('gives its own sign, its blocks in order below it, and one per diverging path', () => {
    const signs = trackSigns(4, limits, [9, 5, 3], [2, 3], 300);
    expect(signs.map((s) => s.testId)).toEqual([
      'speed-limit-track-4',
      'speed-limit-block-3',
      'speed-limit-block-9',
      'speed-limit-diverging-4-2',
      'speed-limit-diverging-4-3',
    ]);
    expect(signs.map((s) => (s.anchor.kind === 'label' ? s.anchor.dy : s.anchor.fraction))).toEqual(
      [0.14, -0.14, -0.28, 0.7, 0.7].map((v) => expect.closeTo(v, 12)),
    );
    expect(signs[3]).toMatchObject({ kind: 'turnout', speed: 120, note: { kind: 'project', speed: 300 } });
  });

  it('gives none where nothing is limited', () => {
    expect(trackSigns(7, limits, [], [1], null)).toEqual([]);
    expect(trackSigns(7, {}, [], [], 300)).toEqual([]);
  });
});
