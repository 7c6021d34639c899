// Shader programs compiled while the view is still empty. A program is
// otherwise compiled by the first frame that draws its material, and that
// frame waits for the driver to link it: on a software renderer a lit
// material takes a few hundred milliseconds, all of them spent in the first
// frame of a loaded layout. Compiled ahead, the driver links them in the
// background long before a project's tracks arrive.

import { useThree } from '@react-three/fiber';
import { useEffect } from 'react';
import { BackSide, BufferAttribute, BufferGeometry, DoubleSide, FrontSide, Group, InstancedMesh, Mesh, MeshDepthMaterial, WebGLRenderTarget, type Camera, type Material, type Object3D, type Scene, type Side, type WebGLRenderer } from 'three';

/**
 * A material, whether the meshes that use it are instanced, and whether their
 * geometry has normals (true unless told): each makes another program.
 */
export type ProgramUse = readonly [material: Material, instanced: boolean, normals?: boolean];

/** A single triangle, with or without normals: a mesh that would be drawn, and compiles, like any other. */
function primer(normals: boolean): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array(9), 3));
  if (normals) geometry.setAttribute('normal', new BufferAttribute(new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]), 3));
  return geometry;
}

/** The meshes that stand in for the real ones while their programs are compiled. */
export function primerGroup(uses: readonly ProgramUse[]): Group {
  const group = new Group();
  const primers = new Map<boolean, BufferGeometry>();
  for (const [material, instanced, normals = true] of uses) {
    let geometry = primers.get(normals);
    if (!geometry) primers.set(normals, (geometry = primer(normals)));
    const mesh = instanced ? new InstancedMesh(geometry, material, 1) : new Mesh(geometry, material);
    mesh.receiveShadow = true;
    group.add(mesh);
  }
  return group;
}

/**
 * Reads what each material's programs hold (their uniforms and attributes).
 * The driver answers that only once the GPU has done everything asked of it
 * before; a frame that first draws with a program asks in the middle of
 * drawing, so read right after the link the frame finds it read already.
 * Every program the material was compiled to is read, not only its last: a
 * fat line's first program is still drawn with until its material is
 * prepared again (see compileAhead).
 */
export function readPrograms(gl: WebGLRenderer, materials: Iterable<Material>): void {
  type Program = { getUniforms(): unknown; getAttributes(): unknown };
  for (const material of materials) {
    const { currentProgram, programs } = gl.properties.get(material) as { currentProgram?: Program; programs?: Map<string, Program> };
    for (const program of programs?.values() ?? (currentProgram ? [currentProgram] : [])) {
      program.getUniforms();
      program.getAttributes();
    }
  }
}

/** A material's defines, as the key of its program holds them. */
const definesOf = (material: Material): string => JSON.stringify((material as { defines?: Record<string, unknown> }).defines ?? null);

/**
 * Compiles the programs of the materials under `root` (`materials`), as
 * compileAsync does, and again for those whose defines the first compile
 * changed. A fat line's material writes its defines in onBeforeCompile,
 * which three calls only once it has keyed the program: the program first
 * compiled is keyed without them, and the first frame that draws the line
 * keys it anew, with them, and links another program of the same source
 * while it waits. Compiled again, that second program is the one ready.
 */
export async function compileAhead(
  gl: Pick<WebGLRenderer, 'compileAsync'>,
  root: Object3D,
  camera: Camera,
  scene: Scene,
  materials: Iterable<Material>,
): Promise<void> {
  const list = [...materials];
  const before = list.map(definesOf);
  await gl.compileAsync(root, camera, scene);
  if (list.some((material, i) => definesOf(material) !== before[i])) await gl.compileAsync(root, camera, scene);
}

/**
 * Copies of the meshes under `root`, each with a copy of its material, never
 * drawn: compiled, their materials hold the programs of the originals (three
 * frees a program once no material uses it). For parts whose materials are
 * disposed of while they are hidden and taken up again when they show, as a
 * fat line of drei's is when its effects are cleaned up: the frame that shows
 * them finds their programs still linked.
 */
export function programKeepers(root: Object3D): { group: Group; materials: Material[] } {
  const group = new Group();
  const materials: Material[] = [];
  root.traverse((object) => {
    const material = (object as Mesh).material;
    if (!material || Array.isArray(material)) return;
    const copy = (object as Mesh).clone(false);
    // A material's copy leaves out what its program's key and source are made with in code.
    const twin = material.clone();
    twin.onBeforeCompile = material.onBeforeCompile;
    twin.customProgramCacheKey = material.customProgramCacheKey;
    copy.material = twin;
    materials.push(twin);
    group.add(copy);
  });
  return { group, materials };
}

/**
 * Inside the canvas: compiles the programs of `uses` against the scene's
 * lights once they are in place (`read`: and reads them, see readPrograms).
 * `uses` should keep its identity across renders (a memo or a constant).
 */
export function useWarmPrograms(uses: readonly ProgramUse[], read = false): void {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  useEffect(() => {
    if (uses.length === 0 || typeof gl.compileAsync !== 'function') return;
    const group = primerGroup(uses);
    // Nothing waits for it: a program not ready by its first frame is finished there.
    const materials = uses.map(([material]) => material);
    compileAhead(gl, group, camera, scene, materials)
      .then(() => {
        if (read) readPrograms(gl, materials);
      })
      .catch(() => undefined)
      .finally(() => group.children.forEach((mesh) => (mesh as Mesh).geometry.dispose()));
  }, [gl, scene, camera, uses, read]);
}

/** The side the shadow pass draws a material's meshes from (three's rule for PCF shadows). */
const SHADOW_SIDE: Record<Side, Side> = { [FrontSide]: BackSide, [BackSide]: FrontSide, [DoubleSide]: DoubleSide };

/**
 * Depth materials keyed as the shadow pass keys its own when it draws plain
 * meshes of `materials` (no maps, no clipping): one for each side it draws
 * them from.
 */
export function shadowDepthTwins(materials: Iterable<Material>): MeshDepthMaterial[] {
  const sides = new Set<Side>();
  for (const material of materials) sides.add(material.shadowSide ?? SHADOW_SIDE[material.side]);
  return [...sides].map((side) => new MeshDepthMaterial({ side }));
}

/**
 * Inside the canvas: compiles in the background the programs the shadow pass
 * draws the plain meshes of `casting` with, and reads them. The pass keeps
 * one depth material for every caster and keys its program for each kind of
 * mesh when it first draws one: a kind new to the scene makes the frame that
 * first shows it build and link a program and wait for it. Three shares a
 * program between materials of the same key, so twins compiled ahead (and
 * kept while `casting` is) leave the pass its program ready. They are
 * compiled into a render target, as the pass draws: that keys them without
 * the screen's tone mapping and colour space.
 */
export function useWarmShadowPrograms(casting: readonly Material[]): void {
  const gl = useThree((state) => state.gl);
  const scene = useThree((state) => state.scene);
  const camera = useThree((state) => state.camera);
  useEffect(() => {
    if (casting.length === 0 || !gl.shadowMap?.enabled || typeof gl.compileAsync !== 'function') return;
    const twins = shadowDepthTwins(casting);
    const group = primerGroup(twins.map((twin) => [twin, false]));
    const target = new WebGLRenderTarget(1, 1);
    const before = gl.getRenderTarget();
    let compiled: Promise<unknown>;
    // Three keys the programs as it is called; only the wait for the link is left to the promise.
    gl.setRenderTarget(target);
    try {
      compiled = gl.compileAsync(group, camera, scene);
    } finally {
      gl.setRenderTarget(before);
      target.dispose();
    }
    compiled
      .then(() => readPrograms(gl, twins))
      .catch(() => undefined)
      .finally(() => group.children.forEach((mesh) => (mesh as Mesh).geometry.dispose()));
    return () => twins.forEach((twin) => twin.dispose());
  }, [gl, scene, camera, casting]);
}
