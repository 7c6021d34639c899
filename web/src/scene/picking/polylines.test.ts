import { describe, expect, it, vi } from 'vitest';
import type { TrackDefinition, TrackInstance } from '../../bridge/types';
import { path, port, portsById, sharedPiece } from '../geometry/fixtures';
import { HEIGHTS } from '../units';
import { hitAbscissa, layoutPolylines, sampleCount, trackPolylines } from './polylines';

const definition = (id: number, type: string): TrackDefinition =>
  ({ id, vendor: 'Generic', reference: `R${id}`, label: 'x', track_type: type, ports: [1, 2], paths: [1], scale: 'N', series: null }) as TrackDefinition;

// A 100 mm straight, and the same piece as a turnout.
const infra = {
  definitions: { 5: definition(5, 'Fixed'), 6: definition(6, 'Turnout') },
  paths: { '5_1': path(1, 1, 2, 100), '6_1': path(1, 1, 2, 100) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
};

const track = (id: number, fields: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'R5', definition: 5, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 1, ...fields }) as TrackInstance;

describe('picking polylines', () => {
  it.each([
    [0.01, 2],
    [0.1, 2],
    [0.11, 3],
    [1, 20],
  ])('a path %s units long is sampled in %s segments (every 5 mm, at least two)', (length, segments) => {
    expect(sampleCount(length)).toBe(segments);
  });

  it('are world points at the rail tops, turned and moved with the track', () => {
    const lines = trackPolylines(track(1, { position: { x: 1000, y: 500 }, rotation: 90 }), infra)!;
    expect(lines.turnout).toBe(false);
    const points = lines.paths[0].points;
    expect(points.length / 3).toBe(21);
    const at = (i: number) => [...points.subarray(i * 3, i * 3 + 3)].map((v) => Math.round(v * 1e4) / 1e4);
    expect(at(0)).toEqual([10, 5, Math.round(HEIGHTS.RAIL_MAX * 1e4) / 1e4]);
    expect(at(20)).toEqual([10, 6, Math.round(HEIGHTS.RAIL_MAX * 1e4) / 1e4]);
  });

  it('are kept per track record: a push of one track re-samples that track only', () => {
    const a = track(1);
    const b = track(2, { definition: 6, reference: 'R6', position: { x: 0, y: 300 } });
    const first = layoutPolylines({ 1: a, 2: b }, infra);
    expect(first.map((lines) => [lines.trackId, lines.turnout])).toEqual([
      [1, false],
      [2, true],
    ]);
    const moved = { ...b, position: { x: 0, y: 400 } };
    const second = layoutPolylines({ 1: a, 2: moved }, infra);
    expect(second[0]).toBe(first[0]);
    expect(second[1]).not.toBe(first[1]);
    expect(trackPolylines(track(3, { definition: 99, reference: 'none' }), infra)).toBeNull();
  });

  it.each([
    [{ x: 0.25, y: 0.02 }, 25],
    [{ x: 0.5, y: -0.3 }, 50],
    [{ x: -1, y: 0 }, 0],
    [{ x: 0.996, y: 0 }, 100],
  ])('the abscissa of a hit at %o is %s mm: the nearest of 101 points along the path', (local, mm) => {
    const lines = trackPolylines(track(1), infra)!;
    expect(hitAbscissa(lines.paths[0].curve, local)).toBeCloseTo(mm, 6);
  });

  it('samples each track of a piece as a page that had seen no other would, however its fellows are laid', async () => {
    const { infra, tracks } = sharedPiece;
    const laid = tracks.map((t) => trackPolylines(t, infra)!.paths.map((p) => p.points));
    for (const [i, t] of tracks.entries()) {
      vi.resetModules();
      const fresh = await import('./polylines');
      expect(laid[i]).toEqual(fresh.trackPolylines(t, infra)!.paths.map((p) => p.points));
    }
  });
});
