// Where block names go in the shared name textures: rows of equal height
// filled left to right, a new page when one is full, so that every name of
// a page is drawn by one mesh.

/** A page's side in texture pixels (every WebGL 2 device takes it). */
export const ATLAS_SIZE = 2048;
/** Texture pixels left between two names, so that filtering never reads a neighbour. */
export const ATLAS_GAP = 2;

export interface AtlasSlot {
  page: number;
  /** Top left corner and size, in texture pixels (canvas orientation: y down). */
  x: number;
  y: number;
  width: number;
  height: number;
}

export class ShelfPacker {
  private page = -1;
  private x = 0;
  private y = 0;
  /** Slots handed out, and those given back since the pages were last made. */
  used = 0;
  freed = 0;

  constructor(
    readonly size: number,
    readonly rowHeight: number,
  ) {}

  /** Pages begun so far. */
  get pages(): number {
    return this.page + 1;
  }

  /** A slot `width` wide (at most a page's width) and a row high. */
  place(width: number): AtlasSlot {
    const w = Math.max(1, Math.min(this.size, Math.ceil(width)));
    if (this.page < 0 || this.x + w > this.size) {
      this.x = 0;
      this.y += this.rowHeight + ATLAS_GAP;
    }
    if (this.page < 0 || this.y + this.rowHeight > this.size) {
      this.page += 1;
      this.x = 0;
      this.y = 0;
    }
    const slot = { page: this.page, x: this.x, y: this.y, width: w, height: this.rowHeight };
    this.x += w + ATLAS_GAP;
    this.used += 1;
    return slot;
  }

  /** A slot no longer drawn: its room is only had back by starting again. */
  free(): void {
    this.freed += 1;
  }

  /** More room lies unused than is drawn: worth making the pages again. */
  get wasteful(): boolean {
    return this.freed > 32 && this.freed > this.used - this.freed;
  }
}

/**
 * The page texture coordinates of (u, v) in a slot's own 0..1 square, v up
 * (the texture's rows run bottom up, the canvas's top down).
 */
export function atlasUv(slot: AtlasSlot, size: number, u: number, v: number): [number, number] {
  return [(slot.x + u * slot.width) / size, 1 - (slot.y + slot.height) / size + (v * slot.height) / size];
}
