// Places in a block picked with the pointer: the side of the block a
// locomotive is assigned to, the side a travel goes to, the part of the track
// that side lights up, and the middle of a block along its track path.

import type { Block, BlockSide, NetworkPosition } from '../../bridge/types';
import type { RouteLeg } from '../geometry/routes';

export interface PathPorts {
  from_port: number;
  to_port: number;
}

/** The share of the path between the pointer and a port of it (fraction from the path's from-port). */
const fromPort = (fraction: number, path: PathPorts, port: number) => (port === path.to_port ? 1 - fraction : fraction);

type Limits = Pick<Block, 'from' | 'to'>;

/**
 * Assigning: "Start" when the pointer lies in the half of the track nearer the
 * block's start. On the block's first and last tracks the halves are measured
 * from their boundary port; on the others the first half of the path is "Start".
 */
export function assignmentSide(block: Limits, trackId: number, fraction: number, path: PathPorts): BlockSide {
  if (block.from.track === trackId) return fromPort(fraction, path, block.from.port) < 0.5 ? 'Start' : 'End';
  if (block.to.track === trackId) return fromPort(fraction, path, block.to.port) < 0.5 ? 'End' : 'Start';
  return fraction < 0.5 ? 'Start' : 'End';
}

export type TargetSide = BlockSide | 'Any';

/**
 * Picking a travel target: on a block of one track its first third is
 * "Start", its last third "End"; on the first track the half at the start
 * port is "Start", on the last the half at the end port "End"; anything else "Any".
 */
export function travelTargetSide(block: Limits, trackId: number, fraction: number, path: PathPorts): TargetSide {
  const first = block.from.track === trackId;
  const last = block.to.track === trackId;
  if (first && last) {
    const d = fromPort(fraction, path, block.from.port);
    return d < 0.33 ? 'Start' : d > 0.66 ? 'End' : 'Any';
  }
  if (first) return fromPort(fraction, path, block.from.port) <= 0.5 ? 'Start' : 'Any';
  if (last) return fromPort(fraction, path, block.to.port) <= 0.5 ? 'End' : 'Any';
  return 'Any';
}

/** The part of the path (fractions from its from-port) that a travel target's side lights up. */
export function targetStretch(block: Limits, trackId: number, side: TargetSide, path: PathPorts): [number, number] {
  if (side === 'Any') return [0, 1];
  const port = side === 'Start' ? block.from.port : block.to.port;
  const share = block.from.track === trackId && block.to.track === trackId ? 1 / 3 : 0.5;
  return port === path.to_port ? [1 - share, 1] : [0, share];
}

/**
 * The middle of a block along its track path: `legs` in driving order from
 * the block's start, each with its length in mm. Null without a path.
 */
export function blockMiddle(legs: readonly (RouteLeg & { length: number })[]): NetworkPosition | null {
  const usable = legs.filter((leg) => leg.length > 0);
  if (usable.length === 0) return null;
  let remaining = usable.reduce((sum, leg) => sum + leg.length, 0) / 2;
  for (const leg of usable) {
    if (remaining <= leg.length) {
      return { track_id: leg.track, path_id: leg.path, abscissa: leg.reversed ? leg.length - remaining : remaining };
    }
    remaining -= leg.length;
  }
  const last = usable[usable.length - 1];
  return { track_id: last.track, path_id: last.path, abscissa: last.reversed ? 0 : last.length };
}
