// The structures' meshes, built per group and merged per kind and colour:
// decks with parapets and piers, viaducts with their arch walls, tunnel
// portals with arched openings and a dark inner face. Faces turned downward
// are shaded darker. Each group's part is kept under a signature of what it
// was built from, so a rebuild builds again only the groups that changed.
// Also the outlines the groups are picked and outlined by.

import { ExtrudeGeometry, Path, Shape } from 'three';
import {
  JOIN_DISTANCE,
  archRadius,
  portalWidth,
  segmentChoice,
  supportFractions,
  type Choice,
  type Dimensions,
  type Portal,
  type SegmentSample,
  type StructureGroup,
} from '../../lib/structures';
import type { StructureKind } from '../../bridge/types';

export const STRUCTURE_COLOURS = {
  piers: '#a7a59f',
  viaduct: '#9b8d78',
  portal: '#8f8578',
  inner: '#141414',
} as const;

export type Bucket = keyof typeof STRUCTURE_COLOURS;
export const BUCKETS: Bucket[] = ['piers', 'viaduct', 'portal', 'inner'];

/** Positions and normals of triangles, three floats a vertex. */
export class Soup {
  positions: number[] = [];
  normals: number[] = [];

  tri(a: number[], b: number[], c: number[]): void {
    const ux = b[0] - a[0];
    const uy = b[1] - a[1];
    const uz = b[2] - a[2];
    const vx = c[0] - a[0];
    const vy = c[1] - a[1];
    const vz = c[2] - a[2];
    let nx = uy * vz - uz * vy;
    let ny = uz * vx - ux * vz;
    let nz = ux * vy - uy * vx;
    const l = Math.hypot(nx, ny, nz);
    if (l < 1e-12) return;
    nx /= l;
    ny /= l;
    nz /= l;
    this.positions.push(...a, ...b, ...c);
    this.normals.push(nx, ny, nz, nx, ny, nz, nx, ny, nz);
  }

  /** A quad a-b-c-d counter-clockwise seen from its front. */
  quad(a: number[], b: number[], c: number[], d: number[]): void {
    this.tri(a, b, c);
    this.tri(a, c, d);
  }

  /** A box between two plan points (its length), `half` across, from z0 to z1. */
  box(x0: number, y0: number, x1: number, y1: number, half: number, z0: number, z1: number): void {
    const l = Math.hypot(x1 - x0, y1 - y0) || 1;
    const nx = (-(y1 - y0) / l) * half;
    const ny = ((x1 - x0) / l) * half;
    const c = [
      [x0 - nx, y0 - ny],
      [x1 - nx, y1 - ny],
      [x1 + nx, y1 + ny],
      [x0 + nx, y0 + ny],
    ];
    const lo = c.map(([x, y]) => [x, y, z0]);
    const hi = c.map(([x, y]) => [x, y, z1]);
    this.quad(hi[0], hi[1], hi[2], hi[3]);
    this.quad(lo[3], lo[2], lo[1], lo[0]);
    for (let i = 0; i < 4; i += 1) {
      const j = (i + 1) % 4;
      this.quad(lo[i], lo[j], hi[j], hi[i]);
    }
  }

  append(other: Soup): void {
    for (const v of other.positions) this.positions.push(v);
    for (const v of other.normals) this.normals.push(v);
  }
}

interface StripPoint {
  x: number;
  y: number;
  top: number;
  bottom: number;
}

/** A solid along a line: `half` either side of the line offset by `side`, each point from its bottom to its top. */
export function strip(soup: Soup, points: readonly StripPoint[], half: number, side = 0): void {
  const n = points.length;
  if (n < 2) return;
  const left: number[][] = [];
  const right: number[][] = [];
  for (let i = 0; i < n; i += 1) {
    const a = points[Math.max(0, i - 1)];
    const b = points[Math.min(n - 1, i + 1)];
    const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
    const nx = -(b.y - a.y) / l;
    const ny = (b.x - a.x) / l;
    const p = points[i];
    left.push([p.x + nx * (side + half), p.y + ny * (side + half)]);
    right.push([p.x + nx * (side - half), p.y + ny * (side - half)]);
  }
  const at = (s: number[][], i: number, z: number) => [s[i][0], s[i][1], z];
  for (let i = 0; i + 1 < n; i += 1) {
    const p = points[i];
    const q = points[i + 1];
    if (p.top - p.bottom < 1e-6 && q.top - q.bottom < 1e-6) continue;
    soup.quad(at(right, i, p.top), at(right, i + 1, q.top), at(left, i + 1, q.top), at(left, i, p.top));
    soup.quad(at(left, i, p.bottom), at(left, i + 1, q.bottom), at(right, i + 1, q.bottom), at(right, i, p.bottom));
    soup.quad(at(left, i, p.bottom), at(left, i, p.top), at(left, i + 1, q.top), at(left, i + 1, q.bottom));
    soup.quad(at(right, i, p.bottom), at(right, i + 1, q.bottom), at(right, i + 1, q.top), at(right, i, p.top));
  }
  const ends: [number, boolean][] = [
    [0, true],
    [n - 1, false],
  ];
  for (const [i, first] of ends) {
    const p = points[i];
    if (p.top - p.bottom < 1e-6) continue;
    const a = at(left, i, p.bottom);
    const b = at(right, i, p.bottom);
    const c = at(right, i, p.top);
    const d = at(left, i, p.top);
    if (first) soup.quad(a, d, c, b);
    else soup.quad(a, b, c, d);
  }
}

/** Arc length at each sample of a segment. */
const abscissae = (samples: readonly SegmentSample[]) => {
  const s = [0];
  for (let i = 1; i < samples.length; i += 1) s.push(s[i - 1] + Math.hypot(samples[i].x - samples[i - 1].x, samples[i].y - samples[i - 1].y));
  return s;
};

/** The sample interpolated at arc length u. */
function pointAt(samples: readonly SegmentSample[], s: readonly number[], u: number): SegmentSample & { dx: number; dy: number } {
  let i = 1;
  while (i < samples.length - 1 && s[i] < u) i += 1;
  const a = samples[i - 1];
  const b = samples[i];
  const span = s[i] - s[i - 1] || 1;
  const t = Math.max(0, Math.min(1, (u - s[i - 1]) / span));
  const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  return { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t, z: a.z + (b.z - a.z) * t, ground: a.ground + (b.ground - a.ground) * t, dx: (b.x - a.x) / l, dy: (b.y - a.y) / l };
}

/** A deck on piers, or a viaduct with arch walls, along one segment. */
export function bridgeSoup(samples: readonly SegmentSample[], choice: 'Piers' | 'Viaduct', d: Dimensions): Soup {
  const soup = new Soup();
  if (samples.length < 2) return soup;
  const deck = samples.map((p) => ({ x: p.x, y: p.y, top: p.z, bottom: p.z - d.deckThickness }));
  strip(soup, deck, d.deckWidth / 2);
  const rail = samples.map((p) => ({ x: p.x, y: p.y, top: p.z + d.parapetHeight, bottom: p.z - 0.01 }));
  const off = d.deckWidth / 2 - d.parapetThickness / 2;
  strip(soup, rail, d.parapetThickness / 2, off);
  strip(soup, rail, d.parapetThickness / 2, -off);
  const s = abscissae(samples);
  const length = s[s.length - 1];
  const viaduct = choice === 'Viaduct';
  const spacing = viaduct ? d.viaductSpan : d.pierSpacing;
  const pierLength = viaduct ? d.viaductPierLength : d.pierLength;
  const across = viaduct ? d.deckWidth / 2 : 0.35 * d.deckWidth;
  const fractions = supportFractions(length, spacing);
  for (const f of fractions) {
    const p = pointAt(samples, s, f * length);
    const bottom = p.z - d.deckThickness;
    if (!(bottom - p.ground > d.deckThickness / 2)) continue;
    soup.box(p.x - (p.dx * pierLength) / 2, p.y - (p.dy * pierLength) / 2, p.x + (p.dx * pierLength) / 2, p.y + (p.dy * pierLength) / 2, across, p.ground - 2, bottom);
  }
  if (viaduct) {
    // Between the piers (and the ends) a wall of the deck's width with an arch cut out of it.
    const stops = [0, ...fractions.map((f) => f * length), length];
    for (let k = 0; k + 1 < stops.length; k += 1) {
      const from = stops[k] + (k > 0 ? pierLength / 2 : 0);
      const to = stops[k + 1] - (k + 1 < stops.length - 1 ? pierLength / 2 : 0);
      if (to - from < 1e-3) continue;
      const mid = (from + to) / 2;
      const centre = pointAt(samples, s, mid);
      const clearance = centre.z - d.deckThickness - centre.ground;
      const radius = archRadius(to - from, clearance, d);
      const crown = centre.z - d.deckThickness - Math.min(d.deckThickness * 0.6, Math.max(0, clearance - radius) / 2);
      const spring = crown - radius;
      const steps = Math.max(8, Math.ceil((to - from) / 2));
      const wall: StripPoint[] = [];
      for (let i = 0; i <= steps; i += 1) {
        const u = from + ((to - from) * i) / steps;
        const p = pointAt(samples, s, u);
        const off2 = u - mid;
        const top = p.z - d.deckThickness;
        const bottom = radius > 0 && Math.abs(off2) < radius ? spring + Math.sqrt(radius * radius - off2 * off2) : p.ground - 2;
        wall.push({ x: p.x, y: p.y, top, bottom: Math.min(top, radius > 0 && Math.abs(off2) < radius && p.ground > spring ? Math.max(bottom, p.ground) : bottom) });
      }
      strip(soup, wall, d.deckWidth / 2);
    }
  }
  return soup;
}

/** A portal wall (stone) and the dark faces inside its openings. */
export function portalSoups(portal: Portal, d: Dimensions): { wall: Soup; inner: Soup } {
  const wall = new Soup();
  const inner = new Soup();
  const width = portalWidth(portal, d);
  const half = d.portalOpening / 2;
  const rise = Math.min(half, d.portalHeight / 2);
  const foot = -2;
  const opening = (o: number) => {
    const path = new Path();
    path.moveTo(o - half, foot + 0.01);
    path.lineTo(o + half, foot + 0.01);
    path.lineTo(o + half, d.portalHeight - rise);
    path.absellipse(o, d.portalHeight - rise, half, rise, 0, Math.PI, false, 0);
    path.lineTo(o - half, foot + 0.01);
    return path;
  };
  const shape = new Shape();
  shape.moveTo(-width / 2, foot);
  shape.lineTo(width / 2, foot);
  shape.lineTo(width / 2, portal.top);
  shape.lineTo(-width / 2, portal.top);
  shape.lineTo(-width / 2, foot);
  for (const o of portal.openings) shape.holes.push(opening(o));
  const ax = -portal.dy;
  const ay = portal.dx;
  // Local u across, v up, w out of the hill toward the open side.
  const place = (u: number, v: number, w: number): number[] => {
    const back = d.portalSetback + d.portalDepth - w;
    return [portal.x + ax * u - portal.dx * back, portal.y + ay * u - portal.dy * back, portal.z + v];
  };
  const geometry = new ExtrudeGeometry(shape, { depth: d.portalDepth, bevelEnabled: false, curveSegments: 12 });
  const p = geometry.getAttribute('position');
  for (let i = 0; i + 2 < p.count; i += 3) wall.tri(place(p.getX(i), p.getY(i), p.getZ(i)), place(p.getX(i + 1), p.getY(i + 1), p.getZ(i + 1)), place(p.getX(i + 2), p.getY(i + 2), p.getZ(i + 2)));
  geometry.dispose();
  for (const o of portal.openings) {
    const face = new Shape(opening(o).getPoints(12));
    const points = face.extractPoints(12).shape;
    // A fan from the opening's foot centre, a little inside the wall's back face.
    const centre = place(o, 0, 0.2);
    for (let i = 0; i + 1 < points.length; i += 1) inner.tri(centre, place(points[i + 1].x, points[i + 1].y, 0.2), place(points[i].x, points[i].y, 0.2));
  }
  return { wall, inner };
}

/** A group's segments strung end to end (within the joining distance) where they share a choice: one deck, one row of piers. */
export function chainSegments(group: StructureGroup, choices: readonly Choice[]): { samples: SegmentSample[]; choice: Choice }[] {
  const left = group.segments.map((seg, k) => ({ samples: seg.samples, choice: choices[k] })).filter((c) => c.samples.length >= 2);
  const near = (a: SegmentSample, b: SegmentSample) => Math.hypot(a.x - b.x, a.y - b.y) <= JOIN_DISTANCE;
  const out: { samples: SegmentSample[]; choice: Choice }[] = [];
  while (left.length > 0) {
    const chain = left.shift()!;
    let samples = [...chain.samples];
    for (let grown = true; grown; ) {
      grown = false;
      for (let k = 0; k < left.length; k += 1) {
        const other = left[k];
        if (other.choice !== chain.choice) continue;
        const o = other.samples;
        const first = samples[0];
        const last = samples[samples.length - 1];
        if (near(last, o[0])) samples = [...samples, ...o.slice(1)];
        else if (near(last, o[o.length - 1])) samples = [...samples, ...[...o].reverse().slice(1)];
        else if (near(first, o[o.length - 1])) samples = [...o.slice(0, -1), ...samples];
        else if (near(first, o[0])) samples = [...[...o].reverse().slice(0, -1), ...samples];
        else continue;
        left.splice(k, 1);
        grown = true;
        break;
      }
    }
    out.push({ samples, choice: chain.choice });
  }
  return out;
}

export interface GroupPart {
  signature: string;
  soups: Partial<Record<Bucket, Soup>>;
}

/** The choice each segment of a group is drawn with. */
export const segmentChoices = (group: StructureGroup, stored: ReadonlyMap<number, StructureKind>): Choice[] =>
  group.segments.map((seg) => segmentChoice(group.kind, group.auto, stored.get(seg.track)));

/** A group's part of the meshes: what its choices draw. */
export function groupPart(group: StructureGroup, choices: readonly Choice[], portals: readonly Portal[], d: Dimensions): GroupPart {
  const soups: Partial<Record<Bucket, Soup>> = {};
  const into = (bucket: Bucket, soup: Soup) => {
    if (soup.positions.length === 0) return;
    if (soups[bucket]) soups[bucket]!.append(soup);
    else soups[bucket] = soup;
  };
  if (group.kind === 'bridge') {
    for (const { samples, choice } of chainSegments(group, choices)) {
      if (choice === 'Piers' || choice === 'Viaduct') into(choice === 'Piers' ? 'piers' : 'viaduct', bridgeSoup(samples, choice, d));
    }
  }
  if (group.kind === 'tunnel' && choices.some((c) => c === 'Tunnel')) {
    for (const portal of portals) {
      if (portal.group !== group.key) continue;
      const { wall, inner } = portalSoups(portal, d);
      into('portal', wall);
      into('inner', inner);
    }
  }
  return { signature: partSignature(group, choices, portals, d), soups };
}

export function partSignature(group: StructureGroup, choices: readonly Choice[], portals: readonly Portal[], d: Dimensions): string {
  const parts: (string | number)[] = [group.key, choices.join(','), d.deckWidth, d.portalDepth];
  for (const seg of group.segments) for (const s of seg.samples) parts.push(s.x.toFixed(2), s.y.toFixed(2), s.z.toFixed(2), s.ground.toFixed(1));
  for (const p of portals) if (p.group === group.key) parts.push(p.x.toFixed(2), p.y.toFixed(2), p.top.toFixed(2), p.openings.map((o) => o.toFixed(2)).join('/'));
  return parts.join(' ');
}

/** Whether a group draws anything of its own (else only the shaped ground shows it). */
export const drawsStructure = (group: StructureGroup, choices: readonly Choice[]): boolean =>
  group.kind === 'bridge' ? choices.some((c) => c === 'Piers' || c === 'Viaduct') : choices.some((c) => c === 'Tunnel');

/** Plan outline of a segment's deck: its line offset by half the deck width either side, at the track's altitude (x, y, z triples). */
export function deckOutline(samples: readonly SegmentSample[], half: number): Float64Array {
  const n = samples.length;
  const left: number[] = [];
  const right: number[] = [];
  for (let i = 0; i < n; i += 1) {
    const a = samples[Math.max(0, i - 1)];
    const b = samples[Math.min(n - 1, i + 1)];
    const l = Math.hypot(b.x - a.x, b.y - a.y) || 1;
    const nx = (-(b.y - a.y) / l) * half;
    const ny = ((b.x - a.x) / l) * half;
    const p = samples[i];
    left.push(p.x + nx, p.y + ny, p.z);
    right.push(p.x - nx, p.y - ny, p.z);
  }
  const out: number[] = [...left];
  for (let i = n - 1; i >= 0; i -= 1) out.push(right[3 * i], right[3 * i + 1], right[3 * i + 2]);
  return Float64Array.from(out);
}

/** A portal's front face: a rectangle standing across the track, from its foot to its top. */
export function portalOutline(portal: Portal, d: Dimensions): Float64Array {
  const half = portalWidth(portal, d) / 2;
  const ax = -portal.dy;
  const ay = portal.dx;
  const fx = portal.x - portal.dx * d.portalSetback;
  const fy = portal.y - portal.dy * d.portalSetback;
  const z0 = portal.z;
  const z1 = portal.z + portal.top;
  return Float64Array.from([fx - ax * half, fy - ay * half, z0, fx + ax * half, fy + ay * half, z0, fx + ax * half, fy + ay * half, z1, fx - ax * half, fy - ay * half, z1]);
}

/** The outlines a group is picked and outlined by: portal faces for a drawn tunnel, else the decks. */
export function groupOutlines(group: StructureGroup, choices: readonly Choice[], portals: readonly Portal[], d: Dimensions): Float64Array[] {
  if (group.kind === 'tunnel' && drawsStructure(group, choices)) {
    const faces = portals.filter((p) => p.group === group.key).map((p) => portalOutline(p, d));
    if (faces.length > 0) return faces;
  }
  return chainSegments(group, choices).map((chain) => deckOutline(chain.samples, d.deckWidth / 2));
}
