// The plain geometry of laying track: a catalogue piece in its own frame, the
// free ports of the layout, posing a piece with one of its ports on a free
// port, snapping the ghost, the joints and the payload of a placement, and the
// anchor chosen after it. Lengths are millimetres, angles radians, unless a
// name says otherwise.

import type { DefinitionPath, DefinitionPort, PortReference, TrackDefinition, TrackInstance, Vendor } from '../../bridge/types';
import { divergingPaths, pathRadius } from '../../lib/trackRadius';
import type { CatalogueView } from '../../stores/catalogue';
import { drawnPortPose, drawnTrack, shapeKey } from '../../scene/drawnTracks';
import { toWorld } from '../../scene/geometry/track';
import { definitionOf, definitionPaths } from '../../scene/trackInstances';
import { fromScene, toScene } from '../../scene/units';

export const SNAP_DISTANCE_MM = 20;
export const EXTRA_JOINT_MM = 2;
export const STRAIGHT_TURN = (0.5 * Math.PI) / 180;

export interface PiecePort {
  id: number;
  x: number;
  y: number;
  /** Outward heading in the piece frame. */
  rot: number;
}

/** A catalogue piece as the tools use it. */
export interface Piece {
  def: TrackDefinition;
  ports: PiecePort[];
  paths: DefinitionPath[];
  diverging: Set<number>;
  /** A turnout or a piece with more than two ports. */
  branch: boolean;
  flexible: boolean;
}

export interface Pose2 {
  x: number;
  y: number;
  rot: number;
}

/** A port of a placed track that takes no joint (for the tool). */
export interface FreePort {
  pr: PortReference;
  x: number;
  y: number;
  /** The port's altitude. */
  z: number;
  rot: number;
}

export const portKey = (pr: PortReference): string => `${pr.track}:${pr.port}`;

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

// Kept per catalogue shaping parts (`shapeKey`): new motors or joints keep them.
const pieces = new WeakMap<object, Map<number, Piece | null>>();

/** The piece of a definition id, kept per catalogue; null when its ports are not all known. */
export function pieceOf(defId: number, infra: Catalogue): Piece | null {
  const shapes = shapeKey(infra);
  let known = pieces.get(shapes);
  if (!known) {
    known = new Map();
    pieces.set(shapes, known);
  }
  const cached = known.get(defId);
  if (cached !== undefined) return cached;
  const def = infra.definitions[String(defId)];
  let piece: Piece | null = null;
  if (def) {
    const raw = def.ports.map((id) => infra.ports[String(id)]);
    if (raw.length > 0 && raw.every((p): p is DefinitionPort => !!p)) {
      const paths = definitionPaths(def, infra);
      piece = {
        def,
        ports: raw.map((p) => ({ id: p.id, x: p.position.x, y: p.position.y, rot: (p.rotation * Math.PI) / 180 })),
        paths,
        diverging: new Set(divergingPaths(def.track_type, paths, infra.ports).map((p) => p.id)),
        branch: def.track_type === 'Turnout' || def.ports.length > 2,
        flexible: def.track_type === 'Flexible',
      };
    }
  }
  known.set(defId, piece);
  return piece;
}

/** The angle in (-π, π]. */
export function normalizeAngle(a: number): number {
  let r = a % (2 * Math.PI);
  if (r <= -Math.PI) r += 2 * Math.PI;
  else if (r > Math.PI) r -= 2 * Math.PI;
  return r;
}

/** A piece-frame point placed by a pose. */
export function placePoint(pose: Pose2, x: number, y: number): { x: number; y: number } {
  const c = Math.cos(pose.rot);
  const s = Math.sin(pose.rot);
  return { x: pose.x + x * c - y * s, y: pose.y + x * s + y * c };
}

/** Where each port of a piece stands when the piece has a pose. */
export function worldPorts(piece: Piece, pose: Pose2, altitude: number): (PiecePort & { z: number })[] {
  return piece.ports.map((port) => ({ ...port, ...placePoint(pose, port.x, port.y), z: altitude, rot: port.rot + pose.rot }));
}

/** The pose that puts `port` of a piece on `target`, facing it. */
export function poseOnPort(port: Pick<PiecePort, 'x' | 'y' | 'rot'>, target: { x: number; y: number; rot: number }): Pose2 {
  const rot = normalizeAngle(target.rot + Math.PI - port.rot);
  const c = Math.cos(rot);
  const s = Math.sin(rot);
  return { x: target.x - (port.x * c - port.y * s), y: target.y - (port.x * s + port.y * c), rot };
}

/**
 * The free ports of the visible tracks. With a selection, a joint between a
 * selected and an unselected track does not count; joints with both ends
 * selected or both unselected do.
 */
export function freePorts(
  tracks: Record<string, TrackInstance>,
  infra: Catalogue,
  connections: readonly [PortReference, PortReference][],
  selected: readonly number[] = [],
): FreePort[] {
  const joined = joinedPorts(connections, new Set(selected));
  const out: FreePort[] = [];
  for (const track of Object.values(tracks)) {
    const taken = joined.get(track.id);
    for (const port of trackPorts(track, infra)) {
      if (!taken || !taken.includes(port.pr.port)) out.push(port);
    }
  }
  return out;
}

/** The joined ports of each track (see `freePorts` for the selection). */
function joinedPorts(connections: readonly [PortReference, PortReference][], chosen: ReadonlySet<number>): Map<number, number[]> {
  // Joined ports by track: no key strings per port on a layout of thousands.
  const joined = new Map<number, number[]>();
  const join = (pr: PortReference) => {
    const list = joined.get(pr.track);
    if (list) list.push(pr.port);
    else joined.set(pr.track, [pr.port]);
  };
  for (const link of connections) {
    const [a, b] = link ?? [];
    if (!a || !b) continue;
    if (chosen.size > 0 && chosen.has(a.track) !== chosen.has(b.track)) continue;
    join(a);
    join(b);
  }
  return joined;
}

const sameList = (a: readonly number[] | undefined, b: readonly number[] | undefined) =>
  a === b || (a !== undefined && b !== undefined && a.length === b.length && a.every((v, i) => v === b[i]));

/**
 * The free-port list kept from change to change: `freePorts`' result, with
 * each track's free ports worked out again only when its record or its joints
 * changed; the joints read again only when their list changes.
 */
export class FreePortList {
  private connections: readonly [PortReference, PortReference][] | null = null;
  private selected: readonly number[] = [];
  private infra: Catalogue | null = null;
  private joined = new Map<number, number[]>();
  private readonly byTrack = new Map<number, { record: TrackInstance; taken: number[] | undefined; free: FreePort[] }>();

  update(tracks: Record<string, TrackInstance>, infra: Catalogue, connections: readonly [PortReference, PortReference][], selected: readonly number[] = []): FreePort[] {
    if (this.infra !== infra) {
      this.infra = infra;
      this.byTrack.clear();
    }
    if (this.connections !== connections || !sameList(this.selected, selected)) {
      this.connections = connections;
      this.selected = [...selected];
      this.joined = joinedPorts(connections, new Set(selected));
    }
    const out: FreePort[] = [];
    let count = 0;
    for (const track of Object.values(tracks)) {
      count += 1;
      const taken = this.joined.get(track.id);
      let entry = this.byTrack.get(track.id);
      if (!entry || entry.record !== track || !sameList(entry.taken, taken)) {
        const free = trackPorts(track, infra).filter((port) => !taken || !taken.includes(port.pr.port));
        this.byTrack.set(track.id, (entry = { record: track, taken, free }));
      } else if (entry.taken !== taken) entry.taken = taken;
      for (const port of entry.free) out.push(port);
    }
    if (this.byTrack.size !== count) for (const [id, entry] of this.byTrack) if (tracks[String(id)] !== entry.record) this.byTrack.delete(id);
    return out;
  }
}

// Kept per catalogue shaping parts (`shapeKey`): new motors or joints keep them.
const portsCache = new WeakMap<object, WeakMap<TrackInstance, FreePort[]>>();
const heightsCache = new WeakMap<object, WeakMap<TrackInstance, number[]>>();

/**
 * The altitude (mm) of each port of a placed track, as `trackPorts` gives
 * them, without placing the ports: kept per track record and catalogue.
 */
export function portHeights(track: TrackInstance, infra: Catalogue): readonly number[] {
  return portHeightsFor(infra)(track);
}

/** `portHeights` of one catalogue, its cache looked up once for the many tracks of a selection. */
export function portHeightsFor(infra: Catalogue): (track: TrackInstance) => readonly number[] {
  const shapes = shapeKey(infra);
  let byTrack = heightsCache.get(shapes);
  if (!byTrack) {
    byTrack = new WeakMap();
    heightsCache.set(shapes, byTrack);
  }
  const known = byTrack;
  return (track) => {
    let heights = known.get(track);
    if (heights) return heights;
    heights = [];
    const definition = definitionOf(track, infra);
    const altitudes = track.port_altitudes as Record<string, unknown> | null | undefined;
    for (const portId of definition?.ports ?? []) {
      if (!infra.ports[String(portId)]) continue;
      const altitude = altitudes?.[portId];
      // Through the scene's units, as placing the port gives its height; the track's shape is not needed.
      heights.push(fromScene(toScene(typeof altitude === 'number' && Number.isFinite(altitude) ? altitude : 0)));
    }
    known.set(track, heights);
    return heights;
  };
}

/**
 * Works out ahead the port heights (`portHeights`) of the tracks of `all` not
 * kept yet, for as long as `more()` allows, one at least; true while some are
 * left. Meant for idle time: a first selection of every track then finds
 * them kept.
 */
export function portHeightsAhead(all: Record<string, TrackInstance>, infra: Catalogue, more: () => boolean): boolean {
  const heightsOf = portHeightsFor(infra);
  const known = heightsCache.get(shapeKey(infra))!;
  let done = 0;
  for (const key in all) {
    const track = all[key];
    if (known.has(track)) continue;
    if (done > 0 && !more()) return true;
    heightsOf(track);
    done += 1;
  }
  return false;
}

/** Every port of a placed track in the world (mm), kept per track record and catalogue. */
export function trackPorts(track: TrackInstance, infra: Catalogue): FreePort[] {
  const shapes = shapeKey(infra);
  let byTrack = portsCache.get(shapes);
  if (!byTrack) {
    byTrack = new WeakMap();
    portsCache.set(shapes, byTrack);
  }
  const known = byTrack.get(track);
  if (known) return known;
  const out: FreePort[] = [];
  const drawn = drawnTrack(track, infra);
  if (drawn) {
    for (const portId of drawn.definition.ports) {
      const local = drawnPortPose(drawn, portId, infra.ports);
      if (!local) continue;
      const world = toWorld(local, track);
      out.push({ pr: { track: track.id, port: portId }, x: fromScene(world.x), y: fromScene(world.y), z: fromScene(world.z), rot: world.heading });
    }
  }
  byTrack.set(track, out);
  return out;
}

/** Free ports hashed in square cells, for lookups near a point. */
export class FreePortIndex {
  private readonly cells = new Map<number, FreePort[]>();
  constructor(
    readonly ports: readonly FreePort[],
    private readonly cell = 25,
  ) {
    for (const port of ports) {
      const key = this.key(Math.floor(port.x / cell), Math.floor(port.y / cell));
      let list = this.cells.get(key);
      if (!list) this.cells.set(key, (list = []));
      list.push(port);
    }
  }

  private key(ix: number, iy: number): number {
    return (ix + 0x100000) * 0x200000 + (iy + 0x100000);
  }

  /** Ports within `radius` in plan of a point. */
  near(x: number, y: number, radius: number): FreePort[] {
    const out: FreePort[] = [];
    const x0 = Math.floor((x - radius) / this.cell);
    const x1 = Math.floor((x + radius) / this.cell);
    const y0 = Math.floor((y - radius) / this.cell);
    const y1 = Math.floor((y + radius) / this.cell);
    for (let ix = x0; ix <= x1; ix += 1) {
      for (let iy = y0; iy <= y1; iy += 1) {
        for (const port of this.cells.get(this.key(ix, iy)) ?? []) {
          if (Math.hypot(port.x - x, port.y - y) <= radius) out.push(port);
        }
      }
    }
    return out;
  }
}

export interface Snap {
  pose: Pose2;
  target: FreePort;
  /** The ghost's port that meets the target. */
  portId: number;
}

/**
 * The ghost snapped on the nearest free port: every ghost port against every
 * free port by plan distance, the nearest pair under 20 mm. Null with Alt or
 * when none is near.
 */
export function snapGhost(piece: Piece, pose: Pose2, index: FreePortIndex, alt: boolean): Snap | null {
  if (alt) return null;
  let best: Snap | null = null;
  let bestDistance = SNAP_DISTANCE_MM;
  for (const port of piece.ports) {
    const at = placePoint(pose, port.x, port.y);
    for (const target of index.near(at.x, at.y, SNAP_DISTANCE_MM)) {
      const distance = Math.hypot(target.x - at.x, target.y - at.y);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = { pose: poseOnPort(port, target), target, portId: port.id };
      }
    }
  }
  return best;
}

/** The ghost at the pointer: its current port on the point, turned as before. */
export function poseAtPointer(piece: Piece, portId: number, point: { x: number; y: number }, rot: number): Pose2 {
  const port = piece.ports.find((p) => p.id === portId) ?? piece.ports[0];
  const c = Math.cos(rot);
  const s = Math.sin(rot);
  return { x: point.x - (port.x * c - port.y * s), y: point.y - (port.x * s + port.y * c), rot };
}

/** The path a train takes through a port: one that is not diverging, else any. */
export function straightThrough(piece: Pick<Piece, 'paths' | 'diverging'>, portId: number): { path: DefinitionPath; far: number } | null {
  const through = piece.paths.filter((p) => p.from_port === portId || p.to_port === portId);
  const path = through.find((p) => !piece.diverging.has(p.id)) ?? through[0];
  if (!path) return null;
  return { path, far: path.from_port === portId ? path.to_port : path.from_port };
}

export type TurnClass = 'left' | 'right' | 'straight';

/** The turn seen travelling into a piece at one port and out at another (outward headings). */
export function turnBetween(entryHeading: number, exitHeading: number): number {
  return normalizeAngle(exitHeading - entryHeading - Math.PI);
}

export function turnClass(turn: number): TurnClass {
  if (Math.abs(turn) < STRAIGHT_TURN) return 'straight';
  return turn > 0 ? 'left' : 'right';
}

/** Radius (mm) of a piece's path between two of its ports; Infinity for a straight. */
export function pieceRadius(piece: Piece, from: number, to: number): number {
  const a = piece.ports.find((p) => p.id === from);
  const b = piece.ports.find((p) => p.id === to);
  if (!a || !b) return Infinity;
  const asPort = (p: PiecePort): DefinitionPort => ({ id: p.id, label: '', position: { x: p.x, y: p.y }, rotation: (p.rot * 180) / Math.PI });
  return pathRadius(asPort(a), asPort(b));
}

// --- placing --------------------------------------------------------------------

export interface Placement {
  piece: Piece;
  pose: Pose2;
  altitude: number;
  /** The free port the moving port was snapped to, if any. */
  target: PortReference | null;
  /** The snapped port, else the ghost's current port. */
  movingPort: number;
}

export interface PlaceArgs {
  vendor: Vendor;
  reference: string;
  position: { x: number; y: number };
  rotation: number;
  altitude: number;
  connections: [PortReference, number][];
}

/** Degrees in [0, 360). */
export function degrees(radians: number): number {
  const d = ((radians * 180) / Math.PI) % 360;
  const r = d < 0 ? d + 360 : d;
  return r >= 360 - 1e-9 ? 0 : r;
}

export const roundTo = (value: number, step: number): number => Math.round(value / step) * step;

/**
 * The joints of a placement: the snapped pair, then every other port of the
 * piece lying within 2 mm (3D) of a free port not yet used.
 */
export function placementConnections(placement: Placement, free: readonly FreePort[]): [PortReference, number][] {
  const connections: [PortReference, number][] = [];
  const used = new Set<string>();
  if (placement.target) {
    connections.push([placement.target, placement.movingPort]);
    used.add(portKey(placement.target));
  }
  for (const port of worldPorts(placement.piece, placement.pose, placement.altitude)) {
    if (placement.target && port.id === placement.movingPort) continue;
    let best: FreePort | null = null;
    let bestDistance = EXTRA_JOINT_MM;
    for (const candidate of free) {
      if (used.has(portKey(candidate.pr))) continue;
      const distance = Math.hypot(candidate.x - port.x, candidate.y - port.y, candidate.z - port.z);
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = candidate;
      }
    }
    if (best) {
      used.add(portKey(best.pr));
      connections.push([best.pr, port.id]);
    }
  }
  return connections;
}

export function placeArgs(placement: Placement, free: readonly FreePort[]): PlaceArgs {
  return {
    vendor: placement.piece.def.vendor,
    reference: placement.piece.def.reference,
    position: { x: placement.pose.x, y: placement.pose.y },
    rotation: degrees(placement.pose.rot),
    altitude: placement.altitude,
    connections: placementConnections(placement, free),
  };
}

/**
 * The next anchor on a new track: the far end of the straight-through path
 * from the moving port when it took no joint, else the first port without
 * one; null when every port is joined.
 */
export function nextAnchorPort(piece: Piece, movingPort: number, connections: readonly [PortReference, number][]): number | null {
  const joined = new Set(connections.map(([, port]) => port));
  const far = straightThrough(piece, movingPort)?.far;
  if (far !== undefined && !joined.has(far)) return far;
  return piece.ports.find((p) => !joined.has(p.id))?.id ?? null;
}
