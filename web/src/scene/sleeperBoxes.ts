// Sleepers drawn as one plain (not instanced) draw per chunk. A software
// renderer draws each instance of an instanced draw as a draw of its own,
// and a chunk holds thousands of sleepers of two to ten triangles each: that
// per-instance cost made the sleepers the dearest part of a large layout's
// frame. Here a vertex finds its sleeper and its corner of the box from its
// own number, the sleeper's matrix and look from two textures that hold the
// chunk's arrays as they are, and the vertex shader then goes on as an
// instanced one would: the same box, the same matrices, the same triangles
// in the same order.

import {
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  DataTexture,
  FloatType,
  NearestFilter,
  RedIntegerFormat,
  RGBAFormat,
  UnsignedByteType,
  MeshStandardMaterial,
  Sphere,
  type Material,
  type WebGLRenderer,
  Vector3,
} from 'three';
import { LOOK_ATTRIBUTE } from './lookMaterial';

/**
 * A sleeper is a box without its bottom face, which lies on the ground and is
 * never seen. (A box's faces are +x, −x, +y, −y, +z, −z, six indices each.)
 */
export const SLEEPER_BOX = (() => {
  const box = new BoxGeometry(1, 1, 1);
  box.setIndex(Array.from(box.index!.array).slice(0, 30));
  box.clearGroups();
  return box;
})();

/** Corners a sleeper's five faces use (the box's first twenty vertices). */
export const BOX_CORNERS = 20;
/** Indices of a whole sleeper, and of its top (+z, the fifth face). */
export const BOX_INDICES = 30;
export const TOP_INDICES = 6;
const TOP_START = 24;

/** Sleepers per texture row (each matrix four texels). */
export const BOXES_PER_ROW = 256;

/** The indices of `count` sleepers: all their faces, and their tops only. Sleeper i's corners are numbered from i × 20. */
export function boxIndices(count: number): { full: Uint32Array; top: Uint32Array } {
  const box = SLEEPER_BOX.index!.array;
  const full = new Uint32Array(count * BOX_INDICES);
  const top = new Uint32Array(count * TOP_INDICES);
  for (let i = 0; i < count; i += 1) {
    const base = i * BOX_CORNERS;
    for (let k = 0; k < BOX_INDICES; k += 1) full[i * BOX_INDICES + k] = base + box[k];
    for (let k = 0; k < TOP_INDICES; k += 1) top[i * TOP_INDICES + k] = base + box[TOP_START + k];
  }
  return { full, top };
}

/** Rows of texture the data of `count` sleepers takes. */
const rowsFor = (count: number) => Math.max(1, Math.ceil(count / BOXES_PER_ROW));

/**
 * The two textures of a chunk of `count` sleepers: the matrices (four RGBA
 * texels each, a column a texel) and the looks (one byte each), row after
 * row, so that sleeper i's data starts at texel 4i and i.
 */
export function boxTextures(count: number): { matrices: DataTexture; looks: DataTexture } {
  const rows = rowsFor(count);
  const matrices = new DataTexture(new Float32Array(rows * BOXES_PER_ROW * 16), BOXES_PER_ROW * 4, rows, RGBAFormat, FloatType);
  const looks = new DataTexture(new Uint8Array(rows * BOXES_PER_ROW), BOXES_PER_ROW, rows, RedIntegerFormat, UnsignedByteType);
  looks.internalFormat = 'R8UI';
  looks.unpackAlignment = 1;
  for (const texture of [matrices, looks]) {
    texture.magFilter = texture.minFilter = NearestFilter;
    texture.generateMipmaps = false;
    texture.flipY = false;
  }
  return { matrices, looks };
}

/** Copies `count` items from `start` of a chunk array into its texture and marks them for upload. */
export function writeTexture(texture: DataTexture, source: Float32Array | Uint8Array, itemSize: number, start: number, count: number): void {
  const data = texture.image.data as Float32Array | Uint8Array;
  data.set(source.subarray(start * itemSize, (start + count) * itemSize), start * itemSize);
  markItems(texture, start, count);
}

/**
 * Marks items for upload. Until the texture's first upload the whole of it
 * goes, whatever is marked meanwhile; after it, only the texels of the items
 * written, in one range per texture row (three uploads a range as a single
 * row, and counts it in components of four per texel whatever the format).
 * A push of one track sends its few sleepers, not the chunk's every matrix.
 */
function markItems(texture: DataTexture, start: number, count: number): void {
  const held = texture.userData as { whole?: boolean };
  if (texture.version === 0) {
    held.whole = true;
    texture.onUpdate = () => {
      held.whole = false;
      texture.clearUpdateRanges();
    };
  } else if (!held.whole) {
    const unit = (texture.image.width / BOXES_PER_ROW) * 4;
    const end = start + count;
    for (let row = Math.floor(start / BOXES_PER_ROW); row * BOXES_PER_ROW < end; row += 1) {
      const from = Math.max(start, row * BOXES_PER_ROW);
      const to = Math.min(end, (row + 1) * BOXES_PER_ROW);
      texture.addUpdateRange(from * unit, (to - from) * unit);
    }
  }
  texture.needsUpdate = true;
}

/** A mesh's geometry for `count` sleepers: no vertex attributes, the two index lists (the whole boxes set). */
export function boxGeometry(count: number): { geometry: BufferGeometry; full: BufferAttribute; top: BufferAttribute } {
  const { full, top } = boxIndices(count);
  const geometry = new BufferGeometry();
  const fullIndex = new BufferAttribute(full, 1);
  geometry.setIndex(fullIndex);
  return { geometry, full: fullIndex, top: new BufferAttribute(top, 1) };
}

/**
 * The sphere round `count` sleepers with these matrices: the one an instanced
 * mesh of them computes (the box's sphere moved by each matrix, merged in
 * turn), with the same numbers, read straight from the array.
 */
export function boxesSphere(matrices: Float32Array, count: number): Sphere {
  if (!SLEEPER_BOX.boundingSphere) SLEEPER_BOX.computeBoundingSphere();
  const box = SLEEPER_BOX.boundingSphere!;
  const { x, y, z } = box.center;
  let cx = 0;
  let cy = 0;
  let cz = 0;
  let radius = -1;
  // Grows the sphere to take in a point, as three's Sphere.expandByPoint (the sphere is not empty).
  const take = (px: number, py: number, pz: number) => {
    const dx = px - cx;
    const dy = py - cy;
    const dz = pz - cz;
    const lengthSq = dx * dx + dy * dy + dz * dz;
    if (lengthSq > radius * radius) {
      const length = Math.sqrt(lengthSq);
      const delta = (length - radius) * 0.5;
      const step = delta / length;
      cx += dx * step;
      cy += dy * step;
      cz += dz * step;
      radius += delta;
    }
  };
  for (let i = 0; i < count; i += 1) {
    const o = i * 16;
    const e0 = matrices[o], e1 = matrices[o + 1], e2 = matrices[o + 2];
    const e4 = matrices[o + 4], e5 = matrices[o + 5], e6 = matrices[o + 6];
    const e8 = matrices[o + 8], e9 = matrices[o + 9], e10 = matrices[o + 10];
    const w = 1 / (matrices[o + 3] * x + matrices[o + 7] * y + matrices[o + 11] * z + matrices[o + 15]);
    const sx = (e0 * x + e4 * y + e8 * z + matrices[o + 12]) * w;
    const sy = (e1 * x + e5 * y + e9 * z + matrices[o + 13]) * w;
    const sz = (e2 * x + e6 * y + e10 * z + matrices[o + 14]) * w;
    const r = box.radius * Math.sqrt(Math.max(e0 * e0 + e1 * e1 + e2 * e2, e4 * e4 + e5 * e5 + e6 * e6, e8 * e8 + e9 * e9 + e10 * e10));
    // Sphere.union, step by step.
    if (r < 0) continue;
    if (radius < 0) {
      cx = sx;
      cy = sy;
      cz = sz;
      radius = r;
    } else if (cx === sx && cy === sy && cz === sz) {
      radius = Math.max(radius, r);
    } else {
      let vx = sx - cx;
      let vy = sy - cy;
      let vz = sz - cz;
      const inverse = 1 / (Math.sqrt(vx * vx + vy * vy + vz * vz) || 1);
      vx = vx * inverse * r;
      vy = vy * inverse * r;
      vz = vz * inverse * r;
      take(sx + vx, sy + vy, sz + vz);
      take(sx - vx, sy - vy, sz - vz);
    }
  }
  return new Sphere(new Vector3(cx, cy, cz), radius);
}

/** A chunk's two textures, as the box material's uniforms hold them. */
export interface BoxUniforms {
  boxMatrices: { value: DataTexture | null };
  boxLooks: { value: DataTexture | null };
}

export const boxUniforms = (): BoxUniforms => ({ boxMatrices: { value: null }, boxLooks: { value: null } });

type Properties = { get(object: object): Record<string, unknown> };
type ReadProgram = { getUniforms(): { map: Record<string, { cache?: unknown[] } | undefined> } };

/**
 * Hands a chunk's own textures to the box material every chunk shares, just
 * before the chunk is drawn (its mesh's onBeforeRender). Drawn after another
 * material, the renderer sends the material's uniforms and binds these with
 * them; drawn right after another chunk of sleepers, it sends none, and they
 * are bound here to the texture units the material's samplers were given.
 * A material per chunk had the renderer send all its uniforms again at every
 * one of the sleepers' draws.
 */
export function bindBoxTextures(renderer: WebGLRenderer, own: BoxUniforms, material: Material): void {
  const shared = material.userData.boxes as BoxUniforms;
  shared.boxMatrices.value = own.boxMatrices.value;
  shared.boxLooks.value = own.boxLooks.value;
  const properties = renderer.properties as unknown as Properties;
  const used = properties.get(material) as { currentProgram?: ReadProgram; uniformsList?: unknown };
  // Not drawn yet with its program: its first draw sends every uniform (and reads the program; not asked here first).
  if (!used.currentProgram || !used.uniformsList) return;
  const samplers = used.currentProgram.getUniforms().map;
  const gl = renderer.getContext();
  for (const [name, texture] of [['boxMatrices', own.boxMatrices.value], ['boxLooks', own.boxLooks.value]] as const) {
    const unit = samplers[name]?.cache?.[0];
    if (!texture || typeof unit !== 'number') continue;
    const held = properties.get(texture) as { __webglTexture?: WebGLTexture; __version?: number };
    if (held.__webglTexture === undefined || held.__version !== texture.version) renderer.initTexture(texture);
    if (held.__webglTexture) renderer.state.bindTexture(gl.TEXTURE_2D, held.__webglTexture, gl.TEXTURE0 + unit);
  }
}

/** The box's corners and normals (the numbers of its geometry), read by the shader as it would read their attributes. */
const BOX_UNIFORMS = {
  boxPositions: { value: SLEEPER_BOX.getAttribute('position').array.slice(0, BOX_CORNERS * 3) as Float32Array },
  boxNormals: { value: SLEEPER_BOX.getAttribute('normal').array.slice(0, BOX_CORNERS * 3) as Float32Array },
};

/**
 * A material for a chunk's sleepers drawn by `boxGeometry`: `base`'s look
 * material (its table shared, so the theme's colours reach it) that reads
 * each vertex's box corner, matrix and look from its number and the textures.
 * Every chunk draws with the one material, which is handed each chunk's
 * textures as it is drawn (see bindBoxTextures).
 */
export function boxMaterial(base: MeshStandardMaterial): MeshStandardMaterial {
  const material = new MeshStandardMaterial().copy(base);
  material.userData = { looks: base.userData.looks };
  const uniforms = boxUniforms();
  material.userData.boxes = uniforms;
  material.onBeforeCompile = (shader, renderer) => {
    // The looks' own changes first: they declare the look index this replaces.
    base.onBeforeCompile(shader, renderer);
    Object.assign(shader.uniforms, uniforms, BOX_UNIFORMS);
    shader.vertexShader = shader.vertexShader
      .replace(
        `attribute float ${LOOK_ATTRIBUTE};`,
        `#define USE_INSTANCING
uniform highp sampler2D boxMatrices;
uniform highp usampler2D boxLooks;
uniform vec3 boxPositions[${BOX_CORNERS}];
uniform vec3 boxNormals[${BOX_CORNERS}];
float ${LOOK_ATTRIBUTE};
mat4 instanceMatrix;
int boxCorner;`,
      )
      .replace(
        'void main() {',
        `void main() {
  int box = gl_VertexID / ${BOX_CORNERS};
  boxCorner = gl_VertexID - box * ${BOX_CORNERS};
  ivec2 boxAt = ivec2((box % ${BOXES_PER_ROW}) * 4, box / ${BOXES_PER_ROW});
  instanceMatrix = mat4(texelFetch(boxMatrices, boxAt, 0), texelFetch(boxMatrices, boxAt + ivec2(1, 0), 0),
    texelFetch(boxMatrices, boxAt + ivec2(2, 0), 0), texelFetch(boxMatrices, boxAt + ivec2(3, 0), 0));
  ${LOOK_ATTRIBUTE} = float(texelFetch(boxLooks, ivec2(box % ${BOXES_PER_ROW}, box / ${BOXES_PER_ROW}), 0).r);`,
      )
      .replace('#include <beginnormal_vertex>', 'vec3 objectNormal = boxNormals[boxCorner];')
      .replace('#include <begin_vertex>', 'vec3 transformed = boxPositions[boxCorner];');
  };
  material.customProgramCacheKey = () => `${base.customProgramCacheKey()}:boxes`;
  return material;
}
