// The drawn shape of one path of a placed track: its plan curve (catalogue or
// flexible), the altitude ramp between its ports, the trims at its ends, and
// the poses of its ports. Everything is in the piece's own frame and in scene
// units until `toWorld` places it.

import type { DefinitionPath, DefinitionPort, FlexNode, TrackInstance } from '../../bridge/types';
import { toScene } from '../units';
import { catalogueCurve, flexibleCurve, type PlanCurve, type Vec2, type Vec3 } from './curve';

/** The parts of a placed track that shape it (mm and degrees, as the back end sends them). */
export interface TrackShape {
  activePathId: number;
  flexNodes: FlexNode[] | null;
  flexLength: number | null;
  portOffsets: Record<string, number>;
  portAltitudes: Record<string, number>;
  realLength: number | null;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function numberMap(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (value === null || typeof value !== 'object') return out;
  for (const [key, entry] of Object.entries(value)) if (finite(entry)) out[key] = entry;
  return out;
}

function point(value: unknown): Vec2 | null {
  if (value === null || typeof value !== 'object') return null;
  const { x, y } = value as Record<string, unknown>;
  return finite(x) && finite(y) ? { x, y } : null;
}

/** Reads what shapes a track from its mirrored record; what is unreadable counts as absent. */
export function trackShape(track: TrackInstance): TrackShape {
  let flexNodes: FlexNode[] | null = null;
  let flexLength: number | null = null;
  const flex = track.flexible_data as { path?: unknown; length?: unknown } | null | undefined;
  if (flex && Array.isArray(flex.path)) {
    const nodes: FlexNode[] = [];
    for (const raw of flex.path) {
      const position = point((raw as Record<string, unknown>)?.position);
      if (!position) {
        nodes.length = 0;
        break;
      }
      const record = raw as Record<string, unknown>;
      nodes.push({ position, left_handle: point(record.left_handle), right_handle: point(record.right_handle) });
    }
    if (nodes.length >= 2) {
      flexNodes = nodes;
      flexLength = finite(flex.length) ? flex.length : null;
    }
  }
  return {
    activePathId: track.active_path_id,
    flexNodes,
    flexLength,
    portOffsets: numberMap(track.port_offsets),
    portAltitudes: numberMap(track.port_altitudes),
    realLength: finite(track.real_length) ? track.real_length : null,
  };
}

const sceneFrame = (port: DefinitionPort) => ({
  position: { x: toScene(port.position.x), y: toScene(port.position.y) },
  rotation: port.rotation,
});

/** The untrimmed plan curve of a path: the flexible chain on a flexible track's active path, else the catalogue's. */
export function basePathCurve(
  shape: TrackShape,
  path: DefinitionPath,
  from: DefinitionPort,
  to: DefinitionPort,
): PlanCurve | null {
  const a = sceneFrame(from);
  const b = sceneFrame(to);
  if (!(Math.hypot(b.position.x - a.position.x, b.position.y - a.position.y) >= 0.01)) return null;
  if (shape.flexNodes && path.id === shape.activePathId) {
    return flexibleCurve(
      shape.flexNodes.map((node) => ({
        position: scenePoint(node.position),
        left_handle: node.left_handle ? scenePoint(node.left_handle) : null,
        right_handle: node.right_handle ? scenePoint(node.right_handle) : null,
      })),
    );
  }
  return pieceCurve(from, to);
}

// A catalogue path's curve depends on its two ports alone, and a layout lays
// the same pieces again and again: one curve (and its arc-length table) per
// pair of ports of the catalogue, shared by every track of that piece. A new
// catalogue brings new port records, and so curves of its own.
const pieceCurves = new WeakMap<DefinitionPort, WeakMap<DefinitionPort, PlanCurve | null>>();

function pieceCurve(from: DefinitionPort, to: DefinitionPort): PlanCurve | null {
  let byEnd = pieceCurves.get(from);
  if (!byEnd) pieceCurves.set(from, (byEnd = new WeakMap()));
  let curve = byEnd.get(to);
  if (curve === undefined) {
    curve = catalogueCurve(sceneFrame(from), sceneFrame(to));
    byEnd.set(to, curve);
  }
  return curve;
}

const scenePoint = (p: Vec2): Vec2 => ({ x: toScene(p.x), y: toScene(p.y) });

/**
 * The fractions of the untrimmed curve at which the ramp starts and ends: the
 * port offsets taken off each end.
 */
export function rampBounds(length: number, fromOffset: number, toOffset: number): [number, number] {
  if (!(length > 0)) return [0, 1];
  return [fromOffset / length, 1 - toOffset / length];
}

/** Altitude (any unit) at fraction u: flat outside [u1, u2], linear inside. */
export function altitudeAt(u: number, u1: number, u2: number, fromAltitude: number, toAltitude: number): number {
  if (u <= u1) return fromAltitude;
  if (u >= u2 || u2 <= u1) return toAltitude;
  return fromAltitude + ((toAltitude - fromAltitude) * (u - u1)) / (u2 - u1);
}

/**
 * The part of the curve that is drawn when a port is trimmed: [u1, u2], or the
 * whole curve when no offset is positive or the trims leave nothing sensible.
 */
export function trimBounds(length: number, fromOffset: number, toOffset: number): [number, number] {
  if (!(fromOffset > 0 || toOffset > 0)) return [0, 1];
  const [u1, u2] = rampBounds(length, fromOffset, toOffset);
  return u1 < 0.999 && u2 > 0.001 && u1 < u2 ? [u1, u2] : [0, 1];
}

/** A path as drawn: trimmed, with altitudes; fractions v run over the drawn part. */
export class TrackPathCurve {
  readonly base: PlanCurve;
  readonly start: number;
  readonly end: number;
  /** Drawn length in scene units (plan). */
  readonly length: number;
  private readonly ramp: [number, number];
  private readonly fromZ: number;
  private readonly toZ: number;

  constructor(base: PlanCurve, offsets: [number, number], altitudes: [number, number]) {
    this.base = base;
    const fromOffset = toScene(offsets[0]);
    const toOffset = toScene(offsets[1]);
    this.ramp = rampBounds(base.length, fromOffset, toOffset);
    [this.start, this.end] = trimBounds(base.length, fromOffset, toOffset);
    this.length = base.length * (this.end - this.start);
    this.fromZ = toScene(altitudes[0]);
    this.toZ = toScene(altitudes[1]);
  }

  /**
   * Its base curve's place and altitudes in one string: two paths on the same
   * base curve with the same signature are drawn alike point for point.
   */
  get signature(): string {
    return `${this.start},${this.end},${this.ramp[0]},${this.ramp[1]},${this.fromZ},${this.toZ}`;
  }

  /** Fraction of the untrimmed curve for a fraction of the drawn part. */
  baseFraction(v: number): number {
    return this.start + (this.end - this.start) * Math.min(1, Math.max(0, v));
  }

  pointAt(v: number): Vec3 {
    const u = this.baseFraction(v);
    const p = this.base.pointAt(u);
    return { x: p.x, y: p.y, z: altitudeAt(u, this.ramp[0], this.ramp[1], this.fromZ, this.toZ) };
  }

  /**
   * Points (with their altitude) and the plan's unit direction of travel at
   * fractions of the drawn part that never go back, as `pointAt` and
   * `tangentAt` give them.
   */
  sampler(): (v: number, point: Vec3, direction: Vec2) => void {
    const walk = this.base.sampler();
    const [u1, u2] = this.ramp;
    return (v, point, direction) => {
      const u = this.baseFraction(v);
      walk(u, point, direction);
      point.z = altitudeAt(u, u1, u2, this.fromZ, this.toZ);
    };
  }

  /**
   * One straight line at one grade over the drawn part: points between its
   * ends add nothing to what is laid along it.
   */
  get straight(): boolean {
    const segments = this.base.segments;
    if (segments.length !== 1 || segments[0].kind !== 'line') return false;
    const [u1, u2] = this.ramp;
    return this.fromZ === this.toZ || (u1 < u2 && u1 <= this.start && u2 >= this.end);
  }

  /** Unit tangent, climbing with the ramp. */
  tangentAt(v: number): Vec3 {
    const u = this.baseFraction(v);
    const t = this.base.tangentAt(u);
    const [u1, u2] = this.ramp;
    const slope = u > u1 && u < u2 && u2 > u1 ? (this.toZ - this.fromZ) / ((u2 - u1) * this.base.length) : 0;
    const n = Math.hypot(1, slope);
    return { x: t.x / n, y: t.y / n, z: slope / n };
  }
}

// At most this many things are kept per base curve and kind: a track dragged
// up and down passes through altitudes that will not come again.
const KEPT_PER_CURVE = 16;
const keptByCurve = new WeakMap<PlanCurve, Map<string, unknown>>();

/**
 * What is made from a drawn path in its piece's own frame (sleepers, rails,
 * picking samples) depends on its base curve, trims and altitudes alone: the
 * tracks of one piece laid alike, most of a layout, share it. `key` names the
 * kind and anything else it depends on; what is kept is shared, so it is read
 * and never written.
 */
export function keptForCurve<T>(curve: TrackPathCurve, key: string, make: () => T): T {
  let known = keptByCurve.get(curve.base);
  if (!known) keptByCurve.set(curve.base, (known = new Map()));
  const full = `${key}|${curve.signature}`;
  if (known.has(full)) return known.get(full) as T;
  if (known.size >= KEPT_PER_CURVE) known.clear();
  const made = make();
  known.set(full, made);
  return made;
}

/** A path of a placed track as drawn, or null when it has no curve. */
export function trackPathCurve(
  shape: TrackShape,
  path: DefinitionPath,
  from: DefinitionPort,
  to: DefinitionPort,
): TrackPathCurve | null {
  const base = basePathCurve(shape, path, from, to);
  if (!base || !(base.length > 0)) return null;
  const offset = (port: number) => shape.portOffsets[port] ?? 0;
  const altitude = (port: number) => shape.portAltitudes[port] ?? 0;
  return new TrackPathCurve(base, [offset(from.id), offset(to.id)], [altitude(from.id), altitude(to.id)]);
}

export interface Pose {
  x: number;
  y: number;
  z: number;
  /** Radians, anticlockwise from +x. */
  heading: number;
}

/**
 * Where a port of a placed piece stands and which way it points out of the
 * piece, in the piece frame (scene units): on the path that starts or ends at
 * it, moved inward by its trim. `paths` are the piece's paths; `baseOf` hands
 * out their untrimmed curves when they are at hand.
 */
export function portPose(
  shape: TrackShape,
  portId: number,
  paths: readonly DefinitionPath[],
  ports: Record<string, DefinitionPort>,
  baseOf?: (path: DefinitionPath) => PlanCurve | null,
): Pose | null {
  const port = ports[portId];
  if (!port) return null;
  const z = toScene(shape.portAltitudes[portId] ?? 0);
  const path = paths.find((p) => p.from_port === portId || p.to_port === portId);
  const from = path && ports[path.from_port];
  const to = path && ports[path.to_port];
  const base = path && from && to ? (baseOf ? baseOf(path) : basePathCurve(shape, path, from, to)) : null;
  if (!path || !base || !(base.length > 0)) {
    const pose = { x: toScene(port.position.x), y: toScene(port.position.y), z, heading: (port.rotation * Math.PI) / 180 };
    return finitePose(pose) ? pose : null;
  }
  const isFrom = path.from_port === portId;
  const inward = Math.min(1, Math.max(0, toScene(shape.portOffsets[portId] ?? 0) / base.length));
  const u = isFrom ? inward : 1 - inward;
  const p = base.pointAt(u);
  let t = base.tangentAt(u);
  if (isFrom) t = { x: -t.x, y: -t.y };
  const pose = { x: p.x, y: p.y, z, heading: Math.atan2(t.y, t.x) };
  return finitePose(pose) ? pose : null;
}

export const finitePose = (pose: Pose): boolean =>
  Number.isFinite(pose.x) && Number.isFinite(pose.y) && Number.isFinite(pose.z) && Number.isFinite(pose.heading);

/** A piece-frame pose placed by the track (position in mm, rotation in degrees). */
export function toWorld(pose: Pose, track: Pick<TrackInstance, 'position' | 'rotation'>): Pose {
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return {
    x: toScene(track.position.x) + pose.x * c - pose.y * s,
    y: toScene(track.position.y) + pose.x * s + pose.y * c,
    z: pose.z,
    heading: pose.heading + r,
  };
}

/** The altitudes of all of a piece's ports on this track (mm; 0 where none is set), for level membership. */
export function portAltitudes(shape: TrackShape, portIds: readonly number[]): number[] {
  return portIds.map((id) => shape.portAltitudes[id] ?? 0);
}

/** Height of a track's tag above its path. */
export const LABEL_LIFT = 0.05;

/**
 * Where a track's tag and signs hang (piece frame): above the middle of its
 * first drawable path, else at the centroid of its ports; null without either.
 */
export function labelPoint(firstCurve: TrackPathCurve | null, ports: readonly DefinitionPort[]): Vec3 | null {
  if (firstCurve) {
    const p = firstCurve.pointAt(0.5);
    return { x: p.x, y: p.y, z: p.z + LABEL_LIFT };
  }
  const usable = ports.filter((p) => Number.isFinite(p.position.x) && Number.isFinite(p.position.y));
  if (usable.length === 0) return null;
  const x = usable.reduce((sum, p) => sum + p.position.x, 0) / usable.length;
  const y = usable.reduce((sum, p) => sum + p.position.y, 0) / usable.length;
  return { x: toScene(x), y: toScene(y), z: LABEL_LIFT };
}

/** A port's tag: 10 mm back into the piece along the port heading and 4 mm to its left. */
export function portLabelPoint(pose: Pose): Vec3 {
  const c = Math.cos(pose.heading);
  const s = Math.sin(pose.heading);
  const back = toScene(10);
  const left = toScene(4);
  return { x: pose.x - c * back - s * left, y: pose.y - s * back + c * left, z: pose.z };
}
