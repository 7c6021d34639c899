import { describe, expect, it } from 'vitest';
import { meshIndex, meshStep } from './terrainMesh';

describe('meshIndex', () => {
  // Columns and rows that the step does not divide: the last ones must still close the mesh.
  it.each([
    [5, 4, 1],
    [5, 4, 2],
    [7, 3, 4],
    [2, 2, 8],
  ])('%i × %i nodes at step %i covers the whole grid with kept nodes only', (cols, rows, step) => {
    const index = meshIndex(cols, rows, step);
    const kept = (n: number, count: number) => n % step === 0 || n === count - 1;
    let area = 0;
    for (let k = 0; k < index.length; k += 3) {
      const [a, b, c] = [index[k], index[k + 1], index[k + 2]].map((i) => ({ x: i % cols, y: Math.floor(i / cols) }));
      for (const p of [a, b, c]) expect(kept(p.x, cols) && kept(p.y, rows)).toBe(true);
      // Counter-clockwise seen from above: every triangle faces up.
      const cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      expect(cross).toBeGreaterThan(0);
      area += cross / 2;
    }
    expect(area).toBe((cols - 1) * (rows - 1));
  });
});

describe('meshStep', () => {
  it.each([
    [Infinity, 1],
    [4, 1],
    [1.6, 1],
    [1.5, 2],
    [0.7, 4],
    [1e-6, 64],
  ])('a cell of %f px is drawn every %i nodes', (cellPx, step) => {
    expect(meshStep(cellPx)).toBe(step);
  });
});
