import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rebuild, type TrackLine } from '../../lib/structures';
import { bytesBase64 } from '../../lib/terrain';
import { terrainModel } from '../terrain/terrainModel';
import type { RebuildReply, RebuildRequest } from './protocol';
import { answer } from './rebuildJob';
import { StructureEngine, useStructureStore, type StructureInputs } from './structureEngine';

/** What went through the worker: each request's spare grids, and each reply's grids that were written into them. */
const seen = { spare: 0, written: 0 };

// A worker that moves what is posted as a real one does: the sender's buffers are left empty (detached).
vi.mock('./structures.worker?worker&inline', () => ({
  default: class {
    onmessage: ((event: { data: RebuildReply }) => void) | null = null;
    postMessage(message: RebuildRequest, transfer: ArrayBuffer[]) {
      const request = structuredClone(message, { transfer });
      const spare = new Set(request.spare.flatMap((g) => [g.envelope?.low, g.water?.ceiling, g.effective]));
      seen.spare += request.spare.length;
      setTimeout(() => {
        const { reply, transfer: back } = answer(request);
        if (spare.has(reply.envelope.low) && spare.has(reply.water.ceiling) && spare.has(reply.effective)) seen.written += 1;
        this.onmessage?.({ data: structuredClone(reply, { transfer: back }) });
      }, 0);
    }
    terminate() {}
  },
}));

/** A stored 41 × 21 relief of 10 mm cells with a valley 80 mm deep round x = 200. */
function stored(depth = 80) {
  const cols = 41;
  const rows = 21;
  const bytes = new Uint8Array(cols * rows * 2);
  const view = new DataView(bytes.buffer);
  for (let row = 0; row < rows; row += 1) for (let col = 0; col < cols; col += 1) view.setInt16(2 * (row * cols + col), Math.abs(col * 10 - 200) <= 60 ? -depth * 10 : 0, true);
  return { origin: { x: 0, y: 0 }, cell_size: 10, cols, rows, heights: bytesBase64(bytes) };
}

const line = (track: number, y: number, z: number) => {
  const points: number[] = [];
  for (let x = 0; x <= 400; x += 10) points.push(x, y, z);
  return { track, points };
};
/** The first track at y and z, a second one on the ground at y = 190. */
const inputs = (y: number, z: number): StructureInputs => ({ lines: [line(1, y, z), line(2, 190, 0)], choices: [], water: [], divisor: 87, sleeperLength: 27.5 });

describe('grids moved between the page and the structures worker', () => {
  let clock = 0;
  let engine: StructureEngine;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.stubGlobal('Worker', function Worker() {});
    clock = 0;
    engine = new StructureEngine(() => clock);
    terrainModel.setStored(stored(), null);
  });
  afterEach(() => {
    engine.setActive(false);
    terrainModel.setStored(null, null);
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  /** Task after task until the engine is done, the model's grids whole in each: none of them was moved away while still read. */
  const settle = async () => {
    const count = terrainModel.size!.cols * terrainModel.size!.rows;
    for (let k = 0; k < 100 && engine.busy; k += 1) {
      clock += 100;
      await vi.advanceTimersToNextTimerAsync();
      const corridor = terrainModel.corridor;
      const grids = corridor ? [terrainModel.effective!, corridor.envelope.low, corridor.envelope.slackHigh, corridor.water.ceiling, corridor.water.wet] : [];
      expect(grids.map((g) => g.length)).toEqual(grids.map(() => count));
    }
    expect(engine.busy).toBe(false);
  };

  it('go back once the page no longer reads them, are written into, and the ground is what a fresh rebuild gives', async () => {
    const fresh = (now: StructureInputs) => rebuild({ ...now, grid: terrainModel.grid()!, lines: now.lines as unknown as TrackLine[] });
    engine.setActive(true);
    const cols = terrainModel.size!.cols;
    // The track moved, raised, sculpted under, then a push of the stored grid.
    const steps: [StructureInputs, () => void][] = [
      [inputs(100, 0), () => {}],
      [inputs(40, 0), () => {}],
      [inputs(40, 150), () => {}],
      [inputs(160, 0), () => {}],
      [inputs(160, 0), () => {
        terrainModel.working![16 * cols + 20] += 30;
        terrainModel.sculpted({ col0: 20, row0: 16, col1: 20, row1: 16 });
      }],
      [inputs(160, 0), () => terrainModel.setStored(stored(40), null)],
    ];
    for (const [now, change] of steps) {
      engine.setInputs(now);
      change();
      await settle();
      const expected = fresh(now);
      expect(terrainModel.effective).toEqual(expected.effective);
      expect(terrainModel.corridor?.envelope).toEqual(expected.envelope);
      expect(terrainModel.corridor?.water).toEqual(expected.water);
    }
    expect(seen.spare).toBeGreaterThanOrEqual(steps.length - 2);
    expect(seen.written).toBeGreaterThanOrEqual(steps.length - 2);
  });

  it('are all asked for again when the view lost a group it was to keep', async () => {
    engine.setInputs(inputs(100, 0));
    engine.setActive(true);
    await settle();
    expect(useStructureStore.getState().groups).toHaveLength(2);
    // The second track's group comes without its samples, as the view's own, which it no longer has.
    useStructureStore.setState({ groups: [], drawn: [] });
    const now = inputs(60, 150);
    engine.setInputs(now);
    await settle();
    expect(useStructureStore.getState().groups).toEqual(rebuild({ ...now, grid: terrainModel.grid()!, lines: now.lines as unknown as TrackLine[] }).groups);
  });
});
