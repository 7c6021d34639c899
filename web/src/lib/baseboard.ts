// The baseboard's geometry as plain functions: the outlines of the three
// templates and the parameters proposed for them, the checks the page makes
// before sending a board (the same the back end makes, on corners rounded to
// 0.1 mm as it stores them), the margins after corners are removed or
// inserted, the default frame round the layout and the margin band drawn
// inside the outline.

import type { Baseboard, BaseboardTemplate, Point } from '../bridge/types';
import { DEFAULT_BOARD_MARGIN_MM, edgeMargin, insideOutline } from './baseboardCheck';

export const MIN_CORNERS = 3;
export const MAX_CORNERS = 64;
export type BoardShape = 'Rectangle' | 'L' | 'U' | 'Free';
export const BOARD_SHAPES: BoardShape[] = ['Rectangle', 'L', 'U', 'Free'];
export const ORIENTATIONS = [0, 90, 180, 270] as const;
export const L_ARROWS: Record<number, string> = { 0: '↙', 90: '↘', 180: '↗', 270: '↖' };
export const U_ARROWS: Record<number, string> = { 0: '↓', 90: '→', 180: '↑', 270: '←' };

/** Rounds to 0.1 mm, halves away from zero, as the back end stores corners. */
export function roundTenth(value: number): number {
  const r = Math.round(Math.abs(value) * 10) / 10;
  return value < 0 ? -r : r;
}

export function roundedOutline(outline: readonly Point[]): Point[] {
  return outline.map((p) => ({ x: roundTenth(p.x), y: roundTenth(p.y) }));
}

/** Twice the signed area: positive for a counter-clockwise outline. */
export function twiceArea(outline: readonly Point[]): number {
  let sum = 0;
  for (let i = 0; i < outline.length; i += 1) {
    const p = outline[i];
    const q = outline[(i + 1) % outline.length];
    sum += p.x * q.y - q.x * p.y;
  }
  return sum;
}

/** The outline counter-clockwise, with each edge margin following its edge. */
export function counterClockwise(outline: Point[], margins?: (number | null)[]): { outline: Point[]; margins: (number | null)[] } {
  const n = outline.length;
  const kept = margins ?? new Array<number | null>(n).fill(null);
  if (twiceArea(outline) >= 0) return { outline, margins: kept };
  // Reversed, edge i runs between the old corners n-1-i and n-2-i.
  return { outline: [...outline].reverse(), margins: outline.map((_, i) => kept[(2 * n - i - 2) % n] ?? null) };
}

/** The outline of a template, counter-clockwise. */
export function templateOutline(template: BaseboardTemplate): Point[] {
  const { width: w, depth: d, origin } = template;
  let points: [number, number][];
  if (template.type === 'Rectangle') {
    points = [[0, 0], [w, 0], [w, d], [0, d]];
  } else if (template.type === 'L') {
    const { x_arm: xa, y_arm: ya, orientation } = template;
    points = [[0, 0], [w, 0], [w, xa], [ya, xa], [ya, d], [0, d]];
    if (orientation === 90) points = points.map(([x, y]) => [w - x, y]);
    else if (orientation === 180) points = points.map(([x, y]) => [w - x, d - y]);
    else if (orientation === 270) points = points.map(([x, y]) => [x, d - y]);
  } else {
    const { arm, base, orientation } = template;
    if (orientation === 90 || orientation === 270) {
      points = [[0, 0], [w, 0], [w, d], [0, d], [0, d - arm], [w - base, d - arm], [w - base, arm], [0, arm]];
      if (orientation === 270) points = points.map(([x, y]) => [w - x, y]);
    } else {
      points = [[0, 0], [w, 0], [w, d], [w - arm, d], [w - arm, base], [arm, base], [arm, d], [0, d]];
      if (orientation === 180) points = points.map(([x, y]) => [x, d - y]);
    }
  }
  const outline = points.map(([x, y]) => ({ x: origin.x + x, y: origin.y + y }));
  return counterClockwise(outline).outline;
}

// + 0 turns -0 into 0.
const round10 = (value: number) => Math.round(value / 10) * 10 + 0;

/** The template proposed for a shape over bounds, values rounded to 10 mm. */
export function proposedTemplate(shape: 'Rectangle' | 'L' | 'U', bounds: { minX: number; minY: number; maxX: number; maxY: number }, orientation = 0): BaseboardTemplate {
  const origin = { x: round10(bounds.minX), y: round10(bounds.minY) };
  const width = round10(bounds.maxX - bounds.minX);
  const depth = round10(bounds.maxY - bounds.minY);
  if (shape === 'Rectangle') return { type: 'Rectangle', origin, width, depth };
  if (shape === 'L') return { type: 'L', origin, width, depth, x_arm: round10(0.4 * depth), y_arm: round10(0.3 * width), orientation };
  const across = orientation === 90 || orientation === 270;
  const o = across ? depth : width;
  const a = across ? width : depth;
  return { type: 'U', origin, width, depth, arm: round10(0.25 * o), base: round10(0.4 * a), orientation };
}

const positive = (value: number) => Number.isFinite(value) && value > 0;

/** The template's own check; null when it makes a board. */
export function templateError(template: BaseboardTemplate): string | null {
  if (!positive(template.width) || !positive(template.depth)) return 'baseboard.error.invalid';
  if (!Number.isFinite(template.origin.x) || !Number.isFinite(template.origin.y)) return 'baseboard.error.invalid';
  if (template.type === 'L') {
    if (!positive(template.x_arm) || !positive(template.y_arm)) return 'baseboard.error.invalid';
    if (template.x_arm >= template.depth || template.y_arm >= template.width) return 'baseboard.error.arms_too_wide';
  } else if (template.type === 'U') {
    if (!positive(template.arm) || !positive(template.base)) return 'baseboard.error.invalid';
    const across = template.orientation === 90 || template.orientation === 270;
    const t = across ? template.depth : template.width;
    const i = across ? template.width : template.depth;
    if (2 * template.arm >= t || template.base >= i) return 'baseboard.error.arms_too_wide';
  }
  return null;
}

const cross = (ux: number, uy: number, vx: number, vy: number) => ux * vy - uy * vx;
const inBox = (p: Point, m: Point, o: Point) =>
  Math.min(m.x, o.x) <= p.x && p.x <= Math.max(m.x, o.x) && Math.min(m.y, o.y) <= p.y && p.y <= Math.max(m.y, o.y);
const opposite = (a: number, b: number) => (a > 0 && b < 0) || (a < 0 && b > 0);

/** A corner where the outline turns straight back, or two non-adjacent edges crossing or touching. */
export function selfIntersects(c: readonly Point[]): boolean {
  const n = c.length;
  for (let i = 0; i < n; i += 1) {
    const a = c[i];
    const b = c[(i + 1) % n];
    const e = c[(i + 2) % n];
    if (cross(b.x - a.x, b.y - a.y, e.x - a.x, e.y - a.y) === 0 && (e.x - b.x) * (a.x - b.x) + (e.y - b.y) * (a.y - b.y) > 0) return true;
    for (let j = i + 2; j < n; j += 1) {
      if (i === 0 && j === n - 1) continue; // they share corner 0
      const m = c[j];
      const o = c[(j + 1) % n];
      const d1 = cross(o.x - m.x, o.y - m.y, a.x - m.x, a.y - m.y);
      const d2 = cross(o.x - m.x, o.y - m.y, b.x - m.x, b.y - m.y);
      const d3 = cross(b.x - a.x, b.y - a.y, m.x - a.x, m.y - a.y);
      const d4 = cross(b.x - a.x, b.y - a.y, o.x - a.x, o.y - a.y);
      if (opposite(d1, d2) && opposite(d3, d4)) return true;
      if ((d1 === 0 && inBox(a, m, o)) || (d2 === 0 && inBox(b, m, o)) || (d3 === 0 && inBox(m, a, b)) || (d4 === 0 && inBox(o, a, b))) return true;
    }
  }
  return false;
}

/** The outline's check, on its corners rounded as they would be stored; null when it makes a board. */
export function outlineError(outline: readonly Point[]): string | null {
  if (outline.length < MIN_CORNERS || outline.length > MAX_CORNERS) return 'baseboard.error.corners';
  if (outline.some((p) => !Number.isFinite(p.x) || !Number.isFinite(p.y))) return 'baseboard.error.invalid';
  const c = roundedOutline(outline);
  for (let i = 0; i < c.length; i += 1) {
    const z = c[(i + 1) % c.length];
    if (Math.hypot(z.x - c[i].x, z.y - c[i].y) < 1) return 'baseboard.error.degenerate';
  }
  if (selfIntersects(c)) return 'baseboard.error.self_intersecting';
  if (Math.abs(twiceArea(c)) < 2) return 'baseboard.error.degenerate';
  return null;
}

/** A board's check before it is sent: template, margins, then outline. */
export function boardError(board: Baseboard): string | null {
  if (board.template) {
    const error = templateError(board.template);
    if (error) return error;
  }
  const badMargin = (m: number | null | undefined) => m !== null && m !== undefined && (!Number.isFinite(m) || m < 0);
  if (badMargin(board.margin) || (board.edge_margins ?? []).some(badMargin)) return 'baseboard.error.invalid_margin';
  return outlineError(board.outline);
}

/** A template applied to the board: margin kept; edge margins kept for the same type, orientation and corner count. */
export function applyTemplate(previous: Baseboard | null, template: BaseboardTemplate): Baseboard {
  const outline = templateOutline(template);
  const old = previous?.template;
  const sameKind =
    old !== undefined &&
    old !== null &&
    old.type === template.type &&
    (old.type === 'Rectangle' || (old as { orientation: number }).orientation === (template as { orientation: number }).orientation) &&
    previous!.outline.length === outline.length &&
    (previous!.edge_margins?.length ?? 0) === outline.length;
  return {
    outline,
    template,
    margin: previous?.margin ?? null,
    edge_margins: sameKind ? [...previous!.edge_margins] : outline.map(() => null),
  };
}

/** The board with corner `index` removed: the merged edge takes the larger of its two margins, or null when both were unset. */
export function removeCorner(board: Baseboard, index: number): Baseboard | null {
  const n = board.outline.length;
  if (n <= MIN_CORNERS) return null;
  const margins = board.edge_margins?.length === n ? board.edge_margins : new Array<number | null>(n).fill(null);
  const before = (index - 1 + n) % n;
  const a = margins[before];
  const b = margins[index];
  const merged = a === null && b === null ? null : Math.max(edgeMargin(board, before), edgeMargin(board, index));
  const edge_margins = margins.slice();
  edge_margins[before] = merged;
  edge_margins.splice(index, 1);
  const outline = board.outline.filter((_, i) => i !== index);
  return { outline, template: null, margin: board.margin ?? null, edge_margins };
}

/** The board with a corner inserted on edge `edge` at `point`: both halves keep the edge's margin. */
export function insertCorner(board: Baseboard, edge: number, point: Point): Baseboard | null {
  const n = board.outline.length;
  if (n >= MAX_CORNERS) return null;
  const margins = board.edge_margins?.length === n ? board.edge_margins : new Array<number | null>(n).fill(null);
  const outline = board.outline.slice();
  outline.splice(edge + 1, 0, point);
  const edge_margins = margins.slice();
  edge_margins.splice(edge + 1, 0, margins[edge]);
  return { outline, template: null, margin: board.margin ?? null, edge_margins };
}

/** The board with corner `index` moved. */
export function moveCorner(board: Baseboard, index: number, point: Point): Baseboard {
  const outline = board.outline.slice();
  outline[index] = point;
  return { ...board, outline, template: null };
}

/** A drawn outline made into a board: counter-clockwise, no template, the current board's margin. */
export function drawnBoard(corners: Point[], margin: number | null): Baseboard {
  return { outline: counterClockwise(corners).outline, template: null, margin, edge_margins: corners.map(() => null) };
}

/** The direction from `from` to `to` snapped to 15° steps, same length; rounded to 1 mm. */
export function snapDirection(from: Point, to: Point, snap: boolean): Point {
  if (!snap) return { x: Math.round(to.x), y: Math.round(to.y) };
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  const step = Math.PI / 12;
  const angle = Math.round(Math.atan2(to.y - from.y, to.x - from.x) / step) * step;
  return { x: Math.round(from.x + length * Math.cos(angle)), y: Math.round(from.y + length * Math.sin(angle)) };
}

/** The shape a board is shown as. */
export function shapeOf(board: Baseboard | null): BoardShape | null {
  if (!board) return null;
  return board.template?.type ?? 'Free';
}

export interface Extent {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/**
 * The default frame: the box of the given points (each with its half width)
 * grown by the margin and snapped outward to 10 mm; 0..1000 mm both ways
 * when there is nothing.
 */
export function defaultFrame(points: Iterable<{ x: number; y: number; half?: number }>, margin: number = DEFAULT_BOARD_MARGIN_MM): Extent {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    if (!Number.isFinite(p.x) || !Number.isFinite(p.y)) continue;
    const h = p.half ?? 0;
    minX = Math.min(minX, p.x - h);
    minY = Math.min(minY, p.y - h);
    maxX = Math.max(maxX, p.x + h);
    maxY = Math.max(maxY, p.y + h);
  }
  if (minX === Infinity) return { minX: 0, minY: 0, maxX: 1000, maxY: 1000 };
  return {
    minX: Math.floor((minX - margin) / 10) * 10,
    minY: Math.floor((minY - margin) / 10) * 10,
    maxX: Math.ceil((maxX + margin) / 10) * 10,
    maxY: Math.ceil((maxY + margin) / 10) * 10,
  };
}

export function frameOutline(frame: Extent): Point[] {
  return [
    { x: frame.minX, y: frame.minY },
    { x: frame.maxX, y: frame.minY },
    { x: frame.maxX, y: frame.maxY },
    { x: frame.minX, y: frame.maxY },
  ];
}

function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const l2 = dx * dx + dy * dy;
  const t = l2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2)) : 0;
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

const BAND_STEP_MM = 5;
const BAND_TOLERANCE_MM = 1e-6;

/**
 * The margin band: for each edge the line at its margin inside the outline,
 * joined round each corner by an arc sampled every 5 mm, kept only where it
 * lies inside the outline and at least every edge's margin from every edge.
 * The points where it leaves or enters that region are found by bisection.
 * Returns the kept runs as polylines (mm).
 */
export function marginBand(board: Baseboard): Point[][] {
  const c = board.outline;
  const n = c.length;
  if (n < MIN_CORNERS) return [];
  const margins = c.map((_, i) => edgeMargin(board, i));
  // Each edge's box grown by its margin: a point outside it is far enough from that edge.
  const boxes = c.map((a, j) => {
    const b = c[(j + 1) % n];
    const m = margins[j];
    return [Math.min(a.x, b.x) - m, Math.min(a.y, b.y) - m, Math.max(a.x, b.x) + m, Math.max(a.y, b.y) + m];
  });
  const keeps = (p: Point) => {
    for (let j = 0; j < n; j += 1) {
      const box = boxes[j];
      if (p.x < box[0] || p.y < box[1] || p.x > box[2] || p.y > box[3]) continue;
      if (segmentDistance(p, c[j], c[(j + 1) % n]) < margins[j] - 1e-6 * Math.max(1, margins[j]) - BAND_TOLERANCE_MM) return false;
    }
    return insideOutline(p, c);
  };
  // The closed candidate curve, edge offsets and corner arcs in turn.
  const curve: Point[] = [];
  const normalOf = (i: number) => {
    const a = c[i];
    const b = c[(i + 1) % n];
    const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
    // Inward for a counter-clockwise outline: the left of the edge.
    return { x: -(b.y - a.y) / l, y: (b.x - a.x) / l };
  };
  for (let i = 0; i < n; i += 1) {
    const a = c[i];
    const b = c[(i + 1) % n];
    const m = margins[i];
    const nrm = normalOf(i);
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    const steps = Math.max(1, Math.ceil(length / BAND_STEP_MM));
    for (let k = 0; k <= steps; k += 1) {
      const t = k / steps;
      curve.push({ x: a.x + (b.x - a.x) * t + nrm.x * m, y: a.y + (b.y - a.y) * t + nrm.y * m });
    }
    // The join round corner i + 1, from this edge's normal to the next one's.
    const next = normalOf((i + 1) % n);
    const m2 = margins[(i + 1) % n];
    const from = Math.atan2(nrm.y, nrm.x);
    let sweep = Math.atan2(next.y, next.x) - from;
    while (sweep > Math.PI) sweep -= 2 * Math.PI;
    while (sweep < -Math.PI) sweep += 2 * Math.PI;
    const radius = Math.max(m, m2);
    const arcSteps = Math.max(1, Math.ceil((Math.abs(sweep) * radius) / BAND_STEP_MM));
    for (let k = 1; k < arcSteps; k += 1) {
      const angle = from + (sweep * k) / arcSteps;
      const r = m + ((m2 - m) * k) / arcSteps;
      curve.push({ x: b.x + Math.cos(angle) * r, y: b.y + Math.sin(angle) * r });
    }
  }
  const kept = curve.map(keeps);
  const edgeBetween = (p: Point, q: Point, pIn: boolean) => {
    let lo = p;
    let hi = q;
    for (let k = 0; k < 40; k += 1) {
      const mid = { x: (lo.x + hi.x) / 2, y: (lo.y + hi.y) / 2 };
      if (keeps(mid) === pIn) lo = mid;
      else hi = mid;
    }
    return lo;
  };
  const runs: Point[][] = [];
  let run: Point[] | null = null;
  const total = curve.length;
  // Start at a dropped point so that runs do not wrap, when there is one.
  const start = Math.max(0, kept.indexOf(false));
  const allKept = kept.every(Boolean);
  for (let k = 0; k <= total; k += 1) {
    const i = (start + k) % total;
    const p = curve[i];
    const prev = curve[(i - 1 + total) % total];
    const prevKept = kept[(i - 1 + total) % total];
    if (kept[i]) {
      if (!run) {
        run = [];
        if (k > 0 && !prevKept && !allKept) run.push(edgeBetween(p, prev, true));
      }
      run.push(p);
    } else if (run) {
      run.push(edgeBetween(prev, p, true));
      runs.push(run);
      run = null;
    }
    if (allKept && k === total) break;
  }
  if (run && run.length > 1) runs.push(run);
  return joinedRuns(runs.filter((r) => r.length > 1));
}

/** Runs that meet end to start (a sharp corner of the band) joined into one. */
function joinedRuns(runs: Point[][]): Point[][] {
  const meets = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y) < 1e-3;
  const out: Point[][] = [];
  for (const run of runs) {
    const last = out[out.length - 1];
    if (last && meets(last[last.length - 1], run[0])) last.push(...run.slice(1));
    else out.push(run.slice());
  }
  if (out.length > 1 && meets(out[out.length - 1][out[out.length - 1].length - 1], out[0][0])) {
    const tail = out.pop()!;
    out[0] = [...tail, ...out[0].slice(1)];
  }
  return out;
}

/** The nearest corner within `radius` of a point (whatever units the points share), or null. */
export function nearestCorner(points: readonly Point[], p: Point, radius: number): number | null {
  let best: number | null = null;
  let bestD = radius;
  points.forEach((q, i) => {
    const d = Math.hypot(q.x - p.x, q.y - p.y);
    if (d <= bestD) {
      best = i;
      bestD = d;
    }
  });
  return best;
}

/** The nearest edge within `radius` of a point, with the nearest point on it, or null. */
export function nearestEdge(points: readonly Point[], p: Point, radius: number): { edge: number; at: Point } | null {
  let best: { edge: number; at: Point } | null = null;
  let bestD = radius;
  for (let i = 0; i < points.length; i += 1) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const l2 = dx * dx + dy * dy;
    const t = l2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2)) : 0;
    const at = { x: a.x + t * dx, y: a.y + t * dy };
    const d = Math.hypot(p.x - at.x, p.y - at.y);
    if (d <= bestD) {
      best = { edge: i, at };
      bestD = d;
    }
  }
  return best;
}

/** A stored board record read safely, or null. */
export function readBaseboard(value: unknown): Baseboard | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as Partial<Baseboard>;
  if (!Array.isArray(record.outline) || record.outline.length < MIN_CORNERS) return null;
  const outline = record.outline.map((p) => ({ x: Number(p?.x), y: Number(p?.y) }));
  if (outline.some((p) => !Number.isFinite(p.x) || !Number.isFinite(p.y))) return null;
  const margins = Array.isArray(record.edge_margins) ? record.edge_margins : [];
  return {
    outline,
    template: record.template ?? null,
    margin: typeof record.margin === 'number' ? record.margin : null,
    edge_margins: outline.map((_, i) => (typeof margins[i] === 'number' ? (margins[i] as number) : null)),
  };
}
