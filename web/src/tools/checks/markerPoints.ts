// The points the warning triangles are drawn at, kept in one geometry from one
// list of markers to the next. A push of a track changes a few of thousands of
// markers: a geometry made anew for each list would make the GPU a new buffer
// and take every point again. While a list fits the buffer, its points are
// written over the last ones and only the stretch that differs is uploaded.

import { BufferAttribute, BufferGeometry, Sphere } from 'three';
import { positionsSphere } from '../../scene/TrackMeshes';

/** Room a new buffer leaves past the points it was made for: a few markers more come without a new one. */
const room = (floats: number) => floats + 3 * Math.max(16, Math.ceil(floats / 3 / 8));

export class MarkerPoints {
  geometry = new BufferGeometry();
  private points = new Float32Array(0);
  private shown = 0;

  /** The geometry drawing these points (x, y, z each): the same one while they fit its buffer. */
  show(points: Float32Array): BufferGeometry {
    const n = points.length - (points.length % 3);
    if (n > this.points.length) {
      // A new buffer: three makes no buffer larger in place.
      this.geometry.dispose();
      this.points = new Float32Array(room(n));
      this.points.set(points.subarray(0, n));
      this.geometry = new BufferGeometry();
      this.geometry.setAttribute('position', new BufferAttribute(this.points, 3));
    } else {
      // Only the floats from the first that differs to the last that does go to the GPU.
      let first = 0;
      while (first < n && Object.is(this.points[first], points[first])) first += 1;
      let last = n - 1;
      while (last >= first && Object.is(this.points[last], points[last])) last -= 1;
      if (first <= last) {
        this.points.set(points.subarray(first, last + 1), first);
        const attribute = this.geometry.getAttribute('position') as BufferAttribute;
        attribute.addUpdateRange(first, last + 1 - first);
        attribute.needsUpdate = true;
      }
      if (first > last && n === this.shown) return this.geometry;
    }
    this.shown = n;
    this.geometry.setDrawRange(0, n / 3);
    // Bounds for culling, of the points in use alone (not of the room past them), as three finds them.
    this.geometry.boundingSphere = positionsSphere(this.points.subarray(0, n), this.geometry.boundingSphere ?? new Sphere());
    this.geometry.boundingBox = null;
    return this.geometry;
  }

  dispose(): void {
    this.geometry.dispose();
  }
}
