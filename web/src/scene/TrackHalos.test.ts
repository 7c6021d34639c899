// The halo shader's width (what the camera's uniforms make of 8 pixels at a
// path's centre), and the halos laid out ahead of a first large selection.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { Group, Mesh, MeshBasicMaterial, OrthographicCamera, PerspectiveCamera, Vector3, type BufferGeometry, type Camera } from 'three';
import type { TrackInstance } from '../bridge/types';
import { useEditStore } from '../stores/editStore';
import { projectStore } from '../stores/projectStore';
import { definition, path, port, portsById } from './geometry/fixtures';
import { haloWidth, unitsPerPixel } from './geometry/overlays';
import { HALO_VARIANTS, HaloChunks } from './haloChunks';
import { followHalos, haloUniforms, prepareAhead, setHaloCamera, type DrawnChunk } from './TrackHalos';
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
