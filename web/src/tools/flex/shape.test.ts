import { describe, expect, it } from 'vitest';
import type { FlexNode } from '../../bridge/types';
import { flexibleCurve } from '../../scene/geometry/curve';
import {
  acceptable,
  arcEnd,
  buildArc,
  captureEnd,
  captureTarget,
  chainLength,
  defaultNodes,
  deleteNode,
  dragFixedEnd,
  dragFreeEnd,
  fixedEnd,
  moveHandle,
  moveNode,
  shapeByValue,
  splitSegment,
  tightestRadius,
  turningSide,
  type Arc,
} from './shape';

const straight = (length: number): FlexNode[] => [
  { position: { x: 0, y: 0 }, right_handle: { x: length / 3, y: 0 } },
  { position: { x: length, y: 0 }, left_handle: { x: (2 * length) / 3, y: 0 } },
];

const arc = (radius: number, degrees: number, tail = 0, side: Arc['side'] = 'left'): FlexNode[] =>
  buildArc({ start: { x: 0, y: 0 }, heading: 0, radius, side, sweep: (degrees * Math.PI) / 180, tail });

describe('nodes', () => {
  it('puts a new piece on its first two ports with 20 mm handles, a missing port at 100 × index', () => {
    expect(defaultNodes([{ x: 0, y: 0 }, { x: 914, y: 0 }])).toEqual([
      { position: { x: 0, y: 0 }, left_handle: null, right_handle: { x: 20, y: 0 } },
      { position: { x: 914, y: 0 }, left_handle: { x: 894, y: 0 }, right_handle: null },
    ]);
    expect(defaultNodes([{ x: 5, y: 5 }])[1].position).toEqual({ x: 100, y: 0 });
  });

  it('splits a segment without changing the curve', () => {
    const nodes = arc(400, 60);
    for (const at of [0, 1]) {
      const split = splitSegment(nodes, at);
      expect(split).toHaveLength(nodes.length + 1);
      const before = flexibleCurve(nodes)!;
      const after = flexibleCurve(split)!;
      expect(chainLength(split)).toBeCloseTo(chainLength(nodes), 3);
      for (const u of [0.1, 0.33, 0.5, 0.77]) {
        expect(after.pointAt(u).x).toBeCloseTo(before.pointAt(u).x, 3);
        expect(after.pointAt(u).y).toBeCloseTo(before.pointAt(u).y, 3);
      }
    }
  });

  it.each([
    ['an interior node', 3, 1, 2],
    ['an end node', 3, 0, 3],
    ['the last end', 3, 2, 3],
    ['a node of a two-node track', 2, 1, 2],
  ])('deleting %s leaves the count right', (_name, count, index, left) => {
    let nodes = straight(300);
    while (nodes.length < count) nodes = splitSegment(nodes, 0);
    expect(deleteNode(nodes, index)).toHaveLength(left);
  });

  it('moves a node with its handles; keeps an interior node smooth; holds a connected end handle on its line', () => {
    const nodes = splitSegment(straight(300), 0);
    const moved = moveNode(nodes, 1, { x: 150, y: 30 });
    expect(moved[1].left_handle!.y).toBeCloseTo(30);
    expect(moved[1].right_handle!.y).toBeCloseTo(30);

    const smooth = moveHandle(nodes, 1, 'right', { x: 150, y: 50 });
    const left = smooth[1].left_handle!;
    expect(left.x).toBeCloseTo(150);
    expect(left.y).toBeCloseTo(-Math.hypot(nodes[1].left_handle!.x - 150, 0));

    // Partner heading along +x: the pointer's sideways part is dropped, a point behind the node gives a zero handle.
    expect(moveHandle(nodes, 0, 'right', { x: 40, y: 25 }, 0)[0].right_handle).toEqual({ x: 40, y: 0 });
    expect(moveHandle(nodes, 0, 'right', { x: -40, y: 25 }, 0)[0].right_handle).toEqual({ x: 0, y: 0 });
    // A free end's handle moves freely and leaves the other nodes alone.
    expect(moveHandle(nodes, 0, 'right', { x: 40, y: 25 })[0].right_handle).toEqual({ x: 40, y: 25 });
  });
});

describe('length limit', () => {
  it('keeps a 914 mm piece from growing past 914.09 mm, whatever the drag', () => {
    let nodes = straight(914);
    let refused = 0;
    for (let step = 1; step <= 40; step += 1) {
      const candidate = moveNode(nodes, 1, { x: 880 + step * 2, y: step * 5 });
      if (acceptable(candidate, 914)) nodes = candidate;
      else refused += 1;
      expect(chainLength(nodes)).toBeLessThanOrEqual(914.09);
    }
    expect(refused).toBeGreaterThan(0);
    expect(acceptable(straight(914.09), 914)).toBe(true);
    expect(acceptable(straight(914.1), 914)).toBe(false);
  });

  it('refuses a shape with a number that is not finite', () => {
    expect(acceptable(moveNode(straight(100), 1, { x: Number.NaN, y: 0 }), 914)).toBe(false);
    expect(acceptable(moveHandle(straight(100), 0, 'right', { x: Infinity, y: 0 }), 914)).toBe(false);
  });
});

describe('tightest radius', () => {
  it.each([
    [150, 90],
    [400, 45],
    [1200, 60],
    [360, 120],
  ])('of a %s mm circle over %s° is within 0.1 %%', (radius, degrees) => {
    const found = tightestRadius(arc(radius, degrees))!;
    expect(Math.abs(found.radius - radius) / radius).toBeLessThan(1e-3);
    expect(found.fraction).toBeGreaterThanOrEqual(0);
    expect(found.fraction).toBeLessThanOrEqual(1);
  });

  it('finds the tighter of two curves, where it is, and none on a straight', () => {
    expect(tightestRadius(straight(500))).toBeNull();
    // 600 mm over 30°, then 300 mm over 30° further on.
    const wide = arc(600, 30);
    const end = wide[1].position;
    const tight = buildArc({ start: end, heading: Math.PI / 6, radius: 300, side: 'left', sweep: Math.PI / 6, tail: 0 });
    const joined = [{ ...wide[0] }, { ...wide[1], right_handle: tight[0].right_handle }, tight[1]];
    const found = tightestRadius(joined)!;
    expect(found.radius).toBeCloseTo(300, 0);
    expect(found.fraction).toBeGreaterThan(0.5);
  });

  it('tells the turning side, mirrored from the last node', () => {
    expect(turningSide(arc(400, 45, 0, 'left'), false)).toBe('left');
    expect(turningSide(arc(400, 45, 0, 'right'), false)).toBe('right');
    expect(turningSide(arc(400, 45, 0, 'left'), true)).toBe('right');
    expect(turningSide(straight(300), false)).toBeNull();
  });
});

describe('arc building', () => {
  it.each([
    [30, 1],
    [31, 2],
    [90, 3],
    [360, 12],
  ])('splits %s° into %s parts of at most 30° with (4/3)·tan(θ/4)·r handles', (degrees, parts) => {
    const r = 400;
    const nodes = arc(r, degrees);
    expect(nodes).toHaveLength(parts + 1);
    const theta = (degrees * Math.PI) / 180 / parts;
    const h = nodes[0].right_handle!;
    expect(Math.hypot(h.x - nodes[0].position.x, h.y - nodes[0].position.y)).toBeCloseTo((4 / 3) * Math.tan(theta / 4) * r, 9);
    for (const node of nodes) expect(Math.hypot(node.position.x, node.position.y - r)).toBeCloseTo(r, 9);
    expect(chainLength(nodes)).toBeCloseTo((r * degrees * Math.PI) / 180, 1);
  });

  it('adds a straight tail with handles at a third; a zero arc still gets two nodes', () => {
    const nodes = arc(400, 45, 300);
    const last = nodes[nodes.length - 1];
    const joint = nodes[nodes.length - 2];
    expect(Math.hypot(last.position.x - joint.position.x, last.position.y - joint.position.y)).toBeCloseTo(300, 9);
    expect(Math.hypot(joint.right_handle!.x - joint.position.x, joint.right_handle!.y - joint.position.y)).toBeCloseTo(100, 9);
    expect(arc(400, 0, 0)).toHaveLength(2);
  });
});

describe('shaping by value', () => {
  const free = { reversed: false, bothFixed: false, start: { x: 0, y: 0 }, heading: 0 };
  const track = straight(628.3);

  it.each([
    ['radius only: the whole track as an arc', 400, null, 90, 0],
    ['radius and 45°: an arc then a straight', 400, { value: 45, unit: 'deg' as const }, 45, 314.1],
    ['radius and a length extent', 400, { value: 314.159, unit: 'length' as const }, 45, 314.1],
  ])('%s', (_name, radius, extent, degrees, tail) => {
    const result = shapeByValue({ nodes: track, fixed: free, radius, extent, side: 'left', limit: 914 });
    expect(result && 'nodes' in result).toBe(true);
    if (!result || !('nodes' in result)) return;
    expect((result.arc.sweep * 180) / Math.PI).toBeCloseTo(degrees, 1);
    expect(result.arc.tail).toBeCloseTo(tail, 0);
    expect(chainLength(result.nodes)).toBeCloseTo(628.3, 3);
  });

  it.each([
    ['800° turns more than twice', 400, { value: 800, unit: 'deg' as const }, 'too_small'],
    ['a tiny radius over the whole track', 40, null, 'too_small'],
    ['an arc longer than the piece', 400, { value: 180, unit: 'deg' as const }, 'too_long'],
  ])('refuses %s', (_name, radius, extent, problem) => {
    expect(shapeByValue({ nodes: track, fixed: free, radius, extent, side: 'left', limit: 914 })).toEqual({ problem });
  });

  it('shapes from the last node when that end is fixed, and nothing with both ends fixed', () => {
    const fixed = fixedEnd(track, { first: null, last: Math.PI, laidFromFirst: false });
    expect(fixed).toMatchObject({ reversed: true, bothFixed: false, start: { x: 628.3, y: 0 } });
    const result = shapeByValue({ nodes: track, fixed, radius: 400, extent: null, side: 'left', limit: 914 });
    if (!result || !('nodes' in result)) throw new Error('not shaped');
    expect(result.nodes[result.nodes.length - 1].position).toEqual({ x: 628.3, y: 0 });
    expect(result.nodes[0].left_handle ?? null).toBeNull();
    const both = fixedEnd(track, { first: 0, last: Math.PI, laidFromFirst: false });
    expect(shapeByValue({ nodes: track, fixed: both, radius: 400, extent: null, side: 'left', limit: 914 })).toBeNull();
  });

  it.each([
    ['port 0 connected', { first: 0.5, last: null, laidFromFirst: false }, false, 0.5],
    ['port 1 connected', { first: null, last: 2, laidFromFirst: false }, true, 2],
    ['free, laid from port 0', { first: null, last: null, laidFromFirst: true }, true, Math.PI],
    ['free', { first: null, last: null, laidFromFirst: false }, false, 0],
  ])('fixed end with %s', (_name, links, reversed, heading) => {
    const end = fixedEnd(track, links);
    expect(end.reversed).toBe(reversed);
    expect(end.heading).toBeCloseTo(heading, 9);
  });
});

describe('dragging ends with a radius', () => {
  const base = { start: { x: 0, y: 0 }, heading: 0, radius: 400, side: 'left' as const };

  it('turns the arc until its tangent meets the pointer, the tail along it', () => {
    // The pointer on the tangent at 45°: 200 mm past the 45° point.
    const joint = { x: 400 * Math.sin(Math.PI / 4), y: 400 * (1 - Math.cos(Math.PI / 4)) };
    const pointer = { x: joint.x + 200 * Math.SQRT1_2, y: joint.y + 200 * Math.SQRT1_2 };
    const drag = dragFreeEnd({ ...base, sweep: 0.3 }, pointer, 914);
    expect(drag.side).toBe('left');
    expect(drag.sweep).toBeCloseTo(Math.PI / 4, 9);
    expect(drag.tail).toBeCloseTo(200, 6);
  });

  it.each([
    ['follows the pointer to the right while under half a turn', { x: 300, y: -50 }, 0.2, 'right'],
    ['straight ahead gives no arc', { x: 300, y: 0 }, 0.2, 'left'],
  ])('%s', (_name, pointer, sweep, side) => {
    const drag = dragFreeEnd({ ...base, sweep }, pointer, 914);
    expect(drag.side).toBe(side);
    if (pointer.y === 0) {
      expect(drag.sweep).toBe(0);
      expect(drag.tail).toBeCloseTo(300, 6);
    }
  });

  it('caps the sweep at the length of the piece, then cuts the tail', () => {
    const capped = dragFreeEnd({ ...base, sweep: 2 }, { x: -900, y: 300 }, 914);
    expect(capped.sweep * 400 + capped.tail).toBeLessThanOrEqual(914 + 1e-9);
    const behind = dragFreeEnd({ ...base, sweep: 2.2 }, { x: -400, y: 820 }, 914);
    expect(behind.sweep).toBeCloseTo(914 / 400, 9);
    expect(behind.tail).toBe(0);
  });

  it('moves the fixed end and keeps the other end where it was', () => {
    const before: Arc = { ...base, sweep: Math.PI / 4, tail: 200 };
    const end = arcEnd(before);
    for (const start of [
      { x: 30, y: -20 },
      { x: -60, y: 10 },
      { x: end.x - 100, y: end.y - 60 },
    ]) {
      const after = dragFixedEnd(before, start, end);
      const reached = arcEnd(after);
      expect(reached.x).toBeCloseTo(end.x, 6);
      expect(reached.y).toBeCloseTo(end.y, 6);
    }
  });
});

describe('end capture', () => {
  const ports = [{ ref: 'a', x: 1000, y: 0, rot: Math.PI }];
  it.each([
    [29, false, 'a'],
    [31, false, null],
    [29, true, null],
    [0, true, null],
  ])('a free port %s mm away (Alt %s) captures: %s', (distance, alt, ref) => {
    expect(captureTarget({ x: 1000 - distance, y: 0 }, ports, alt)?.ref ?? null).toBe(ref);
  });

  it('puts the end on the port with a 50 mm handle along its heading', () => {
    const nodes = captureEnd(straight(900), 1, { x: 1000, y: 0, rot: Math.PI });
    expect(nodes[1].position).toEqual({ x: 1000, y: 0 });
    expect(nodes[1].left_handle!.x).toBeCloseTo(950, 9);
    expect(nodes[1].left_handle!.y).toBeCloseTo(0, 9);
  });
});
