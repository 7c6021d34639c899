import { describe, expect, it } from 'vitest';
import { BufferAttribute, BufferGeometry, type Sphere } from 'three';
import { MarkerPoints } from './markerPoints';

/** The GPU's copy of each buffer, brought up as three's renderer does: all of a new or unranged one, else its ranges. */
function gpu() {
  const buffers = new Map<BufferAttribute, { data: Float32Array; version: number }>();
  return (geometry: BufferGeometry): Float32Array => {
    const attribute = geometry.getAttribute('position') as BufferAttribute;
    const array = attribute.array as Float32Array;
    let held = buffers.get(attribute);
    if (!held) {
      held = { data: array.slice(), version: attribute.version };
      buffers.set(attribute, held);
    } else if (held.version < attribute.version) {
      if (attribute.updateRanges.length === 0) held.data.set(array);
      for (const { start, count } of attribute.updateRanges) held.data.set(array.subarray(start, start + count), start);
      held.version = attribute.version;
    }
    attribute.clearUpdateRanges();
    return held.data.subarray(geometry.drawRange.start * 3, (geometry.drawRange.start + geometry.drawRange.count) * 3);
  };
}

const freshSphere = (points: Float32Array): Sphere => {
  const fresh = new BufferGeometry();
  fresh.setAttribute('position', new BufferAttribute(points, 3));
  fresh.computeBoundingSphere();
  return fresh.boundingSphere!;
};

describe('the markers’ points kept from list to list', () => {
  it('draw each list as a geometry made for it would, in the same buffer while it fits, uploading the floats that differ', () => {
    const list = (n: number, at = (i: number) => i) => Float32Array.from({ length: n * 3 }, (_, i) => at(i));
    const first = list(40);
    const moved = first.slice();
    moved.set([7, 8, 9], 30);
    const sequence: { points: Float32Array; uploaded: number | 'new' }[] = [
      { points: first, uploaded: 'new' },
      // One marker moved: its three floats alone.
      { points: moved, uploaded: 3 },
      // The same points again: nothing.
      { points: moved.slice(), uploaded: 0 },
      // One more marker at the end, then two fewer (the first floats stay).
      { points: Float32Array.of(...moved, 1, 2, 3), uploaded: 3 },
      { points: moved.slice(0, 39 * 3), uploaded: 0 },
      // One marker gone from the start: everything after it moves along.
      { points: moved.slice(3), uploaded: 39 * 3 },
      // Past the buffer's room: a new buffer, all of it.
      { points: list(400, (i) => -i), uploaded: 'new' },
      // Far fewer, and none.
      { points: list(3, (i) => i * 2), uploaded: 9 },
      { points: new Float32Array(0), uploaded: 0 },
    ];
    const kept = new MarkerPoints();
    const onGpu = gpu();
    let geometry: BufferGeometry | null = null;
    for (const { points, uploaded } of sequence) {
      const before = geometry;
      const version = (before?.getAttribute('position') as BufferAttribute | undefined)?.version ?? 0;
      geometry = kept.show(points);
      const attribute = geometry.getAttribute('position') as BufferAttribute;
      if (uploaded === 'new') expect(geometry).not.toBe(before);
      else {
        expect(geometry).toBe(before);
        const sent = attribute.updateRanges.reduce((sum, range) => sum + range.count, 0);
        expect(attribute.version > version ? sent : 0).toBe(uploaded);
      }
      expect(Array.from(onGpu(geometry))).toEqual(Array.from(points));
      if (points.length > 0) expect(geometry.boundingSphere).toEqual(freshSphere(points));
    }
  });
});
