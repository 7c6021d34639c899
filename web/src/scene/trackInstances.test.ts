import { describe, expect, it, vi } from 'vitest';
import type { DefinitionPath, TrackDefinition, TrackInstance } from '../bridge/types';
import { definition, path, port, portsById, quarter, sharedPiece } from './geometry/fixtures';
import { railSampleCount } from './geometry/rails';
import { HIDDEN_LOOK } from './lookMaterial';
import { lookIndex } from './trackColours';
import { drawnChunk } from './chunkFixtures';
import { CHUNK_TRACKS, chunkOf, InstanceChunks, trackGeometry, writeBoxMatrix, type BoxInstance, type Chunk, type Dirty } from './trackInstances';
import { HEIGHTS, RAIL_HEIGHT } from './units';

const apply = (m: Float32Array, [x, y, z]: [number, number, number]) => [
  m[0] * x + m[4] * y + m[8] * z + m[12],
  m[1] * x + m[5] * y + m[9] * z + m[13],
  m[2] * x + m[6] * y + m[10] * z + m[14],
];

// A 100 mm straight (ports 1, 2; path 1).
const infra = {
  definitions: { 5: definition(5, 'S100', [1, 2], [1]) },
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

const geometry = (id: number, fields: Partial<TrackInstance> = {}) => trackGeometry(track(id, fields), infra)!;
// A track two chunks on from the first.
const FAR = 2 * CHUNK_TRACKS + 44;

/** The corners of each triangle of a chunk's rails, with the normal given to its first corner. */
function triangles(chunk: Chunk) {
  const out = [];
  const at = (i: number) => [0, 1, 2].map((k) => chunk.positions[i * 3 + k]);
  for (let t = 0; t < chunk.indexCount; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => chunk.indices[t + k]);
    out.push({ corners: [at(a), at(b), at(c)], normal: [0, 1, 2].map((k) => chunk.normals[a * 3 + k] / 127) });
  }
  return out;
}

const cross = (u: number[], v: number[]) => [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
const minus = (u: number[], v: number[]) => u.map((x, k) => x - v[k]);
const dot = (u: number[], v: number[]) => u.reduce((sum, x, k) => sum + x * v[k], 0);

describe('track geometry', () => {
  it('places a straight by its track: ten N sleepers and each rail one strip end to end', () => {
    const built = geometry(1, { position: { x: 1000, y: 0 }, rotation: 90 });
    const [p] = built.paths;
    expect(built.sleeperCount).toBe(10);
    // Two points per rail, six corners each; three faces of two triangles between them.
    expect(built.railVertexCount).toBe(24);
    expect(built.railIndexCount).toBe(36);
    // Turned a quarter: the left rail (piece +y) lies at world −x, its top at the rail layer.
    const xs = new Set<number>();
    for (let v = 0; v < 24; v += 1) {
      const [x, y, z] = [0, 1, 2].map((k) => p.railPositions[v * 3 + k]);
      expect(z).toBeGreaterThanOrEqual(HEIGHTS.RAIL_MAX - RAIL_HEIGHT - 1e-6);
      expect(z).toBeLessThanOrEqual(HEIGHTS.RAIL_MAX + 1e-6);
      expect([0, 1].some((end) => Math.abs(y - end) < 1e-6)).toBe(true);
      xs.add(+x.toFixed(4));
    }
    expect([...xs].sort((a, b) => a - b)).toEqual([9.9515, 9.9585, 10.0415, 10.0485]);
    expect(p.sleepers[13]).toBeCloseTo(0.05, 6);
    expect(p.sleepers[12]).toBeCloseTo(10, 6);
  });

  it('lays each track of a piece as a page that had seen no other would, however its fellows are laid', async () => {
    const { infra: bent, tracks } = sharedPiece;
    const laid = tracks.map((t) => trackGeometry(t, bent));
    for (const [i, t] of tracks.entries()) {
      vi.resetModules();
      const fresh = await import('./trackInstances');
      expect(laid[i]).toEqual(fresh.trackGeometry(t, bent));
    }
  });

  it('finds the piece by vendor and reference when unbound, and draws nothing without one', () => {
    expect(trackGeometry(track(1, { definition: undefined }), infra)).not.toBeNull();
    expect(trackGeometry(track(1, { definition: undefined, reference: 'nope' }), infra)).toBeNull();
  });
});

describe('instance chunks', () => {
  it('face every rail triangle outward, on a curve and up a ramp', () => {
    const curved = {
      definitions: { 6: { ...infra.definitions[5], id: 6, reference: 'R' } },
      paths: { '6_1': quarter(200).path },
      ports: quarter(200).ports,
    };
    const chunks = new InstanceChunks();
    chunks.update([trackGeometry(track(1, { definition: 6, rotation: 30, port_altitudes: { 2: 20 } }), curved)!], []);
    const faces = triangles(chunks.chunks.get('rail:0')!);
    expect(faces.length).toBe((railSampleCount((Math.PI * 2) / 2) - 1) * 12);
    for (const { corners, normal } of faces) {
      const n = cross(minus(corners[1], corners[0]), minus(corners[2], corners[0]));
      expect(dot(n, normal)).toBeGreaterThan(0);
    }
  });

  it('rewrites only the range of a track moved in place', () => {
    const chunks = new InstanceChunks();
    chunks.update([geometry(1), geometry(2, { position: { x: 0, y: 500 } })], []);
    const sleepers = chunks.chunks.get('sleeper:0')!;
    const rails = chunks.chunks.get('rail:0')!;
    expect(sleepers.count).toBe(20);
    expect(sleepers.slots.get(2)!.items).toEqual({ start: 10, count: 10 });
    expect(rails.slots.get(2)!.indices).toEqual({ start: 36, count: 36 });
    // Uploaded.
    for (const chunk of [sleepers, rails]) chunk.dirtyShape = chunk.dirtyLooks = chunk.dirtyIndices = null;
    const before = sleepers.matrices.slice();
    const indices = rails.indices.slice();

    chunks.set(geometry(2, { position: { x: 0, y: 600 } }));
    expect(chunks.chunks.get('sleeper:0')).toBe(sleepers);
    expect(sleepers.dirtyShape).toEqual({ start: 10, count: 10 });
    expect(rails.dirtyShape).toEqual({ start: 24, count: 24 });
    expect(sleepers.matrices.subarray(0, 160)).toEqual(before.subarray(0, 160));
    expect(sleepers.matrices[10 * 16 + 13]).toBeCloseTo(6, 5);
    // Its triangles are the same: they are neither written nor uploaded again.
    expect(rails.indices).toEqual(indices);
    expect(rails.dirtyIndices).toBeNull();
  });

  it('keeps the triangles of tracks raised in place as a fresh build lays them, hidden ones too', () => {
    const raised = (id: number, z: number) => geometry(id, { position: { x: 0, y: id * 150 }, port_altitudes: { 1: z, 2: z + 10 } });
    const ids = [1, 2, 3, 4];
    const chunks = new InstanceChunks();
    chunks.hide(new Set([2]));
    chunks.update(ids.map((id) => raised(id, 0)), []);
    const rails = chunks.chunks.get('rail:0')!;
    rails.dirtyIndices = null;
    chunks.update([raised(2, 100), raised(3, 100)], []);
    expect(chunks.chunks.get('rail:0')).toBe(rails);
    expect(rails.dirtyIndices).toBeNull();
    const fresh = new InstanceChunks();
    fresh.hide(new Set([2]));
    fresh.update(ids.map((id) => raised(id, id === 2 || id === 3 ? 100 : 0)), []);
    const expected = fresh.chunks.get('rail:0')!;
    expect([...rails.indices]).toEqual([...expected.indices]);
    expect([...rails.positions]).toEqual([...expected.positions]);
    expect([...rails.slots]).toEqual([...expected.slots]);
  });

  it('rebuilds a chunk when a track changes its size, and keeps far ids apart', () => {
    const chunks = new InstanceChunks();
    chunks.update([geometry(1), geometry(2), geometry(FAR)], []);
    expect([...chunks.chunks.keys()].sort()).toEqual(['rail:0', 'rail:2', 'sleeper:0', 'sleeper:2']);

    chunks.set(geometry(1, { real_length: 200 }));
    const sleepers = chunks.chunks.get('sleeper:0')!;
    expect(sleepers.count).toBe(30);
    expect(sleepers.slots.get(2)!.items).toEqual({ start: 20, count: 10 });
    expect(sleepers.dirtyShape).toBe('all');

    chunks.remove(1);
    expect(chunks.chunks.get('sleeper:0')!.slots.get(2)!.items).toEqual({ start: 0, count: 10 });
    chunks.remove(FAR);
    expect(chunks.chunks.has('sleeper:2')).toBe(false);
  });

  it('takes a batch of new, moved and dropped tracks at once, copying the others over', () => {
    const chunks = new InstanceChunks();
    chunks.update([1, 2, 3, FAR].map((id) => geometry(id, { position: { x: 0, y: id * 100 } })), []);
    const oldRails = chunks.chunks.get('rail:0')!;
    const second = oldRails.positions.slice(24 * 3, 48 * 3);
    chunks.update([geometry(3, { position: { x: 0, y: 700 } }), geometry(4)], [1, FAR]);
    const sleepers = chunks.chunks.get('sleeper:0')!;
    expect([...sleepers.slots].map(([id, slot]) => [id, slot.items])).toEqual([
      [2, { start: 0, count: 10 }],
      [3, { start: 10, count: 10 }],
      [4, { start: 20, count: 10 }],
    ]);
    expect(sleepers.matrices[10 * 16 + 13]).toBeCloseTo(7, 5);
    // A few tracks: the rails are changed in place. Track 2's triangles move
    // to the front and still name its vertices, which stay where they were.
    const rails = chunks.chunks.get('rail:0')!;
    expect(rails).toBe(oldRails);
    expect(rails.positions.subarray(24 * 3, 48 * 3)).toEqual(second);
    expect(new Set(rails.indices.subarray(0, 36))).toEqual(new Set(Array.from({ length: 24 }, (_, i) => 24 + i)));
    expect(rails.indexCount).toBe(3 * 36);
    expect(chunks.chunks.has('sleeper:2')).toBe(false);
  });

  it('rebuilds a chunk around changed, added and dropped tracks as a fresh build of the same tracks would lay it', () => {
    // Sizes vary (real lengths), a track is hidden and some selected, so the kept runs move by uneven shifts.
    const laid = (id: number, grown = false) => geometry(id, { position: { x: 0, y: id * 150 }, real_length: grown ? 300 + id : 100 + (id % 3) * 50 });
    const marks = { selected: new Set([2, 6, 9]), hovered: 6 };
    const ids = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10];
    const chunks = new InstanceChunks(marks);
    chunks.hide(new Set([7]));
    chunks.update(ids.map((id) => laid(id)), []);
    const steps: { changed: number[]; removed: number[]; grown: number[] }[] = [
      { changed: [4], removed: [], grown: [4] },
      { changed: [1, 10], removed: [], grown: [1, 4] },
      { changed: [11], removed: [5, 8], grown: [1, 4] },
      { changed: [4], removed: [], grown: [1] },
    ];
    let now = new Set(ids);
    for (const { changed, removed, grown } of steps) {
      chunks.update(changed.map((id) => laid(id, grown.includes(id))), removed);
      now = new Set([...now, ...changed].filter((id) => !removed.includes(id)));
      const fresh = new InstanceChunks(marks);
      fresh.hide(new Set([7]));
      fresh.update([...now].map((id) => laid(id, grown.includes(id))), []);
      expect([...chunks.chunks.keys()].sort()).toEqual([...fresh.chunks.keys()].sort());
      for (const [key, chunk] of fresh.chunks) expect([key, drawnChunk(chunks.chunks.get(key)!)]).toEqual([key, drawnChunk(chunk)]);
    }
  });

  it('changes a few tracks in place as a fresh build draws them, through random pushes, uploading only what it marks', () => {
    // Sizes grow and shrink (real lengths), tracks come and go, one is hidden and some are selected.
    const random = (seed: number) => () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const next = random(7);
    // Odd ids straights (their sleepers change in number), even ids curves whose rails gain or lose points as they climb.
    // Odd ids straights (their sleepers change in number), even ids curves of one of five radii a little apart (their rails gain or lose a few points, as a raised turnout does).
    const both = {
      definitions: { ...infra.definitions } as Record<number, TrackDefinition>,
      paths: { ...infra.paths } as Record<string, DefinitionPath>,
      ports: { ...infra.ports },
    };
    for (let k = 0; k < 5; k += 1) {
      const r = 150 + 6 * k;
      both.definitions[6 + k] = { ...infra.definitions[5], id: 6 + k, reference: `R${k}`, ports: [10 + 2 * k, 11 + 2 * k] };
      both.paths[`${6 + k}_1`] = { ...quarter(r).path, from_port: 10 + 2 * k, to_port: 11 + 2 * k };
      Object.assign(both.ports, portsById(port(10 + 2 * k, 0, 0, 180), port(11 + 2 * k, r, r, 90)));
    }
    const laid = (id: number, length: number) => {
      const at = { position: { x: (id % 7) * 120, y: id * 150 }, rotation: id * 17 };
      const fields = id % 2 === 1 ? { ...at, real_length: length, port_altitudes: { 2: id % 4 } } : { ...at, definition: 6 + (length % 5) };
      return trackGeometry(track(id, fields), both)!;
    };
    const marks = { selected: new Set([2, 6, 131]), hovered: 6 };
    const lengths = new Map<number, number>();
    for (const id of [...Array.from({ length: 20 }, (_, i) => i + 1), 130, 131, 132]) lengths.set(id, 100 + (id % 5) * 40);
    const chunks = new InstanceChunks(marks);
    chunks.hide(new Set([7]));
    chunks.update([...lengths].map(([id, length]) => laid(id, length)), []);
    // What the GPU holds of each rail chunk: all of a new chunk's arrays, then the ranges marked.
    const uploaded = new Map<string, { chunk: Chunk; positions: Float32Array; normals: Int8Array; indices: Uint32Array; tops: Uint32Array; looks: Uint8Array }>();
    const upload = () => {
      for (const chunk of chunks.chunks.values()) {
        if (chunk.material !== 'rail') continue;
        let gpu = uploaded.get(chunk.key);
        if (gpu?.chunk !== chunk) {
          gpu = { chunk, positions: chunk.positions.slice(), normals: chunk.normals.slice(), indices: chunk.indices.slice(), tops: chunk.tops.slice(), looks: chunk.looks.slice() };
          uploaded.set(chunk.key, gpu);
        }
        const take = (dirty: Dirty, per: number, fields: ('positions' | 'normals' | 'indices' | 'tops' | 'looks')[]) => {
          if (dirty === null) return;
          const { start, count } = dirty === 'all' ? { start: 0, count: Infinity } : dirty;
          for (const field of fields) gpu[field].set(chunk[field].subarray(start * per, Math.min(chunk[field].length, (start + count) * per)), start * per);
        };
        take(chunk.dirtyShape, 3, ['positions', 'normals']);
        take(chunk.dirtyIndices, 1, ['indices']);
        take(chunk.dirtyIndices, 1 / 3, ['tops']);
        take(chunk.dirtyLooks, 1, ['looks']);
        chunk.dirtyShape = chunk.dirtyIndices = chunk.dirtyLooks = null;
      }
    };
    upload();
    let kept = 0;
    let rebuilt = 0;
    // Rails grown, and shrunk.
    const resized = [0, 0];
    for (let step = 0; step < 60; step += 1) {
      const ids = [...lengths.keys()];
      const changed: number[] = [];
      const removed: number[] = [];
      // One track mostly, now and then three.
      for (let k = next() < 0.8 ? 1 : 3; k > 0; k -= 1) {
        const pick = next();
        const id = pick < 0.1 ? 1 + Math.floor(next() * 140) : ids[Math.floor(next() * ids.length)];
        if (changed.includes(id) || removed.includes(id)) continue;
        if (pick >= 0.1 && pick < 0.2) {
          if (lengths.delete(id)) removed.push(id);
          continue;
        }
        // Taken out and put back in the same push.
        if (pick >= 0.2 && pick < 0.25 && lengths.has(id)) removed.push(id);
        // Longer, shorter, or the same size moved.
        lengths.set(id, pick < 0.8 ? 40 + Math.floor(next() * 500) : (lengths.get(id) ?? 100));
        changed.push(id);
      }
      const before = new Map(chunks.chunks);
      const pushed = changed.map((id) => laid(id, lengths.get(id)!));
      for (const t of pushed) {
        const was = chunks.chunks.get(`rail:${chunkOf(t.trackId)}`)?.slots.get(t.trackId)?.items.count;
        if (was !== undefined && was !== t.railVertexCount) resized[was < t.railVertexCount ? 0 : 1] += 1;
      }
      chunks.update(pushed, removed);
      for (const key of new Set([...changed, ...removed].map((id) => `rail:${chunkOf(id)}`))) {
        const chunk = chunks.chunks.get(key);
        if (chunk && before.has(key)) chunk === before.get(key) ? (kept += 1) : (rebuilt += 1);
      }
      upload();
      const fresh = new InstanceChunks(marks);
      fresh.hide(new Set([7]));
      fresh.update([...lengths].map(([id, length]) => laid(id, length)), []);
      expect([...chunks.chunks.keys()].sort()).toEqual([...fresh.chunks.keys()].sort());
      // As text: a deep comparison of every corner of every step takes seconds.
      for (const [key, chunk] of fresh.chunks) {
        const drawn = JSON.stringify(drawnChunk(chunk));
        expect([step, key, JSON.stringify(drawnChunk(chunks.chunks.get(key)!))]).toEqual([step, key, drawn]);
        const gpu = uploaded.get(key);
        if (gpu) expect([step, key, 'uploaded', JSON.stringify(drawnChunk({ ...gpu.chunk, ...gpu }))]).toEqual([step, key, 'uploaded', drawn]);
      }
    }
    // Both ways were taken: in place, and laid out anew once a chunk's room ran out.
    expect(Math.min(...resized)).toBeGreaterThan(5);
    expect(kept).toBeGreaterThan(30);
    expect(rebuilt).toBeGreaterThan(0);
  });

  it('gives each path its look and changes only the looks of tracks newly selected or hovered', () => {
    const turnouts = {
      ...infra,
      definitions: { 5: { ...infra.definitions[5], track_type: 'Turnout' } },
    };
    const chunks = new InstanceChunks({ selected: new Set([2]), hovered: null });
    chunks.update([trackGeometry(track(1, { real_length: 2000 }), infra)!, trackGeometry(track(2), turnouts)!, geometry(3)], []);
    const rails = chunks.chunks.get('rail:0')!;
    const sleepers = chunks.chunks.get('sleeper:0')!;
    expect(sleepers.looks[0]).toBe(lookIndex(false, false, false, true));
    expect(rails.looks[24]).toBe(lookIndex(true, false, true, false));
    expect(sleepers.looks[80]).toBe(lookIndex(true, false, true, false));
    for (const chunk of [sleepers, rails]) chunk.dirtyShape = chunk.dirtyLooks = chunk.dirtyIndices = null;

    chunks.mark({ selected: new Set([2]), hovered: 3 });
    expect(rails.looks[48]).toBe(lookIndex(false, true, false, false));
    expect(rails.dirtyLooks).toEqual({ start: 48, count: 24 });
    expect(rails.dirtyShape).toBeNull();
    chunks.mark({ selected: new Set(), hovered: 3 });
    expect(rails.looks[24]).toBe(lookIndex(false, false, true, false));
  });

  it('leaves every look as a fresh write with the same marks would, through selections, hover and hiding', () => {
    const turnouts = { ...infra, definitions: { 5: { ...infra.definitions[5], track_type: 'Turnout' } } };
    // Two chunks; a turnout, a tinted long track and a hidden one among them.
    const tracks = () => [trackGeometry(track(1, { real_length: 2000 }), infra)!, trackGeometry(track(2), turnouts)!, geometry(3), geometry(130), geometry(131)];
    const chunks = new InstanceChunks();
    chunks.update(tracks(), []);
    chunks.hide(new Set([3]));
    const all = [1, 2, 3, 130, 131];
    const steps = [
      { selected: new Set(all), hovered: null },
      { selected: new Set(all), hovered: 2 },
      { selected: new Set<number>(), hovered: 2 },
      { selected: new Set(all), hovered: 2 },
      { selected: new Set([2, 131]), hovered: 2 },
      { selected: new Set([3, 130]), hovered: 131 },
      { selected: new Set<number>(), hovered: 131 },
      { selected: new Set<number>(), hovered: null },
      // Ids that go back and forth between the chunks.
      { selected: new Set([130, 1, 131, 2, 3]), hovered: null },
      { selected: new Set([2, 131, 3]), hovered: 130 },
    ];
    for (const marks of steps) {
      chunks.mark(marks);
      const fresh = new InstanceChunks(marks);
      fresh.hide(new Set([3]));
      fresh.update(tracks(), []);
      for (const [key, chunk] of fresh.chunks) expect([key, ...chunks.chunks.get(key)!.looks]).toEqual([key, ...chunk.looks]);
    }
    // Shown again after a selection made while hidden: its selected look.
    chunks.mark(steps[0]);
    chunks.hide(new Set());
    const fresh = new InstanceChunks(steps[0]);
    fresh.update(tracks(), []);
    expect([...chunks.chunks.get('sleeper:0')!.looks]).toEqual([...fresh.chunks.get('sleeper:0')!.looks]);
  });

  it('hides tracks without rewriting their shapes, through rebuilds and selection, and shows them as they were', () => {
    const chunks = new InstanceChunks();
    chunks.update([geometry(1), geometry(2, { position: { x: 0, y: 500 } }), geometry(3)], []);
    const rails = chunks.chunks.get('rail:0')!;
    const sleepers = chunks.chunks.get('sleeper:0')!;
    const shownIndices = rails.indices.slice();
    const positions = rails.positions.slice();
    const look = sleepers.looks[10];
    for (const chunk of [sleepers, rails]) chunk.dirtyShape = chunk.dirtyLooks = chunk.dirtyIndices = null;

    expect(chunks.hide(new Set([2]))).toBe(true);
    expect(chunks.chunks.get('rail:0')).toBe(rails);
    expect(rails.dirtyShape).toBeNull();
    expect(rails.dirtyIndices).toEqual({ start: 36, count: 36 });
    expect(sleepers.dirtyLooks).toEqual({ start: 10, count: 10 });
    // Every triangle of track 2 falls on one vertex; the others keep theirs.
    expect(new Set(rails.indices.subarray(36, 72))).toEqual(new Set([24]));
    expect(rails.indices.subarray(0, 36)).toEqual(shownIndices.subarray(0, 36));
    expect(rails.positions).toEqual(positions);
    expect([...sleepers.looks.subarray(10, 20)].every((l) => l === HIDDEN_LOOK)).toBe(true);

    // Selected while hidden, then its chunk rebuilt around it: still hidden.
    chunks.mark({ selected: new Set([2]), hovered: null });
    expect(sleepers.looks[10]).toBe(HIDDEN_LOOK);
    chunks.set(geometry(1, { real_length: 200 }));
    const rebuilt = chunks.chunks.get('rail:0')!;
    const slot = rebuilt.slots.get(2)!;
    expect(new Set(rebuilt.indices.subarray(slot.indices.start, slot.indices.start + slot.indices.count))).toEqual(new Set([slot.items.start]));
    expect(chunks.chunks.get('sleeper:0')!.looks[chunks.chunks.get('sleeper:0')!.slots.get(2)!.items.start]).toBe(HIDDEN_LOOK);

    // Shown again: the same triangles as a track never hidden, and its selected look.
    chunks.set(geometry(1));
    expect(chunks.hide(new Set())).toBe(true);
    expect(chunks.chunks.get('rail:0')!.indices).toEqual(shownIndices);
    expect(chunks.chunks.get('sleeper:0')!.looks[10]).toBe(lookIndex(true, false, false, false));
    chunks.mark({ selected: new Set(), hovered: null });
    expect(chunks.chunks.get('sleeper:0')!.looks[10]).toBe(look);
    // Nothing to flip.
    expect(chunks.hide(new Set([99]))).toBe(false);
  });
});
