import { describe, expect, it } from 'vitest';
import { BufferAttribute, BufferGeometry } from 'three';
import { mergeStrips } from './mergedStrips';

/** A one-triangle strip with its corners at x = at, at + 1, at + 2. */
function triangle(at: number): BufferGeometry {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array([at, 0, 0, at + 1, 0, 0, at + 2, 0, 0]), 3));
  geometry.setAttribute('normal', new BufferAttribute(new Float32Array([0, 0, 1, 0, 0, 1, 0, 0, 1]), 3));
  geometry.setIndex([0, 2, 1]);
  return geometry;
}

describe('merged strips', () => {
  it("keep each strip's vertices in a range and move its indices along with them", () => {
    const { geometry, ranges } = mergeStrips(
      new Map([
        [7, triangle(0)],
        [3, triangle(10)],
      ]),
    );
    expect([...ranges]).toEqual([
      [7, { start: 0, count: 3 }],
      [3, { start: 3, count: 3 }],
    ]);
    expect([...geometry.index!.array]).toEqual([0, 2, 1, 3, 5, 4]);
    expect(geometry.getAttribute('position').getX(5)).toBe(12);
    expect(geometry.getAttribute('lookIndex').count).toBe(6);
  });
});
