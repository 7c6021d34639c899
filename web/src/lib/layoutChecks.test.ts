import { describe, expect, it } from 'vitest';
import type { FlexNode, PortReference, TrackInstance } from '../bridge/types';
import { drawnTrack } from '../scene/drawnTracks';
import { fromScene, trackProfile } from '../scene/units';
import { catalogue, curveSpec, straightSpec } from '../tools/laying/fixtures';
import { buildArc } from '../tools/flex/shape';
import {
  CLEARANCE_MM,
  clearanceCell,
  clearanceSamples,
  cornerName,
  edgeName,
  gradeLeaving,
  issueKey,
  issueText,
  layoutChecker,
  layoutChecks,
  layoutIssues,
  realLengthChains,
  respliced,
  shownAhead,
  shownIssues,
  type CheckInputs,
  type LayoutIssue,
} from './layoutChecks';

// N-scale pieces: a 1000 mm straight (ports 10, 11), a 90° curve of 300 mm (20, 21), a 730 mm flexible (30, 31).
const infra = catalogue(
  straightSpec(1, 'S1000', 1000, 10),
  curveSpec(2, 'C300', 300, 90, 20),
  { ...straightSpec(3, 'FLEX', 730, 30), type: 'Flexible' },
);
const reference: Record<number, string> = { 10: 'S1000', 20: 'C300', 30: 'FLEX' };

interface TrackOptions {
  at?: [number, number];
  rotation?: number;
  z?: [number, number];
  real?: number;
  nodes?: FlexNode[];
}

function track(id: number, firstPort: 10 | 20 | 30, options: TrackOptions = {}): TrackInstance {
  const [x, y] = options.at ?? [0, 0];
  const [z0, z1] = options.z ?? [0, 0];
  return {
    id,
    vendor: 'Fleischmann',
    reference: reference[firstPort],
    position: { x, y },
    rotation: options.rotation ?? 0,
    active_path_id: firstPort,
    port_altitudes: { [firstPort]: z0, [firstPort + 1]: z1 },
    real_length: options.real ?? null,
    flexible_data: options.nodes ? { path: options.nodes, length: 730 } : null,
  } as TrackInstance;
}

const joint = (a: PortReference, b: PortReference): [PortReference, PortReference][] => [
  [a, b],
  [b, a],
];

function inputs(tracks: TrackInstance[], connections: [PortReference, PortReference][] = [], extra: Partial<CheckInputs> = {}): CheckInputs {
  return {
    tracks: Object.fromEntries(tracks.map((t) => [String(t.id), t])),
    infra: { ...infra, connections },
    metadata: { scale: 'N' },
    board: null,
    ...extra,
  };
}

const kinds = (issues: LayoutIssue[]) => issues.map((i) => i.kind).sort();

describe('elevation checks', () => {
  it.each([
    // A climbs 1 % to 10.0; B goes on climbing from 10.4: no step, no grade change.
    ['10.0 and 10.4 mm, the grade going on', [10.4, 20.4], []],
    // B flat at 10.6: a step, and the grade change (1 % over a 0.5 % limit) is not looked at.
    ['10.0 and 10.6 mm', [10.6, 10.6], ['step']],
    // B flat at 10.0: the grade changes by 1 %.
    ['10.0 and 10.0 mm, B flat', [10, 10], ['grade_change']],
  ] as const)('connected ports at %s', (_name, zb, expected) => {
    const a = track(1, 10, { z: [0, 10] });
    const b = track(2, 10, { at: [1000, 0], z: [zb[0], zb[1]] });
    const found = layoutIssues(inputs([a, b], joint({ track: 1, port: 11 }, { track: 2, port: 10 }), { metadata: { scale: 'N', max_grade_change: 0.5 } }));
    expect(kinds(found)).toEqual([...expected]);
    if (expected[0] === 'step') expect(found[0]).toMatchObject({ difference: expect.closeTo(0.6, 9), a: { track: 1, port: 11 }, at: { x: 1000, y: 0 } });
  });

  it('takes the grade leaving a port as rising outward, so a pair meeting head to head sees no change', () => {
    const a = drawnTrack(track(1, 10, { z: [0, 10] }), infra)!;
    expect(gradeLeaving(a, 11)).toBeCloseTo(0.01, 12);
    expect(gradeLeaving(a, 10)).toBeCloseTo(-0.01, 12);
    // B laid the other way round (its to-port at the joint) and climbing on from 10.
    const b = track(2, 10, { at: [2000, 0], z: [20, 10] });
    const found = layoutIssues(inputs([track(1, 10, { z: [0, 10] }), b], joint({ track: 1, port: 11 }, { track: 2, port: 11 }), { metadata: { scale: 'N', max_grade_change: 0.5 } }));
    expect(found).toEqual([]);
  });

  it.each([
    ['3.05 % with the default limit', 30.5, undefined, ['too_steep']],
    ['3.0 % with the default limit', 30, undefined, []],
    ['2.5 % under a 2 % limit', 25, 2, ['too_steep']],
    ['a 3.05 % descent', -30.5, undefined, ['too_steep']],
  ])('grade: %s', (_name, rise, limit, expected) => {
    const found = layoutIssues(inputs([track(1, 10, { z: [Math.max(0, -rise), Math.max(0, rise)] })], [], { metadata: { scale: 'N', max_grade: limit } }));
    expect(kinds(found)).toEqual(expected);
  });

  it('measures the grade over the real length when the track has one', () => {
    expect(layoutIssues(inputs([track(1, 10, { z: [0, 30.5], real: 2000 })]))).toEqual([]);
  });

  it.each([
    ['50 mm apart in height', 50, 'HO', true],
    ['1.5 mm apart (one level)', 1.5, 'HO', false],
    ['90 mm apart', 90, 'HO', false],
    ['50 mm apart in N (45 mm needed)', 50, 'N', false],
  ])('crossing tracks %s', (_name, height, scale, expected) => {
    const low = track(1, 10, { at: [0, 0] });
    const high = track(2, 10, { at: [500, -500], rotation: 90, z: [height, height] });
    const found = layoutIssues(inputs([low, high], [], { metadata: { scale } }));
    expect(found.some((i) => i.kind === 'clearance')).toBe(expected);
    if (expected) {
      expect(found.filter((i) => i.kind === 'clearance')).toEqual([
        { kind: 'clearance', tracks: [1, 2], clearance: expect.closeTo(height, 4), required: 80, at: expect.objectContaining({ z: expect.closeTo(height, 4) }) },
      ]);
    }
  });

  it('leaves joined tracks and a flat layout out of the clearance check', () => {
    const low = track(1, 10);
    const ramp = track(2, 10, { at: [1000, 0], z: [0, 0] });
    const over = track(3, 10, { at: [1500, -500], rotation: 90, z: [1.5, 1.5] });
    expect(layoutIssues(inputs([low, ramp, over]))).toEqual([]);
  });
});

// The clearance rule taken literally: every sample of every lower-id track
// against every sample of every higher-id one, the first smallest dz of a pair
// kept, at the higher of its two samples.
function plainClearance(input: CheckInputs): LayoutIssue[] {
  const required = CLEARANCE_MM[input.metadata?.scale ?? 'HO'] ?? CLEARANCE_MM.HO;
  const cell = clearanceCell(input.metadata);
  const tracks = Object.values(input.tracks)
    .filter((t) => drawnTrack(t, input.infra))
    .sort((a, b) => a.id - b.id);
  const joined = new Set(input.infra.connections.map(([a, b]) => `${Math.min(a.track, b.track)}-${Math.max(a.track, b.track)}`));
  const out: LayoutIssue[] = [];
  tracks.forEach((ta, n) => {
    for (const tb of tracks.slice(n + 1)) {
      if (joined.has(`${ta.id}-${tb.id}`)) continue;
      const a = clearanceSamples(ta, input.infra);
      const b = clearanceSamples(tb, input.infra);
      let best: { dz: number; at: { x: number; y: number; z: number } } | null = null;
      for (let i = 0; i < a.xs.length; i += 1) {
        for (let j = 0; j < b.xs.length; j += 1) {
          const dz = Math.abs(a.zs[i] - b.zs[j]);
          const dx = a.xs[i] - b.xs[j];
          const dy = a.ys[i] - b.ys[j];
          if (dz > 2 && dz < required && dx * dx + dy * dy < cell * cell && (!best || dz < best.dz)) {
            best = { dz, at: a.zs[i] > b.zs[j] ? { x: a.xs[i], y: a.ys[i], z: a.zs[i] } : { x: b.xs[j], y: b.ys[j], z: b.zs[j] } };
          }
        }
      }
      if (best) out.push({ kind: 'clearance', tracks: [ta.id, tb.id], clearance: best.dz, required, at: best.at });
    }
  });
  return out;
}

/** A seeded generator in [0, 1). */
function random(seed: number): () => number {
  let a = seed;
  return () => {
    a = (a + 0x6d2b79f5) | 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * Straights, curves and bent flexible pieces strewn over 3 × 3 m, flat on a
 * few levels (ties of dz everywhere) or sloping between them, some joined.
 */
function randomLayout(seed: number, count: number, scale: string): CheckInputs {
  const next = random(seed);
  const levels = [0, 0, 1.5, 2, 30, 45, 60, 80, 100];
  const level = () => levels[Math.floor(next() * levels.length)];
  const tracks: TrackInstance[] = [];
  for (let id = 1; id <= count; id += 1) {
    const kind = ([10, 20, 30] as const)[Math.floor(next() * 3)];
    const z0 = level();
    const z1 = next() < 0.5 ? z0 : level();
    const nodes = kind === 30 ? buildArc({ start: { x: 0, y: 0 }, heading: 0, radius: 250 + next() * 500, side: next() < 0.5 ? 'left' : 'right', sweep: 0.3 + next(), tail: 100 }) : undefined;
    tracks.push(track(id, kind, { at: [Math.round(next() * 3000), Math.round(next() * 3000)], rotation: Math.round(next() * 360), z: [z0, z1], nodes }));
  }
  const connections: [PortReference, PortReference][] = [];
  for (let k = 0; k < count / 4; k += 1) {
    const a = tracks[Math.floor(next() * count)];
    const b = tracks[Math.floor(next() * count)];
    if (a.id !== b.id) connections.push(...joint({ track: a.id, port: a.active_path_id! + 1 }, { track: b.id, port: b.active_path_id! }));
  }
  return inputs(tracks, connections, { metadata: { scale } });
}

describe('clearance against the rule taken literally', () => {
  it.each([
    [1, 40, 'N'],
    [2, 40, 'HO'],
    [3, 80, 'N'],
    [4, 80, 'HO'],
    [5, 120, 'Z'],
    [6, 120, 'HO'],
  ])('random layout %i (%i tracks, %s)', (seed, count, scale) => {
    const layout = randomLayout(seed, count, scale);
    const expected = plainClearance(layout);
    expect(expected.length).toBeGreaterThan(0);
    expect(layoutIssues(layout).filter((i) => i.kind === 'clearance')).toEqual(expected);

    // A track raised and moved as an edit does (a new record, the others kept)
    // gives what a run over fresh copies of every record gives.
    const moved = { ...layout.tracks['3'], position: { x: 1500, y: 1500 }, port_altitudes: { 10: 50, 11: 50, 20: 50, 21: 50, 30: 50, 31: 50 } };
    const edited = { ...layout, tracks: { ...layout.tracks, 3: moved } };
    const fresh = { ...edited, tracks: Object.fromEntries(Object.entries(edited.tracks).map(([id, t]) => [id, structuredClone(t)])) };
    expect(layoutChecks(edited)).toEqual(layoutChecks(fresh));
    expect(layoutIssues(edited).filter((i) => i.kind === 'clearance')).toEqual(plainClearance(edited));
  });
});

describe('the checks run after each change', () => {
  // Random edits as the page receives them (a new record for a changed track,
  // the others kept; a new joint list, limits or baseboard only when they
  // change), each run compared with a full run over fresh copies of every
  // record.
  const boardOf = (size: number) => ({ outline: [{ x: 0, y: 0 }, { x: size, y: 0 }, { x: size, y: size }, { x: 0, y: size }], margin: 40 });
  it.each([
    [11, 50, 'N'],
    [12, 50, 'HO'],
    [13, 80, 'Z'],
  ])('seed %i, %i tracks, %s', (seed, count, scale) => {
    const next = random(seed);
    let state: CheckInputs = { ...randomLayout(seed, count, scale), board: boardOf(2500) };
    let nextId = count + 1;
    const check = layoutChecker();
    const levels = [0, 1.5, 30, 45, 60, 80];
    const pick = () => {
      const ids = Object.keys(state.tracks);
      return state.tracks[ids[Math.floor(next() * ids.length)]];
    };
    const seen = new Set<string>();
    const found = new Set<string>();
    let last = check(state);
    // Idle time between some runs, with a random share of the waiting clearance done.
    const idle = random(seed + 100);
    for (let step = 0; step < 80; step += 1) {
      if (idle() < 0.5) {
        let batches = Math.floor(idle() * 4);
        check.ahead(() => batches-- > 0, 1 + Math.floor(idle() * 8));
      }
      const roll = next();
      const tracks = { ...state.tracks };
      let { connections } = state.infra;
      let { metadata, board } = state;
      const t = pick();
      if (roll < 0.3) {
        // Moved and raised near the others.
        const z = levels[Math.floor(next() * levels.length)];
        const altitudes = Object.fromEntries(Object.keys(t.port_altitudes ?? {}).map((port) => [port, z + Math.round(next() * 20)]));
        tracks[String(t.id)] = { ...t, position: { x: Math.round(next() * 3000), y: Math.round(next() * 3000) }, rotation: Math.round(next() * 360), port_altitudes: altitudes };
        seen.add('moved');
      } else if (roll < 0.36) {
        tracks[String(t.id)] = { ...t };
        seen.add('copied');
      } else if (roll < 0.44) {
        delete tracks[String(t.id)];
        connections = connections.filter(([a, b]) => a.track !== t.id && b.track !== t.id);
        seen.add('removed');
      } else if (roll < 0.56) {
        const added = track(nextId, ([10, 20, 30] as const)[Math.floor(next() * 3)], { at: [Math.round(next() * 3000), Math.round(next() * 3000)], z: [levels[Math.floor(next() * levels.length)], 45] });
        tracks[String(nextId)] = added;
        nextId += 1;
        seen.add('added');
      } else if (roll < 0.68) {
        // Mostly two tracks too close at different heights: joined, they are no longer checked.
        const clash = last.issues.find((i) => i.kind === 'clearance' && next() < 0.2);
        const [one, other] = clash?.kind === 'clearance' ? clash.tracks.map((id) => state.tracks[String(id)]) : [t, pick()];
        if (other.id !== one.id) connections = [...connections, ...joint({ track: one.id, port: one.active_path_id! + 1 }, { track: other.id, port: other.active_path_id! })];
        seen.add('joined');
      } else if (roll < 0.78 && connections.length > 0) {
        const [a, b] = connections[Math.floor(next() * connections.length)];
        connections = connections.filter(([x, y]) => !((x.track === a.track && y.track === b.track) || (x.track === b.track && y.track === a.track)));
        seen.add('separated');
      } else if (roll < 0.86) {
        // Real lengths at one of two ratios set on a joined pair (so they chain), or one taken away.
        const ratio = [2, 3][Math.floor(next() * 2)];
        const length: Record<number, number> = { 10: 1000, 20: (300 * Math.PI) / 2, 30: 730 };
        const pair = connections.length > 0 && next() < 0.7 ? connections[Math.floor(next() * connections.length)].map((end) => tracks[String(end.track)]) : [t];
        for (const one of pair) tracks[String(one.id)] = { ...one, real_length: pair.length === 1 && next() < 0.5 ? null : ratio * length[one.active_path_id!] };
        seen.add('real length');
      } else if (roll < 0.91) {
        metadata = { ...metadata, max_grade: [2, 3, 5][Math.floor(next() * 3)], max_grade_change: [1, 1.5, 3][Math.floor(next() * 3)], min_flex_radius: [null, 300, 500][Math.floor(next() * 3)] };
        seen.add('limits');
      } else if (roll < 0.96) {
        board = next() < 0.2 ? null : boardOf(1500 + Math.round(next() * 1500));
        seen.add('board');
      } else {
        // Everything laid flat: no elevation or clearance issue until a track is raised again.
        for (const [id, record] of Object.entries(tracks)) tracks[id] = { ...record, port_altitudes: Object.fromEntries(Object.keys(record.port_altitudes ?? {}).map((port) => [port, 0])) };
        seen.add('flattened');
      }
      state = { ...state, tracks, metadata, board, infra: { ...state.infra, connections } };
      const fresh: CheckInputs = {
        ...state,
        tracks: Object.fromEntries(Object.entries(state.tracks).map(([id, record]) => [id, structuredClone(record)])),
        infra: { ...state.infra, connections: structuredClone(connections) },
      };
      // Some of the changed records worked out ahead, in slices, as the page does before a run.
      const warming = idle();
      if (warming < 0.25) {
        // A record a slice, to the end: each slice moves on.
        const most = Object.keys(state.tracks).length;
        let slices = 1;
        while (check.warm(state, () => false) && slices <= most) slices += 1;
        expect(slices).toBeLessThanOrEqual(most);
      } else if (warming < 0.5) {
        let slices = Math.floor(idle() * 3);
        let left = Math.floor(idle() * 4);
        while (slices-- > 0 && check.warm(state, () => left-- > 0));
      }
      // Some runs in steps, as the page runs them after a large change; now
      // and then one is cut short by another call, which takes it to its end.
      const way = idle();
      if (way < 0.3) {
        const steps = check.sliced(state);
        let run = steps.next();
        while (!run.done) run = steps.next();
        last = run.value;
      } else if (way < 0.4) {
        const steps = check.sliced(state);
        for (let k = Math.floor(idle() * 4); k > 0; k -= 1) steps.next();
        check.warm(state, () => false);
        expect(steps.next().done).toBe(true);
        last = check(state);
      } else last = check(state);
      expect(last, `step ${step}`).toEqual(layoutChecks(fresh));
      for (const issue of last.issues) found.add(issue.kind);
      if (last.chains.some((c) => c.trackIds.length > 1)) found.add('chain');
    }
    expect([...seen].sort()).toEqual(['added', 'board', 'copied', 'flattened', 'joined', 'limits', 'moved', 'real length', 'removed', 'separated']);
    expect([...found].sort()).toEqual(['chain', 'clearance', 'edge_margin', 'grade_change', 'off_baseboard', 'step', 'tight_curve', 'too_steep']);
  });

  // A flat layout edited while its clearance is worked out in idle time
  // (none of it, some or all), then raised a track at a time.
  it.each([
    ['no idle time', 0],
    ['some idle time', 2],
    ['all the idle time needed', Infinity],
  ])('raises the first tracks of a flat layout after %s', (_, slices) => {
    const next = random(21);
    const layout = randomLayout(21, 120, 'HO');
    const flat = (t: TrackInstance) => ({ ...t, port_altitudes: Object.fromEntries(Object.keys(t.port_altitudes ?? {}).map((port) => [port, 0])) });
    let state: CheckInputs = { ...layout, tracks: Object.fromEntries(Object.entries(layout.tracks).map(([id, t]) => [id, flat(t)])) };
    const check = layoutChecker();
    const idle = () => {
      let left = slices;
      check.ahead(() => left-- > 0, 5);
    };
    const ids = () => Object.keys(state.tracks);
    const pick = () => state.tracks[ids()[Math.floor(next() * ids().length)]];
    check(state);
    idle();
    // Flat edits: moved, added, removed, joined and separated.
    for (let step = 0; step < 12; step += 1) {
      const tracks = { ...state.tracks };
      let { connections } = state.infra;
      const t = pick();
      if (step % 4 === 0) tracks[String(t.id)] = { ...t, position: { x: Math.round(next() * 3000), y: Math.round(next() * 3000) } };
      else if (step % 4 === 1) tracks[String(200 + step)] = track(200 + step, 20, { at: [Math.round(next() * 3000), Math.round(next() * 3000)] });
      else if (step % 4 === 2) {
        delete tracks[String(t.id)];
        connections = connections.filter(([a, b]) => a.track !== t.id && b.track !== t.id);
      } else if (connections.length > 0) connections = connections.slice(2);
      state = { ...state, tracks, infra: { ...state.infra, connections } };
      expect(check(state).issues.filter((i) => i.kind === 'clearance')).toEqual([]);
      idle();
    }
    let clearances = 0;
    for (let step = 0; step < 8; step += 1) {
      const t = pick();
      const z = [30, 45, 60][step % 3];
      const tracks = { ...state.tracks, [String(t.id)]: { ...t, port_altitudes: Object.fromEntries(Object.keys(t.port_altitudes ?? {}).map((port) => [port, z])) } };
      state = { ...state, tracks };
      const last = check(state);
      expect(last, `step ${step}`).toEqual(layoutChecks(structuredClone(state)));
      clearances += last.issues.filter((i) => i.kind === 'clearance').length;
      idle();
    }
    expect(clearances).toBeGreaterThan(0);
  });

  it('hands back the issues that stand as the same objects, and what the view makes of them', () => {
    // Two crossings 30 mm apart in height, far from each other.
    const crossing = (id: number, x: number) => [track(id, 10, { at: [x, 0] }), track(id + 1, 10, { at: [x + 500, -500], rotation: 90, z: [30, 30] })];
    const state = inputs([...crossing(1, 0), ...crossing(3, 5000)], [], { metadata: { scale: 'HO' } });
    const check = layoutChecker();
    const view = { edit: true, shapedTrack: null, visible: null };
    const first = check(state).issues;
    const shown = shownIssues(first, view);
    expect(first.filter((i) => i.kind === 'clearance')).toHaveLength(2);
    // The far crossing's upper track lifted out of reach: only its issue goes.
    const lifted = { ...state, tracks: { ...state.tracks, 4: { ...state.tracks[4], port_altitudes: { 10: 200, 11: 200 } } } };
    const next = check(lifted).issues;
    expect(next).toEqual(layoutChecks(structuredClone(lifted)).issues);
    const near = (issues: LayoutIssue[]) => issues.find((i) => i.kind === 'clearance' && i.tracks[0] === 1);
    expect(near(next)).toBe(near(first));
    expect(shownIssues(next, view).find((s) => s.issue === near(next))).toBe(shown.find((s) => s.issue === near(first)));
  });

  it('gives in steps what a run gives at once after hundreds of tracks changed, and lets idle work wait for its end', () => {
    const layout = randomLayout(31, 300, 'HO');
    const check = layoutChecker();
    check(layout);
    const lifted = (z: number) => ({
      ...layout,
      tracks: Object.fromEntries(Object.entries(layout.tracks).map(([id, t]) => [id, { ...t, port_altitudes: Object.fromEntries(Object.keys(t.port_altitudes ?? {}).map((port) => [port, z + (t.id % 7) * 10])) }])),
    });
    const state = lifted(30);
    const steps = check.sliced(state);
    let count = 0;
    let run = steps.next();
    while (!run.done) {
      count += 1;
      // Idle time between the steps leaves the run's state alone.
      expect(check.ahead(() => true)).toBe(false);
      run = steps.next();
    }
    expect(count).toBeGreaterThan(8);
    expect(run.value).toEqual(layoutChecks(structuredClone(state)));
    expect(run.value.issues.some((i) => i.kind === 'clearance')).toBe(true);
  });

  it('starts afresh when the scale changes', () => {
    const state = randomLayout(4, 80, 'HO');
    const check = layoutChecker();
    check(state);
    const smaller = { ...state, metadata: { scale: 'Z' } };
    expect(check(smaller)).toEqual(layoutChecks(smaller));
  });
});

describe('tight curves and the baseboard', () => {
  const arcNodes = (radius: number) => buildArc({ start: { x: 0, y: 0 }, heading: 0, radius, side: 'left', sweep: 1, tail: 0 });

  it.each([
    ['150 mm in N (187.5 mm needed)', 150, undefined, true],
    ['200 mm in N', 200, undefined, false],
    ['200 mm with a 40 m minimum (250 mm)', 200, 40, true],
  ])('a flexible track bent to %s', (_name, radius, minimum, expected) => {
    const found = layoutIssues(inputs([track(1, 30, { nodes: arcNodes(radius) })], [], { metadata: { scale: 'N', min_flex_radius: minimum } }));
    expect(found.length > 0).toBe(expected);
    if (expected) expect(found[0]).toMatchObject({ kind: 'tight_curve', track: 1, radius: expect.closeTo(radius, 0), scale: 'N' });
  });

  it('leaves a flexible track with a real length alone', () => {
    expect(layoutIssues(inputs([track(1, 30, { nodes: arcNodes(150), real: 400 })]))).toEqual([]);
  });

  it.each([
    [0.04, null],
    [0.06, 'off_baseboard'],
    [-10, 'edge_margin'],
  ])('sleepers over the board edge by %s mm: %s', (over, expected) => {
    const half = fromScene(trackProfile('N').sleeperLength) / 2;
    const board = { outline: [{ x: -100, y: 0 }, { x: 1100, y: 0 }, { x: 1100, y: 500 }, { x: -100, y: 500 }], margin: 30 };
    const found = layoutIssues(inputs([track(1, 10, { at: [0, half - over] })], [], { board }));
    expect(found[0]?.kind ?? null).toBe(expected);
  });

  it('checks each track against the board by its own points alone, after a longer track off the board', () => {
    const board = { outline: [{ x: -1000, y: -1000 }, { x: 1000, y: -1000 }, { x: 1000, y: 1000 }, { x: -1000, y: 1000 }], margin: 30 };
    // The straight is sampled at more points than the flexible track.
    const off = track(1, 10, { at: [0, -3000] });
    const inside = track(2, 30, { nodes: arcNodes(300) });
    const found = layoutIssues(inputs([off, inside], [], { board }));
    expect(found.map((i) => [i.kind, 'track' in i ? i.track : null])).toEqual([['off_baseboard', 1]]);
  });
});

describe('issue keys and texts', () => {
  const at = { x: 0, y: 0, z: 0 };
  it('keys an issue by its kind and its track ids ascending', () => {
    expect(issueKey({ kind: 'step', a: { track: 7, port: 1 }, b: { track: 3, port: 0 }, difference: 1, at })).toBe('step:3,7');
    expect(issueKey({ kind: 'clearance', tracks: [9, 2], clearance: 40, required: 80, at })).toBe('clearance:2,9');
    expect(issueKey({ kind: 'too_steep', track: 4, grade: 0.05, at })).toBe('too_steep:4');
  });

  it.each([
    [0, 'A'],
    [25, 'Z'],
    [26, 'AA'],
    [27, 'AB'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('names corner %s %s', (index, name) => {
    expect(cornerName(index)).toBe(name);
  });

  it('writes grades in percent, edges by their corners and lengths in the display unit', () => {
    const t = (key: string, params?: Record<string, unknown>) => `${key} ${JSON.stringify(params)}`;
    const format = (value: number, decimals: number) => value.toFixed(decimals);
    expect(edgeName(3, 4)).toBe('D\u2013A');
    expect(issueText({ kind: 'too_steep', track: 4, grade: -0.0305, at }, t, 'mm', format)).toContain('"grade":"3.0 %"');
    expect(issueText({ kind: 'edge_margin', track: 4, edge: 1, corners: 4, distance: 12, required: 50, at }, t, 'mm', format)).toContain('"edge":"B\u2013C"');
    expect(issueText({ kind: 'off_baseboard', track: 4, overhang: 2.54, at }, t, 'in', format)).toContain('"overhang":"0.10","unit":"in"');
    expect(issueText({ kind: 'step', a: { track: 1, port: 1 }, b: { track: 2, port: 0 }, difference: 0.64, at }, t, 'mm', format)).toContain('"difference":"0.6"');
  });
});

describe('a list of findings brought up by the slots that changed', () => {
  // Slots 0..5 each with a finding or none; the list holds the findings in slot order.
  const a = { n: 'a' };
  const b = { n: 'b' };
  const c = { n: 'c' };
  const d = { n: 'd' };
  type Item = { n: string };
  const listOf = (slots: (Item | null)[]) => slots.filter((x): x is Item => x !== null);
  it.each([
    { name: 'replaced', before: [a, null, b, null, c, null], after: [a, null, d, null, c, null] },
    { name: 'taken out', before: [a, null, b, null, c, null], after: [a, null, null, null, c, null] },
    { name: 'put in first', before: [null, a, null, b, null, null], after: [d, a, null, b, null, null] },
    { name: 'put in after a gap', before: [a, null, null, b, null, null], after: [a, null, null, b, null, d] },
    { name: 'several at once', before: [a, null, b, null, c, null], after: [null, d, b, null, null, { n: 'e' }] },
  ])('$name: as the list made afresh', ({ before, after }) => {
    const changes = before.map((was, at) => ({ at, was, now: after[at] })).filter((x) => x.was !== x.now).reverse();
    expect(respliced(listOf(before), changes, (at) => after[at])).toEqual(listOf(after));
  });

  it('keeps the list when nothing changed, and gives up on a finding it does not hold', () => {
    const list = [a, b];
    expect(respliced(list, [{ at: 1, was: b, now: b }], (at) => [a, b][at])).toBe(list);
    // The list holds an older object of slot 0's finding: what follows it cannot be placed.
    expect(respliced([{ n: 'a' }, b], [{ at: 1, was: null, now: c }], (at) => [a, c, b][at])).toBeNull();
    expect(respliced([a], [{ at: 1, was: b, now: null }], (at) => [a, null][at])).toBeNull();
  });
});

describe('display', () => {
  const at = { x: 0, y: 0, z: 0 };
  const issues: LayoutIssue[] = [
    { kind: 'tight_curve', track: 5, radius: 100, required: 180, scale: 'N', at },
    { kind: 'off_baseboard', track: 5, overhang: 3, at },
    { kind: 'step', a: { track: 1, port: 1 }, b: { track: 2, port: 0 }, difference: 1, at },
  ];

  it.each([
    ['outside Edit mode nothing', { edit: false, shapedTrack: null, visible: null }, []],
    ['in Edit mode everything', { edit: true, shapedTrack: null, visible: null }, ['tight_curve:5', 'off_baseboard:5', 'step:1,2']],
    ['the shaped track: its tight curve hidden, its other issue faded', { edit: true, shapedTrack: 5, visible: null }, ['off_baseboard:5 faded', 'step:1,2']],
    ['hidden levels: only issues touching a visible track', { edit: true, shapedTrack: null, visible: new Set([2]) }, ['step:1,2']],
  ])('%s', (_name, view, expected) => {
    expect(shownIssues(issues, view).map((s) => s.key + (s.faded ? ' faded' : ''))).toEqual(expected);
  });

  it('shows issues worked out ahead, a slice at a time, as it shows them unprepared', () => {
    const view = { edit: true, shapedTrack: 5, visible: null };
    const fresh = shownIssues(structuredClone(issues), view);
    const own = structuredClone(issues);
    // At least one a slice, to the end.
    expect(shownAhead(own, 0, () => false)).toBe(1);
    expect(shownAhead(own, 1, () => true)).toBe(own.length);
    expect(shownAhead(own, own.length, () => true)).toBe(own.length);
    const shown = shownIssues(own, view);
    expect(shown).toEqual(fresh);
    expect(shownIssues(own, view).map((s) => s.issue)).toEqual(shown.map((s) => s.issue));
  });
});

describe('real-length chains', () => {
  it('chains joined tracks of one ratio from an end, in order, and leaves another ratio out', () => {
    const tracks = [
      track(3, 10, { at: [2000, 0], real: 2000 }),
      track(1, 10, { at: [0, 0], real: 2000 }),
      track(2, 10, { at: [1000, 0], real: 2001 }),
      track(4, 10, { at: [3000, 0], real: 3000 }),
      track(5, 10, { at: [0, 2000] }),
    ];
    const connections = [
      ...joint({ track: 1, port: 11 }, { track: 2, port: 10 }),
      ...joint({ track: 2, port: 11 }, { track: 3, port: 10 }),
      ...joint({ track: 3, port: 11 }, { track: 4, port: 10 }),
    ];
    const chains = realLengthChains(inputs(tracks, connections));
    expect(chains.map((c) => c.trackIds)).toEqual([[1, 2, 3], [4]]);
    expect(chains[0]).toMatchObject({ onScreen: 3000, real: 6001, scale: expect.closeTo(2.0003, 4) });
    expect(chains[0].at).toMatchObject({ x: expect.closeTo(1500, 6), y: expect.closeTo(0, 6) });
    // On the centre line: the normal with y ≥ 0.
    expect(chains[0].side).toEqual({ x: expect.closeTo(0, 9), y: expect.closeTo(1, 9) });
  });

  it('puts the label on the side away from the middle of the chain', () => {
    // Two quarter circles turning left make a half circle: the middle of the chain lies inside the bend.
    const tracks = [track(1, 20, { real: 900 }), track(2, 20, { at: [300, 300], rotation: 90, real: 900 })];
    const chains = realLengthChains(inputs(tracks, joint({ track: 1, port: 21 }, { track: 2, port: 20 })));
    expect(chains.map((c) => c.trackIds)).toEqual([[1, 2]]);
    const { at, side } = chains[0];
    expect(at).toMatchObject({ x: expect.closeTo(300, 3), y: expect.closeTo(300, 3) });
    expect(side).toEqual({ x: expect.closeTo(1, 6), y: expect.closeTo(0, 6) });
  });
});
