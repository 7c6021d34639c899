// Filling the mirror: the full read at start and after each project load, the
// catalogue read, and the events that keep both current.

import { gathersCalls, invoke, invokeGathered, listen, type CommandReply, type Unsubscribe } from '../bridge';
import { FULL_READ_COMMANDS } from '../bridge/commands';
import { LIVE_UPDATE, TRAINS_MOVED } from '../bridge/liveDecoder';
import { inBatch, watchBatches } from '../bridge/transport';
import type { DefinitionPath, DefinitionPort, Entity, ExecutionMode, InteractionMode, TrackDefinition } from '../bridge/types';
import { clearError, showError } from '../stores/errorStore';
import { isRollingPath, live, routePush, seedLive, writeLiveRun } from '../stores/live';
import { projectStore, type PathUpdate, type ProjectStore } from '../stores/projectStore';
import { actionFailure, errorAsText, isI18nMessage } from '../lib/messages';
import { setProjectMetadata, setSceneryShown, syncAppModeFromServer, syncExecModeFromServer } from './edit';

export { FULL_READ_COMMANDS } from '../bridge/commands';

type FullRead = { [C in (typeof FULL_READ_COMMANDS)[number]]: CommandReply<C> };

function byId(list: readonly Entity[] | null | undefined): Record<string, Entity> {
  const map: Record<string, Entity> = {};
  for (const record of list ?? []) map[String(record.id)] = record;
  return map;
}

const emptyCollection = () => ({ next_id: 0, entities: {} });

/** The mirror entries of a full read, in the order they are applied. */
export function snapshotEntries(read: FullRead): PathUpdate[] {
  const scenery = read.get_scenery;
  return [
    { path: 'infra.sensors.entities', value: byId(read.get_all_sensors) },
    { path: 'locomotives.entities', value: byId(read.get_all_locomotives) },
    { path: 'trains.entities', value: byId(read.get_all_trains) },
    { path: 'infra.blocks.entities', value: byId(read.get_all_blocks) },
    { path: 'sensorSegments', value: read.get_all_sensor_segments ?? {} },
    { path: 'infra.trackToBlock', value: read.get_all_track_to_block ?? {} },
    { path: 'infra.tracks.entities', value: byId(read.get_all_tracks) },
    { path: 'infra.actuators.entities', value: byId(read.get_all_actuators) },
    { path: 'infra.connections', value: read.get_all_connections ?? [] },
    { path: 'infra.routes.entities', value: byId(read.get_all_routes) },
    { path: 'infra.connectivityIssues', value: read.audit_infrastructure ?? [] },
    { path: 'travels.queued', value: read.get_queued_travels ?? [] },
    { path: 'travels.active.entities', value: read.get_active_travels ?? {} },
    { path: 'travels.finished', value: read.get_finished_travels ?? [] },
    { path: 'floating_locomotives', value: read.get_floating_locomotives ?? [] },
    // A null value deletes: "hardware" absent and "hardware" null read the same.
    { path: 'hardware', value: read.get_hardware_config ?? null },
    { path: 'stationStatus', value: read.get_station_statuses ?? {} },
    { path: 'trackPower', value: read.get_track_powers ?? {} },
    { path: 'stationDetails', value: read.get_station_details ?? {} },
    { path: 'missingLocomotives', value: read.get_missing_locomotives ?? [] },
    { path: 'autoSpeeds', value: read.get_auto_speeds ?? {} },
    { path: 'infra.speedLimits', value: read.get_speed_limits ?? {} },
    { path: 'infra.levels', value: read.get_levels ?? emptyCollection() },
    { path: 'scenery.objects', value: scenery?.objects ?? emptyCollection() },
    { path: 'scenery.terrain', value: scenery?.terrain ?? null },
    { path: 'scenery.structures', value: scenery?.structures ?? null },
    { path: 'baseboard', value: read.get_baseboard ?? null },
  ];
}

function lastPush(recorded: readonly PathUpdate[], path: string): unknown {
  for (let i = recorded.length - 1; i >= 0; i--) if (recorded[i].path === path) return recorded[i].value;
  return undefined;
}

/** The full refetch. Resolves when the mirror is refreshed or the failure is shown. */
export async function fetchState(store: ProjectStore = projectStore): Promise<boolean> {
  flushPushes();
  store.beginSnapshot();
  const liveSince = live.version;
  let read: FullRead;
  try {
    // One message where calls travel together (each read settles on its own).
    const replies = await Promise.all(FULL_READ_COMMANDS.map((command) => invokeGathered(command)));
    read = Object.fromEntries(FULL_READ_COMMANDS.map((command, i) => [command, replies[i]])) as FullRead;
  } catch (error) {
    // A message object keeps its params for the toast; anything else shows as text.
    showError(isI18nMessage(error) ? error : errorAsText(error));
    store.endSnapshot();
    return false;
  }
  flushPushes();
  const recorded = store.applySnapshot(snapshotEntries(read));
  seedLive(store.store.getState(), liveSince);
  setProjectMetadata(read.get_project_metadata);
  const interaction = lastPush(recorded, 'interaction_mode') ?? read.get_interaction_mode;
  const execution = lastPush(recorded, 'mode') ?? read.get_execution_mode;
  syncAppModeFromServer(interaction as InteractionMode);
  syncExecModeFromServer(execution as ExecutionMode);
  clearError();
  return true;
}

/**
 * Runs at most `size` of the tasks at once, in the order given. A browser
 * refuses a request outright when too many are waiting (hundreds), and
 * sending more than its few connections carry gains nothing.
 */
export function taskPool(size: number): <T>(task: () => Promise<T>) => Promise<T> {
  let running = 0;
  const waiting: (() => void)[] = [];
  const next = () => {
    running -= 1;
    waiting.shift()?.();
  };
  return (task) =>
    new Promise((resolve, reject) => {
      const start = () => {
        running += 1;
        task().then(resolve, reject).finally(next);
      };
      if (running < size) start();
      else waiting.push(start);
    });
}

/** Catalogue reads in flight at once. */
export const CATALOGUE_READS_IN_FLIGHT = 12;

/**
 * The track catalogue, once per page load. There is no bulk read, so the
 * fewest calls are one per definition and one per distinct path and port; each
 * path and port is read as soon as the first definition naming it arrives.
 * Where the transport takes many calls in one message they travel together
 * (the definitions in one, their paths and ports in the next); otherwise they
 * go out side by side, a few at a time. Nothing is stored unless every read
 * succeeds.
 */
export async function fetchCatalogue(store: ProjectStore = projectStore): Promise<boolean> {
  const pool = gathersCalls() ? null : taskPool(CATALOGUE_READS_IN_FLIGHT);
  const read: typeof invokeGathered = (command, ...args) =>
    pool ? pool(() => invoke(command, ...args)) : invokeGathered(command, ...args);
  const pathReads = new Map<number, Promise<DefinitionPath | null>>();
  const portReads = new Map<number, Promise<DefinitionPort | null>>();
  const once = <T>(reads: Map<number, Promise<T>>, id: number, read: () => Promise<T>) => {
    let pending = reads.get(id);
    if (!pending) {
      pending = read();
      reads.set(id, pending);
    }
    return pending;
  };
  let pieces: ({ id: number; definition: TrackDefinition; paths: (DefinitionPath | null)[]; ports: (DefinitionPort | null)[] } | null)[];
  try {
    const ids = (await invokeGathered('get_track_definitions')) ?? [];
    pieces = await Promise.all(
      ids.map(async (id) => {
        const definition = await read('get_track_definition', { id });
        if (definition === null || definition === undefined) return null;
        const [paths, ports] = await Promise.all([
          Promise.all((definition.paths ?? []).map((pathId) => once(pathReads, pathId, () => read('get_path', { id: pathId })))),
          Promise.all((definition.ports ?? []).map((portId) => once(portReads, portId, () => read('get_port', { id: portId })))),
        ]);
        return { id, definition, paths, ports };
      }),
    );
  } catch (error) {
    showError(actionFailure('infra', error));
    return false;
  }
  const definitions: Record<string, TrackDefinition> = {};
  const paths: Record<string, DefinitionPath> = {};
  const ports: Record<string, DefinitionPort> = {};
  for (const piece of pieces) {
    if (!piece) continue;
    const { id, definition } = piece;
    definitions[String(id)] = definition;
    (definition.paths ?? []).forEach((pathId, i) => {
      const path = piece.paths[i];
      if (path !== null && path !== undefined) paths[`${id}_${pathId}`] = path;
    });
    (definition.ports ?? []).forEach((portId, i) => {
      const port = piece.ports[i];
      if (port !== null && port !== undefined) ports[String(portId)] = port;
    });
  }
  store.applyUpdates([
    { path: 'infra.definitions', value: definitions },
    { path: 'infra.paths', value: paths },
    { path: 'infra.ports', value: ports },
  ]);
  return true;
}

export const PROJECT_LOADED_MARK = 'ferrovanta:project-loaded';

export interface MirrorHooks {
  /** After "project-loaded", before the refetch. */
  onProjectLoaded?: () => void;
}

// Trains and locomotives are pushed at every execution step. The first such
// push of an animation frame reaches the mirror at once; those that follow
// within the same frame wait and reach it together, in order, when the frame
// begins: one change of the mirror per frame rather than one per push. Any
// other push, and every full read, first applies what waits.
/** Pushes held back for one store, applied together, in order, when flushed. */
class HeldUpdates {
  private readonly updates: PathUpdate[] = [];
  private readonly paths = new Set<string>();
  store: ProjectStore | null = null;

  hold(store: ProjectStore, path: string, value: unknown): void {
    this.updates.push({ path, value });
    this.paths.add(path);
    this.store = store;
  }

  holds(path: string): boolean {
    return this.paths.has(path);
  }

  flush(): void {
    const store = this.store;
    if (!store || this.updates.length === 0) return;
    const updates = this.updates.splice(0);
    this.paths.clear();
    this.store = null;
    store.applyUpdates(updates);
  }
}

const waiting = new HeldUpdates();
let frameOpen = false;

// A command that changes many tracks (600 raised at once, say) sends a push
// per track, and the host hands them over in one batch. Whole track records
// pushed one after the other in a batch reach the mirror as one change when
// the run ends: before the batch's next event of any other kind, its next
// push of anything else or of a track already in the run, or after its last
// event. A change of the mirror per track made each of its listeners (and
// the copy of the track map) run 600 times in the one task.
const TRACK_RECORD = /^infra\.tracks\.entities\.\d+$/;
const trackRun = new HeldUpdates();
const flushTrackRun = () => trackRun.flush();

watchBatches({
  before: (event) => {
    if (event !== 'project-update') flushTrackRun();
  },
  end: flushTrackRun,
});

/** Applies the track records held for the end of their run, and the train and locomotive pushes that wait for the next frame. */
export function flushPushes(): void {
  flushTrackRun();
  flushWaiting();
}

function flushWaiting(): void {
  waiting.flush();
}

function openFrame(): void {
  frameOpen = true;
  const close = () => {
    frameOpen = false;
    flushPushes();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(close);
  else setTimeout(close, 16);
}

/** One "project-update" from the back end. */
export function applyPush(payload: unknown, store: ProjectStore = projectStore): void {
  // Checked, not trusted: the value comes from outside the page.
  if (payload === null || typeof payload !== 'object' || typeof (payload as { path?: unknown }).path !== 'string') return;
  const { path, value } = payload as { path: string; value: unknown };
  const track = inBatch() && TRACK_RECORD.test(path);
  if (!track || trackRun.store !== store || trackRun.holds(path)) flushTrackRun();
  if (track) {
    flushWaiting();
    // Only for the pulse of a switched turnout: the mirror's record is the track's latest.
    routePush(path, value, store.store.getState());
    trackRun.hold(store, path, value);
    return;
  }
  const batched = isRollingPath(path);
  if (!batched || waiting.store !== store) flushPushes();
  // A train that only moved stops at the per-frame buffer (unless an earlier
  // change of the same record still waits: then this one must follow it).
  const live = routePush(path, value, store.store.getState());
  if (!live || waiting.holds(path)) {
    if (batched && frameOpen) {
      waiting.hold(store, path, value);
    } else {
      store.applyUpdate(path, value);
      if (batched) openFrame();
    }
  }
  if (path === 'interaction_mode') syncAppModeFromServer(value as InteractionMode);
  else if (path === 'mode') syncExecModeFromServer(value as ExecutionMode);
}

/**
 * Pushes that only moved trains and locomotives, as the event stream found:
 * their live fields alone, for the buffer. The stream compares each push with
 * the one before it, so unlike a whole push (compared with the mirror's
 * record, which a change still waiting for the frame has not reached yet)
 * nothing of it need follow such a change to the mirror.
 */
export function applyLiveRun(payload: unknown, store: ProjectStore = projectStore): void {
  if (!Array.isArray(payload)) return;
  if (waiting.store !== store) flushPushes();
  writeLiveRun(payload);
}

/** The mirror's event listeners; resolves to a function that removes them all. */
export async function listenToBackEnd(hooks: MirrorHooks = {}, store: ProjectStore = projectStore): Promise<Unsubscribe> {
  const subscriptions = await Promise.all([
    listen('project-loaded', () => {
      // Where the page benchmark starts its clock for building the new scene.
      performance.mark(PROJECT_LOADED_MARK);
      hooks.onProjectLoaded?.();
      void fetchState(store);
    }).catch(() => null),
    listen('project-metadata-updated', ({ payload }) => setProjectMetadata(payload)).catch(
      () => null,
    ),
    listen('toggle-scenery', ({ payload }) => void setSceneryShown(payload === true)).catch(() => null),
    listen('project-update', ({ payload }) => applyPush(payload, store)).catch(() => null),
    listen(LIVE_UPDATE, ({ payload }) => applyLiveRun(payload, store)).catch(() => null),
    // Where the stream is read on the page itself (no worker, or the desktop window).
    listen(TRAINS_MOVED, ({ payload }) => applyLiveRun(payload, store)).catch(() => null),
  ]);
  return () => subscriptions.forEach((unsubscribe) => unsubscribe?.());
}

export const FIRST_FETCH_SETTLE_MS = 500;
