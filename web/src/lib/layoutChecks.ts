// The layout checks: grades too steep, altitude steps and grade changes at
// joints, too little clearance between tracks at different heights, flexible
// curves tighter than the minimum radius, tracks off the baseboard or too near
// its edge; and the chains of tracks that carry a real length. Plain functions
// of the mirrored layout, in millimetres; nothing goes to the back end.

import type { PortReference, Scale, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { drawnTrack, shapeKey, type DrawnTrack } from '../scene/drawnTracks';
import { trackPolylines } from '../scene/picking/polylines';
import { changedKeys } from '../scene/trackDelta';
import { fromScene, HEIGHTS, trackProfile } from '../scene/units';
import { minRadiusMm } from '../tools/flex/radiusField';
import { tightestRadius } from '../tools/flex/shape';
import { boardIssue, type BoardOutline } from './baseboardCheck';

export interface Point3 {
  x: number;
  y: number;
  z: number;
}

export type LayoutIssue =
  | { kind: 'too_steep'; track: number; grade: number; at: Point3 }
  | { kind: 'step'; a: PortReference; b: PortReference; difference: number; at: Point3 }
  | { kind: 'grade_change'; a: PortReference; b: PortReference; change: number; at: Point3 }
  | { kind: 'clearance'; tracks: [number, number]; clearance: number; required: number; at: Point3 }
  | { kind: 'tight_curve'; track: number; radius: number; required: number; scale: string; at: Point3 }
  | { kind: 'off_baseboard'; track: number; overhang: number; at: Point3 }
  | { kind: 'edge_margin'; track: number; edge: number; corners: number; distance: number; required: number; at: Point3 };

export interface RealLengthChain {
  trackIds: number[];
  onScreen: number;
  real: number;
  scale: number;
  at: Point3;
  /** Unit vector in the plan. */
  side: { x: number; y: number };
}

export interface CheckLimits {
  max_grade?: number | null;
  max_grade_change?: number | null;
  min_flex_radius?: number | null;
  scale?: string | null;
}

export interface CheckInputs {
  tracks: Record<string, TrackInstance>;
  infra: Pick<CatalogueView, 'definitions' | 'paths' | 'ports' | 'connections'>;
  metadata: CheckLimits | null;
  board: BoardOutline | null;
}

export const STEP_TOLERANCE_MM = 0.5;
/** Height differences up to this are one level: no clearance to check. */
export const SAME_LEVEL_MM = 2;
export const CLEARANCE_MM: Record<string, number> = { HO: 80, N: 45, Z: 35 };
const DEFAULT_MAX_GRADE = 0.03;
const DEFAULT_MAX_GRADE_CHANGE = 0.015;
const CLEARANCE_STEP_MM = 10;

/** The tracks an issue is about. */
export function issueTracks(issue: LayoutIssue): number[] {
  switch (issue.kind) {
    case 'step':
    case 'grade_change':
      return issue.a.track === issue.b.track ? [issue.a.track] : [issue.a.track, issue.b.track];
    case 'clearance':
      return [...issue.tracks];
    default:
      return [issue.track];
  }
}

/** Kind, a colon and the issue's track ids ascending, joined by commas. */
export function issueKey(issue: LayoutIssue): string {
  return `${issue.kind}:${issueTracks(issue)
    .slice()
    .sort((a, b) => a - b)
    .join(',')}`;
}

/** Corner names A … Z, AA, AB …: bijective base 26 from index 0. */
export function cornerName(index: number): string {
  let n = Math.floor(index) + 1;
  let name = '';
  while (n > 0) {
    const digit = (n - 1) % 26;
    name = String.fromCharCode(65 + digit) + name;
    n = Math.floor((n - 1) / 26);
  }
  return name;
}

/** An edge named by its two corners, joined by an en dash. */
export function edgeName(edge: number, corners: number): string {
  return `${cornerName(edge)}\u2013${cornerName((edge + 1) % Math.max(1, corners))}`;
}

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

function limitsOf(metadata: CheckLimits | null) {
  return {
    maxGrade: finite(metadata?.max_grade) ? metadata!.max_grade! / 100 : DEFAULT_MAX_GRADE,
    maxChange: finite(metadata?.max_grade_change) ? metadata!.max_grade_change! / 100 : DEFAULT_MAX_GRADE_CHANGE,
  };
}

const sleeperMm = (scale: string | null | undefined, projectScale?: string | null) =>
  fromScene(trackProfile((scale ?? null) as Scale | null, (projectScale ?? null) as Scale | null).sleeperLength);

const altitudeOf = (drawn: DrawnTrack, port: number) => drawn.shape.portAltitudes[port] ?? 0;

/** The length a path's grade is taken over: the real length when set, else the usable length. */
export function gradeLength(drawn: DrawnTrack, pathIndex: number): number {
  if (drawn.shape.realLength !== null && drawn.shape.realLength > 0) return drawn.shape.realLength;
  return usableLength(drawn, pathIndex);
}

/** The flexible length or the catalogue length, less both port offsets. */
export function usableLength(drawn: DrawnTrack, pathIndex: number): number {
  const path = drawn.paths[pathIndex];
  if (!path) return 0;
  const base = drawn.shape.flexLength !== null && path.id === drawn.shape.activePathId ? drawn.shape.flexLength : path.length;
  const offsets = (drawn.shape.portOffsets[path.from_port] ?? 0) + (drawn.shape.portOffsets[path.to_port] ?? 0);
  return Math.max(0, base - offsets);
}

function pathGrade(drawn: DrawnTrack, pathIndex: number): number {
  const path = drawn.paths[pathIndex];
  const length = gradeLength(drawn, pathIndex);
  if (!(length > 1e-9)) return 0;
  return (altitudeOf(drawn, path.to_port) - altitudeOf(drawn, path.from_port)) / length;
}

/** The grade of a track leaving through a port (rising outward is positive); null when no path ends there. */
export function gradeLeaving(drawn: DrawnTrack, port: number): number | null {
  const through = (index: number) => drawn.paths[index].from_port === port || drawn.paths[index].to_port === port;
  let index = drawn.paths.findIndex((p, i) => p.id === drawn.track.active_path_id && through(i));
  if (index < 0) index = drawn.paths.findIndex((_p, i) => through(i));
  if (index < 0) return null;
  const grade = pathGrade(drawn, index);
  return drawn.paths[index].to_port === port ? grade : -grade;
}

function portPoint(drawn: DrawnTrack, port: number): Point3 | null {
  for (const path of drawn.paths) {
    const entry = drawn.drawn.get(path.id);
    if (!entry || (path.from_port !== port && path.to_port !== port)) continue;
    return worldMm(drawn.track, entry.curve.pointAt(path.from_port === port ? 0 : 1));
  }
  return null;
}

function worldMm(track: TrackInstance, local: { x: number; y: number; z: number }): Point3 {
  const r = (track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  const x = fromScene(local.x);
  const y = fromScene(local.y);
  return { x: track.position.x + x * c - y * s, y: track.position.y + x * s + y * c, z: fromScene(local.z) };
}

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

interface Prepared {
  drawn: DrawnTrack[];
  byId: Map<number, DrawnTrack>;
  joints: [PortReference, PortReference][];
}

function prepare(inputs: CheckInputs, catalogue: Catalogue = inputs.infra, known?: Prepared['joints']): Prepared {
  const drawn: DrawnTrack[] = [];
  const byId = new Map<number, DrawnTrack>();
  for (const track of Object.values(inputs.tracks)) {
    const d = drawnTrack(track, catalogue);
    if (!d) continue;
    drawn.push(d);
    byId.set(track.id, d);
  }
  return { drawn, byId, joints: known ?? jointsOf(inputs.infra.connections) };
}

function jointsOf(connections: CheckInputs['infra']['connections']): [PortReference, PortReference][] {
  // Each unordered pair of ends once (the mirror lists both directions): an
  // end as one number, the pairs seen by their lower end.
  const seen = new Map<number | string, (number | string)[]>();
  const endCode = (r: PortReference): number | string =>
    Number.isInteger(r.track) && Number.isInteger(r.port) && r.track >= 0 && r.port >= 0 && r.track < 2 ** 31 && r.port < 2 ** 21 ? r.track * 2 ** 21 + r.port : `${r.track}:${r.port}`;
  const joints: [PortReference, PortReference][] = [];
  for (const joint of connections) {
    const [a, b] = joint ?? [];
    if (!a || !b) continue;
    const one = endCode(a);
    const two = endCode(b);
    const before = typeof one === 'number' && typeof two === 'number' ? one < two : String(one) < String(two);
    const [low, high] = before ? [one, two] : [two, one];
    const list = seen.get(low);
    if (list?.includes(high)) continue;
    if (list) list.push(high);
    else seen.set(low, [high]);
    joints.push([a, b]);
  }
  return joints;
}

// --- elevation -----------------------------------------------------------------------------

interface PortFacts {
  z: number;
  /** The grade leaving the track through the port; null when no path ends there. */
  leaving: number | null;
  point: Point3 | null;
}

interface TrackFacts {
  /** The track's steepest path: its grade and middle; null without paths. */
  steepest: { grade: number; at: Point3 } | null;
  ports: Map<number, PortFacts>;
}

// What the elevation checks read of a track, kept with its drawn shape: a run
// after one track changed works out that track's grades and ports only.
const factsCache = new WeakMap<DrawnTrack, TrackFacts>();

function factsOf(d: DrawnTrack): TrackFacts {
  let facts = factsCache.get(d);
  if (facts) return facts;
  let steepest = -1;
  let grade = 0;
  d.paths.forEach((_path, index) => {
    const g = pathGrade(d, index);
    if (Math.abs(g) > Math.abs(grade) || steepest < 0) {
      grade = g;
      steepest = index;
    }
  });
  let at: Point3 | null = null;
  if (steepest >= 0) {
    const entry = d.drawn.get(d.paths[steepest].id);
    at = entry ? worldMm(d.track, entry.curve.pointAt(0.5)) : { x: d.track.position.x, y: d.track.position.y, z: 0 };
  }
  facts = { steepest: at ? { grade, at } : null, ports: new Map() };
  factsCache.set(d, facts);
  return facts;
}

function portFacts(d: DrawnTrack, port: number): PortFacts {
  const facts = factsOf(d);
  let known = facts.ports.get(port);
  if (!known) {
    known = { z: altitudeOf(d, port), leaving: gradeLeaving(d, port), point: portPoint(d, port) };
    facts.ports.set(port, known);
  }
  return known;
}

// Each track's steep grade and each joint's step or grade change, kept with
// what they were worked out from: a run after one track changed works out
// that track's and its joints' issues only (while the joint list lasts).
const steepCache = new WeakMap<DrawnTrack, { maxGrade: number; issue: LayoutIssue | null }>();
const jointCache = new WeakMap<object, { da: DrawnTrack; db: DrawnTrack; maxChange: number; issue: LayoutIssue | null }>();

function elevationIssues(p: Prepared, inputs: CheckInputs): LayoutIssue[] {
  const out: LayoutIssue[] = [];
  const { maxGrade, maxChange } = limitsOf(inputs.metadata);
  for (const d of p.drawn) {
    const issue = steepIssue(d, maxGrade);
    if (issue) out.push(issue);
  }
  for (const joint of p.joints) {
    const [a, b] = joint;
    const da = p.byId.get(a.track);
    const db = p.byId.get(b.track);
    if (!da || !db) continue;
    const issue = keptJointIssue(joint, da, db, maxChange);
    if (issue) out.push(issue);
  }
  return out;
}

function steepIssue(d: DrawnTrack, maxGrade: number): LayoutIssue | null {
  let known = steepCache.get(d);
  if (!known || known.maxGrade !== maxGrade) {
    const steepest = factsOf(d).steepest;
    const issue: LayoutIssue | null = steepest && Math.abs(steepest.grade) > maxGrade + 1e-6 ? { kind: 'too_steep', track: d.track.id, grade: steepest.grade, at: steepest.at } : null;
    steepCache.set(d, (known = { maxGrade, issue }));
  }
  return known.issue;
}

function keptJointIssue(joint: [PortReference, PortReference], da: DrawnTrack, db: DrawnTrack, maxChange: number): LayoutIssue | null {
  let known = jointCache.get(joint);
  if (!known || known.da !== da || known.db !== db || known.maxChange !== maxChange) {
    jointCache.set(joint, (known = { da, db, maxChange, issue: jointIssue(joint[0], joint[1], da, db, maxChange) }));
  }
  return known.issue;
}

function jointIssue(a: PortReference, b: PortReference, da: DrawnTrack, db: DrawnTrack, maxChange: number): LayoutIssue | null {
  const pa = portFacts(da, a.port);
  const pb = portFacts(db, b.port);
  const difference = Math.abs(pa.z - pb.z);
  const at = pa.point ?? { x: da.track.position.x, y: da.track.position.y, z: pa.z };
  if (difference > STEP_TOLERANCE_MM) return { kind: 'step', a, b, difference, at };
  if (pa.leaving === null || pb.leaving === null) return null;
  const change = Math.abs(pa.leaving + pb.leaving);
  return change > maxChange + 1e-6 ? { kind: 'grade_change', a, b, change, at } : null;
}

/** A track's clearance samples (mm) with their box in the plan and their height range. */
export interface Samples {
  xs: Float64Array;
  ys: Float64Array;
  zs: Float64Array;
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
  low: number;
  high: number;
}

const samplesCache = new WeakMap<object, WeakMap<TrackInstance, Samples>>();

/** A track's paths every 10 mm (every other sample of the 5 mm picking lines, and the last), mm; kept per track record. */
export function clearanceSamples(track: TrackInstance, infra: CheckInputs['infra']): Samples {
  // Kept per shaping parts of the catalogue, not per joint list or motors:
  // joining tracks or storing a motor keeps their samples.
  const shapes = shapeKey(infra);
  let byTrack = samplesCache.get(shapes);
  if (!byTrack) samplesCache.set(shapes, (byTrack = new WeakMap()));
  const known = byTrack.get(track);
  if (known) return known;
  const xs: number[] = [];
  const ys: number[] = [];
  const zs: number[] = [];
  const every = Math.max(1, Math.round(CLEARANCE_STEP_MM / 5));
  for (const path of trackPolylines(track, infra)?.paths ?? []) {
    const pts = path.points;
    const n = pts.length / 3;
    const push = (i: number) => {
      xs.push(fromScene(pts[i * 3]));
      ys.push(fromScene(pts[i * 3 + 1]));
      zs.push(fromScene(pts[i * 3 + 2] - HEIGHTS.RAIL_MAX));
    };
    for (let i = 0; i < n; i += every) push(i);
    if ((n - 1) % every !== 0) push(n - 1);
  }
  const samples: Samples = { xs: Float64Array.from(xs), ys: Float64Array.from(ys), zs: Float64Array.from(zs), minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity, low: Infinity, high: -Infinity };
  for (let i = 0; i < xs.length; i += 1) {
    samples.minX = Math.min(samples.minX, xs[i]);
    samples.maxX = Math.max(samples.maxX, xs[i]);
    samples.minY = Math.min(samples.minY, ys[i]);
    samples.maxY = Math.max(samples.maxY, ys[i]);
    samples.low = Math.min(samples.low, zs[i]);
    samples.high = Math.max(samples.high, zs[i]);
  }
  byTrack.set(track, samples);
  return samples;
}

const PAIR = 2 ** 26;

/** The pairs of different tracks joined somewhere, as lower id × PAIR + higher id. */
function joinedPairs(joints: Prepared['joints']): Set<number> {
  const joined = new Set<number>();
  for (const [a, b] of joints) joined.add(Math.min(a.track, b.track) * PAIR + Math.max(a.track, b.track));
  return joined;
}
const CELL_OFFSET = 2 ** 20;
const cellKey = (cx: number, cy: number) => (cx + CELL_OFFSET) * 2 ** 21 + (cy + CELL_OFFSET);

/** The clearance cell: the sleeper length of the project's scale, mm. */
export function clearanceCell(metadata: CheckLimits | null): number {
  return sleeperMm(metadata?.scale ?? 'HO');
}

interface ClearanceHit {
  t1: number;
  t2: number;
  dz: number;
  x: number;
  y: number;
  z: number;
  /** The issue shown for it, made once. */
  issue?: LayoutIssue;
}

let near = new Int32Array(64);

/**
 * The clearance between tracks t1 < t2 (unjoined, their boxes close and their
 * height ranges apart by a level): the smallest dz of two samples less than a
 * cell apart, taking t1's samples in order, then t2's, at the higher sample;
 * null when none is short of the clearance.
 */
function pairClearance(t1: number, t2: number, a: Samples, b: Samples, cell: number, required: number): ClearanceHit | null {
  const cell2 = cell * cell;
  // The second track's samples within reach of the first's box, in order.
  if (near.length < b.xs.length) near = new Int32Array(b.xs.length * 2);
  let count = 0;
  for (let j = 0; j < b.xs.length; j += 1) {
    const x = b.xs[j];
    const y = b.ys[j];
    if (x - a.maxX >= cell || a.minX - x >= cell || y - a.maxY >= cell || a.minY - y >= cell) continue;
    near[count] = j;
    count += 1;
  }
  if (count === 0) return null;
  let best = Infinity;
  let bi = -1;
  let bj = -1;
  for (let i = 0; i < a.xs.length; i += 1) {
    const xi = a.xs[i];
    const yi = a.ys[i];
    if (xi - b.maxX >= cell || b.minX - xi >= cell || yi - b.maxY >= cell || b.minY - yi >= cell) continue;
    const zi = a.zs[i];
    for (let q = 0; q < count; q += 1) {
      const j = near[q];
      const dz = Math.abs(zi - b.zs[j]);
      if (!(dz > SAME_LEVEL_MM && dz < required) || !(dz < best)) continue;
      const dx = xi - b.xs[j];
      const dy = yi - b.ys[j];
      if (dx * dx + dy * dy >= cell2) continue;
      best = dz;
      bi = i;
      bj = j;
    }
  }
  if (bi < 0) return null;
  const upper = a.zs[bi] > b.zs[bj];
  return { t1, t2, dz: best, x: upper ? a.xs[bi] : b.xs[bj], y: upper ? a.ys[bi] : b.ys[bj], z: upper ? a.zs[bi] : b.zs[bj] };
}

/** Whether two tracks' boxes and height ranges let them be short of the clearance at all. */
function mayClash(a: Samples, b: Samples, cell: number, required: number): boolean {
  if (Math.max(a.high - b.low, b.high - a.low) <= SAME_LEVEL_MM || Math.max(b.low - a.high, a.low - b.high) >= required) return false;
  return !(a.minX - b.maxX >= cell || b.minX - a.maxX >= cell || a.minY - b.maxY >= cell || b.minY - a.maxY >= cell);
}

/**
 * Pairs of tracks at different heights closer than the clearance of the scale:
 * for two samples of different, unjoined tracks less than a sleeper length
 * apart in the plan with 2 mm < dz < the clearance, each pair of tracks keeps
 * its smallest dz (the first found, taking the lower track id's samples in
 * order, then the other's) at the higher of the two samples. Ordered by the
 * pair's track ids.
 *
 * The tracks are hashed by their boxes (widened by half a sleeper length) in a
 * grid of coarse cells; a pair is looked at once, in the first cell both
 * boxes share, and only when its boxes come close enough and its height
 * ranges can differ by more than a level and less than the clearance. Its
 * samples are then compared where they lie within reach of the other track's
 * box.
 */
function clearanceIssues(p: Prepared, inputs: CheckInputs): LayoutIssue[] {
  const required = CLEARANCE_MM[inputs.metadata?.scale ?? 'HO'] ?? CLEARANCE_MM.HO;
  const cell = clearanceCell(inputs.metadata);
  const half = cell / 2;
  const entries: { id: number; s: Samples }[] = [];
  for (const d of p.drawn) {
    const s = clearanceSamples(d.track, inputs.infra);
    if (s.xs.length > 0) entries.push({ id: d.track.id, s });
  }
  entries.sort((a, b) => a.id - b.id);
  const joined = joinedPairs(p.joints);

  const size = Math.max(8 * cell, 200);
  const boxes = new Int32Array(entries.length * 2);
  const grid = new Map<number, { cx: number; cy: number; members: number[] }>();
  entries.forEach(({ s }, k) => {
    const cx0 = Math.floor((s.minX - half) / size);
    const cy0 = Math.floor((s.minY - half) / size);
    const cx1 = Math.floor((s.maxX + half) / size);
    const cy1 = Math.floor((s.maxY + half) / size);
    boxes[k * 2] = cx0;
    boxes[k * 2 + 1] = cy0;
    for (let cx = cx0; cx <= cx1; cx += 1) {
      for (let cy = cy0; cy <= cy1; cy += 1) {
        const key = cellKey(cx, cy);
        let bucket = grid.get(key);
        if (!bucket) grid.set(key, (bucket = { cx, cy, members: [] }));
        bucket.members.push(k);
      }
    }
  });

  const found: ClearanceHit[] = [];
  for (const { cx, cy, members } of grid.values()) {
    for (let m = 0; m < members.length; m += 1) {
      const ka = members[m];
      const a = entries[ka].s;
      for (let n = m + 1; n < members.length; n += 1) {
        const kb = members[n];
        // Once per pair: in the first cell both boxes share.
        if (Math.max(boxes[ka * 2], boxes[kb * 2]) !== cx || Math.max(boxes[ka * 2 + 1], boxes[kb * 2 + 1]) !== cy) continue;
        const b = entries[kb].s;
        if (!mayClash(a, b, cell, required)) continue;
        const t1 = entries[ka].id;
        const t2 = entries[kb].id;
        if (joined.has(t1 * PAIR + t2)) continue;
        const hit = pairClearance(t1, t2, a, b, cell, required);
        if (hit) found.push(hit);
      }
    }
  }
  found.sort((u, v) => u.t1 - v.t1 || u.t2 - v.t2);
  return found.map(({ t1, t2, dz, x, y, z }) => ({ kind: 'clearance', tracks: [t1, t2], clearance: dz, required, at: { x, y, z } }));
}

// --- curves and the baseboard ------------------------------------------------------------------

const tightCache = new WeakMap<object, ReturnType<typeof tightestRadius>>();

function tightCurveIssues(p: Prepared, inputs: CheckInputs): LayoutIssue[] {
  const out: LayoutIssue[] = [];
  for (const d of p.drawn) {
    const issue = tightIssue(d, inputs.metadata);
    if (issue) out.push(issue);
  }
  return out;
}

function tightIssue(d: DrawnTrack, metadata: CheckLimits | null): LayoutIssue | null {
  const nodes = d.shape.flexNodes;
  if (d.definition.track_type !== 'Flexible' || !nodes || d.shape.realLength !== null) return null;
  let tightest = tightCache.get(d.track);
  if (tightest === undefined) {
    tightest = tightestRadius(nodes);
    tightCache.set(d.track, tightest);
  }
  if (!tightest) return null;
  const scale = d.definition.scale ?? metadata?.scale ?? 'HO';
  const required = minRadiusMm(metadata?.min_flex_radius, scale);
  if (tightest.radius >= required) return null;
  const [first, second] = d.definition.ports;
  const z0 = altitudeOf(d, first);
  const z1 = second === undefined ? z0 : altitudeOf(d, second);
  const r = (d.track.rotation * Math.PI) / 180;
  const c = Math.cos(r);
  const s = Math.sin(r);
  return {
    kind: 'tight_curve',
    track: d.track.id,
    radius: tightest.radius,
    required,
    scale,
    at: {
      x: d.track.position.x + tightest.at.x * c - tightest.at.y * s,
      y: d.track.position.y + tightest.at.x * s + tightest.at.y * c,
      z: z0 + (z1 - z0) * tightest.fraction,
    },
  };
}

const boardCache = new WeakMap<BoardOutline, WeakMap<TrackInstance, LayoutIssue | null>>();

function boardIssues(p: Prepared, inputs: CheckInputs): LayoutIssue[] {
  const board = inputs.board;
  if (!board) return [];
  const out: LayoutIssue[] = [];
  for (const d of p.drawn) {
    const issue = keptBoardIssue(d, board, inputs);
    if (issue) out.push(issue);
  }
  return out;
}

function keptBoardIssue(d: DrawnTrack, board: BoardOutline, inputs: Pick<CheckInputs, 'infra' | 'metadata'>): LayoutIssue | null {
  let byTrack = boardCache.get(board);
  if (!byTrack) boardCache.set(board, (byTrack = new WeakMap()));
  let issue = byTrack.get(d.track);
  if (issue === undefined) {
    issue = trackBoardIssue(d, board, inputs);
    byTrack.set(d.track, issue);
  }
  return issue;
}

/** The points of the track being checked against the board, written over from track to track (the issue copies what it keeps). */
const boardPoints: { x: number; y: number; z: number }[] = [];

function trackBoardIssue(d: DrawnTrack, board: BoardOutline, inputs: Pick<CheckInputs, 'infra' | 'metadata'>): LayoutIssue | null {
  const lines = trackPolylines(d.track, inputs.infra);
  if (!lines) return null;
  const half = sleeperMm(d.definition.scale, inputs.metadata?.scale) / 2;
  const points = boardPoints;
  let n = 0;
  for (const path of lines.paths) {
    for (let i = 0; i < path.points.length; i += 3) {
      if (n === points.length) points.push({ x: 0, y: 0, z: 0 });
      const q = points[n];
      q.x = fromScene(path.points[i]);
      q.y = fromScene(path.points[i + 1]);
      q.z = fromScene(path.points[i + 2] - HEIGHTS.RAIL_MAX);
      n += 1;
    }
  }
  const found = boardIssue(points, board, half, n);
  if (!found) return null;
  let z = 0;
  for (let k = 0; k < n; k += 1) {
    if (points[k].x === found.at.x && points[k].y === found.at.y) {
      z = points[k].z;
      break;
    }
  }
  const at = { x: found.at.x, y: found.at.y, z };
  if (found.kind === 'off_baseboard') return { kind: 'off_baseboard', track: d.track.id, overhang: found.overhang, at };
  return { kind: 'edge_margin', track: d.track.id, edge: found.edge, corners: found.corners, distance: found.distance, required: found.required, at };
}

/** Every issue of the layout; `timings` (when given) receives each part's milliseconds. */
export function layoutIssues(inputs: CheckInputs, timings?: Record<string, number>): LayoutIssue[] {
  return layoutChecks(inputs, timings).issues;
}

/**
 * The issues and the real-length chains of the layout, from one reading of
 * its tracks and joints; `timings` (when given) receives each part's
 * milliseconds.
 */
export function layoutChecks(inputs: CheckInputs, timings?: Record<string, number>): { issues: LayoutIssue[]; chains: RealLengthChain[] } {
  const lap = stopwatch(timings);
  const p = prepare(inputs);
  lap('prepare');
  const out: LayoutIssue[] = [];
  const raised = p.drawn.some(isRaised);
  if (raised) {
    out.push(...elevationIssues(p, inputs));
    lap('joints');
    out.push(...clearanceIssues(p, inputs));
    lap('clearance');
  }
  out.push(...tightCurveIssues(p, inputs));
  lap('curves');
  out.push(...boardIssues(p, inputs));
  lap('board');
  const chains = chainsOf(p);
  lap('chains');
  return { issues: out, chains };
}

const isRaised = (d: DrawnTrack) => Object.values(d.shape.portAltitudes).some((z) => z !== 0);

/**
 * Adds the milliseconds since the last lap to `timings[name]`; does nothing
 * without timings. `resume()` after a pause between tasks leaves the pause out.
 */
function stopwatch(timings?: Record<string, number>): ((name: string) => void) & { resume(): void } {
  let mark = performance.now();
  const lap = (name: string) => {
    if (!timings) return;
    const now = performance.now();
    timings[name] = (timings[name] ?? 0) + now - mark;
    mark = now;
  };
  return Object.assign(lap, {
    resume() {
      if (timings) mark = performance.now();
    },
  });
}

/** A run of the checks that stops where it may pause: each `next()` goes on to the next such point; the last hands back the run's result. */
export type CheckSteps = Generator<void, { issues: LayoutIssue[]; chains: RealLengthChain[] }, void>;

/** Records walked, changed records taken in, joints posed or tracks' clearance worked out between two points where a sliced run may pause. */
const STEP_RECORDS = 512;
const STEP_CHANGED = 48;
const STEP_JOINTS = 192;
const STEP_CLEARANCE = 24;

/** Runs `steps` to its end. */
function drain<T>(steps: Generator<void, T, void>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/** What the checker keeps of one track record between runs. */
interface Entry {
  track: TrackInstance;
  d: DrawnTrack | null;
  raised: boolean;
  steep: LayoutIssue | null;
  tight: LayoutIssue | null;
  board: LayoutIssue | null;
  /** The last run that saw the track. */
  run: number;
  /** Its place in the records' order. */
  at: number;
}

/** At most this many changed records are taken in one by one; more are found by a walk over every record. */
const FEW_CHANGED = 256;

/** Whether two plain values are alike throughout (numbers as Object.is sees them). */
function alike(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null || Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && alike((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

const sameIssue = (a: LayoutIssue | null, b: LayoutIssue | null) => alike(a, b);

/**
 * The checks run after each change of the layout, with the same results as
 * layoutChecks. Each track's own issues, its drawn shape and its joints'
 * issues are kept from run to run and worked out again only for the tracks
 * whose record changed (or all of them when the catalogue, the limits or the
 * baseboard change); the joints are read again only when they changed. The
 * clearance between two tracks is worked out again only when one of them
 * changed (a new record, added, removed, joined or separated): tracks are kept
 * in a grid of coarse cells, so a changed track is compared with the tracks
 * near it only. The chains are chained again only when a track with a real
 * length or the joints changed. A run in which nothing changed returns the
 * lists of the last.
 */
export interface LayoutChecker {
  (inputs: CheckInputs, timings?: Record<string, number>): { issues: LayoutIssue[]; chains: RealLengthChain[] };
  /**
   * Brings the clearance kept between runs up to date with the last run's
   * tracks, `batch` tracks at a time for as long as `more()` allows; true
   * while some are left. Meant for idle time while no track is raised: the
   * run that raises the first track then works out only the tracks changed
   * since, not the whole layout.
   */
  ahead(more: () => boolean, batch?: number): boolean;
  /**
   * Works out ahead, for the records of `inputs` that changed since the last
   * run, what a run reads of each (its drawn shape, grades and ports at its
   * joints, its own issues, its clearance samples), for as long as `more()`
   * allows, at least one; true while some are left. Only kept values are
   * filled: the next run returns what it would have, in a shorter task.
   */
  warm(inputs: CheckInputs, more: () => boolean): boolean;
  /**
   * The same run as a call, in steps: the page takes a few steps a task
   * after a large change, so that no task holds the run's whole work. Each
   * step is a share of a phase (the records, the joints, the clearance, the
   * chains). Until its last step, the other calls first run it to its end
   * (and `ahead` does nothing): the kept state is the run's own meanwhile.
   */
  sliced(inputs: CheckInputs, timings?: Record<string, number>): CheckSteps;
}

export function layoutChecker(): LayoutChecker {
  const entries = new Map<number, Entry>();
  const order: Entry[] = [];
  let run = 0;
  const byId = new Map<number, DrawnTrack>();
  let raisedCount = 0;
  let shapes: object | null = null;
  let limits = '';
  let board: BoardOutline | null = null;
  let connections: CheckInputs['infra']['connections'] | null = null;
  let joints: Prepared['joints'] = [];
  let jointIssues: (LayoutIssue | null)[] = [];
  const jointsAt = new Map<number, number[]>();
  let joined = new Set<number>();
  let grid: ClearanceGrid | null = null;
  // Tracks changed since the grid's last update (ids): while no track is
  // raised they wait for `ahead`, or for the run that raises one.
  const pending = new Set<number>();
  let lastInfra: CheckInputs['infra'] | null = null;
  let steep: LayoutIssue[] = [];
  let jointList: LayoutIssue[] = [];
  let tight: LayoutIssue[] = [];
  let boardList: LayoutIssue[] = [];
  let chains: RealLengthChain[] = [];
  let clearance: LayoutIssue[] = [];
  let issues: LayoutIssue[] = [];
  let wasRaised = false;

  // The record map of the last run.
  let checkedTracks: CheckInputs['tracks'] | null = null;

  /**
   * The new records of `tracks` when it differs from `before` by a few
   * records replaced under the same keys, each by a record of the same track
   * that has an entry; else null.
   */
  const replacedRecords = (before: CheckInputs['tracks'], tracks: CheckInputs['tracks']): TrackInstance[] | null => {
    const keys = changedKeys(before, tracks, FEW_CHANGED);
    if (keys === null) return null;
    const out: TrackInstance[] = [];
    for (const key of keys) {
      const was = Object.hasOwn(before, key) ? before[key] : undefined;
      const track = Object.hasOwn(tracks, key) ? tracks[key] : undefined;
      if (!was || !track || was.id !== track.id || entries.get(track.id)?.track !== was) return null;
      out.push(track);
    }
    return out;
  };

  const place = (id: number, d: DrawnTrack | null, before: DrawnTrack | null) => {
    if (before && byId.get(id) === before) byId.delete(id);
    if (d) byId.set(id, d);
  };

  // A sliced run not yet at its end.
  let inFlight: CheckSteps | null = null;
  const settle = () => {
    const steps = inFlight;
    if (steps) drain(steps);
  };

  function* steps(inputs: CheckInputs, timings?: Record<string, number>): CheckSteps {
    const lap = stopwatch(timings);
    const pause = function* () {
      yield;
      lap.resume();
    };
    const { metadata } = inputs;
    const { maxGrade, maxChange } = limitsOf(metadata);
    const catalogue = shapeKey(inputs.infra);
    const nowLimits = `${maxGrade}|${maxChange}|${metadata?.min_flex_radius ?? ''}|${metadata?.scale ?? ''}`;
    // Everything of each track worked out again: a new catalogue, new limits or a new baseboard.
    const all = catalogue !== shapes || nowLimits !== limits || inputs.board !== board;
    shapes = catalogue;
    limits = nowLimits;
    board = inputs.board;

    // The records that changed since the last run; the entries kept in the record's order.
    const changed: { before: Entry | null; after: Entry | null }[] = [];
    let reordered = false;
    let count = 0;
    run += 1;
    const renew = (track: TrackInstance, entry: Entry | undefined, at: number): Entry => {
      const d = drawnTrack(track, inputs.infra);
      const next: Entry = {
        track,
        d,
        raised: d ? isRaised(d) : false,
        steep: d ? steepIssue(d, maxGrade) : null,
        tight: d ? tightIssue(d, metadata) : null,
        board: d && inputs.board ? keptBoardIssue(d, inputs.board, inputs) : null,
        run,
        at,
      };
      if (!entry || entry.track !== track || entry.d !== d || entry.raised !== next.raised || !sameIssue(entry.steep, next.steep) || !sameIssue(entry.tight, next.tight) || !sameIssue(entry.board, next.board)) {
        changed.push({ before: entry ?? null, after: next });
      }
      entries.set(track.id, next);
      return next;
    };
    // A push of a few records that replaced records of the same tracks: those
    // alone are looked at, each in its place. Tracks that came or went, or
    // more of them, take a walk over every record.
    const replaced = !all && checkedTracks !== null ? replacedRecords(checkedTracks, inputs.tracks) : null;
    if (replaced) {
      for (const track of replaced) {
        const entry = entries.get(track.id)!;
        if (entry.track !== track) order[entry.at] = renew(track, entry, entry.at);
      }
    } else {
      // The records by value and their entries by track id: no key made as a string.
      let renewed = 0;
      for (const track of Object.values(inputs.tracks)) {
        if (count % STEP_RECORDS === STEP_RECORDS - 1 || renewed === STEP_CHANGED) {
          renewed = 0;
          yield* pause();
        }
        let entry = entries.get(track.id);
        if (!entry || entry.track !== track || all) {
          entry = renew(track, entry, count);
          renewed += 1;
        }
        entry.run = run;
        entry.at = count;
        if (order[count] !== entry) {
          if (order[count]?.track.id !== track.id) reordered = true;
          order[count] = entry;
        }
        count += 1;
      }
      if (order.length !== count) {
        reordered = true;
        order.length = count;
      }
      if (entries.size !== count) {
        for (const [id, entry] of entries) {
          if (entry.run === run) continue;
          entries.delete(id);
          changed.push({ before: entry, after: null });
        }
      }
    }
    checkedTracks = inputs.tracks;

    // Kept per track: the drawn tracks by id, whether any is raised, the steep grades, the curves, the baseboard.
    const dirty = new Set<number>();
    // The tracks whose record changed (a new catalogue keeps their clearance samples).
    const moved = new Set<number>();
    let steepChanged = reordered;
    let tightChanged = reordered;
    let boardChanged = reordered;
    let chainsChanged = false;
    for (const { before, after } of changed) {
      if (before) {
        if (before.raised) raisedCount -= 1;
        place(before.track.id, null, before.d);
        dirty.add(before.track.id);
      }
      if (after) {
        if (after.raised) raisedCount += 1;
        place(after.track.id, after.d, null);
        dirty.add(after.track.id);
      }
      if (before?.track !== after?.track) for (const e of [before, after]) if (e) moved.add(e.track.id);
      steepChanged ||= !sameIssue(before?.steep ?? null, after?.steep ?? null);
      tightChanged ||= !sameIssue(before?.tight ?? null, after?.tight ?? null);
      boardChanged ||= !sameIssue(before?.board ?? null, after?.board ?? null);
      chainsChanged ||= (before?.d?.shape.realLength ?? null) !== null || (after?.d?.shape.realLength ?? null) !== null;
    }
    const pick = (of: (e: Entry) => LayoutIssue | null) => {
      const out: LayoutIssue[] = [];
      for (const entry of order) {
        const issue = of(entry);
        if (issue) out.push(issue);
      }
      return out;
    };
    // A push of a few records in their places: the list of the last run with
    // their findings put in, taken out or replaced, not one walk over every entry.
    const few = replaced !== null && !reordered;
    const places = few ? changed.filter((c) => c.before && c.after).map((c) => ({ at: c.after!.at, before: c.before!, after: c.after! })) : [];
    places.sort((a, b) => a.at - b.at);
    const kept = (list: LayoutIssue[], of: (e: Entry) => LayoutIssue | null) =>
      (few && respliced(list, places.map(({ at, before, after }) => ({ at, was: of(before), now: of(after) })), (at) => of(order[at]))) || pick(of);
    if (steepChanged) steep = kept(steep, (e) => e.steep);
    if (tightChanged) tight = kept(tight, (e) => e.tight);
    if (boardChanged) boardList = kept(boardList, (e) => e.board);
    lap('prepare');
    yield* pause();

    // The joints: all of them again when they (or the limits) changed, else those of the changed tracks.
    let jointsChanged = false;
    if (connections !== inputs.infra.connections) {
      connections = inputs.infra.connections;
      joints = jointsOf(connections);
      joined = joinedPairs(joints);
      jointsAt.clear();
      joints.forEach(([a, b], index) => {
        for (const id of a.track === b.track ? [a.track] : [a.track, b.track]) {
          const list = jointsAt.get(id);
          if (list) list.push(index);
          else jointsAt.set(id, [index]);
        }
      });
      jointIssues = new Array<LayoutIssue | null>(joints.length).fill(null);
      jointsChanged = chainsChanged = true;
    }
    // The joints looked at again one by one, in order, and what each was found to have before.
    const posedJoints: number[] = [];
    const jointsBefore = new Map<number, LayoutIssue | null>();
    const allJoints = jointsChanged || all;
    const jointAgain = (index: number) => {
      if (!allJoints && !jointsBefore.has(index)) {
        jointsBefore.set(index, jointIssues[index]);
        posedJoints.push(index);
      }
      const joint = joints[index];
      const da = byId.get(joint[0].track);
      const db = byId.get(joint[1].track);
      const issue = da && db ? keptJointIssue(joint, da, db, maxChange) : null;
      if (!sameIssue(issue, jointIssues[index])) jointsChanged = true;
      jointIssues[index] = issue;
    };
    if (allJoints) {
      for (let i = 0; i < joints.length; i += 1) {
        if (i % STEP_JOINTS === STEP_JOINTS - 1) yield* pause();
        jointAgain(i);
      }
    } else {
      let posed = 0;
      for (const id of dirty) {
        for (const index of jointsAt.get(id) ?? []) {
          if ((posed += 1) % STEP_JOINTS === 0) yield* pause();
          jointAgain(index);
        }
      }
    }
    if (jointsChanged) {
      // Only the joints of the changed tracks looked at again: their findings put in the last list.
      const again = allJoints ? null : respliced(jointList, posedJoints.map((at) => ({ at, was: jointsBefore.get(at) ?? null, now: jointIssues[at] })), (at) => jointIssues[at]);
      jointList = again ?? jointIssues.filter((issue): issue is LayoutIssue => issue !== null);
    }
    const raised = raisedCount > 0;
    lap('joints');
    yield* pause();

    // The clearance: shown while any track is raised, and kept up to date
    // then; otherwise the changed tracks wait.
    let clearanceChanged = false;
    const cell = clearanceCell(metadata);
    const required = CLEARANCE_MM[metadata?.scale ?? 'HO'] ?? CLEARANCE_MM.HO;
    if (!grid || grid.shapes !== catalogue || grid.cell !== cell || grid.required !== required) {
      grid = new ClearanceGrid(catalogue, cell, required);
      pending.clear();
      for (const id of byId.keys()) pending.add(id);
    } else for (const id of moved) pending.add(id);
    lastInfra = inputs.infra;
    if (raised) {
      const updating = grid.updating(pending, byId, inputs.infra, joined);
      while (!updating.next().done) yield* pause();
      pending.clear();
      const now = grid.issues();
      clearanceChanged = now !== clearance;
      clearance = now;
    }
    lap('clearance');
    if (chainsChanged) yield* pause();

    if (chainsChanged) {
      const members: DrawnTrack[] = [];
      for (const d of byId.values()) if (d.shape.realLength !== null) members.push(d);
      chains = chainsOf({ drawn: members, byId, joints });
    }
    if (raised !== wasRaised || steepChanged || jointsChanged || clearanceChanged || tightChanged || boardChanged) {
      issues = joinedIssues(raised ? [steep, jointList, clearance, tight, boardList] : [tight, boardList]);
    }
    wasRaised = raised;
    lap('chains');
    return { issues, chains };
  }

  const sliced = (inputs: CheckInputs, timings?: Record<string, number>): CheckSteps => {
    settle();
    const run = steps(inputs, timings);
    // Let go of when the run ends, however it ends (a run taken to its end by another call included).
    const tracked: CheckSteps = (function* (): CheckSteps {
      try {
        return yield* run;
      } finally {
        inFlight = null;
      }
    })();
    inFlight = tracked;
    return tracked;
  };

  const check = (inputs: CheckInputs, timings?: Record<string, number>) => {
    settle();
    return drain(steps(inputs, timings));
  };

  const ahead = (more: () => boolean, batch = 64): boolean => {
    if (!grid || !lastInfra || inFlight) return false;
    const ids: number[] = [];
    // The joints and records are those of the last run: the next run takes
    // the changes since from there. The tracks of pairs joined or separated
    // since the grid last saw the joints wait with the others, a batch at a
    // time, rather than all in the first batch (every joint of the layout,
    // for a new grid).
    for (const id of grid.takeJoints(joined)) pending.add(id);
    while (pending.size > 0 && more()) {
      ids.length = 0;
      for (const id of pending) {
        ids.push(id);
        if (ids.length === batch) break;
      }
      const some = new Set(ids);
      grid.update(some, byId, lastInfra, joined);
      for (const id of ids) pending.delete(id);
    }
    return pending.size > 0;
  };

  // The records to warm, found once per track map.
  let warming: { tracks: CheckInputs['tracks']; list: TrackInstance[]; next: number } | null = null;
  const warm = (inputs: CheckInputs, more: () => boolean): boolean => {
    settle();
    if (warming?.tracks !== inputs.tracks) {
      const list: TrackInstance[] = [];
      const keys = checkedTracks !== null ? changedKeys(checkedTracks, inputs.tracks, FEW_CHANGED) : null;
      if (keys) {
        for (const key of keys) {
          const track = Object.hasOwn(inputs.tracks, key) ? inputs.tracks[key] : undefined;
          if (track && entries.get(track.id)?.track !== track) list.push(track);
        }
      } else for (const track of Object.values(inputs.tracks)) if (entries.get(track.id)?.track !== track) list.push(track);
      warming = { tracks: inputs.tracks, list, next: 0 };
    }
    const { maxGrade } = limitsOf(inputs.metadata);
    const { list } = warming;
    do {
      if (warming.next >= list.length) break;
      const track = list[warming.next];
      warming.next += 1;
      const d = drawnTrack(track, inputs.infra);
      if (!d) continue;
      steepIssue(d, maxGrade);
      tightIssue(d, inputs.metadata);
      if (inputs.board) keptBoardIssue(d, inputs.board, inputs);
      for (const index of jointsAt.get(track.id) ?? []) {
        for (const side of joints[index]) if (side.track === track.id) portFacts(d, side.port);
      }
      clearanceSamples(track, inputs.infra);
    } while (more());
    return warming.next < list.length;
  };

  return Object.assign(check, { ahead, warm, sliced });
}

/** The tracks' clearance samples in coarse cells and the clearance found per pair, kept between runs. */
class ClearanceGrid {
  private joined = new Set<number>();
  private readonly size: number;
  private readonly tracks = new Map<number, { track: TrackInstance; s: Samples; cells: number[] }>();
  private readonly cells = new Map<number, Set<number>>();
  private readonly hits = new Map<number, ClearanceHit>();
  private readonly hitsOf = new Map<number, Set<number>>();
  private shown: LayoutIssue[] | null = null;

  constructor(
    /** The catalogue's shaping parts (`shapeKey`) the samples come from. */
    readonly shapes: object,
    readonly cell: number,
    readonly required: number,
  ) {
    this.size = Math.max(8 * cell, 200);
  }

  /** The clearance of the tracks `changed` (ids) and of the pairs joined or separated since the last update worked out again. */
  update(changed: Set<number>, byId: Map<number, DrawnTrack>, infra: CheckInputs['infra'], joined: Set<number>): void {
    drain(this.updating(changed, byId, infra, joined));
  }

  /**
   * Takes `joined` as the joints without weighing anything again; returns the
   * tracks of the pairs joined or separated since, which must be updated
   * before the issues are read.
   */
  takeJoints(joined: Set<number>): number[] {
    const touched: number[] = [];
    const before = this.joined;
    if (joined !== before) {
      for (const key of joined) if (!before.has(key)) touched.push(Math.floor(key / PAIR), key % PAIR);
      for (const key of before) if (!joined.has(key)) touched.push(Math.floor(key / PAIR), key % PAIR);
    }
    this.joined = joined;
    return touched;
  }

  /** `update` in steps, a few tracks' samples or pairs a step. */
  *updating(changed: Set<number>, byId: Map<number, DrawnTrack>, infra: CheckInputs['infra'], joined: Set<number>): Generator<void, void, void> {
    const dirty = new Set(changed);
    const joinedBefore = this.joined;
    if (joined !== joinedBefore) {
      const mark = (key: number) => (dirty.add(Math.floor(key / PAIR)), dirty.add(key % PAIR));
      for (const key of joined) if (!joinedBefore.has(key)) mark(key);
      for (const key of joinedBefore) if (!joined.has(key)) mark(key);
    }
    this.joined = joined;
    if (dirty.size === 0) return;
    for (const id of dirty) this.remove(id);
    let done = 0;
    for (const id of dirty) {
      if ((done += 1) % STEP_CLEARANCE === 0) yield;
      const d = byId.get(id);
      if (d) this.add(d.track, clearanceSamples(d.track, infra));
    }
    // Every changed track is in the grid before any pair is weighed: a pair of two changed tracks is weighed once.
    for (const id of dirty) {
      if ((done += 1) % STEP_CLEARANCE === 0) yield;
      const mine = this.tracks.get(id);
      if (!mine || mine.cells.length === 0) continue;
      const seen = new Set<number>();
      for (const key of mine.cells) {
        for (const other of this.cells.get(key) ?? []) {
          // A pair of two changed tracks once, from its lower id.
          if (other === id || seen.has(other) || (dirty.has(other) && other < id)) continue;
          seen.add(other);
          const t1 = Math.min(id, other);
          const t2 = Math.max(id, other);
          const a = this.tracks.get(t1)!.s;
          const b = this.tracks.get(t2)!.s;
          if (!mayClash(a, b, this.cell, this.required) || joined.has(t1 * PAIR + t2)) continue;
          const hit = pairClearance(t1, t2, a, b, this.cell, this.required);
          if (!hit) continue;
          const key = t1 * PAIR + t2;
          this.hits.set(key, hit);
          for (const t of [t1, t2]) {
            let list = this.hitsOf.get(t);
            if (!list) this.hitsOf.set(t, (list = new Set()));
            list.add(key);
          }
          this.shown = null;
        }
      }
    }
  }

  issues(): LayoutIssue[] {
    if (!this.shown) {
      const found = [...this.hits.values()].sort((u, v) => u.t1 - v.t1 || u.t2 - v.t2);
      // Each hit keeps its issue: a pair found elsewhere leaves the others' issues (and what is kept with them) alone.
      this.shown = found.map((hit) => (hit.issue ??= { kind: 'clearance', tracks: [hit.t1, hit.t2], clearance: hit.dz, required: this.required, at: { x: hit.x, y: hit.y, z: hit.z } }));
    }
    return this.shown;
  }

  private add(track: TrackInstance, s: Samples): void {
    const cells: number[] = [];
    if (s.xs.length > 0) {
      const half = this.cell / 2;
      const cx1 = Math.floor((s.maxX + half) / this.size);
      const cy1 = Math.floor((s.maxY + half) / this.size);
      for (let cx = Math.floor((s.minX - half) / this.size); cx <= cx1; cx += 1) {
        for (let cy = Math.floor((s.minY - half) / this.size); cy <= cy1; cy += 1) {
          const key = cellKey(cx, cy);
          let members = this.cells.get(key);
          if (!members) this.cells.set(key, (members = new Set()));
          members.add(track.id);
          cells.push(key);
        }
      }
    }
    this.tracks.set(track.id, { track, s, cells });
  }

  private remove(id: number): void {
    const known = this.tracks.get(id);
    if (!known) return;
    for (const key of known.cells) {
      const members = this.cells.get(key)!;
      members.delete(id);
      if (members.size === 0) this.cells.delete(key);
    }
    this.tracks.delete(id);
    for (const key of this.hitsOf.get(id) ?? []) {
      const hit = this.hits.get(key);
      if (!hit) continue;
      this.hits.delete(key);
      this.hitsOf.get(hit.t1 === id ? hit.t2 : hit.t1)?.delete(key);
      this.shown = null;
    }
    this.hitsOf.delete(id);
  }
}

// --- real-length chains ----------------------------------------------------------------------

/** Chains of joined tracks that carry a real length at one ratio. */
export function realLengthChains(inputs: Pick<CheckInputs, 'tracks' | 'infra'>): RealLengthChain[] {
  return chainsOf(prepare({ ...inputs, metadata: null, board: null }));
}

function chainsOf(p: Prepared): RealLengthChain[] {
  const members = new Map<number, { d: DrawnTrack; scale: number; usable: number }>();
  for (const d of p.drawn) {
    const real = d.shape.realLength;
    if (real === null || !(real > 0) || d.definition.track_type === 'Turnout' || d.paths.length !== 1) continue;
    const usable = usableLength(d, 0);
    if (!(usable > 0)) continue;
    members.set(d.track.id, { d, scale: real / usable, usable });
  }
  const neighbours = new Map<number, number[]>();
  for (const [a, b] of p.joints) {
    const ma = members.get(a.track);
    const mb = members.get(b.track);
    if (!ma || !mb || a.track === b.track) continue;
    if (Math.abs(ma.scale - mb.scale) > 0.001 * Math.max(ma.scale, mb.scale)) continue;
    for (const [x, y] of [
      [a.track, b.track],
      [b.track, a.track],
    ]) {
      const list = neighbours.get(x) ?? [];
      if (!list.includes(y)) list.push(y);
      neighbours.set(x, list);
    }
  }
  for (const list of neighbours.values()) list.sort((a, b) => a - b);
  const ids = [...members.keys()].sort((a, b) => a - b);
  const visited = new Set<number>();
  const chains: RealLengthChain[] = [];
  for (const id of ids) {
    if (visited.has(id)) continue;
    // The component of this track, to start from an end when it has one.
    const component: number[] = [];
    const stack = [id];
    const seen = new Set([id]);
    while (stack.length > 0) {
      const t = stack.pop()!;
      component.push(t);
      for (const n of neighbours.get(t) ?? []) if (!seen.has(n)) (seen.add(n), stack.push(n));
    }
    component.sort((a, b) => a - b);
    const start = component.find((t) => (neighbours.get(t)?.length ?? 0) <= 1) ?? component[0];
    const order: number[] = [];
    const walk = [start];
    while (walk.length > 0) {
      const t = walk.pop()!;
      if (visited.has(t)) continue;
      visited.add(t);
      order.push(t);
      const next = (neighbours.get(t) ?? []).filter((n) => !visited.has(n));
      for (let i = next.length - 1; i >= 0; i -= 1) walk.push(next[i]);
    }
    chains.push(chainOf(order, members));
  }
  return chains;
}

function chainOf(order: number[], members: Map<number, { d: DrawnTrack; scale: number; usable: number }>): RealLengthChain {
  let onScreen = 0;
  let real = 0;
  let cx = 0;
  let cy = 0;
  for (const id of order) {
    const m = members.get(id)!;
    onScreen += m.usable;
    real += m.d.shape.realLength!;
    const entry = m.d.drawn.get(m.d.paths[0].id);
    const middle = entry ? worldMm(m.d.track, entry.curve.pointAt(0.5)) : { x: m.d.track.position.x, y: m.d.track.position.y, z: 0 };
    cx += middle.x * m.usable;
    cy += middle.y * m.usable;
  }
  cx /= onScreen;
  cy /= onScreen;
  // The point at half the on-screen length, and the direction there.
  let left = onScreen / 2;
  let at: Point3 = { x: cx, y: cy, z: 0 };
  let direction = { x: 1, y: 0 };
  for (const id of order) {
    const m = members.get(id)!;
    if (left > m.usable && id !== order[order.length - 1]) {
      left -= m.usable;
      continue;
    }
    const entry = m.d.drawn.get(m.d.paths[0].id);
    if (entry) {
      const u = Math.min(1, Math.max(0, left / m.usable));
      at = worldMm(m.d.track, entry.curve.pointAt(u));
      const t = entry.curve.tangentAt(u);
      const r = (m.d.track.rotation * Math.PI) / 180;
      const n = Math.hypot(t.x, t.y) || 1;
      direction = { x: (t.x * Math.cos(r) - t.y * Math.sin(r)) / n, y: (t.x * Math.sin(r) + t.y * Math.cos(r)) / n };
    }
    break;
  }
  let side = { x: -direction.y, y: direction.x };
  const away = (at.x - cx) * side.x + (at.y - cy) * side.y;
  if (Math.abs(away) <= 0.001) {
    if (side.y < 0 || (side.y === 0 && side.x < 0)) side = { x: -side.x, y: -side.y };
  } else if (away < 0) side = { x: -side.x, y: -side.y };
  return { trackIds: order, onScreen, real, scale: real / onScreen, at, side };
}

// --- display -----------------------------------------------------------------------------

export interface ShownIssue {
  issue: LayoutIssue;
  key: string;
  faded: boolean;
}

/**
 * The issues the view marks: none outside Edit mode; for the flexible track
 * being shaped, its tight curve hidden and its other issues faded; with hidden
 * levels, only those touching a visible track.
 */
export function shownIssues(issues: readonly LayoutIssue[], view: { edit: boolean; shapedTrack: number | null; visible: ReadonlySet<number> | null }): ShownIssue[] {
  if (!view.edit) return [];
  const out: ShownIssue[] = [];
  for (const issue of issues) {
    const { tracks, plain, faded } = shownFacts(issue);
    if (view.visible && !tracks.some((t) => view.visible!.has(t))) continue;
    const shaped = view.shapedTrack !== null && tracks.includes(view.shapedTrack);
    if (shaped && issue.kind === 'tight_curve') continue;
    out.push(shaped ? faded : plain);
  }
  return out;
}

/**
 * A list made from another by keeping its ends: the one it came from, how
 * many items lead and trail both, and (when known) every stretch of it kept
 * as it was in the other, past the ends too (`keptSpans`).
 */
const madeFromEnds = new WeakMap<readonly unknown[], { from: readonly unknown[]; head: number; tail: number; spans?: number[] }>();

/**
 * The stretches of `after` that are stretches of `before` as they were, in
 * order, as (start in after, start in before, length) one after the other;
 * every item outside them came or went. Of a list made by keeping stretches
 * (a push that changed several groups), those; else its kept ends.
 */
export function keptSpans<T>(before: readonly T[], after: readonly T[]): number[] {
  const made = madeFromEnds.get(after);
  if (made && made.from === before && made.spans) return made.spans;
  const { head, tail } = keptEnds(before, after);
  return [0, 0, head, after.length - tail, before.length - tail, tail];
}

/** Adds a kept stretch to `spans`, joined to the one before where it goes on from it in both lists. */
function addSpan(spans: number[], at: number, from: number, count: number): void {
  if (count === 0) return;
  const k = spans.length - 3;
  if (k >= 0 && spans[k] + spans[k + 2] === at && spans[k + 1] + spans[k + 2] === from) spans[k + 2] += count;
  else spans.push(at, from, count);
}

/** How many items lead `after` as they lead `before`, and how many trail it so, the two not overlapping in either. */
export function keptEnds<T>(before: readonly T[], after: readonly T[]): { head: number; tail: number } {
  // Told when `after` was made from `before` by keeping its ends (the shown
  // issues of a push that changed a few): those, without a walk over them.
  const made = madeFromEnds.get(after);
  if (made && made.from === before) return { head: made.head, tail: made.tail };
  const most = Math.min(before.length, after.length);
  let head = 0;
  while (head < most && before[head] === after[head]) head += 1;
  let tail = 0;
  while (tail < most - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail += 1;
  return { head, tail };
}

/**
 * `list`, the findings of some slots in slot order, with the slots `changes`
 * name (each once) now holding `now` where they held `was`: a copy with those
 * put in, taken out or replaced, the others read through `at` (what the slot
 * holds now, null for nothing). Null when a finding to replace or to follow
 * is not in the list (it holds an older object of the same finding): the
 * list is then to be made afresh.
 */
export function respliced<T>(list: readonly T[], changes: readonly { at: number; was: T | null; now: T | null }[], at: (slot: number) => T | null): T[] | null {
  const ordered = changes.filter((c) => c.was !== c.now).sort((a, b) => a.at - b.at);
  if (ordered.length === 0) return list as T[];
  const out = list.slice();
  for (const { at: slot, was, now } of ordered) {
    if (was !== null) {
      const index = out.indexOf(was);
      if (index < 0) return null;
      if (now !== null) out[index] = now;
      else out.splice(index, 1);
      continue;
    }
    // Put in after the finding of the nearest slot before that holds one (those before are as they are now).
    let before = slot - 1;
    while (before >= 0 && at(before) === null) before -= 1;
    const index = before < 0 ? 0 : out.indexOf(at(before)!) + 1;
    if (index === 0 && before >= 0) return null;
    out.splice(index, 0, now!);
  }
  return out;
}

/** A list of issues joined from lists of one kind each: those lists. */
const joinedFrom = new WeakMap<readonly LayoutIssue[], readonly (readonly LayoutIssue[])[]>();

/**
 * The issues of `groups` one list after the other, the list knowing its
 * groups: a list shown from one joined of as many groups looks only into
 * the groups that changed.
 */
export function joinedIssues(groups: readonly (readonly LayoutIssue[])[]): LayoutIssue[] {
  const out = ([] as LayoutIssue[]).concat(...groups);
  joinedFrom.set(out, groups);
  return out;
}

/**
 * shownIssues kept from call to call: with nothing faded or hidden, a new
 * list of issues is shown from the last by the issues it kept at its start
 * and its end (the checks keep the issues that stand, and a push changes a
 * few of thousands); of two lists joined from as many groups, so in each
 * group, a group that is the same list kept whole.
 */
export function keptShownIssues(): typeof shownIssues {
  let last: { issues: readonly LayoutIssue[]; view: Parameters<typeof shownIssues>[1]; out: ShownIssue[] } | null = null;
  return (issues, view) => {
    const plainView = view.edit && view.shapedTrack === null && view.visible === null;
    let out: ShownIssue[];
    if (last && plainView && last.view.edit && last.view.shapedTrack === null && last.view.visible === null) {
      const groups = joinedFrom.get(issues);
      const lastGroups = joinedFrom.get(last.issues);
      if (groups && lastGroups && groups.length === lastGroups.length) out = keptByGroup(lastGroups, groups, last.out) ?? last.out;
      else {
        const { head, tail } = keptEnds(last.issues, issues);
        // A run that found the same issues: the list shown stays, and nothing that follows it is laid out again.
        if (head === issues.length && issues.length === last.issues.length) out = last.out;
        else {
          const middle: ShownIssue[] = [];
          for (let i = head; i < issues.length - tail; i += 1) middle.push(shownFacts(issues[i]).plain);
          out = last.out.slice(0, head).concat(middle, last.out.slice(last.out.length - tail));
          madeFromEnds.set(out, { from: last.out, head, tail });
        }
      }
    } else out = shownIssues(issues, view);
    last = { issues, view, out };
    return out;
  };
}

/**
 * The plain shown list of the issues of `groups`, from `shown` of
 * `lastGroups` (one shown issue per issue): each group by the issues it kept
 * at its ends; null when every group kept all its issues.
 */
function keptByGroup(lastGroups: readonly (readonly LayoutIssue[])[], groups: readonly (readonly LayoutIssue[])[], shown: ShownIssue[]): ShownIssue[] | null {
  // The runs of the list, kept ones cut from `shown`; the items kept before the first change, and after the last.
  const runs: ShownIssue[][] = [];
  const spans: number[] = [];
  let head = -1;
  let tail = 0;
  let from = 0;
  let length = 0;
  for (let g = 0; g < groups.length; g += 1) {
    const before = lastGroups[g];
    const after = groups[g];
    const kept = before === after ? { head: after.length, tail: 0 } : keptEnds(before, after);
    const whole = kept.head === after.length && after.length === before.length;
    if (whole) {
      runs.push(shown.slice(from, from + after.length));
      addSpan(spans, length, from, after.length);
      if (head >= 0) tail += after.length;
    } else {
      const middle: ShownIssue[] = [];
      for (let i = kept.head; i < after.length - kept.tail; i += 1) middle.push(shownFacts(after[i]).plain);
      runs.push(shown.slice(from, from + kept.head), middle, shown.slice(from + before.length - kept.tail, from + before.length));
      addSpan(spans, length, from, kept.head);
      addSpan(spans, length + after.length - kept.tail, from + before.length - kept.tail, kept.tail);
      if (head < 0) head = length + kept.head;
      tail = kept.tail;
    }
    from += before.length;
    length += after.length;
  }
  if (head < 0) return null;
  const out = ([] as ShownIssue[]).concat(...runs);
  madeFromEnds.set(out, { from: shown, head, tail, spans });
  return out;
}

const shownCache = new WeakMap<LayoutIssue, { tracks: number[]; plain: ShownIssue; faded: ShownIssue }>();

/**
 * Works out ahead what the view shows of `issues` (each issue's key and
 * tracks, kept with the issue) from `from` on, for as long as `more()`
 * allows, at least one; returns where it stopped (`issues.length` when
 * through). The marks of a large change's new issues are then laid out
 * without it.
 */
export function shownAhead(issues: readonly LayoutIssue[], from: number, more: () => boolean): number {
  let at = from;
  do {
    if (at >= issues.length) break;
    shownFacts(issues[at]);
    at += 1;
  } while (more());
  return at;
}

/** An issue's tracks and its two ways of being shown, kept with the issue (the checks keep the issues that stand). */
function shownFacts(issue: LayoutIssue): { tracks: number[]; plain: ShownIssue; faded: ShownIssue } {
  let facts = shownCache.get(issue);
  if (!facts) {
    const key = issueKey(issue);
    facts = { tracks: issueTracks(issue), plain: { issue, key, faded: false }, faded: { issue, key, faded: true } };
    shownCache.set(issue, facts);
  }
  return facts;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

/** The issue's text in the interface language, lengths in the display unit. */
export function issueText(issue: LayoutIssue, t: Translate, unit: 'mm' | 'in', format: (value: number, decimals: number) => string): string {
  const length = (mm: number, inchDecimals = 1) => (unit === 'in' ? format(mm / 25.4, inchDecimals) : format(mm, 0));
  const percent = (fraction: number) => `${format(fraction * 100, 1)} %`;
  switch (issue.kind) {
    case 'too_steep':
      return t('levels.issue.too_steep', { track: issue.track, grade: percent(Math.abs(issue.grade)) });
    case 'step':
      return t('levels.issue.step', { a: issue.a.track, b: issue.b.track, difference: unit === 'in' ? format(issue.difference / 25.4, 2) : format(issue.difference, 1), unit });
    case 'grade_change':
      return t('levels.issue.grade_change', { a: issue.a.track, b: issue.b.track, change: percent(issue.change) });
    case 'clearance':
      return t('levels.issue.clearance', { a: issue.tracks[0], b: issue.tracks[1], clearance: length(issue.clearance), required: length(issue.required), unit });
    case 'tight_curve':
      return t('levels.issue.tight_curve', { track: issue.track, radius: length(issue.radius), required: length(issue.required), unit, scale: issue.scale });
    case 'off_baseboard':
      return t('levels.issue.off_baseboard', { track: issue.track, overhang: unit === 'in' ? format(issue.overhang / 25.4, 2) : format(issue.overhang, 1), unit });
    case 'edge_margin':
      return t('levels.issue.edge_margin', { track: issue.track, edge: edgeName(issue.edge, issue.corners), distance: length(issue.distance), required: length(issue.required), unit });
  }
}
