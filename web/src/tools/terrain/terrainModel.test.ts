import { afterEach, describe, expect, it } from 'vitest';
import { bytesBase64 } from '../../lib/terrain';
import { TerrainModel, type Corridor } from './terrainModel';

describe('the height range drawn', () => {
  const model = new TerrainModel();
  afterEach(() => model.setStored(null, null));

  it('covers what the earthworks raise above and cut below the sculpted relief, and forgets it with them', () => {
    // 4 × 3 nodes, sculpted from -5 to 12 mm.
    const bytes = new Uint8Array(24);
    new DataView(bytes.buffer).setInt16(2, -50, true);
    new DataView(bytes.buffer).setInt16(10, 120, true);
    model.setStored({ origin: { x: 0, y: 0 }, cell_size: 10, cols: 4, rows: 3, heights: bytesBase64(bytes) }, null);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-5, 12]);
    const effective = new Float32Array(12);
    effective[7] = 40;
    effective[11] = -30;
    model.applyCorridor({ cols: 4, rows: 3 } as Corridor, effective, null, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-30, 40]);
    // A later reply widens the range by the rectangle it changed.
    const next = effective.slice();
    next[4] = 55;
    model.applyCorridor({ cols: 4, rows: 3 } as Corridor, next, { col0: 0, row0: 1, col1: 0, row1: 1 }, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-30, 55]);
    model.applyCorridor(null, null, null, null, true);
    expect([model.drawnLow, model.drawnHigh]).toEqual([-5, 12]);
  });
});
