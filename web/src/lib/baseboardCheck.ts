// Whether a track keeps on the baseboard and away from its edges: the points of
// the track (sampled along its paths) with the half width of its sleepers
// against the outline. A point outside, or inside but with its sleeper ends
// past an edge, overhangs; one whose sleeper ends stay inside but closer to an
// edge than that edge's margin falls short of it. Used by the laying tool's
// warnings and by the layout checks.

import type { Point } from '../bridge/types';

export const DEFAULT_BOARD_MARGIN_MM = 50;
/** Overhangs and shortfalls up to this are measuring noise. */
export const CHECK_TOLERANCE_MM = 0.05;

export interface BoardOutline {
  outline: Point[];
  /** mm; null or absent: 50. */
  margin?: number | null;
  /** One per edge; null: the board's margin. */
  edge_margins?: (number | null)[] | null;
}

export type BoardIssue =
  | { kind: 'off_baseboard'; edge: number; overhang: number; at: Point }
  | { kind: 'edge_margin'; edge: number; corners: number; distance: number; required: number; at: Point };

/** The margin an edge asks for: its own, else the board's, else 50 mm. */
export function edgeMargin(board: BoardOutline, edge: number): number {
  const own = board.edge_margins?.[edge];
  if (typeof own === 'number' && Number.isFinite(own)) return own;
  return typeof board.margin === 'number' && Number.isFinite(board.margin) ? board.margin : DEFAULT_BOARD_MARGIN_MM;
}

function segmentDistance(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const length2 = dx * dx + dy * dy;
  const t = length2 > 0 ? Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2)) : 0;
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

export function insideOutline(p: Point, outline: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = outline.length - 1; i < outline.length; j = i, i += 1) {
    const a = outline[i];
    const b = outline[j];
    if (a.y > p.y !== b.y > p.y && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

/**
 * The issue of one track's points: its largest overhang above the tolerance
 * (on the nearest edge of that point) when it has one, else its largest
 * shortfall of an edge's margin; null when it keeps both. Only the first
 * `count` points are read (all of them by default). The best of each kind is
 * kept in numbers while the points are walked, and the issue made once at the
 * end: a check of hundreds of tracks makes no object per point it passes.
 */
export function boardIssue(points: readonly Point[], board: BoardOutline, halfWidth: number, count = points.length): BoardIssue | null {
  const outline = board.outline;
  if (outline.length < 3) return null;
  const edges = outline.length;
  // The largest overhang: at points[offAt], on edge offEdge.
  let offAt = -1;
  let offEdge = 0;
  let overhangMax = 0;
  // The largest shortfall: at points[shortAt], on edge shortEdge, that far from it.
  let shortAt = -1;
  let shortEdge = 0;
  let shortfallMax = 0;
  let shortDistance = 0;
  let shortRequired = 0;
  const distances = new Array<number>(edges);
  for (let k = 0; k < count; k += 1) {
    const p = points[k];
    let nearest = 0;
    for (let i = 0; i < edges; i += 1) {
      distances[i] = segmentDistance(p, outline[i], outline[(i + 1) % edges]);
      if (distances[i] < distances[nearest]) nearest = i;
    }
    const m = distances[nearest];
    const inside = insideOutline(p, outline);
    const overhang = inside ? halfWidth - m : m + halfWidth;
    if (overhang > CHECK_TOLERANCE_MM && (offAt < 0 || overhang > overhangMax)) {
      offAt = k;
      offEdge = nearest;
      overhangMax = overhang;
    }
    if (!inside) continue;
    for (let i = 0; i < edges; i += 1) {
      const b = distances[i] - halfWidth;
      const required = edgeMargin(board, i);
      const shortfall = required - b;
      if (b >= 0 && shortfall > CHECK_TOLERANCE_MM && (shortAt < 0 || shortfall > shortfallMax)) {
        shortAt = k;
        shortEdge = i;
        shortfallMax = shortfall;
        shortDistance = b;
        shortRequired = required;
      }
    }
  }
  if (offAt >= 0) return { kind: 'off_baseboard', edge: offEdge, overhang: overhangMax, at: { x: points[offAt].x, y: points[offAt].y } };
  if (shortAt >= 0) {
    const at = { x: points[shortAt].x, y: points[shortAt].y };
    return { kind: 'edge_margin', edge: shortEdge, corners: edges, distance: shortDistance, required: shortRequired, at };
  }
  return null;
}

/** A baseboard record as the mirror holds it, or null when it has no usable outline. */
export function readBoard(value: unknown): BoardOutline | null {
  if (value === null || typeof value !== 'object') return null;
  const record = value as { outline?: unknown; margin?: unknown; edge_margins?: unknown };
  if (!Array.isArray(record.outline)) return null;
  const outline: Point[] = [];
  for (const p of record.outline) {
    const x = (p as Point | null)?.x;
    const y = (p as Point | null)?.y;
    if (typeof x !== 'number' || typeof y !== 'number' || !Number.isFinite(x) || !Number.isFinite(y)) return null;
    outline.push({ x, y });
  }
  if (outline.length < 3) return null;
  return {
    outline,
    margin: typeof record.margin === 'number' ? record.margin : null,
    edge_margins: Array.isArray(record.edge_margins) ? record.edge_margins.map((m) => (typeof m === 'number' ? m : null)) : null,
  };
}
