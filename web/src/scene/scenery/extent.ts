// How far the drawn scenery reaches (world mm), for the fit and the sun's
// shadow box; the layer publishes it whenever it changes.

import type { Box3mm } from './sceneryScene';

type Listener = () => void;

const listeners = new Set<Listener>();
let current: Box3mm | null = null;

export const sceneryExtent = {
  get box(): Box3mm | null {
    return current;
  },
  set(box: Box3mm | null): void {
    const same =
      box === current ||
      (box !== null &&
        current !== null &&
        box.minX === current.minX &&
        box.minY === current.minY &&
        box.minZ === current.minZ &&
        box.maxX === current.maxX &&
        box.maxY === current.maxY &&
        box.maxZ === current.maxZ);
    if (same) return;
    current = box;
    for (const listener of listeners) listener();
  },
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

export function unionBoxes(boxes: Iterable<Box3mm>): Box3mm | null {
  let out: Box3mm | null = null;
  for (const b of boxes) {
    if (!Number.isFinite(b.minX) || !Number.isFinite(b.maxZ)) continue;
    if (!out) out = { ...b };
    else {
      out.minX = Math.min(out.minX, b.minX);
      out.minY = Math.min(out.minY, b.minY);
      out.minZ = Math.min(out.minZ, b.minZ);
      out.maxX = Math.max(out.maxX, b.maxX);
      out.maxY = Math.max(out.maxY, b.maxY);
      out.maxZ = Math.max(out.maxZ, b.maxZ);
    }
  }
  return out;
}
