// The grid a new relief is created with: it covers the frame's bounding box
// with 10 mm cells, coarsened by half again (up to 100 mm) while it would
// hold more than 600,000 nodes.

export interface FrameBounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface TerrainGridSize {
  origin: { x: number; y: number };
  cellSize: number;
  cols: number;
  rows: number;
}

const FIRST_CELL_MM = 10;
const LARGEST_CELL_MM = 100;
const MOST_NODES = 600_000;

function nodes(bounds: FrameBounds, cell: number): { originX: number; originY: number; cols: number; rows: number } {
  const originX = Math.floor(bounds.minX / cell) * cell;
  const originY = Math.floor(bounds.minY / cell) * cell;
  return {
    originX,
    originY,
    cols: Math.ceil((bounds.maxX - originX) / cell) + 1,
    rows: Math.ceil((bounds.maxY - originY) / cell) + 1,
  };
}

/** The create_terrain grid over a frame whose corners span `bounds` (mm). */
export function terrainCreationGrid(bounds: FrameBounds): TerrainGridSize {
  let cell = FIRST_CELL_MM;
  let grid = nodes(bounds, cell);
  while (grid.cols * grid.rows > MOST_NODES && cell < LARGEST_CELL_MM) {
    cell = Math.round(Math.min(LARGEST_CELL_MM, 1.5 * cell));
    grid = nodes(bounds, cell);
  }
  return { origin: { x: grid.originX, y: grid.originY }, cellSize: cell, cols: grid.cols, rows: grid.rows };
}

/** The bounding box of an outline's corners. */
export function outlineBounds(corners: readonly { x: number; y: number }[]): FrameBounds {
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const { x, y } of corners) {
    minX = Math.min(minX, x);
    minY = Math.min(minY, y);
    maxX = Math.max(maxX, x);
    maxY = Math.max(maxY, y);
  }
  return { minX, minY, maxX, maxY };
}
