// The tubes over the routes of active travels, as world-space polylines: one
// per path driven, in driving order, the last of each route stopping short of
// its arrow head. Tracks hidden by the level choice are left out.

import type { Block, PortReference, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import type { Vec3 } from './geometry/curve';
import { lastTubeEnd, routeLegs, routeTubeHeight } from './geometry/routes';
import { drawnTrack, worldPoint } from './drawnTracks';

/** Points along each tube. */
export const TUBE_SAMPLES = 64;

export interface RouteTube {
  /** The travel's key in "travels.active.entities" (its train id). */
  travel: string;
  routeIndex: number;
  points: Vec3[];
}

export interface RouteArrow {
  travel: string;
  position: Vec3;
  direction: Vec3;
}

interface RouteRecord {
  from?: { block_id?: number; side?: string };
  path?: unknown;
}

interface TravelRecord {
  routes?: unknown;
}

function pairsOf(route: RouteRecord): [number, number][] {
  if (!Array.isArray(route.path)) return [];
  return route.path.filter(
    (p): p is [number, number] => Array.isArray(p) && p.length === 2 && p.every((v) => typeof v === 'number'),
  );
}

/** The port a block end leaves by: the block's from-port at its start, its to-port at its end. */
function blockEndPort(blocks: Record<string, Block>, end: RouteRecord['from']): PortReference | null {
  const block = end && typeof end.block_id === 'number' ? blocks[String(end.block_id)] : undefined;
  if (!block) return null;
  return end?.side === 'Start' ? block.from : block.to;
}

export function routeTubes(
  travels: Record<string, unknown>,
  routes: Record<string, unknown>,
  blocks: Record<string, Block>,
  connections: readonly [PortReference, PortReference][],
  tracks: Record<string, TrackInstance>,
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>,
): { tubes: RouteTube[]; arrows: RouteArrow[] } {
  const across = (port: PortReference): PortReference | null => {
    for (const pair of connections) {
      if (!Array.isArray(pair) || pair.length !== 2) continue;
      const [a, b] = pair;
      if (a.track === port.track && a.port === port.port) return b;
      if (b.track === port.track && b.port === port.port) return a;
    }
    return null;
  };
  const tubes: RouteTube[] = [];
  const arrows: RouteArrow[] = [];
  for (const [travelKey, value] of Object.entries(travels)) {
    const ids = (value as TravelRecord | null)?.routes;
    if (!Array.isArray(ids)) continue;
    ids.forEach((routeId, routeIndex) => {
      const route = routes[String(routeId)] as RouteRecord | undefined;
      if (!route) return;
      const start = blockEndPort(blocks, route.from);
      const entry = start && across(start);
      const legs = routeLegs(
        entry,
        pairsOf(route),
        (track, path) => {
          const drawn = tracks[String(track)] && drawnTrack(tracks[String(track)], infra);
          const entry = drawn?.drawn.get(path);
          return entry ? { from_port: entry.path.from_port, to_port: entry.path.to_port } : null;
        },
        across,
      );
      const lift = routeTubeHeight(routeIndex);
      legs.forEach((leg, i) => {
        const track = tracks[String(leg.track)];
        const curve = track && drawnTrack(track, infra)?.drawn.get(leg.path)?.curve;
        if (!curve) return;
        const last = i === legs.length - 1;
        const end = last ? lastTubeEnd(curve.length) : 1;
        const points: Vec3[] = [];
        for (let k = 0; k <= TUBE_SAMPLES; k += 1) {
          const along = (end * k) / TUBE_SAMPLES;
          const p = worldPoint(track, curve.pointAt(leg.reversed ? 1 - along : along), lift);
          if (p) points.push(p);
        }
        if (points.length < 2) return;
        tubes.push({ travel: travelKey, routeIndex, points });
        if (last) {
          const a = points[points.length - 2];
          const b = points[points.length - 1];
          const n = Math.hypot(b.x - a.x, b.y - a.y, b.z - a.z) || 1;
          arrows.push({ travel: travelKey, position: b, direction: { x: (b.x - a.x) / n, y: (b.y - a.y) / n, z: (b.z - a.z) / n } });
        }
      });
    });
  }
  return { tubes, arrows };
}
