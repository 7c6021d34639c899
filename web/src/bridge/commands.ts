// The back end's page commands: every name, where it runs, its argument keys
// with their types, and its reply. One list, in the back end's table order: the
// bridge's `invoke` is typed from it, a unit test holds it to the back end's
// command table (a name missing or extra on either side fails), and the
// browser test reads its names from here too.
//
// This file imports types only, so that plain node (the browser test) can load
// it after stripping the types.

import type { CatalogueRecords } from './catalogue';
import type {
  Baseboard,
  ActuatorKind,
  BillOfMaterials,
  BlockSide,
  CalibrationEntry,
  CameraState,
  ConnectivityIssue,
  DefinitionPath,
  DefinitionPort,
  Entity,
  EntityCollection,
  ExecutionMode,
  FlexNode,
  FloatingLocomotiveState,
  InteractionMode,
  LengthUnit,
  LocoFunction,
  LocomotiveView,
  LogEntry,
  NetworkPosition,
  OpaqueRecord,
  PageSetup,
  Point,
  PortReference,
  ProjectMetadata,
  Scale,
  SceneryKind,
  SceneryObject,
  SceneryReply,
  SensorAddress,
  SkippedTrack,
  SpeedUnitSetting,
  TrackDefinition,
  TrackInstance,
  TrainStatus,
  TrainView,
  Vehicle,
  VehicleRepresentation,
  Vendor,
} from './types';

/** Where the back end runs a command: on its main thread, or as a task that replies later. */
export type CommandRuns = 'main' | 'task';

type NoArgs = Record<string, never>;
type IdMap<T> = Record<string, T>;

/** One row: the types ride along with the value; only `runs` exists at run time. */
export interface CommandSpec<Args, Reply> {
  readonly runs: CommandRuns;
  /** Never set: carries the argument type. */
  readonly args?: Args;
  /** Never set: carries the reply type. */
  readonly reply?: Reply;
}

function main<Args = NoArgs, Reply = null>(): CommandSpec<Args, Reply> {
  return { runs: 'main' };
}

function task<Args = NoArgs, Reply = null>(): CommandSpec<Args, Reply> {
  return { runs: 'task' };
}

type LocomotiveSettings = {
  name: string;
  address: number;
  forwardDirection: boolean;
  scale: Scale;
  speedSteps: number;
  maxSpeed: number;
  calibrationTable: CalibrationEntry[];
  functions: LocoFunction[];
  representation: VehicleRepresentation;
  lengthMm?: number | null;
  decoderReversed?: boolean | null;
  gradeSensitivity?: number | null;
};

type SensorSettings = {
  address: SensorAddress;
  isInverted: boolean;
  from: NetworkPosition;
  to: NetworkPosition;
  blockId?: number | null;
};

type TrackPlacement = {
  vendor: Vendor;
  reference: string;
  position: Point;
  rotation: number;
  altitude?: number | null;
};

type ById = { id: number };
type ByTrain = { trainId: number };
type SpeedLimit = { id: number; speed?: number | null };

export const COMMANDS = {
  get_auto_reopen_error: main<NoArgs, [string, string] | null>(),
  get_recovery: main<NoArgs, OpaqueRecord | null>(),
  restore_recovery: main<NoArgs, ConnectivityIssue[]>(),
  discard_recovery: main(),
  get_skipped_tracks: main<NoArgs, SkippedTrack[]>(),
  get_log_history: main<NoArgs, LogEntry[]>(),
  submit_feedback: task<{ input: OpaqueRecord }, { status: 'sent' | 'queued' | 'rejected'; message: string }>(),
  export_feedback: task<{ input: OpaqueRecord; path: string }>(),
  check_for_update: task<NoArgs, { update: OpaqueRecord | null; current_version: string }>(),
  greet: main<{ name: string }, string>(),
  audit_infrastructure: main<NoArgs, ConnectivityIssue[]>(),
  apply_infrastructure_fix: main<NoArgs, number>(),
  get_locomotives: main<NoArgs, number[]>(),
  get_all_locomotives: main<NoArgs, LocomotiveView[]>(),
  get_locomotive: main<ById, LocomotiveView | null>(),
  set_locomotive_speed: main<{ id: number; speed: number }>(),
  set_locomotive_status: main<{ id: number; status: TrainStatus }>(),
  get_locomotive_speed_steps: main<{ id: number; speedMms: number }, number>(),
  create_locomotive: main<LocomotiveSettings, number>(),
  update_locomotive: main<ById & LocomotiveSettings>(),
  delete_locomotive: main<ById>(),
  set_locomotive_function: main<{ id: number; index: number; active: boolean }>(),
  get_tracks: main<NoArgs, number[]>(),
  get_track: main<ById, TrackInstance | null>(),
  get_all_tracks: main<NoArgs, TrackInstance[]>(),
  activate_track_next_path: main<ById>(),
  get_track_definitions: main<NoArgs, number[]>(),
  get_track_definition: main<ById, TrackDefinition | null>(),
  get_port: main<ById, DefinitionPort | null>(),
  get_path: main<ById, DefinitionPath | null>(),
  get_track_catalogue: main<NoArgs, CatalogueRecords>(),
  get_bill_of_materials: main<NoArgs, BillOfMaterials>(),
  save_bill_of_materials: main<{ path: string; contents: string }>(),
  print_window: main<{ page?: PageSetup | null }>(),
  assign_locomotive: main<{ locoId: number; pos: NetworkPosition; forward: boolean }>(),
  goto: main<ById>(),
  create_travel_request: main<
    {
      trainId?: number | null;
      locomotiveId?: number | null;
      exitSide?: BlockSide | null;
      targetBlockId: number;
      targetSide?: BlockSide | null;
    },
    number
  >(),
  get_queued_travels: main<NoArgs, OpaqueRecord[]>(),
  drop_queued_travel: main<ById>(),
  cancel_travel: main<ByTrain>(),
  pause_travel: main<ByTrain>(),
  resume_travel: main<ByTrain>(),
  set_camera_state: main<{ cameraState: CameraState }>(),
  set_floating_locomotives: main<{ floatingLocomotives: FloatingLocomotiveState[] }>(),
  get_floating_locomotives: main<NoArgs, FloatingLocomotiveState[]>(),
  get_all_trains: main<NoArgs, TrainView[] | null>(),
  set_train_composition: main<ByTrain & { composition: Vehicle[] }>(),
  set_train_name: main<ByTrain & { name: string }>(),
  set_train_cruise_speed: main<ByTrain & { speed?: number | null }>(),
  preview_train_composition: main<ByTrain & { composition: Vehicle[] }, TrainView>(),
  get_sensors: main<NoArgs, number[]>(),
  get_all_sensors: main<NoArgs, Entity[]>(),
  get_sensor: main<ById, Entity | null>(),
  create_sensor: main<SensorSettings, number>(),
  update_sensor: main<ById & SensorSettings>(),
  delete_sensor: main<ById>(),
  toggle_sensor: main<ById>(),
  get_all_sensor_segments: main<NoArgs, IdMap<unknown>>(),
  get_blocks: main<NoArgs, number[]>(),
  get_all_blocks: main<NoArgs, Entity[]>(),
  get_block: main<ById, Entity | null>(),
  get_block_tracks: main<ById, number[]>(),
  get_block_at_position: main<{ trackId: number }, Entity | null>(),
  create_block: main<{ name: string; from: PortReference; to: PortReference }, number>(),
  update_block_name: main<{ id: number; name: string }>(),
  update_block_boundaries: main<{ id: number; from: PortReference; to: PortReference }>(),
  delete_block: main<ById>(),
  get_all_routes: main<NoArgs, Entity[]>(),
  find_track_path: main<{ from: PortReference; to: PortReference; allowTurnouts: boolean }, [number, number][]>(),
  find_simple_path: main<{ from: NetworkPosition; to: NetworkPosition }, unknown[]>(),
  add_track_instance: main<TrackPlacement, number>(),
  place_track_instance: main<TrackPlacement & { connections: [PortReference, number][] }, number>(),
  delete_track_instance: main<ById>(),
  connect_ports: main<{ a: PortReference; b: PortReference }>(),
  update_track_instance: main<{ id: number; position: Point; rotation: number }>(),
  disconnect_track: main<ById>(),
  disconnect_ports: main<{ a: PortReference; b: PortReference }>(),
  update_track_offsets: main<{ id: number; offsets: IdMap<number> }>(),
  set_tracks_real_length: main<{ ids: number[]; total?: number | null }>(),
  undo: main<NoArgs, boolean>(),
  redo: main<NoArgs, boolean>(),
  update_flexible_track_path: main<{ id: number; path: FlexNode[]; commit: boolean }>(),
  get_camera_state: main<NoArgs, CameraState | null>(),
  save_project: main<{ path?: string | null }>(),
  load_project: main<{ path: string }, ConnectivityIssue[]>(),
  open_example: main<{ name: string }, ConnectivityIssue[]>(),
  new_project: main<NoArgs, ConnectivityIssue[]>(),
  update_project_metadata: main<{
    name: string;
    scale: Scale;
    unit: LengthUnit;
    speedUnit: SpeedUnitSetting;
    autoSpeed?: number | null;
    divergingSpeed?: number | null;
  }>(),
  get_project_metadata: main<NoArgs, ProjectMetadata>(),
  get_hardware_config: main<NoArgs, OpaqueRecord | null>(),
  list_serial_ports: main<NoArgs, { path: string; description: string }[]>(),
  get_station_statuses: main<NoArgs, IdMap<'connecting' | 'online' | 'offline'> | null>(),
  get_track_powers: main<NoArgs, IdMap<'on' | 'off' | 'short-circuit' | 'emergency-stop'> | null>(),
  get_station_details: main<NoArgs, IdMap<{ kind: string; interface_address: string }> | null>(),
  get_missing_locomotives: main<NoArgs, { id: number; name: string; address: number }[] | null>(),
  get_auto_speeds: main<NoArgs, IdMap<{ speed: number; cause: string }> | null>(),
  set_block_speed_limit: main<SpeedLimit>(),
  set_track_speed_limit: main<SpeedLimit>(),
  set_diverging_speed_limit: main<SpeedLimit>(),
  get_speed_limits: main<NoArgs, OpaqueRecord | null>(),
  get_levels: main<NoArgs, EntityCollection | null>(),
  create_level: main<{ name: string; altitude: number }, number>(),
  update_level: main<{ id: number; name: string; altitude: number }>(),
  get_tracks_on_level: main<ById, number[]>(),
  delete_level: main<{ id: number; moveTo?: number | null }>(),
  get_scenery: main<NoArgs, SceneryReply | null>(),
  create_scenery_object: main<
    { kind: SceneryKind; position: Point; rotation: number; altitude: number; onTerrain?: boolean | null },
    number
  >(),
  update_scenery_object: main<{ object: SceneryObject }>(),
  move_scenery_objects: main<{ moves: { id: number; position: Point; rotation: number }[] }>(),
  delete_scenery_objects: main<{ ids: number[] }>(),
  duplicate_scenery_objects: main<{ ids: number[]; offset: Point }, number[]>(),
  set_scenery_altitude: main<{ ids: number[]; altitude: number }>(),
  set_scenery_on_terrain: main<{ ids: number[] }>(),
  set_track_structures: main<{ tracks: number[]; choice?: string | null }>(),
  create_terrain: main<{ origin: Point; cellSize: number; cols: number; rows: number; baseboard?: Baseboard | null }>(),
  get_baseboard: main<NoArgs, Baseboard | null>(),
  set_baseboard: main<{ baseboard?: Baseboard | null }>(),
  delete_terrain: main(),
  apply_terrain_patch: main<{ col: number; row: number; cols: number; rows: number; heights: string; free?: string | null }>(),
  set_track_altitudes: main<{ id: number; altitudes: IdMap<number> }>(),
  set_tracks_altitude: main<{ ids: number[]; altitude: number }>(),
  plan_ramp: main<{ ids: number[] }, OpaqueRecord>(),
  create_ramp: main<{ ids: number[]; startAltitude?: number | null; endAltitude?: number | null }>(),
  set_grade_limits: main<{ maxGrade?: number | null; maxGradeChange?: number | null }>(),
  set_min_flex_radius: main<{ minFlexRadius?: number | null }>(),
  update_hardware_config: main<{ config: OpaqueRecord }>(),
  clear_recent_projects: main(),
  activate_track_path: main<{ id: number; pathIndex: number }>(),
  is_project_dirty: main<NoArgs, boolean>(),
  acknowledge_close_request: main<ById>(),
  close_window: main(),
  get_actuators: main<NoArgs, number[]>(),
  get_actuator: main<ById, Entity | null>(),
  get_all_actuators: main<NoArgs, Entity[]>(),
  switch_actuator: main<{ id: number; stateVal: string }>(),
  configure_actuator: main<{
    id: number;
    label: string;
    address: number;
    kind: ActuatorKind;
    isInverted: boolean;
    mapping: IdMap<number>;
    commit: boolean;
  }>(),
  get_current_project_path: main<NoArgs, string | null>(),
  set_interaction_mode: main<{ mode: InteractionMode }>(),
  set_execution_mode: main<{ mode: ExecutionMode }>(),
  get_interaction_mode: main<NoArgs, InteractionMode>(),
  get_execution_mode: main<NoArgs, ExecutionMode>(),
  set_locale: main<{ lang: string }>(),
  set_track_power: main<{ on: boolean }>(),
  sync_console_visibility: main<{ visible: boolean }>(),
  sync_level_picker_visibility: main<{ visible: boolean }>(),
  sync_scenery_visibility: main<{ visible: boolean }>(),
  cancel_all_travels: main(),
  force_clear_block: main<ById>(),
  remove_locomotive_from_network: main<ById>(),
  emergency_stop: main(),
  remove_finished_travel: main<ById>(),
  resubmit_travel: main<ById>(),
  clear_travel_history: main(),
  get_all_track_to_block: main<NoArgs, IdMap<number>>(),
  get_active_travels: main<NoArgs, IdMap<OpaqueRecord>>(),
  get_finished_travels: main<NoArgs, OpaqueRecord[]>(),
  // Each link as the pair of its two ends.
  get_all_connections: main<NoArgs, [PortReference, PortReference][]>(),
  parse_voice_command: task<{ text: string }, string>(),
  check_voice_model_status: main<NoArgs, boolean>(),
  install_voice_model: task<{ path: string }>(),
} as const;

type Table = typeof COMMANDS;

export type CommandName = keyof Table;
export type CommandArgs<C extends CommandName> = NonNullable<Table[C]['args']>;
export type CommandReply<C extends CommandName> = Table[C] extends CommandSpec<unknown, infer R> ? R : never;

/** A command's argument list for `invoke`: none, optional or required, as its keys demand. */
export type CommandArgList<C extends CommandName> =
  CommandArgs<C> extends NoArgs ? [] : {} extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

export const COMMAND_NAMES = Object.keys(COMMANDS) as CommandName[];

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

/** The catalogue read, once per page load. */
export const CATALOGUE_COMMANDS = [
  'get_track_definitions',
  'get_track_definition',
  'get_path',
  'get_port',
] as const satisfies readonly CommandName[];
