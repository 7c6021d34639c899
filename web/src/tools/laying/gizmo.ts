// Moving and rotating the selected tracks as one: the rigid move the gizmo
// gives, the snap of the whole selection onto a free end within 40 mm, the
// joints cut when the drag starts and those made where ports meet at its end.
// Lengths in mm, angles in radians.

import type { PortReference, TrackInstance } from '../../bridge/types';
import type { CatalogueView } from '../../stores/catalogue';
import { shapeKey } from '../../scene/drawnTracks';
import { changedKeys } from '../../scene/trackDelta';
import { normalizeAngle, portHeightsFor, portKey, type FreePort, type FreePortIndex } from './geometry';

export const GROUP_SNAP_MM = 40;
export const REJOIN_MM = 5;
export const REJOIN_ANGLE = Math.PI / 4;

/** p ↦ R(rot)·p + (x, y). */
export interface Rigid {
  rot: number;
  x: number;
  y: number;
}

export const IDENTITY: Rigid = { rot: 0, x: 0, y: 0 };

export function applyRigid(r: Rigid, p: { x: number; y: number }): { x: number; y: number } {
  const c = Math.cos(r.rot);
  const s = Math.sin(r.rot);
  return { x: p.x * c - p.y * s + r.x, y: p.x * s + p.y * c + r.y };
}

/** `a` after `b`. */
export function composeRigid(a: Rigid, b: Rigid): Rigid {
  const t = applyRigid(a, { x: b.x, y: b.y });
  return { rot: a.rot + b.rot, x: t.x, y: t.y };
}

/** A turn by `rot` about a point. */
export function turnAbout(centre: { x: number; y: number }, rot: number): Rigid {
  const moved = applyRigid({ rot, x: 0, y: 0 }, centre);
  return { rot, x: centre.x - moved.x, y: centre.y - moved.y };
}

/** A port moved by a rigid move. */
export function movePort(port: FreePort, r: Rigid): FreePort {
  return { ...port, ...applyRigid(r, port), rot: port.rot + r.rot };
}

/** A track's pose (mm, degrees) moved by a rigid move. */
export function movePose(pose: Pick<TrackInstance, 'position' | 'rotation'>, r: Rigid): { position: { x: number; y: number }; rotation: number } {
  return { position: applyRigid(r, pose.position), rotation: pose.rotation + (r.rot * 180) / Math.PI };
}

/** The mean of the selected tracks' positions, at the mean altitude of their ports (`heightsOf` each track's). */
export function selectionCentre<T extends Pick<TrackInstance, 'position'>>(tracks: readonly T[], heightsOf: (track: T) => readonly number[]): { x: number; y: number; z: number } {
  const n = Math.max(1, tracks.length);
  let x = 0;
  let y = 0;
  let z = 0;
  let ports = 0;
  // Indexed: a large selection's one pass runs before it is optimised, where each step of an iterator allocates.
  for (let i = 0; i < tracks.length; i += 1) {
    const track = tracks[i];
    x += track.position.x;
    y += track.position.y;
    const heights = heightsOf(track);
    for (let k = 0; k < heights.length; k += 1) z += heights[k];
    ports += heights.length;
  }
  return { x: x / n, y: y / n, z: ports > 0 ? z / ports : 0 };
}

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;
type Centre = { x: number; y: number; z: number };

/**
 * The centre of a selection of every track as its running sums: after the
 * first i tracks, the sums of their x, y and port heights and their number of
 * ports (`sums[4 * i ..]`), each track's heights kept beside it. A push of a
 * few tracks sums again from the first of them, in the same order and from
 * the same partial sums as `selectionCentre`, so the centre stays the very
 * same floats (a difference taken off and put back would not). That summing
 * waits (`finishEveryTrackCentre`, or the first read): the sums are right up
 * to track `from`, and `centre` is null until they are all.
 */
interface KeptCentre {
  shapes: object;
  /** The map of tracks it was kept for, and where each key's track is in `tracks` (the same keys share it). */
  all: Record<string, TrackInstance>;
  places: ReadonlyMap<string, number>;
  tracks: TrackInstance[];
  /** Each track's position, read once: the sums again after a push read these, not the records. */
  xs: Float64Array;
  ys: Float64Array;
  heights: (readonly number[])[];
  sums: Float64Array;
  from: number;
  centre: Centre | null;
}

/** The centre of a selection of every track, per set of tracks: the tracks in their order and the catalogue's shapes it was worked out for. */
const everyTrackCentres = new WeakMap<Record<string, TrackInstance>, KeptCentre>();
/** The centre kept last: the next set of tracks carries it over when only a few of them changed. */
let lastKept: KeptCentre | null = null;

/** At most this share of the tracks changed are carried over in one go; more wait for the sliced pass. */
const CARRIED_SHARE = 1 / 8;

/** The running sums from track `from` on (those before it are right), and the centre they give. */
function sumFrom({ xs, ys, heights, sums }: Pick<KeptCentre, 'xs' | 'ys' | 'heights' | 'sums'>, from: number): Centre {
  let x = sums[4 * from];
  let y = sums[4 * from + 1];
  let z = sums[4 * from + 2];
  let ports = sums[4 * from + 3];
  for (let i = from; i < xs.length; i += 1) {
    x += xs[i];
    y += ys[i];
    const own = heights[i];
    for (let k = 0; k < own.length; k += 1) z += own[k];
    ports += own.length;
    const at = 4 * (i + 1);
    sums[at] = x;
    sums[at + 1] = y;
    sums[at + 2] = z;
    sums[at + 3] = ports;
  }
  const n = Math.max(1, xs.length);
  return { x: x / n, y: y / n, z: ports > 0 ? z / ports : 0 };
}

function keep(all: Record<string, TrackInstance>, kept: KeptCentre): void {
  everyTrackCentres.set(all, kept);
  lastKept = kept;
}

/**
 * Carries the centre kept last over to `all` when the catalogue's shapes are
 * the same and only a few of its keys have other records (as the store's
 * changes tell), none added or removed: their positions and heights are
 * put in their places, and the sums are left to take again from the first
 * of them, no other track read. True when the centre of `all` is kept after
 * it (maybe still to finish).
 */
export function carryEveryTrackCentre(all: Record<string, TrackInstance>, infra: Catalogue): boolean {
  const shapes = shapeKey(infra);
  if (everyTrackCentres.get(all)?.shapes === shapes) return true;
  const before = lastKept;
  if (!before || before.shapes !== shapes) return false;
  // The keys whose records the store replaced: a record replaced keeps its key's place among the map's values.
  const keys = changedKeys(before.all, all, Math.max(1, Math.floor(before.tracks.length * CARRIED_SHARE)));
  if (keys === null) return false;
  const places = before.places;
  const changed: number[] = [];
  for (const key of keys) {
    const place = places.get(key);
    // A track added or removed: every place after it moves.
    if (place === undefined || all[key] === undefined) return false;
    changed.push(place);
  }
  // Carried in place (no copy of every track's values): the map it was kept for gives it up.
  everyTrackCentres.delete(before.all);
  before.all = all;
  keep(all, before);
  if (changed.length === 0) return true;
  const heightsOf = portHeightsFor(infra);
  for (let k = 0; k < keys.length; k += 1) {
    const i = changed[k];
    const track = all[keys[k]];
    before.tracks[i] = track;
    before.xs[i] = track.position.x;
    before.ys[i] = track.position.y;
    before.heights[i] = heightsOf(track);
    before.from = Math.min(before.from, i);
  }
  before.centre = null;
  return true;
}

/** The kept centre, its sums taken from where they stopped being right when a push left them so. */
function finished(kept: KeptCentre): Centre {
  if (kept.centre === null) {
    kept.centre = sumFrom(kept, kept.from);
    kept.from = kept.tracks.length;
  }
  return kept.centre;
}

/** Finishes the centre kept for `all` (a few plain additions per track, read from arrays); false when none is kept for it. */
export function finishEveryTrackCentre(all: Record<string, TrackInstance>): boolean {
  const kept = everyTrackCentres.get(all);
  if (!kept) return false;
  finished(kept);
  return true;
}

/**
 * Works out ahead the centre of a selection of every track of `all` (in
 * their order, as selecting all gives them), their port heights kept.
 */
export function keepEveryTrackCentre(all: Record<string, TrackInstance>, infra: Catalogue): void {
  if (carryEveryTrackCentre(all, infra)) {
    finishEveryTrackCentre(all);
    return;
  }
  const tracks = Object.values(all);
  const heightsOf = portHeightsFor(infra);
  const next = {
    shapes: shapeKey(infra),
    all,
    places: new Map(Object.keys(all).map((key, i) => [key, i])),
    tracks,
    xs: Float64Array.from(tracks, (track) => track.position.x),
    ys: Float64Array.from(tracks, (track) => track.position.y),
    heights: tracks.map((track) => heightsOf(track)),
    sums: new Float64Array(4 * (tracks.length + 1)),
    from: tracks.length,
  };
  keep(all, { ...next, centre: sumFrom(next, 0) });
}

/** `selectionCentre` of these tracks, read from the centre kept ahead when they are every track of `all` in its order. */
export function selectedTracksCentre(tracks: readonly TrackInstance[], all: Record<string, TrackInstance>, infra: Catalogue): Centre {
  const kept = everyTrackCentres.get(all);
  if (kept && kept.shapes === shapeKey(infra) && sameList(kept.tracks, tracks)) return finished(kept);
  return selectionCentre(tracks, portHeightsFor(infra));
}

function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

export interface GroupSnap {
  /** The move that puts the port on the target, facing it (applied after the drag's move). */
  correction: Rigid;
  port: FreePort;
  target: FreePort;
}

/**
 * The snap of a moved selection: its free ports (already moved) against the
 * free ports of the other tracks by 3D distance, the nearest pair under 40 mm;
 * null with Alt.
 */
export function groupSnap(moved: readonly FreePort[], targets: FreePortIndex, alt: boolean): GroupSnap | null {
  if (alt) return null;
  let best: GroupSnap | null = null;
  let bestDistance = GROUP_SNAP_MM;
  for (const port of moved) {
    for (const target of targets.near(port.x, port.y, GROUP_SNAP_MM)) {
      const distance = Math.hypot(target.x - port.x, target.y - port.y, target.z - port.z);
      if (distance < bestDistance) {
        bestDistance = distance;
        const turn = turnAbout(port, normalizeAngle(target.rot + Math.PI - port.rot));
        best = { correction: composeRigid({ rot: 0, x: target.x - port.x, y: target.y - port.y }, turn), port, target };
      }
    }
  }
  return best;
}

/** The joints a drag cuts: those between a selected and an unselected track. */
export function cutJoints(connections: readonly [PortReference, PortReference][], selected: readonly number[]): { a: PortReference; b: PortReference }[] {
  const chosen = new Set(selected);
  const out: { a: PortReference; b: PortReference }[] = [];
  const seen = new Set<string>();
  for (const link of connections) {
    const [a, b] = link ?? [];
    if (!a || !b || chosen.has(a.track) === chosen.has(b.track)) continue;
    const key = [portKey(a), portKey(b)].sort().join('|');
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ a, b });
  }
  return out;
}

/**
 * The joints to make after a move: for each port of the moved tracks, the
 * first free port of another track within 5 mm (3D) whose heading is within
 * 45° of facing it; a free port takes one joint.
 */
export function rejoins(moved: readonly FreePort[], targets: readonly FreePort[]): { a: PortReference; b: PortReference }[] {
  const used = new Set<string>();
  const out: { a: PortReference; b: PortReference }[] = [];
  for (const port of moved) {
    const target = targets.find((t) => {
      if (used.has(portKey(t.pr))) return false;
      if (Math.hypot(t.x - port.x, t.y - port.y, t.z - port.z) > REJOIN_MM) return false;
      const facing = Math.abs(normalizeAngle(t.rot - port.rot));
      return Math.abs(facing - Math.PI) <= REJOIN_ANGLE;
    });
    if (!target) continue;
    used.add(portKey(target.pr));
    out.push({ a: target.pr, b: port.pr });
  }
  return out;
}
