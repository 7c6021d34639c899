import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../../bridge/types';
import type { BoardOutline } from '../../lib/baseboardCheck';
import { catalogue, curveSpec, straightSpec, track, tracksById, turnoutSpec } from './fixtures';
import { FreePortIndex, freePorts, pieceOf, type Piece } from './geometry';
import { alternatives, anchorContext, buildObstacleGrid, stepAlternative, suggest, type SuggestInput } from './suggest';

const infra = catalogue(
  straightSpec(1, '22203', 100, 10),
  turnoutSpec(2, '22215', 110, 200, 15, 20),
  curveSpec(3, '22221', 200, 30, 30, { label: 'Curve R2 30°' }),
  curveSpec(4, '22231', 250, 30, 40, { label: 'Curve R3 30°' }),
  curveSpec(5, '22222', 200.3, 15, 50, { label: 'Curve R2 15°' }),
  curveSpec(6, 'R2-7', 200, 7.5, 60, { label: 'Curve R2 7.5°' }),
  curveSpec(7, 'R2-45', 200, 45, 70, { label: 'Curve R2 45°' }),
  straightSpec(8, 'SL-100', 100, 80, { vendor: 'Peco', label: 'Straight R2' }),
);
const pieces = Object.keys(infra.definitions)
  .map((id) => pieceOf(Number(id), infra))
  .filter((p): p is Piece => p !== null);

function input(tracks: Record<string, TrackInstance>, anchor: { track: number; port: number }, fields: Partial<SuggestInput> = {}): SuggestInput {
  const free = new FreePortIndex(freePorts(tracks, infra, []));
  return {
    anchor: anchorContext(anchor, tracks, infra)!,
    free,
    pieces,
    counts: new Map(),
    lastDefId: null,
    query: '',
    preferredDefId: null,
    preferredPortId: null,
    obstacles: null,
    board: null,
    halfWidth: 7.5,
    ...fields,
  };
}

const summary = (list: ReturnType<typeof suggest>) => list.map((c) => [c.reference, c.ghostPortId, c.score, c.reason, c.warning]);

// A straight along +x from the origin; its free end at (100, 0).
const afterStraight = tracksById(track(1, 1, '22203', 0, 0, 0));

describe('suggestions', () => {
  it('after a straight: the same straight continues, then curves by how near their length is to the anchor’s', () => {
    expect(summary(suggest(input(afterStraight, { track: 1, port: 11 }, { lastDefId: 1 })))).toEqual([
      ['22203', 10, 45, 'continues', null],
      ['22221', 30, 0, null, null],
      ['22231', 40, 0, null, null],
      ['22222', 50, 0, null, null],
    ]);
  });

  it('after a left curve: the same curve continues, a curve of the same radius within 0.5 mm scores +8', () => {
    const afterCurve = tracksById(track(1, 3, '22221', 0, 0, 0));
    const list = suggest(input(afterCurve, { track: 1, port: 31 }, { lastDefId: 3 }));
    expect(summary(list).slice(0, 2)).toEqual([
      ['22221', 30, 45, 'continues', null],
      ['22222', 50, 8, null, null],
    ]);
    expect(list[0].turn).toBe('left');
  });

  it('a piece that meets a free end ahead closes it, and the far port nearer the end ahead scores +6', () => {
    const gap = tracksById(track(1, 1, '22203', 0, 0, 0), track(2, 1, '22203', 200, 0, 0));
    const [first, second] = suggest(input(gap, { track: 1, port: 11 }, { lastDefId: 1 }));
    expect(first).toMatchObject({ reference: '22203', score: 100 + 30 + 15 + 6, reason: 'closes', closes: [{ track: 2, port: 10 }] });
    expect(second).toMatchObject({ reference: '22221', score: 6, reason: null });
  });

  it('lists a symmetrical piece once, with the pose that puts it on the anchor', () => {
    const list = suggest(input(afterStraight, { track: 1, port: 11 }, { lastDefId: 1 }));
    expect(list.filter((c) => c.reference === '22203')).toHaveLength(1);
    expect(list[0]).toMatchObject({ pos: { x: 100, y: 0 }, altitude: 0, turn: 'straight' });
    expect(list[0].rotation).toBeCloseTo(0, 12);
  });

  it.each([
    ['"R2": every matching piece of the anchor’s vendor and scale, more than four', 'R2', ['R2-7', 'R2-45', '22221', '22222']],
    ['a reference that starts with the query scores +20', 'r2-4', ['R2-45']],
    ['nothing matches', 'zz', []],
  ])('query %s', (_name, query, expected) => {
    const list = suggest(input(afterStraight, { track: 1, port: 11 }, { query }));
    expect(list.map((c) => c.reference).sort()).toEqual([...expected].sort());
    if (query === 'r2-4') expect(list[0].score).toBe(20);
  });

  it('the preferred piece and port come first, however they score', () => {
    const list = suggest(input(afterStraight, { track: 1, port: 11 }, { lastDefId: 1, preferredDefId: 2, preferredPortId: 22 }));
    expect(list[0]).toMatchObject({ reference: '22215', ghostPortId: 22, score: 2000 - 12, turn: 'branch' });
  });

  it('sets a pose crossing another track after the others, with "overlaps"', () => {
    // A straight across the way the straight would continue, clear of the curves.
    const crossed = tracksById(track(1, 1, '22203', 0, 0, 0), track(2, 1, '22203', 190, -105, 90));
    const obstacles = buildObstacleGrid(crossed, infra, 13.5);
    const list = suggest(input(crossed, { track: 1, port: 11 }, { lastDefId: 1, obstacles, query: '222' }));
    const straight = list.findIndex((c) => c.reference === '22203');
    // continues, same, the query, and its far end nearer the crossing track's free end ahead
    expect(list[straight]).toMatchObject({ score: 30 + 15 + 20 + 6, warning: 'overlaps' });
    const clean = list.filter((c) => c.warning === null);
    expect(clean.length).toBeGreaterThan(0);
    expect(list.slice(0, clean.length)).toEqual(clean);
    // Without a query the four clean ones fill the list.
    const shown = suggest(input(crossed, { track: 1, port: 11 }, { lastDefId: 1, obstacles }));
    expect(shown.map((c) => c.warning)).toEqual([null, null, null, null]);
    expect(shown.some((c) => c.reference === '22203')).toBe(false);
  });

  it('a track that only meets the anchor’s joint is no obstacle', () => {
    const touching = tracksById(track(1, 1, '22203', 0, 0, 0), track(2, 1, '22203', 100, 0, -90));
    const list = suggest(input(touching, { track: 1, port: 11 }, { lastDefId: 1, obstacles: buildObstacleGrid(touching, infra, 13.5) }));
    expect(list[0]).toMatchObject({ reference: '22203', warning: null });
  });

  it.each([
    ['the board ends before the straight does', 195, 'off_baseboard'],
    ['the board leaves less than its margin', 240, 'edge_margin'],
    ['the board leaves room', 400, null],
  ])('baseboard: %s', (_name, right, warning) => {
    const board: BoardOutline = { outline: [{ x: -500, y: -500 }, { x: right, y: -500 }, { x: right, y: 500 }, { x: -500, y: 500 }], margin: 50 };
    const list = suggest(input(afterStraight, { track: 1, port: 11 }, { lastDefId: 1, board }));
    expect(list.find((c) => c.reference === '22203')?.warning).toBe(warning);
  });
});

describe('alternative fits', () => {
  const tracks = afterStraight;
  const ends = freePorts(tracks, infra, []).filter((p) => p.pr.track === 1);
  const curve = pieceOf(3, infra)!;

  it('poses the piece on every free end of the anchor’s track by every port, one per footprint', () => {
    expect(alternatives(curve, ends).map((a) => [a.anchorPort, a.ghostPortId])).toEqual([[10, 30], [10, 31], [11, 30], [11, 31]]);
    expect(alternatives(pieceOf(1, infra)!, ends).map((a) => [a.anchorPort, a.ghostPortId])).toEqual([[10, 10], [11, 10]]);
  });

  it.each([
    ['Tab after the first', 10, 30, 1, [10, 31]],
    ['Tab after the last wraps', 11, 31, 1, [10, 30]],
    ['Shift+Tab before the first wraps', 10, 30, -1, [11, 31]],
    ['Tab from a pose not in the list: the first', 99, 1, 1, [10, 30]],
  ] as const)('%s', (_name, anchorPort, ghostPort, step, expected) => {
    const next = stepAlternative(alternatives(curve, ends), anchorPort, ghostPort, step);
    expect([next?.anchorPort, next?.ghostPortId]).toEqual(expected);
  });
});
