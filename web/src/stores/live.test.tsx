// @vitest-environment happy-dom
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import { fetchState, flushPushes, FULL_READ_COMMANDS, listenToBackEnd } from '../actions/mirror';
import { decodeEvents, encodeEvents, LiveDecoder, type StreamEvent } from '../bridge/liveDecoder';
import { activePulses, LIVE_FIELDS, live, onLiveChange, resetLive, TURNOUT_PULSE_MS } from './live';
import { entityList, initialMirror, projectStore, useProjectStore } from './projectStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const at = (track_id: number, abscissa: number) => ({ track_id, path_id: 1, abscissa });

function train(id: number, abscissa: number, status = 'Running') {
  return {
    id,
    name: `Train ${id}`,
    composition: [{ type: 'Locomotive', id, reversed: false }],
    length_mm: 200,
    vehicles: [{ position: at(7, abscissa - 100), forward_direction: true, length_mm: 200 }],
    front: at(7, abscissa),
    status,
    overhangs_block: false,
    position_lost: false,
    cruise_speed: null,
  };
}

function locomotive(id: number, abscissa: number, speed = 40) {
  return { id, name: `Loco ${id}`, speed, target_speed: 40, position: at(7, abscissa), forward_direction: true, status: 'Running' };
}

const renders = { trains: 0, locomotives: 0 };

function TrainList() {
  const trains = useProjectStore((s) => entityList(s.trains.entities)) as { id: number; name: string }[];
  renders.trains += 1;
  return <ul>{trains.map((t) => <li key={t.id}>{t.name}</li>)}</ul>;
}

function LocomotiveList() {
  const locomotives = useProjectStore((s) => entityList(s.locomotives.entities)) as { id: number; name: string }[];
  renders.locomotives += 1;
  return <ul>{locomotives.map((l) => <li key={l.id}>{l.name}</li>)}</ul>;
}

let mock: MockTransport;
let root: Root | null = null;

beforeEach(async () => {
  resetLive();
  projectStore.store.setState(initialMirror(), true);
  mock = new MockTransport();
  for (const command of FULL_READ_COMMANDS) mock.on(command, null);
  mock.on('get_all_trains', [train(1, 100), train(2, 500)]).on('get_all_locomotives', [locomotive(1, 100), locomotive(2, 500)]);
  setTransport(mock);
  await fetchState();
  await listenToBackEnd();
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  setTransport(null);
});

describe('per-frame buffer', () => {
  it('takes a burst of 1,000 position pushes without a render of the lists, and asks for frames', async () => {
    const container = document.createElement('div');
    root = createRoot(container);
    act(() => root!.render(<><TrainList /><LocomotiveList /></>));
    renders.trains = 0;
    renders.locomotives = 0;
    let frames = 0;
    const stop = onLiveChange(() => (frames += 1));

    act(() => {
      for (let step = 1; step <= 250; step++) {
        for (const id of [1, 2]) {
          mock.fire('project-update', { path: `trains.entities.${id}`, value: train(id, 100 * id + step) });
          mock.fire('project-update', { path: `locomotives.entities.${id}`, value: locomotive(id, 100 * id + step) });
        }
      }
    });
    stop();

    expect(renders).toEqual({ trains: 0, locomotives: 0 });
    expect(frames).toBe(1000);
    expect(live.trains.get(2)).toEqual({ front: at(7, 450), vehicles: [train(2, 450).vehicles[0]] });
    expect(live.locomotives.get(1)).toEqual({ position: at(7, 350), forward_direction: true });
    expect(container.textContent).toContain('Train 2');

    // Anything else in the record is the mirror's, and the list shows it.
    // Changes of records within one frame reach the mirror when it begins.
    act(() => {
      mock.fire('project-update', { path: 'trains.entities.2', value: train(2, 451, 'Stopped') });
      flushPushes();
    });
    expect(renders.trains).toBe(1);
    expect((projectStore.store.getState().trains.entities['2'] as { status: string }).status).toBe('Stopped');
    act(() => {
      mock.fire('project-update', { path: 'locomotives.entities.1', value: locomotive(1, 351, 0) });
      flushPushes();
    });
    expect(renders.locomotives).toBe(1);
  });

  it.each<[string, (record: ReturnType<typeof train>) => Record<string, unknown>, boolean]>([
    ['moved only', (r) => ({ ...r, front: at(7, 130), vehicles: [{ ...r.vehicles[0], position: at(7, 30) }] }), false],
    ['the same record read again', (r) => JSON.parse(JSON.stringify(r)), false],
    ['a vehicle of its composition turned', (r) => ({ ...r, composition: [{ type: 'Locomotive', id: 1, reversed: true }] }), true],
    ['a field gone', ({ cruise_speed: _gone, ...rest }) => rest, true],
    ['a field come', (r) => ({ ...r, cruise_speed: null, note: 'late' }), true],
    ['null for an object', (r) => ({ ...r, composition: null }), true],
    ['an object for an array', (r) => ({ ...r, composition: { 0: r.composition[0] } }), true],
  ])('a train push, %s, reaches the mirror or not', (_name, change, reaches) => {
    flushPushes();
    const before = projectStore.store.getState().trains.entities['1'];
    mock.fire('project-update', { path: 'trains.entities.1', value: change(train(1, 100)) });
    flushPushes();
    expect(projectStore.store.getState().trains.entities['1'] !== before).toBe(reaches);
  });

  it('drops a removed train and lets the mirror remove it', () => {
    mock.fire('project-update', { path: 'trains.entities.1', value: null });
    flushPushes();
    expect(live.trains.has(1)).toBe(false);
    expect(projectStore.store.getState().trains.entities['1']).toBeUndefined();
  });

  it('brings the changes of one frame to the mirror together, in order, ahead of any other push', () => {
    flushPushes();
    let changes = 0;
    const stop = projectStore.store.subscribe(() => (changes += 1));
    // Stopped, then running again within one frame: the last word holds.
    mock.fire('project-update', { path: 'locomotives.entities.1', value: locomotive(1, 120, 0) });
    mock.fire('project-update', { path: 'locomotives.entities.2', value: locomotive(2, 520, 0) });
    mock.fire('project-update', { path: 'locomotives.entities.1', value: locomotive(1, 121, 40) });
    const speed = (id: number) => (projectStore.store.getState().locomotives.entities[String(id)] as { speed: number }).speed;
    expect(changes).toBeLessThanOrEqual(1);
    // Another record's push does not wait, and what waits goes first.
    mock.fire('project-update', { path: 'stationStatus.1', value: 'online' });
    expect([speed(1), speed(2)]).toEqual([40, 0]);
    expect(changes).toBeLessThanOrEqual(3);
    stop();
  });

  it('keeps a position pushed during a full read over the older read', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    mock.on('get_all_trains', () => gate.then(() => [train(1, 100)]));
    const done = fetchState();
    await flushPromises();
    mock.fire('project-update', { path: 'trains.entities.1', value: train(1, 180) });
    release();
    await done;
    expect(live.trains.get(1)?.front).toEqual(at(7, 180));
    // Train 2 is gone from the read, and from the buffer.
    expect(live.trains.has(2)).toBe(false);
  });

  it('pulses a turnout switched by a push, for its time', () => {
    const track = { id: 9, vendor: 'Peco', reference: 'SL-E95', active_path_id: 1 };
    projectStore.applyUpdate('infra.tracks.entities.9', track);
    mock.fire('project-update', { path: 'infra.tracks.entities.9', value: { ...track, rotation: 90 } });
    expect(live.pulses.size).toBe(0);
    mock.fire('project-update', { path: 'infra.tracks.entities.9', value: { ...track, active_path_id: 2 } });
    const started = live.pulses.get(9)!;
    expect(activePulses(started + TURNOUT_PULSE_MS - 1)).toEqual([[9, started]]);
    expect(activePulses(started + TURNOUT_PULSE_MS)).toEqual([]);
    expect(live.pulses.size).toBe(0);
  });

  it('does not pulse a turnout whose new path comes with a full read', async () => {
    const track = { id: 9, vendor: 'Peco', reference: 'SL-E95', active_path_id: 1 };
    projectStore.applyUpdate('infra.tracks.entities.9', track);
    mock.on('get_all_tracks', () => [{ ...track, active_path_id: 2 }]);
    await fetchState();
    expect((projectStore.store.getState().infra.tracks.entities['9'] as typeof track).active_path_id).toBe(2);
    expect(live.pulses.size).toBe(0);
  });

  it('ends in the same buffer and records whether pushes come whole or through the stream worker', async () => {
    // A seeded run of moves, changes, removals, other pushes and frame starts,
    // given once as the host sends it and once as the stream's decoder passes it on.
    const run = (deliver: (name: string, payload: unknown) => void) => {
      let seed = 7;
      const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
      const where = new Map<string, number>();
      const status = new Map<string, string>();
      for (let i = 0; i < 600; i += 1) {
        const roll = next();
        const id = 1 + Math.floor(next() * 3);
        const kind = next() < 0.5 ? 'trains' : 'locomotives';
        const key = `${kind}.${id}`;
        const abscissa = (where.get(key) ?? 100) + 5;
        where.set(key, abscissa);
        if (roll < 0.15) status.set(key, status.get(key) === 'Stopped' ? 'Running' : 'Stopped');
        const value = kind === 'trains' ? train(id, abscissa, status.get(key) ?? 'Running') : { ...locomotive(id, abscissa), status: status.get(key) ?? 'Running' };
        if (roll < 0.75) deliver('project-update', { path: `${kind}.entities.${id}`, value });
        else if (roll < 0.8) deliver('project-update', { path: `${kind}.entities.${id}`, value: null });
        else if (roll < 0.85) deliver('project-update', { path: 'stationStatus.1', value: i % 2 ? 'online' : 'offline' });
        else flushPushes();
      }
      flushPushes();
      const records = (entities: Record<string, unknown>, kind: keyof typeof LIVE_FIELDS) =>
        Object.fromEntries(
          Object.entries(entities).map(([key, record]) => {
            const rest = { ...(record as Record<string, unknown>) };
            // The mirror's copies of the live fields are not kept current; the buffer's are compared.
            for (const field of LIVE_FIELDS[kind]) delete rest[field];
            return [key, rest];
          }),
        );
      const state = projectStore.store.getState();
      return {
        trains: records(state.trains.entities, 'trains'),
        locomotives: records(state.locomotives.entities, 'locomotives'),
        liveTrains: [...live.trains],
        liveLocomotives: [...live.locomotives],
      };
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 40));

    const whole = run((name, payload) => mock.fire(name, payload));
    await settle();
    resetLive();
    projectStore.store.setState(initialMirror(), true);
    await fetchState();
    const decoder = new LiveDecoder();
    let moves = 0;
    const decoded = run((name, payload) => {
      const out: StreamEvent[] = [];
      decoder.decode(name, payload, out);
      // As the worker hands them over, moves as numbers.
      for (const [event, value] of decodeEvents(encodeEvents(out)) as StreamEvent[]) {
        if (event !== name) moves += 1;
        mock.fire(event, value);
      }
    });
    await settle();
    expect(moves).toBeGreaterThan(100);
    expect(decoded).toEqual(whole);
  });
});
