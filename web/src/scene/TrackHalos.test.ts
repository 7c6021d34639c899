// The halo shader's width (what the camera's uniforms make of 8 pixels at a
// path's centre), and the halos laid out ahead of a first large selection.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { Group, OrthographicCamera, PerspectiveCamera, Vector3, type BufferAttribute, type Camera, type GLBufferAttribute, type Mesh } from 'three';
import type { TrackInstance } from '../bridge/types';
import { definition, path, port, portsById } from './geometry/fixtures';
import { haloWidth, unitsPerPixel } from './geometry/overlays';
import { chunkBuffers, type BufferContext } from './haloBuffers';
import { HALO_VARIANTS, HaloChunks, shownIndices } from './haloChunks';
import { drawChunk, haloMaterial, haloUniforms, prepareAhead, setHaloCamera, showChunk } from './TrackHalos';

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
  // Three chunks: ids 1 and 2, 200, 400.
  const all = Object.fromEntries([1, 2, 200, 400].map((id) => [String(id), track(id)]));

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

describe('halo meshes', () => {
  const infra = {
    definitions: { 5: definition(5, 'S100', [1, 2], [1]), 7: definition(7, 'R200', [3, 4], [2]) },
    paths: { '5_1': path(1, 1, 2, 100), '7_2': path(2, 3, 4, 314) },
    ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 0, 0, 180), port(4, 200, 200, 90)),
  };
  const track = (id: number) =>
    ({ id, vendor: 'Generic', reference: id % 2 ? 'S100' : 'R200', definition: id % 2 ? 5 : 7, position: { x: id * 100, y: 0 }, rotation: 0, active_path_id: id % 2 ? 1 : 2 }) as TrackInstance;
  const all = Object.fromEntries([1, 2, 3, 4].map((id) => [String(id), track(id)]));
  const ask = (ids: number[]) => ({ all, infra, scale: null, wanted: new Map(ids.map((id) => [id, 'selected' as const])), hidden: new Set<number>() });

  /**
   * The triangles a mesh draws, as three would have uploaded its index: a
   * list whole when first drawn, then the ranges marked at each new version.
   */
  const uploaded = new Map<BufferAttribute, { version: number; data: number[] }>();
  const drawnTriangles = (mesh: Mesh): number[] => {
    const index = mesh.geometry.index!;
    let copy = uploaded.get(index);
    if (!copy) uploaded.set(index, (copy = { version: index.version, data: [...index.array] }));
    else if (copy.version !== index.version) {
      for (const { start, count } of index.updateRanges) for (let k = start; k < start + count; k += 1) copy.data[k] = index.array[k];
      copy.version = index.version;
    }
    const { start, count } = mesh.geometry.drawRange;
    return copy.data.slice(start, start + count);
  };

  it('draw the triangles of the selected tracks from the chunk\'s own list or their own, as the selection goes whole and back', () => {
    const halos = new HaloChunks();
    const fresh = new HaloChunks();
    const root = new Group();
    const material = haloMaterial('#000000', haloUniforms());
    const materials = new Map(HALO_VARIANTS.map((variant) => [variant, material]));
    const drawn = drawChunk([...halos.update(ask([1, 2, 3, 4]))][0]);
    for (const ids of [[1, 2, 3, 4], [2, 4], [1, 2, 3, 4], [3], [1, 3], [1, 2, 3, 4]]) {
      halos.update(ask(ids));
      showChunk(drawn, materials, root);
      const mesh = root.children[0] as Mesh;
      // What a chunk laid out afresh for this selection lists.
      fresh.clear();
      const chunk = [...fresh.update(ask(ids))][0];
      const shown = chunk.shown.get('selected')!;
      expect(drawnTriangles(mesh)).toEqual([...shownIndices(chunk, shown).subarray(0, shown.count)]);
      expect(mesh.geometry.index === drawn.buffers.whole).toBe(ids.length === 4);
    }
  });

  it('hand a chunk to the context ahead: its arrays in buffers, with what was bound bound again', () => {
    const halos = new HaloChunks();
    const chunk = [...halos.update(ask([1, 3]))][0];
    const ARRAY_BUFFER = 1;
    const ELEMENT_ARRAY_BUFFER = 2;
    const bound = new Map<number, object | null>([[ARRAY_BUFFER, { was: 'array' }], [ELEMENT_ARRAY_BUFFER, { was: 'element' }]]);
    const before = new Map(bound);
    const data = new Map<object, ArrayLike<number>>();
    const deleted: object[] = [];
    const gl = {
      ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER, ARRAY_BUFFER_BINDING: 11, ELEMENT_ARRAY_BUFFER_BINDING: 12, STATIC_DRAW: 0, FLOAT: 5126, UNSIGNED_INT: 5125,
      getParameter: (binding: number) => bound.get(binding - 10) ?? null,
      createBuffer: () => ({}),
      bindBuffer: (target: number, buffer: object | null) => void bound.set(target, buffer),
      bufferData: (target: number, array: ArrayLike<number>) => void data.set(bound.get(target)!, [...Array.prototype.slice.call(array)]),
      deleteBuffer: (buffer: object) => void deleted.push(buffer),
    } as unknown as BufferContext;
    const made = chunkBuffers(chunk, gl);
    expect(bound).toEqual(before);
    const plain = chunkBuffers(chunk, null);
    const held = (attribute: unknown) => data.get((attribute as GLBufferAttribute).buffer);
    expect(made.attributes.map(([name, attribute]) => [name, held(attribute), attribute.count])).toEqual(
      plain.attributes.map(([name, attribute]) => [name, [...(attribute as BufferAttribute).array], attribute.count]),
    );
    expect([held(made.whole), made.whole.count]).toEqual([[...chunk.indices], chunk.indices.length]);
    made.release();
    expect(deleted).toHaveLength(4);
  });
});
