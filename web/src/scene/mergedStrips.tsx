// Many strips (one per block, or per sensor) drawn as one mesh: their
// geometries merged, each vertex carrying its strip's look index. A state
// change rewrites look indices only; a remade strip of the same size (a pushed
// track moved or turned) is written over its own range, and only a strip that
// came, went or changed size merges them all again.

import { useThree } from '@react-three/fiber';
import { memo, useEffect, useLayoutEffect, useMemo, useRef } from 'react';
import { BufferAttribute, BufferGeometry, Sphere, type MeshStandardMaterial } from 'three';
import { LOOK_ATTRIBUTE } from './lookMaterial';
import { coalesceRanges } from './uploadRanges';

export interface MergedStrips {
  geometry: BufferGeometry;
  /** Each strip's vertices in the merged geometry. */
  ranges: Map<number, { start: number; count: number }>;
  /** Each strip's indices in the merged index. */
  indexRanges: Map<number, { start: number; count: number }>;
  /** The strips merged, as last written. */
  parts: ReadonlyMap<number, BufferGeometry>;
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
  const indexRanges = new Map<number, { start: number; count: number }>();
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
    indexRanges.set(id, { start: k, count: own?.count ?? 0 });
    v += position.count;
    k += own?.count ?? 0;
  }
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(normals, 3));
  geometry.setAttribute(LOOK_ATTRIBUTE, new BufferAttribute(new Uint8Array(vertices), 1));
  geometry.setIndex(new BufferAttribute(index, 1));
  geometry.computeBoundingSphere();
  return { geometry, ranges, indexRanges, parts };
}

const partSphere = new Sphere();

/**
 * Writes the strips remade since `merged` was written over their own ranges,
 * when every strip kept its id, its order and its numbers of vertices and
 * indices; the merged arrays then equal those `mergeStrips(parts)` would make.
 * Only the ranges written are uploaded. The bounding sphere grows to hold the
 * new strips (it never shrinks here). Returns false, touching nothing, when
 * the strips must be merged again.
 */
export function updateStrips(merged: MergedStrips, parts: ReadonlyMap<number, BufferGeometry>): boolean {
  if (parts.size !== merged.parts.size) return false;
  const changed: number[] = [];
  const old = merged.parts.entries();
  for (const [id, part] of parts) {
    const [oldId, oldPart] = old.next().value as [number, BufferGeometry];
    if (oldId !== id) return false;
    if (oldPart === part) continue;
    if (part.getAttribute('position').count !== merged.ranges.get(id)!.count) return false;
    if ((part.index?.count ?? 0) !== merged.indexRanges.get(id)!.count) return false;
    changed.push(id);
  }
  const { geometry } = merged;
  const position = geometry.getAttribute('position') as BufferAttribute;
  const normal = geometry.getAttribute('normal') as BufferAttribute;
  const index = geometry.index!;
  for (const id of changed) {
    const part = parts.get(id)!;
    const range = merged.ranges.get(id)!;
    const indexRange = merged.indexRanges.get(id)!;
    (position.array as Float32Array).set(part.getAttribute('position').array as Float32Array, range.start * 3);
    const own = part.getAttribute('normal');
    if (own) (normal.array as Float32Array).set(own.array as Float32Array, range.start * 3);
    else (normal.array as Float32Array).fill(0, range.start * 3, (range.start + range.count) * 3);
    const indices = index.array as Uint32Array;
    const ownIndex = part.index;
    if (ownIndex) for (let i = 0; i < ownIndex.count; i += 1) indices[indexRange.start + i] = ownIndex.getX(i) + range.start;
    position.addUpdateRange(range.start * 3, range.count * 3);
    normal.addUpdateRange(range.start * 3, range.count * 3);
    index.addUpdateRange(indexRange.start, indexRange.count);
    if (!part.boundingSphere) part.computeBoundingSphere();
    partSphere.copy(part.boundingSphere!);
    if (geometry.boundingSphere && !partSphere.isEmpty()) geometry.boundingSphere.union(partSphere);
  }
  if (changed.length > 0) {
    for (const attribute of [position, normal, index]) {
      coalesceRanges(attribute);
      attribute.needsUpdate = true;
    }
  }
  merged.parts = parts;
  return true;
}

/**
 * The strips as one mesh; `lookOf` gives each strip's look index in `material`'s table.
 * Kept while its props are the same: its owner renders for a push of a track
 * under no strip, which leaves the same parts and looks.
 */
export const MergedStripMesh = memo(function MergedStripMesh({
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
  const last = useRef<MergedStrips | null>(null);
  // Merged again only when a strip came, went or changed size; a remade strip
  // of the same size is written in place (and drawn in the next frame).
  const merged = useMemo(() => {
    if (last.current && updateStrips(last.current, parts)) {
      invalidate();
      return last.current;
    }
    last.current = mergeStrips(parts);
    return last.current;
  }, [parts, invalidate]);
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
});
