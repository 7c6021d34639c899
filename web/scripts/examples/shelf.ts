// The shelf layout, end to end along a shelf: a three-track fiddle yard at
// the left end, a plain line, a station with a run-around loop and, beyond
// it, an industry siding beside a headshunt. Runs are cut from the line's
// straights, or from flexible track where the line has only that; the loop
// is closed with a length of flexible track.

import type { Side } from '../../src/tools/flex/shape';
import type { Builder, End } from './builder';
import type { Line } from './lines';

export interface Shelf {
  blocks: { name: string; from: End; to: End }[];
}

/** Straights whose lengths add up to about `mm` (the nearest sum of up to six pieces, longest first). */
function pick(b: Builder, line: Line, mm: number): string[] {
  const lengths = line.straights.map((ref) => {
    const p = b.piece(ref).ports;
    return { ref, length: Math.hypot(p[1].x - p[0].x, p[1].y - p[0].y) };
  });
  let best: { refs: string[]; sum: number } = { refs: [], sum: 0 };
  const grow = (start: number, refs: string[], sum: number) => {
    if (Math.abs(sum - mm) < Math.abs(best.sum - mm)) best = { refs, sum };
    if (refs.length === 6) return;
    for (let i = start; i < lengths.length; i += 1) grow(i, [...refs, lengths[i].ref], sum + lengths[i].length);
  };
  grow(0, [], 0);
  return best.refs;
}

/** A straight run of about `mm` on an end; its first and last ends. */
async function run(b: Builder, line: Line, end: End, mm: number, pieces = 1): Promise<{ first: End; last: End }> {
  if (line.straights.length === 0) {
    // Flexible lines have long turnouts and gentle branches: their runs are shorter to keep to the shelf.
    mm *= 0.8;
    let at = end;
    let first: End | null = null;
    for (let i = 0; i < pieces; i += 1) {
      at = await b.flexArc(at, line.flexible!, 1000, 'left', 0, mm / pieces);
      first ??= at;
    }
    return { first: first!, last: at };
  }
  const refs = pick(b, line, mm);
  const first = await b.run(end, refs[0]);
  const last = await b.straights(first, refs.slice(1));
  return { first, last };
}

/** The branch of a turnout brought back parallel, turning to `side`. */
async function back(b: Builder, line: Line, end: End, side: Side, angle: number, spacing: number, offset: number): Promise<End> {
  if (line.compensating) return b.curve(end, line.compensating, side);
  const radius = (spacing - offset) / (1 - Math.cos(angle));
  return b.flexArc(end, line.flexible!, radius, side, angle, 0);
}

export async function layShelf(b: Builder, line: Line, origin: { x: number; y: number }, spacing: number): Promise<Shelf> {
  const roles = b.turnoutPorts(line.turnoutLeft);
  const left = b.piece(line.turnoutLeft);
  const div = left.ports[roles.diverging];
  const common = left.ports[roles.common];
  // The branch's angle and its offset at the turnout's end, in the turnout's frame.
  const angle = Math.abs(Math.atan2(Math.sin(div.rot - common.rot - Math.PI), Math.cos(div.rot - common.rot - Math.PI)));
  const offset = Math.abs(div.y - common.y);
  const bufferOr = async (end: End) => (line.bumper ? b.run(end, line.bumper) : end);
  const other = (end: End): End => ({ track: end.track, port: b.defOf(end.track).ports.find((p) => p !== end.port)! });

  // The yard's throat at the origin; its tracks go left (−x) and fan out to the back (+y).
  const yardA = await b.turnout(await b.start(origin, Math.PI), line.turnoutRight, 'common');
  const yard1 = await run(b, line, yardA.straight, 420, 2);
  await bufferOr(yard1.last);
  const toB = await back(b, line, yardA.diverging, 'left', angle, spacing, offset);
  const yardB = await b.turnout(toB, line.turnoutRight, 'common');
  const yard2 = await run(b, line, yardB.straight, 340, 2);
  await bufferOr(yard2.last);
  const to3 = await back(b, line, yardB.diverging, 'left', angle, spacing, offset);
  const yard3 = await run(b, line, to3, 260, 2);
  await bufferOr(yard3.last);

  // The line to the station, then the station with its run-around loop at the back.
  const plain = await run(b, line, yardA.common, 300, 2);
  const t1 = await b.turnout(plain.last, line.turnoutLeft, 'common');
  const main = await run(b, line, t1.straight, 380, 2);
  const t2 = await b.turnout(main.last, line.turnoutRight, 'straight');
  const loopA = await back(b, line, t1.diverging, 'right', angle, spacing, offset);
  const loopC = await back(b, line, t2.diverging, 'left', angle, spacing, offset);
  await b.flexBetween(loopA, loopC, line.flexible!);

  // Beyond the station: a headshunt straight on, the industry's siding to the front.
  const t3 = await b.turnout(t2.common, line.turnoutRight, 'common');
  const headshunt = await run(b, line, t3.straight, 160, 2);
  await bufferOr(headshunt.last);
  const toIndustry = await back(b, line, t3.diverging, 'left', angle, spacing, offset);
  const industry = await run(b, line, toIndustry, 360, 2);
  await bufferOr(industry.last);

  const start = (end: End): End => ({ track: end.track, port: other(end).port });
  return {
    blocks: [
      { name: 'Yard 1', from: start(yard1.first), to: yard1.last },
      { name: 'Yard 2', from: start(yard2.first), to: yard2.last },
      { name: 'Yard 3', from: start(yard3.first), to: yard3.last },
      { name: 'Line', from: start(plain.first), to: plain.last },
      { name: 'Station', from: start(main.first), to: main.last },
      { name: 'Loop', from: other(loopA), to: other(loopC) },
      { name: 'Headshunt', from: start(headshunt.first), to: headshunt.last },
      { name: 'Industry', from: start(industry.first), to: industry.last },
    ],
  };
}
