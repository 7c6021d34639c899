// Names, arguments and replies of the back-end commands the page calls. A call
// of a listed command through `call` is checked against this table.

import { invoke } from './index';
import type {
  Entity,
  EntityCollection,
  I18nMessageValue,
  InteractionMode,
  ExecutionMode,
  PortReference,
  ProjectMetadata,
} from './types';

type NoArgs = Record<string, never>;
type IdMap<T> = Record<string, T>;

export interface CommandTable {
  get_all_sensors: [NoArgs, Entity[]];
  get_all_locomotives: [NoArgs, Entity[]];
  get_all_blocks: [NoArgs, Entity[]];
  get_all_sensor_segments: [NoArgs, IdMap<unknown>];
  get_all_track_to_block: [NoArgs, IdMap<number>];
  get_all_tracks: [NoArgs, Entity[]];
  get_all_actuators: [NoArgs, Entity[]];
  // Each link as the pair of its two ends.
  get_all_connections: [NoArgs, [PortReference, PortReference][]];
  get_all_routes: [NoArgs, Entity[]];
  audit_infrastructure: [NoArgs, unknown[]];
  get_queued_travels: [NoArgs, unknown[]];
  get_active_travels: [NoArgs, IdMap<unknown>];
  get_finished_travels: [NoArgs, unknown[]];
  get_floating_locomotives: [NoArgs, unknown[]];
  get_project_metadata: [NoArgs, ProjectMetadata];
  get_interaction_mode: [NoArgs, InteractionMode];
  get_execution_mode: [NoArgs, ExecutionMode];
  get_all_trains: [NoArgs, Entity[] | null];
  get_hardware_config: [NoArgs, unknown];
  get_station_statuses: [NoArgs, IdMap<string> | null];
  get_track_powers: [NoArgs, IdMap<string> | null];
  get_station_details: [NoArgs, IdMap<unknown> | null];
  get_missing_locomotives: [NoArgs, unknown[] | null];
  get_auto_speeds: [NoArgs, IdMap<unknown> | null];
  get_speed_limits: [NoArgs, unknown];
  get_levels: [NoArgs, EntityCollection | null];
  get_scenery: [NoArgs, { objects?: EntityCollection; terrain?: unknown; structures?: unknown } | null];
  get_baseboard: [NoArgs, unknown];
  get_track_definitions: [NoArgs, number[]];
  get_track_definition: [{ id: number }, { paths?: number[]; ports?: number[] } & Record<string, unknown>];
  get_path: [{ id: number }, unknown];
  get_port: [{ id: number }, unknown];
  get_auto_reopen_error: [NoArgs, [string, string] | null];
  get_skipped_tracks: [NoArgs, { id: number; vendor: string; reference: string }[]];
  get_locomotive_speed_steps: [{ id: number; speedMms: number }, number];
  set_interaction_mode: [{ mode: InteractionMode }, null];
  set_execution_mode: [{ mode: ExecutionMode }, null];
  set_locale: [{ lang: string }, null];
  update_flexible_track_path: [{ id: number; path: unknown[]; commit: boolean }, null];
  connect_ports: [{ a: PortReference; b: PortReference }, null];
}

export type CommandName = keyof CommandTable;
export type CommandArgs<C extends CommandName> = CommandTable[C][0];
export type CommandResult<C extends CommandName> = CommandTable[C][1];

export type CommandError = string | I18nMessageValue;

export function call<C extends CommandName>(
  command: C,
  ...args: CommandArgs<C> extends NoArgs ? [] : [CommandArgs<C>]
): Promise<CommandResult<C>> {
  return invoke<CommandResult<C>>(command, (args[0] ?? {}) as Record<string, unknown>);
}
