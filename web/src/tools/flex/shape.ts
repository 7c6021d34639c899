// The plain geometry of shaping a flexible track: its nodes in the track's own
// frame (mm), the default two nodes of a new piece, splitting and deleting
// nodes, the length a piece of track can take, the tightest radius of a shape,
// the end that stays put, circular arcs with a straight tail, and the moves of
// nodes, handles and ends under the pointer. Angles are radians unless a name
// says otherwise.

import type { FlexNode } from '../../bridge/types';
import { cubicPoint, flexibleCurve, type Vec2 } from '../../scene/geometry/curve';

export type Side = 'left' | 'right';

/** An end node snaps to a free port this near (plan, mm)… */
export const CAPTURE_MM = 30;
/** …and then leaves it along its heading with a handle this long. */
export const TANGENT_HANDLE_MM = 50;
/** Handles of a new piece's two nodes. */
export const DEFAULT_HANDLE_MM = 20;
/** A shape may exceed the piece's length by this fraction (rounding of the arc-length sampling). */
export const LENGTH_SLACK = 1e-4;
/** Length of a piece whose catalogue length is unknown. */
export const DEFAULT_LENGTH_MM = 1000;
/** Sweeps beyond two turns are refused. */
export const MAX_SWEEP = 4 * Math.PI;

const add = (a: Vec2, b: Vec2): Vec2 => ({ x: a.x + b.x, y: a.y + b.y });
const sub = (a: Vec2, b: Vec2): Vec2 => ({ x: a.x - b.x, y: a.y - b.y });
const scale = (a: Vec2, k: number): Vec2 => ({ x: a.x * k, y: a.y * k });
const dot = (a: Vec2, b: Vec2): number => a.x * b.x + a.y * b.y;
const mid = (a: Vec2, b: Vec2): Vec2 => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
const unit = (angle: number): Vec2 => ({ x: Math.cos(angle), y: Math.sin(angle) });
const copy = (p: Vec2 | null | undefined): Vec2 | null => (p ? { x: p.x, y: p.y } : null);

export const cloneNodes = (nodes: readonly FlexNode[]): FlexNode[] =>
  nodes.map((n) => ({ position: { x: n.position.x, y: n.position.y }, left_handle: copy(n.left_handle), right_handle: copy(n.right_handle) }));

// --- nodes -------------------------------------------------------------------------

/** The two nodes of a new piece on its first two ports (a missing port at x = 100 × index). */
export function defaultNodes(ports: readonly Vec2[]): FlexNode[] {
  const a = ports[0] ?? { x: 0, y: 0 };
  const b = ports[1] ?? { x: 100, y: 0 };
  return [
    { position: { x: a.x, y: a.y }, left_handle: null, right_handle: { x: a.x + DEFAULT_HANDLE_MM, y: a.y } },
    { position: { x: b.x, y: b.y }, left_handle: { x: b.x - DEFAULT_HANDLE_MM, y: b.y }, right_handle: null },
  ];
}

/** The control points of segment i (a missing handle is its node). */
function controls(nodes: readonly FlexNode[], i: number): [Vec2, Vec2, Vec2, Vec2] {
  const a = nodes[i];
  const b = nodes[i + 1];
  return [a.position, a.right_handle ?? a.position, b.left_handle ?? b.position, b.position];
}

/** Segment i cut in two at its middle (de Casteljau): the curve stays the same. */
export function splitSegment(nodes: readonly FlexNode[], i: number): FlexNode[] {
  if (i < 0 || i + 1 >= nodes.length) return cloneNodes(nodes);
  const [p0, p1, p2, p3] = controls(nodes, i);
  const q0 = mid(p0, p1);
  const q1 = mid(p1, p2);
  const q2 = mid(p2, p3);
  const r0 = mid(q0, q1);
  const r1 = mid(q1, q2);
  const out = cloneNodes(nodes);
  out[i].right_handle = q0;
  out[i + 1].left_handle = q2;
  out.splice(i + 1, 0, { position: mid(r0, r1), left_handle: r0, right_handle: r1 });
  return out;
}

/** Removes interior node i; the ends and the last two nodes stay. */
export function deleteNode(nodes: readonly FlexNode[], i: number): FlexNode[] {
  const out = cloneNodes(nodes);
  if (nodes.length > 2 && i > 0 && i < nodes.length - 1) out.splice(i, 1);
  return out;
}

/** Moves a node with both its handles. */
export function moveNode(nodes: readonly FlexNode[], i: number, to: Vec2): FlexNode[] {
  const out = cloneNodes(nodes);
  const node = out[i];
  if (!node) return out;
  const d = sub(to, node.position);
  node.position = { ...to };
  if (node.left_handle) node.left_handle = add(node.left_handle, d);
  if (node.right_handle) node.right_handle = add(node.right_handle, d);
  return out;
}

export type HandleSide = 'left' | 'right';

/**
 * Moves a handle. The inner handle of a connected end keeps to the line of the
 * partner port's heading (`along`, in the track frame); a handle of an interior
 * node keeps the node smooth, its opposite handle turned opposite with its own length.
 */
export function moveHandle(nodes: readonly FlexNode[], i: number, side: HandleSide, to: Vec2, along: number | null = null): FlexNode[] {
  const out = cloneNodes(nodes);
  const node = out[i];
  if (!node) return out;
  const key = side === 'left' ? 'left_handle' : 'right_handle';
  const other = side === 'left' ? 'right_handle' : 'left_handle';
  const end = i === 0 || i === out.length - 1;
  if (end && along !== null) {
    const u = unit(along);
    node[key] = add(node.position, scale(u, Math.max(0, dot(sub(to, node.position), u))));
    return out;
  }
  node[key] = { ...to };
  const offset = sub(to, node.position);
  const length = Math.hypot(offset.x, offset.y);
  if (!end && length > 0.001) {
    const opposite = node[other];
    const keep = opposite ? Math.hypot(opposite.x - node.position.x, opposite.y - node.position.y) : length;
    node[other] = sub(node.position, scale(offset, keep / length));
  }
  return out;
}

// --- length ----------------------------------------------------------------------

const LENGTH_DIVISIONS = 200;

/** Length of the chain of Béziers: 200 chords a segment. */
export function chainLength(nodes: readonly FlexNode[]): number {
  let total = 0;
  for (let i = 0; i + 1 < nodes.length; i += 1) {
    const [p0, p1, p2, p3] = controls(nodes, i);
    let previous = p0;
    for (let k = 1; k <= LENGTH_DIVISIONS; k += 1) {
      const p = cubicPoint(p0, p1, p2, p3, k / LENGTH_DIVISIONS);
      total += Math.hypot(p.x - previous.x, p.y - previous.y);
      previous = p;
    }
  }
  return total;
}

const finitePoint = (p: Vec2 | null | undefined): boolean => !p || (Number.isFinite(p.x) && Number.isFinite(p.y));

/** Whether a candidate shape may replace the current one: finite, two nodes or more, not longer than the piece. */
export function acceptable(nodes: readonly FlexNode[], limit: number): boolean {
  if (nodes.length < 2) return false;
  if (!nodes.every((n) => finitePoint(n.position) && finitePoint(n.left_handle) && finitePoint(n.right_handle))) return false;
  const length = chainLength(nodes);
  return Number.isFinite(length) && length <= limit * (1 + LENGTH_SLACK);
}

// --- tightest radius -----------------------------------------------------------------

export interface Tightest {
  radius: number;
  at: Vec2;
  /** Of the whole length. */
  fraction: number;
}

/** The smallest circumradius over points every millimetre, s points apart (about 5 mm); null for a straight shape. */
export function tightestRadius(nodes: readonly FlexNode[]): Tightest | null {
  const curve = flexibleCurve(nodes);
  if (!curve || !(curve.length > 0)) return null;
  const n = Math.max(2, Math.ceil(curve.length) + 1);
  if (n < 3) return null;
  const xs = new Float64Array(n);
  const ys = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    const p = curve.pointAt(i / (n - 1));
    xs[i] = p.x;
    ys[i] = p.y;
  }
  const step = curve.length / (n - 1);
  const s = Math.max(1, Math.min(Math.round(5 / step), Math.floor((n - 1) / 2)));
  let best: Tightest | null = null;
  for (let i = s; i <= n - 1 - s; i += 1) {
    const ax = xs[i - s] - xs[i];
    const ay = ys[i - s] - ys[i];
    const bx = xs[i + s] - xs[i];
    const by = ys[i + s] - ys[i];
    const cross = ax * by - ay * bx;
    if (Math.abs(cross) < 1e-12) continue;
    const a = Math.hypot(ax, ay);
    const b = Math.hypot(bx, by);
    const c = Math.hypot(xs[i + s] - xs[i - s], ys[i + s] - ys[i - s]);
    const radius = (a * b * c) / (2 * Math.abs(cross));
    if (radius >= 1e7) continue;
    if (!best || radius < best.radius) best = { radius, at: { x: xs[i], y: ys[i] }, fraction: i / (n - 1) };
  }
  return best;
}

/** The side the shape turns to as a whole (from the fixed end), or null when it hardly turns. */
export function turningSide(nodes: readonly FlexNode[], reversed: boolean): Side | null {
  let total = 0;
  let previous: number | null = null;
  for (let i = 0; i + 1 < nodes.length; i += 1) {
    const [p0, p1, p2, p3] = controls(nodes, i);
    for (let k = 0; k <= 32; k += 1) {
      const t = k / 32;
      const s = 1 - t;
      const dx = 3 * s * s * (p1.x - p0.x) + 6 * s * t * (p2.x - p1.x) + 3 * t * t * (p3.x - p2.x);
      const dy = 3 * s * s * (p1.y - p0.y) + 6 * s * t * (p2.y - p1.y) + 3 * t * t * (p3.y - p2.y);
      if (Math.hypot(dx, dy) < 1e-9) continue;
      const angle = Math.atan2(dy, dx);
      if (previous !== null) {
        let d = angle - previous;
        while (d > Math.PI) d -= 2 * Math.PI;
        while (d < -Math.PI) d += 2 * Math.PI;
        total += d;
      }
      previous = angle;
    }
  }
  if (Math.abs(total) < 0.001) return null;
  const left = total > 0 !== reversed;
  return left ? 'left' : 'right';
}

// --- the fixed end -------------------------------------------------------------------

export interface EndLinks {
  /** Outward heading of the partner port of the first node's port, in the track frame; null when free. */
  first: number | null;
  last: number | null;
  /** Neither end connected and the track laid from its first port as the anchor. */
  laidFromFirst: boolean;
}

export interface FixedEnd {
  /** The fixed end is the last node. */
  reversed: boolean;
  bothFixed: boolean;
  start: Vec2;
  heading: number;
}

/** The end the shape grows from: its point and the heading into the track. */
export function fixedEnd(nodes: readonly FlexNode[], links: EndLinks): FixedEnd {
  const reversed = (links.first === null && links.last !== null) || (links.first === null && links.last === null && links.laidFromFirst);
  const bothFixed = links.first !== null && links.last !== null;
  const at = reversed ? nodes.length - 1 : 0;
  const node = nodes[at];
  const partner = reversed ? links.last : links.first;
  let heading: number;
  if (partner !== null) heading = partner;
  else {
    const handle = reversed ? node.left_handle : node.right_handle;
    const neighbour = nodes[reversed ? at - 1 : at + 1]?.position ?? { x: node.position.x + 1, y: node.position.y };
    const toward = handle && Math.hypot(handle.x - node.position.x, handle.y - node.position.y) > 1e-6 ? handle : neighbour;
    heading = Math.atan2(toward.y - node.position.y, toward.x - node.position.x);
  }
  return { reversed, bothFixed, start: { ...node.position }, heading };
}

// --- arcs ----------------------------------------------------------------------------

export interface Arc {
  start: Vec2;
  heading: number;
  radius: number;
  side: Side;
  sweep: number;
  tail: number;
}

const MAX_PART = Math.PI / 6;

/** Where an arc's tangent points after turning `a`. */
function arcFrame(arc: Pick<Arc, 'start' | 'heading' | 'radius' | 'side'>, a: number): { at: Vec2; tangent: Vec2 } {
  const dir = unit(arc.heading);
  const k = arc.side === 'left' ? 1 : -1;
  const n = { x: -dir.y * k, y: dir.x * k };
  const r = arc.radius;
  return {
    at: add(arc.start, add(scale(dir, r * Math.sin(a)), scale(n, r * (1 - Math.cos(a))))),
    tangent: add(scale(dir, Math.cos(a)), scale(n, Math.sin(a))),
  };
}

/** The arc's centre. */
export function arcCentre(arc: Pick<Arc, 'start' | 'heading' | 'radius' | 'side'>): Vec2 {
  const k = arc.side === 'left' ? 1 : -1;
  const dir = unit(arc.heading);
  return add(arc.start, scale({ x: -dir.y * k, y: dir.x * k }, arc.radius));
}

/** The point where the arc meets its tail. */
export const arcJoint = (arc: Arc): Vec2 => arcFrame(arc, arc.sweep < 1e-6 ? 0 : arc.sweep).at;

/** The end of the arc and its tail. */
export function arcEnd(arc: Arc): Vec2 {
  const { at, tangent } = arcFrame(arc, arc.sweep < 1e-6 ? 0 : arc.sweep);
  return add(at, scale(tangent, arc.tail < 0.01 ? 0 : arc.tail));
}

/** The nodes of an arc in parts of at most 30°, then its straight tail, from the start. */
export function buildArc(arc: Arc): FlexNode[] {
  const sweep = arc.sweep < 1e-6 ? 0 : arc.sweep;
  let tail = arc.tail < 0.01 ? 0 : arc.tail;
  const parts = sweep > 0 ? Math.ceil(sweep / MAX_PART - 1e-9) : 0;
  const handle = parts > 0 ? (4 / 3) * Math.tan(sweep / parts / 4) * arc.radius : 0;
  const nodes: FlexNode[] = [];
  for (let j = 0; j <= parts; j += 1) {
    const { at, tangent } = arcFrame(arc, parts > 0 ? (j * sweep) / parts : 0);
    nodes.push({
      position: at,
      left_handle: j > 0 ? sub(at, scale(tangent, handle)) : null,
      right_handle: j < parts ? add(at, scale(tangent, handle)) : null,
    });
  }
  if (tail > 0 || nodes.length < 2) {
    tail = Math.max(tail, 0.01);
    const { at, tangent } = arcFrame(arc, sweep);
    nodes[nodes.length - 1].right_handle = add(at, scale(tangent, tail / 3));
    const end = add(at, scale(tangent, tail));
    nodes.push({ position: end, left_handle: sub(end, scale(tangent, tail / 3)), right_handle: null });
  }
  return nodes;
}

/** Nodes built from the fixed end put in the track's order. */
export function oriented(nodes: FlexNode[], reversed: boolean): FlexNode[] {
  if (!reversed) return nodes;
  return nodes
    .slice()
    .reverse()
    .map((n) => ({ position: n.position, left_handle: n.right_handle ?? null, right_handle: n.left_handle ?? null }));
}

export type ExtentUnit = 'deg' | 'length';
export type Problem = 'too_small' | 'too_long';

export interface Extent {
  value: number;
  unit: ExtentUnit;
}

export interface ValueRequest {
  nodes: readonly FlexNode[];
  fixed: FixedEnd;
  radius: number;
  extent: Extent | null;
  side: Side;
  limit: number;
}

export type ValueResult = { nodes: FlexNode[]; arc: Arc } | { problem: Problem } | null;

/**
 * The track bent to a radius over an extent (or over its whole length), a
 * straight taking up the rest; refused past two turns or past the piece's
 * length. Null when nothing can be shaped (no radius, both ends fixed).
 */
export function shapeByValue(request: ValueRequest): ValueResult {
  const { fixed, radius: r, extent, side, limit } = request;
  if (!(r > 0) || !Number.isFinite(r) || fixed.bothFixed) return null;
  const length = Math.min(chainLength(request.nodes), limit);
  let sweep = extent ? (extent.unit === 'deg' ? (extent.value * Math.PI) / 180 : extent.value / r) : length / r;
  if (!Number.isFinite(sweep) || sweep > MAX_SWEEP) return { problem: 'too_small' };
  sweep = Math.max(0, sweep);
  let tail = Math.max(0, length - r * sweep);
  const target = Math.max(length, r * sweep);
  const arc = (): Arc => ({ start: fixed.start, heading: fixed.heading, radius: r, side, sweep, tail });
  let nodes = buildArc(arc());
  let built = chainLength(nodes);
  if (Math.abs(built - target) > 1e-6) {
    if (tail > 0.01) tail += target - built;
    else if (!extent && built > 0) sweep *= target / built;
    nodes = buildArc(arc());
    built = chainLength(nodes);
  }
  if (!acceptable(nodes, limit)) return { problem: 'too_long' };
  return { nodes: oriented(nodes, fixed.reversed), arc: arc() };
}

// --- dragging ends with a radius set ---------------------------------------------------

export interface EndDrag {
  side: Side;
  sweep: number;
  tail: number;
}

/**
 * The free end dragged to `pointer` (track frame): the arc turns until its
 * tangent passes through the pointer, and the tail runs along that tangent.
 */
export function dragFreeEnd(arc: Omit<Arc, 'tail'>, pointer: Vec2, limit: number): EndDrag {
  const dir = unit(arc.heading);
  const rel = sub(pointer, arc.start);
  const c = dot(rel, dir);
  const f = dot(rel, { x: -dir.y, y: dir.x });
  let side = arc.side;
  if (arc.sweep < Math.PI && f !== 0) side = f > 0 ? 'left' : 'right';
  const r = arc.radius;
  const lateral = side === 'left' ? f : -f;
  // The pointer seen from the centre, as an angle of the arc's own parameter.
  const dx = c;
  const dy = lateral - r;
  const d = Math.hypot(dx, dy);
  const beta = Math.atan2(dx, -dy);
  let sweep = beta - Math.acos(Math.min(1, r / Math.max(d, 1e-12)));
  sweep += 2 * Math.PI * Math.round((arc.sweep - sweep) / (2 * Math.PI));
  while (sweep < 0) sweep += 2 * Math.PI;
  if (arc.sweep < Math.PI && sweep > 1.5 * Math.PI) sweep = 0;
  let tail = sweep < 1e-6 ? Math.max(0, c) : Math.sqrt(Math.max(0, d * d - r * r));
  if (sweep < 1e-6) sweep = 0;
  const most = Math.min(limit / r, MAX_SWEEP);
  if (sweep >= most) {
    sweep = most;
    tail = 0;
  } else tail = Math.max(0, Math.min(tail, limit - r * sweep));
  return { side, sweep, tail };
}

/**
 * The fixed end dragged to `start` while the other end (`end`) stays put: the
 * arc opens or closes (or its tail grows) so that it still reaches `end`.
 */
export function dragFixedEnd(arc: Arc, start: Vec2, end: Vec2): Arc {
  const r = arc.radius;
  const d = Math.hypot(end.x - start.x, end.y - start.y);
  const chord = 2 * r * Math.sin(arc.sweep / 2);
  let sweep = arc.sweep;
  let tail: number;
  if (d < chord) {
    const opening = 2 * Math.asin(Math.min(1, d / (2 * r)));
    sweep = arc.sweep > Math.PI ? 2 * Math.PI - opening : opening;
    tail = 0;
  } else {
    const half = Math.sin(arc.sweep / 2);
    tail = -chord * Math.cos(arc.sweep / 2) + Math.sqrt(Math.max(0, d * d - chord * chord * half * half));
  }
  const reach = arcEnd({ start: { x: 0, y: 0 }, heading: 0, radius: r, side: arc.side, sweep, tail });
  const heading = Math.atan2(end.y - start.y, end.x - start.x) - Math.atan2(reach.y, reach.x);
  return { start: { ...start }, heading, radius: r, side: arc.side, sweep, tail };
}

// --- capturing an end ------------------------------------------------------------------

export interface PortTarget<P = unknown> {
  ref: P;
  x: number;
  y: number;
  /** Outward heading. */
  rot: number;
}

/** The nearest free port within 30 mm of the pointer, never with Alt held. */
export function captureTarget<P>(pointer: Vec2, ports: readonly PortTarget<P>[], alt: boolean): PortTarget<P> | null {
  if (alt) return null;
  let best: PortTarget<P> | null = null;
  let bestDistance = CAPTURE_MM;
  for (const port of ports) {
    const distance = Math.hypot(port.x - pointer.x, port.y - pointer.y);
    if (distance <= bestDistance) {
      best = port;
      bestDistance = distance;
    }
  }
  return best;
}

/** An end node put on a port (track frame) with its inner handle 50 mm along the port's heading. */
export function captureEnd(nodes: readonly FlexNode[], i: number, port: { x: number; y: number; rot: number }): FlexNode[] {
  const out = cloneNodes(nodes);
  const node = out[i];
  node.position = { x: port.x, y: port.y };
  const handle = add(node.position, scale(unit(port.rot), TANGENT_HANDLE_MM));
  if (i === 0) node.right_handle = handle;
  else node.left_handle = handle;
  return out;
}

/** Same node count, every position and handle within `tolerance` (a missing handle on both sides). */
export function samePath(a: readonly FlexNode[], b: readonly FlexNode[], tolerance = 0.01): boolean {
  if (a.length !== b.length) return false;
  const near = (p: Vec2 | null | undefined, q: Vec2 | null | undefined) =>
    !p || !q ? !p && !q : Math.abs(p.x - q.x) <= tolerance && Math.abs(p.y - q.y) <= tolerance;
  return a.every((n, i) => near(n.position, b[i].position) && near(n.left_handle, b[i].left_handle) && near(n.right_handle, b[i].right_handle));
}
