import { describe, expect, it } from 'vitest';
import { outlineBounds, terrainCreationGrid } from './terrainGrid';

describe('terrainCreationGrid', () => {
  it.each([
    // A 3 m × 2.5 m board keeps 10 mm cells.
    [{ minX: 0, minY: 0, maxX: 3000, maxY: 2500 }, { origin: { x: 0, y: 0 }, cellSize: 10, cols: 301, rows: 251 }],
    // 12 m × 10 m grows the cell once, to 15 mm.
    [{ minX: 0, minY: 0, maxX: 12000, maxY: 10000 }, { origin: { x: 0, y: 0 }, cellSize: 15, cols: 801, rows: 668 }],
    // A frame off the origin starts on the cell lattice below it.
    [{ minX: -1005, minY: 7, maxX: 995, maxY: 1007 }, { origin: { x: -1010, y: 0 }, cellSize: 10, cols: 202, rows: 102 }],
  ])('sizes the grid over %o', (bounds, grid) => {
    expect(terrainCreationGrid(bounds)).toEqual(grid);
  });

  it('stops growing the cell at 100 mm, however large the frame', () => {
    const grid = terrainCreationGrid({ minX: 0, minY: 0, maxX: 200_000, maxY: 200_000 });
    expect(grid.cellSize).toBe(100);
    expect(grid.cols).toBe(2001);
  });

  it('takes the bounding box of an outline', () => {
    expect(outlineBounds([{ x: 10, y: -5 }, { x: -3, y: 40 }, { x: 7, y: 2 }])).toEqual({ minX: -3, minY: -5, maxX: 10, maxY: 40 });
  });
});
