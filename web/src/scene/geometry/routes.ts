// Which way a route of an active travel runs over each of its paths. A route
// lists its (track, path) pairs in driving order, but a path may be driven
// against its catalogue direction: the port at which the route comes onto a
// track tells, and the connection at the port it leaves by gives the next one.

import type { PortReference } from '../../bridge/types';
import { HEIGHTS } from '../units';

export interface RouteLeg {
  track: number;
  path: number;
  /** Driven from the path's to-port to its from-port. */
  reversed: boolean;
}

export interface PathEnds {
  from_port: number;
  to_port: number;
}

/**
 * `entry` is the port the route comes onto its first track by (the far side of
 * the connection leaving the start block end), null when unknown; `ends` gives
 * a path's ports (null: unknown path, skipped); `across` the port joined to a
 * port, if any. Where the entry is unknown a path is taken forward.
 */
export function routeLegs(
  entry: PortReference | null,
  pairs: readonly (readonly [number, number])[],
  ends: (track: number, path: number) => PathEnds | null,
  across: (port: PortReference) => PortReference | null,
): RouteLeg[] {
  const legs: RouteLeg[] = [];
  let coming = entry;
  for (const [track, path] of pairs) {
    const p = ends(track, path);
    if (!p) {
      coming = null;
      continue;
    }
    const reversed = coming !== null && coming.track === track && coming.port === p.to_port;
    legs.push({ track, path, reversed });
    coming = across({ track, port: reversed ? p.from_port : p.to_port });
  }
  return legs;
}

/** Route tubes of one travel are stacked so that routes drawn over the same track stay apart. */
export const routeTubeHeight = (routeIndex: number): number => HEIGHTS.TRAVEL_ARROW_BASE + 0.03 * routeIndex;

/** The arrow head's length, scene units: the last tube stops short of it. */
export const ROUTE_ARROW_LENGTH = 0.2;

/** The fraction of the last path, in driving order, that its tube covers before the arrow head. */
export function lastTubeEnd(length: number): number {
  if (!(length > 0)) return 0.5;
  return 1 - Math.min(0.5, ROUTE_ARROW_LENGTH / length);
}
