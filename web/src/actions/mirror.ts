// Filling the mirror: the full read at start and after each project load, the
// catalogue read, and the events that keep both current.

import { call, type CommandName, type CommandResult } from '../bridge/commands';
import { listen, type Unsubscribe } from '../bridge';
import type { Entity, ExecutionMode, InteractionMode, ProjectMetadata } from '../bridge/types';
import { useCatalogueStore } from '../stores/catalogueStore';
import { clearError, showError } from '../stores/errorStore';
import { projectStore, type PathUpdate, type ProjectStore } from '../stores/projectStore';
import { actionFailure, errorAsText, isI18nMessage } from '../ui/messages';
import { setProjectMetadata, setSceneryShown, syncAppModeFromServer, syncExecModeFromServer } from './edit';

/** The reads of a full refetch, in the order they are sent. */
export const FULL_READ_COMMANDS = [
  'get_all_sensors',
  'get_all_locomotives',
  'get_all_blocks',
  'get_all_sensor_segments',
  'get_all_track_to_block',
  'get_all_tracks',
  'get_all_actuators',
  'get_all_connections',
  'get_all_routes',
  'audit_infrastructure',
  'get_queued_travels',
  'get_active_travels',
  'get_finished_travels',
  'get_floating_locomotives',
  'get_project_metadata',
  'get_interaction_mode',
  'get_execution_mode',
  'get_all_trains',
  'get_hardware_config',
  'get_station_statuses',
  'get_track_powers',
  'get_station_details',
  'get_missing_locomotives',
  'get_auto_speeds',
  'get_speed_limits',
  'get_levels',
  'get_scenery',
  'get_baseboard',
] as const satisfies readonly CommandName[];

type FullRead = { [C in (typeof FULL_READ_COMMANDS)[number]]: CommandResult<C> };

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
  store.beginSnapshot();
  let read: FullRead;
  try {
    const replies = await Promise.all(FULL_READ_COMMANDS.map((command) => call(command)));
    read = Object.fromEntries(FULL_READ_COMMANDS.map((command, i) => [command, replies[i]])) as FullRead;
  } catch (error) {
    // A message object keeps its params for the toast; anything else shows as text.
    showError(isI18nMessage(error) ? error : errorAsText(error));
    store.endSnapshot();
    return false;
  }
  const recorded = store.applySnapshot(snapshotEntries(read));
  setProjectMetadata(read.get_project_metadata);
  const interaction = lastPush(recorded, 'interaction_mode') ?? read.get_interaction_mode;
  const execution = lastPush(recorded, 'mode') ?? read.get_execution_mode;
  syncAppModeFromServer(interaction as InteractionMode);
  syncExecModeFromServer(execution as ExecutionMode);
  useCatalogueStore.setState({ connections: store.store.getState().infra.connections });
  clearError();
  return true;
}

/** The track catalogue, once per page load. */
export async function fetchCatalogue(store: ProjectStore = projectStore): Promise<boolean> {
  const definitions: Record<string, unknown> = {};
  const paths: Record<string, unknown> = {};
  const ports: Record<string, unknown> = {};
  try {
    const ids = (await call('get_track_definitions')) ?? [];
    for (const id of ids) {
      const definition = await call('get_track_definition', { id });
      if (definition === null || definition === undefined) continue;
      definitions[String(id)] = definition;
      for (const pathId of definition.paths ?? []) {
        const key = `${id}_${pathId}`;
        if (Object.hasOwn(paths, key)) continue;
        const path = await call('get_path', { id: pathId });
        if (path !== null && path !== undefined) paths[key] = path;
      }
      for (const portId of definition.ports ?? []) {
        const key = String(portId);
        if (Object.hasOwn(ports, key)) continue;
        const port = await call('get_port', { id: portId });
        if (port !== null && port !== undefined) ports[key] = port;
      }
    }
  } catch (error) {
    showError(actionFailure('infra', error));
    return false;
  }
  useCatalogueStore.setState({ definitions, paths, ports });
  store.applyUpdates([
    { path: 'infra.definitions', value: definitions },
    { path: 'infra.paths', value: paths },
    { path: 'infra.ports', value: ports },
  ]);
  return true;
}

/** Keeps the catalogue view's actuators the mirror's. */
export function followActuators(store: ProjectStore = projectStore): Unsubscribe {
  let last = store.store.getState().infra.actuators.entities;
  useCatalogueStore.setState({ actuators: last });
  return store.store.subscribe((state) => {
    const actuators = state.infra.actuators.entities;
    if (actuators !== last) {
      last = actuators;
      useCatalogueStore.setState({ actuators });
    }
  });
}

export interface MirrorHooks {
  /** After "project-loaded", before the refetch. */
  onProjectLoaded?: () => void;
}

/** The mirror's event listeners; resolves to a function that removes them all. */
export async function listenToBackEnd(hooks: MirrorHooks = {}, store: ProjectStore = projectStore): Promise<Unsubscribe> {
  const subscriptions = await Promise.all([
    listen<void>('project-loaded', () => {
      hooks.onProjectLoaded?.();
      void fetchState(store);
    }).catch(() => null),
    listen<ProjectMetadata>('project-metadata-updated', ({ payload }) => setProjectMetadata(payload)).catch(
      () => null,
    ),
    listen<boolean>('toggle-scenery', ({ payload }) => void setSceneryShown(payload === true)).catch(() => null),
    listen<PathUpdate>('project-update', ({ payload }) => {
      if (payload === null || typeof payload !== 'object' || typeof payload.path !== 'string') return;
      store.applyUpdate(payload.path, payload.value);
      if (payload.path === 'interaction_mode') syncAppModeFromServer(payload.value as InteractionMode);
      else if (payload.path === 'mode') syncExecModeFromServer(payload.value as ExecutionMode);
    }).catch(() => null),
  ]);
  return () => subscriptions.forEach((unsubscribe) => unsubscribe?.());
}

export const FIRST_FETCH_SETTLE_MS = 500;
