import { describe, expect, it } from 'vitest';
import type { TrackDefinition } from '../../bridge/types';
import { applyPaths, type PathUpdate } from '../../stores/paths';
import { projectStore } from '../../stores/projectStore';
import { computeFacts, createFactsBuilder, handOf } from './facts';
import { byId, CATALOGUE, inputsWith, mirrorWith } from './fixtures';

const track = (id: number, reference = 'S1') => ({ id, vendor: 'Generic', reference, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 0 });
const end = (track: number, port: number) => ({ track, port });
const piece = { id: 10 } as unknown as TrackDefinition;

describe('the hand', () => {
  const none = { flow: null, pathEdit: null, selectedTrackDef: null, sceneryTool: null };
  const pathEdit = { trackId: 1, path: [], connections: [] };
  it.each([
    ['placing a locomotive beats everything', { ...none, flow: { kind: 'locoPlacement', forward: true }, selectedTrackDef: piece, sceneryTool: 'tree' }, true, 'positioning'],
    ['assigning one in Auto', { ...none, flow: { kind: 'locoAssignment', locoId: 1, forward: true, hovered: null } }, false, 'positioning'],
    ['a new locomotive picked in the view', { ...none, flow: { kind: 'locomotiveCreation', placement: { forward: true } } }, false, 'positioning'],
    ['drawing the board beats a path edit', { ...none, pathEdit }, true, 'frame'],
    ['a path edit beats a creation', { ...none, pathEdit, flow: { kind: 'creation', mode: 'block' } }, false, 'shaping'],
    ['a creation beats a piece', { ...none, flow: { kind: 'locomotiveCreation', placement: null }, selectedTrackDef: piece }, false, 'creating'],
    ['a piece beats a tool', { ...none, selectedTrackDef: piece, sceneryTool: 'tree' }, false, 'piece'],
    ['a tool', { ...none, sceneryTool: 'terrain_raise' }, false, 'tool'],
    ['nothing', none, false, 'none'],
  ] as const)('%s', (_name, edit, drawing, hand) => {
    expect(handOf(edit as never, drawing)).toBe(hand);
  });
});

describe('track facts', () => {
  it('count free ends and the turnouts whose motors lack an address', () => {
    const mirror = mirrorWith({
      'infra.tracks.entities': byId(track(1), track(2), track(3, 'T1'), track(4, 'T1'), track(5, 'T1'), track(6, 'T1')),
      // Listed both ways, as the mirror holds them.
      'infra.connections': [
        [end(1, 2), end(2, 1)],
        [end(2, 1), end(1, 2)],
      ],
      'infra.actuators.entities': byId(
        { id: 30, track_id: 3, address: 5, address_chosen: true },
        { id: 42, track_id: 4, address: 0 },
        { id: 41, track_id: 5, address: 7, address_chosen: false },
        { id: 50, track_id: 5, address: 8 },
      ),
    });
    expect(computeFacts(inputsWith(mirror))).toMatchObject({
      tracks: 6,
      // 1:1, 2:2 and the three ends of each turnout.
      freeEnds: 2 + 4 * 3,
      turnouts: 4,
      turnoutsMissingAddress: 3,
      actuatorsMissingAddress: [41, 42],
      // Two motors and turnout 6 without any.
      motorsMissingAddress: 3,
      firstTurnout: 4,
    });
  });

  it('know the project only once the catalogue is known, when it has tracks', () => {
    const unread = mirrorWith({ 'infra.tracks.entities': byId(track(1)) });
    unread.infra.definitions = undefined;
    expect(computeFacts(inputsWith(unread)).projectId).toBeNull();
    const empty = mirrorWith();
    empty.infra.definitions = undefined;
    expect(computeFacts(inputsWith(empty)).projectId).toBe('p1');
  });
});

describe('track facts kept from push to push', () => {
  /** A seeded generator, so a failure can be replayed. */
  function random(seed: number) {
    let s = seed >>> 0;
    return () => {
      s = (s * 1664525 + 1013904223) >>> 0;
      return s / 2 ** 32;
    };
  }
  const IDS = 30;
  const pick = (rng: () => number, n: number) => 1 + Math.floor(rng() * n);
  const placed = (rng: () => number, id: number) => {
    const turnout = rng() < 0.4;
    const bound = rng() < 0.5 ? { definition: turnout ? 11 : 10 } : {};
    // Now and then a record the facts do not count, or one under another track's id.
    const odd = rng();
    const idField = odd < 0.05 ? { id: `x${id}` } : odd < 0.1 ? { id: (id % IDS) + 1 } : {};
    return { ...track(id, turnout ? 'T1' : 'S1'), ...bound, altitude: Math.round(rng() * 100), ...idField };
  };
  const connections = (rng: () => number) =>
    Array.from({ length: pick(rng, 12) }, () => [end(pick(rng, IDS), pick(rng, 5)), end(pick(rng, IDS), pick(rng, 5))]);
  const motor = (rng: () => number, id: number) => ({ id, track_id: pick(rng, IDS), address: Math.floor(rng() * 3), address_chosen: rng() < 0.7 });

  // The kinds of push: tracks one by one (raised, swapped, removed, back),
  // several in one change, the whole map, the joints, a motor, the catalogue.
  function push(rng: () => number): PathUpdate[] {
    const roll = rng();
    const one = (): PathUpdate => {
      const id = pick(rng, IDS);
      return { path: `infra.tracks.entities.${id}`, value: rng() < 0.25 ? null : placed(rng, id) };
    };
    if (roll < 0.55) return [one()];
    if (roll < 0.7) return Array.from({ length: pick(rng, 6) }, one);
    if (roll < 0.75) return Array.from({ length: 20 }, one);
    if (roll < 0.8) return [{ path: 'infra.tracks.entities', value: Object.fromEntries(Array.from({ length: pick(rng, IDS) }, (_, i) => [String(i + 1), placed(rng, i + 1)])) }];
    if (roll < 0.87) return [{ path: 'infra.connections', value: connections(rng) }];
    if (roll < 0.93) {
      const id = 100 + pick(rng, 8);
      return [{ path: `infra.actuators.entities.${id}`, value: rng() < 0.3 ? null : motor(rng, id) }];
    }
    // A motor with an address on every track: no turnout lacks one.
    if (roll < 0.96) return [{ path: 'infra.actuators.entities', value: byId(...Array.from({ length: IDS }, (_, i) => ({ id: 200 + i, track_id: i + 1, address: 1, address_chosen: true }))) }];
    return [{ path: 'infra.definitions', value: rng() < 0.5 ? { ...CATALOGUE } : {} }];
  }

  it.each([1, 2, 3, 4])('match a full recompute over random pushes (seed %i)', (seed) => {
    const rng = random(seed);
    const tracks = Object.fromEntries(Array.from({ length: IDS }, (_, i) => [String(i + 1), placed(rng, i + 1)]));
    projectStore.applyUpdates([
      { path: 'infra.tracks.entities', value: tracks },
      { path: 'infra.connections', value: connections(rng) },
      { path: 'infra.actuators.entities', value: {} },
      { path: 'infra.definitions', value: CATALOGUE },
    ]);
    // Asked at every push, every third (a few steps behind) and every twelfth (further back than the pushes are followed).
    const builders = [1, 3, 12].map((every) => ({ every, build: createFactsBuilder() }));
    for (let step = 0; step < 1500; step += 1) {
      projectStore.applyUpdates(push(rng));
      const inputs = inputsWith(projectStore.store.getState());
      const full = computeFacts(inputs);
      for (const { every, build } of builders) if (step % every === 0) expect(build(inputs), `step ${step}, asked every ${every}`).toEqual(full);
    }
  });
});

describe('rolling stock facts', () => {
  const locos = byId(
    { id: 1, address: 3, status: 'Stopped', functions: [{ f_num: 0 }, { f_num: 1 }], speed: 0, target_speed: 0 },
    { id: 2, address: 4, status: 'OffNetwork', functions: [], speed: 0, target_speed: 0 },
  );
  const trains = byId(
    { id: 10, composition: [{ type: 'Locomotive', id: 2, reversed: false }], status: 'OffNetwork', front: { track_id: 5, path_id: 0, abscissa: 0 } },
    {
      id: 11,
      composition: [
        { type: 'Wagon', length_mm: 100 },
        { type: 'Locomotive', id: 1, reversed: false },
      ],
      status: 'Stopped',
      front: { track_id: 5, path_id: 0, abscissa: 0 },
    },
  );
  const mirror = mirrorWith({ 'locomotives.entities': locos, 'trains.entities': trains, 'infra.trackToBlock': { '5': 1 } });

  it('pick the first locomotive, the first placed and unplaced ones and the driven one', () => {
    expect(computeFacts(inputsWith(mirror))).toMatchObject({
      locos: 2,
      firstLoco: 1,
      firstLocoAddress: 3,
      trains: 2,
      trainsPlaced: 1,
      trainsInBlock: 1,
      firstUnplacedLoco: 2,
      firstPlacedLoco: 1,
      drivenLocoFunctions: 2,
    });
  });

  it('take a train front from the per-frame buffer', () => {
    const liveTrains = new Map([[11, { front: { track_id: 6, path_id: 0, abscissa: 0 }, vehicles: [] }]]);
    expect(computeFacts(inputsWith(mirror, { liveTrains })).trainsInBlock).toBe(0);
  });

  const stations = { command_stations: [{ id: 'z21', kind: 'Z21', host: '192.168.0.111', port: 21105 }] };
  it.each([
    ['Edit mode', 'Edit', 'Simulation', 'Stopped', {}, false],
    ['Manual in Simulation', 'Manual', 'Simulation', 'Stopped', {}, true],
    ['Manual in Simulation, the locomotive off the tracks', 'Manual', 'Simulation', 'OffNetwork', {}, false],
    ['Manual in Normal, the station offline', 'Manual', 'Normal', 'Stopped', { z21: 'offline' }, false],
    ['Manual in Normal, the station online', 'Manual', 'Normal', 'Stopped', { z21: 'online' }, true],
    ['Manual in Normal, online, the locomotive off the tracks', 'Manual', 'Normal', 'OffNetwork', { z21: 'online' }, true],
  ] as const)('tell a train moving: %s', (_name, appMode, execMode, status, statuses, moving) => {
    const running = mirrorWith({
      'locomotives.entities': byId({ id: 1, status, speed: 0, target_speed: 40 }),
      hardware: stations,
      stationStatus: statuses,
    });
    const facts = computeFacts(inputsWith(running, { edit: { appMode, execMode } }));
    expect([facts.moving, facts.drove]).toEqual([moving, moving]);
  });

  it('keep "drove" once stored', () => {
    expect(computeFacts(inputsWith(mirror, { stored: { drove: true, travelled: false, frameSized: false } })).drove).toBe(true);
  });
});

describe('sensor facts', () => {
  const address = (type: string, a = 1, b = 1) => ({ type, address: a, input: b });
  const mirror = (hardware: unknown) =>
    mirrorWith({
      'infra.blocks.entities': byId({ id: 1 }, { id: 2 }, { id: 3 }),
      'infra.sensors.entities': byId(
        { id: 1, block_id: 2, address: address('RBus') },
        { id: 2, block_id: 1, address: address('S88') },
        { id: 3, block_id: 1, address: { type: 'Zeno', node: 1, pin: 1 } },
        { id: 4, block_id: 1, address: address('RBus', 2, 2) },
        // Shares sensor 4's address.
        { id: 5, block_id: null, address: address('RBus', 2, 2) },
      ),
      hardware,
    });
  const station = (kind: string) => ({ command_stations: [{ id: 'cs', kind }] });
  it.each([
    ['no station: only a shared address', null, [4]],
    ['Z21 reads R-Bus', station('Z21'), [2, 4]],
    ['ECoS reads S88, by block then sensor', station('ECoS'), [4, 1]],
    ['Lenz reads RS', station('Lenz'), [2, 4, 1]],
  ])('%s', (_name, hardware, toSet) => {
    expect(computeFacts(inputsWith(mirror(hardware)))).toMatchObject({
      blocks: 3,
      blocksWithoutSensor: 1,
      sensorsToSet: toSet,
      freeSensors: [5],
      firstBlockSensor: 2,
    });
  });
});

describe('station facts', () => {
  const z21 = { id: 'z21', kind: 'Z21', host: '192.168.0.111', port: 21105 };
  it.each([
    ['no station', null, 'Normal', {}, { isFactoryDefault: true, status: 'connecting' }],
    ['a Z21 as delivered', { command_stations: [z21] }, 'Normal', { z21: 'online' }, { isFactoryDefault: true, status: 'online' }],
    ['a Z21 elsewhere', { command_stations: [{ ...z21, host: '10.0.0.2' }] }, 'Normal', { z21: 'offline' }, { isFactoryDefault: false, status: 'offline' }],
    ['a Z21 on another port', { command_stations: [{ ...z21, port: 21106 }] }, 'Simulation', {}, { isFactoryDefault: false, status: 'simulated' }],
    ['an ECoS', { command_stations: [{ id: 'ecos', kind: 'ECoS', host: '192.168.0.111', port: 21105 }] }, 'Normal', {}, { isFactoryDefault: false, status: 'connecting' }],
  ] as const)('%s', (_name, hardware, execMode, stationStatus, station) => {
    expect(computeFacts(inputsWith(mirrorWith({ hardware, stationStatus }), { edit: { execMode } })).station).toEqual(station);
  });
});

describe('the facts builder', () => {
  const loco = { id: 1, status: 'Stopped', speed: 0, target_speed: 0, functions: [] };
  const train = { id: 11, composition: [{ type: 'Locomotive', id: 1 }], status: 'Stopped', front: { track_id: 5, path_id: 0, abscissa: 0 } };
  const base = mirrorWith({ 'locomotives.entities': byId(loco), 'trains.entities': byId(train), 'infra.trackToBlock': { '5': 1 } });

  it('hands back the same facts while nothing differs, and new ones when something does', () => {
    const build = createFactsBuilder();
    const first = build(inputsWith(base));
    expect(build(inputsWith(base))).toBe(first);
    const moved = applyPaths(base, [{ path: 'scenery.objects.entities.1', value: { id: 1, kind: { type: 'Road' } } }]);
    expect(build(inputsWith(moved))).toMatchObject({ sceneryObjects: 1, roads: 1 });
  });

  it('recomputes only "moving" on a speed push', () => {
    const build = createFactsBuilder();
    const liveTrains = new Map<number, never>();
    build(inputsWith(base, { liveTrains, edit: { appMode: 'Manual' } }));
    // The train leaves its block in the per-frame buffer: no fact follows it...
    liveTrains.set(11, { front: { track_id: 9, path_id: 0, abscissa: 0 }, vehicles: [] } as never);
    const faster = applyPaths(base, [{ path: 'locomotives.entities.1', value: { ...loco, speed: 30, target_speed: 30 } }]);
    const facts = build(inputsWith(faster, { liveTrains, edit: { appMode: 'Manual' } }));
    expect([facts.moving, facts.trainsInBlock]).toEqual([true, 1]);
    // ...until the train record itself changes.
    const stopped = applyPaths(faster, [{ path: 'trains.entities.11', value: { ...train, status: 'Running' } }]);
    expect(build(inputsWith(stopped, { liveTrains, edit: { appMode: 'Manual' } })).trainsInBlock).toBe(0);
  });

  it('counts terrain changes, not its creation', () => {
    const build = createFactsBuilder();
    const none = mirrorWith({ 'scenery.terrain': null });
    const made = applyPaths(none, [{ path: 'scenery.terrain', value: { heights: [0] } }]);
    const raised = applyPaths(made, [{ path: 'scenery.terrain', value: { heights: [1] } }]);
    build(inputsWith(none));
    expect(build(inputsWith(made))).toMatchObject({ hasTerrain: true, terrainEdits: 0 });
    expect(build(inputsWith(raised)).terrainEdits).toBe(1);
  });

  it('reads the board, its shape and its outline', () => {
    const outline = [
      { x: 0, y: 0 },
      { x: 100, y: 0 },
      { x: 100, y: 50 },
    ];
    const facts = computeFacts(inputsWith(mirrorWith({ baseboard: { outline, edge_margins: [] } })));
    expect(facts).toMatchObject({ hasFrame: true, frameShape: 'Free', frameOutline: '0,0 100,0 100,50' });
  });

  it('counts travels and tells one travelled', () => {
    const facts = computeFacts(inputsWith(mirrorWith({ travels: { active: { entities: {} }, queued: [{}, {}], finished: [{}] } })));
    expect([facts.travels, facts.travelled]).toEqual([3, true]);
    expect(computeFacts(inputsWith(mirrorWith({ travels: { active: { entities: {} }, queued: [{}], finished: [] } }))).travelled).toBe(false);
  });
});
