// The track plan to print, in world millimetres, built once from the mirror:
// each track's paths as polylines, its ports, its label point, its gauge, its
// addresses and its steepest grade; the blocks, the sensors' covered stretches,
// the baseboard outline and the track ends whose coordinates are printed.

import type { SensorAddress, TrackInstance } from '../../bridge/types';
import { drawnPortPose, drawnTrack, pathAtPort, type DrawnTrack } from '../../scene/drawnTracks';
import { sensorStripRange } from '../../scene/geometry/overlays';
import { portAltitudes, toWorld, type TrackPathCurve } from '../../scene/geometry/track';
import { isSensorSegment } from '../../scene/strips';
import { fromScene, trackProfile } from '../../scene/units';
import type { CatalogueView } from '../../stores/catalogue';
import { readBoard } from '../baseboardCheck';
import { gradeLeaving } from '../layoutChecks';
import { touches, type Level } from '../levels';
import type { Bounds } from './planning';

/** Paths are sampled every this many millimetres of their length. */
export const SAMPLE_STEP_MM = 3;
/** Track ends closer than this to one kept already are dropped. */
export const END_TOLERANCE_MM = 0.5;

export interface PlanPoint {
  x: number;
  y: number;
}

/** A point with the direction of the track there (radians, anticlockwise from +x). */
export interface PlanPose extends PlanPoint {
  heading: number;
}

export interface PlanPort extends PlanPose {
  altitude: number;
}

export interface PlanTrack {
  id: number;
  reference: string;
  polylines: PlanPoint[][];
  ports: PlanPort[];
  label: PlanPose | null;
  gauge: number;
  turnout: boolean;
  /** Has actuators, or is a turnout: its addresses are printed (or their absence marked). */
  equipped: boolean;
  addresses: number[];
  /** The steepest grade of its paths, as a fraction (0.02 is 2 %). */
  grade: number;
  /** Kept, dimmed, as a track of another level than the one chosen. */
  otherLevel: boolean;
  box: Bounds;
}

export interface PlanBlock {
  id: number;
  name: string;
  label: PlanPose | null;
  polylines: PlanPoint[][];
  gauge: number;
  limits: PlanPose[];
  box: Bounds;
}

export interface PlanSensor {
  id: number;
  polylines: PlanPoint[][];
  label: PlanPose | null;
  gauge: number;
  address: SensorAddress | null;
  box: Bounds;
}

export interface PlanEnd extends PlanPoint {
  /** Relative to the plan's lower-left corner. */
  dx: number;
  dy: number;
}

export interface Plan {
  tracks: PlanTrack[];
  blocks: PlanBlock[];
  sensors: PlanSensor[];
  baseboard: PlanPoint[] | null;
  ends: PlanEnd[];
  /** The bounds of the tracks printed; null without any. */
  bounds: Bounds | null;
  /** Every track's sampled paths, for telling empty sheets. */
  lines: PlanPoint[][];
}

export interface PlanInputs {
  tracks: Record<string, unknown>;
  infra: CatalogueView;
  blocks: Record<string, unknown>;
  trackToBlock: Record<string, number>;
  sensors: Record<string, unknown>;
  sensorSegments: Record<string, unknown>;
  baseboard: unknown;
  projectScale: string | null | undefined;
}

export interface LevelChoice {
  level: Level | null;
  others: 'dim' | 'hide';
}

const emptyBox = (): Bounds => ({ minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity });

function grow(box: Bounds, points: readonly PlanPoint[]): void {
  for (const p of points) {
    if (p.x < box.minX) box.minX = p.x;
    if (p.x > box.maxX) box.maxX = p.x;
    if (p.y < box.minY) box.minY = p.y;
    if (p.y > box.maxY) box.maxY = p.y;
  }
}

const worldOf = (track: TrackInstance) => (p: { x: number; y: number; z: number; heading?: number }) => {
  const w = toWorld({ x: p.x, y: p.y, z: p.z, heading: p.heading ?? 0 }, track);
  return { x: fromScene(w.x), y: fromScene(w.y), heading: w.heading };
};

/** A stretch of a drawn path (fractions of its drawn length) as a polyline: a point every 3 mm, at least 2 segments. */
export function samplePath(track: TrackInstance, curve: TrackPathCurve, from = 0, to = 1): PlanPoint[] {
  const lengthMm = fromScene(curve.length) * (to - from);
  const segments = Math.max(2, Math.ceil(lengthMm / SAMPLE_STEP_MM));
  // The track's placement once for all its points: a large plan has hundreds of thousands.
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const points: PlanPoint[] = new Array(segments + 1);
  // The plan point alone: the drawn curve's altitude is not printed.
  const at = curve.base.walker();
  const p = { x: 0, y: 0 };
  for (let i = 0; i <= segments; i++) {
    at(curve.baseFraction(from + ((to - from) * i) / segments), p);
    points[i] = { x: track.position.x + fromScene(p.x * c - p.y * s), y: track.position.y + fromScene(p.x * s + p.y * c) };
  }
  return points;
}

/** The middle of a stretch of a path, with the path's direction there. */
function middleOf(track: TrackInstance, curve: TrackPathCurve, from = 0, to = 1): PlanPose {
  const v = (from + to) / 2;
  const p = curve.pointAt(v);
  const t = curve.tangentAt(v);
  const r = (track.rotation * Math.PI) / 180;
  const w = worldOf(track)(p);
  return { x: w.x, y: w.y, heading: Math.atan2(t.y, t.x) + r };
}

function portsOf(drawn: DrawnTrack, infra: CatalogueView): PlanPort[] {
  const place = worldOf(drawn.track);
  const ports: PlanPort[] = [];
  for (const port of drawn.ports) {
    const pose = drawnPortPose(drawn, port.id, infra.ports);
    if (!pose) continue;
    const w = place(pose);
    ports.push({ x: w.x, y: w.y, heading: w.heading, altitude: drawn.shape.portAltitudes[port.id] ?? 0 });
  }
  return ports;
}

/** The addresses of a track's actuators, in ascending actuator id. */
function actuatorsOf(actuators: Record<string, unknown>): Map<number, { id: number; address: number }[]> {
  const byTrack = new Map<number, { id: number; address: number }[]>();
  for (const value of Object.values(actuators)) {
    const actuator = value as { id?: unknown; track_id?: unknown; address?: unknown } | null;
    if (!actuator || typeof actuator.track_id !== 'number' || typeof actuator.id !== 'number') continue;
    const list = byTrack.get(actuator.track_id) ?? [];
    list.push({ id: actuator.id, address: typeof actuator.address === 'number' ? actuator.address : 0 });
    byTrack.set(actuator.track_id, list);
  }
  for (const list of byTrack.values()) list.sort((a, b) => a.id - b.id);
  return byTrack;
}

function steepestGrade(drawn: DrawnTrack): number {
  let steepest = 0;
  for (const port of drawn.ports) {
    const grade = gradeLeaving(drawn, port.id);
    if (grade !== null && Math.abs(grade) > steepest) steepest = Math.abs(grade);
  }
  return steepest;
}

const gaugeOf = (drawn: DrawnTrack, projectScale: string | null | undefined) =>
  fromScene(trackProfile(drawn.definition.scale, (projectScale ?? null) as never).gauge);

/** The plan of the tracks on the chosen level (all levels when none is chosen). */
export function buildPlan(inputs: PlanInputs, choice: LevelChoice): Plan {
  const { infra } = inputs;
  const addresses = actuatorsOf(infra.actuators);
  const tracks: PlanTrack[] = [];
  const drawnById = new Map<number, DrawnTrack>();
  const linesById = new Map<number, PlanPoint[][]>();
  const bounds = emptyBox();
  for (const value of Object.values(inputs.tracks)) {
    const track = value as TrackInstance;
    const drawn = track && typeof track.id === 'number' ? drawnTrack(track, infra) : null;
    if (!drawn) continue;
    let otherLevel = false;
    if (choice.level && !touches(portAltitudes(drawn.shape, drawn.definition.ports), choice.level.altitude)) {
      if (choice.others === 'hide') continue;
      otherLevel = true;
    }
    const polylines = [...drawn.drawn.values()].map((entry) => samplePath(track, entry.curve));
    const box = emptyBox();
    for (const line of polylines) grow(box, line);
    if (polylines.length === 0) continue;
    grow(bounds, [
      { x: box.minX, y: box.minY },
      { x: box.maxX, y: box.maxY },
    ]);
    const first = drawn.drawn.values().next().value;
    const actuators = addresses.get(track.id) ?? [];
    const turnout = drawn.definition.track_type === 'Turnout';
    tracks.push({
      id: track.id,
      reference: drawn.definition.reference,
      polylines,
      ports: portsOf(drawn, infra),
      label: first ? middleOf(track, first.curve) : null,
      gauge: gaugeOf(drawn, inputs.projectScale),
      turnout,
      equipped: turnout || actuators.length > 0,
      addresses: actuators.map((actuator) => actuator.address),
      grade: steepestGrade(drawn),
      otherLevel,
      box,
    });
    if (!otherLevel) {
      drawnById.set(track.id, drawn);
      linesById.set(track.id, polylines);
    }
  }
  tracks.sort((a, b) => a.id - b.id);

  const tracksOfBlock = new Map<number, number[]>();
  for (const [trackId, blockId] of Object.entries(inputs.trackToBlock)) {
    const list = tracksOfBlock.get(blockId);
    if (list) list.push(Number(trackId));
    else tracksOfBlock.set(blockId, [Number(trackId)]);
  }
  const blocks: PlanBlock[] = [];
  for (const value of Object.values(inputs.blocks)) {
    const block = value as { id?: number; name?: string; from?: { track: number; port: number }; to?: { track: number; port: number } } | null;
    if (!block || typeof block.id !== 'number' || !block.from) continue;
    const start = drawnById.get(block.from.track);
    if (!start) continue;
    const polylines: PlanPoint[][] = [];
    let gauge = 0;
    for (const trackId of tracksOfBlock.get(block.id) ?? []) {
      const drawn = drawnById.get(trackId);
      if (!drawn) continue;
      gauge = Math.max(gauge, gaugeOf(drawn, inputs.projectScale));
      polylines.push(...(linesById.get(trackId) ?? []));
    }
    const through = pathAtPort(start, block.from.port);
    const limits: PlanPose[] = [];
    for (const end of [block.from, block.to]) {
      const drawn = end && drawnById.get(end.track);
      const pose = drawn && drawnPortPose(drawn, end.port, infra.ports);
      if (drawn && pose) limits.push(worldOf(drawn.track)(pose));
    }
    const box = emptyBox();
    for (const line of polylines) grow(box, line);
    grow(box, limits);
    blocks.push({
      id: block.id,
      name: block.name ?? '',
      label: through ? middleOf(start.track, through.curve) : null,
      polylines,
      gauge: gauge || gaugeOf(start, inputs.projectScale),
      limits,
      box,
    });
  }
  blocks.sort((a, b) => a.id - b.id);

  const sensors: PlanSensor[] = [];
  for (const [id, value] of Object.entries(inputs.sensorSegments)) {
    const sensor = inputs.sensors[id] as { id?: number; address?: SensorAddress } | undefined;
    if (!Array.isArray(value)) continue;
    const polylines: PlanPoint[][] = [];
    let label: PlanPose | null = null;
    let gauge = 0;
    for (const segment of value) {
      if (!isSensorSegment(segment)) continue;
      const [trackId, pathId, from, to] = segment;
      const drawn = drawnById.get(trackId);
      const path = drawn?.drawn.get(pathId);
      if (!drawn || !path) continue;
      const lengthMm = fromScene(path.curve.length);
      const range = sensorStripRange(from, to, lengthMm);
      // A stretch shorter than a millionth of its path covers nothing.
      if (!range || range[1] - range[0] < 1e-6) continue;
      polylines.push(samplePath(drawn.track, path.curve, range[0], range[1]));
      label ??= middleOf(drawn.track, path.curve, range[0], range[1]);
      gauge = Math.max(gauge, gaugeOf(drawn, inputs.projectScale));
    }
    if (polylines.length === 0) continue;
    const box = emptyBox();
    for (const line of polylines) grow(box, line);
    sensors.push({ id: sensor?.id ?? Number(id), polylines, label, gauge, address: sensor?.address ?? null, box });
  }
  sensors.sort((a, b) => a.id - b.id);

  const board = readBoard(inputs.baseboard);
  const hasTracks = Number.isFinite(bounds.minX);
  const ends: PlanEnd[] = [];
  if (hasTracks) {
    // Kept ends by cell of the tolerance's size: a close one lies in a neighbouring cell.
    // Cells are numbered row by row over the plan's bounds (two cells of margin each side).
    const cells = new Map<number, PlanEnd[]>();
    const across = Math.ceil((bounds.maxX - bounds.minX) / END_TOLERANCE_MM) + 4;
    const tolerance2 = END_TOLERANCE_MM * END_TOLERANCE_MM;
    for (const track of tracks) {
      if (track.otherLevel) continue;
      for (const port of track.ports) {
        const cx = Math.floor((port.x - bounds.minX) / END_TOLERANCE_MM) + 2;
        const cy = Math.floor((port.y - bounds.minY) / END_TOLERANCE_MM) + 2;
        let near = false;
        for (let j = -1; j <= 1 && !near; j++) {
          for (let i = -1; i <= 1 && !near; i++) {
            const kept = cells.get((cy + j) * across + cx + i);
            if (!kept) continue;
            for (const end of kept) {
              const dx = end.x - port.x;
              const dy = end.y - port.y;
              if (dx * dx + dy * dy < tolerance2) {
                near = true;
                break;
              }
            }
          }
        }
        if (near) continue;
        const end = { x: port.x, y: port.y, dx: port.x - bounds.minX, dy: port.y - bounds.minY };
        ends.push(end);
        const key = cy * across + cx;
        const kept = cells.get(key);
        if (kept) kept.push(end);
        else cells.set(key, [end]);
      }
    }
  }
  return {
    tracks,
    blocks,
    sensors,
    baseboard: board ? board.outline.map((p) => ({ x: p.x, y: p.y })) : null,
    ends,
    bounds: hasTracks ? bounds : null,
    lines: tracks.flatMap((track) => track.polylines),
  };
}
