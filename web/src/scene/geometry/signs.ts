// Speed-limit signs beside a track: its own limit above the label point, those
// of the blocks starting on it below, and the turnout's diverging limit on each
// diverging path.

import { toScene } from '../units';

export type SignKind = 'track' | 'block' | 'turnout' | 'project';

/** Signs stand 14 mm apart in plan y from the track's label point. */
export const SIGN_SPACING_MM = 14;

/** y offset (scene units) of the track's sign, k = null, or of the k-th block sign. */
export function signOffset(blockIndex: number | null): number {
  return toScene(blockIndex === null ? SIGN_SPACING_MM : -SIGN_SPACING_MM * (blockIndex + 1));
}

/** Diverging signs stand at this fraction of each diverging path. */
export const DIVERGING_SIGN_AT = 0.7;

export interface DivergingSign {
  speed: number;
  kind: 'turnout' | 'project';
  /** The other limit, told in the tooltip, when both are set. */
  note: { kind: 'turnout' | 'project'; speed: number } | null;
}

const isLimit = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;

/** The lower of the turnout's diverging limit and the project's diverging speed (mm/s); null when neither is set. */
export function divergingSign(turnoutLimit: number | null | undefined, projectSpeed: number | null | undefined): DivergingSign | null {
  const own = isLimit(turnoutLimit) ? turnoutLimit : null;
  const project = isLimit(projectSpeed) ? projectSpeed : null;
  if (own === null && project === null) return null;
  if (own !== null && (project === null || own <= project)) {
    return { speed: own, kind: 'turnout', note: project === null ? null : { kind: 'project', speed: project } };
  }
  return { speed: project!, kind: 'project', note: own === null ? null : { kind: 'turnout', speed: own } };
}
