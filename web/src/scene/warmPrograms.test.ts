// The programs compiled ahead are the ones the meshes are drawn with: three's
// key of each program (what decides whether a draw finds it compiled) for a
// primer and for a mesh as the page makes it.

import { describe, expect, it } from 'vitest';
import { BufferGeometry, DirectionalLight, DoubleSide, FrontSide, Group, Mesh, MeshStandardMaterial, PCFShadowMap, Scene, WebGLRenderTarget, type Material, type Object3D, type WebGLRenderer } from 'three';
import { Line2, LineGeometry, LineMaterial } from 'three-stdlib';
import { WebGLPrograms } from 'three/src/renderers/webgl/WebGLPrograms.js';
import { WebGLShadowMap } from 'three/src/renderers/webgl/WebGLShadowMap.js';
import type { TrackInstance } from '../bridge/types';
import { definition, path, port, portsById } from './geometry/fixtures';
import { HALO_VARIANTS, HaloChunks } from './haloChunks';
import { boxGeometry, boxMaterial } from './sleeperBoxes';
import { lookMaterial } from './lookMaterial';
import { drawChunk, HALO_PROGRAMS, haloMaterial, haloUniforms, showChunk } from './TrackHalos';
import { compileAhead, primerGroup, programKeepers, readPrograms, shadowDepthTwins, type ProgramUse } from './warmPrograms';

/** Three's programs under a sun that casts shadows: one for every key, as it numbers a custom shader by its source. */
function threePrograms(target: WebGLRenderTarget | null = null) {
  const renderer = {
    getRenderTarget: () => target,
    state: { buffers: { depth: { getReversed: () => false } } },
    toneMapping: 0,
    outputColorSpace: 'srgb',
    shadowMap: { enabled: true, type: PCFShadowMap },
  };
  const capabilities = { precision: 'highp', logarithmicDepthBuffer: false, getMaxPrecision: () => 'highp' };
  return new (WebGLPrograms as unknown as new (...args: unknown[]) => {
    getParameters(...args: unknown[]): unknown;
    getProgramCacheKey(parameters: unknown): string;
  })(renderer, { get: () => null }, { has: () => false }, capabilities, {}, { numPlanes: 0, numIntersection: 0 });
}
const programs = threePrograms();

/** Three's program key for drawing `object` with `material` (into a render target: `into`). */
function programKey(material: Material, object: Object3D, into = programs): string {
  const none: unknown[] = [];
  const lights = {
    directional: [{}], point: [{}, {}], spot: none, spotLightMap: none, rectArea: none, hemi: none,
    directionalShadowMap: [null], pointShadowMap: none, spotShadowMap: none, numSpotLightShadowsWithMaps: 0, numLightProbes: 0,
  };
  return into.getProgramCacheKey(into.getParameters(material, lights, [{}], new Scene(), object, []));
}

const primerOf = (use: ProgramUse): Mesh => primerGroup([use]).children[0] as Mesh;

/** What three's shadow pass draws the meshes of `scene` with under its sun: each draw's depth material, keyed as the pass keys it (into the shadow map). */
function shadowPassKeys(scene: Scene): string[] {
  const keys: string[] = [];
  const into = threePrograms(new WebGLRenderTarget(1, 1));
  const anything: unknown = new Proxy(() => anything, { get: (_, name) => (name === 'then' ? undefined : anything), apply: () => anything });
  const renderer = new Proxy(
    {
      getRenderTarget: () => null,
      getActiveCubeFace: () => 0,
      getActiveMipmapLevel: () => 0,
      renderBufferDirect: (_camera: unknown, _scene: unknown, _geometry: unknown, material: Material, object: Object3D) => keys.push(programKey(material, object, into)),
    },
    { get: (target, name) => (name in target ? target[name as keyof typeof target] : anything) },
  );
  const objects = { update: (object: Mesh) => object.geometry };
  const shadows = new WebGLShadowMap(renderer as never, objects as never, { maxTextureSize: 4096 } as never);
  shadows.enabled = true;
  shadows.type = PCFShadowMap;
  const sun = new DirectionalLight();
  sun.castShadow = true;
  scene.add(sun);
  scene.updateMatrixWorld();
  shadows.render([sun], scene, sun.shadow.camera);
  return keys;
}

describe('programs compiled ahead', () => {
  it('are the halos\' own, as a chunk of halos draws them', () => {
    const infra = { definitions: { 5: definition(5, 'S100', [1, 2], [1]) }, paths: { '5_1': path(1, 1, 2, 100) }, ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)) };
    const track = { id: 1, vendor: 'Generic', reference: 'S100', definition: 5, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 1 } as TrackInstance;
    const halos = new HaloChunks();
    const changed = halos.update({ all: { 1: track }, infra, scale: null, wanted: new Map([[1, 'hover']]), hidden: new Set() } as never);
    const material = haloMaterial('#000000', haloUniforms());
    const root = new Group();
    showChunk(drawChunk([...changed][0]), new Map(HALO_VARIANTS.map((variant) => [variant, material])), root);
    expect(root.children).toHaveLength(1);
    const [use] = HALO_PROGRAMS;
    expect(programKey(use[0], primerOf(use))).toBe(programKey(material, root.children[0]));
  });

  it('are the sleepers\' own, drawn from no vertex attributes', () => {
    const material = boxMaterial(lookMaterial(4, { color: '#ffffff' }));
    const chunk = new Mesh(boxGeometry(12).geometry, material);
    expect(programKey(material, primerOf([material, false, false]))).toBe(programKey(material, chunk));
    // A primer with normals is another program.
    expect(programKey(material, primerOf([material, false]))).not.toBe(programKey(material, chunk));
  });

  it("are a fat line's own, whose material writes its defines as it is compiled", async () => {
    // Three's compile: each material keyed afresh, and a program made (its
    // onBeforeCompile called) for each key not made yet.
    const made = new Set<string>();
    const gl = {
      compileAsync: async (root: Object3D) => {
        root.traverse((object) => {
          const material = (object as Mesh).material as Material | undefined;
          if (!material) return;
          const key = programKey(material, object);
          if (made.has(key)) return;
          made.add(key);
          material.onBeforeCompile({ uniforms: {}, vertexShader: '', fragmentShader: '' } as never, {} as WebGLRenderer);
        });
        return root;
      },
    };
    // As the gizmo's handles are drawn: see-through fat lines.
    const material = new LineMaterial({ transparent: true, depthTest: false });
    const line = new Line2(new LineGeometry(), material);
    const root = new Group().add(line);
    await compileAhead(gl, root, null!, new Scene(), [material]);
    expect(made.has(programKey(material, line))).toBe(true);
  });

  it('are kept by copies of the parts, whose programs are the parts\' own, before and after a fat line writes its defines', () => {
    const line = new Line2(new LineGeometry(), new LineMaterial({ transparent: true, depthTest: false }));
    const handle = new Mesh(boxGeometry(1).geometry, haloMaterial('#ff0000', haloUniforms()));
    const root = new Group().add(new Group().add(line, handle));
    const keys = (objects: Object3D[]) => objects.map((object) => programKey((object as Mesh).material as Material, object));
    const kept = programKeepers(root);
    expect(kept.materials.map((material) => material.type)).toEqual(['LineMaterial', 'MeshBasicMaterial']);
    expect(keys(kept.group.children)).toEqual(keys([line, handle]));
    for (const material of [line.material, kept.materials[0]]) material.onBeforeCompile({} as never, {} as WebGLRenderer);
    expect(keys(kept.group.children)).toEqual(keys([line, handle]));
  });

  it("are the shadow pass's own for the meshes that cast, whatever side their materials draw", () => {
    const materials = [FrontSide, FrontSide, DoubleSide].map((side) => new MeshStandardMaterial({ vertexColors: true, side }));
    const scene = new Scene();
    for (const material of materials) {
      const mesh = new Mesh(new BufferGeometry(), material);
      mesh.geometry.copy(primerOf([material, false]).geometry);
      mesh.geometry.setAttribute('color', mesh.geometry.getAttribute('normal'));
      mesh.castShadow = true;
      mesh.frustumCulled = false;
      scene.add(mesh);
    }
    const drawn = shadowPassKeys(scene);
    expect(drawn).toHaveLength(3);
    const into = threePrograms(new WebGLRenderTarget(1, 1));
    const twins = shadowDepthTwins(materials);
    expect(twins).toHaveLength(2);
    expect(new Set(twins.map((twin) => programKey(twin, primerOf([twin, false]), into)))).toEqual(new Set(drawn));
    // Keyed for the screen, as a compile outside a render target keys them, they are other programs.
    expect(drawn).not.toContain(programKey(twins[0], primerOf([twins[0], false]), threePrograms()));
  });

  it('are read, every program a material was compiled to', () => {
    const read: string[] = [];
    const program = (name: string) => ({ getUniforms: () => read.push(`${name} uniforms`), getAttributes: () => read.push(`${name} attributes`) });
    const first = program('first');
    const last = program('last');
    const material = new LineMaterial();
    const gl = { properties: { get: () => ({ currentProgram: last, programs: new Map([['without', first], ['with', last]]) }) } } as unknown as WebGLRenderer;
    readPrograms(gl, [material]);
    expect(read).toEqual(['first uniforms', 'first attributes', 'last uniforms', 'last attributes']);
  });
});

