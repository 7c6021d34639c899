// The full rebuild as the worker runs it, kept apart from the worker's own
// message handling so that a page without workers (the component tests) can
// run it in a later task. It keeps the effective grid it last sent to tell
// the page which rectangle changed, and the structures' meshes to send only
// the buckets that changed. Its copy of the working grid is sent whole once
// and then kept up to date with the rows that changed; the track lines are
// sent again only where they changed. The grids of a reply move to the
// page, which moves them back once it has taken later ones over: the next
// rebuilds write into them, so that neither side makes new grids of the
// whole relief at each rebuild. The rows' buffers go back and forth alike.

import { dimensions, heightRange, rebuild, type Grid, type RebuildGrids, type Rect, type StructureGroup, type TrackLine } from '../../lib/structures';
import { applyLines, gridBuffers, groupBuffers, packDrawn, packGroups, sameGroup, type GridUpdate, type RebuildReply, type RebuildRequest, type RowBuffers } from './protocol';
import { MeshBuilder } from './structureMeshes';

let last: { id: number; effective: Float32Array } | null = null;
const meshes = new MeshBuilder();
let kept: Grid | null = null;
let keptLines: TrackLine[] | null = null;
/** The groups the page holds once it has taken the reply `id` over, by key: those it holds as they are are sent without their samples. */
let held: { id: number; groups: Map<string, StructureGroup> } | null = null;
/** Grids the page sent back, newest last; a set more than these would only be held. */
const spare: RebuildGrids[] = [];
const SPARE_SETS = 2;

/** The working grid with the request's rows written in, and the buffers that freed (the rows' once copied, or the grid's before a whole one). */
export function keptGrid(update: GridUpdate): { grid: Grid; freed: RowBuffers | null } {
  const { whole, row0, ...grid } = update;
  const fits = kept !== null && kept.cols === grid.cols && kept.rows === grid.rows && kept.cellSize === grid.cellSize && kept.origin.x === grid.origin.x && kept.origin.y === grid.origin.y;
  if (whole || !fits) {
    if (!whole) throw new Error('rows of a grid the worker does not hold');
    const before = kept;
    kept = grid;
    return { grid, freed: before && before.heights !== grid.heights ? { heights: before.heights, free: before.free } : null };
  }
  kept!.heights.set(grid.heights, row0 * grid.cols);
  kept!.free.set(grid.free, row0 * grid.cols);
  return { grid: kept!, freed: { heights: grid.heights, free: grid.free } };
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
  for (const grids of request.spare) spare.push(grids);
  if (spare.length > SPARE_SETS) spare.splice(0, spare.length - SPARE_SETS);
  const { grid, freed } = keptGrid(request.input.grid);
  const input = { ...request.input, grid, lines: keptLines };
  const result = rebuild(input, spare.pop());
  const { cols } = input.grid;
  const fits = last !== null && last.effective.length === result.effective.length;
  const sameBase = fits && last!.id === request.baseline;
  const changed = sameBase ? changedRect(last!.effective, result.effective, cols) : null;
  const unchanged = sameBase && changed === null;
  // Measured here, not in the page's task that takes the reply over.
  const range = heightRange(result.effective, cols, changed ?? { col0: 0, row0: 0, col1: cols - 1, row1: input.grid.rows - 1 });
  // The copy compared with next time is kept in one buffer.
  if (fits) {
    last!.effective.set(result.effective);
    last!.id = request.id;
  } else last = { id: request.id, effective: result.effective.slice() };
  const meshStarted = performance.now();
  const d = dimensions(input.divisor, input.sleeperLength, input.grid.cellSize);
  const built = meshes.build(request.id, request.baseline, result.groups, result.portals, new Map(input.choices), d);
  const meshMs = performance.now() - meshStarted;
  const { envelope, water } = result;
  const base = held !== null && held.id === request.baseline ? held.groups : null;
  const groups = built.same ? null : packGroups(result.groups, base ? (g) => sameGroup(base.get(g.key), g) : undefined);
  // With the same groups the page keeps its own.
  if (groups) held = { id: request.id, groups: new Map(result.groups.map((g) => [g.key, g])) };
  else held = base ? { id: request.id, groups: base } : null;
  const drawn = built.same ? null : packDrawn(built.drawn, built.kept);
  const reply: RebuildReply = {
    id: request.id,
    envelope,
    water,
    effective: result.effective,
    changed,
    unchanged,
    range,
    groups,
    portals: built.same ? null : result.portals,
    meshes: built.meshes,
    full: built.full,
    drawn,
    rows: freed,
    ms: performance.now() - started,
    detectMs: result.detectMs,
    meshMs,
  };
  const transfer = gridBuffers({ envelope, water, effective: result.effective });
  if (freed) transfer.push(freed.heights.buffer as ArrayBuffer, freed.free.buffer as ArrayBuffer);
  if (groups) transfer.push(...groupBuffers(groups));
  if (drawn) transfer.push(drawn.ends.buffer as ArrayBuffer, drawn.points.buffer as ArrayBuffer);
  // A mesh's arrays may share one buffer: each buffer is moved once.
  const meshBuffers = new Set<ArrayBuffer>();
  for (const mesh of Object.values(built.meshes)) if (mesh) for (const a of [mesh.positions, mesh.normals, mesh.colors]) meshBuffers.add(a.buffer as ArrayBuffer);
  transfer.push(...meshBuffers);
  return { reply, transfer };
}
