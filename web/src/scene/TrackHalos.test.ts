// The halo shader's width (what the camera's uniforms make of 8 pixels at a
// path's centre), and the halos laid out ahead of a first large selection.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { Group, Mesh, MeshBasicMaterial, OrthographicCamera, PerspectiveCamera, Vector3, type BufferAttribute, type BufferGeometry, type Camera } from 'three';
import type { TrackInstance } from '../bridge/types';
import { useEditStore } from '../stores/editStore';
import { projectStore } from '../stores/projectStore';
import { definition, path, port, portsById } from './geometry/fixtures';
import { haloWidth, unitsPerPixel } from './geometry/overlays';
import { HALO_VARIANTS, HaloChunks, type HaloRequest } from './haloChunks';
import { drawHalos, followHalos, haloUniforms, prepareAhead, setHaloCamera, type DrawnChunk } from './TrackHalos';
import { CHUNK_TRACKS } from './trackInstances';
import type { HaloVariant } from './units';

describe('halo width', () => {
  const plan = new OrthographicCamera(-12, 12, 8, -8);
  plan.zoom = 3;
  const perspective = new PerspectiveCamera(40, 1.6);
  perspective.zoom = 1.25;
  perspective.position.set(3, -20, 15);
  it.each([
    ['in plan', plan, (_centre: Vector3) => unitsPerPixel({ kind: 'orthographic', top: 8, bottom: -8, zoom: 3 }, 720)],
    ['in perspective', perspective, (centre: Vector3) => unitsPerPixel({ kind: 'perspective', fov: 40, zoom: 1.25, distance: perspective.position.distanceTo(centre) }, 720)],
  ])('%s is the width close up or 8 pixels at the centre, whichever is wider', (_name, camera: Camera, pixelAt) => {
    const uniforms = haloUniforms();
    setHaloCamera(uniforms, camera, 720);
    const { x, y } = uniforms.haloPixel.value;
    for (const centre of [new Vector3(0, 0, 0), new Vector3(40, 25, 1.5)]) {
      for (const sleeperLength of [0.01, 0.15, 3]) {
        const shader = Math.max(sleeperLength * 1.35, 8 * (x + y * uniforms.haloEye.value.distanceTo(centre)));
        expect(shader).toBeCloseTo(haloWidth(sleeperLength, pixelAt(centre)), 9);
      }
    }
  });
});

describe('halos laid out ahead', () => {
  const infra = {
    definitions: { 5: definition(5, 'S100', [1, 2], [1]) },
    paths: { '5_1': path(1, 1, 2, 100) },
    ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
  };
  const track = (id: number) =>
    ({ id, vendor: 'Generic', reference: 'S100', definition: 5, position: { x: id, y: 0 }, rotation: 0, active_path_id: 1 }) as TrackInstance;
  // Three chunks: ids 1 and 2, one in the second chunk, one in the fourth.
  const all = Object.fromEntries([1, 2, CHUNK_TRACKS + 72, 3 * CHUNK_TRACKS + 16].map((id) => [String(id), track(id)]));

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  it('go on while the browser never idles, each slice once its wait is over, and stop when called off', () => {
    vi.useFakeTimers();
    // A page that keeps drawing: an idle callback comes only when its wait runs out.
    vi.stubGlobal('requestIdleCallback', (run: IdleRequestCallback, options?: IdleRequestOptions) =>
      options?.timeout === undefined ? -1 : setTimeout(() => run({ didTimeout: true, timeRemaining: () => 0 }), options.timeout),
    );
    vi.stubGlobal('cancelIdleCallback', (handle: number) => clearTimeout(handle));
    const halos = new HaloChunks();
    prepareAhead(halos, all, infra, null);
    vi.advanceTimersByTime(250);
    expect(halos.chunks.size).toBe(0);
    vi.advanceTimersByTime(1000);
    expect([...halos.chunks.keys()].sort()).toEqual([0, 1, 3]);

    const later = new HaloChunks();
    const stop = prepareAhead(later, all, infra, null);
    stop();
    vi.advanceTimersByTime(1000);
    expect(later.chunks.size).toBe(0);
  });
});

describe('halos drawn through pushes', () => {
  // A straight and a quarter circle: a track turned into the other piece changes its halo's size.
  const infra = {
    definitions: { 5: definition(5, 'S100', [1, 2], [1]), 7: definition(7, 'R200', [3, 4], [2]) },
    paths: { '5_1': path(1, 1, 2, 100), '7_2': path(2, 3, 4, 314) },
    ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 0, 0, 180), port(4, 200, 200, 90)),
  };
  const track = (id: number, piece: 5 | 7, x: number, rotation: number) =>
    ({ id, vendor: 'Generic', reference: piece === 5 ? 'S100' : 'R200', definition: piece, position: { x, y: id * 40 }, rotation, active_path_id: piece === 5 ? 1 : 2 }) as TrackInstance;

  /** The halos as a view draws them: its chunks' meshes, and what the GPU holds of their buffers. */
  function view() {
    const halos = new HaloChunks();
    const meshes = new Map<number, DrawnChunk>();
    const materials = new Map(HALO_VARIANTS.map((variant) => [variant, new MeshBasicMaterial()] as const));
    const root = new Group();
    const gpu = new Map<BufferAttribute, { version: number; data: ArrayLike<number> & { slice(): ArrayLike<number>; set(a: ArrayLike<number>, at: number): void } }>();
    // As the renderer uploads an attribute: whole when new, else its ranges (all of it without one).
    const upload = (attribute: BufferAttribute) => {
      const array = attribute.array as Float32Array | Uint32Array;
      const held = gpu.get(attribute);
      if (!held) gpu.set(attribute, { version: attribute.version, data: array.slice() });
      else if (held.version !== attribute.version) {
        expect(attribute.updateRanges.length).toBe(1);
        const { start, count } = attribute.updateRanges[0];
        held.data.set(array.subarray(start, start + count), start);
        held.version = attribute.version;
      }
      attribute.clearUpdateRanges();
      return gpu.get(attribute)!.data;
    };
    /** Per kind, the triangles drawn as the vertices they name (from what the GPU holds), with each mesh's bounds. */
    const picture = () => {
      const out: Record<string, unknown[]> = {};
      for (const index of [...meshes.keys()].sort((a, b) => a - b)) {
        for (const [variant, mesh] of meshes.get(index)!.meshes) {
          if (!mesh.visible) continue;
          const geometry = (mesh as Mesh).geometry;
          const [base, across, part] = ['position', 'haloAcross', 'haloPart'].map((name) => upload(geometry.getAttribute(name) as BufferAttribute));
          const indices = upload(geometry.index!);
          const vertices: number[] = [];
          for (let k = 0; k < geometry.drawRange.count; k += 1) {
            const v = indices[k];
            vertices.push(base[v * 3], base[v * 3 + 1], base[v * 3 + 2], across[v * 2], across[v * 2 + 1], part[v * 4], part[v * 4 + 3]);
          }
          (out[variant] ??= []).push(index, geometry.boundingSphere!.center.toArray(), geometry.boundingSphere!.radius, vertices);
        }
      }
      return out;
    };
    return { halos, draw: (request: HaloRequest) => drawHalos(halos, request, meshes, materials, root), picture, meshes };
  }

  it('match a fresh view of the same tracks through random pushes, uploading one range per buffer', () => {
    let seed = 11;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const ids = [...Array.from({ length: 14 }, (_, i) => i + 1), 130, 131, 132, 133];
    let all: Record<string, TrackInstance> = Object.fromEntries(ids.map((id) => [String(id), track(id, id % 2 ? 5 : 7, id * 30, 0)]));
    // A point at no place: the renderer's bounds of it are NaN, and it says so.
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
    const kept = view();
    let patched = 0;
    for (let step = 0; step < 80; step += 1) {
      // One track mostly, now and then three, or a dozen (laid out anew); mostly moved or turned, now and then another piece or a point at no place.
      const many = next() < 0.1 ? 12 : next() < 0.3 ? 3 : 1;
      const next_ = { ...all };
      for (let k = 0; k < many; k += 1) {
        const id = ids[Math.floor(next() * ids.length)];
        const was = all[id];
        const roll = next();
        next_[id] =
          roll < 0.15 ? track(id, was.definition === 5 ? 7 : 5, was.position.x, was.rotation) : roll < 0.2 ? track(id, was.definition as 5 | 7, Number.NaN, 0) : track(id, was.definition as 5 | 7, Math.floor(next() * 900) - 300, Math.floor(next() * 360));
      }
      all = next_;
      const wanted = new Map<number, HaloVariant>();
      // Now and then everything selected, nothing hidden: each chunk's own list drawn whole, pushed into, then left.
      const everything = next() < 0.25;
      for (const id of ids) {
        const roll = next();
        if (everything || roll < 0.3) wanted.set(id, 'selected');
        else if (roll < 0.35) wanted.set(id, 'preview');
      }
      // The saved turnout stays selected through most pushes.
      wanted.set(3, 'selected');
      if (!everything && next() < 0.5) wanted.set(ids[Math.floor(next() * ids.length)], 'hover');
      const hidden = new Set(everything ? [] : ids.filter(() => next() < 0.1));
      const request: HaloRequest = { all, infra, scale: null, wanted, hidden };
      const before = new Map([...kept.meshes].map(([index, drawn]) => [index, { chunk: drawn.chunk, records: drawn.chunk.records.slice() }]));
      kept.draw(request);
      // Now and then an idle moment lays out (or writes over) what nothing is drawn from.
      if (next() < 0.3) kept.halos.prepare(all, infra, null, () => true);
      // Chunks whose tracks changed, kept and written over in place.
      for (const [index, { chunk }] of kept.meshes) {
        const was = before.get(index);
        if (was?.chunk === chunk && chunk.records.some((record, i) => record !== was.records[i])) patched += 1;
      }
      const fresh = view();
      fresh.draw(request);
      expect([step, kept.picture()]).toEqual([step, fresh.picture()]);
    }
    expect(patched).toBeGreaterThan(40);
    quiet.mockRestore();
  });
});

describe('halos following the stores', () => {
  const track = (id: number, x: number, y = 0) =>
    ({ id, vendor: 'Generic', reference: 'S100', definition: 5, position: { x, y }, rotation: 0, active_path_id: 1 }) as TrackInstance;

  /** Follows the stores into a group of its own; what it draws, and what stops it. */
  const follower = () => {
    const materials = new Map(HALO_VARIANTS.map((variant) => [variant, new MeshBasicMaterial()] as const));
    const root = new Group();
    const stop = followHalos(new HaloChunks(), new Map<number, DrawnChunk>(), materials, root, () => {});
    // Each kind's triangles, as the places of their corners, in no order.
    const drawing = () => {
      const kinds = new Map<HaloVariant, string[]>();
      for (const [variant, material] of materials) {
        const triangles: string[] = [];
        for (const mesh of root.children as Mesh<BufferGeometry>[]) {
          if (mesh.material !== material || !mesh.visible) continue;
          const { index, attributes, drawRange } = mesh.geometry;
          const corner = (vertex: number) =>
            ['position', 'haloAcross', 'haloPart'].map((name) => Array.from({ length: attributes[name].itemSize }, (_, i) => attributes[name].array[vertex * attributes[name].itemSize + i].toFixed(4))).join(',');
          for (let i = 0; i < drawRange.count; i += 3) triangles.push([0, 1, 2].map((k) => corner(index!.getX(i + k))).join(' | '));
        }
        kinds.set(variant, triangles.sort());
      }
      return kinds;
    };
    return { drawing, stop };
  };

  afterEach(() => {
    useEditStore.setState({ selection: null, selectedTrackIds: [], boxPreviewTrackIds: [], hoveredSelection: null });
  });

  it('draw after each push, selection, preview and hover what halos laid out afresh draw', () => {
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: { 5: definition(5, 'S100', [1, 2], [1]) } },
      { path: 'infra.paths', value: { '5_1': path(1, 1, 2, 100) } },
      { path: 'infra.ports', value: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100), 300: track(300, 0, 50) } },
    ]);
    const kept = follower();
    const steps: [string, () => void][] = [
      ['a selection', () => useEditStore.setState({ selectedTrackIds: [1, 300] })],
      ['a hover', () => useEditStore.setState({ hoveredSelection: { type: 'track', id: 2 } })],
      ['a selected track moved', () => projectStore.applyUpdate('infra.tracks.entities.1', track(1, -40, 10))],
      ['a hovered track moved', () => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 120, 5))],
      ['a box preview', () => useEditStore.setState({ boxPreviewTrackIds: [2, 300] })],
      ['a track added', () => projectStore.applyUpdate('infra.tracks.entities.301', track(301, 100, 50))],
      ['the preview gone', () => useEditStore.setState({ boxPreviewTrackIds: [], selection: { type: 'track', id: 301 } })],
      ['a selected track gone', () => projectStore.applyUpdate('infra.tracks.entities.300', null)],
      ['hover where it cannot show', () => useEditStore.setState({ appMode: 'Manual' })],
      ['the panel closed', () => useEditStore.setState({ selection: null, selectedTrackIds: [], appMode: 'Edit' })],
    ];
    for (const [name, step] of steps) {
      step();
      const fresh = follower();
      expect(kept.drawing(), name).toEqual(fresh.drawing());
      fresh.stop();
    }
    expect([...kept.drawing().values()].some((triangles) => triangles.length > 0)).toBe(true);
    kept.stop();
  });
});
