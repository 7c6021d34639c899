import { BoxGeometry, BufferGeometry, Float32BufferAttribute, Group, InstancedMesh, Line, Matrix4, Mesh, MeshBasicMaterial, OrthographicCamera, PerspectiveCamera, Quaternion, Raycaster, SphereGeometry, Vector2, Vector3, type Camera, type Intersection } from 'three';
import { describe, expect, it } from 'vitest';
import { BoxedRay } from './boxedRay';

const material = new MeshBasicMaterial();

/** Twelve long, turned bodies in a row, one of them right under the camera, and two loose meshes in a group. */
function scene() {
  const root = new Group();
  const batch = new InstancedMesh(new BoxGeometry(3, 0.6, 0.5), material, 16);
  batch.count = 12;
  for (let i = 0; i < 12; i += 1) {
    const turn = new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), i * 0.7);
    batch.setMatrixAt(i, new Matrix4().compose(new Vector3(-11 + i * 2, (i % 3) * 1.5 - 1.5, 0.25), turn, new Vector3(1, 1, 1)));
  }
  batch.computeBoundingSphere();
  const loose = new Group();
  loose.position.set(0, 4, 0);
  const ball = new Mesh(new SphereGeometry(0.8, 12, 8), material);
  ball.position.set(-3, 0, 1);
  const cab = new Mesh(new BoxGeometry(1, 1, 1), material);
  cab.position.set(3, 0, 0.5);
  cab.rotation.set(0.3, 0.2, 0.9);
  loose.add(ball, cab);
  root.add(batch, loose);
  root.updateMatrixWorld(true);
  return { root, batch, cab };
}

function perspective(from: Vector3, to: Vector3): Camera {
  const camera = new PerspectiveCamera(50, 1.6, 0.01, 500);
  camera.up.set(0, 0, 1);
  camera.position.copy(from);
  camera.lookAt(to);
  camera.updateMatrixWorld();
  return camera;
}

const summary = (hits: Intersection[]) => hits.map((h) => `${h.object.uuid}:${h.instanceId ?? '-'}:${h.faceIndex}:${h.distance.toFixed(9)}`);

/** Every point of a 41 × 41 grid over the canvas, picked both ways; how many points hit something. */
function sameEverywhere(boxed: BoxedRay, roots: Group[], camera: Camera): number {
  const ray = new Raycaster();
  const at = new Vector2();
  let hitting = 0;
  for (let i = 0; i <= 40; i += 1) {
    for (let j = 0; j <= 40; j += 1) {
      at.set(-1 + i / 20, -1 + j / 20);
      ray.setFromCamera(at, camera);
      const expected: Intersection[] = [];
      for (const root of roots) ray.intersectObject(root, true, expected);
      expect(summary(boxed.intersect(() => roots, ray, camera, at.x, at.y, []))).toEqual(summary(expected));
      if (expected.length > 0) hitting += 1;
    }
  }
  return hitting;
}

describe('ray picks bounded by boxes on screen', () => {
  it.each([
    ['from above at a slant', perspective(new Vector3(0, -14, 10), new Vector3(0, 1, 0))],
    // Part of the nearest bodies is behind the camera: their boxes cover the whole screen.
    ['from among the bodies', perspective(new Vector3(-9, 0, 0.6), new Vector3(5, 0.5, 0.3))],
    ['in plan, orthographic', (() => {
      const camera = new OrthographicCamera(-14, 14, 9, -9, 0.1, 100);
      camera.position.set(0, 0, 40);
      camera.updateMatrixWorld();
      return camera;
    })()],
  ])('hit what three.js hits, in its order, %s', (_, camera) => {
    const { root } = scene();
    // A second tree with a line in it, which has no box: three.js looks at that tree whole.
    const other = new Group();
    const line = new Line(new BufferGeometry().setAttribute('position', new Float32BufferAttribute([-10, -3, 0.3, 10, 3, 0.3], 3)), material);
    const body = new Mesh(new BoxGeometry(2, 1, 1), material);
    body.position.set(5, -4, 0.5);
    other.add(line, body);
    other.updateMatrixWorld(true);
    const boxed = new BoxedRay();
    expect(sameEverywhere(boxed, [root, other], camera)).toBeGreaterThan(40);
  });

  it('follow a moved instance, a moved mesh and a moved camera, and make their boxes again only then', () => {
    const { root, batch, cab } = scene();
    const boxed = new BoxedRay();
    let camera = perspective(new Vector3(0, -14, 10), new Vector3(0, 1, 0));
    sameEverywhere(boxed, [root], camera);
    expect(boxed.builds).toBe(1);
    // Written in place, as the vehicle batches do: the batch tells by its version.
    batch.setMatrixAt(4, new Matrix4().makeTranslation(2, 5, 1));
    batch.instanceMatrix.needsUpdate = true;
    sameEverywhere(boxed, [root], camera);
    expect(boxed.builds).toBe(2);
    // A mesh moved in its tree: its owner says so.
    cab.position.set(-6, -3, 2);
    root.updateMatrixWorld(true);
    boxed.stale();
    sameEverywhere(boxed, [root], camera);
    // A root moved, a mesh came: seen without a word.
    root.position.set(1, 2, 0);
    root.updateMatrixWorld(true);
    sameEverywhere(boxed, [root], camera);
    const extra = new Mesh(new BoxGeometry(2, 2, 2), material);
    extra.position.set(-4, 6, 1);
    root.add(extra);
    root.updateMatrixWorld(true);
    sameEverywhere(boxed, [root], camera);
    camera = perspective(new Vector3(8, 10, 6), new Vector3(-2, 0, 0));
    sameEverywhere(boxed, [root], camera);
    batch.count = 6;
    sameEverywhere(boxed, [root], camera);
    expect(boxed.builds).toBe(7);
  });

  it('leave the first pick after a change to three.js and make the boxes at the next', () => {
    const { root } = scene();
    const boxed = new BoxedRay();
    const camera = perspective(new Vector3(0, -14, 10), new Vector3(0, 1, 0));
    const ray = new Raycaster();
    ray.setFromCamera(new Vector2(0, 0), camera);
    const pick = () => boxed.intersect(() => [root], ray, camera, 0, 0, []);
    pick();
    expect(boxed.builds).toBe(0);
    pick();
    pick();
    expect(boxed.builds).toBe(1);
    // Posed again at every frame, one pick between frames: no boxes made.
    for (let frame = 0; frame < 3; frame += 1) {
      boxed.stale();
      pick();
    }
    expect(boxed.builds).toBe(1);
  });

  it('test only what lies under the point', () => {
    const { root } = scene();
    const boxed = new BoxedRay();
    const camera = perspective(new Vector3(0, -14, 10), new Vector3(0, 1, 0));
    const ray = new Raycaster();
    const pick = (x: number, y: number) => {
      ray.setFromCamera(new Vector2(x, y), camera);
      return boxed.intersect(() => [root], ray, camera, x, y, []);
    };
    // Above the horizon of the board: nothing near.
    expect(pick(0, 0.95)).toEqual([]);
    expect(boxed.tested).toBe(0);
    // On the seventh body: it and at most a neighbour are looked at.
    const on = new Vector3(1, -1.5, 0.25).project(camera);
    expect(pick(on.x, on.y)[0]).toMatchObject({ instanceId: 6 });
    expect(boxed.tested).toBeLessThan(3);
  });
});
