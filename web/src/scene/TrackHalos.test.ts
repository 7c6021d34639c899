// The halo shader's width (what the camera's uniforms make of 8 pixels at a
// path's centre), and the halos laid out ahead of a first large selection.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { OrthographicCamera, PerspectiveCamera, Vector3, type Camera } from 'three';
import type { TrackInstance } from '../bridge/types';
import { definition, path, port, portsById } from './geometry/fixtures';
import { haloWidth, unitsPerPixel } from './geometry/overlays';
import { HaloChunks } from './haloChunks';
import { haloUniforms, prepareAhead, setHaloCamera } from './TrackHalos';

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
