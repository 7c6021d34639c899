import { describe, expect, it } from 'vitest';
import { Line2, LineGeometry } from 'three-stdlib';
import { keptMerge, mergeOutlines, type MergedOutlines } from './outlineMerge';

/** What each outline would be as a fat line of its own: its segments and its dash distances, as three-stdlib works them out. */
function ownLines(parts: readonly (readonly number[])[]): { segments: number[]; distances: number[] } {
  const segments: number[] = [];
  const distances: number[] = [];
  for (const points of parts) {
    if (points.length < 6) continue;
    const geometry = new LineGeometry();
    geometry.setPositions(points as number[]);
    const line = new Line2(geometry);
    line.computeLineDistances();
    segments.push(...(geometry.attributes.instanceStart as unknown as { data: { array: Float32Array } }).data.array);
    distances.push(...(geometry.attributes.instanceDistanceStart as unknown as { data: { array: Float32Array } }).data.array);
  }
  return { segments, distances };
}

const plain = (merged: MergedOutlines) => ({ segments: [...merged.segments], distances: [...merged.distances] });

/** A closed ring of n points round (cx, cy) at height z, its first point repeated last. */
function ring(cx: number, cy: number, z: number, n: number, r = 1.37): number[] {
  const points: number[] = [];
  for (let k = 0; k < n; k += 1) points.push(cx + r * Math.cos((2 * Math.PI * k) / n), cy + r * Math.sin((2 * Math.PI * k) / n), z + 0.01 * k);
  points.push(points[0], points[1], points[2]);
  return points;
}

describe('structure outlines merged into one line', () => {
  it.each([
    ['one outline', [ring(0, 0, 0.2, 7)]],
    ['outlines whose dashes each start at their own first point', [ring(0, 0, 0.2, 7), ring(12.3, -4.1, 1.9, 31), ring(-3, 8, 0.05, 3)]],
    ['a lone point and a bare segment among them', [[1, 2, 3], ring(5, 5, 0.5, 5), [0, 0, 0, 0, 0, 0.001], []]],
    ['none', []],
  ])('draws %s as lines of their own would', (_, parts) => {
    expect(plain(mergeOutlines(parts))).toEqual(ownLines(parts));
  });

  it('is kept while the outlines are the same arrays, and otherwise equals a fresh merge', () => {
    const merge = keptMerge();
    const [a, b, c] = [ring(0, 0, 0.2, 9), ring(4, 1, 0.3, 12), ring(-6, 2, 0.7, 5)];
    const steps: number[][][] = [[a, b], [a, b], [a, ring(4, 1, 0.3, 12)], [b, a], [a, b, c], [a, c], [], [c]];
    let last: MergedOutlines | null = null;
    let previous: number[][] | null = null;
    for (const parts of steps) {
      const merged = merge(parts);
      expect(plain(merged)).toEqual(plain(mergeOutlines(parts)));
      const same = previous !== null && previous.length === parts.length && previous.every((p, i) => p === parts[i]);
      expect(merged === last).toBe(same);
      last = merged;
      previous = parts;
    }
  });
});
