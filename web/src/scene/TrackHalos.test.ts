// The halo shader's width: what the camera's uniforms make of 8 pixels at a path's centre.

import { describe, expect, it } from 'vitest';
import { OrthographicCamera, PerspectiveCamera, Vector3, type Camera } from 'three';
import { haloWidth, unitsPerPixel } from './geometry/overlays';
import { haloUniforms, setHaloCamera } from './TrackHalos';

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
