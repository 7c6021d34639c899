import { describe, expect, it } from 'vitest';
import type { Baseboard, BaseboardTemplate, Point } from '../bridge/types';
import {
  applyTemplate,
  boardError,
  counterClockwise,
  defaultFrame,
  drawnBoard,
  insertCorner,
  marginBand,
  outlineError,
  proposedTemplate,
  removeCorner,
  roundTenth,
  snapDirection,
  templateError,
  templateOutline,
  twiceArea,
} from './baseboard';
import { cornerName, edgeName } from './layoutChecks';

const pts = (...xy: [number, number][]): Point[] => xy.map(([x, y]) => ({ x, y }));
const origin = { x: 100, y: 200 };
const square = (margins: (number | null)[] = [null, null, null, null], margin: number | null = null): Baseboard => ({
  outline: pts([0, 0], [1000, 0], [1000, 1000], [0, 1000]),
  template: null,
  margin,
  edge_margins: margins,
});

describe('template outlines', () => {
  const L = (orientation: number): BaseboardTemplate => ({ type: 'L', origin, width: 3000, depth: 2000, x_arm: 800, y_arm: 900, orientation });
  const U = (orientation: number): BaseboardTemplate => ({ type: 'U', origin, width: 3000, depth: 2000, arm: 500, base: 1200, orientation });
  it.each([
    ['rectangle', { type: 'Rectangle', origin, width: 300, depth: 200 } as BaseboardTemplate, pts([100, 200], [400, 200], [400, 400], [100, 400])],
    ['L 0', L(0), pts([100, 200], [3100, 200], [3100, 1000], [1000, 1000], [1000, 2200], [100, 2200])],
    // Mirrored outlines turn clockwise and are reversed.
    ['L 90', L(90), pts([3100, 200], [100, 200], [100, 1000], [2200, 1000], [2200, 2200], [3100, 2200]).reverse()],
    ['L 180', L(180), pts([3100, 2200], [100, 2200], [100, 1400], [2200, 1400], [2200, 200], [3100, 200])],
    ['L 270', L(270), pts([100, 2200], [3100, 2200], [3100, 1400], [1000, 1400], [1000, 200], [100, 200]).reverse()],
    ['U 0', U(0), pts([100, 200], [3100, 200], [3100, 2200], [2600, 2200], [2600, 1400], [600, 1400], [600, 2200], [100, 2200])],
    ['U 90', U(90), pts([100, 200], [3100, 200], [3100, 2200], [100, 2200], [100, 1700], [1900, 1700], [1900, 700], [100, 700])],
    ['U 180', U(180), pts([100, 2200], [3100, 2200], [3100, 200], [2600, 200], [2600, 1000], [600, 1000], [600, 200], [100, 200]).reverse()],
    ['U 270', U(270), pts([3100, 200], [100, 200], [100, 2200], [3100, 2200], [3100, 1700], [1300, 1700], [1300, 700], [3100, 700]).reverse()],
  ])('%s', (_name, template, outline) => {
    const made = templateOutline(template);
    expect(made).toEqual(outline);
    expect(twiceArea(made)).toBeGreaterThan(0);
    expect(outlineError(made)).toBeNull();
  });

  it.each([
    ['L', 0, { x_arm: 800, y_arm: 900 }],
    ['U', 0, { arm: 750, base: 800 }],
    // Turned a quarter, the arm goes across the depth and the base across the width.
    ['U', 90, { arm: 500, base: 1200 }],
  ] as const)('proposes %s %i from the bounds', (shape, orientation, expected) => {
    expect(proposedTemplate(shape, { minX: 3, minY: -4, maxX: 3003, maxY: 1996 }, orientation)).toMatchObject({
      origin: { x: 0, y: 0 },
      width: 3000,
      depth: 2000,
      ...expected,
    });
  });

  it.each([
    [{ type: 'Rectangle', origin, width: 0, depth: 10 }, 'baseboard.error.invalid'],
    [{ type: 'Rectangle', origin, width: Number.NaN, depth: 10 }, 'baseboard.error.invalid'],
    [{ type: 'L', origin, width: 3000, depth: 2000, x_arm: 2000, y_arm: 900, orientation: 0 }, 'baseboard.error.arms_too_wide'],
    [{ type: 'L', origin, width: 3000, depth: 2000, x_arm: 800, y_arm: -1, orientation: 0 }, 'baseboard.error.invalid'],
    [{ type: 'U', origin, width: 3000, depth: 2000, arm: 1500, base: 100, orientation: 0 }, 'baseboard.error.arms_too_wide'],
    // Turned, the arms are measured against the depth: 2 × 1000 is all of it.
    [{ type: 'U', origin, width: 3000, depth: 2000, arm: 1000, base: 100, orientation: 90 }, 'baseboard.error.arms_too_wide'],
    [{ type: 'U', origin, width: 3000, depth: 2000, arm: 900, base: 2900, orientation: 90 }, null],
  ] as [BaseboardTemplate, string | null][])('checks %o', (template, error) => {
    expect(templateError(template)).toBe(error);
  });
});

describe('outline check', () => {
  const ring = (n: number) => Array.from({ length: n }, (_, i) => ({ x: 1000 * Math.cos((2 * Math.PI * i) / n), y: 1000 * Math.sin((2 * Math.PI * i) / n) }));
  it.each([
    ['a triangle', pts([0, 0], [100, 0], [0, 100]), null],
    ['two corners', pts([0, 0], [100, 0]), 'baseboard.error.corners'],
    ['64 corners', ring(64), null],
    ['65 corners', ring(65), 'baseboard.error.corners'],
    ['a bow tie', pts([0, 0], [100, 100], [100, 0], [0, 100]), 'baseboard.error.self_intersecting'],
    ['a fold back', pts([0, 0], [200, 0], [100, 0], [100, 100]), 'baseboard.error.self_intersecting'],
    ['a corner on an edge', pts([0, 0], [200, 0], [200, 200], [100, 0]), 'baseboard.error.self_intersecting'],
    // 0.04 mm apart: the same corner once rounded as stored.
    ['corners that round together', pts([0, 0], [100, 0], [100.04, 0.04], [0, 100]), 'baseboard.error.degenerate'],
    ['no area', pts([0, 0], [100, 0], [200, 0.0]), 'baseboard.error.self_intersecting'],
  ])('%s', (_name, outline, error) => {
    expect(outlineError(outline)).toBe(error);
  });

  it('rounds halves away from zero', () => {
    expect([roundTenth(1.25), roundTenth(-1.25), roundTenth(0.04)]).toEqual([1.3, -1.3, 0]);
  });

  it('refuses a negative margin before the outline', () => {
    expect(boardError(square([null, -1, null, null]))).toBe('baseboard.error.invalid_margin');
    expect(boardError(square([], -5))).toBe('baseboard.error.invalid_margin');
  });
});

describe('names', () => {
  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [27, 'AB'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('corner %i is %s', (index, name) => {
    expect(cornerName(index)).toBe(name);
  });
  it('names the last edge back to the first corner', () => {
    expect(edgeName(3, 4)).toBe('D\u2013A');
  });
});

describe('margins', () => {
  it('keeps the margin, and the edge margins only for the same type, orientation and corner count', () => {
    const L0: BaseboardTemplate = { type: 'L', origin, width: 3000, depth: 2000, x_arm: 800, y_arm: 900, orientation: 0 };
    const before: Baseboard = { ...applyTemplate(null, L0), margin: 30, edge_margins: [1, 2, 3, 4, 5, 6] };
    expect(applyTemplate(before, { ...L0, width: 3200 })).toMatchObject({ margin: 30, edge_margins: [1, 2, 3, 4, 5, 6] });
    expect(applyTemplate(before, { ...L0, orientation: 180 })).toMatchObject({ margin: 30, edge_margins: [null, null, null, null, null, null] });
    expect(applyTemplate(before, { type: 'Rectangle', origin, width: 10, depth: 10 }).edge_margins).toEqual([null, null, null, null]);
  });

  it.each([
    // Corner C of the square: edges B–C (30) and C–D (unset, board 50) merge into 50.
    ['one set, one unset', [null, 30, null, null], 50, [null, 50, null]],
    ['both unset', [null, null, null, null], 50, [null, null, null]],
    ['both set', [null, 30, 70, null], null, [null, 70, null]],
  ] as [string, (number | null)[], number | null, (number | null)[]][])('removing a corner with %s', (_name, margins, boardMargin, expected) => {
    const next = removeCorner(square(margins, boardMargin), 2)!;
    expect(next.outline).toEqual(pts([0, 0], [1000, 0], [0, 1000]));
    expect(next.edge_margins).toEqual(expected);
    expect(next.template).toBeNull();
  });

  it('keeps 3 corners and 64 corners', () => {
    const triangle: Baseboard = { outline: pts([0, 0], [10, 0], [0, 10]), margin: null, edge_margins: [null, null, null] };
    expect(removeCorner(triangle, 0)).toBeNull();
    const full: Baseboard = { outline: Array.from({ length: 64 }, (_, i) => ({ x: i, y: i * i })), margin: null, edge_margins: [] };
    expect(insertCorner(full, 0, { x: 0, y: 0 })).toBeNull();
  });

  it('gives both halves of a split edge its margin', () => {
    const next = insertCorner(square([null, 30, null, 10]), 1, { x: 1000, y: 400 })!;
    expect(next.outline[2]).toEqual({ x: 1000, y: 400 });
    expect(next.edge_margins).toEqual([null, 30, 30, null, 10]);
  });

  it('reverses a clockwise outline with each margin on its edge', () => {
    // Clockwise: A(0,0) B(0,10) C(10,10) D(10,0); the margin 7 is on edge B–C, which stays between those corners.
    const { outline, margins } = counterClockwise(pts([0, 0], [0, 10], [10, 10], [10, 0]), [null, 7, null, null]);
    expect(outline).toEqual(pts([10, 0], [10, 10], [0, 10], [0, 0]));
    expect(margins[1]).toBe(7);
  });

  it('draws a counter-clockwise board without template', () => {
    const board = drawnBoard(pts([0, 0], [0, 500], [500, 500], [500, 0]), 20);
    expect(twiceArea(board.outline)).toBeGreaterThan(0);
    expect(board).toMatchObject({ template: null, margin: 20, edge_margins: [null, null, null, null] });
  });
});

describe('default frame', () => {
  it.each([
    ['nothing', [], 50, { minX: 0, minY: 0, maxX: 1000, maxY: 1000 }],
    // Each point widened by its half width, grown by the margin, snapped outward.
    ['two points', [{ x: 3, y: 4, half: 7.5 }, { x: 401, y: 202 }], 50, { minX: -60, minY: -60, maxX: 460, maxY: 260 }],
    ['with its own margin', [{ x: 0, y: 0 }], 25, { minX: -30, minY: -30, maxX: 30, maxY: 30 }],
  ] as const)('%s', (_name, points, margin, frame) => {
    expect(defaultFrame(points, margin)).toEqual(frame);
  });
});

describe('margin band', () => {
  const inset = (run: Point[], outline: Point[], d: number) =>
    run.every((p) => outline.every((_, i) => {
      const a = outline[i];
      const b = outline[(i + 1) % outline.length];
      const t = Math.max(0, Math.min(1, ((p.x - a.x) * (b.x - a.x) + (p.y - a.y) * (b.y - a.y)) / ((b.x - a.x) ** 2 + (b.y - a.y) ** 2)));
      return Math.hypot(p.x - a.x - t * (b.x - a.x), p.y - a.y - t * (b.y - a.y)) >= d - 1e-3;
    }));

  it('runs at the margin inside a square, closed', () => {
    const runs = marginBand(square([], 50));
    expect(runs).toHaveLength(1);
    const xs = runs[0].map((p) => p.x);
    expect(Math.min(...xs)).toBeCloseTo(50, 3);
    expect(Math.max(...xs)).toBeCloseTo(950, 3);
    expect(inset(runs[0], square().outline, 50)).toBe(true);
  });

  it('rounds the join inside a reflex corner and keeps every edge margin', () => {
    const board = applyTemplate(null, { type: 'L', origin: { x: 0, y: 0 }, width: 1000, depth: 1000, x_arm: 400, y_arm: 400, orientation: 0 });
    const runs = marginBand({ ...board, margin: 100 });
    const all = runs.flat();
    expect(inset(all, board.outline, 100)).toBe(true);
    // The reflex corner (400, 400) is rounded: the band passes 100 mm from it on the diagonal.
    expect(all.some((p) => Math.abs(Math.hypot(p.x - 400, p.y - 400) - 100) < 1 && Math.abs(p.x - p.y) < 5)).toBe(true);
  });

  it('is empty when the margins swallow the board', () => {
    expect(marginBand(square([], 600))).toEqual([]);
  });

  it('takes 64 corners in time for a drag', () => {
    const ring = Array.from({ length: 64 }, (_, i) => ({ x: 2000 * Math.cos((2 * Math.PI * i) / 64), y: 2000 * Math.sin((2 * Math.PI * i) / 64) }));
    const runs = marginBand({ outline: ring, margin: 50, edge_margins: [] });
    expect(runs.length).toBeGreaterThan(0);
  });
});

describe('snapping', () => {
  it.each([
    [false, { x: 100.4, y: 3.6 }, { x: 100, y: 4 }],
    // 2° off the axis snaps onto it, keeping the length.
    [true, { x: 100 * Math.cos(0.035), y: 100 * Math.sin(0.035) }, { x: 100, y: 0 }],
    [true, { x: 70, y: 72 }, { x: 71, y: 71 }],
  ])('snap %s', (snap, to, expected) => {
    expect(snapDirection({ x: 0, y: 0 }, to, snap)).toEqual(expected);
  });
});
