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

type Connections = readonly [PortReference, PortReference][];

const portKey = (port: PortReference) => `${port.track}:${port.port}`;

// The port across each joint, per connection list: looked up for every leg of
// every route, so a list of thousands is read once, not once per leg.
const joints = new WeakMap<Connections, Map<string, PortReference>>();

function acrossOf(connections: Connections): (port: PortReference) => PortReference | null {
  let table = joints.get(connections);
  if (!table) {
    table = new Map();
    for (const pair of connections) {
      if (!Array.isArray(pair) || pair.length !== 2) continue;
      const [a, b] = pair;
      // The first joint listed for a port wins, as a scan of the list finds it.
      if (!table.has(portKey(a))) table.set(portKey(a), b);
      if (!table.has(portKey(b))) table.set(portKey(b), a);
    }
    joints.set(connections, table);
  }
  const found = table;
  return (port) => found.get(portKey(port)) ?? null;
}

const sameValues = (a: readonly unknown[], b: readonly unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);

type Infra = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

/** The tubes and arrows of one travel. */
function travelTubes(
  travelKey: string,
  value: unknown,
  routes: Record<string, unknown>,
  blocks: Record<string, Block>,
  across: (port: PortReference) => PortReference | null,
  tracks: Record<string, TrackInstance>,
  infra: Infra,
): TravelTubes {
  const tubes: RouteTube[] = [];
  const arrows: RouteArrow[] = [];
  const ids = (value as TravelRecord | null)?.routes;
  if (!Array.isArray(ids)) return { tubes, arrows };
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
  return { tubes, arrows };
}

const routeIdsOf = (value: unknown): readonly unknown[] => {
  const ids = (value as TravelRecord | null)?.routes;
  return Array.isArray(ids) ? ids : [];
};

/**
 * Each travel's tubes, kept while its routes and the network they were made
 * from are the same: a travel moving on to its next route, or a push of one
 * travel, makes no tube again but that travel's when its routes changed.
 */
export class RouteTubeCache {
  private from: readonly unknown[] = [];
  private kept = new Map<string, { routes: readonly unknown[]; built: TravelTubes }>();

  take(travelKey: string, value: unknown, from: readonly unknown[], make: () => TravelTubes): TravelTubes {
    if (!sameValues(from, this.from)) {
      this.from = from;
      this.kept = new Map();
    }
    const routes = routeIdsOf(value);
    const known = this.kept.get(travelKey);
    if (known && sameValues(known.routes, routes)) return known.built;
    const built = make();
    this.kept.set(travelKey, { routes: [...routes], built });
    return built;
  }

  /** Forgets the travels not in `keys`. */
  keep(keys: Set<string>): void {
    for (const key of [...this.kept.keys()]) if (!keys.has(key)) this.kept.delete(key);
  }
}

export type TravelTubes = { tubes: RouteTube[]; arrows: RouteArrow[] };

/** Each travel's tubes and arrows, in the travels' order. */
export function travelRouteTubes(
  travels: Record<string, unknown>,
  routes: Record<string, unknown>,
  blocks: Record<string, Block>,
  connections: Connections,
  tracks: Record<string, TrackInstance>,
  infra: Infra,
  cache?: RouteTubeCache,
): [string, TravelTubes][] {
  const across = acrossOf(connections);
  const from = [routes, blocks, connections, tracks, infra];
  const out: [string, TravelTubes][] = [];
  for (const [travelKey, value] of Object.entries(travels)) {
    const make = () => travelTubes(travelKey, value, routes, blocks, across, tracks, infra);
    out.push([travelKey, cache ? cache.take(travelKey, value, from, make) : make()]);
  }
  cache?.keep(new Set(Object.keys(travels)));
  return out;
}

export function routeTubes(...args: Parameters<typeof travelRouteTubes>): TravelTubes {
  const tubes: RouteTube[] = [];
  const arrows: RouteArrow[] = [];
  for (const [, built] of travelRouteTubes(...args)) {
    tubes.push(...built.tubes);
    arrows.push(...built.arrows);
  }
  return { tubes, arrows };
}
