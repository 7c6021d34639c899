// The full rebuild as the worker runs it, kept apart from the worker's own
// message handling so that a page without workers (the component tests) can
// run it in a later task. It keeps the effective grid it last sent to tell
// the page which rectangle changed, and the structures' meshes to send only
// the buckets that changed. Its copy of the working grid is sent whole once
// and then kept up to date with the rows that changed; the track lines are
// sent again only where they changed.

import { dimensions, rebuild, type Grid, type Rect, type TrackLine } from '../../lib/structures';
import { applyLines, groupBuffers, packDrawn, packGroups, type GridUpdate, type RebuildReply, type RebuildRequest } from './protocol';
import { MeshBuilder } from './structureMeshes';

let last: { id: number; effective: Float32Array } | null = null;
const meshes = new MeshBuilder();
let kept: Grid | null = null;
let keptLines: TrackLine[] | null = null;

/** The working grid with the request's rows written in. */
export function keptGrid(update: GridUpdate): Grid {
  const { whole, row0, ...grid } = update;
  const fits = kept !== null && kept.cols === grid.cols && kept.rows === grid.rows && kept.cellSize === grid.cellSize && kept.origin.x === grid.origin.x && kept.origin.y === grid.origin.y;
  if (whole || !fits) {
    if (!whole) throw new Error('rows of a grid the worker does not hold');
    kept = grid;
    return kept;
  }
  kept!.heights.set(grid.heights, row0 * grid.cols);
  kept!.free.set(grid.free, row0 * grid.cols);
  return kept!;
}

function changedRect(before: Float32Array, after: Float32Array, cols: number): Rect | null {
  let rect: Rect | null = null;
  for (let i = 0; i < after.length; i += 1) {
    if (before[i] === after[i]) continue;
    const col = i % cols;
    const row = (i / cols) | 0;
    if (!rect) rect = { col0: col, row0: row, col1: col, row1: row };
    else {
      if (col < rect.col0) rect.col0 = col;
      if (col > rect.col1) rect.col1 = col;
      rect.row1 = row;
    }
  }
  return rect;
}

export function answer(request: RebuildRequest): { reply: RebuildReply; transfer: ArrayBuffer[] } {
  const started = performance.now();
  if (request.input.lines) keptLines = applyLines(keptLines, request.input.lines);
  if (!keptLines) throw new Error('no track lines');
  const input = { ...request.input, grid: keptGrid(request.input.grid), lines: keptLines };
  const result = rebuild(input);
  const { cols } = input.grid;
  const sameBase = last !== null && last.id === request.baseline && last.effective.length === result.effective.length;
  const changed = sameBase ? changedRect(last!.effective, result.effective, cols) : null;
  const unchanged = sameBase && changed === null;
  last = { id: request.id, effective: result.effective.slice() };
  const meshStarted = performance.now();
  const d = dimensions(input.divisor, input.sleeperLength, input.grid.cellSize);
  const built = meshes.build(request.id, request.baseline, result.groups, result.portals, new Map(input.choices), d);
  const meshMs = performance.now() - meshStarted;
  const { envelope, water } = result;
  const groups = built.same ? null : packGroups(result.groups);
  const drawn = built.same ? null : packDrawn(built.drawn, built.kept);
  const reply: RebuildReply = {
    id: request.id,
    envelope,
    water,
    effective: result.effective,
    changed,
    unchanged,
    groups,
    portals: built.same ? null : result.portals,
    meshes: built.meshes,
    full: built.full,
    drawn,
    ms: performance.now() - started,
    detectMs: result.detectMs,
    meshMs,
  };
  const transfer = [envelope.low, envelope.high, envelope.slackLow, envelope.slackHigh, water.ceiling, water.surface, water.wet, result.effective].map((a) => a.buffer as ArrayBuffer);
  if (groups) transfer.push(...groupBuffers(groups));
  if (drawn) transfer.push(drawn.ends.buffer as ArrayBuffer, drawn.points.buffer as ArrayBuffer);
  for (const mesh of Object.values(built.meshes)) if (mesh) transfer.push(mesh.positions.buffer as ArrayBuffer, mesh.normals.buffer as ArrayBuffer, mesh.colors.buffer as ArrayBuffer);
  return { reply, transfer };
}
