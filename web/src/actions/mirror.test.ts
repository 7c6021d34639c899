import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../bridge';
import { MockTransport, flushPromises } from '../bridge/mock';
import type { Settled } from '../bridge/transport';
import { catalogueView } from '../stores/catalogue';
import { applyPaths, type PathUpdate } from '../stores/paths';
import { initialEditState, useEditStore } from '../stores/editStore';
import { useErrorStore } from '../stores/errorStore';
import { createProjectStore, initialMirror, projectStore } from '../stores/projectStore';
import { CATALOGUE_READS_IN_FLIGHT, FULL_READ_COMMANDS, fetchCatalogue, fetchState, listenToBackEnd } from './mirror';

const METADATA = { id: 'p1', name: 'Layout', scale: 'HO', unit: 'Mm', speed_unit: 'Percent' };

function backEnd(): MockTransport {
  const mock = new MockTransport();
  for (const command of FULL_READ_COMMANDS) mock.on(command, null);
  return mock
    .on('get_all_sensors', [{ id: 3, address: { type: 'S88', module: 1, port: 1 } }])
    .on('get_all_locomotives', [{ id: 1, name: 'BR 01' }, { id: 4, name: 'V 200' }])
    .on('get_all_tracks', [{ id: 7 }, { id: 8 }])
    .on('get_all_blocks', [])
    .on('get_all_actuators', [{ id: 2, track_id: 7 }])
    .on('get_all_routes', [])
    .on('get_all_connections', [[{ track: 7, port: 1 }, { track: 8, port: 0 }]])
    .on('get_all_track_to_block', { '7': 1 })
    .on('get_all_sensor_segments', {})
    .on('audit_infrastructure', [])
    .on('get_queued_travels', [])
    .on('get_active_travels', {})
    .on('get_finished_travels', [])
    .on('get_floating_locomotives', [])
    .on('get_project_metadata', METADATA)
    .on('get_interaction_mode', 'Edit')
    .on('get_execution_mode', 'Simulation')
    .on('get_scenery', { objects: { next_id: 2, entities: { '1': { id: 1 } } }, terrain: null });
}

let mock: MockTransport;

beforeEach(() => {
  projectStore.store.setState(initialMirror(), true);
  useEditStore.setState(initialEditState(), true);
  useErrorStore.setState({ error: null, serial: 0 });
  mock = backEnd();
  setTransport(mock);
});

afterEach(() => setTransport(null));

describe('full read', () => {
  it('sends the 28 reads in order and fills the mirror', async () => {
    await expect(fetchState()).resolves.toBe(true);
    expect(mock.commands()).toEqual([...FULL_READ_COMMANDS]);
    expect(FULL_READ_COMMANDS).toHaveLength(28);
    const state = projectStore.store.getState();
    expect(Object.keys(state.locomotives.entities)).toEqual(['1', '4']);
    expect(state.infra.tracks.entities['8']).toEqual({ id: 8 });
    expect(state.infra.trackToBlock).toEqual({ '7': 1 });
    expect(state.trains.entities).toEqual({});
    expect(state.hardware).toBeUndefined();
    expect(state.stationStatus).toEqual({});
    expect(state.missingLocomotives).toEqual([]);
    expect(state.infra.levels).toEqual({ next_id: 0, entities: {} });
    expect(state.scenery.objects).toEqual({ next_id: 2, entities: { '1': { id: 1 } } });
    expect(state.baseboard).toBeUndefined();
    expect(state.snapshotVersion).toBe(1);
    expect(useEditStore.getState().projectMetadata).toEqual(METADATA);
    expect(catalogueView(state).connections).toEqual([[{ track: 7, port: 1 }, { track: 8, port: 0 }]]);
  });

  it('lets pushes that arrive during the reads win, modes included', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    mock.on('get_all_tracks', () => gate.then(() => [{ id: 7, from: 'read' }]));
    await listenToBackEnd();
    const done = fetchState();
    await flushPromises();
    mock.fire('project-update', { path: 'infra.tracks.entities.7', value: { id: 7, from: 'push' } });
    mock.fire('project-update', { path: 'interaction_mode', value: 'Manual' });
    mock.fire('project-update', { path: 'mode', value: 'Normal' });
    release();
    await done;
    const state = projectStore.store.getState();
    expect(state.infra.tracks.entities['7']).toEqual({ id: 7, from: 'push' });
    expect(state.interaction_mode).toBe('Manual');
    expect(useEditStore.getState().appMode).toBe('Manual');
    expect(useEditStore.getState().execMode).toBe('Normal');
  });

  it('takes the reads sent as the stream opened in place of its own, pushes that came meanwhile winning, a refused one shown', async () => {
    await listenToBackEnd();
    let answer!: (settled: Settled[]) => void;
    const sent = new Promise<Settled[]>((resolve) => (answer = resolve));
    const done = fetchState(projectStore, sent);
    await flushPromises();
    mock.fire('project-update', { path: 'infra.tracks.entities.7', value: { id: 7, from: 'push' } });
    answer(FULL_READ_COMMANDS.map((command): Settled => ({ ok: true, value: command === 'get_all_tracks' ? [{ id: 7, from: 'read' }, { id: 8 }] : null })));
    await expect(done).resolves.toBe(true);
    expect(mock.commands()).toEqual([]);
    expect(projectStore.store.getState().infra.tracks.entities).toEqual({ 7: { id: 7, from: 'push' }, 8: { id: 8 } });

    const refused = FULL_READ_COMMANDS.map((command): Settled => (command === 'get_levels' ? { ok: false, error: 'no levels' } : { ok: true, value: null }));
    await expect(fetchState(projectStore, Promise.resolve(refused))).resolves.toBe(false);
    expect(useErrorStore.getState().error).toBe('no levels');
    expect(Object.keys(projectStore.store.getState().infra.tracks.entities)).toEqual(['7', '8']);
  });

  it('shows one error on a failed read, keeps the mirror and stops recording', async () => {
    await fetchState();
    mock.fail('get_speed_limits', 'project lock poisoned');
    await listenToBackEnd();
    await expect(fetchState()).resolves.toBe(false);
    expect(useErrorStore.getState()).toMatchObject({ error: 'project lock poisoned', serial: 1 });
    expect(Object.keys(projectStore.store.getState().infra.tracks.entities)).toEqual(['7', '8']);

    // Not recorded: a later snapshot must not replay it over fresher reads.
    mock.fire('project-update', { path: 'infra.tracks.entities.9', value: { id: 9 } });
    projectStore.beginSnapshot();
    expect(projectStore.applySnapshot([])).toEqual([]);
  });

  it('keeps a failed read\'s message object for the toast', async () => {
    mock.fail('get_levels', { key: 'errors.infra', params: { message: 'x' } });
    await fetchState();
    expect(useErrorStore.getState().error).toEqual({ key: 'errors.infra', params: { message: 'x' } });
  });

  it('refetches on "project-loaded" and follows pushes by path', async () => {
    const loaded: string[] = [];
    await listenToBackEnd({ onProjectLoaded: () => loaded.push('loaded') });
    mock.fire('project-update', { path: 'stationStatus.1', value: 'online' });
    mock.fire('project-update', { path: 'locomotives.entities.1', value: { id: 1 } });
    mock.fire('project-update', { path: 'locomotives.entities.1', value: null });
    mock.fire('project-update', { path: '__proto__.polluted', value: true });
    mock.fire('project-metadata-updated', { ...METADATA, name: 'Renamed' });
    mock.fire('toggle-scenery', false);
    expect(useEditStore.getState().isSceneryShown).toBe(false);
    expect(projectStore.store.getState().stationStatus).toEqual({ '1': 'online' });
    expect(projectStore.store.getState().locomotives.entities).toEqual({});
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(useEditStore.getState().projectMetadata?.name).toBe('Renamed');

    mock.fire('project-loaded');
    await flushPromises();
    expect(loaded).toEqual(['loaded']);
    expect(mock.commands().filter((c) => c === 'get_all_sensors')).toHaveLength(1);
    expect(projectStore.store.getState().snapshotVersion).toBe(1);
  });
});

describe('pushes in one batch', () => {
  const raised = (id: number, altitude: number): [string, unknown] => ['project-update', { path: `infra.tracks.entities.${id}`, value: { id, altitude } }];

  it('a run of track records reaches the mirror as one change, the same as pushed one by one', async () => {
    await listenToBackEnd();
    mock.fire(...raised(99, 0));
    const events = Array.from({ length: 50 }, (_, i) => raised(i + 1, 100));
    events.push(['project-update', { path: 'infra.tracks.entities.99', value: null }]);
    const expected = applyPaths(projectStore.store.getState(), events.map(([, push]) => push as PathUpdate));
    let changes = 0;
    const stop = projectStore.store.subscribe(() => (changes += 1));
    mock.fireBatch(events);
    stop();
    expect(changes).toBe(1);
    expect(projectStore.store.getState().infra.tracks.entities).toEqual(expected.infra.tracks.entities);
  });

  it('keeps the order of the other pushes and events of the batch, and of a track pushed twice', async () => {
    await listenToBackEnd();
    const tracks = () => projectStore.store.getState().infra.tracks.entities as Record<string, { altitude: number } | undefined>;
    const seen = () => `${tracks()['1']?.altitude}/${tracks()['2']?.altitude}/${projectStore.store.getState().infra.connections.length}`;
    const changes: string[] = [];
    const stop = projectStore.store.subscribe(() => changes.push(seen()));
    const heard: string[] = [];
    await mock.subscribe('toggle-console', () => heard.push(seen()));
    mock.fireBatch([
      raised(1, 10),
      raised(2, 10),
      ['project-update', { path: 'infra.connections', value: [[{ track: 1, port: 1 }, { track: 2, port: 0 }]] }],
      raised(1, 20),
      ['toggle-console', true],
      raised(1, 30),
      raised(1, 40),
    ]);
    stop();
    expect(changes).toEqual(['10/10/0', '10/10/1', '20/10/1', '30/10/1', '40/10/1']);
    expect(heard).toEqual(['20/10/1']);
    // Outside a batch a push reaches the mirror at once.
    mock.fire(...raised(2, 50));
    expect(seen()).toBe('40/50/1');
  });
});

describe('catalogue read', () => {
  beforeEach(() => {
    mock
      .on('get_track_definitions', [10, 11, 12])
      .on('get_track_definition', ({ id }: Record<string, unknown>) =>
        id === 12 ? null : { id, paths: [0, 1], ports: id === 10 ? [100, 101] : [101, 102] },
      )
      .on('get_path', ({ id }: Record<string, unknown>) => ({ path: id }))
      .on('get_port', ({ id }: Record<string, unknown>) => (id === 102 ? null : { port: id }));
  });

  it('reads each definition, each path per definition and each port once, all at once', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const definition = ({ id }: Record<string, unknown>) =>
      id === 12 ? null : { id, paths: [0, 1], ports: id === 10 ? [100, 101] : [101, 102] };
    mock.on('get_track_definition', (args: Record<string, unknown>) => gate.then(() => definition(args)));
    const store = createProjectStore();
    const done = fetchCatalogue(store);
    await flushPromises();
    // Every definition is asked for before the first one is answered.
    expect(mock.calls.map((c) => `${c.command}${c.args.id ?? ''}`)).toEqual([
      'get_track_definitions',
      'get_track_definition10',
      'get_track_definition11',
      'get_track_definition12',
    ]);
    release();
    await expect(done).resolves.toBe(true);
    const calls = mock.calls.map((c) => `${c.command}${c.args.id ?? ''}`);
    expect(calls.slice(4).sort()).toEqual(['get_path0', 'get_path1', 'get_port100', 'get_port101', 'get_port102']);
    const catalogue = catalogueView(store.store.getState());
    expect(Object.keys(catalogue.definitions)).toEqual(['10', '11']);
    expect(Object.keys(catalogue.paths)).toEqual(['10_0', '10_1', '11_0', '11_1']);
    expect(Object.keys(catalogue.ports)).toEqual(['100', '101']);
    expect(store.store.getState().infra.paths).toEqual(catalogue.paths);
  });

  it('keeps at most a few reads in flight', async () => {
    let inFlight = 0;
    let most = 0;
    const slow = (reply: unknown) => async () => {
      most = Math.max(most, ++inFlight);
      await flushPromises(1);
      inFlight -= 1;
      return reply;
    };
    mock
      .on('get_track_definitions', Array.from({ length: 40 }, (_, i) => i))
      .on('get_track_definition', ({ id }: Record<string, unknown>) => slow({ id, paths: [id], ports: [id] })())
      .on('get_path', slow({}))
      .on('get_port', slow({}));
    await expect(fetchCatalogue(createProjectStore())).resolves.toBe(true);
    expect(mock.commands()).toHaveLength(121);
    expect(most).toBe(CATALOGUE_READS_IN_FLIGHT);
  });

  it('sends the definitions in one message and their paths and ports in the next, where calls travel together', async () => {
    mock
      .gathering()
      .on('get_track_definitions', [10, 11, 12])
      .on('get_track_definition', ({ id }: Record<string, unknown>) => (id === 12 ? null : { id, paths: [0, 1], ports: [Number(id) * 10, 7] }))
      .on('get_path', ({ id }: Record<string, unknown>) => ({ id }))
      .on('get_port', ({ id }: Record<string, unknown>) => ({ id }));
    const store = createProjectStore();
    await expect(fetchCatalogue(store)).resolves.toBe(true);
    expect(mock.batches.map((batch) => batch.join(' '))).toEqual([
      'get_track_definitions',
      'get_track_definition get_track_definition get_track_definition',
      'get_path get_path get_port get_port get_port',
    ]);
    const catalogue = catalogueView(store.store.getState());
    expect(Object.keys(catalogue.paths).sort()).toEqual(['10_0', '10_1', '11_0', '11_1']);
    expect(Object.keys(catalogue.ports).sort()).toEqual(['100', '110', '7']);
  });

  it('reads the start-up in three messages where calls travel together, to the same mirror as one by one', async () => {
    const startUp = async (transport: MockTransport) => {
      setTransport(transport);
      const store = createProjectStore();
      // As the page starts: both reads begun in one task.
      await expect(Promise.all([fetchCatalogue(store), fetchState(store)])).resolves.toEqual([true, true]);
      const { snapshotVersion: _version, ...state } = store.store.getState();
      return state;
    };
    const oneByOne = await startUp(mock);
    const gathered = backEnd()
      .gathering()
      .on('get_track_definitions', [10, 11, 12])
      .on('get_track_definition', ({ id }: Record<string, unknown>) => (id === 12 ? null : { id, paths: [0, 1], ports: id === 10 ? [100, 101] : [101, 102] }))
      .on('get_path', ({ id }: Record<string, unknown>) => ({ path: id }))
      .on('get_port', ({ id }: Record<string, unknown>) => (id === 102 ? null : { port: id }));
    expect(await startUp(gathered)).toEqual(oneByOne);
    expect(gathered.batches.map((batch) => batch.length)).toEqual([1 + FULL_READ_COMMANDS.length, 3, 5]);
    expect(gathered.batches[0]).toEqual(['get_track_definitions', ...FULL_READ_COMMANDS]);
    expect(Object.keys(oneByOne.infra.definitions ?? {})).toEqual(['10', '11']);
  });

  it("sends the catalogue's next reads before the page takes in the full read that came back with their list", async () => {
    const gathered = backEnd()
      .gathering()
      .on('get_track_definitions', [10])
      .on('get_track_definition', { id: 10, paths: [0], ports: [100] })
      .on('get_path', { path: 0 })
      .on('get_port', { port: 100 });
    setTransport(gathered);
    const store = createProjectStore();
    const send = gathered.invokeMany!;
    // The full reads the mirror had taken in as each message went out.
    const applied: number[] = [];
    gathered.invokeMany = (calls) => {
      applied.push(store.store.getState().snapshotVersion ?? 0);
      return send(calls);
    };
    await Promise.all([fetchCatalogue(store), fetchState(store)]);
    expect(gathered.batches.map((batch) => batch[0])).toEqual(['get_track_definitions', 'get_track_definition', 'get_path']);
    expect(applied.slice(0, 2)).toEqual([0, 0]);
  });

  it('stores nothing and shows the infra error when a read fails', async () => {
    mock.fail('get_port', 'no such port');
    const store = createProjectStore();
    await expect(fetchCatalogue(store)).resolves.toBe(false);
    expect(useErrorStore.getState().error).toEqual({ key: 'errors.infra', params: { message: 'no such port' } });
    expect(catalogueView(store.store.getState()).definitions).toEqual({});
    expect(store.store.getState().infra.definitions).toBeUndefined();
  });

  it('keeps the view\'s actuators those of the mirror, one object while nothing changes', () => {
    const store = createProjectStore();
    store.applyUpdate('infra.actuators.entities.5', { id: 5 });
    const view = catalogueView(store.store.getState());
    expect(view.actuators).toEqual({ '5': { id: 5 } });
    store.applyUpdate('stationStatus.1', 'online');
    expect(catalogueView(store.store.getState())).toBe(view);
  });
});
