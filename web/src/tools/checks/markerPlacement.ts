// Where the issue markers' click targets go once the camera has settled: the
// markers in front of the camera and on screen, nearest first, at most a cap.
// The markers themselves are drawn in the canvas whatever their number; only
// these few carry an element (tooltip, click) over it.

/** Click targets mounted at most; the nearest markers in view win. */
export const MAX_TARGETS = 128;

export interface Placement {
  /** The marker's index in the positions (one x, y, z triple each). */
  index: number;
  /** Pixels from the canvas's top-left corner. */
  x: number;
  y: number;
}

/**
 * The markers of `positions` (scene units, x y z each) that land on a canvas of
 * `width` × `height` through the view-projection matrix `m` (column-major, as
 * three keeps it), nearest first and at most `cap` of them.
 */
export function placeMarkers(positions: ArrayLike<number>, m: ArrayLike<number>, width: number, height: number, cap = MAX_TARGETS): Placement[] {
  const found: (Placement & { depth: number })[] = [];
  for (let i = 0; i * 3 + 2 < positions.length; i += 1) {
    const px = positions[i * 3];
    const py = positions[i * 3 + 1];
    const pz = positions[i * 3 + 2];
    const w = m[3] * px + m[7] * py + m[11] * pz + m[15];
    if (!(w > 0)) continue;
    const nz = (m[2] * px + m[6] * py + m[10] * pz + m[14]) / w;
    if (nz < -1 || nz > 1) continue;
    const x = (((m[0] * px + m[4] * py + m[8] * pz + m[12]) / w + 1) / 2) * width;
    const y = ((1 - (m[1] * px + m[5] * py + m[9] * pz + m[13]) / w) / 2) * height;
    if (!(x >= 0 && y >= 0 && x <= width && y <= height)) continue;
    found.push({ index: i, x, y, depth: nz });
  }
  if (found.length > cap) {
    found.sort((a, b) => a.depth - b.depth || a.index - b.index);
    found.length = Math.max(0, cap);
  }
  return found.map(({ index, x, y }) => ({ index, x, y }));
}

/**
 * Whether two view-projection matrices show the same view. The orbit controls
 * recompute the camera from its spherical angles at every update, which
 * leaves the last bits of the matrix different from frame to frame while
 * nothing moves: an exact comparison would never see the camera settle.
 */
export function sameView(a: ArrayLike<number>, b: ArrayLike<number>): boolean {
  for (let i = 0; i < 16; i += 1) {
    if (Math.abs(a[i] - b[i]) > 1e-9 * (1 + Math.abs(b[i]))) return false;
  }
  return true;
}
