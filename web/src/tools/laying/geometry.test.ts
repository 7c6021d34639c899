import { describe, expect, it } from 'vitest';
import type { PortReference, TrackInstance } from '../../bridge/types';
import { catalogue, curveSpec, link, straightSpec, track, tracksById, turnoutSpec } from './fixtures';
import {
  FreePortIndex,
  FreePortList,
  freePorts,
  nextAnchorPort,
  pieceOf,
  placeArgs,
  placementConnections,
  portHeights,
  portHeightsAhead,
  portHeightsFor,
  poseAtPointer,
  snapGhost,
  trackPorts,
  worldPorts,
  type FreePort,
} from './geometry';
import { carryEveryTrackCentre, finishEveryTrackCentre, keepEveryTrackCentre, selectedTracksCentre, selectionCentre } from './gizmo';
import { buildObstacleGrid, ObstacleGrid } from './suggest';

const infra = catalogue(straightSpec(1, '22203', 100, 10), turnoutSpec(2, '22215', 110, 200, 15, 20), curveSpec(3, '22221', 200, 30, 30));
const straight = pieceOf(1, infra)!;
const turnout = pieceOf(2, infra)!;

const keys = (ports: FreePort[]) => ports.map((p) => `${p.pr.track}:${p.pr.port}`).sort();

describe('free ports', () => {
  // Two straights joined end to end, a third apart.
  const tracks = tracksById(track(1, 1, '22203', 0, 0, 0), track(2, 1, '22203', 100, 0, 0), track(3, 1, '22203', 0, 300, 90));
  const joints = [link({ track: 1, port: 11 }, { track: 2, port: 10 })];
  it.each([
    ['no selection: joints count', [], ['1:10', '2:11', '3:10', '3:11']],
    ['a joint across the selection does not count', [2], ['1:10', '1:11', '2:10', '2:11', '3:10', '3:11']],
    ['a joint inside the selection counts', [1, 2], ['1:10', '2:11', '3:10', '3:11']],
    ['a joint outside the selection counts', [3], ['1:10', '2:11', '3:10', '3:11']],
  ])('%s', (_name, selected, expected) => {
    expect(keys(freePorts(tracks, infra, joints, selected))).toEqual(expected);
  });

  it('places each port in the world with its heading and altitude', () => {
    const turned = tracksById(track(3, 1, '22203', 0, 300, 90, { port_altitudes: { 11: 30 } }));
    const [start, end] = freePorts(turned, infra, []);
    expect(start).toMatchObject({ x: expect.closeTo(0, 6), y: expect.closeTo(300, 6), z: 0 });
    expect(Math.cos(start.rot)).toBeCloseTo(0, 6);
    expect(Math.sin(start.rot)).toBeCloseTo(-1, 6);
    expect(end).toMatchObject({ x: expect.closeTo(0, 6), y: expect.closeTo(400, 6), z: expect.closeTo(30, 6) });
  });

  it.each([
    ['a straight on a grade', track(4, 1, '22203', 50, 20, 45, { port_altitudes: { 10: 12.3, 11: 30 } })],
    ['a turnout with one end raised', track(5, 2, '22215', 0, 0, 10, { port_altitudes: { 21: 7 } })],
    ['a piece not in the catalogue', track(6, 9, 'none', 0, 0, 0)],
  ])('gives the altitudes of the ports of %s as placing them does', (_name, placed) => {
    expect(portHeights(placed, infra)).toEqual(trackPorts(placed, infra).map((port) => port.z));
  });

  it("centres the gizmo at the tracks' mean position and the mean altitude of their placed ports, an unknown piece adding none", () => {
    const tracks = [
      track(4, 1, '22203', 50, 20, 45, { port_altitudes: { 10: 12.3, 11: 30 } }),
      track(5, 2, '22215', -10, 40, 10, { port_altitudes: { 21: 7 } }),
      track(6, 9, 'none', 30, 0, 0),
    ];
    const zs = tracks.flatMap((placed) => trackPorts(placed, infra).map((port) => port.z));
    expect(zs).toHaveLength(5);
    const centre = selectionCentre(tracks, portHeightsFor(infra));
    expect(centre).toEqual({ x: 70 / 3, y: 20, z: zs.reduce((a, b) => a + b, 0) / zs.length });
  });
});

describe('port heights worked out ahead', () => {
  it('fill a slice at a time until every track is kept, each as a selection would read it', () => {
    const view = { ...infra };
    const all = tracksById(...[1, 2, 3, 4, 5].map((id) => track(id, id === 3 ? 2 : 1, id === 3 ? '22215' : '22203', id * 100, 0, 0, { port_altitudes: { 10: id, 11: 2 * id, 21: 3 } })));
    // One a slice while the time is up, and each slice goes on where the last stopped.
    let slices = 0;
    while (portHeightsAhead(all, view, () => false)) slices += 1;
    expect(slices).toBe(4);
    const heightsOf = portHeightsFor(view);
    for (const placed of Object.values(all)) {
      expect(heightsOf(placed)).toBe(portHeights(placed, view));
      expect(heightsOf(placed)).toEqual(trackPorts(placed, view).map((port) => port.z));
    }
    // A pushed track is the one left.
    const pushed = { ...all, 2: { ...all[2], port_altitudes: { 10: 40 } } };
    expect(portHeightsAhead(pushed, view, () => false)).toBe(false);
    expect(portHeightsFor(view)(pushed[2])).toEqual(trackPorts(pushed[2], view).map((port) => port.z));
  });
});

describe('the centre of a selection of every track, worked out ahead', () => {
  it("is the centre a selection would work out, kept only for every track in the order of the layout's tracks", () => {
    const view = { ...infra };
    const all = tracksById(...[1, 2, 3, 4, 5].map((id) => track(id, id === 3 ? 2 : 1, id === 3 ? '22215' : '22203', id * 97.3, id * -13.1, 0, { port_altitudes: { 10: id * 1.7, 11: 2 * id, 21: 3.3 } })));
    const every = Object.values(all);
    const wanted = (tracks: TrackInstance[], catalogue = view) => selectionCentre(tracks, portHeightsFor(catalogue));
    keepEveryTrackCentre(all, view);
    const pushed = { ...all, 2: { ...all[2], port_altitudes: { 10: 40 } } };
    const reshaped = catalogue(straightSpec(1, '22203', 100, 10), turnoutSpec(2, '22215', 110, 200, 15, 20));
    const cases: [string, TrackInstance[], Record<string, TrackInstance>, typeof infra][] = [
      ['every track', every, all, view],
      ['every track in another order', [...every].reverse(), all, view],
      ['some tracks', every.slice(1, 3), all, view],
      ['every track after a push', Object.values(pushed), pushed, view],
      ['every track of another catalogue', every, all, reshaped],
    ];
    for (const [name, tracks, tracksNow, catalogueNow] of cases) {
      expect(selectedTracksCentre(tracks, tracksNow, catalogueNow), name).toEqual(wanted(tracks, catalogueNow));
    }
    expect(selectedTracksCentre(every, all, view)).toBe(selectedTracksCentre(every, all, view));
  });
});

describe('the centre of every track carried over a push of a few of them', () => {
  // Sums whose order matters: a difference taken off and put back, or the tracks summed in another order, give other floats.
  const xs = [1e16, 1, -1e16, 0.1, 0.3, 0.7, 3.3, -0.2, 1e-3, 7.1, 2.5, 0.9, 11.1, -5.5, 0.01, 4.4, 6.6];
  const view = { ...infra };
  const all = tracksById(...xs.map((x, i) => track(i + 1, i % 5 === 2 ? 2 : 1, i % 5 === 2 ? '22215' : '22203', x, x * 0.37 + i, 0, { port_altitudes: { 10: 0.1 * i, 11: x / 3, 21: 1e15 * (i % 2) } })));
  const moved = (from: Record<string, TrackInstance>, id: number, extra: Partial<TrackInstance>) => ({ ...from, [id]: { ...from[id], ...extra } });
  const fresh = (tracks: Record<string, TrackInstance>) => selectionCentre(Object.values(tracks), portHeightsFor(view));
  const same = (a: { x: number; y: number; z: number }, b: { x: number; y: number; z: number }) => Object.is(a.x, b.x) && Object.is(a.y, b.y) && Object.is(a.z, b.z);

  it('is the very centre a selection of every track works out, and is carried only for a push of a few tracks in their places', () => {
    const reshaped = (id: number) => ({ definition_id: 2, definition_reference: '22215', port_altitudes: { 20: 1e-2 * id, 21: -3e15, 22: 0.3 } });
    // Each push after the one before it: [name, the tracks after it, carried over].
    const pushes: [string, (from: Record<string, TrackInstance>) => Record<string, TrackInstance>, boolean][] = [
      ['the first track moved', (from) => moved(from, 1, { position: { x: -1e16 + 0.5, y: 0.3 } }), true],
      ['a middle track raised', (from) => moved(from, 9, { port_altitudes: { 10: 1e16, 11: 0.7 } }), true],
      ['the last track another piece (more ports)', (from) => moved(from, xs.length, reshaped(xs.length)), true],
      ['two tracks moved', (from) => moved(moved(from, 4, { position: { x: 0.2, y: 1e16 } }), 12, { position: { x: 1e-9, y: -0.1 } }), true],
      ['a new set of the same records', (from) => ({ ...from }), true],
      ['more tracks than a few moved', (from) => Object.fromEntries(Object.entries(from).map(([id, t]) => [id, { ...t, position: { x: t.position.x + 0.1, y: t.position.y } }])), false],
      ['a track removed', (from) => Object.fromEntries(Object.entries(from).filter(([id]) => id !== '3')), false],
    ];
    keepEveryTrackCentre(all, view);
    let now = all;
    for (const [name, push, carried] of pushes) {
      now = push(now);
      expect(carryEveryTrackCentre(now, view), name).toBe(carried);
      // Carried, the sums are taken when first read; else worked out afresh.
      if (!carried) keepEveryTrackCentre(now, view);
      const kept = selectedTracksCentre(Object.values(now), now, view);
      expect(kept, name).toBe(selectedTracksCentre(Object.values(now), now, view));
      expect(same(kept, fresh(now)), `${name}: ${JSON.stringify(kept)} against ${JSON.stringify(fresh(now))}`).toBe(true);
    }
    // Two pushes carried before a read, the later one further on: the sums are taken from the first place either left.
    const one = moved(now, 2, { position: { x: 1e16, y: 0.1 } });
    const two = moved(one, 15, { position: { x: 0.3, y: 2 } });
    expect([carryEveryTrackCentre(one, view), carryEveryTrackCentre(two, view)]).toEqual([true, true]);
    expect(finishEveryTrackCentre(two)).toBe(true);
    expect(same(selectedTracksCentre(Object.values(two), two, view), fresh(two))).toBe(true);
    expect(same(selectedTracksCentre(Object.values(one), one, view), fresh(one))).toBe(true);
    expect(finishEveryTrackCentre({ ...two })).toBe(false);
    // The sums are order-sensitive indeed: the same tracks reversed give other floats.
    const reversed = selectionCentre(Object.values(now).reverse(), portHeightsFor(view));
    expect(same(reversed, fresh(now))).toBe(false);
  });
});

describe("a new catalogue view whose shaping parts stay (a motor's or a joint's push)", () => {
  it('keeps the pieces, the ports and their altitudes of each track, and a moved port places them anew', () => {
    const placed = track(4, 1, '22203', 50, 20, 45, { port_altitudes: { 10: 12.3, 11: 30 } });
    const kept = (view: typeof infra) => ({ piece: pieceOf(1, view), ports: trackPorts(placed, view), heights: portHeights(placed, view) });
    const first = kept(infra);
    const motors = kept({ ...infra, actuators: { 1: { id: 1, track_id: 4 } }, connections: [] } as typeof infra);
    expect(motors.piece).toBe(first.piece);
    expect(motors.ports).toBe(first.ports);
    expect(motors.heights).toBe(first.heights);
    // The far end of the straight 50 mm further and 5 mm lower: a fresh catalogue object says the same.
    const moved = { ...infra, ports: { ...infra.ports, 11: { ...infra.ports[11], position: { x: 150, y: 0 } } } };
    const now = kept(moved);
    expect(now).toEqual(kept(structuredClone(moved)));
    expect(now.ports).not.toEqual(first.ports);
    expect(now.piece).not.toEqual(first.piece);
  });
});

describe('snapping the ghost', () => {
  // The free end of a straight at (100, 0), 30 mm up, pointing +x.
  const tracks = tracksById(track(1, 1, '22203', 0, 0, 0, { port_altitudes: { 10: 30, 11: 30 } }));
  const index = new FreePortIndex(freePorts(tracks, infra, []));
  const at = (gap: number) => poseAtPointer(straight, 10, { x: 100 + gap * Math.cos(1), y: gap * Math.sin(1) }, 2);

  it.each([
    ['19 mm in plan, 30 mm below: snaps', 19, false, true],
    ['21 mm: free', 21, false, false],
    ['19 mm with Alt: free', 19, true, false],
    ['on the port with Alt: free', 0, true, false],
  ])('%s', (_name, gap, alt, snaps) => {
    const snap = snapGhost(straight, at(gap), index, alt);
    expect(snap !== null).toBe(snaps);
    if (!snap) return;
    expect(snap.target.pr).toEqual({ track: 1, port: 11 });
    expect(snap.portId).toBe(10);
    // The ghost port lands on the target, facing it.
    const landed = worldPorts(straight, snap.pose, 30).find((p) => p.id === 10)!;
    expect(landed.x).toBeCloseTo(100, 9);
    expect(landed.y).toBeCloseTo(0, 9);
    expect(Math.cos(landed.rot)).toBeCloseTo(-1, 9);
  });

  it('snaps whichever ghost port is nearest a free end', () => {
    // The ghost's current port (10) is far off; its other port (11) lies 5 mm short of the straight's start.
    const snap = snapGhost(straight, { x: -105, y: 0, rot: 0 }, index, false);
    expect(snap?.portId).toBe(11);
    expect(snap?.target.pr).toEqual({ track: 1, port: 10 });
    expect(snap?.pose.x).toBeCloseTo(-100, 9);
  });
});

describe('placing', () => {
  // Two free ends facing each other 200 mm apart along x, a third 1.9 or 2.1 mm off the second.
  const layout = (offset: number) => {
    const tracks = tracksById(track(1, 1, '22203', -100, 0, 0), track(2, 1, '22203', 100 + offset, 0, 0));
    return freePorts(tracks, infra, []);
  };

  it.each([
    ['1.9 mm: both ends joined', 1.9, [[{ track: 1, port: 11 }, 10], [{ track: 2, port: 10 }, 11]]],
    ['2.1 mm: only the snapped end', 2.1, [[{ track: 1, port: 11 }, 10]]],
  ])('a second port %s', (_name, offset, expected) => {
    const connections = placementConnections(
      { piece: straight, pose: { x: 0, y: 0, rot: 0 }, altitude: 0, target: { track: 1, port: 11 }, movingPort: 10 },
      layout(offset),
    );
    expect(connections).toEqual(expected);
  });

  it('an extra joint needs the altitude too, and a free port takes one joint', () => {
    const free: FreePort[] = [
      { pr: { track: 5, port: 1 }, x: 100, y: 0, z: 3, rot: Math.PI },
      { pr: { track: 6, port: 1 }, x: 0, y: 0.5, z: 0, rot: 0 },
    ];
    const unsnapped = placementConnections({ piece: straight, pose: { x: 0, y: 0, rot: 0 }, altitude: 0, target: null, movingPort: 10 }, free);
    expect(unsnapped).toEqual([[{ track: 6, port: 1 }, 10]]);
  });

  it('sends the piece, its pose in mm and degrees, its altitude and its joints', () => {
    const args = placeArgs(
      { piece: turnout, pose: { x: 12.5, y: -4, rot: -Math.PI / 2 }, altitude: 30.125, target: { track: 7, port: 3 }, movingPort: 20 },
      [],
    );
    expect(args).toEqual({
      vendor: 'Fleischmann',
      reference: '22215',
      position: { x: 12.5, y: -4 },
      rotation: 270,
      altitude: 30.125,
      connections: [[{ track: 7, port: 3 }, 20]],
    });
  });
});

describe('the next anchor', () => {
  it.each([
    ['a straight snapped by its start: its far end', straight, 10, [[{ track: 1, port: 1 }, 10]], 11],
    ['a straight laid free by its start: its far end', straight, 10, [], 11],
    ['a turnout laid through its toe: the straight exit', turnout, 20, [[{ track: 1, port: 1 }, 20]], 21],
    ['a turnout laid by its straight exit: the toe', turnout, 21, [[{ track: 1, port: 1 }, 21]], 20],
    ['a turnout whose straight exit closed a joint: the first free port', turnout, 20, [[{ track: 1, port: 1 }, 20], [{ track: 2, port: 1 }, 21]], 22],
    ['a straight joined at both ends: none', straight, 10, [[{ track: 1, port: 1 }, 10], [{ track: 2, port: 1 }, 11]], null],
  ] as const)('%s', (_name, piece, moving, connections, expected) => {
    expect(nextAnchorPort(piece, moving, connections as never)).toBe(expected);
  });
});

describe('the free ports and the obstacle grid kept up to date', () => {
  function random(seed: number): () => number {
    let state = seed >>> 0;
    return () => {
      state = (state * 1664525 + 1013904223) >>> 0;
      return state / 2 ** 32;
    };
  }
  const pieces: [number, string, number][] = [
    [1, '22203', 10],
    [2, '22215', 20],
    [3, '22221', 30],
  ];

  // Cells on both sides of zero, and two cells whose keys are the same
  // (32,768 cells apart): only points within a cell in plan and 20 mm in
  // height are hits.
  it.each<[string, number, number, number, boolean]>([
    ['beside a point across zero', 2, 2, 0, true],
    ['a cell away in plan', -6, -6, 0, true],
    ['too high', -3, -3, 25, false],
    ['at the far point', 32768 * 13.5 - 3, -3, 0, true],
    ['a cell beside the far point, aliasing the near one', 32768 * 13.5 + 10, 10, 0, false],
    ['far from both', 200, 200, 0, false],
  ])('the grid finds a point %s: %s', (_name, x, y, z, hit) => {
    const grid = new ObstacleGrid(13.5, [
      { x: -3, y: -3, z: 0, track: 1 },
      { x: 32768 * 13.5 - 3, y: -3, z: 0, track: 2 },
    ]);
    expect(grid.hits(x, y, z, new Set())).toBe(hit);
  });

  // Random edits as the page receives them (a new record for a changed track,
  // the others kept; a new joint list only when the joints change), each
  // compared with a list and a grid built afresh from fresh copies.
  it.each([1, 2, 3])('seed %i', (seed) => {
    const next = random(seed);
    const at = () => Math.round(next() * 600);
    const place = (id: number) => {
      const [defId, reference] = pieces[Math.floor(next() * 3)];
      return track(id, defId, reference, at(), at(), Math.round(next() * 360), { port_altitudes: next() < 0.3 ? { 10: 30, 11: 30, 20: 30, 21: 30, 22: 30, 30: 30, 31: 30 } : {} });
    };
    let tracks = tracksById(...Array.from({ length: 30 }, (_v, i) => place(i + 1)));
    let joints: [PortReference, PortReference][] = [];
    let nextId = 31;
    const list = new FreePortList();
    const grid = new ObstacleGrid(13.5);
    const portOf = (t: TrackInstance) => pieces.find(([, reference]) => reference === t.reference)?.[2] ?? 10;
    for (let step = 0; step < 60; step += 1) {
      const ids = Object.keys(tracks);
      const pick = () => tracks[ids[Math.floor(next() * ids.length)]];
      const roll = next();
      const t = pick();
      tracks = { ...tracks };
      if (roll < 0.3) tracks[String(t.id)] = { ...t, position: { x: at(), y: at() }, rotation: Math.round(next() * 360) };
      else if (roll < 0.45) {
        delete tracks[String(t.id)];
        joints = joints.filter(([a, b]) => a.track !== t.id && b.track !== t.id);
      } else if (roll < 0.6) tracks[String(nextId)] = place(nextId++);
      else if (roll < 0.8) {
        const other = pick();
        if (other.id !== t.id) joints = [...joints, link({ track: t.id, port: portOf(t) + Math.floor(next() * 2) }, { track: other.id, port: portOf(other) })];
      } else if (joints.length > 0) joints = joints.filter((_j, i) => i !== Math.floor(next() * joints.length));
      const selected = next() < 0.2 ? [t.id, pick().id] : [];
      const fresh = Object.fromEntries(Object.entries(tracks).map(([id, record]) => [id, structuredClone(record)]));
      expect(keys(list.update(tracks, infra, joints, selected)), `step ${step}`).toEqual(keys(freePorts(fresh, infra, structuredClone(joints), selected)));
      grid.update(tracks, infra);
      const rebuilt = buildObstacleGrid(fresh, infra, 13.5);
      const ignore = new Set([t.id]);
      for (let q = 0; q < 200; q += 1) {
        const [x, y, z] = [at(), at(), next() < 0.5 ? 0 : 30];
        expect(grid.hits(x, y, z, ignore), `step ${step}, ${x} ${y} ${z}`).toBe(rebuilt.hits(x, y, z, ignore));
      }
    }
  });
});
