// Triangles as the merged scenery meshes take them: positions (world mm),
// one colour per vertex, and texture coordinates for water. Every triangle
// has its own vertices, so normals computed from them shade it flat.

import type { Rgb } from './colour';
import type { P3 } from './lines';

export class Soup {
  positions: Float32Array;
  colours: Float32Array;
  uvs: Float32Array | null;
  /** Vertices written. */
  count = 0;

  constructor(capacity = 256, withUv = false) {
    this.positions = new Float32Array(capacity * 3);
    this.colours = new Float32Array(capacity * 3);
    this.uvs = withUv ? new Float32Array(capacity * 2) : null;
  }

  private reserve(extra: number): void {
    const need = (this.count + extra) * 3;
    if (need <= this.positions.length) return;
    const size = Math.max(need, this.positions.length * 2);
    const grow = (a: Float32Array, n: number) => {
      const b = new Float32Array(n);
      b.set(a);
      return b;
    };
    this.positions = grow(this.positions, size);
    this.colours = grow(this.colours, size);
    if (this.uvs) this.uvs = grow(this.uvs, (size / 3) * 2);
  }

  vertex(x: number, y: number, z: number, c: Rgb): void {
    this.reserve(1);
    const i = this.count * 3;
    this.positions[i] = x;
    this.positions[i + 1] = y;
    this.positions[i + 2] = z;
    this.colours[i] = c[0];
    this.colours[i + 1] = c[1];
    this.colours[i + 2] = c[2];
    if (this.uvs) {
      // Water ripples repeat every 40 mm.
      this.uvs[this.count * 2] = x / 40;
      this.uvs[this.count * 2 + 1] = y / 40;
    }
    this.count += 1;
  }

  tri(a: P3, b: P3, c: P3, colour: Rgb): void {
    this.vertex(a.x, a.y, a.z, colour);
    this.vertex(b.x, b.y, b.z, colour);
    this.vertex(c.x, c.y, c.z, colour);
  }

  /** A quad a b c d, counter-clockwise seen from its front. */
  quad(a: P3, b: P3, c: P3, d: P3, colour: Rgb): void {
    this.tri(a, b, c, colour);
    this.tri(a, c, d, colour);
  }

  /** The vertices written, trimmed. */
  take(): { positions: Float32Array; colours: Float32Array; uvs: Float32Array | null; count: number } {
    return {
      positions: this.positions.subarray(0, this.count * 3),
      colours: this.colours.subarray(0, this.count * 3),
      uvs: this.uvs ? this.uvs.subarray(0, this.count * 2) : null,
      count: this.count,
    };
  }
}

/** A box given by its eight corners: bottom a b c d and top e f g h, each counter-clockwise from above. */
export function box(soup: Soup, bottom: [P3, P3, P3, P3], top: [P3, P3, P3, P3], colour: Rgb, withBottom = false): void {
  const [a, b, c, d] = bottom;
  const [e, f, g, h] = top;
  soup.quad(a, b, f, e, colour);
  soup.quad(b, c, g, f, colour);
  soup.quad(c, d, h, g, colour);
  soup.quad(d, a, e, h, colour);
  soup.quad(e, f, g, h, colour);
  if (withBottom) soup.quad(d, c, b, a, colour);
}
