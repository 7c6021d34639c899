// A house as it is drawn: four walls with windows on every floor, a door in
// the middle of the front wall (local −y) and a flat, gable or hip roof.

import type { SceneryKind, SceneryObject } from '../../bridge/types';
import { kindColours, rgbOf, type Rgb } from './colour';
import type { P3 } from './lines';
import { box, type Soup } from './soup';

type House = Extract<SceneryKind, { type: 'House' }>;

export const WINDOW_COLOUR = '#2b3440';
export const DOOR_COLOUR = '#5a3a22';
export const MAX_PITCH = 75;

/** An opening on a wall: along it from its left end (seen from outside), and up from the ground. */
export interface Opening {
  wall: number;
  u0: number;
  u1: number;
  z0: number;
  z1: number;
}

export interface HouseParts {
  wallHeight: number;
  /** Walls in order front (−y), right (+x), back (+y), left (−x), with their lengths. */
  wallLengths: [number, number, number, number];
  windows: Opening[];
  door: Opening;
  roof:
    | { shape: 'Flat'; overhang: number; thickness: number }
    | { shape: 'Gable' | 'Hip'; overhang: number; ridgeHeight: number; ridgeAlongX: boolean; ridgeHalfLength: number };
}

/** The windows on one floor of a wall of length `length`. */
export function windowCount(length: number, floorHeight: number): number {
  const width = 0.35 * floorHeight;
  if (length < 1.6 * width) return 0;
  return Math.max(1, Math.floor(length / (1.1 * floorHeight)));
}

export function houseParts(kind: House): HouseParts {
  const fh = kind.floor_height;
  const floors = Math.max(1, Math.round(kind.floors));
  const wallHeight = floors * fh;
  const lengths: [number, number, number, number] = [kind.width, kind.depth, kind.width, kind.depth];
  const ww = 0.35 * fh;
  const wh = 0.42 * fh;
  const dw = 0.4 * fh;
  const door: Opening = { wall: 0, u0: kind.width / 2 - dw / 2, u1: kind.width / 2 + dw / 2, z0: 0, z1: 0.75 * fh };
  const windows: Opening[] = [];
  lengths.forEach((length, wall) => {
    const n = windowCount(length, fh);
    for (let floor = 0; floor < floors; floor += 1) {
      for (let i = 0; i < n; i += 1) {
        const u = (length * (i + 0.5)) / n;
        const w: Opening = { wall, u0: u - ww / 2, u1: u + ww / 2, z0: floor * fh + 0.3 * fh, z1: floor * fh + 0.3 * fh + wh };
        // The door takes the place of a ground-floor window it would overlap.
        if (wall === 0 && floor === 0 && w.u1 > door.u0 - 0.05 * fh && w.u0 < door.u1 + 0.05 * fh) continue;
        windows.push(w);
      }
    }
  });
  const pitch = (Math.min(Math.max(kind.roof_pitch, 0), MAX_PITCH) * Math.PI) / 180;
  let roof: HouseParts['roof'];
  if (kind.roof === 'Flat') roof = { shape: 'Flat', overhang: 0.075 * fh, thickness: Math.min(0.12 * fh, 3) };
  else if (kind.roof === 'Hip') {
    const alongX = kind.width >= kind.depth;
    const short = Math.min(kind.width, kind.depth);
    roof = { shape: 'Hip', overhang: 0.15 * fh, ridgeHeight: (short / 2) * Math.tan(pitch), ridgeAlongX: alongX, ridgeHalfLength: Math.abs(kind.width - kind.depth) / 2 };
  } else {
    roof = { shape: 'Gable', overhang: 0.15 * fh, ridgeHeight: (kind.depth / 2) * Math.tan(pitch), ridgeAlongX: true, ridgeHalfLength: kind.width / 2 };
  }
  return { wallHeight, wallLengths: lengths, windows, door, roof };
}

/** The house's triangles in the world: `base` is the height it stands at. */
export function houseTriangles(soup: Soup, object: SceneryObject, kind: House, base: number): void {
  const parts = houseParts(kind);
  const { main, roof: roofColour } = kindColours(kind);
  const wallRgb = rgbOf(main);
  const roofRgb = rgbOf(roofColour!);
  const a = ((object.rotation ?? 0) * Math.PI) / 180;
  const c = Math.cos(a);
  const s = Math.sin(a);
  const px = object.position.x;
  const py = object.position.y;
  const P = (x: number, y: number, z: number): P3 => ({ x: px + x * c - y * s, y: py + x * s + y * c, z: base + z });
  const hw = kind.width / 2;
  const hd = kind.depth / 2;
  const top = parts.wallHeight;
  // Corners counter-clockwise from the front left, the order of the walls.
  const corners: [number, number][] = [[-hw, -hd], [hw, -hd], [hw, hd], [-hw, hd]];
  for (let wall = 0; wall < 4; wall += 1) {
    const [x0, y0] = corners[wall];
    const [x1, y1] = corners[(wall + 1) % 4];
    soup.quad(P(x0, y0, 0), P(x1, y1, 0), P(x1, y1, top), P(x0, y0, top), wallRgb);
  }
  // Openings sit just proud of their wall.
  const proud = Math.max(0.05, kind.floor_height * 0.004);
  const opening = (o: Opening, colour: Rgb) => {
    const [x0, y0] = corners[o.wall];
    const [x1, y1] = corners[(o.wall + 1) % 4];
    const length = Math.hypot(x1 - x0, y1 - y0) || 1;
    const ux = (x1 - x0) / length;
    const uy = (y1 - y0) / length;
    // Outward: the wall direction turned clockwise.
    const ox = uy * proud;
    const oy = -ux * proud;
    const at = (u: number, z: number) => P(x0 + ux * u + ox, y0 + uy * u + oy, z);
    soup.quad(at(o.u0, o.z0), at(o.u1, o.z0), at(o.u1, o.z1), at(o.u0, o.z1), colour);
  };
  const windowRgb = rgbOf(WINDOW_COLOUR);
  for (const w of parts.windows) opening(w, windowRgb);
  opening(parts.door, rgbOf(DOOR_COLOUR));

  const roof = parts.roof;
  const o = roof.overhang;
  if (roof.shape === 'Flat') {
    const t = roof.thickness;
    const ex = hw + o;
    const ey = hd + o;
    box(
      soup,
      [P(-ex, -ey, top), P(ex, -ey, top), P(ex, ey, top), P(-ex, ey, top)],
      [P(-ex, -ey, top + t), P(ex, -ey, top + t), P(ex, ey, top + t), P(-ex, ey, top + t)],
      roofRgb,
      true,
    );
    return;
  }
  const slope = roof.ridgeHeight / Math.max(1e-9, roof.shape === 'Gable' ? hd : Math.min(hw, hd));
  const eave = top - o * slope;
  const ridge = top + roof.ridgeHeight;
  if (roof.shape === 'Gable') {
    const ex = hw + o;
    const ey = hd + o;
    soup.quad(P(-ex, -ey, eave), P(ex, -ey, eave), P(ex, 0, ridge), P(-ex, 0, ridge), roofRgb);
    soup.quad(P(ex, ey, eave), P(-ex, ey, eave), P(-ex, 0, ridge), P(ex, 0, ridge), roofRgb);
    // The gable ends in the wall colour.
    soup.tri(P(hw, -hd, top), P(hw, hd, top), P(hw, 0, ridge), wallRgb);
    soup.tri(P(-hw, hd, top), P(-hw, -hd, top), P(-hw, 0, ridge), wallRgb);
    return;
  }
  const ex = hw + o;
  const ey = hd + o;
  const r = roof.ridgeHalfLength;
  const r0 = roof.ridgeAlongX ? P(-r, 0, ridge) : P(0, -r, ridge);
  const r1 = roof.ridgeAlongX ? P(r, 0, ridge) : P(0, r, ridge);
  const e = [P(-ex, -ey, eave), P(ex, -ey, eave), P(ex, ey, eave), P(-ex, ey, eave)];
  if (roof.ridgeAlongX) {
    soup.quad(e[0], e[1], r1, r0, roofRgb);
    soup.quad(e[2], e[3], r0, r1, roofRgb);
    soup.tri(e[1], e[2], r1, roofRgb);
    soup.tri(e[3], e[0], r0, roofRgb);
  } else {
    soup.quad(e[1], e[2], r1, r0, roofRgb);
    soup.quad(e[3], e[0], r0, r1, roofRgb);
    soup.tri(e[0], e[1], r0, roofRgb);
    soup.tri(e[2], e[3], r1, roofRgb);
  }
}

/** The highest point of a house above its base. */
export function houseHeight(kind: House): number {
  const parts = houseParts(kind);
  return parts.wallHeight + (parts.roof.shape === 'Flat' ? parts.roof.thickness : parts.roof.ridgeHeight);
}
