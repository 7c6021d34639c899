// The built-in locomotive bodies as shipped (public/models, made by
// scripts/make-locomotive-bodies.mjs): each file loads, is small, has the
// prototype's proportions with length along x and height along y, and faces
// the way the page turns it.

import { getBounds, NodeIO } from '@gltf-transform/core';
import { describe, expect, it } from 'vitest';
import { LOCOMOTIVE_MODELS } from './stock';

// Node's file system, reached without the node typings the page's build does not carry.
const { readFileSync } = (globalThis as unknown as { process: { getBuiltinModule(name: 'fs'): { readFileSync(path: URL): Uint8Array } } }).process.getBuiltinModule('fs');

const bytes = (id: string) => new Uint8Array(readFileSync(new URL(`../../../public/models/${id}.glb`, import.meta.url)));

describe.each(LOCOMOTIVE_MODELS.map((model) => [model.id, model] as const))('the body %s', (id, model) => {
  it('has the prototype size: length along x, height along y, width along z', async () => {
    expect(bytes(id).byteLength).toBeLessThan(200 * 1024);
    const document = await new NodeIO().readBinary(bytes(id));
    const scene = document.getRoot().listScenes()[0];
    const { min, max } = getBounds(scene);
    expect(max[0] - min[0]).toBeCloseTo(model.length, 3);
    expect(max[1] - min[1]).toBeCloseTo(model.height, 3);
    expect(max[2] - min[2]).toBeCloseTo(model.width, 3);
    // Standing on the rail top.
    expect(min[1]).toBeCloseTo(0, 6);
  });

  it(`faces ${model.backwards ? '−x' : '+x'}`, async () => {
    const document = await new NodeIO().readBinary(bytes(id));
    const nose = document.getRoot().listNodes().find((node) => node.getName() === 'nose')!;
    const { min, max } = getBounds(nose);
    const centre = (min[0] + max[0]) / 2;
    expect(Math.sign(centre)).toBe(model.backwards ? -1 : 1);
    expect(Math.abs(centre)).toBeGreaterThan(model.length / 3);
  });

  it('has colours that brightness does not clip', async () => {
    const document = await new NodeIO().readBinary(bytes(id));
    for (const material of document.getRoot().listMaterials()) {
      const [r, g, b] = material.getBaseColorFactor();
      expect(Math.max(r, g, b) * model.brightness).toBeLessThanOrEqual(1);
    }
  });
});
