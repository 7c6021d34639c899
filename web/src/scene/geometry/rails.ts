// Rails and sleepers of a drawn path, as box poses ready for instancing. A track
// given a real length longer or shorter than drawn shows it by its sleepers:
// more (or fewer) and narrower (or wider), so the eye reads the stretch.

import type { DefinitionPath } from '../../bridge/types';
import { COLORS, HEIGHTS, RAIL_HEIGHT, mixColor, type TrackProfile } from '../units';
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
 * The two rails as chains of short boxes between the sample points, each
 * offset half the gauge to its side, tops at the rail layer.
 */
export function railSegments(curve: TrackPathCurve, profile: TrackProfile): BoxPose[][] {
  const n = railSampleCount(curve.length);
  const rails: BoxPose[][] = [[], []];
  const sides = [profile.gauge / 2, -profile.gauge / 2];
  const centreZ = HEIGHTS.RAIL_MAX - RAIL_HEIGHT / 2;
  const points = Array.from({ length: n }, (_, i) => {
    const v = i / (n - 1);
    return { p: curve.pointAt(v), t: curve.tangentAt(v) };
  });
  sides.forEach((offset, rail) => {
    let previous: { x: number; y: number; z: number } | null = null;
    for (const { p, t } of points) {
      const plan = Math.hypot(t.x, t.y) || 1;
      const side = { x: -t.y / plan, y: t.x / plan };
      const here = { x: p.x + side.x * offset, y: p.y + side.y * offset, z: p.z + centreZ };
      if (previous) {
        const dx = here.x - previous.x;
        const dy = here.y - previous.y;
        const dz = here.z - previous.z;
        const run = Math.hypot(dx, dy);
        const box = {
          x: (here.x + previous.x) / 2,
          y: (here.y + previous.y) / 2,
          z: (here.z + previous.z) / 2,
          heading: Math.atan2(dy, dx),
          pitch: Math.atan2(dz, run),
          length: Math.hypot(run, dz),
        };
        if (finiteBox(box) && box.length > 0) rails[rail].push(box);
      }
      previous = here;
    }
  });
  return rails;
}

// Boxes turned alike within this (radians) lie on one line.
const SAME_DIRECTION = 1e-7;

/**
 * A rail chain with runs of boxes on one straight line joined into one box:
 * the same rail, drawn with far fewer triangles on straight track.
 */
export function mergeStraightRuns(chain: readonly BoxPose[]): BoxPose[] {
  const out: BoxPose[] = [];
  for (const box of chain) {
    const last = out.at(-1);
    if (last && Math.abs(last.heading - box.heading) < SAME_DIRECTION && Math.abs(last.pitch - box.pitch) < SAME_DIRECTION) {
      // Both centred on their segments: the joined box spans from the first's start to this one's end.
      const ch = Math.cos(last.heading) * Math.cos(last.pitch);
      const sh = Math.sin(last.heading) * Math.cos(last.pitch);
      const sp = Math.sin(last.pitch);
      const start = { x: last.x - (ch * last.length) / 2, y: last.y - (sh * last.length) / 2, z: last.z - (sp * last.length) / 2 };
      const end = { x: box.x + (ch * box.length) / 2, y: box.y + (sh * box.length) / 2, z: box.z + (sp * box.length) / 2 };
      out[out.length - 1] = {
        ...last,
        x: (start.x + end.x) / 2,
        y: (start.y + end.y) / 2,
        z: (start.z + end.z) / 2,
        length: Math.hypot(end.x - start.x, end.y - start.y, end.z - start.z),
      };
    } else {
      out.push(box);
    }
  }
  return out;
}
