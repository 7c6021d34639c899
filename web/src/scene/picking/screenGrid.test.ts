import { Matrix4, OrthographicCamera, PerspectiveCamera, type Camera } from 'three';
import { describe, expect, it } from 'vitest';
import { ScreenGrid, type PickItem } from './screenGrid';

// A seeded generator: the same layout on every run.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Short wandering polylines over a field far larger than any view of it, some lifted, some of several lines. */
function layout(count: number, seed: number): PickItem[] {
  const next = random(seed);
  return Array.from({ length: count }, (_, id) => {
    const lines = Array.from({ length: 1 + Math.floor(next() * 2) }, () => {
      const n = 2 + Math.floor(next() * 8);
      const points = new Float32Array(n * 3);
      let x = (next() - 0.5) * 200;
      let y = (next() - 0.5) * 200;
      const z = next() < 0.3 ? next() * 5 : 0;
      for (let k = 0; k < n; k += 1) {
        points.set([x, y, z], k * 3);
        x += (next() - 0.5) * 3;
        y += (next() - 0.5) * 3;
      }
      return points;
    });
    return { id, lines };
  });
}

const viewProjection = (camera: Camera) => {
  camera.updateMatrixWorld();
  return new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
};

function cameras(): [string, Camera][] {
  const plan = new OrthographicCamera(-20, 20, 15, -15, 0.1, 500);
  plan.position.set(10, -5, 100);
  const oblique = new PerspectiveCamera(60, 4 / 3, 0.5, 1000);
  oblique.position.set(0, -30, 8);
  oblique.lookAt(5, 20, 0);
  // Low over the field: much of it behind the camera or nearer than its near plane.
  const low = new PerspectiveCamera(75, 4 / 3, 2, 1000);
  low.position.set(-20, 0, 1.5);
  low.lookAt(40, 10, 1);
  return [
    ['in plan', plan],
    ['oblique', oblique],
    ['low, the field behind it too', low],
  ];
}

describe('the screen grid leaves the things off the grid unprojected', () => {
  it.each(cameras())('%s: picks and boxes as a grid that projects everything', (_name, camera) => {
    const items = layout(1500, 7);
    const matrix = viewProjection(camera);
    const culled = new ScreenGrid();
    const every = new ScreenGrid({ cull: false });
    culled.update(items, matrix, 800, 600);
    every.update(items, matrix, 800, 600);
    const next = random(3);
    let hits = 0;
    for (let k = 0; k < 3000; k += 1) {
      // Over the canvas and a little past its edges.
      const x = next() * 860 - 30;
      const y = next() * 660 - 30;
      const expected = every.nearest(x, y, 10);
      if (expected) hits += 1;
      expect(culled.nearest(x, y, 10)).toEqual(expected);
    }
    expect(hits).toBeGreaterThan(100);
    // Boxes inside the canvas and reaching far past it, where the things left unprojected lie.
    const boxes: [number, number, number, number][] = [
      [100, 100, 500, 400],
      [-5000, -5000, 5000, 5000],
      [-400, 200, 300, 2000],
      [600, -300, 3000, 300],
    ];
    for (const box of boxes) expect(culled.inside(...box)).toEqual(every.inside(...box));
    // The things projected for a box change no pick.
    for (let k = 0; k < 500; k += 1) {
      const x = next() * 800;
      const y = next() * 600;
      expect(culled.nearest(x, y, 10)).toEqual(every.nearest(x, y, 10));
    }
  });

  it('a camera move brings things left out before into the picks', () => {
    const items = layout(800, 11);
    const camera = new OrthographicCamera(-20, 20, 15, -15, 0.1, 500);
    const culled = new ScreenGrid();
    const every = new ScreenGrid({ cull: false });
    const next = random(5);
    for (const [x, y] of [
      [0, 0],
      [60, 40],
      [-70, 10],
    ]) {
      camera.position.set(x, y, 100);
      const matrix = viewProjection(camera);
      expect(culled.update(items, matrix, 640, 480)).toBe(true);
      every.update(items, matrix, 640, 480);
      for (let k = 0; k < 1000; k += 1) {
        const px = next() * 640;
        const py = next() * 480;
        expect(culled.nearest(px, py, 12)).toEqual(every.nearest(px, py, 12));
      }
      expect(culled.inside(-1000, -1000, 2000, 2000)).toEqual(every.inside(-1000, -1000, 2000, 2000));
    }
  });
});
