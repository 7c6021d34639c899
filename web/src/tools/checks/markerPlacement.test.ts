import { Matrix4, PerspectiveCamera } from 'three';
import { OrbitControls } from 'three-stdlib';
import { describe, expect, it } from 'vitest';
import { issueKey, type LayoutIssue, type ShownIssue } from '../../lib/layoutChecks';
import { markerLists, type MarkerLists } from './markerLists';
import { issueTargets, markerPlacer, placeMarkers, sameView, type IssueTarget } from './markerPlacement';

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

describe('placeMarkers against a plain sort', () => {
  // Every marker on screen as an object, all of them sorted when more than the cap.
  function sorted(positions: number[], m: ArrayLike<number>, width: number, height: number, cap: number) {
    const found: { index: number; x: number; y: number; depth: number }[] = [];
    for (let i = 0; i * 3 + 2 < positions.length; i += 1) {
      const [px, py, pz] = positions.slice(i * 3, i * 3 + 3);
      const w = m[3] * px + m[7] * py + m[11] * pz + m[15];
      if (!(w > 0)) continue;
      const nz = (m[2] * px + m[6] * py + m[10] * pz + m[14]) / w;
      if (nz < -1 || nz > 1) continue;
      const x = (((m[0] * px + m[4] * py + m[8] * pz + m[12]) / w + 1) / 2) * width;
      const y = ((1 - (m[1] * px + m[5] * py + m[9] * pz + m[13]) / w) / 2) * height;
      if (!(x >= 0 && y >= 0 && x <= width && y <= height)) continue;
      found.push({ index: i, x, y, depth: nz });
    }
    if (found.length > cap) {
      found.sort((a, b) => a.depth - b.depth || a.index - b.index);
      found.length = Math.max(0, cap);
    }
    return found.map(({ index, x, y }) => ({ index, x, y }));
  }

  it.each([
    [1, 40, 128],
    [2, 400, 128],
    [3, 3000, 128],
    [4, 300, 7],
    [5, 50, 0],
    [6, 20, 1],
  ])('seed %i, %i markers, cap %i', (seed, count, cap) => {
    let s = seed;
    const next = () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    const m = viewProjection();
    // Off screen, behind the camera and on a few shared heights (ties broken by index).
    const positions = Array.from({ length: count }, () => [Math.round((next() - 0.5) * 50), Math.round((next() - 0.5) * 25), [0, 2, 5, 12, next() * 8][Math.floor(next() * 5)]]).flat();
    // Twice: the buffers kept from the first call hold nothing of it the second time.
    for (const size of [count, Math.floor(count / 2)]) {
      const some = positions.slice(0, size * 3);
      expect(placeMarkers(some, m, 400, 200, cap)).toEqual(sorted(some, m, 400, 200, cap));
    }
  });
});

describe('placement kept from placing to placing', () => {
  // Markers on a few shared heights, some off screen, seen from above; each
  // step changes the list as pushes do (a few markers come, go or move) and
  // now and then the view, the canvas or the cap.
  it.each([
    [1, 300, 128],
    [2, 300, 7],
    [3, 60, 1000],
  ])('seed %i, %i markers, cap %i: as placed afresh, with the targets that stand kept', (seed, count, cap) => {
    let s = seed;
    const next = () => ((s = (s * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
    let made = 0;
    const marker = (): ShownIssue => {
      made += 1;
      const issue: LayoutIssue = {
        kind: 'too_steep',
        track: made % 40,
        grade: 0.05,
        at: { x: Math.round((next() - 0.5) * 50) * 100, y: Math.round((next() - 0.5) * 25) * 100, z: [0, 2, 5, next() * 8][Math.floor(next() * 4)] * 100 },
      };
      return { issue, key: issueKey(issue), faded: false };
    };
    const camera = new PerspectiveCamera(90, 2, 0.1, 100);
    camera.position.set(0, 0, 10);
    camera.lookAt(0, 0, 0);
    const view = () => {
      camera.updateMatrixWorld();
      return new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
    };
    let m = view();
    let width = 400;
    let height = 200;
    let shown = Array.from({ length: count }, marker);
    let lists: MarkerLists | null = null;
    let targets: readonly IssueTarget[] = [];
    let keptWhole = 0;
    const place = markerPlacer();

    for (let step = 0; step < 80; step += 1) {
      const kind = step % 10;
      const at = Math.floor(next() * shown.length);
      if (kind === 0) shown = [...shown.slice(0, at), marker(), marker(), ...shown.slice(at)];
      else if (kind === 1) shown = [...shown.slice(0, at), ...shown.slice(at + 3)];
      else if (kind === 2) shown = shown.map((one, i) => (i === at ? marker() : one));
      else if (kind === 3) shown = [marker(), ...shown.slice(1, -1), marker(), marker()];
      else if (kind === 4) shown = [...shown];
      else if (kind === 5) shown = [...shown.slice(0, at), ...shown.slice(at + 1), marker()];
      else if (kind === 6) shown = shown.slice(2);
      else if (kind === 7) {
        camera.position.x += next() - 0.5;
        m = view();
      } else if (kind === 8) [width, height] = next() < 0.5 ? [400, 200] : [300, 250];
      else shown = [...shown.slice(0, at), marker(), ...shown.slice(at + 1)];
      lists = markerLists(shown, lists);
      const placed = place(lists.positions, m, width, height, lists.kept, cap);
      expect(placed).toEqual(placeMarkers(Float32Array.from(lists.positions), m, width, height, cap));
      const kept = issueTargets(targets, placed, lists.all, lists.nths);
      const fresh = placed.map(({ index, x, y }) => ({ ...lists!.all[index], marker: index, nth: lists!.nths[index], x, y }));
      expect(kept).toEqual(fresh);
      // Nothing in view changed: the very targets shown, so nothing renders again.
      const same = targets.length === fresh.length && fresh.every((t, i) => Object.entries(t).every(([k, v]) => targets[i][k as keyof IssueTarget] === v));
      expect(kept === targets).toBe(same);
      if (same) keptWhole += 1;
      targets = kept;
    }
    expect(keptWhole).toBeGreaterThan(0);
  });
});

describe('sameView', () => {
  // A 3D view as the layout view has it: orbit controls about a target, z up, no damping.
  function orbiting() {
    const camera = new PerspectiveCamera(45, 1.6, 0.01, 5000);
    camera.up.set(0, 0, 1);
    camera.position.set(3.1, -7.3, 4.9);
    const controls = new OrbitControls(camera);
    controls.enableDamping = false;
    controls.maxPolarAngle = Math.PI / 2;
    controls.target.set(1.2, 0.7, 0);
    controls.update();
    const matrix = () => {
      camera.updateMatrixWorld();
      return new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
    };
    return { camera, controls, matrix };
  }

  it('takes a camera at rest for one, though the controls work its pose out afresh each frame', () => {
    const { controls, matrix } = orbiting();
    const first = matrix();
    let exactlyEqual = 0;
    for (let frame = 0; frame < 20; frame++) {
      controls.update();
      const now = matrix();
      if (now.every((value, i) => value === first[i])) exactlyEqual++;
      expect(sameView(now, first)).toBe(true);
    }
    // What made the view draw frame after frame while nothing moved.
    expect(exactlyEqual).toBeLessThan(20);
  });

  it.each([
    ['a pan of a thousandth of a unit', ({ controls }: ReturnType<typeof orbiting>) => controls.target.x += 0.001],
    ['a turn of a thousandth of a radian', ({ camera, controls }: ReturnType<typeof orbiting>) => camera.position.applyAxisAngle(controls.object.up, 0.001)],
    ['a zoom', ({ camera }: ReturnType<typeof orbiting>) => camera.position.multiplyScalar(1.001)],
  ])('tells %s', (_, move) => {
    const view = orbiting();
    const before = view.matrix();
    move(view);
    view.controls.update();
    expect(sameView(view.matrix(), before)).toBe(false);
  });
});
