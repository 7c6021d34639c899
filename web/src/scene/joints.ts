// Where the joint markers stand: each port's place in the world, kept with the
// drawn track (a push of one track poses that track's ports only), and the
// instance matrices of the markers, of which a push rewrites only those that moved.

import type { PortReference, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import type { Vec3 } from './geometry/curve';
import { toWorld } from './geometry/track';
import { drawnPortPose, drawnTrack, shapeKey, type DrawnTrack } from './drawnTracks';
import { changedKeys } from './trackDelta';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

const placed = new WeakMap<DrawnTrack, Map<number, Vec3 | null>>();

/** A port's place in the world, scene units; null when it cannot be posed. */
export function portWorld(port: PortReference, tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3 | null {
  const track = tracks[String(port.track)];
  const drawn = track && drawnTrack(track, infra);
  if (!drawn) return null;
  let known = placed.get(drawn);
  if (!known) placed.set(drawn, (known = new Map()));
  let world = known.get(port.port);
  if (world === undefined) {
    world = null;
    const pose = drawn.definition.ports.includes(port.port) ? drawnPortPose(drawn, port.port, infra.ports) : null;
    if (pose) {
      const w = toWorld(pose, track);
      if ([w.x, w.y, w.z].every(Number.isFinite)) world = { x: w.x, y: w.y, z: w.z };
    }
    known.set(port.port, world);
  }
  return world;
}

/** Every port of a track record placed in the world ahead of the joints' layout that reads them. */
export function portsAhead(track: TrackInstance, tracks: Record<string, TrackInstance>, infra: Catalogue): void {
  const drawn = drawnTrack(track, infra);
  if (!drawn) return;
  for (const port of drawn.definition.ports) portWorld({ track: track.id, port }, tracks, infra);
}

/** Ports of a joint closer than this (0.1 mm) share its sphere. */
export const JOINT_MEETS = 0.001;

/** The spheres of one joint: one where its two ports meet, else one per port that can be posed. */
function jointSpheres(pair: unknown, tracks: Record<string, TrackInstance>, infra: Catalogue, out: Vec3[]): void {
  const list = Array.isArray(pair) ? (pair as (PortReference | null)[]) : [];
  // The first two ends that can be posed.
  let a: Vec3 | null = null;
  let b: Vec3 | null = null;
  let posed = 0;
  for (const port of list) {
    const world = port && portWorld(port, tracks, infra);
    if (!world) continue;
    if (posed === 0) a = world;
    else if (posed === 1) b = world;
    posed += 1;
  }
  if (a && b && Math.hypot(a.x - b.x, a.y - b.y, a.z - b.z) < JOINT_MEETS) {
    out.push(a);
    return;
  }
  for (const port of list) {
    const world = port && portWorld(port, tracks, infra);
    if (world) out.push(world);
  }
}

/** The joint spheres of every connection, in order. */
export function jointPoints(connections: readonly unknown[], tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3[] {
  const out: Vec3[] = [];
  for (const pair of connections) jointSpheres(pair, tracks, infra, out);
  return out;
}

/** Past this many changed tracks every joint is looked at. */
const FULL_AFTER = 256;

/** The tracks a connection's ports name, by key; null in place of a port that names none. */
function portKeys(pair: unknown): (string | null)[] {
  const list = Array.isArray(pair) ? (pair as (PortReference | null)[]) : [];
  return list.map((port) => (port && typeof port === 'object' ? String(port.track) : null));
}

/**
 * `jointPoints` kept from one map of tracks to the next: a push of a few
 * tracks poses again only the joints those tracks hold. Past that, each
 * joint keeps its spheres for as long as the records of its tracks are the
 * same objects, so a level hidden or shown poses again only the joints of
 * the tracks it drops or brings back.
 */
export class JointLayout {
  private connections: readonly unknown[] | null = null;
  /** The catalogue's shaping parts (`shapeKey`) the spheres were posed with. */
  private shapes: object | null = null;
  private tracks: Record<string, TrackInstance> | null = null;
  private spheres: Vec3[][] = [];
  /** The track each port of each connection names, by key. */
  private keys: (string | null)[][] = [];
  /** The records each connection's spheres were posed from, port by port. */
  private records: (TrackInstance | undefined)[][] = [];
  /** Where each connection's spheres start in `points`. */
  private starts: number[] = [];
  /** The connections each track (by key) holds a port of. */
  private byTrack = new Map<string, number[]>();
  private points: Vec3[] = [];

  constructor(private readonly limit = FULL_AFTER) {}

  /** The joint spheres for these tracks: the same array as last time when none moved. */
  update(connections: readonly unknown[], tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3[] {
    const shapes = shapeKey(infra);
    const sameJoints = this.tracks !== null && this.connections === connections && this.shapes === shapes;
    const changed = sameJoints ? changedKeys(this.tracks!, tracks, this.limit) : null;
    this.tracks = tracks;
    if (changed) {
      const touched = new Set<number>();
      for (const key of changed) for (const index of this.byTrack.get(key) ?? []) touched.add(index);
      return this.pose(touched, connections, tracks, infra);
    }
    if (!sameJoints) {
      this.connections = connections;
      this.shapes = shapes;
      this.byTrack.clear();
      this.keys = connections.map((pair, index) => {
        const keys = portKeys(pair);
        for (const key of keys) {
          if (key === null) continue;
          const list = this.byTrack.get(key);
          if (list) {
            if (list[list.length - 1] !== index) list.push(index);
          } else this.byTrack.set(key, [index]);
        }
        return keys;
      });
      this.records = this.keys.map((keys) => keys.map((key) => (key === null ? undefined : tracks[key])));
      this.spheres = connections.map((pair) => {
        const out: Vec3[] = [];
        jointSpheres(pair, tracks, infra, out);
        return out;
      });
      this.flatten();
      return this.points;
    }
    // Many tracks changed: only the joints whose records did are posed again.
    const touched = new Set<number>();
    for (let index = 0; index < this.keys.length; index += 1) {
      const keys = this.keys[index];
      const records = this.records[index];
      for (let i = 0; i < keys.length; i += 1) {
        const key = keys[i];
        if (key !== null && tracks[key] !== records[i]) {
          touched.add(index);
          break;
        }
      }
    }
    return this.pose(touched, connections, tracks, infra);
  }

  /** Poses the joints at `touched` again; the points move, or are laid out again when a joint's count of spheres changed. */
  private pose(touched: ReadonlySet<number>, connections: readonly unknown[], tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3[] {
    let moved = false;
    let resized = false;
    for (const index of touched) {
      this.records[index] = this.keys[index].map((key) => (key === null ? undefined : tracks[key]));
      const out: Vec3[] = [];
      jointSpheres(connections[index], tracks, infra, out);
      const was = this.spheres[index];
      if (out.length !== was.length) resized = true;
      // A sphere posed again where it stood keeps its point: a push that moves no joint gives the last list.
      else for (let i = 0; i < out.length; i += 1) if (out[i] !== was[i] && out[i].x === was[i].x && out[i].y === was[i].y && out[i].z === was[i].z) out[i] = was[i];
      if (out.length !== was.length || out.some((p, i) => p !== was[i])) moved = true;
      this.spheres[index] = out;
    }
    if (resized) this.flatten();
    else if (moved) {
      // The same number of spheres for each joint: a copy with the moved ones put in.
      const before = this.points;
      const points = before.slice();
      const indices: number[] = [];
      for (const index of touched) {
        this.spheres[index].forEach((p, i) => {
          const at = this.starts[index] + i;
          if (p !== before[at]) indices.push(at);
          points[at] = p;
        });
      }
      pointMoves.set(points, { from: before, indices });
      this.points = points;
    }
    return this.points;
  }

  private flatten(): void {
    this.points = [];
    this.starts = this.spheres.map((list) => {
      const start = this.points.length;
      for (const p of list) this.points.push(p);
      return start;
    });
  }
}

/**
 * Of a list of points a JointLayout made by moving some points of its last
 * list: that list, and where the points that moved stand (each once). The
 * markers' matrices written for `from` are brought up to it by rewriting
 * those alone.
 */
export const pointMoves = new WeakMap<readonly Vec3[], { from: readonly Vec3[]; indices: readonly number[] }>();

/** Writes the matrix of the marker at `points[i]` unless it is there already (or `all`); true when written. */
function writeMarker(matrices: Float32Array, points: readonly Vec3[], i: number, radius: number, lift: number, all: boolean): boolean {
  const p = points[i];
  const o = i * 16;
  const z = p.z + lift;
  if (!all && matrices[o + 12] === Math.fround(p.x) && matrices[o + 13] === Math.fround(p.y) && matrices[o + 14] === Math.fround(z)) return false;
  matrices.fill(0, o, o + 16);
  matrices[o] = radius;
  matrices[o + 5] = radius;
  matrices[o + 10] = radius;
  matrices[o + 12] = p.x;
  matrices[o + 13] = p.y;
  matrices[o + 14] = z;
  matrices[o + 15] = 1;
  return true;
}

/**
 * Writes the matrices of the markers at `indices` of `points` (a uniform
 * scale of `radius`, lifted by `lift`) where they differ from what
 * `matrices` holds; the indices written, in the order given.
 */
export function writeMarkersAt(matrices: Float32Array, points: readonly Vec3[], indices: readonly number[], radius: number, lift: number): number[] {
  const written: number[] = [];
  for (const i of indices) if (writeMarker(matrices, points, i, radius, lift, false)) written.push(i);
  return written;
}

/**
 * Writes the instance matrices of markers at `points` (a uniform scale of
 * `radius`, lifted by `lift`) into `matrices`. With `all` every matrix is
 * written; otherwise `matrices` already holds markers of this radius and lift
 * for as many points, and only those whose place differs are written. Returns
 * the first and one past the last marker written, or null when none was.
 */
export function writeMarkerMatrices(
  matrices: Float32Array,
  points: readonly Vec3[],
  radius: number,
  lift: number,
  all: boolean,
): [number, number] | null {
  let first = -1;
  let last = -1;
  for (let i = 0; i < points.length; i += 1) {
    if (!writeMarker(matrices, points, i, radius, lift, all)) continue;
    if (first < 0) first = i;
    last = i;
  }
  return first < 0 ? null : [first, last + 1];
}

/** Every port a connectivity issue names (its port and the one it suggests), once each, where it stands. */
export function faultyPorts(issues: unknown, tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3[] {
  const out: Vec3[] = [];
  const seen = new Set<string>();
  for (const value of Array.isArray(issues) ? issues : []) {
    const issue = value as { track_id?: unknown; port_id?: unknown; suggested_port_id?: unknown };
    if (typeof issue?.track_id !== 'number') continue;
    for (const port of [issue.port_id, issue.suggested_port_id]) {
      if (typeof port !== 'number' || seen.has(`${issue.track_id}:${port}`)) continue;
      seen.add(`${issue.track_id}:${port}`);
      const world = portWorld({ track: issue.track_id, port }, tracks, infra);
      if (world) out.push(world);
    }
  }
  return out;
}

const NO_MARKS: Vec3[] = [];

export interface KeptJointMarks {
  /** The joints' spheres (none outside Edit mode): the same array while none moved. */
  joints(connections: readonly unknown[] | undefined, tracks: Record<string, TrackInstance>, infra: Catalogue, edit: boolean): Vec3[];
  /** `faultyPorts`, the same array while they stand where they did. */
  faulty(issues: unknown, tracks: Record<string, TrackInstance>, infra: Catalogue): Vec3[];
}

/**
 * The joints' markers as read in a selector of the mirror: a push that moves
 * no marker gives the arrays of the last push, and renders no markers.
 */
export function keptJointMarks(): KeptJointMarks {
  const layout = new JointLayout();
  let lastFaulty: { issues: unknown; tracks: Record<string, TrackInstance>; shapes: object; points: Vec3[] } | null = null;
  return {
    joints: (connections, tracks, infra, edit) => (edit ? layout.update(connections ?? NO_MARKS, tracks, infra) : NO_MARKS),
    faulty: (issues, tracks, infra) => {
      const shapes = shapeKey(infra);
      if (lastFaulty && lastFaulty.issues === issues && lastFaulty.tracks === tracks && lastFaulty.shapes === shapes) return lastFaulty.points;
      const next = faultyPorts(issues, tracks, infra);
      const was = lastFaulty?.points;
      const same = was !== undefined && was.length === next.length && next.every((p, i) => p.x === was[i].x && p.y === was[i].y && p.z === was[i].z);
      lastFaulty = { issues, tracks, shapes, points: same ? was : next.length === 0 ? NO_MARKS : next };
      return lastFaulty.points;
    },
  };
}
