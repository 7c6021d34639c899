// Where each object stands: on the terrain (objects with on_terrain, when a
// relief exists) or at its own heights. Water follows the ground as it is
// before water (else it would follow the bed it digs); everything else the
// surface as drawn. Off the grid the ground is 0.

import type { SceneryObject } from '../../bridge/types';
import { framePoint, resample, smoothLine, worldPoints, type P3 } from './lines';

export interface TerrainSampler {
  /** The surface as drawn (mm); null off the grid. */
  surface(x: number, y: number): number | null;
  /** The ground before water, when the relief knows it. */
  dry?(x: number, y: number): number | null;
}

/** An object as the view draws it, in world millimetres. */
export interface Pose {
  /** House, Tree and Lake: the height they stand at; 0 for the others. */
  base: number;
  /** Road, River: the (smoothed) centre line; Fence: its line; Forest, Lake: the outline (Lake: smoothed). */
  line: P3[];
  /** Road on the terrain: five heights across its width per sample of `line`. */
  across?: Float32Array;
}

export const FOLLOW_STEP_MM = 10;
export const ROAD_ACROSS = [-0.5, -0.25, 0, 0.25, 0.5];

/** How far water lies under the ground it follows. */
export const waterDrop = (depth: number) => Math.max(0.3, depth * 0.15);

const height = (f: (x: number, y: number) => number | null, x: number, y: number) => f(x, y) ?? 0;

/** The nine points a house is set down by: centre, four corners, four edge midpoints. */
export function houseSamples(object: SceneryObject, width: number, depth: number): { x: number; y: number }[] {
  const out: { x: number; y: number }[] = [];
  for (const u of [-0.5, 0, 0.5]) for (const v of [-0.5, 0, 0.5]) out.push(framePoint(object, { x: u * width, y: v * depth }));
  return out;
}

/** Heights made non-increasing from the line's higher end. */
export function runDownhill(line: P3[]): void {
  if (line.length < 2) return;
  if (line[0].z >= line[line.length - 1].z) {
    for (let i = 1; i < line.length; i += 1) line[i].z = Math.min(line[i].z, line[i - 1].z);
  } else {
    for (let i = line.length - 2; i >= 0; i -= 1) line[i].z = Math.min(line[i].z, line[i + 1].z);
  }
}

/** The pose of an object; `terrain` null when there is no relief. */
export function poseOf(object: SceneryObject, terrain: TerrainSampler | null): Pose {
  const kind = object.kind;
  const follows = object.on_terrain === true && terrain !== null;
  const altitude = Number.isFinite(object.altitude) ? (object.altitude as number) : 0;
  const surface = terrain ? (x: number, y: number) => terrain.surface(x, y) : () => 0;
  const dry = terrain ? (x: number, y: number) => (terrain.dry ?? terrain.surface).call(terrain, x, y) : () => 0;
  switch (kind.type) {
    case 'House': {
      if (!follows) return { base: altitude, line: [] };
      let low = Infinity;
      for (const p of houseSamples(object, kind.width, kind.depth)) low = Math.min(low, height(surface, p.x, p.y));
      return { base: low, line: [] };
    }
    case 'Tree':
      return { base: follows ? height(surface, object.position.x, object.position.y) : altitude, line: [] };
    case 'Forest': {
      const line = worldPoints(object, kind.outline);
      if (follows) for (const p of line) p.z = height(surface, p.x, p.y);
      return { base: 0, line };
    }
    case 'Road': {
      const points = worldPoints(object, kind.points);
      const centre = kind.smooth === false ? points : smoothLine(points);
      if (!follows) return { base: 0, line: centre };
      const line = resample(centre, FOLLOW_STEP_MM);
      const across = new Float32Array(line.length * ROAD_ACROSS.length);
      for (let i = 0; i < line.length; i += 1) {
        const a = line[Math.max(0, i - 1)];
        const b = line[Math.min(line.length - 1, i + 1)];
        const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
        const nx = -(b.y - a.y) / l;
        const ny = (b.x - a.x) / l;
        ROAD_ACROSS.forEach((f, k) => {
          across[i * ROAD_ACROSS.length + k] = height(surface, line[i].x + nx * f * kind.width, line[i].y + ny * f * kind.width);
        });
        line[i].z = across[i * ROAD_ACROSS.length + 2];
      }
      return { base: 0, line, across };
    }
    case 'Fence': {
      const points = worldPoints(object, kind.points);
      if (!follows) return { base: 0, line: points };
      const solid = kind.style === 'Wall' || kind.style === 'Hedge';
      const step = solid ? Math.min(kind.post_spacing, FOLLOW_STEP_MM) : kind.post_spacing;
      const line = resample(points, Math.max(step, 0.1));
      for (const p of line) p.z = height(surface, p.x, p.y);
      return { base: 0, line };
    }
    case 'River': {
      const points = worldPoints(object, kind.points);
      const centre = kind.smooth === false ? points : smoothLine(points);
      if (!follows) return { base: 0, line: centre };
      const line = resample(centre, FOLLOW_STEP_MM);
      for (const p of line) p.z = height(dry, p.x, p.y);
      runDownhill(line);
      const drop = waterDrop(kind.depth);
      for (const p of line) p.z -= drop;
      return { base: 0, line };
    }
    case 'Lake': {
      const points = worldPoints(object, kind.outline);
      const ring = kind.smooth === false ? points : smoothLine(points, true);
      if (!follows) return { base: altitude, line: ring.map((p) => ({ ...p, z: altitude })) };
      let low = Infinity;
      for (const p of resample(ring, FOLLOW_STEP_MM, true)) low = Math.min(low, height(dry, p.x, p.y));
      const base = (low === Infinity ? 0 : low) - waterDrop(kind.depth);
      return { base, line: ring.map((p) => ({ ...p, z: base })) };
    }
  }
}
