import { describe, expect, it } from 'vitest';
import { groundColour, groundColourInto, sampleHeight } from '../../lib/terrain';
import { BufferAttribute, BufferGeometry, OrthographicCamera, PerspectiveCamera, Raycaster, Vector2, Vector3, type Camera } from 'three';
import { buildOverlay, buildSkirt, buildTerrainBuffers, skirtReads, cutQuads, drawRows, fillNodes, fillOverlay, markNodes, markQuads, markRows, meshIndex, meshLevel, meshStep, recutQuads, STRIP_COLUMNS, visibleRows } from './terrainMesh';
import type { TerrainModel } from './terrainModel';

describe('meshIndex', () => {
  // Columns and rows that the step does not divide: the last ones must still close the mesh.
  it.each([
    [5, 4, 1],
    [5, 4, 2],
    [7, 3, 4],
    [2, 2, 8],
  ])('%i × %i nodes at step %i covers the whole grid with kept nodes only, whichever way its quads are cut', (cols, rows, step) => {
    for (const heights of [null, Float32Array.from({ length: cols * rows }, (_, i) => (i * 7919) % 13)]) checkCover(meshIndex(cols, rows, step, heights), cols, rows, step);
  });

  function checkCover(index: Uint32Array, cols: number, rows: number, step: number) {
    const kept = (n: number, count: number) => n % step === 0 || n === count - 1;
    let area = 0;
    for (let k = 0; k < index.length; k += 3) {
      const [a, b, c] = [index[k], index[k + 1], index[k + 2]].map((i) => ({ x: i % cols, y: Math.floor(i / cols) }));
      for (const p of [a, b, c]) expect(kept(p.x, cols) && kept(p.y, rows)).toBe(true);
      // Counter-clockwise seen from above: every triangle faces up.
      const cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
      expect(cross).toBeGreaterThan(0);
      area += cross / 2;
    }
    expect(area).toBe((cols - 1) * (rows - 1));
  }
});

describe('quads cut by height', () => {
  const model = (cols: number, rows: number, heights: Float32Array) =>
    ({ size: { cols, rows, cellSize: 10, origin: { x: 0, y: 0 } }, effective: heights, low: 0, high: 10, wet: () => false, waterSurface: () => null }) as unknown as TerrainModel;
  const quad = (index: ArrayLike<number>, n: number) => Array.from(index).slice(6 * n, 6 * n + 6);

  it('cuts a quad along the diagonal of closer heights, at every level, again when a corner changes', () => {
    // 5 × 3 nodes, flat: every quad cut from its first corner to its far one.
    const heights = new Float32Array(15);
    const buffers = buildTerrainBuffers(model(5, 3, heights))!;
    const fine = buffers.geometry;
    const coarse = meshLevel(buffers, 2, heights);
    expect(quad(fine.getIndex()!.array, 7)).toEqual([8, 9, 14, 8, 14, 13]);
    expect(quad(coarse.getIndex()!.array, 1)).toEqual([2, 4, 14, 2, 14, 12]);
    // The last node raised: both quads it closes are cut between the two corners left low, the level drawn at once,
    // the other when it is drawn again.
    heights[14] = 9;
    recutQuads(buffers, heights, { col0: 3, row0: 1, col1: 5, row1: 3 });
    expect(quad(coarse.getIndex()!.array, 1)).toEqual([2, 4, 12, 4, 14, 12]);
    // Only the quads whose cut turned go to the GPU.
    expect(coarse.getIndex()!.updateRanges).toEqual([{ start: 6, count: 6 }]);
    expect(fine.getIndex()!.updateRanges).toEqual([]);
    expect(meshLevel(buffers, 1, heights)).toBe(fine);
    expect(quad(fine.getIndex()!.array, 7)).toEqual([8, 9, 13, 9, 14, 13]);
    expect(fine.getIndex()!.updateRanges).toEqual([{ start: 42, count: 6 }]);
    // Quads away from the change keep their cut.
    expect(quad(fine.getIndex()!.array, 0)).toEqual([0, 1, 6, 0, 6, 5]);
  });

  it('cuts a large redraw band by band and marks its rows for upload once, when asked', () => {
    const heights = new Float32Array(15);
    const buffers = buildTerrainBuffers(model(5, 3, heights))!;
    const coarse = meshLevel(buffers, 2, heights);
    heights[14] = 9;
    cutQuads(buffers, heights, { col0: 3, row0: 1, col1: 5, row1: 3 });
    expect(quad(coarse.getIndex()!.array, 1)).toEqual([2, 4, 12, 4, 14, 12]);
    expect(coarse.getIndex()!.updateRanges).toEqual([]);
    markQuads(buffers, { col0: 3, row0: 1, col1: 5, row1: 3 });
    expect(coarse.getIndex()!.updateRanges).toEqual([{ start: 6, count: 6 }]);
  });

  it('keeps what the GPU holds of the drawn level equal to its cut by the heights, through brushes, banded redraws and changes of level', () => {
    // What the GPU holds of an index: all of it at a version with no ranges, else the ranges marked.
    const gpu = (attribute: BufferAttribute) => ({ attribute, copy: Uint32Array.from(attribute.array), version: attribute.version, sent: 0 });
    const upload = (held: ReturnType<typeof gpu>) => {
      const { attribute } = held;
      if (attribute.version === held.version) return;
      held.version = attribute.version;
      const ranges = attribute.updateRanges.length ? attribute.updateRanges : [{ start: 0, count: attribute.count }];
      for (const { start, count } of ranges) {
        held.copy.set((attribute.array as Uint32Array).subarray(start, start + count), start);
        held.sent += count;
      }
      attribute.clearUpdateRanges();
    };
    const [cols, rows] = [23, 17];
    const heights = new Float32Array(cols * rows);
    const buffers = buildTerrainBuffers(model(cols, rows, heights))!;
    const steps = [1, 2, 4];
    const levels = new Map(steps.map((step) => [step, gpu(meshLevel(buffers, step, heights).getIndex()!)]));
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    for (let stroke = 0; stroke < 40; stroke += 1) {
      const col = Math.floor(random() * cols);
      const row = Math.floor(random() * rows);
      const rect = { col0: col - 2, row0: row - 2, col1: col + 2, row1: row + 2 };
      for (let r = Math.max(0, rect.row0); r <= Math.min(rows - 1, rect.row1); r += 1) {
        for (let c = Math.max(0, rect.col0); c <= Math.min(cols - 1, rect.col1); c += 1) heights[r * cols + c] += random() * 4 - 1;
      }
      if (stroke % 5 === 4) {
        // A large redraw: cut in two bands, marked in one go.
        const whole = { col0: 0, row0: 0, col1: cols - 1, row1: rows - 1 };
        cutQuads(buffers, heights, { ...whole, row1: 8 });
        cutQuads(buffers, heights, { ...whole, row0: 9 });
        markQuads(buffers, whole);
      } else recutQuads(buffers, heights, rect);
      // The frame then draws a level, now and then another one.
      const step = steps[Math.floor(stroke / 3) % 3];
      const held = levels.get(step)!;
      expect(meshLevel(buffers, step, heights).getIndex()).toBe(held.attribute);
      upload(held);
      expect(held.attribute.array).toEqual(meshIndex(cols, rows, step, heights));
      expect(held.copy).toEqual(held.attribute.array);
    }
    // Far less than the rows touched went up: most quads keep their cut.
    expect(levels.get(1)!.sent).toBeLessThan(13 * 7 * (cols - 1) * 6 * 0.5);
    // Cut again by the same heights, nothing turns and nothing is marked (no ranges would send the whole index).
    const version = levels.get(4)!.attribute.version;
    recutQuads(buffers, heights, { col0: 0, row0: 0, col1: cols - 1, row1: rows - 1 });
    expect(levels.get(4)!.attribute.version).toBe(version);
  });

  it('cuts again the quads left of and above a changed node, at every level', () => {
    const heights = new Float32Array(15);
    const buffers = buildTerrainBuffers(model(5, 3, heights))!;
    const coarse = meshLevel(buffers, 2, heights);
    // Node 12 (column 2, row 2) is the far corner of the quad before it, on both levels.
    heights[12] = 9;
    recutQuads(buffers, heights, { col0: 2, row0: 2, col1: 2, row1: 2 });
    expect(quad(coarse.getIndex()!.array, 0)).toEqual([0, 2, 10, 2, 12, 10]);
    expect(quad(meshLevel(buffers, 1, heights).getIndex()!.array, 5)).toEqual([6, 7, 11, 7, 12, 11]);
  });
});

describe('meshStep', () => {
  it.each([
    [Infinity, 1],
    [4, 1],
    [1.6, 1],
    [1.5, 2],
    [0.7, 4],
    [1e-6, 64],
  ])('a cell of %f px is drawn every %i nodes', (cellPx, step) => {
    expect(meshStep(cellPx)).toBe(step);
  });
});

describe('buildTerrainBuffers', () => {
  it('gives every node of a tilted plane, border ones too, its place, the plane\'s normal and the colour of its slope', () => {
    // 5 × 4 nodes 10 mm apart from (100, 200): height 0.5 x + 0.3 y above the origin.
    const [cols, rows, c] = [5, 4, 10];
    const heights = Float32Array.from({ length: cols * rows }, (_, i) => 0.5 * (i % cols) * c + 0.3 * Math.floor(i / cols) * c);
    const model = { size: { cols, rows, cellSize: c, origin: { x: 100, y: 200 } }, effective: heights, low: 0, high: 30, drawnLow: 0, drawnHigh: 30, wet: () => false, waterSurface: () => null } as unknown as TerrainModel;
    const buffers = buildTerrainBuffers(model)!;
    const l = Math.hypot(0.5, 0.3, 1);
    const colour = groundColour(0, Math.hypot(0.5, 0.3));
    for (let i = 0; i < cols * rows; i += 1) {
      const [col, row] = [i % cols, Math.floor(i / cols)];
      expect([...buffers.positions.slice(3 * i, 3 * i + 3)]).toEqual([...new Float32Array([(100 + col * c) / 100, (200 + row * c) / 100, heights[i] / 100])]);
      [-0.5 / l, -0.3 / l, 1 / l].forEach((v, k) => expect(buffers.normals[3 * i + k] / 32767).toBeCloseTo(v, 4));
      // Grass by height, then earth by slope: compare the slope's share through a node at height 0.
      if (i === 0) colour.forEach((v, k) => expect(buffers.colors[k]).toBe(Math.round(v * 255)));
    }
    const box = buffers.geometry.boundingBox!;
    [box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z].forEach((v, k) => expect(v).toBeCloseTo([1, 2, 0, 1.4, 2.3, 0.3][k], 9));
  });
});

describe('node colours', () => {
  // Planes of 3 × 3 nodes 8 mm apart whose heights float32 holds exactly: grass at two heights, earth, earth to rock,
  // rock; dry, wet, and under water shallow and deep.
  it.each([
    ['low grass', 0.125, 0, -40, false, null],
    ['high grass', 0.25, 0.125, 300, false, null],
    ['earth', 0.5, 0.25, 80, false, null],
    ['earth turning to rock', 1, 0.5, 10, false, null],
    ['rock', 1.5, 1.25, 0, false, null],
    ['wet earth', 0.5, 0.5, 20, true, null],
    ['shallow water', 0.125, 0.125, 5, true, 12],
    ['deep water', 0.75, 0, -20, true, 60],
  ] as const)('colours %s as groundColourInto does, to the byte', (_, gx, gy, at, wet, surface) => {
    const [cols, rows, c] = [3, 3, 8];
    const heights = Float32Array.from({ length: cols * rows }, (_, i) => at + gx * (i % cols) * c + gy * Math.floor(i / cols) * c);
    const water = { ceiling: new Float32Array(cols * rows).fill(Infinity), surface: new Float32Array(cols * rows).fill(surface ?? NaN), wet: new Uint8Array(cols * rows).fill(wet ? 1 : 0) };
    const model = { size: { cols, rows, cellSize: c, origin: { x: 0, y: 0 } }, effective: heights, drawnLow: -100, drawnHigh: 400, corridor: { water } } as unknown as TerrainModel;
    const buffers = buildTerrainBuffers(model)!;
    const colour = new Float32Array(3);
    for (let i = 0; i < cols * rows; i += 1) {
      const depth = (surface ?? NaN) - heights[i];
      groundColourInto(colour, 0, heights[i], Math.hypot(gx, gy), wet, depth > 0 ? depth : 0);
      expect([...buffers.colors.slice(3 * i, 3 * i + 3)]).toEqual([...Uint8ClampedArray.from(colour, (v) => v * 255)]);
    }
  });
});

describe('rows drawn', () => {
  // 200 rows of nodes 0.1 apart from y = 0 (scene units), heights between -0.5 and 1.
  const [rows, cell, low, high] = [200, 0.1, -0.5, 1];
  const plan = (y: number, zoom: number) => {
    const camera = new OrthographicCamera(-6.4, 6.4, 4, -4, 0.1, 1000);
    camera.position.set(5, y, 40);
    camera.zoom = zoom;
    camera.updateProjectionMatrix();
    return camera;
  };
  const looking = (from: [number, number, number], at: [number, number, number]) => {
    const camera = new PerspectiveCamera(45, 1.6, 0.1, 1000);
    camera.up.set(0, 0, 1);
    camera.position.set(...from);
    camera.lookAt(...at);
    camera.updateProjectionMatrix();
    return camera;
  };

  it.each([
    ['plan, zoomed in', plan(10, 4), true],
    ['plan over the whole relief', plan(10, 0.3), false],
    ['plan beside the relief', plan(40, 4), null],
    ['tilted, looking down close by', looking([5, 5, 4], [5, 8, 0]), true],
    ['tilted over the whole relief', looking([5, -10, 20], [5, 10, 0]), false],
    ['low, towards the horizon', looking([5, -2, 0.6], [5, 3, 0]), false],
    ['looking up', looking([5, 10, 3], [5, 10.5, 30]), null],
  ] as [string, Camera, boolean | null][])('%s: every point of the relief in view lies in the rows given', (_, camera, fewer) => {
    const shown = visibleRows(camera, 0, cell, rows, low, high);
    if (fewer === null) return expect(shown).toBeNull();
    expect(shown).not.toBeNull();
    expect(shown!.row1 - shown!.row0 + 1 < rows).toBe(fewer);
    // Rays through the screen, its border included, meet the heights the relief can have inside the rows.
    const raycaster = new Raycaster();
    const hit = new Vector3();
    let seen = 0;
    for (let i = 0; i <= 8; i += 1) {
      for (let j = 0; j <= 8; j += 1) {
        raycaster.setFromCamera(new Vector2(i / 4 - 1, j / 4 - 1), camera);
        const { origin, direction } = raycaster.ray;
        for (const z of [low, 0, high]) {
          const t = (z - origin.z) / direction.z;
          if (!(t > 0)) continue;
          hit.copy(direction).multiplyScalar(t).add(origin);
          if (hit.distanceTo(camera.position) > 1000 || hit.y < 0 || hit.y > (rows - 1) * cell) continue;
          seen += 1;
          expect(Math.floor(hit.y / cell)).toBeGreaterThanOrEqual(shown!.row0);
          expect(Math.ceil(hit.y / cell)).toBeLessThanOrEqual(shown!.row1);
        }
      }
    }
    expect(seen).toBeGreaterThan(0);
  });

  it.each([1, 4])('at step %i draws every triangle over the rows given, and less than the whole mesh', (step) => {
    const [cols, n] = [9, 23];
    const geometry = new BufferGeometry();
    geometry.setIndex(new BufferAttribute(meshIndex(cols, n, step), 1));
    drawRows(geometry, n, step, { row0: 9, row1: 13 });
    const { start, count } = geometry.drawRange;
    const index = geometry.getIndex()!.array;
    expect(count).toBeLessThan(index.length);
    for (let k = 0; k < index.length; k += 3) {
      const ys = [index[k], index[k + 1], index[k + 2]].map((i) => Math.floor(i / cols));
      if (Math.max(...ys) < 9 || Math.min(...ys) > 13) continue;
      expect(k >= start && k + 3 <= start + count).toBe(true);
    }
    drawRows(geometry, n, step, null);
    expect(geometry.drawRange.count).toBe(0);
    drawRows(geometry, n, step, 'all');
    expect(geometry.drawRange).toEqual({ start: 0, count: Infinity });
  });
});

describe('a grid wider than a strip of vertices', () => {
  // Two whole strips and a narrower one; 10 mm cells from the origin, heights by node.
  const [cols, rows, c] = [2 * STRIP_COLUMNS + 22, 4, 10];
  const model = (heights: Float32Array, working = heights) =>
    ({ size: { cols, rows, cellSize: c, origin: { x: 0, y: 0 } }, effective: heights, working, free: new Uint8Array(cols * rows), divisor: 87, low: 0, high: 50, drawnLow: 0, drawnHigh: 50, corridor: null }) as unknown as TerrainModel;
  const bumpy = () => Float32Array.from({ length: cols * rows }, (_, i) => (i * 7919) % 13);
  /** The node a vertex stands for, read back from its position (scene units are 100 mm). */
  const nodeOf = (positions: Float32Array, v: number) => ({ col: Math.round((positions[3 * v] * 100) / c), row: Math.round((positions[3 * v + 1] * 100) / c) });

  it('puts every node at a vertex of its own, and at every level its quads\' triangles join the nodes of the quad, face up and cover the grid once', () => {
    const heights = bumpy();
    const buffers = buildTerrainBuffers(model(heights))!;
    const seen = new Set<number>();
    for (let v = 0; v < cols * rows; v += 1) {
      const { col, row } = nodeOf(buffers.positions, v);
      seen.add(row * cols + col);
      expect(buffers.positions[3 * v + 2]).toBeCloseTo(heights[row * cols + col] / 100, 6);
    }
    expect(seen.size).toBe(cols * rows);
    for (const step of [1, 2]) {
      const index = meshLevel(buffers, step, heights).getIndex()!.array;
      let area = 0;
      for (let k = 0; k < index.length; k += 3) {
        const [a, b, d] = [index[k], index[k + 1], index[k + 2]].map((v) => nodeOf(buffers.positions, v));
        const cross = (b.col - a.col) * (d.row - a.row) - (b.row - a.row) * (d.col - a.col);
        expect(cross).toBeGreaterThan(0);
        expect(Math.max(a.col, b.col, d.col) - Math.min(a.col, b.col, d.col)).toBeLessThanOrEqual(step);
        area += cross / 2;
      }
      expect(area).toBe((cols - 1) * (rows - 1));
    }
  });

  it('cuts each quad by the heights of its own corners, across the strips\' seams', () => {
    // One node raised on the first column past the first seam: the four quads round it are cut along the diagonal that leaves it out.
    const heights = new Float32Array(cols * rows);
    const raised = { col: STRIP_COLUMNS, row: 1 };
    heights[raised.row * cols + raised.col] = 20;
    const buffers = buildTerrainBuffers(model(heights))!;
    const index = buffers.geometry.getIndex()!.array;
    for (const [q, r] of [[STRIP_COLUMNS - 1, 0], [STRIP_COLUMNS, 0], [STRIP_COLUMNS - 1, 1], [STRIP_COLUMNS, 1]]) {
      const k = 6 * (r * (cols - 1) + q);
      const corners = [...index.slice(k, k + 6)].map((v) => nodeOf(buffers.positions, v));
      const shared = corners.slice(0, 3).filter((p) => corners.slice(3).some((o) => o.col === p.col && o.row === p.row));
      expect(shared).toHaveLength(2);
      expect(shared.some((p) => p.col === raised.col && p.row === raised.row)).toBe(false);
    }
  });

  it('sends a small change as a range per strip it crosses, holding every vertex that changed and few others', () => {
    const heights = bumpy();
    const before = buildTerrainBuffers(model(heights))!;
    const buffers = buildTerrainBuffers(model(heights))!;
    // A brush across the first seam, rows 1-2: the nodes round it take new normals too.
    const rect = { col0: STRIP_COLUMNS - 3, row0: 1, col1: STRIP_COLUMNS + 2, row1: 2 };
    for (let row = rect.row0; row <= rect.row1; row += 1) for (let col = rect.col0; col <= rect.col1; col += 1) heights[row * cols + col] += 30;
    const around = { col0: rect.col0 - 1, row0: rect.row0 - 1, col1: rect.col1 + 1, row1: rect.row1 + 1 };
    fillNodes(model(heights), buffers, around);
    for (const name of ['position', 'normal', 'color']) (buffers.geometry.getAttribute(name) as BufferAttribute).clearUpdateRanges();
    markRows(buffers, around);
    for (const [name, array, was] of [['position', buffers.positions, before.positions], ['normal', buffers.normals, before.normals], ['color', buffers.colors, before.colors]] as const) {
      const ranges = (buffers.geometry.getAttribute(name) as BufferAttribute).updateRanges;
      expect(ranges).toHaveLength(2);
      let changed = 0;
      for (let k = 0; k < array.length; k += 1) {
        if (array[k] === was[k]) continue;
        changed += 1;
        expect(ranges.some((r) => k >= r.start && k < r.start + r.count)).toBe(true);
      }
      expect(changed).toBeGreaterThan(0);
      // Whole rows of the grid would be 4 × 150 nodes; two strips' rows are 4 × 128.
      expect(ranges.reduce((n, r) => n + r.count, 0)).toBe(4 * 2 * STRIP_COLUMNS * 3);
    }
  });

  it('leaves out of an upload what lies past the grid, as a change told for a larger grid does', () => {
    const buffers = buildTerrainBuffers(model(bumpy()))!;
    const attribute = new BufferAttribute(new Float32Array(cols * rows * 4), 4);
    markNodes(attribute, 4, buffers.layout, { col0: cols - 3, row0: -1, col1: cols + 70, row1: rows + 5 });
    // The last strip, whole: its 22 columns by every row.
    expect(attribute.updateRanges).toEqual([{ start: 2 * STRIP_COLUMNS * rows * 4, count: 22 * rows * 4 }]);
    markNodes(attribute, 4, buffers.layout, { col0: cols, row0: 0, col1: cols + 10, row1: 1 });
    expect(attribute.updateRanges).toHaveLength(1);
  });

  it('colours the overlay\'s lines at the vertices of the nodes they join', () => {
    const heights = new Float32Array(cols * rows);
    const working = new Float32Array(cols * rows);
    // Sculpted at one node past the last seam: only its vertex takes the colour of a cut.
    const node = { col: 2 * STRIP_COLUMNS + 5, row: 2 };
    working[node.row * cols + node.col] = 40;
    const buffers = buildTerrainBuffers(model(heights, working))!;
    const overlay = buildOverlay(buffers);
    fillOverlay(model(heights, working), buffers.layout, overlay.colors, null);
    for (let v = 0; v < cols * rows; v += 1) {
      const { col, row } = nodeOf(buffers.positions, v);
      expect(overlay.colors[4 * v + 3] > 0.3).toBe(col === node.col && row === node.row);
    }
    // Every line joins two neighbouring nodes.
    const index = overlay.geometry.getIndex()!.array;
    for (let k = 0; k < index.length; k += 2) {
      const [a, b] = [nodeOf(buffers.positions, index[k]), nodeOf(buffers.positions, index[k + 1])];
      expect(Math.abs(a.col - b.col) + Math.abs(a.row - b.row)).toBe(1);
    }
  });
});

describe('the skirt kept over a change away from the board\'s edge', () => {
  // 12 × 9 nodes, 10 mm apart, on a tilt; the board's outline a polygon inside the grid, or the grid's rectangle.
  const size = { cols: 12, rows: 9, cellSize: 10, origin: { x: -20, y: 5 } };
  const tilted = () => Float32Array.from({ length: size.cols * size.rows }, (_, i) => 3 + (i % size.cols) * 0.7 + Math.floor(i / size.cols) * 1.3);
  const model = (heights: Float32Array) => ({ size, effective: heights, low: 0, sample: (x: number, y: number) => sampleHeight(size, heights, x, y) }) as unknown as TerrainModel;
  const positions = (skirt: BufferGeometry | null) => Array.from(skirt!.getAttribute('position').array);
  const polygon = [{ x: 3, y: 22 }, { x: 61, y: 17 }, { x: 74, y: 68 }, { x: 8, y: 79 }];

  it.each([
    ['the middle, the grid rectangle', null, { col0: 3, row0: 3, col1: 7, row1: 5 }, false],
    ['a node on the edge, the grid rectangle', null, { col0: 4, row0: 0, col1: 4, row1: 0 }, true],
    ['a corner node, the grid rectangle', null, { col0: 11, row0: 8, col1: 11, row1: 8 }, true],
    ['the middle, an outline', polygon, { col0: 4, row0: 4, col1: 5, row1: 5 }, false],
    ['outside the outline, within the grid', polygon, { col0: 0, row0: 0, col1: 1, row1: 8 }, false],
    ['under the outline', polygon, { col0: 6, row0: 1, col1: 6, row1: 1 }, true],
  ] as const)('whether the skirt reads a change of %s: as building it again says', (_, outline, rect, reads) => {
    const before = buildSkirt(model(tilted()), outline as never);
    const heights = tilted();
    for (let row = rect.row0; row <= rect.row1; row += 1) for (let col = rect.col0; col <= rect.col1; col += 1) heights[row * size.cols + col] += 4.5;
    const after = buildSkirt(model(heights), outline as never);
    expect(skirtReads(size, outline as never, rect)).toBe(reads);
    // Read or not, as the skirt built again says: kept when not read, the very same floats.
    if (reads) expect(positions(after)).not.toEqual(positions(before));
    else expect(positions(after)).toEqual(positions(before));
  });

  it('answers for any rectangle as a walk along the whole outline does, the grid and the outline changing between the questions', () => {
    // The points the skirt samples, a cell apart along each side, and the cell each lies in: what the walk reads.
    const readByWalk = (grid: typeof size, outline: readonly { x: number; y: number }[] | null, rect: { col0: number; row0: number; col1: number; row1: number }) => {
      const { origin, cellSize: c, cols, rows } = grid;
      const border = outline ?? [origin, { x: origin.x + (cols - 1) * c, y: origin.y }, { x: origin.x + (cols - 1) * c, y: origin.y + (rows - 1) * c }, { x: origin.x, y: origin.y + (rows - 1) * c }];
      return border.some((a, i) => {
        const b = border[(i + 1) % border.length];
        const steps = Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / c));
        for (let k = 0; k < steps; k += 1) {
          const u = (a.x + ((b.x - a.x) * k) / steps - origin.x) / c;
          const v = (a.y + ((b.y - a.y) * k) / steps - origin.y) / c;
          if (!(u >= 0 && v >= 0 && u <= cols - 1 && v <= rows - 1)) continue;
          const [c0, r0] = [Math.min(cols - 2, Math.floor(u)), Math.min(rows - 2, Math.floor(v))];
          if (c0 + 1 >= rect.col0 && c0 <= rect.col1 && r0 + 1 >= rect.row0 && r0 <= rect.row1) return true;
        }
        return false;
      });
    };
    const moved = { ...size, origin: { x: 0, y: -15 } };
    const narrow = { ...size, cols: 1 };
    const star = [{ x: -20, y: 40 }, { x: 30, y: 5 }, { x: 40, y: 30 }, { x: 90, y: 10 }, { x: 50, y: 60 }, { x: 90, y: 85 }, { x: 10, y: 70 }];
    const askings = [
      [size, null],
      [size, polygon],
      [moved, polygon],
      [size, star],
      [narrow, null],
    ] as const;
    let seed = 5;
    const next = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2 ** 31;
      return Math.floor((seed / 2 ** 31) * n);
    };
    let read = 0;
    for (let k = 0; k < 600; k += 1) {
      const [grid, outline] = askings[next(askings.length)];
      const [col0, row0] = [next(grid.cols + 2) - 1, next(grid.rows + 2) - 1];
      const rect = { col0, row0, col1: col0 + next(4), row1: row0 + next(4) };
      const expected = readByWalk(grid, outline, rect);
      if (expected) read += 1;
      expect(skirtReads(grid, outline, rect), JSON.stringify({ grid, outline, rect })).toBe(expected);
    }
    expect(read).toBeGreaterThan(150);
    expect(read).toBeLessThan(500);
  });
});
