// What the page and the structures worker send each other.

import type { Envelope, Grid, Portal, RebuildGrids, RebuildInput, Rect, SegmentSample, StructureGroup, StructureSegment, TrackLine, Water } from '../../lib/structures';
import type { BucketMesh, DrawnGroup } from './structureMeshes';

/** Every track line in three buffers: one message part instead of one per line. */
export interface PackedLines {
  tracks: Float64Array;
  /** Where each line's points start in `points` (in floats), and one past the last. */
  offsets: Uint32Array;
  points: Float64Array;
}

export function packLines(lines: readonly TrackLine[]): PackedLines {
  const tracks = new Float64Array(lines.length);
  const offsets = new Uint32Array(lines.length + 1);
  let total = 0;
  lines.forEach((line, k) => {
    tracks[k] = line.track;
    offsets[k] = total;
    total += line.points.length;
  });
  offsets[lines.length] = total;
  const points = new Float64Array(total);
  lines.forEach((line, k) => points.set(line.points, offsets[k]));
  return { tracks, offsets, points };
}

export function unpackLines(packed: PackedLines): TrackLine[] {
  const lines: TrackLine[] = [];
  for (let k = 0; k < packed.tracks.length; k += 1) lines.push({ track: packed.tracks[k], points: packed.points.subarray(packed.offsets[k], packed.offsets[k + 1]) });
  return lines;
}

/** A run of the worker's list of lines replaced: `deleted` lines from `start` give way to the next `count` lines sent. */
export interface LinesRun {
  start: number;
  deleted: number;
  count: number;
}

/**
 * The track lines as sent: every one (`runs` null), or only those that are
 * not the very objects sent last time, with where they go in the worker's
 * list. A push of one track packs that track's lines, not the layout's.
 */
export interface LinesUpdate {
  runs: LinesRun[] | null;
  packed: PackedLines;
}

/** Lists of lines made from another by putting new lines in some places (in increasing order): what they came from and those places. */
const madeFrom = new WeakMap<readonly TrackLine[], { from: readonly TrackLine[]; places: readonly number[] }>();

/** Notes that `lines` is `from` with new lines in `places` (increasing): an update from `from` looks at those alone. */
export function linesReplaced(lines: readonly TrackLine[], from: readonly TrackLine[], places: readonly number[]): void {
  madeFrom.set(lines, { from, places });
}

/** What brings the worker from the lines `sent` (null: none) to `lines`; null when they are the same lines. */
export function linesUpdate(sent: readonly TrackLine[] | null, lines: readonly TrackLine[]): LinesUpdate | null {
  if (sent === lines) return null;
  if (sent === null) return { runs: null, packed: packLines(lines) };
  const runs: LinesRun[] = [];
  const changed: TrackLine[] = [];
  if (sent.length === lines.length) {
    // The same number of lines: each one that differs is replaced where it is;
    // when `lines` was made from `sent`, only the places it replaced can.
    const link = madeFrom.get(lines);
    const places = link?.from === sent ? link.places : null;
    const count = places ? places.length : lines.length;
    for (let k = 0; k < count; k += 1) {
      const i = places ? places[k] : k;
      if (sent[i] === lines[i]) continue;
      const last = runs[runs.length - 1];
      if (last && last.start + last.deleted === i) {
        last.deleted += 1;
        last.count += 1;
      } else {
        runs.push({ start: i, deleted: 1, count: 1 });
      }
      changed.push(lines[i]);
    }
  } else {
    // Lines came or went: everything between the common head and tail is replaced.
    const shortest = Math.min(sent.length, lines.length);
    let head = 0;
    while (head < shortest && sent[head] === lines[head]) head += 1;
    let tail = 0;
    while (tail < shortest - head && sent[sent.length - 1 - tail] === lines[lines.length - 1 - tail]) tail += 1;
    runs.push({ start: head, deleted: sent.length - head - tail, count: lines.length - head - tail });
    for (let i = head; i < lines.length - tail; i += 1) changed.push(lines[i]);
  }
  if (runs.length === 0) return null;
  return { runs, packed: packLines(changed) };
}

/** The worker's list of lines after an update (`kept` is changed in place when it can be). */
export function applyLines(kept: TrackLine[] | null, update: LinesUpdate): TrackLine[] {
  const sent = unpackLines(update.packed);
  if (update.runs === null) return sent;
  if (kept === null) throw new Error('changed lines of a list the worker does not hold');
  let lines = kept;
  let k = 0;
  for (const { start, deleted, count } of update.runs) {
    if (deleted === count) {
      for (let i = 0; i < count; i += 1) lines[start + i] = sent[k + i];
    } else {
      lines = [...lines.slice(0, start), ...sent.slice(k, k + count), ...lines.slice(start + deleted)];
    }
    k += count;
  }
  return lines;
}

/**
 * The groups as sent: their segments without their samples, which lie in one
 * buffer (x, y, z and ground each, segment after segment): a buffer moves to
 * the page as it is, where tens of thousands of sample records would be
 * copied one by one on both sides.
 */
export interface PackedGroups {
  /** Each group without its segments, and how many of them follow in the segment arrays; -1: the page's own group of that key, the same in every part. */
  groups: (Omit<StructureGroup, 'segments'> & { segments: number })[];
  /** By segment, group after group: its track, whether it is covered (1) and how many samples it has. */
  tracks: Float64Array;
  covered: Uint8Array;
  counts: Uint32Array;
  samples: Float64Array;
}

/** Whether two groups are the same in every part, each sample of each segment too. */
export function sameGroup(a: StructureGroup | undefined, b: StructureGroup): boolean {
  if (!a || a.key !== b.key || a.kind !== b.kind || a.height !== b.height || a.covered !== b.covered || a.auto !== b.auto || a.crossed !== b.crossed || a.relief !== b.relief) return false;
  if (a.tracks.length !== b.tracks.length || a.segments.length !== b.segments.length) return false;
  for (let k = 0; k < a.tracks.length; k += 1) if (a.tracks[k] !== b.tracks[k]) return false;
  for (let k = 0; k < a.segments.length; k += 1) {
    const s = a.segments[k];
    const o = b.segments[k];
    if (s.track !== o.track || s.covered !== o.covered || s.samples.length !== o.samples.length) return false;
    for (let i = 0; i < s.samples.length; i += 1) {
      const p = s.samples[i];
      const q = o.samples[i];
      if (p.x !== q.x || p.y !== q.y || p.z !== q.z || p.ground !== q.ground) return false;
    }
  }
  return true;
}

/** `groups` packed; those `own` says the page holds as they are go without their segments. */
export function packGroups(groups: readonly StructureGroup[], own?: (group: StructureGroup) => boolean): PackedGroups {
  let total = 0;
  let segmentCount = 0;
  const kept = groups.map((group) => own?.(group) ?? false);
  groups.forEach((group, k) => {
    if (kept[k]) return;
    segmentCount += group.segments.length;
    for (const segment of group.segments) total += segment.samples.length;
  });
  const samples = new Float64Array(4 * total);
  const tracks = new Float64Array(segmentCount);
  const covered = new Uint8Array(segmentCount);
  const counts = new Uint32Array(segmentCount);
  let o = 0;
  let n = 0;
  const out = groups.map(({ segments, ...group }, k) => {
    if (kept[k]) return { ...group, segments: -1 };
    for (const segment of segments) {
      tracks[n] = segment.track;
      covered[n] = segment.covered ? 1 : 0;
      counts[n] = segment.samples.length;
      n += 1;
      for (const p of segment.samples) {
        samples[o] = p.x;
        samples[o + 1] = p.y;
        samples[o + 2] = p.z;
        samples[o + 3] = p.ground;
        o += 4;
      }
    }
    return { ...group, segments: segments.length };
  });
  return { groups: out, tracks, covered, counts, samples };
}

/** The buffers of packed groups, to move rather than copy. */
export function groupBuffers(packed: PackedGroups): ArrayBuffer[] {
  return [packed.tracks, packed.covered, packed.counts, packed.samples].map((a) => a.buffer as ArrayBuffer);
}

/** A segment read out of the packed buffer: its samples are made when first asked for. */
function packedSegment(track: number, covered: boolean, data: Float64Array, from: number, count: number): StructureSegment {
  let samples: SegmentSample[] | null = null;
  return {
    track,
    covered,
    get samples(): SegmentSample[] {
      if (!samples) {
        samples = [];
        for (let i = from; i < from + 4 * count; i += 4) samples.push({ x: data[i], y: data[i + 1], z: data[i + 2], ground: data[i + 3] });
      }
      return samples;
    },
  };
}

/**
 * The groups back from their packed form; a segment's samples are read out
 * of the buffer when first asked for. A group sent without its segments is
 * the page's own of that key (`own`); null when the page has none.
 */
export function unpackGroups(packed: PackedGroups, own?: (key: string) => StructureGroup | undefined): StructureGroup[] | null {
  const data = packed.samples;
  const out: StructureGroup[] = [];
  let o = 0;
  let n = 0;
  for (const { key, kind, tracks, segments: segmentCount, height, covered, auto, crossed, relief } of packed.groups) {
    if (segmentCount < 0) {
      const kept = own?.(key);
      if (!kept) return null;
      out.push(kept);
      continue;
    }
    const segments: StructureSegment[] = [];
    for (let k = 0; k < segmentCount; k += 1, n += 1) {
      const count = packed.counts[n];
      segments.push(packedSegment(packed.tracks[n], packed.covered[n] === 1, data, o, count));
      o += 4 * count;
    }
    out.push({ key, kind, tracks, segments, height, covered, auto, crossed, relief });
  }
  return out;
}

/**
 * The groups' drawings as sent: each outline's points lie in one buffer, one
 * outline after another, moved to the page as it is, where thousands of small
 * arrays would each be copied. A group the baseline had as it is comes
 * without outlines (-1), the page keeps its own.
 */
export interface PackedDrawn {
  groups: (Omit<DrawnGroup, 'outlines'> & { outlines: number })[];
  /** Where each outline's points start in `points` (in floats), and one past the last. */
  ends: Uint32Array;
  points: Float64Array;
}

/** `drawn` packed; `kept[k]`: the k-th group's outlines are left out. */
export function packDrawn(drawn: readonly DrawnGroup[], kept: readonly boolean[]): PackedDrawn {
  let lines = 0;
  let total = 0;
  drawn.forEach((g, k) => {
    if (kept[k]) return;
    lines += g.outlines.length;
    for (const outline of g.outlines) total += outline.length;
  });
  const ends = new Uint32Array(lines + 1);
  const points = new Float64Array(total);
  let line = 0;
  let at = 0;
  const groups = drawn.map((g, k) => {
    if (kept[k]) return { choices: g.choices, draws: g.draws, outlines: -1 };
    for (const outline of g.outlines) {
      ends[line] = at;
      points.set(outline, at);
      at += outline.length;
      line += 1;
    }
    return { choices: g.choices, draws: g.draws, outlines: g.outlines.length };
  });
  ends[lines] = at;
  return { groups, ends, points };
}

/** The drawings back, each outline a view on the packed buffer; null outlines for the groups sent without. */
export function unpackDrawn(packed: PackedDrawn): SentGroup[] {
  const { ends, points } = packed;
  let line = 0;
  return packed.groups.map(({ choices, draws, outlines: count }) => {
    if (count < 0) return { choices, draws, outlines: null };
    const outlines: Float64Array[] = [];
    for (let k = 0; k < count; k += 1, line += 1) outlines.push(points.subarray(ends[line], ends[line + 1]));
    return { choices, draws, outlines };
  });
}

/**
 * The working grid as sent: all of it (`whole`), or the rows from `row0` on
 * that changed since the last request, written over the copy the worker keeps.
 */
export interface GridUpdate extends Grid {
  whole: boolean;
  /** The first row sent; `heights` and `free` hold whole rows from there. */
  row0: number;
}

/** Buffers for the rows of the working grid that a request sends (each may be longer than the rows). */
export interface RowBuffers {
  heights: Float32Array;
  free: Uint8Array;
}

export interface RebuildRequest {
  id: number;
  /** The id of the last reply the page took over (its effective grid and meshes are the base of what is sent). */
  baseline: number;
  /** The track lines when they changed since the last request (null: the same ones). */
  input: Omit<RebuildInput, 'lines' | 'grid'> & { lines: LinesUpdate | null; grid: GridUpdate };
  /** Grids of earlier replies the page no longer reads, moved back: the worker writes the next ones into them rather than into new ones. */
  spare: RebuildGrids[];
}

/** The buffers of a reply's or a spare set's grids, to move rather than copy. */
export function gridBuffers(grids: RebuildGrids): ArrayBuffer[] {
  const { envelope, water, effective } = grids;
  const arrays = [...(envelope ? [envelope.low, envelope.high, envelope.slackLow, envelope.slackHigh] : []), ...(water ? [water.ceiling, water.surface, water.wet] : []), ...(effective ? [effective] : [])];
  return arrays.map((a) => a.buffer as ArrayBuffer);
}

export interface RebuildReply {
  id: number;
  envelope: Envelope;
  water: Water;
  effective: Float32Array;
  /** What differs from the baseline's effective grid; null: all of it (unless `unchanged`). */
  changed: Rect | null;
  unchanged: boolean;
  /** The lowest and highest of `effective` over `changed` (over all of it when null). */
  range: { low: number; high: number };
  /** Null: the same groups and portals as the baseline's (the page keeps its own). */
  groups: PackedGroups | null;
  portals: Portal[] | null;
  /** The meshes (by bucket and square) that changed since the baseline (null: now empty); the others stay as they are. */
  meshes: Record<string, BucketMesh | null>;
  /** Every mesh there is: the page drops the ones not named. */
  full: boolean;
  /** By group, in the order of `groups`; null with them. */
  drawn: PackedDrawn | null;
  /** The buffers the worker no longer needs of the grid's rows it was sent (or of the grid it held before a whole one): the page sends the next rows in them. */
  rows: RowBuffers | null;
  /** Worker time of the whole rebuild, of the detection alone and of the meshes (ms). */
  ms: number;
  detectMs: number;
  meshMs: number;
}

/** A group's drawing as unpacked: no outlines (null) for a group the baseline had as it is, whose outlines the page keeps. */
export type SentGroup = Omit<DrawnGroup, 'outlines'> & { outlines: Float64Array[] | null };
