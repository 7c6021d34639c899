// The station layout: a double-track oval whose near side is a station of
// three tracks. The inner and outer lines are joined by a crossover at each
// end of the station; the third platform, beside the outer line, is where the
// branch starts: it climbs round the east end, outside the oval, to a small
// terminus on the upper level behind it. A siding yard of three tracks lies
// inside the oval along its far side.
//
// Runs whose both ends are already laid are closed with the line's straights
// when some add up within 0.3 mm, else with a length of its flexible track.

import { poseOnPort, type Pose2 } from '../../src/tools/laying/geometry';
import type { Side } from '../../src/tools/flex/shape';
import type { Builder, End } from './builder';
import type { Line } from './lines';
import { combos, farPose, nearest, other, portLength, type Combo } from './oval';

/** The curves of the inner line, the outer line and the branch (radii a track spacing apart), each as many as make half a turn. */
export interface StationCurves {
  inner: { reference: string; count: number };
  outer: { reference: string; count: number };
  branch: { reference: string; count: number };
}

export interface StationPlan {
  blocks: { name: string; from: End; to: End }[];
  /** The branch's climb in three parts: a gentler start, the steady grade, a gentler end. */
  ramp: { tracks: number[]; entry: End }[];
  /** The terminus' tracks, all on the upper level. */
  terminus: number[];
  /** Where things stand (mm): the east end of the station, the curves' radii, the station's front and the terminus line. */
  east: number;
  innerRadius: number;
  front: number;
  terminusY: number;
  terminusWest: number;
  /** The yard track nearest the station. */
  yardY: number;
}

interface Run {
  /** The first track's end where the run starts, the last track's end where it stops. */
  from: End;
  to: End;
  tracks: number[];
}

/** Straights laid one after the other on an end. */
async function straightRun(b: Builder, end: End, refs: string[]): Promise<Run> {
  if (refs.length === 0) throw new Error('a run needs at least one piece');
  const tracks: number[] = [];
  let at = end;
  let firstFar = 0;
  for (const ref of refs) {
    at = await b.run(at, ref);
    if (tracks.length === 0) firstFar = at.port;
    tracks.push(at.track);
  }
  return { from: { track: tracks[0], port: other(b, { track: tracks[0], port: firstFar }) }, to: at, tracks };
}

/** The choice of fewest straights within 0.3 mm of `mm` (the nearest among those): long pieces, for a train to stand on. */
function fewest(all: Combo[], mm: number): Combo | null {
  let best: Combo | null = null;
  for (const c of all) {
    if (Math.abs(c.sum - mm) > 0.3) continue;
    if (!best || c.refs.length < best.refs.length || (c.refs.length === best.refs.length && Math.abs(c.sum - mm) < Math.abs(best.sum - mm) - 1e-6)) best = c;
  }
  return best;
}

/** The length along a curve piece (mm). */
function curveLength(b: Builder, ref: string): number {
  const [p, q] = b.piece(ref).ports;
  const chord = Math.hypot(q.x - p.x, q.y - p.y);
  const turn = Math.abs(Math.atan2(Math.sin(q.rot - p.rot - Math.PI), Math.cos(q.rot - p.rot - Math.PI)));
  return turn < 1e-9 ? chord : (chord / (2 * Math.sin(turn / 2))) * turn;
}

/** The largest choice of straights not longer than `mm`. */
function fitBelow(all: Combo[], mm: number): Combo {
  let best: Combo = { refs: [], sum: 0 };
  for (const c of all) if (c.sum <= mm && (c.sum > best.sum + 1e-6 || (Math.abs(c.sum - best.sum) <= 1e-6 && c.refs.length < best.refs.length))) best = c;
  return best;
}

export async function layStation(b: Builder, line: Line, curves: StationCurves, stationMm: number, terminusMm: number): Promise<StationPlan> {
  // A train stands whole on one track of its block.
  const trainMm = line.loco.lengthMm + 20;
  if (!line.compensating) throw new Error(`${line.stem}: the station needs the line's compensating curve`);
  const cc = line.compensating;
  const right = b.piece(line.turnoutRight);
  const rr = b.turnoutPorts(line.turnoutRight);
  const zero: Pose2 = { x: 0, y: 0, rot: 0 };
  const tl = farPose(right, rr.common, rr.straight, zero).x;
  const divEnd = farPose(right, rr.common, rr.diverging, zero);
  // The crossover's second turnout: where its two through ends stand on the outer line.
  const outerCommon = farPose(right, rr.diverging, rr.common, divEnd);
  const outerStraight = farPose(right, rr.diverging, rr.straight, divEnd);
  const lengths = line.straights.map((ref) => ({ ref, length: portLength(b.piece(ref)) }));
  const pieceLengths = new Map(lengths.map(({ ref, length }) => [ref, length]));
  /** The longest piece of a choice (mm). */
  const longest = (c: Combo) => Math.max(0, ...c.refs.map((ref) => pieceLengths.get(ref) ?? 0));
  const few = combos(lengths, 5);
  const many = combos(lengths, 7);
  const east = nearest(many, outerStraight.x, outerStraight.x) ?? { refs: [], sum: 0 };

  // The station's length decides every other run; with no flexible track all of them must close with straights.
  const lowest = stationMm + 2 * outerCommon.x - 2 * tl;
  let choice: { main: Combo; error: number } | null = null;
  for (const main of few) {
    if (main.sum < lowest || main.sum > lowest * 1.25) continue;
    const x2 = 2 * tl + main.sum;
    const targets = [main.sum + tl, x2 - 2 * outerCommon.x, x2 - 2 * outerStraight.x + tl + east.sum];
    let error = main.refs.length * 1e-3;
    for (const [i, target] of targets.entries()) {
      const c = fewest(many, target);
      const usable = c && (i !== 1 || longest(c) >= trainMm);
      error += usable ? Math.abs(c.sum - target) : line.flexible ? 1 : Infinity;
    }
    if (!choice || error < choice.error - 1e-6) choice = { main, error };
  }
  if (!choice || !Number.isFinite(choice.error)) throw new Error(`${line.stem}: no straights close the station's oval`);

  /** A run between two laid ends that face each other. */
  const close = async (from: End, to: End, train = false): Promise<Run> => {
    const a = b.port(from);
    const z = b.port(to);
    const target = Math.hypot(z.x - a.x, z.y - a.y);
    const exact = fewest(many, target);
    if (exact && exact.refs.length > 0 && (!train || longest(exact) >= trainMm || !line.flexible)) return straightRun(b, from, exact.refs);
    if (!line.flexible) throw new Error(`${line.stem}: no straights for a run of ${target.toFixed(2)} mm`);
    // A flexible length does the whole run where it can, so that a train finds one long track in it.
    const part = target > 600 ? fitBelow(many, target - 300) : { refs: [], sum: 0 };
    const lead = part.refs.length > 0 ? await straightRun(b, from, part.refs) : null;
    const flex = await b.flexBetween(lead ? lead.to : from, to, line.flexible);
    const flexPorts = b.defOf(flex).ports;
    return { from: lead ? lead.from : { track: flex, port: flexPorts[0] }, to: { track: flex, port: flexPorts[1] }, tracks: [...(lead?.tracks ?? []), flex] };
  };
  const curveRun = async (end: End, ref: string, side: Side, count: number): Promise<Run> => {
    const tracks: number[] = [];
    let at = end;
    for (let i = 0; i < count; i += 1) {
      at = await b.run(at, ref, b.curvePort(ref, side));
      tracks.push(at.track);
    }
    return { from: { track: tracks[0], port: b.piece(ref).ports[b.curvePort(ref, side)].id }, to: at, tracks };
  };
  const entryOf = (run: Run): End => run.from;

  // The inner line: the station's through track between the two crossovers' first turnouts.
  const t1Id = await b.placeAt(line.turnoutRight, poseOnPort(right.ports[rr.common], zero), null, right.ports[rr.common].id);
  const t1 = (index: number): End => ({ track: t1Id, port: right.ports[index].id });
  const platform1 = await straightRun(b, t1(rr.straight), choice.main.refs);
  const t2 = await b.turnout(platform1.to, line.turnoutLeft, 'straight');
  const innerEast = await curveRun(t2.common, curves.inner.reference, 'left', curves.inner.count);
  const t3 = await b.turnout(innerEast.to, line.turnoutLeft, 'common');
  const innerWest = await curveRun(t1(rr.common), curves.inner.reference, 'right', curves.inner.count);
  const innerFar = await close(t3.straight, innerWest.to);

  // The crossovers and the outer line's platform between them.
  const t4 = await b.turnout(t1(rr.diverging), line.turnoutRight, 'diverging');
  const t5 = await b.turnout(t2.diverging, line.turnoutLeft, 'diverging');
  const platform2 = await close(t4.common, t5.common, true);
  // West of the crossover, the turnout to the branch's platform; the outer line goes on round.
  const t6 = await b.turnout(t4.straight, line.turnoutRight, 'straight');
  const outerWest = await curveRun(t6.common, curves.outer.reference, 'right', curves.outer.count);
  const eastRun = east.refs.length > 0 ? (await straightRun(b, t5.straight, east.refs)).to : t5.straight;
  const outerEast = await curveRun(eastRun, curves.outer.reference, 'left', curves.outer.count);
  const outerFar = await close(outerEast.to, outerWest.to);

  // The branch: its platform beside the outer line, then the climb round the east end.
  const platformStart = await b.curve(t6.diverging, cc, 'left');
  const x2 = b.port(t2.common).x;
  const platform3 = await straightRun(b, platformStart, fitBelow(many, x2 - b.port(platformStart).x + 0.5).refs);
  const climb = await curveRun(platform3.to, curves.branch.reference, 'left', curves.branch.count);
  const easeEnd = fitBelow(many, 1.2 * curveLength(b, curves.branch.reference));
  const levelIn = await straightRun(b, climb.to, easeEnd.refs.length > 0 ? easeEnd.refs : [line.straights[0]]);
  const branchRun: Run = { from: { track: climb.tracks[0], port: climb.from.port }, to: levelIn.to, tracks: [...climb.tracks, ...levelIn.tracks] };

  // The terminus: a turnout and two tracks ending at the board's far end of the upper level.
  const tt = await b.turnout(levelIn.to, line.turnoutRight, 'common');
  const bufferOr = async (end: End): Promise<number[]> => (line.bumper ? [(await b.run(end, line.bumper)).track] : []);
  const bumper = line.bumper ? portLength(b.piece(line.bumper)) : 0;
  const terminus1 = await straightRun(b, tt.straight, fitBelow(many, terminusMm - bumper).refs);
  const stop1 = await bufferOr(terminus1.to);
  const toSecond = await b.curve(tt.diverging, cc, 'left');
  const secondMm = b.port(terminus1.to).x - b.port(toSecond).x;
  const terminus2 = await straightRun(b, toSecond, fitBelow(many, -secondMm + 0.5).refs);
  const stop2 = await bufferOr(terminus2.to);

  // The yard: a ladder off the inner line's far side, each track ending short of the west curve.
  const yardRuns: Run[] = [];
  const yardBumpers: number[] = [];
  let lead = await b.curve(t3.diverging, cc, 'right');
  const innerRadius = b.port(innerWest.to).y / 2;
  const spacing = Math.abs(b.port(t3.straight).y - b.port(lead).y);
  for (let i = 1; i <= 3; i += 1) {
    const y = b.port(t3.straight).y - i * spacing;
    const room = Math.max(0, (innerRadius - spacing) ** 2 - (y - innerRadius) ** 2);
    const stop = -0.8 * Math.sqrt(room) + spacing * 0.5;
    let start: End = lead;
    if (i < 3) {
      const yt = await b.turnout(lead, line.turnoutLeft, 'common');
      start = yt.straight;
      lead = await b.curve(yt.diverging, cc, 'right');
    }
    const run = await straightRun(b, start, fitBelow(many, b.port(start).x - stop - bumper).refs);
    yardRuns.push(run);
    yardBumpers.push(...(await bufferOr(run.to)));
  }

  const third = Math.max(1, Math.round(branchRun.tracks.length / 6));
  const climbTracks = climb.tracks;
  const ramp = [
    { tracks: climbTracks.slice(0, third), entry: entryOf(climb) },
    { tracks: climbTracks.slice(third), entry: { track: climbTracks[third], port: climb.from.port } },
    { tracks: levelIn.tracks, entry: levelIn.from },
  ];
  return {
    blocks: [
      { name: 'Platform 1', from: platform1.from, to: platform1.to },
      { name: 'Platform 2', from: platform2.from, to: platform2.to },
      { name: 'Platform 3', from: platform3.from, to: platform3.to },
      { name: 'Branch', from: branchRun.from, to: branchRun.to },
      { name: 'Terminus 1', from: terminus1.from, to: terminus1.to },
      { name: 'Terminus 2', from: terminus2.from, to: terminus2.to },
      ...yardRuns.map((run, i) => ({ name: `Yard ${i + 1}`, from: run.from, to: run.to })),
      { name: 'Outer line', from: outerFar.from, to: outerFar.to },
      { name: 'Inner line', from: innerFar.from, to: innerFar.to },
    ],
    ramp,
    terminus: [tt.id, ...terminus1.tracks, ...stop1, toSecond.track, ...terminus2.tracks, ...stop2],
    east: x2,
    innerRadius,
    front: b.port(platformStart).y,
    terminusY: b.port(levelIn.to).y,
    terminusWest: Math.min(b.port(terminus1.to).x, b.port(terminus2.to).x),
    yardY: b.port(yardRuns[2].to).y,
  };
}
