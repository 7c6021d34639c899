// Filling the mirror: the full read at start and after each project load, the
// catalogue read, and the events that keep both current.

import { gathersCalls, invoke, invokeGathered, listen, readCatalogueAside, type CommandReply, type Unsubscribe } from '../bridge';
import { readCatalogue, type CatalogueRead, type CatalogueRecords } from '../bridge/catalogue';
import { FULL_READ_COMMANDS } from '../bridge/commands';
import { LIVE_UPDATE, TRAINS_MOVED } from '../bridge/liveDecoder';
import { inBatch, watchBatches, type Settled } from '../bridge/transport';
import type { Entity, ExecutionMode, InteractionMode } from '../bridge/types';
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

/** The values of calls sent together; throws the first failure's error. */
function valuesOf(settled: readonly Settled[]): unknown[] {
  return settled.map((outcome) => {
    if (!outcome.ok) throw outcome.error;
    return outcome.value;
  });
}

/**
 * The full refetch. Resolves when the mirror is refreshed or the failure is
 * shown. `sent`: the reads already sent as the event stream opened
 * (readOnStreamOpen), whose outcomes stand in for reads of its own.
 */
export async function fetchState(store: ProjectStore = projectStore, sent: Promise<Settled[]> | null = null): Promise<boolean> {
  flushPushes();
  store.beginSnapshot();
  const liveSince = live.version;
  let read: FullRead;
  try {
    // Else one message where calls travel together (each read settles on its own).
    const replies = sent ? valuesOf(await sent) : await Promise.all(FULL_READ_COMMANDS.map((command) => invokeGathered(command)));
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
 * The track catalogue, once per page load (bridge/catalogue.ts). Where the
 * transport reads it aside (the stream worker over HTTP) it is read there;
 * else, where the transport takes many calls in one message, they travel
 * together (the definitions in one, their paths and ports in the next);
 * otherwise they go out side by side, a few at a time. Nothing is stored
 * unless every read succeeds.
 */
export async function fetchCatalogue(store: ProjectStore = projectStore): Promise<boolean> {
  let records: CatalogueRecords;
  try {
    records = await (readCatalogueAside() ?? readCatalogue(catalogueRead()));
  } catch (error) {
    showError(actionFailure('infra', error));
    return false;
  }
  store.applyUpdates([
    { path: 'infra.definitions', value: records.definitions },
    { path: 'infra.paths', value: records.paths },
    { path: 'infra.ports', value: records.ports },
  ]);
  return true;
}

/** The catalogue's calls from the page itself: gathered where the transport can, else a few at a time. */
function catalogueRead(): CatalogueRead {
  if (gathersCalls()) return (command, args) => invokeGathered(command, args as never);
  const pool = taskPool(CATALOGUE_READS_IN_FLIGHT);
  return (command, args) => pool(() => invoke(command, args as never));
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
