import { describe, expect, it } from 'vitest';
import { InstancedBufferAttribute, InstancedMesh, Matrix4, Quaternion, ShaderLib, Vector3, type DataTexture, type WebGLRenderer } from 'three';
import { lookMaterial } from './lookMaterial';
import { bindBoxTextures, BOX_CORNERS, BOXES_PER_ROW, boxesSphere, boxGeometry, boxMaterial, boxTextures, boxUniforms, SLEEPER_BOX, writeTexture } from './sleeperBoxes';

/** `count` sleepers' matrices, each turned, stretched and moved its own way. */
function matrices(count: number): Float32Array {
  const out = new Float32Array(count * 16);
  const m = new Matrix4();
  for (let i = 0; i < count; i += 1) {
    const turn = new Quaternion().setFromAxisAngle(new Vector3(0, 0, 1), i * 0.37);
    m.compose(new Vector3(i * 0.1, Math.sin(i) * 3, 0.01 * (i % 7)), turn, new Vector3(0.15, 0.04, 0.01 + (i % 3) * 0.002));
    m.toArray(out, i * 16);
  }
  return out;
}

const corner = (attribute: 'position' | 'normal', k: number) => new Vector3().fromBufferAttribute(SLEEPER_BOX.getAttribute(attribute), k);

/** The corners an instanced draw of the box makes, instance after instance, for `indices` of the box (all, or its top). */
function instancedCorners(m: Float32Array, count: number, top: boolean): Vector3[] {
  const box = Array.from(SLEEPER_BOX.index!.array);
  const drawn = top ? box.slice(24, 30) : box;
  const out: Vector3[] = [];
  for (let i = 0; i < count; i += 1) {
    const matrix = new Matrix4().fromArray(m, i * 16);
    for (const k of drawn) out.push(corner('position', k).applyMatrix4(matrix));
  }
  return out;
}

/** The corners the plain draw makes: each index names a sleeper and a corner, read back from the textures as the vertex shader reads them. */
function plainCorners(indices: ArrayLike<number>, texture: Float32Array): Vector3[] {
  const width = BOXES_PER_ROW * 4;
  return Array.from(indices, (v) => {
    const box = Math.floor(v / BOX_CORNERS);
    const at = Math.floor(box / BOXES_PER_ROW) * width + (box % BOXES_PER_ROW) * 4;
    const matrix = new Matrix4().fromArray(texture, at * 4);
    return corner('position', v - box * BOX_CORNERS).applyMatrix4(matrix);
  });
}

describe('sleepers drawn without instancing', () => {
  // Over a texture row, so that a sleeper's place in the second row counts.
  const count = BOXES_PER_ROW + 37;
  const m = matrices(count);

  it('draw the same triangles, in the same order, as the instanced boxes: whole and tops only', () => {
    const { full, top } = boxGeometry(count);
    const { matrices: texture } = boxTextures(count);
    writeTexture(texture, m, 16, 0, count);
    const data = texture.image.data as Float32Array;
    expect(texture.image.width).toBe(BOXES_PER_ROW * 4);
    expect(plainCorners(full.array, data)).toEqual(instancedCorners(m, count, false));
    expect(plainCorners(top.array, data)).toEqual(instancedCorners(m, count, true));
  });

  it('keep each sleeper’s look where the shader reads it, and a rewritten stretch only', () => {
    const looks = new Uint8Array(count).map((_, i) => i % 251);
    const { looks: texture } = boxTextures(count);
    writeTexture(texture, looks, 1, 0, count);
    looks.fill(9, 280, 290);
    writeTexture(texture, looks, 1, 280, 10);
    const data = texture.image.data as Uint8Array;
    const read = (box: number) => data[Math.floor(box / BOXES_PER_ROW) * BOXES_PER_ROW + (box % BOXES_PER_ROW)];
    expect(Array.from({ length: count }, (_, i) => read(i))).toEqual(Array.from(looks));
    expect(texture.image.width).toBe(BOXES_PER_ROW);
    expect(texture.unpackAlignment).toBe(1);
  });

  // What the GPU holds, uploaded as three's renderer uploads a data texture:
  // all of it without ranges, else each range as one row of texels (four
  // components each), and a row that runs past the texture's edge refused.
  function uploaded(texture: DataTexture, gpu: Float32Array | Uint8Array): number {
    const { width, data } = texture.image as { width: number; data: Float32Array | Uint8Array };
    const perTexel = data.length / (width * texture.image.height);
    let texels = 0;
    if (texture.updateRanges.length === 0) {
      gpu.set(data);
      texels = data.length / perTexel;
    }
    for (const range of texture.updateRanges) {
      const pixel = Math.floor(range.start / 4);
      const pixels = Math.ceil(range.count / 4);
      if ((pixel % width) + pixels > width) throw new Error('a range past the row');
      gpu.set(data.subarray(pixel * perTexel, (pixel + pixels) * perTexel), pixel * perTexel);
      texels += pixels;
    }
    texture.onUpdate?.(texture);
    return texels;
  }

  it('send the GPU only the texels of the sleepers rewritten once the texture is up, row by row', () => {
    for (const which of ['matrices', 'looks'] as const) {
      const textures = boxTextures(count);
      const texture = textures[which];
      const itemSize = which === 'matrices' ? 16 : 1;
      const texelsPerItem = which === 'matrices' ? 4 : 1;
      const source = which === 'matrices' ? m.slice() : new Uint8Array(count).map((_, i) => i % 251);
      const data = texture.image.data as Float32Array | Uint8Array;
      const gpu = data.slice().fill(0);
      writeTexture(texture, source, itemSize, 0, count);
      // A rewrite before the first upload leaves it whole.
      writeTexture(texture, source, itemSize, 3, 2);
      expect(uploaded(texture, gpu)).toBe(data.length / (itemSize / texelsPerItem));
      // Rewrites across a row's end and within a row, uploaded together.
      source.fill(7, (BOXES_PER_ROW - 3) * itemSize, (BOXES_PER_ROW + 5) * itemSize);
      source.fill(9, 2 * itemSize, 4 * itemSize);
      writeTexture(texture, source, itemSize, BOXES_PER_ROW - 3, 8);
      writeTexture(texture, source, itemSize, 2, 2);
      expect(uploaded(texture, gpu)).toBe(10 * texelsPerItem);
      expect(Array.from(gpu.subarray(0, count * itemSize))).toEqual(Array.from(source));
      expect(texture.updateRanges).toEqual([]);
    }
  });

  it('are bounded by the sphere an instanced mesh of them has', () => {
    const instanced = new InstancedMesh(SLEEPER_BOX.clone(), undefined, count);
    instanced.instanceMatrix = new InstancedBufferAttribute(m, 16);
    instanced.computeBoundingSphere();
    const sphere = boxesSphere(m, count);
    expect(sphere.center.toArray()).toEqual(instanced.boundingSphere!.center.toArray());
    expect(sphere.radius).toBe(instanced.boundingSphere!.radius);
  });

  it('have a vertex shader that takes its box, matrix and look from the vertex number, as an instanced one goes on', () => {
    const base = lookMaterial(4, { color: '#ffffff' });
    const material = boxMaterial(base);
    const shader = { uniforms: {}, vertexShader: ShaderLib.standard.vertexShader, fragmentShader: ShaderLib.standard.fragmentShader };
    material.onBeforeCompile(shader as never, undefined as never);
    const vertex = shader.vertexShader;
    // Every piece of the standard shader it stands in for was found.
    for (const gone of ['attribute float lookIndex', '#include <begin_vertex>', '#include <beginnormal_vertex>']) expect(vertex).not.toContain(gone);
    expect(vertex).toContain('#define USE_INSTANCING');
    expect(vertex.indexOf('gl_VertexID')).toBeGreaterThan(vertex.indexOf('void main() {'));
    expect(Object.keys(shader.uniforms)).toEqual(expect.arrayContaining(['lookColours', 'lookGlows', 'boxMatrices', 'boxLooks', 'boxPositions', 'boxNormals']));
    // Its own program, apart from the instanced one.
    expect(material.customProgramCacheKey()).not.toBe(base.customProgramCacheKey());
  });
});

describe('chunks of sleepers sharing one material', () => {
  // A renderer as far as the hand-over reads it: what it keeps per object, the samplers' units, the bindings made.
  function renderer() {
    const kept = new Map<object, Record<string, unknown>>();
    const get = (object: object) => {
      if (!kept.has(object)) kept.set(object, {});
      return kept.get(object)!;
    };
    const bound: [number, unknown][] = [];
    const uploaded: unknown[] = [];
    let made = 0;
    const fake = {
      properties: { get },
      getContext: () => ({ TEXTURE_2D: 0x0de1, TEXTURE0: 0x84c0 }),
      initTexture: (texture: { version: number }) => {
        const held = get(texture);
        held.__webglTexture ??= { made: (made += 1) };
        held.__version = texture.version;
        uploaded.push(texture);
      },
      state: { bindTexture: (_type: number, texture: unknown, slot: number) => bound.push([slot - 0x84c0, texture]) },
    };
    return { fake: fake as unknown as WebGLRenderer, get, bound, uploaded };
  }
  const chunk = (count: number) => {
    const own = boxUniforms();
    const { matrices: m, looks } = boxTextures(count);
    writeTexture(m, matrices(count), 16, 0, count);
    writeTexture(looks, new Uint8Array(count), 1, 0, count);
    own.boxMatrices.value = m;
    own.boxLooks.value = looks;
    return own;
  };

  it('hand each chunk its own textures: with the material\'s uniforms on its first draw, bound at its samplers\' units after', () => {
    const material = boxMaterial(lookMaterial(4, { color: '#ffffff' }));
    const { fake, get, bound, uploaded } = renderer();
    const [a, b] = [chunk(3), chunk(300)];
    // Before the program is drawn with, the renderer sends the uniforms itself: nothing is bound here.
    bindBoxTextures(fake, a, material);
    expect(material.userData.boxes.boxMatrices.value).toBe(a.boxMatrices.value);
    expect(bound).toEqual([]);
    // Drawn with: matrices at unit 1, looks at unit 2 (0 is the shadow map's).
    const samplers = { boxMatrices: { cache: [1] }, boxLooks: { cache: [2] } };
    Object.assign(get(material), { currentProgram: { getUniforms: () => ({ map: samplers }) }, uniformsList: [] });
    bindBoxTextures(fake, b, material);
    bindBoxTextures(fake, a, material);
    const gl = (texture: unknown) => get(texture as object).__webglTexture;
    expect(bound).toEqual([
      [1, gl(b.boxMatrices.value)],
      [2, gl(b.boxLooks.value)],
      [1, gl(a.boxMatrices.value)],
      [2, gl(a.boxLooks.value)],
    ]);
    expect(material.userData.boxes.boxLooks.value).toBe(a.boxLooks.value);
    // A texture goes up when first bound and when rewritten, not at every draw.
    expect(uploaded).toHaveLength(4);
    writeTexture(a.boxLooks.value!, new Uint8Array(3).fill(2), 1, 0, 3);
    bindBoxTextures(fake, a, material);
    expect(uploaded).toHaveLength(5);
    expect(uploaded[4]).toBe(a.boxLooks.value);
  });
});
