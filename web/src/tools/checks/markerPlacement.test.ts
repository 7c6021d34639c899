import { Matrix4, PerspectiveCamera, Spherical, Vector3 } from 'three';
import { describe, expect, it } from 'vitest';
import { placeMarkers, sameView } from './markerPlacement';

// A camera 10 units above the origin looking straight down, x to the right and
// y up on a 400 × 200 canvas.
function viewProjection(): number[] {
  const camera = new PerspectiveCamera(90, 2, 0.1, 100);
  camera.up.set(0, 1, 0);
  camera.position.set(0, 0, 10);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld();
  return new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
}

describe('placeMarkers', () => {
  const m = viewProjection();

  it.each([
    ['the centre', [0, 0, 0], { x: 200, y: 100 }],
    ['right and up', [10, 5, 0], { x: 300, y: 50 }],
    ['off the right edge', [21, 0, 0], null],
    ['behind the camera', [0, 0, 12], null],
    ['beyond the far plane', [0, 0, -200], null],
  ])('%s', (_name, point, expected) => {
    const placed = placeMarkers(point, m, 400, 200);
    if (expected === null) expect(placed).toEqual([]);
    else {
      expect(placed).toHaveLength(1);
      expect(placed[0].x).toBeCloseTo(expected.x, 6);
      expect(placed[0].y).toBeCloseTo(expected.y, 6);
    }
  });

  it('keeps the nearest markers in view when there are more than the cap, and the order of the others otherwise', () => {
    // Heights 0, 5, 2, 8, 1 (nearer to the camera when higher); one off screen.
    const points = [0, 0, 0, 1, 0, 5, 2, 0, 2, 50, 0, 9, 3, 0, 8, 4, 0, 1];
    expect(placeMarkers(points, m, 400, 200).map((p) => p.index)).toEqual([0, 1, 2, 4, 5]);
    expect(placeMarkers(points, m, 400, 200, 3).map((p) => p.index)).toEqual([4, 1, 2]);
  });
});

describe('sameView', () => {
  // A camera orbiting its target, its position recomputed from spherical
  // angles as the orbit controls do at every update.
  function orbiting(theta: number, radius = 800): number[] {
    const camera = new PerspectiveCamera(45, 16 / 9, 0.01, 5000);
    camera.up.set(0, 0, 1);
    const offset = new Vector3().setFromSpherical(new Spherical(radius, 0.9, theta));
    camera.position.set(1.5, 2.25, 0).add(offset);
    camera.lookAt(1.5, 2.25, 0);
    camera.updateMatrixWorld();
    return new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
  }

  it('takes the last-bit noise of a recomputed camera for the same view, and a real move for another', () => {
    const still = orbiting(2.3);
    const spherical = new Spherical().setFromVector3(new Vector3().setFromSpherical(new Spherical(800, 0.9, 2.3)));
    const recomputed = orbiting(spherical.theta, spherical.radius);
    expect(recomputed).not.toEqual(still);
    expect(sameView(recomputed, still)).toBe(true);
    expect(sameView(orbiting(2.3 + 1e-6), still)).toBe(false);
    expect(sameView(orbiting(2.3, 800.01), still)).toBe(false);
  });
});
