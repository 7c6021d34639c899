// Many strips (one per block, or per sensor) drawn as one mesh: their
// geometries merged, each vertex carrying its strip's look index. A state
// change rewrites look indices only; a changed strip merges them again.

import { useThree } from '@react-three/fiber';
import { useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { BufferAttribute, BufferGeometry, type MeshStandardMaterial } from 'three';
import { LOOK_ATTRIBUTE } from './lookMaterial';

export interface MergedStrips {
  geometry: BufferGeometry;
  /** Each strip's vertices in the merged geometry. */
  ranges: Map<number, { start: number; count: number }>;
}

/** One geometry of the parts, in the map's order, with a look index per vertex (all 0). */
export function mergeStrips(parts: ReadonlyMap<number, BufferGeometry>): MergedStrips {
  let vertices = 0;
  let indices = 0;
  for (const part of parts.values()) {
    vertices += part.getAttribute('position').count;
    indices += part.index?.count ?? 0;
  }
  const positions = new Float32Array(vertices * 3);
  const normals = new Float32Array(vertices * 3);
  const index = new Uint32Array(indices);
  const ranges = new Map<number, { start: number; count: number }>();
  let v = 0;
  let k = 0;
  for (const [id, part] of parts) {
    const position = part.getAttribute('position');
    const normal = part.getAttribute('normal');
    positions.set(position.array as Float32Array, v * 3);
    if (normal) normals.set(normal.array as Float32Array, v * 3);
    const own = part.index;
    if (own) for (let i = 0; i < own.count; i += 1) index[k + i] = own.getX(i) + v;
    ranges.set(id, { start: v, count: position.count });
    v += position.count;
    k += own?.count ?? 0;
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(normals, 3));
  geometry.setAttribute(LOOK_ATTRIBUTE, new BufferAttribute(new Uint8Array(vertices), 1));
  geometry.setIndex(new BufferAttribute(index, 1));
  geometry.computeBoundingSphere();
  return { geometry, ranges };
}

const sameParts = (a: ReadonlyMap<number, BufferGeometry>, b: ReadonlyMap<number, BufferGeometry>) =>
  a.size === b.size && [...a].every(([id, part]) => b.get(id) === part);

/** The strips as one mesh; `lookOf` gives each strip's look index in `material`'s table. */
export function MergedStripMesh({
  parts,
  lookOf,
  material,
  receiveShadow = false,
}: {
  parts: ReadonlyMap<number, BufferGeometry>;
  lookOf: (id: number) => number;
  material: MeshStandardMaterial;
  receiveShadow?: boolean;
}) {
  const invalidate = useThree((state) => state.invalidate);
  const last = useRef<{ parts: ReadonlyMap<number, BufferGeometry>; merged: MergedStrips } | null>(null);
  // Merged again only when a strip came, went or was remade.
  const merged = useMemo(() => {
    if (last.current && sameParts(last.current.parts, parts)) return last.current.merged;
    const made = mergeStrips(parts);
    last.current = { parts, merged: made };
    return made;
  }, [parts]);
  useEffect(() => () => merged.geometry.dispose(), [merged]);
  useLayoutEffect(() => {
    const looks = merged.geometry.getAttribute(LOOK_ATTRIBUTE) as BufferAttribute;
    const array = looks.array as Uint8Array;
    for (const [id, range] of merged.ranges) array.fill(lookOf(id), range.start, range.start + range.count);
    looks.needsUpdate = true;
    invalidate();
  }, [merged, lookOf, invalidate]);
  if (merged.ranges.size === 0) return null;
  return <mesh geometry={merged.geometry} material={material} receiveShadow={receiveShadow} />;
}
