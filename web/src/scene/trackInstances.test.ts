import { describe, expect, it } from 'vitest';
import type { TrackDefinition, TrackInstance } from '../bridge/types';
import { path, port, portsById } from './geometry/fixtures';
import { InstanceChunks, trackInstances, writeBoxMatrix, type BoxInstance } from './trackInstances';

const apply = (m: Float32Array, [x, y, z]: [number, number, number]) => [
  m[0] * x + m[4] * y + m[8] * z + m[12],
  m[1] * x + m[5] * y + m[9] * z + m[13],
  m[2] * x + m[6] * y + m[10] * z + m[14],
];

const definition = (id: number, reference: string, paths: number[], ports: number[]): TrackDefinition => ({
  id,
  vendor: 'Generic',
  reference,
  label: reference,
  track_type: 'Fixed',
  ports,
  paths,
  scale: 'N',
  series: null,
});

// A 100 mm straight (ports 1, 2; path 1).
const infra = {
  definitions: { 5: definition(5, 'S100', [1], [1, 2]) },
  // Keyed as the mirror keeps them: definition id, underscore, path id.
  paths: { '5_1': path(1, 1, 2, 100) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
};

const track = (id: number, fields: Partial<TrackInstance> = {}): TrackInstance =>
  ({
    id,
    vendor: 'Generic',
    reference: 'S100',
    definition: 5,
    position: { x: 0, y: 0 },
    rotation: 0,
    active_path_id: 1,
    ...fields,
  }) as TrackInstance;

describe('box matrices', () => {
  it('scale a unit box to its size, turn it and move it to its centre', () => {
    const m = new Float32Array(32);
    const box: BoxInstance = { pose: { x: 1, y: 2, z: 0.5, heading: Math.PI / 2, pitch: 0, length: 0.1 }, width: 0.2, height: 0.02 };
    writeBoxMatrix(m, 1, box);
    const at = m.subarray(16);
    expect(apply(at, [0.5, 0, 0]).map((v) => +v.toFixed(6))).toEqual([1, 2.05, 0.5]);
    expect(apply(at, [0, 0.5, 0]).map((v) => +v.toFixed(6))).toEqual([0.9, 2, 0.5]);
    expect(apply(at, [0, 0, 0.5]).map((v) => +v.toFixed(6))).toEqual([1, 2, 0.51]);
  });

  it('pitch a box up along its heading', () => {
    const m = new Float32Array(16);
    writeBoxMatrix(m, 0, { pose: { x: 0, y: 0, z: 0, heading: 0, pitch: Math.atan(0.1), length: 1 }, width: 1, height: 1 });
    const [x, , z] = apply(m, [0.5, 0, 0]);
    expect(z / x).toBeCloseTo(0.1, 6);
  });
});

describe('track instances', () => {
  it('places a straight by its track: ten N sleepers and each rail one box end to end', () => {
    const built = trackInstances(track(1, { position: { x: 1000, y: 0 }, rotation: 90 }), infra)!;
    const [p] = built.paths;
    expect(p.sleepers).toHaveLength(10);
    expect(p.rails).toHaveLength(2);
    expect(p.rails[0].pose.length).toBeCloseTo(1, 9);
    expect(p.rails[0].pose.y).toBeCloseTo(0.5, 9);
    expect(p.sleepers[0].pose.x).toBeCloseTo(10, 9);
    expect(p.sleepers[0].pose.y).toBeCloseTo(0.05, 9);
    expect(p.sleepers[0].pose.heading).toBeCloseTo(Math.PI / 2, 9);
    expect(p.sleepers[0].width).toBeCloseTo(0.15, 12);
  });

  it('finds the piece by vendor and reference when unbound, and draws nothing without one', () => {
    expect(trackInstances(track(1, { definition: undefined }), infra)).not.toBeNull();
    expect(trackInstances(track(1, { definition: undefined, reference: 'nope' }), infra)).toBeNull();
  });
});

describe('instance chunks', () => {
  const grey = () => [0.5, 0.5, 0.5, 0, 0, 0];

  it('rewrites only the range of a track moved in place', () => {
    const chunks = new InstanceChunks(grey);
    chunks.set(trackInstances(track(1), infra)!);
    chunks.set(trackInstances(track(2, { position: { x: 0, y: 500 } }), infra)!);
    const sleepers = chunks.chunks.get('sleeper:0')!;
    expect(sleepers.count).toBe(20);
    expect(sleepers.ranges.get(2)).toEqual({ start: 10, count: 10 });
    sleepers.dirty = null; // uploaded
    const before = sleepers.matrices.slice();

    chunks.set(trackInstances(track(2, { position: { x: 0, y: 600 } }), infra)!);
    expect(chunks.chunks.get('sleeper:0')).toBe(sleepers);
    expect(sleepers.dirty).toEqual({ start: 10, count: 10 });
    expect(sleepers.matrices.subarray(0, 160)).toEqual(before.subarray(0, 160));
    expect(sleepers.matrices[10 * 16 + 13]).toBeCloseTo(6, 5);
  });

  it('rebuilds the chunk when a track changes its box count, and keeps far ids apart', () => {
    const chunks = new InstanceChunks(grey);
    chunks.set(trackInstances(track(1), infra)!);
    chunks.set(trackInstances(track(2), infra)!);
    chunks.set(trackInstances(track(300), infra)!);
    expect([...chunks.chunks.keys()].sort()).toEqual(['rail:0', 'rail:2', 'sleeper:0', 'sleeper:2']);

    chunks.set(trackInstances(track(1, { real_length: 200 }), infra)!);
    const sleepers = chunks.chunks.get('sleeper:0')!;
    expect(sleepers.count).toBe(30);
    expect(sleepers.ranges.get(2)).toEqual({ start: 20, count: 10 });
    expect(sleepers.dirty).toBe('all');

    chunks.remove(1);
    expect(chunks.chunks.get('sleeper:0')!.ranges.get(2)).toEqual({ start: 0, count: 10 });
    chunks.remove(300);
    expect(chunks.chunks.has('sleeper:2')).toBe(false);
  });

  it('colours and lights each box by its track, path and material, and recolours without moving', () => {
    let selected = 0;
    const chunks = new InstanceChunks((trackId, _path, material, tinted) =>
      trackId === selected
        ? [1, 0, 0, 0.5, 0, 0]
        : material === 'rail'
          ? [0, 1, 0, 0, 0.25, 0]
          : tinted
            ? [0, 0, 1, 0, 0, 0]
            : [0, 0, 0, 0, 0, 0],
    );
    chunks.set(trackInstances(track(1, { real_length: 2000 }), infra)!);
    const rails = chunks.chunks.get('rail:0')!;
    expect([...chunks.chunks.get('sleeper:0')!.colours.subarray(0, 3)]).toEqual([0, 0, 1]);
    expect([...rails.colours.subarray(0, 3)]).toEqual([0, 1, 0]);
    expect([...rails.glows.subarray(0, 3)]).toEqual([0, 0.25, 0]);
    const matrices = [...rails.matrices];
    selected = 1;
    chunks.recolour();
    expect([...rails.colours.subarray(0, 3)]).toEqual([1, 0, 0]);
    expect([...rails.glows.subarray(0, 3)]).toEqual([0.5, 0, 0]);
    expect([...rails.matrices]).toEqual(matrices);
  });
});
