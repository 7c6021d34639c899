// Which scenery objects the view shows: none while scenery is hidden; with
// hidden levels, those touching no level or a visible one (judged by their
// points' heights, or their altitude, 0 on the terrain); none standing on
// the ground while the ground has sunk under a layout wholly below it.

import type { SceneryObject } from '../../bridge/types';
import { isVisible, LEVEL_TOLERANCE_MM, type Level } from '../levels';

/** The heights an object is judged by. */
export function sceneryHeights(object: SceneryObject): number[] {
  if (object.on_terrain === true) return [0];
  const kind = object.kind;
  const points = 'points' in kind ? kind.points : 'outline' in kind ? kind.outline : null;
  if (points && points.length > 0) return points.map((p) => (Number.isFinite(p.z) ? (p.z as number) : 0));
  return [Number.isFinite(object.altitude) ? (object.altitude as number) : 0];
}

export interface SceneryVisibility {
  shown: boolean;
  levels: readonly Level[];
  hidden: ReadonlySet<number>;
  /** The ground has sunk under a layout wholly below it. */
  hideGroundObjects: boolean;
}

export function isSceneryVisible(object: SceneryObject, view: SceneryVisibility): boolean {
  if (!view.shown) return false;
  const heights = sceneryHeights(object);
  if (view.hideGroundObjects && Math.min(...heights) >= -LEVEL_TOLERANCE_MM) return false;
  return isVisible(heights, view.levels, view.hidden);
}
