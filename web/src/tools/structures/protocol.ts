// What the page and the structures worker send each other.

import type { Envelope, Portal, RebuildInput, Rect, StructureGroup, Water } from '../../lib/structures';

export interface RebuildRequest {
  id: number;
  /** The id of the last reply the page took over (its effective grid is the base of `changed`). */
  baseline: number;
  input: RebuildInput;
}

export interface RebuildReply {
  id: number;
  envelope: Envelope;
  water: Water;
  effective: Float32Array;
  /** What differs from the baseline's effective grid; null: all of it (unless `unchanged`). */
  changed: Rect | null;
  unchanged: boolean;
  groups: StructureGroup[];
  portals: Portal[];
  /** Worker time of the whole rebuild and of the detection alone (ms). */
  ms: number;
  detectMs: number;
}
