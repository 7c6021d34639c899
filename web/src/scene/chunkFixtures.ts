// What a chunk draws, for tests that hold a chunk rewritten in place against a
// fresh build of the same tracks: a rail chunk's vertices may lie elsewhere
// (and leave unused ones behind), so its triangles are read through their
// indices; a sleepers' chunk is compared array by array.

import { RAIL_INDICES_PER_STRETCH, RAIL_TOP_INDICES, type Chunk, type TrackSlot } from './trackInstances';

/** A slot with its vertices counted from its own first one. */
function ownSlot(slot: TrackSlot) {
  const from = slot.items.start;
  return {
    items: slot.items.count,
    indices: slot.indices,
    paths: slot.paths.map((p) => ({ pathId: p.pathId, tinted: p.tinted, items: { start: p.items.start - from, count: p.items.count } })),
    lines: slot.lines,
    activeTurnoutPath: slot.activeTurnoutPath,
    box: slot.box,
  };
}

export function drawnChunk(chunk: Chunk) {
  const slots = [...chunk.slots].sort((a, b) => a[0] - b[0]);
  if (chunk.material === 'sleeper') {
    return {
      count: chunk.count,
      matrices: [...chunk.matrices],
      looks: [...chunk.looks],
      unmarkedLooks: [...chunk.unmarkedLooks],
      selectedLooks: [...chunk.selectedLooks],
      slots,
    };
  }
  // Each corner of each triangle drawn, one after another: its position, normal and looks.
  const corners: number[] = [];
  for (let i = 0; i < chunk.indexCount; i += 1) {
    const v = chunk.indices[i];
    for (const array of [chunk.positions, chunk.normals]) corners.push(array[v * 3], array[v * 3 + 1], array[v * 3 + 2]);
    corners.push(chunk.looks[v], chunk.unmarkedLooks[v], chunk.selectedLooks[v]);
  }
  // Each corner of the tops drawn from afar: its position.
  const tops: number[] = [];
  for (let i = 0; i < (chunk.indexCount / RAIL_INDICES_PER_STRETCH) * RAIL_TOP_INDICES; i += 1) {
    const v = chunk.tops[i];
    tops.push(chunk.positions[v * 3], chunk.positions[v * 3 + 1], chunk.positions[v * 3 + 2]);
  }
  // Every vertex a slot holds: what the picture and the bounds read.
  const vertices = slots.map(([id, { items }]) => [
    id,
    [...chunk.positions.subarray(items.start * 3, (items.start + items.count) * 3)],
    [...chunk.looks.subarray(items.start, items.start + items.count)],
  ]);
  return { indexCount: chunk.indexCount, corners, tops, vertices, slots: slots.map(([id, slot]) => [id, ownSlot(slot)]) };
}
