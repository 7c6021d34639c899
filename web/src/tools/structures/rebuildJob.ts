// The full rebuild as the worker runs it, kept apart from the worker's own
// message handling so that a page without workers (the component tests) can
// run it in a later task. It keeps the effective grid it last sent to tell
// the page which rectangle changed.

import { rebuild, type Rect } from '../../lib/structures';
import type { RebuildReply, RebuildRequest } from './protocol';

let last: { id: number; effective: Float32Array } | null = null;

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
  const result = rebuild(request.input);
  const { cols } = request.input.grid;
  const sameBase = last !== null && last.id === request.baseline && last.effective.length === result.effective.length;
  const changed = sameBase ? changedRect(last!.effective, result.effective, cols) : null;
  const unchanged = sameBase && changed === null;
  last = { id: request.id, effective: result.effective.slice() };
  const { envelope, water } = result;
  const reply: RebuildReply = {
    id: request.id,
    envelope,
    water,
    effective: result.effective,
    changed,
    unchanged,
    groups: result.groups,
    portals: result.portals,
    ms: performance.now() - started,
    detectMs: result.detectMs,
  };
  const transfer = [envelope.low, envelope.high, envelope.slackLow, envelope.slackHigh, water.ceiling, water.surface, water.wet, result.effective].map((a) => a.buffer as ArrayBuffer);
  return { reply, transfer };
}
