// The starter oval: two half turns joined by two straight sides. The near
// side holds a passing loop on the outside (a turnout, the curve that brings
// the branch back parallel, straights, and the same mirrored); the far side a
// siding inside the oval. Straights are chosen among the line's pieces so
// that the loop and the oval close within a fraction of a millimetre.

import { placePoint, poseOnPort, type Piece, type Pose2 } from '../../src/tools/laying/geometry';
import type { Builder, End } from './builder';
import type { Line } from './lines';

/** Where a piece laid on `at` by its port `near` puts its port `far`. */
export function farPose(piece: Piece, near: number, far: number, at: Pose2): Pose2 {
  const pose = poseOnPort(piece.ports[near], at);
  const p = piece.ports[far];
  const w = placePoint(pose, p.x, p.y);
  return { x: w.x, y: w.y, rot: p.rot + pose.rot };
}

export const portLength = (piece: Piece) => Math.hypot(piece.ports[1].x - piece.ports[0].x, piece.ports[1].y - piece.ports[0].y);

export interface Combo {
  refs: string[];
  sum: number;
}

/** Every choice of up to `most` pieces (repeats allowed), longest pieces first in each. */
export function combos(lengths: { ref: string; length: number }[], most: number): Combo[] {
  const out: Combo[] = [{ refs: [], sum: 0 }];
  const grow = (start: number, refs: string[], sum: number) => {
    if (refs.length === most) return;
    for (let i = start; i < lengths.length; i += 1) {
      const next = { refs: [...refs, lengths[i].ref], sum: sum + lengths[i].length };
      out.push(next);
      grow(i, next.refs, next.sum);
    }
  };
  grow(0, [], 0);
  return out;
}

/** The combination whose length is nearest `target` (fewest pieces among equals), within `tolerance`. */
export function nearest(all: Combo[], target: number, tolerance: number): Combo | null {
  let best: Combo | null = null;
  for (const c of all) {
    const error = Math.abs(c.sum - target);
    if (error > tolerance) continue;
    if (!best || error < Math.abs(best.sum - target) - 1e-6 || (Math.abs(error - Math.abs(best.sum - target)) <= 1e-6 && c.refs.length < best.refs.length)) best = c;
  }
  return best;
}

export interface Oval {
  /** The station's through track, the loop and the far side: the three blocks. */
  blocks: { name: string; from: End; to: End }[];
  turnouts: number[];
  /** The siding's last end. */
  sidingEnd: End;
}

/** The starter oval of a line, its near side starting at `origin` heading +x. */
export async function layOval(b: Builder, line: Line, origin: Pose2, stationMm: number): Promise<Oval> {
  if (!line.curve || !line.compensating) return layFlexOval(b, line, origin, stationMm);
  const right = b.piece(line.turnoutRight);
  const rightRoles = b.turnoutPorts(line.turnoutRight);
  const cc = b.piece(line.compensating);
  const ccLeft = b.curvePort(line.compensating, 'left');
  const zero: Pose2 = { x: 0, y: 0, rot: 0 };
  const straightEnd = farPose(right, rightRoles.common, rightRoles.straight, zero);
  const turnoutLength = straightEnd.x;
  const divEnd = farPose(right, rightRoles.common, rightRoles.diverging, zero);
  const loopEnd = farPose(cc, ccLeft, 1 - ccLeft, divEnd);
  const lengths = line.straights.map((ref) => ({ ref, length: portLength(b.piece(ref)) }));
  const few = combos(lengths, 4);
  const many = combos(lengths, 7);
  // The station's track and the loop beside it; the far side as long as the near one.
  // Where no straights fit the loop, flexible track of the same line fills it.
  let choice: { main: Combo; loop: Combo | null; far: Combo; error: number } | null = null;
  for (const flexLoop of line.flexible ? [false, true] : [false]) {
    for (const main of few) {
      if (main.sum < stationMm || main.sum > stationMm * 1.6) continue;
      const loopTarget = main.sum + 2 * turnoutLength - 2 * loopEnd.x;
      const loop = flexLoop ? null : nearest(many, loopTarget, 0.3);
      const far = nearest(many, main.sum + turnoutLength, 0.3);
      if ((!loop && !(flexLoop && loopTarget > 20)) || !far) continue;
      const error = (loop ? Math.abs(loop.sum - loopTarget) : 0) + Math.abs(far.sum - (main.sum + turnoutLength)) + main.refs.length * 1e-3;
      if (!choice || error < choice.error - 1e-6) choice = { main, loop, far, error };
    }
    if (choice) break;
  }
  if (!choice) throw new Error(`${line.stem}: no straights close the oval (turnout ${turnoutLength.toFixed(2)} mm, loop ${loopEnd.x.toFixed(2)} × ${loopEnd.y.toFixed(2)} mm, heading ${loopEnd.rot.toFixed(4)})`);

  const first = poseOnPort(right.ports[rightRoles.common], origin);
  const t1Id = await b.placeAt(line.turnoutRight, first, null, right.ports[rightRoles.common].id);
  const t1 = { common: { track: t1Id, port: right.ports[rightRoles.common].id }, straight: { track: t1Id, port: right.ports[rightRoles.straight].id }, diverging: { track: t1Id, port: right.ports[rightRoles.diverging].id } };
  const mainStart = await b.run(t1.straight, choice.main.refs[0]);
  const mainEnd = await b.straights(mainStart, choice.main.refs.slice(1));
  const t2 = await b.turnout(mainEnd, line.turnoutLeft, 'straight');
  const loopStart = await b.curve(t1.diverging, line.compensating, 'left');
  let loopLast: End;
  if (choice.loop) {
    const loopMid = await b.straights(loopStart, choice.loop.refs);
    loopLast = await b.curve(loopMid, line.compensating, 'left');
  } else {
    const back = await b.curve(t2.diverging, line.compensating, 'right');
    await b.flexBetween(loopStart, back, line.flexible!);
    loopLast = { track: back.track, port: other(b, back) };
  }
  const rightEnd = await b.curve(t2.common, line.curve.reference, 'left', line.curve.count);
  const t3 = await b.turnout(rightEnd, line.turnoutLeft, 'common');
  const farStart = await b.run(t3.straight, choice.far.refs[0]);
  const farEnd = await b.straights(farStart, choice.far.refs.slice(1));
  const leftEnd = await b.curve(farEnd, line.curve.reference, 'left', line.curve.count);
  // The siding: back parallel inside the oval, half the far side long.
  const sidingStart = await b.curve(t3.diverging, line.compensating, 'right');
  const sidingRefs = nearest(many, choice.far.sum * 0.5, choice.far.sum * 0.2)?.refs ?? [];
  let sidingEnd = await b.straights(sidingStart, sidingRefs);
  if (line.bumper) sidingEnd = await b.run(sidingEnd, line.bumper);

  const before = (end: End): End => ({ track: end.track, port: other(b, end) });
  return {
    blocks: [
      { name: 'Station', from: before(mainStart), to: mainEnd },
      { name: 'Loop', from: before(loopStart), to: loopLast },
      { name: 'Far side', from: before(farStart), to: leftEnd },
    ],
    turnouts: [t1Id, t2.id, t3.id],
    sidingEnd,
  };
}

/** The other port of a two-port track. */
export function other(b: Builder, end: End): number {
  return b.defOf(end.track).ports.find((p) => p !== end.port)!;
}

/** The same oval in flexible track: arcs for the ends, straight lengths cut to fit. */
async function layFlexOval(b: Builder, line: Line, origin: Pose2, stationMm: number): Promise<Oval> {
  const flex = line.flexible!;
  const radius = line.flexRadius ?? 300;
  const right = b.piece(line.turnoutRight);
  const rightRoles = b.turnoutPorts(line.turnoutRight);
  const zero: Pose2 = { x: 0, y: 0, rot: 0 };
  const turnoutLength = farPose(right, rightRoles.common, rightRoles.straight, zero).x;
  const divEnd = farPose(right, rightRoles.common, rightRoles.diverging, zero);
  const angle = Math.abs(divEnd.rot);
  // The loop's arc turns the branch back parallel at the loop's spacing.
  const spacing = line.spacing ?? 30;
  const loopRadius = (spacing - Math.abs(divEnd.y)) / (1 - Math.cos(angle));

  const first = poseOnPort(right.ports[rightRoles.common], origin);
  const t1Id = await b.placeAt(line.turnoutRight, first, null, right.ports[rightRoles.common].id);
  const t1 = { common: { track: t1Id, port: right.ports[rightRoles.common].id }, straight: { track: t1Id, port: right.ports[rightRoles.straight].id }, diverging: { track: t1Id, port: right.ports[rightRoles.diverging].id } };
  // Two lengths, so that each of the block's sensors has a track of its own.
  const mainStart = await b.flexArc(t1.straight, flex, radius, 'left', 0, stationMm / 2);
  const mainEnd = await b.flexArc(mainStart, flex, radius, 'left', 0, stationMm / 2);
  const t2 = await b.turnout(mainEnd, line.turnoutLeft, 'straight');
  const loopA = await b.flexArc(t1.diverging, flex, loopRadius, 'left', angle, 0);
  const loopB = await b.flexArc(t2.diverging, flex, loopRadius, 'right', angle, 0);
  await b.flexBetween(loopA, loopB, flex);
  const quarter = await b.flexArc(t2.common, flex, radius, 'left', Math.PI / 2, 0);
  const rightEnd = await b.flexArc(quarter, flex, radius, 'left', Math.PI / 2, 0);
  const t3 = await b.turnout(rightEnd, line.turnoutLeft, 'common');
  const farEnd = await b.flexArc(t3.straight, flex, radius, 'left', 0, stationMm + turnoutLength);
  const leftQuarter = await b.flexArc(farEnd, flex, radius, 'left', Math.PI / 2, 0);
  const leftEnd = await b.flexArc(leftQuarter, flex, radius, 'left', Math.PI / 2, 0);
  const sidingCurve = await b.flexArc(t3.diverging, flex, loopRadius, 'right', angle, stationMm * 0.45);

  const start = (end: End): End => ({ track: end.track, port: other(b, end) });
  return {
    blocks: [
      { name: 'Station', from: start(mainStart), to: mainEnd },
      { name: 'Loop', from: start(loopA), to: { track: loopB.track, port: other(b, loopB) } },
      { name: 'Far side', from: start(farEnd), to: leftEnd },
    ],
    turnouts: [t1Id, t2.id, t3.id],
    sidingEnd: sidingCurve,
  };
}

export interface CaseLoop extends Oval {
  /** The tracks of the far side, where the tunnel runs. */
  farTracks: number[];
}

/**
 * The layout in a case: an oval of the line's tightest curves with one
 * turnout on its near side and a siding inside the oval; the far side runs
 * through a hill.
 */
export async function layCaseLoop(b: Builder, line: Line, origin: Pose2, curve: { reference: string; count: number }, nearMm: number): Promise<CaseLoop> {
  const left = b.piece(line.turnoutLeft);
  const roles = b.turnoutPorts(line.turnoutLeft);
  const zero: Pose2 = { x: 0, y: 0, rot: 0 };
  const turnoutLength = farPose(left, roles.common, roles.straight, zero).x;
  const lengths = line.straights.map((ref) => ({ ref, length: portLength(b.piece(ref)) }));
  const all = combos(lengths, 5);
  const near = nearest(all, nearMm, nearMm * 0.3);
  if (!near) throw new Error(`${line.stem}: no straights for the near side`);
  const far = nearest(all, near.sum + turnoutLength, 0.3);
  if (!far || far.refs.length === 0) throw new Error(`${line.stem}: no straights close the case's oval`);

  const first = poseOnPort(left.ports[roles.common], origin);
  const t1Id = await b.placeAt(line.turnoutLeft, first, null, left.ports[roles.common].id);
  const at = (index: number): End => ({ track: t1Id, port: left.ports[index].id });
  const nearStart = await b.run(at(roles.straight), near.refs[0]);
  const nearEnd = await b.straights(nearStart, near.refs.slice(1));
  const rightEnd = await b.curve(nearEnd, curve.reference, 'left', curve.count);
  const farStart = await b.run(rightEnd, far.refs[0]);
  const farTracks = [farStart.track];
  let farEnd = farStart;
  for (const ref of far.refs.slice(1)) {
    farEnd = await b.run(farEnd, ref);
    farTracks.push(farEnd.track);
  }
  await b.curve(farEnd, curve.reference, 'left', curve.count);
  // The siding: back parallel inside the oval, ending at a buffer where the line has one.
  const sidingStart = await b.curve(at(roles.diverging), line.compensating!, 'right');
  const sidingRefs = nearest(all, near.sum * 0.45, near.sum * 0.3)?.refs ?? [];
  let sidingEnd = sidingRefs.length > 0 ? await b.straights(sidingStart, sidingRefs) : sidingStart;
  if (line.bumper) sidingEnd = await b.run(sidingEnd, line.bumper);

  const before = (end: End): End => ({ track: end.track, port: other(b, end) });
  return {
    blocks: [
      { name: 'Station', from: before(nearStart), to: nearEnd },
      { name: 'Siding', from: before(sidingStart), to: sidingEnd },
      { name: 'Far side', from: before(farStart), to: farEnd },
    ],
    turnouts: [t1Id],
    sidingEnd,
    farTracks,
  };
}
