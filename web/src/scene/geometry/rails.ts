// Rails and sleepers of a drawn path, as box poses ready for instancing. A track
// given a real length longer or shorter than drawn shows it by its sleepers:
// more (or fewer) and narrower (or wider), so the eye reads the stretch.

import type { DefinitionPath } from '../../bridge/types';
import { COLORS, HEIGHTS, RAIL_HEIGHT, mixColor, type TrackProfile } from '../units';
import type { Vec3 } from './curve';
import type { TrackPathCurve, TrackShape } from './track';

/** Points sampled along a path for its rails: one per 5 mm, at least 10. */
export const railSampleCount = (length: number): number => Math.max(10, Math.floor(length * 20));

/** Points of a selection halo's ribbon. */
export const haloSampleCount = (length: number): number => Math.max(8, Math.ceil(length * 20));

/** Length of a single-path track that its real length stands for: drawn length less both trims (mm). */
export function usableLength(shape: TrackShape, path: DefinitionPath): number {
  const offsets = (shape.portOffsets[path.from_port] ?? 0) + (shape.portOffsets[path.to_port] ?? 0);
  return (shape.flexLength ?? path.length) - offsets;
}

/** Real length over usable length for a single-path track with a positive real length; 1 otherwise. */
export function lengthScale(shape: TrackShape, paths: readonly DefinitionPath[]): number {
  if (paths.length !== 1 || shape.realLength === null || !(shape.realLength > 0)) return 1;
  const usable = usableLength(shape, paths[0]);
  const scale = shape.realLength / usable;
  return usable > 0 && Number.isFinite(scale) ? scale : 1;
}

export const MIN_STRETCH = 0.5;
export const MAX_STRETCH = 8;

export interface SleeperLayout {
  count: number;
  /** Along the track, scene units. */
  width: number;
  /** The stretch shown, lengthScale held to [0.5, 8]. */
  stretch: number;
  /** True when the stretch was held: the sleepers turn toward the real-length colour. */
  tinted: boolean;
}

export function sleeperLayout(length: number, profile: TrackProfile, scale: number): SleeperLayout {
  const stretch = Math.min(MAX_STRETCH, Math.max(MIN_STRETCH, scale));
  return {
    count: Math.max(1, Math.floor((length * stretch) / profile.sleeperSpacing + 1e-9)),
    width: profile.sleeperWidth / stretch,
    stretch,
    tinted: stretch !== scale,
  };
}

/** The sleeper colour of a theme, turned 60 % toward violet when the stretch had to be held. */
export function sleeperColor(dark: boolean, tinted: boolean): string {
  const base = dark ? COLORS.SLEEPER_DARK_MODE : COLORS.SLEEPER;
  return tinted ? mixColor(base, COLORS.REAL_LENGTH, 0.6) : base;
}

/** A box's centre and orientation; `length` is its extent along the heading. */
export interface BoxPose {
  x: number;
  y: number;
  z: number;
  heading: number;
  pitch: number;
  length: number;
}

const finiteBox = (b: BoxPose): boolean =>
  Number.isFinite(b.x) &&
  Number.isFinite(b.y) &&
  Number.isFinite(b.z) &&
  Number.isFinite(b.heading) &&
  Number.isFinite(b.pitch) &&
  Number.isFinite(b.length);

/** Sleeper centres (at the block layer) turned to the local heading and pitch; `length` is the sleeper width. */
export function sleeperPoses(curve: TrackPathCurve, layout: SleeperLayout): BoxPose[] {
  const poses: BoxPose[] = [];
  for (let i = 0; i < layout.count; i += 1) {
    const v = (i + 0.5) / layout.count;
    const p = curve.pointAt(v);
    const t = curve.tangentAt(v);
    const pose = {
      x: p.x,
      y: p.y,
      z: p.z + HEIGHTS.BLOCK_MAX,
      heading: Math.atan2(t.y, t.x),
      pitch: Math.atan2(t.z, Math.hypot(t.x, t.y)),
      length: layout.width,
    };
    if (finiteBox(pose)) poses.push(pose);
  }
  return poses;
}

/**
 * A point of a rail's centre line with the axes of its cross-section: `side`
 * (level, unit, to the left of the direction of travel) and `up` (unit,
 * square to the rail, so it leans back on a ramp).
 */
export interface RailPoint {
  x: number;
  y: number;
  z: number;
  sx: number;
  sy: number;
  ux: number;
  uy: number;
  uz: number;
}

// Tangents closer than this, component by component, point the same way.
const SAME_DIRECTION = 1e-7;

const sameDirection = (a: Vec3, b: Vec3): boolean =>
  Math.abs(a.x - b.x) < SAME_DIRECTION && Math.abs(a.y - b.y) < SAME_DIRECTION && Math.abs(a.z - b.z) < SAME_DIRECTION;

/**
 * The centre lines of the two rails (left, then right), offset half the gauge
 * to each side of the sampled path, at the height of the rails' middle. Points
 * inside a straight run (the direction the same before, at and after them)
 * are left out: a straight rail is one piece end to end. Points that are not
 * finite are dropped.
 */
export function railLines(curve: TrackPathCurve, profile: TrackProfile): [RailPoint[], RailPoint[]] {
  const n = railSampleCount(curve.length);
  const centreZ = HEIGHTS.RAIL_MAX - RAIL_HEIGHT / 2;
  const points: Vec3[] = [];
  const tangents: Vec3[] = [];
  for (let i = 0; i < n; i += 1) {
    const v = i / (n - 1);
    points.push(curve.pointAt(v));
    tangents.push(curve.tangentAt(v));
  }
  const rails: [RailPoint[], RailPoint[]] = [[], []];
  const offsets = [profile.gauge / 2, -profile.gauge / 2];
  for (let i = 0; i < n; i += 1) {
    if (i > 0 && i < n - 1 && sameDirection(tangents[i - 1], tangents[i]) && sameDirection(tangents[i], tangents[i + 1])) continue;
    const p = points[i];
    const t = tangents[i];
    if (![p.x, p.y, p.z, t.x, t.y, t.z].every(Number.isFinite)) continue;
    const plan = Math.hypot(t.x, t.y) || 1;
    const sx = -t.y / plan;
    const sy = t.x / plan;
    // up = tangent × side: square to both, climbing with the ramp.
    const ux = (-t.z * t.x) / plan;
    const uy = (-t.z * t.y) / plan;
    const uz = plan;
    for (let rail = 0; rail < 2; rail += 1) {
      rails[rail].push({ x: p.x + sx * offsets[rail], y: p.y + sy * offsets[rail], z: p.z + centreZ, sx, sy, ux, uy, uz });
    }
  }
  return rails;
}
