// The suggestion engine: for the free end the user chains from (the anchor),
// every compatible catalogue piece posed on it by each of its ports, scored
// (closing the circuit, continuing the line, the piece laid last, …), ordered,
// de-duplicated by footprint and checked against the other tracks and the
// baseboard. The inputs that change with the layout (free ports, obstacle
// grid) are built once per change, never per candidate.

import type { DefinitionPort, PortReference, TrackInstance } from '../../bridge/types';
import { boardIssue, type BoardOutline } from '../../lib/baseboardCheck';
import { matchesQuery, naturalCompare, normalizeText } from '../../lib/pieceSearch';
import type { CatalogueView } from '../../stores/catalogue';
import { drawnPortPose, drawnTrack } from '../../scene/drawnTracks';
import { toWorld, trackPathCurve, trackShape } from '../../scene/geometry/track';
import { trackPolylines } from '../../scene/picking/polylines';
import { fromScene, HEIGHTS, trackProfile } from '../../scene/units';
import {
  FreePortIndex,
  normalizeAngle,
  pieceOf,
  pieceRadius,
  placePoint,
  poseOnPort,
  portKey,
  roundTo,
  straightThrough,
  turnBetween,
  turnClass,
  worldPorts,
  type FreePort,
  type Piece,
  type Pose2,
  type TurnClass,
} from './geometry';
import type { Candidate, Reason, Turn, Warning } from './suggestionState';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

export const CLOSE_DISTANCE_MM = 2;
export const CLOSE_ANGLE = (2 * Math.PI) / 180;
export const LOOK_AHEAD_MM = 1500;
export const SAME_RADIUS_MM = 0.5;
export const SHOWN = 4;
export const SAMPLE_STEP_MM = 5;
export const OBSTACLE_ALTITUDE_MM = 20;
export const JOINT_CLEARANCE_CELLS = 1.5;

// --- the anchor ---------------------------------------------------------------------

export interface AnchorContext {
  pr: PortReference;
  /** The anchor port's pose in the world. */
  port: FreePort;
  piece: Piece;
  flexible: boolean;
  turn: TurnClass;
  /** Radius of the straight-through path; NaN on a flexible track. */
  radius: number;
  /** Length of the straight-through path. */
  length: number;
}

/** A port of a placed track in the world (mm), trims and flexible shape included. */
export function trackPortPose(track: TrackInstance, portId: number, infra: Catalogue): FreePort | null {
  const drawn = drawnTrack(track, infra);
  if (!drawn) return null;
  const local = drawnPortPose(drawn, portId, infra.ports);
  if (!local) return null;
  const world = toWorld(local, track);
  return { pr: { track: track.id, port: portId }, x: fromScene(world.x), y: fromScene(world.y), z: fromScene(world.z), rot: world.heading };
}

export function anchorContext(anchor: PortReference, tracks: Record<string, TrackInstance>, infra: Catalogue): AnchorContext | null {
  const track = tracks[String(anchor.track)];
  const drawn = track && drawnTrack(track, infra);
  if (!track || !drawn) return null;
  const piece = pieceOf(drawn.definition.id, infra);
  const port = trackPortPose(track, anchor.port, infra);
  if (!piece || !port) return null;
  const through = straightThrough(piece, anchor.port);
  const other = through ? trackPortPose(track, through.far, infra) : null;
  const flexible = piece.flexible;
  const turn = other ? turnClass(turnBetween(other.rot, port.rot)) : 'straight';
  const radius = flexible || !through ? NaN : pieceRadius(piece, through.path.from_port, through.path.to_port);
  const shape = trackShape(track);
  const length = flexible && shape.flexLength !== null ? shape.flexLength : (through?.path.length ?? 0);
  return { pr: anchor, port, piece, flexible, turn, radius, length };
}

// --- what lies around ------------------------------------------------------------------

/**
 * Sample points of the visible tracks in square cells, for the overlap test;
 * brought up to date track by track when the layout changes.
 */
export class ObstacleGrid {
  readonly cell: number;
  /** Per cell, its points as x, y, z and track, four numbers each. */
  private readonly cells = new Map<number, number[]>();
  /** Each track's record and the cells its points are in. */
  private readonly byTrack = new Map<number, { record: TrackInstance | null; keys: number[]; seen: number }>();
  private generation = 0;

  constructor(cell: number, points: { x: number; y: number; z: number; track: number }[] = []) {
    this.cell = cell;
    for (const p of points) this.put(p.x, p.y, p.z, p.track, this.entry(p.track, null).keys);
  }

  /**
   * A cell's key, a small integer: a map keyed by larger numbers boxes each
   * key, and the grid's build is mostly look-ups. Cells 32,768 apart share a
   * key; the tests on a cell's points keep them apart.
   */
  private key(ix: number, iy: number): number {
    return ((ix & 0x7fff) << 15) | (iy & 0x7fff);
  }

  private entry(track: number, record: TrackInstance | null) {
    let entry = this.byTrack.get(track);
    if (!entry) this.byTrack.set(track, (entry = { record, keys: [], seen: this.generation }));
    return entry;
  }

  private put(x: number, y: number, z: number, track: number, keys: number[]): void {
    const key = this.key(Math.floor(x / this.cell), Math.floor(y / this.cell));
    const cell = this.cells.get(key);
    if (cell) cell.push(x, y, z, track);
    else this.cells.set(key, [x, y, z, track]);
    if (keys[keys.length - 1] !== key && !keys.includes(key)) keys.push(key);
  }

  private remove(track: number): void {
    const entry = this.byTrack.get(track);
    if (!entry) return;
    for (const key of entry.keys) {
      const cell = this.cells.get(key)!;
      let kept = 0;
      for (let i = 0; i < cell.length; i += 4) {
        if (cell[i + 3] === track) continue;
        for (let k = 0; k < 4; k += 1) cell[kept + k] = cell[i + k];
        kept += 4;
      }
      if (kept === 0) this.cells.delete(key);
      else cell.length = kept;
    }
    this.byTrack.delete(track);
  }

  /** Brings the grid to the given tracks: only tracks whose record changed, came or went are sampled again. */
  update(tracks: Record<string, TrackInstance>, infra: Catalogue): void {
    const generation = (this.generation += 1);
    let count = 0;
    for (const track of Object.values(tracks)) {
      count += 1;
      const known = this.byTrack.get(track.id);
      if (known?.record === track) {
        known.seen = generation;
        continue;
      }
      this.remove(track.id);
      const keys = this.entry(track.id, track).keys;
      for (const path of trackPolylines(track, infra)?.paths ?? []) {
        const p = path.points;
        for (let i = 0; i < p.length; i += 3) this.put(fromScene(p[i]), fromScene(p[i + 1]), fromScene(p[i + 2] - HEIGHTS.RAIL_MAX), track.id, keys);
      }
    }
    if (this.byTrack.size !== count) for (const [id, entry] of this.byTrack) if (entry.seen !== generation) this.remove(id);
  }

  /** A point of a track not in `ignore` in the 3 × 3 cells round p, closer than a cell in plan and within 20 mm in height. */
  hits(x: number, y: number, z: number, ignore: ReadonlySet<number>): boolean {
    const cx = Math.floor(x / this.cell);
    const cy = Math.floor(y / this.cell);
    for (let ix = cx - 1; ix <= cx + 1; ix += 1) {
      for (let iy = cy - 1; iy <= cy + 1; iy += 1) {
        const cell = this.cells.get(this.key(ix, iy));
        if (!cell) continue;
        for (let i = 0; i < cell.length; i += 4) {
          if (ignore.has(cell[i + 3])) continue;
          if (Math.abs(cell[i + 2] - z) > OBSTACLE_ALTITUDE_MM) continue;
          if (Math.hypot(cell[i] - x, cell[i + 1] - y) < this.cell) return true;
        }
      }
    }
    return false;
  }
}

/** The obstacle cell: 1.5 gauges of the scale (mm). */
export const obstacleCell = (scale: Parameters<typeof trackProfile>[0], projectScale?: Parameters<typeof trackProfile>[1]): number =>
  fromScene(trackProfile(scale, projectScale).gauge) * 1.5;

/** The grid of every given track's picking samples (every 5 mm, at their altitudes). */
export function buildObstacleGrid(tracks: Record<string, TrackInstance>, infra: Catalogue, cell: number): ObstacleGrid {
  const grid = new ObstacleGrid(cell);
  grid.update(tracks, infra);
  return grid;
}

const samples = new WeakMap<Piece, { x: number; y: number }[]>();

/** Points along every path of a piece in its own frame, every 5 mm. */
export function pieceSamples(piece: Piece): { x: number; y: number }[] {
  const known = samples.get(piece);
  if (known) return known;
  const shape = trackShape({ id: 0, vendor: piece.def.vendor, reference: piece.def.reference, position: { x: 0, y: 0 }, rotation: 0, active_path_id: -1 });
  const ports: Record<string, DefinitionPort> = {};
  for (const p of piece.ports) ports[p.id] = { id: p.id, label: '', position: { x: p.x, y: p.y }, rotation: (p.rot * 180) / Math.PI };
  const out: { x: number; y: number }[] = [];
  for (const path of piece.paths) {
    const from = ports[path.from_port];
    const to = ports[path.to_port];
    const curve = from && to ? trackPathCurve(shape, path, from, to) : null;
    if (!curve) continue;
    const n = Math.max(2, Math.ceil(fromScene(curve.length) / SAMPLE_STEP_MM));
    for (let i = 0; i <= n; i += 1) {
      const p = curve.pointAt(i / n);
      out.push({ x: fromScene(p.x), y: fromScene(p.y) });
    }
  }
  samples.set(piece, out);
  return out;
}

// --- candidates ------------------------------------------------------------------------

export interface SuggestInput {
  anchor: AnchorContext;
  /** Free ports of the layout (the anchor among them or not). */
  free: FreePortIndex;
  /** Every piece of the catalogue. */
  pieces: readonly Piece[];
  /** Tracks of each piece (by definition id) already in the layout. */
  counts: ReadonlyMap<number, number>;
  lastDefId: number | null;
  query: string;
  preferredDefId: number | null;
  preferredPortId: number | null;
  obstacles: ObstacleGrid | null;
  board: BoardOutline | null;
  /** Half the sleeper length (mm) of the anchor's scale, for the baseboard test. */
  halfWidth: number;
}

/** One scored pose, before the list is picked. */
export interface Entry extends Candidate {
  piece: Piece;
  pose: Pose2;
  /** |length of the piece's path through the ghost port − the anchor path's length|. */
  lengthGap: number;
  signature: string;
}

const samePiece = (a: Piece['def'], b: Piece['def']) => a.vendor === b.vendor && (a.scale ?? null) === (b.scale ?? null);

/** The pieces suggested for an anchor. */
export function candidatePieces(input: Pick<SuggestInput, 'anchor' | 'pieces' | 'lastDefId' | 'query' | 'preferredDefId'>): Piece[] {
  const anchorDef = input.anchor.piece.def;
  const typed = input.query.trim() !== '';
  return input.pieces.filter((piece) => {
    if (!samePiece(piece.def, anchorDef)) return false;
    const matches = matchesQuery(piece.def, input.query);
    if (piece.def.id === input.preferredDefId && (matches || !typed)) return true;
    if (typed) return matches;
    return piece.def.id === input.lastDefId || (piece.def.series ?? null) === (anchorDef.series ?? null);
  });
}

/** The footprint of a pose: its world ports rounded to the millimetre, in a fixed order. */
export function footprint(piece: Piece, pose: Pose2): string {
  return piece.ports
    .map((p) => placePoint(pose, p.x, p.y))
    .map((p) => `${Math.round(p.x)},${Math.round(p.y)}`)
    .sort()
    .join(';');
}

/** Free ports (not `except`) that a port at this place would meet: within 2 mm and 2° of facing it. */
function closedPorts(free: FreePortIndex, at: { x: number; y: number; z: number; rot: number }, except: string): FreePort | null {
  for (const other of free.near(at.x, at.y, CLOSE_DISTANCE_MM)) {
    if (portKey(other.pr) === except) continue;
    if (Math.hypot(other.x - at.x, other.y - at.y, other.z - at.z) > CLOSE_DISTANCE_MM) continue;
    if (Math.abs(normalizeAngle(other.rot - at.rot - Math.PI)) <= CLOSE_ANGLE) return other;
  }
  return null;
}

/** Every piece posed on the anchor by each of its ports, scored. */
export function scoredEntries(input: SuggestInput): Entry[] {
  const { anchor } = input;
  const anchorKey = portKey(anchor.pr);
  const typed = normalizeText(input.query.trim());
  const altitude = roundTo(anchor.port.z, 0.001);
  // The nearest free port of another track ahead of the anchor.
  let ahead: FreePort | null = null;
  let aheadDistance = LOOK_AHEAD_MM;
  const hx = Math.cos(anchor.port.rot);
  const hy = Math.sin(anchor.port.rot);
  for (const port of input.free.near(anchor.port.x, anchor.port.y, LOOK_AHEAD_MM)) {
    if (port.pr.track === anchor.pr.track) continue;
    const dx = port.x - anchor.port.x;
    const dy = port.y - anchor.port.y;
    const distance = Math.hypot(dx, dy);
    if (dx * hx + dy * hy > 0 && distance <= aheadDistance) {
      aheadDistance = distance;
      ahead = port;
    }
  }
  const entries: Entry[] = [];
  for (const piece of candidatePieces(input)) {
    const def = piece.def;
    const ownPiece = def.id === anchor.piece.def.id;
    for (const ghost of piece.ports) {
      const pose = poseOnPort(ghost, anchor.port);
      const placed = worldPorts(piece, pose, altitude);
      const closes: PortReference[] = [];
      for (const port of placed) {
        if (port.id === ghost.id) continue;
        const hit = closedPorts(input.free, port, anchorKey);
        if (hit) closes.push(hit.pr);
      }
      const through = straightThrough(piece, ghost.id);
      const far = through ? placed.find((p) => p.id === through.far) : undefined;
      const farLocal = through ? piece.ports.find((p) => p.id === through.far) : undefined;
      const turn: Turn = piece.branch ? 'branch' : farLocal ? turnClass(turnBetween(ghost.rot, farLocal.rot)) : 'straight';
      let score = 100 * closes.length;
      let reason: Reason | null = closes.length > 0 ? 'closes' : null;
      if (ownPiece && !piece.branch) {
        if (turn === anchor.turn) {
          score += 30;
          reason ??= 'continues';
        } else {
          score += 4;
        }
      } else if (!piece.branch && Number.isFinite(anchor.radius) && turn === anchor.turn) {
        const radius = through ? pieceRadius(piece, through.path.from_port, through.path.to_port) : Infinity;
        if (Math.abs(radius - anchor.radius) <= SAME_RADIUS_MM) score += 8;
      } else if (turn === 'straight' && anchor.turn === 'straight') {
        score += 6;
      }
      if (def.id === input.lastDefId) {
        score += 15;
        reason ??= 'same';
      }
      if (def.track_type === 'Turnout') score -= 12;
      else if (piece.branch) score -= 15;
      if (typed !== '' && normalizeText(def.reference).startsWith(typed)) score += 20;
      if (def.id === input.preferredDefId) score += ghost.id === input.preferredPortId ? 2000 : 1000;
      if (ahead && far && Math.hypot(far.x - ahead.x, far.y - ahead.y) < aheadDistance) score += 6;
      entries.push({
        defId: def.id,
        label: def.label,
        reference: def.reference,
        ghostPortId: ghost.id,
        pos: { x: pose.x, y: pose.y },
        rotation: pose.rot,
        altitude,
        closes,
        turn,
        reason,
        warning: null,
        flexible: piece.flexible,
        score,
        piece,
        pose,
        lengthGap: Math.abs((through?.path.length ?? 0) - anchor.length),
        signature: footprint(piece, pose),
      });
    }
  }
  return entries;
}

/** Rounded score, tracks of the piece in the layout, length gap, reference, exact score, ghost port. */
export function compareEntries(counts: ReadonlyMap<number, number>) {
  return (a: Entry, b: Entry): number =>
    Math.round(b.score) - Math.round(a.score) ||
    (counts.get(b.defId) ?? 0) - (counts.get(a.defId) ?? 0) ||
    a.lengthGap - b.lengthGap ||
    naturalCompare(a.reference, b.reference) ||
    b.score - a.score ||
    a.ghostPortId - b.ghostPortId;
}

/** What stands in a pose's way: another track, else the baseboard's edge. */
export function entryWarning(entry: Entry, input: SuggestInput): Warning | null {
  const world = pieceSamples(entry.piece).map((p) => placePoint(entry.pose, p.x, p.y));
  if (input.obstacles) {
    const grid = input.obstacles;
    const clearance = JOINT_CLEARANCE_CELLS * grid.cell;
    const joints = [input.anchor.port, ...entry.closes.map((pr) => input.free.ports.find((p) => p.pr.track === pr.track && p.pr.port === pr.port)!)].filter(Boolean);
    const ignore = new Set([input.anchor.pr.track, ...entry.closes.map((pr) => pr.track)]);
    for (const p of world) {
      if (joints.some((j) => Math.hypot(j.x - p.x, j.y - p.y) <= clearance)) continue;
      if (grid.hits(p.x, p.y, entry.altitude, ignore)) return 'overlaps';
    }
  }
  if (input.board) {
    const issue = boardIssue(world, input.board, input.halfWidth);
    if (issue) return issue.kind;
  }
  return null;
}

const strip = (entry: Entry): Candidate => {
  const { piece: _piece, pose: _pose, lengthGap: _gap, signature: _signature, ...candidate } = entry;
  return candidate;
};

/**
 * The list shown for an anchor: the ordered entries, one per piece and per
 * footprint, four at most unless a query is typed; those with a warning go
 * after the others (the preferred piece and port excepted).
 */
export function suggest(input: SuggestInput): Candidate[] {
  const ordered = scoredEntries(input).sort(compareEntries(input.counts));
  const typed = input.query.trim() !== '';
  const accepted: Entry[] = [];
  const aside: Entry[] = [];
  const pieces = new Set<number>();
  const footprints = new Set<string>();
  for (const entry of ordered) {
    const preferred = entry.defId === input.preferredDefId;
    if (!typed && accepted.length >= SHOWN && !preferred) continue;
    if (pieces.has(entry.defId) || footprints.has(entry.signature)) continue;
    const warning = entryWarning(entry, input);
    if (warning && !(preferred && entry.ghostPortId === input.preferredPortId)) {
      aside.push({ ...entry, warning });
      continue;
    }
    accepted.push({ ...entry, warning });
    pieces.add(entry.defId);
    footprints.add(entry.signature);
  }
  for (const entry of aside) {
    if (pieces.has(entry.defId) || footprints.has(entry.signature)) continue;
    accepted.push(entry);
    pieces.add(entry.defId);
    footprints.add(entry.signature);
  }
  const list = accepted.map(strip);
  return typed ? list : list.slice(0, SHOWN);
}

// --- other fits --------------------------------------------------------------------------

export interface Alternative {
  anchorPort: number;
  ghostPortId: number;
  pose: Pose2;
}

/** Every pose of a piece against every free end of the anchor's track, one per footprint, in the order found. */
export function alternatives(piece: Piece, anchorTrackEnds: readonly FreePort[]): Alternative[] {
  const seen = new Set<string>();
  const out: Alternative[] = [];
  for (const end of anchorTrackEnds) {
    for (const ghost of piece.ports) {
      const pose = poseOnPort(ghost, end);
      const signature = footprint(piece, pose);
      if (seen.has(signature)) continue;
      seen.add(signature);
      out.push({ anchorPort: end.pr.port, ghostPortId: ghost.id, pose });
    }
  }
  return out;
}

/** The alternative after (step 1) or before (step −1) the current anchor port and ghost port, cyclically. */
export function stepAlternative(list: readonly Alternative[], anchorPort: number, ghostPortId: number, step: 1 | -1): Alternative | null {
  if (list.length === 0) return null;
  const at = list.findIndex((a) => a.anchorPort === anchorPort && a.ghostPortId === ghostPortId);
  const from = at < 0 ? (step === 1 ? -1 : 0) : at;
  return list[(from + step + list.length) % list.length];
}
