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

export interface SpeedLimitTable {
  tracks?: Record<string, number>;
  blocks?: Record<string, number>;
  diverging?: Record<string, number>;
}

export interface SignSpec {
  testId: string;
  kind: SignKind;
  /** mm/s; shown in the project's speed unit. */
  speed: number;
  note: DivergingSign['note'];
  /** The block's id for a block sign (its name goes in the tooltip). */
  blockId: number | null;
  /** Where it hangs: the track's label point moved in plan y, or a fraction of a diverging path. */
  anchor: { kind: 'label'; dy: number } | { kind: 'path'; pathId: number; fraction: number };
}

/**
 * The signs of one track: its own limit, one per block starting on it that has
 * a limit (in ascending block id), and one per diverging path of a turnout.
 */
export function trackSigns(
  trackId: number,
  limits: SpeedLimitTable,
  blocksStartingHere: readonly number[],
  divergingPathIds: readonly number[],
  projectDivergingSpeed: number | null | undefined,
): SignSpec[] {
  const signs: SignSpec[] = [];
  const own = limits.tracks?.[trackId];
  if (isLimit(own)) {
    signs.push({ testId: `speed-limit-track-${trackId}`, kind: 'track', speed: own, note: null, blockId: null, anchor: { kind: 'label', dy: signOffset(null) } });
  }
  const blocks = [...blocksStartingHere].sort((a, b) => a - b).filter((id) => isLimit(limits.blocks?.[id]));
  blocks.forEach((blockId, k) => {
    signs.push({
      testId: `speed-limit-block-${blockId}`,
      kind: 'block',
      speed: limits.blocks![blockId],
      note: null,
      blockId,
      anchor: { kind: 'label', dy: signOffset(k) },
    });
  });
  const diverging = divergingSign(limits.diverging?.[trackId], projectDivergingSpeed);
  if (diverging) {
    for (const pathId of divergingPathIds) {
      signs.push({
        testId: `speed-limit-diverging-${trackId}-${pathId}`,
        kind: diverging.kind,
        speed: diverging.speed,
        note: diverging.note,
        blockId: null,
        anchor: { kind: 'path', pathId, fraction: DIVERGING_SIGN_AT },
      });
    }
  }
  return signs;
}
