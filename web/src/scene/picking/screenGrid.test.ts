import { Matrix4, OrthographicCamera, PerspectiveCamera, type Camera } from 'three';
import { describe, expect, it } from 'vitest';
import { itemsReplaced, ScreenGrid, type PickItem } from './screenGrid';

// A seeded generator: the same layout on every run.
function random(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

/** Short wandering polylines over a field far larger than any view of it, some lifted, some of several lines. */
function layout(count: number, seed: number, field = 200): PickItem[] {
  const next = random(seed);
  return Array.from({ length: count }, (_, id) => {
    const lines = Array.from({ length: 1 + Math.floor(next() * 2) }, () => {
      const n = 2 + Math.floor(next() * 8);
      const points = new Float32Array(n * 3);
      let x = (next() - 0.5) * field;
      let y = (next() - 0.5) * field;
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

describe('a change of the items under the same camera files the changed ones alone', () => {
  /** The same item moved a little: a new object under the same id, as a track's save gives. */
  const moved = (item: PickItem, by: number): PickItem => ({
    id: item.id,
    lines: item.lines.map((line) => line.map((v, i) => (i % 3 === 2 ? v : v + by))),
  });

  it.each(cameras())('%s: picks and boxes as a grid built anew, over random changes', (_name, camera) => {
    const next = random(17);
    const pick = <T>(list: readonly T[]) => list[Math.floor(next() * list.length)];
    // Some things start where another ends, and some share another's very lines under an id of their own:
    // pointers as near to two of them pick the one a whole build files first.
    const items = layout(400, 23, 80).map((item, i, all) => (i % 5 === 1 ? { id: item.id, lines: [all[i - 1].lines[0].slice(-3), ...item.lines] } : item));
    for (let k = 0; k < 40; k += 1) items.splice(Math.floor(next() * items.length), 0, { id: 1000 + k, lines: pick(items).lines });
    let matrix = viewProjection(camera);
    const grid = new ScreenGrid();
    grid.update(items, matrix, 800, 600);
    const gone: PickItem[] = [];
    let nextId = 2000;
    let list = items;
    for (let step = 0; step < 60; step += 1) {
      const before = list;
      list = list.slice();
      const at = () => Math.floor(next() * list.length);
      const change = step % 10 === 9 ? 'camera' : pick(['move', 'move', 'remove', 'add', 'twin', 'back', 'swap', 'many'] as const);
      if (change === 'camera') {
        camera.position.x += (next() - 0.5) * 10;
        camera.updateMatrixWorld();
        matrix = viewProjection(camera);
      } else if (change === 'move') {
        const places = new Set<number>();
        for (let n = 1 + Math.floor(next() * 3); n > 0; n -= 1) {
          const i = at();
          list[i] = moved(list[i], (next() - 0.5) * 2);
          places.add(i);
        }
        // Told where, as the pick layout tells it, or found by the grid.
        if (step % 2 === 0) itemsReplaced(list, before, [...places]);
      } else if (change === 'remove') gone.push(...list.splice(at(), 1 + Math.floor(next() * 2)));
      else if (change === 'add') list.splice(at(), 0, ...layout(2, nextId, 80).map((item) => ({ ...item, id: nextId++ })));
      else if (change === 'twin') list.splice(at(), 0, { id: nextId++, lines: pick(list).lines });
      else if (change === 'back' && gone.length > 0) list.splice(at(), 0, gone.pop()!);
      else if (change === 'swap') {
        const [i, j] = [at(), at()];
        [list[i], list[j]] = [list[j], list[i]];
      } else if (change === 'many') for (let n = 0; n < 120; n += 1) list[at()] = moved(list[at()], 0.5);
      expect(grid.update(list, matrix, 800, 600)).toBe(true);
      const fresh = new ScreenGrid();
      fresh.update(list, matrix, 800, 600);
      for (let k = 0; k < 300; k += 1) {
        const x = next() * 860 - 30;
        const y = next() * 660 - 30;
        expect(grid.nearest(x, y, 10)).toEqual(fresh.nearest(x, y, 10));
        expect(grid.nearest(x, y, 10, (id) => id % 3 !== 0)).toEqual(fresh.nearest(x, y, 10, (id) => id % 3 !== 0));
      }
      const boxes: [number, number, number, number][] = [
        [100, 100, 500, 400],
        [-5000, -5000, 5000, 5000],
        [-400, 200, 300, 2000],
      ];
      for (const box of boxes) expect(grid.inside(...box)).toEqual(fresh.inside(...box));
    }
    // Most changes were filed apart, a large one and the camera's moves by a whole projection.
    expect(grid.patches).toBeGreaterThan(35);
    expect(grid.projections).toBeLessThan(20);
  });

  it('of things as near to the pointer, the one first in the list wins, however each was filed', () => {
    const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    const line = { id: 1, lines: [new Float32Array([-0.5, 0, 0, 0.5, 0, 0])] };
    const other = { id: 2, lines: [new Float32Array([-0.5, 0.5, 0, 0.5, 0.5, 0])] };
    // Twins of the first: one filed with it, one added later.
    const [twin, later] = [3, 4].map((id) => ({ id, lines: line.lines }));
    const grid = new ScreenGrid();
    const cases: [PickItem[], number][] = [
      [[line, other, twin], 1],
      // The two filed together change places.
      [[twin, other, line], 3],
      // One comes in before them, then changes places with one filed before it.
      [[later, twin, other, line], 4],
      [[twin, later, other, line], 3],
      [[other, line, later, twin], 1],
      // Those before one filed with the first leave: it comes before the one added.
      [[twin, later], 3],
    ];
    for (const [items, id] of cases) {
      grid.update(items, identity, 200, 200);
      expect(grid.nearest(100, 102, 10)?.id).toBe(id);
      expect(grid.inside(0, 0, 200, 200)).toEqual(items.map((item) => item.id));
    }
    expect(grid.patches).toBe(5);
  });
});

describe('a projection in slices', () => {
  it('picks as one made at once, whatever comes between its slices', () => {
    const items = layout(1500, 7, 60);
    const camera = new OrthographicCamera(-20, 20, 15, -15, 0.1, 500);
    const at = (x: number) => {
      camera.position.set(x, 0, 100);
      return viewProjection(camera);
    };
    const next = random(9);
    // Compared with grids projected without a pause, it pauses every few dozen points.
    const sameAsFresh = (grid: ScreenGrid, list: PickItem[], matrix: ArrayLike<number>) => {
      const fresh = new ScreenGrid({ cull: true, slice: Infinity });
      fresh.update(list, matrix, 800, 600);
      for (let k = 0; k < 400; k += 1) {
        const [x, y] = [next() * 800, next() * 600];
        expect(grid.nearest(x, y, 10)).toEqual(fresh.nearest(x, y, 10));
      }
      expect(grid.inside(-1000, -1000, 2000, 2000)).toEqual(fresh.inside(-1000, -1000, 2000, 2000));
    };
    const never = () => false;
    const grid = new ScreenGrid({ cull: true, slice: 64 });
    // Stopped after every slice: many calls, one projection.
    let slices = 1;
    while (grid.updateSome(items, at(0), 800, 600, never) === 'pending') slices += 1;
    expect(slices).toBeGreaterThan(100);
    expect(grid.projections).toBe(1);
    sameAsFresh(grid, items, at(0));
    // A query meanwhile finishes it.
    expect(grid.updateSome(items, at(10), 800, 600, never)).toBe('pending');
    sameAsFresh(grid, items, at(10));
    expect(grid.updateSome(items, at(10), 800, 600, never)).toBe('unchanged');
    // Another camera meanwhile starts it again.
    expect(grid.updateSome(items, at(20), 800, 600, never)).toBe('pending');
    while (grid.updateSome(items, at(-15), 800, 600, never) === 'pending');
    sameAsFresh(grid, items, at(-15));
    expect(grid.projections).toBe(4);
    // Other items under the same camera meanwhile: it goes on, and they are filed after it.
    expect(grid.updateSome(items, at(5), 800, 600, never)).toBe('pending');
    const changed = items.slice();
    changed[100] = { id: changed[100].id, lines: changed[300].lines };
    while (grid.updateSome(changed, at(5), 800, 600, never) === 'pending');
    expect(grid.projections).toBe(5);
    expect(grid.patches).toBe(1);
    sameAsFresh(grid, changed, at(5));
  });
});
