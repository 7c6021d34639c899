// Builds the three built-in locomotive bodies (public/models/<id>.glb): plain
// low-poly shapes (boxes and cylinders) in metres of the prototype, length
// along x, height along y (rail top at 0), width along z. "BB67000" and
// "EAD-X" face +x; "141-R" is built facing −x. Colours are dark enough to
// take the page's brightness factor (up to 2) without clipping. Each part is
// a node of its own; the leading part is named "nose".
//
//   node scripts/make-locomotive-bodies.mjs      (from web/)

import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Document, NodeIO } from '@gltf-transform/core';

const OUT = join(dirname(fileURLToPath(import.meta.url)), '..', 'public', 'models');

// ---------------------------------------------------------------- shapes

/** A box between two corners: positions, normals, indices. */
function box([x0, y0, z0], [x1, y1, z1]) {
  const faces = [
    [[1, 0, 0], [[x1, y0, z0], [x1, y1, z0], [x1, y1, z1], [x1, y0, z1]]],
    [[-1, 0, 0], [[x0, y0, z1], [x0, y1, z1], [x0, y1, z0], [x0, y0, z0]]],
    [[0, 1, 0], [[x0, y1, z0], [x0, y1, z1], [x1, y1, z1], [x1, y1, z0]]],
    [[0, -1, 0], [[x0, y0, z1], [x0, y0, z0], [x1, y0, z0], [x1, y0, z1]]],
    [[0, 0, 1], [[x0, y0, z1], [x1, y0, z1], [x1, y1, z1], [x0, y1, z1]]],
    [[0, 0, -1], [[x1, y0, z0], [x0, y0, z0], [x0, y1, z0], [x1, y1, z0]]],
  ];
  const shape = { positions: [], normals: [], indices: [] };
  for (const [normal, corners] of faces) {
    const base = shape.positions.length / 3;
    for (const corner of corners) {
      shape.positions.push(...corner);
      shape.normals.push(...normal);
    }
    shape.indices.push(base, base + 1, base + 2, base, base + 2, base + 3);
  }
  return shape;
}

/** A closed cylinder along an axis ('x', 'y' or 'z') from `from` to `to` on it, round `centre` (the other two coordinates). */
function cylinder(axis, from, to, centre, radius, sides = 12) {
  const [a, b, c] = axis === 'x' ? [0, 1, 2] : axis === 'y' ? [1, 2, 0] : [2, 0, 1];
  const point = (along, u, v) => {
    const p = [0, 0, 0];
    p[a] = along;
    p[b] = u;
    p[c] = v;
    return p;
  };
  const shape = { positions: [], normals: [], indices: [] };
  const push = (p, n) => {
    shape.positions.push(...p);
    shape.normals.push(...n);
    return shape.positions.length / 3 - 1;
  };
  const ring = [];
  for (let i = 0; i < sides; i += 1) {
    const angle = (2 * Math.PI * i) / sides;
    ring.push([Math.cos(angle), Math.sin(angle)]);
  }
  // Sides.
  for (let i = 0; i < sides; i += 1) {
    const [c0, s0] = ring[i];
    const [c1, s1] = ring[(i + 1) % sides];
    const n0 = point(0, c0, s0);
    const n1 = point(0, c1, s1);
    const p00 = push(point(from, centre[0] + radius * c0, centre[1] + radius * s0), n0);
    const p01 = push(point(to, centre[0] + radius * c0, centre[1] + radius * s0), n0);
    const p11 = push(point(to, centre[0] + radius * c1, centre[1] + radius * s1), n1);
    const p10 = push(point(from, centre[0] + radius * c1, centre[1] + radius * s1), n1);
    shape.indices.push(p00, p01, p11, p00, p11, p10);
  }
  // Caps.
  for (const [along, sign] of [
    [from, -1],
    [to, 1],
  ]) {
    const normal = point(sign, 0, 0);
    const middle = push(point(along, centre[0], centre[1]), normal);
    const first = shape.positions.length / 3;
    for (const [cs, sn] of ring) push(point(along, centre[0] + radius * cs, centre[1] + radius * sn), normal);
    for (let i = 0; i < sides; i += 1) {
      const j = (i + 1) % sides;
      if (sign > 0) shape.indices.push(middle, first + i, first + j);
      else shape.indices.push(middle, first + j, first + i);
    }
  }
  return shape;
}

/** Wheels on both sides at each x: cylinders across the track, resting on the rail top. */
function wheels(xs, radius, halfTrack, width = 0.14) {
  const parts = [];
  for (const x of xs) {
    for (const z of [-halfTrack, halfTrack]) {
      parts.push(cylinder('z', z - width / 2, z + width / 2, [x, radius], radius));
    }
  }
  return parts;
}

// ---------------------------------------------------------------- bodies

// Linear colours, each channel at most 0.45.
const C = {
  frame: [0.03, 0.03, 0.035],
  wheel: [0.06, 0.06, 0.06],
  glass: [0.02, 0.03, 0.05],
  blue: [0.03, 0.1, 0.32],
  cream: [0.42, 0.38, 0.28],
  red: [0.38, 0.04, 0.03],
  grey: [0.18, 0.19, 0.2],
  black: [0.035, 0.035, 0.04],
  green: [0.02, 0.11, 0.05],
  buffer: [0.3, 0.02, 0.02],
};

/** A diesel of 17.09 × 4.14 × 2.94 m facing +x: bogies, frame, long hood and the cab at the front. */
function bb67000() {
  const L = 17.09 / 2;
  return [
    ['frame', C.frame, [box([-L, 1.0, -1.47], [L, 1.4, 1.47])]],
    ['bogies', C.grey, [box([-6.6, 0.35, -1.2], [-3.6, 1.0, 1.2]), box([3.6, 0.35, -1.2], [6.6, 1.0, 1.2])]],
    ['wheels', C.wheel, wheels([-5.9, -4.3, 4.3, 5.9], 0.5, 1.25)],
    ['hood', C.blue, [box([-8.3, 1.4, -1.35], [5.6, 3.5, 1.35])]],
    ['stripe', C.cream, [box([-8.32, 2.1, -1.37], [5.62, 2.35, 1.37])]],
    ['nose', C.blue, [box([5.6, 1.4, -1.44], [L, 4.14, 1.44])]],
    ['windows', C.glass, [box([L - 0.02, 3.0, -1.2], [L + 0, 3.7, 1.2]), box([6.2, 3.0, -1.445], [8.0, 3.7, 1.445])]],
  ];
}

/** A railcar of 21.2 × 3.74 × 2.85 m facing +x: one long body, a window band, a nose. */
function eadX() {
  const L = 21.2 / 2;
  return [
    ['frame', C.frame, [box([-L, 0.95, -1.3], [L, 1.3, 1.3])]],
    ['bogies', C.grey, [box([-9.0, 0.35, -1.15], [-6.4, 0.95, 1.15]), box([6.4, 0.35, -1.15], [9.0, 0.95, 1.15])]],
    ['wheels', C.wheel, wheels([-8.4, -7.0, 7.0, 8.4], 0.45, 1.2)],
    ['body', C.red, [box([-L, 1.3, -1.4], [9.9, 3.74, 1.4])]],
    ['skirt', C.cream, [box([-10.55, 1.3, -1.425], [9.95, 1.75, 1.425])]],
    ['band', C.glass, [box([-10.3, 2.45, -1.425], [9.8, 3.1, 1.425])]],
    ['nose', C.red, [box([9.9, 1.3, -1.3], [L, 3.3, 1.3])]],
  ];
}

/** A steam engine with its tender, 24.13 × 4.28 × 3.1 m, built facing −x: smokebox and chimney at −x, cab and tender behind. */
function r141() {
  const L = 24.13 / 2;
  return [
    ['frame', C.frame, [box([-11.6, 0.9, -1.2], [3.6, 1.45, 1.2]), box([3.9, 0.9, -1.3], [L, 1.2, 1.3])]],
    ['buffer-beam', C.buffer, [box([-L, 0.95, -1.45], [-11.6, 1.45, 1.45])]],
    ['wheels', C.wheel, [...wheels([-8.6, -6.8, -5.0, -3.2], 0.8, 1.2), ...wheels([-10.6, 0.6], 0.45, 1.2), ...wheels([5.0, 6.8, 8.8, 10.6], 0.5, 1.25)]],
    ['boiler', C.black, [cylinder('x', -10.4, -1.0, [2.65, 0], 0.9)]],
    ['nose', C.black, [cylinder('x', -11.5, -10.4, [2.65, 0], 0.98)]],
    ['chimney', C.black, [cylinder('y', 3.4, 4.28, [0, -10.8], 0.3)]],
    ['dome', C.black, [cylinder('y', 3.3, 3.95, [0, -6.0], 0.4)]],
    ['cab', C.green, [box([-1.0, 1.45, -1.55], [2.6, 4.05, 1.55])]],
    ['cab-roof', C.black, [box([-1.2, 4.05, -1.5], [2.8, 4.2, 1.5])]],
    ['tender', C.green, [box([3.9, 1.2, -1.5], [L, 3.5, 1.5])]],
  ];
}

export const BODIES = { BB67000: bb67000, 'EAD-X': eadX, '141-R': r141 };

// ---------------------------------------------------------------- writing

function merge(shapes) {
  const out = { positions: [], normals: [], indices: [] };
  for (const shape of shapes) {
    const base = out.positions.length / 3;
    out.positions.push(...shape.positions);
    out.normals.push(...shape.normals);
    out.indices.push(...shape.indices.map((i) => i + base));
  }
  return out;
}

async function write(id, parts) {
  const doc = new Document();
  doc.getRoot().getAsset().generator = 'Ferrovanta locomotive bodies';
  const buffer = doc.createBuffer();
  const scene = doc.createScene(id);
  const root = doc.createNode(id);
  scene.addChild(root);
  for (const [name, colour, shapes] of parts) {
    const shape = merge(shapes);
    const material = doc.createMaterial(name).setBaseColorFactor([...colour, 1]).setMetallicFactor(0.1).setRoughnessFactor(0.7);
    const primitive = doc
      .createPrimitive()
      .setAttribute('POSITION', doc.createAccessor().setType('VEC3').setArray(new Float32Array(shape.positions)).setBuffer(buffer))
      .setAttribute('NORMAL', doc.createAccessor().setType('VEC3').setArray(new Float32Array(shape.normals)).setBuffer(buffer))
      .setIndices(doc.createAccessor().setType('SCALAR').setArray(new Uint16Array(shape.indices)).setBuffer(buffer))
      .setMaterial(material);
    root.addChild(doc.createNode(name).setMesh(doc.createMesh(name).addPrimitive(primitive)));
  }
  const bytes = await new NodeIO().writeBinary(doc);
  writeFileSync(join(OUT, `${id}.glb`), bytes);
  return bytes.byteLength;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(OUT, { recursive: true });
  for (const [id, build] of Object.entries(BODIES)) {
    const size = await write(id, build());
    console.log(`${id}.glb: ${size} bytes`);
  }
}
