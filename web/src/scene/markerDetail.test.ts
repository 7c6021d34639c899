// Coarse marker spheres stand in for the full one only while their outlines
// agree within the tolerance, and the markers' size on screen is never
// underestimated, wherever on screen they are.

import { describe, expect, it } from 'vitest';
import { Matrix4, OrthographicCamera, PerspectiveCamera, SphereGeometry, Vector3, type Camera } from 'three';
import { keptMarkerRadius, markerGeometry, markerLevels, markerRadiusPx, OUTLINE_TOLERANCE_PX, reach, spreadDirections } from './markerDetail';

const surface = (geometry: SphereGeometry): number => {
  const p = geometry.getAttribute('position');
  const index = geometry.getIndex()!;
  let area = 0;
  const [a, b, c] = [new Vector3(), new Vector3(), new Vector3()];
  for (let i = 0; i < index.count; i += 3) {
    a.fromBufferAttribute(p, index.getX(i));
    b.fromBufferAttribute(p, index.getX(i + 1));
    c.fromBufferAttribute(p, index.getX(i + 2));
    area += b.sub(a).cross(c.sub(a)).length() / 2;
  }
  return area;
};

describe('marker levels', () => {
  const full = new SphereGeometry(1, 10, 6);
  const levels = markerLevels(full, [new SphereGeometry(1, 4, 2), new SphereGeometry(1, 6, 3), new SphereGeometry(1, 8, 4)]);

  it('go from coarse to full, each for larger markers than the one before', () => {
    expect(levels.map((l) => (l.geometry.getIndex()?.count ?? 0) / 3)).toEqual([8, 24, 48, 100]);
    expect(levels.at(-1)!.geometry).toBe(full);
    expect(levels.at(-1)!.upToPx).toBe(Infinity);
    for (let i = 1; i < levels.length; i += 1) expect(levels[i].upToPx).toBeGreaterThan(levels[i - 1].upToPx);
  });

  it('keep the outline within the tolerance of the full sphere up to their size, seen from any side', () => {
    // Other directions than the levels were worked out with.
    const directions = spreadDirections(4001);
    const fullReach = reach(full, directions);
    for (const level of levels.slice(0, -1)) {
      const own = reach(level.geometry, directions);
      let off = 0;
      for (let d = 0; d < directions.length; d += 1) off = Math.max(off, Math.abs(own[d] - fullReach[d]));
      expect(off * level.upToPx).toBeLessThan(OUTLINE_TOLERANCE_PX * 1.05);
      expect(level.geometry.boundingSphere!.radius).toBeGreaterThanOrEqual(Math.max(...own));
    }
  });

  it('cover as much of the screen on average as the full sphere', () => {
    for (const level of levels) expect(surface(level.geometry as SphereGeometry)).toBeCloseTo(surface(full), 6);
  });

  it.each([
    [0, 8],
    [levels[0].upToPx, 8],
    [levels[0].upToPx * 1.01, 24],
    [levels[2].upToPx * 1.01, 100],
    [Infinity, 100],
  ])('draw a marker %f px across with the coarsest allowed', (px, triangles) => {
    expect((markerGeometry(levels, px).getIndex()?.count ?? 0) / 3).toBe(triangles);
  });
});

/** The largest radius (pixels) of the image of a sphere at `centre`, from points of its outline. */
function imageRadiusPx(camera: Camera, centre: Vector3, radius: number, heightPx: number): number {
  const middle = centre.clone().project(camera);
  let most = 0;
  for (const d of spreadDirections(2000)) {
    const p = centre.clone().addScaledVector(d, radius).project(camera);
    most = Math.max(most, Math.hypot(p.x - middle.x, p.y - middle.y) * (heightPx / 2));
  }
  return most;
}

function matrices(points: Vector3[], radius: number): Float32Array {
  const out = new Float32Array(points.length * 16);
  points.forEach((p, i) => new Matrix4().makeScale(radius, radius, radius).setPosition(p).toArray(out, i * 16));
  return out;
}

describe('the markers size on screen', () => {
  const HEIGHT = 600;
  const radius = 0.02;

  const perspective = (): PerspectiveCamera => {
    const camera = new PerspectiveCamera(50, 1.6, 0.1, 2000);
    camera.position.set(3, -4, 20);
    camera.lookAt(0, 0, 0);
    camera.updateMatrixWorld();
    return camera;
  };

  it('is never less than the nearest marker image, in the middle or at a corner', () => {
    const camera = perspective();
    const forward = camera.getWorldDirection(new Vector3());
    const right = new Vector3().crossVectors(forward, camera.up).normalize();
    const up = new Vector3().crossVectors(right, forward);
    const tan = Math.tan((25 * Math.PI) / 180);
    for (const [x, y] of [[0, 0], [0.95, 0.95], [-0.95, 0.5]]) {
      const at = camera.position.clone().addScaledVector(forward, 10).addScaledVector(right, x * tan * 1.6 * 10).addScaledVector(up, y * tan * 10);
      const far = camera.position.clone().addScaledVector(forward, 40);
      const truth = imageRadiusPx(camera, at, radius, HEIGHT);
      const told = markerRadiusPx(matrices([far, at], radius), 2, radius, camera, HEIGHT);
      expect(told).toBeGreaterThanOrEqual(truth);
      expect(told).toBeLessThan(truth * 1.6);
    }
  });

  it('leaves out markers behind the camera and is endless for one at the near plane', () => {
    const camera = perspective();
    const forward = camera.getWorldDirection(new Vector3());
    const behind = camera.position.clone().addScaledVector(forward, -1);
    const ahead = camera.position.clone().addScaledVector(forward, 10);
    const near = camera.position.clone().addScaledVector(forward, 0.11);
    const one = markerRadiusPx(matrices([ahead], radius), 1, radius, camera, HEIGHT);
    expect(markerRadiusPx(matrices([behind, ahead], radius), 2, radius, camera, HEIGHT)).toBeCloseTo(one, 9);
    expect(markerRadiusPx(matrices([ahead, near], radius), 2, radius, camera, HEIGHT)).toBe(Infinity);
    // Only the first `count` are markers.
    expect(markerRadiusPx(matrices([ahead, near], radius), 1, radius, camera, HEIGHT)).toBeCloseTo(one, 9);
    expect(markerRadiusPx(matrices([behind], radius), 1, radius, camera, HEIGHT)).toBe(0);
  });

  it('kept from call to call, is what a fresh look at the markers gives after whatever changed', () => {
    const camera = perspective();
    const forward = camera.getWorldDirection(new Vector3());
    const points = [10, 20, 30].map((d) => camera.position.clone().addScaledVector(forward, d));
    let array = matrices(points, radius);
    let version = 0;
    let count = 3;
    let height = HEIGHT;
    const kept = keptMarkerRadius();
    const steps: [string, () => void][] = [
      ['nothing', () => {}],
      ['a marker written in place', () => {
        new Matrix4().makeScale(radius, radius, radius).setPosition(camera.position.clone().addScaledVector(forward, 4)).toArray(array, 16);
        version += 1;
      }],
      ['the count', () => (count = 1)],
      ['the camera turned', () => {
        camera.position.set(-6, 2, 18);
        camera.lookAt(0, 0, 0);
        camera.updateMatrixWorld();
      }],
      ['the zoom', () => {
        camera.fov = 30;
        camera.updateProjectionMatrix();
      }],
      ['the height', () => (height = 300)],
      ['new matrices', () => {
        array = matrices([camera.position.clone().addScaledVector(camera.getWorldDirection(new Vector3()), 0.11)], radius);
      }],
    ];
    for (const [what, change] of steps) {
      change();
      expect(kept(array, version, count, radius, camera, height), what).toBe(markerRadiusPx(array, count, radius, camera, height));
    }
  });

  it('is the same for every marker in plan, with the zoom', () => {
    const camera = new OrthographicCamera(-16, 16, 10, -10, 0.1, 100);
    camera.zoom = 4;
    camera.position.set(0, 0, 50);
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld();
    const at = new Vector3(2, 1, 0);
    const told = markerRadiusPx(matrices([at, new Vector3(-5, 3, 0)], radius), 2, radius, camera, HEIGHT);
    expect(told).toBeCloseTo(radius * 4 * (HEIGHT / 20), 9);
    expect(told).toBeCloseTo(imageRadiusPx(camera, at, radius, HEIGHT), 2);
  });
});
