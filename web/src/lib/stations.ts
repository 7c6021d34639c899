// What the status bar and the side bar say about the command stations: each
// station's status, the overall status, the track power entries and the alert
// over the view, all derived from the mirror's "hardware", "stationStatus" and
// "trackPower" and the execution mode.

import type { ExecutionMode } from '../bridge/types';

export type StationStatus = 'simulated' | 'online' | 'offline' | 'connecting';
export type TrackPowerState = 'on' | 'off' | 'short-circuit' | 'emergency-stop';

/** A configured command station as "hardware" lists it. */
export interface StationConfig {
  id: string;
  kind: string;
  host?: string;
  port?: number;
  serial_port?: string;
}

const TRACK_POWER_STATES: readonly string[] = ['on', 'off', 'short-circuit', 'emergency-stop'];
const REPORTED_STATUSES: readonly string[] = ['online', 'offline', 'connecting'];

/** The stations of the mirror's "hardware", in order; entries without an id are skipped. */
export function configuredStations(hardware: unknown): StationConfig[] {
  const list = (hardware as { command_stations?: unknown } | null | undefined)?.command_stations;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (entry): entry is StationConfig =>
      entry !== null && typeof entry === 'object' && typeof (entry as StationConfig).id === 'string',
  );
}

export function stationStatus(mode: ExecutionMode, statuses: unknown, id: string): StationStatus {
  if (mode === 'Simulation') return 'simulated';
  const reported = (statuses as Record<string, unknown> | null | undefined)?.[id];
  return typeof reported === 'string' && REPORTED_STATUSES.includes(reported) ? (reported as StationStatus) : 'connecting';
}

export function overallStatus(mode: ExecutionMode, stations: readonly StationConfig[], statuses: unknown): StationStatus {
  if (mode === 'Simulation') return 'simulated';
  if (stations.length === 0) return 'connecting';
  const each = stations.map((station) => stationStatus(mode, statuses, station.id));
  if (each.includes('offline')) return 'offline';
  if (each.includes('connecting')) return 'connecting';
  return 'online';
}

export const stationName = (station: Pick<StationConfig, 'id'>): string => station.id.toUpperCase();

/** The serial port of a Lenz interface, host:port of a networked station. */
export function stationWhere(station: StationConfig): string {
  if (station.kind === 'Lenz') return station.serial_port ?? '';
  return `${station.host ?? ''}:${station.port ?? ''}`;
}

export interface TrackPowerEntry {
  station: StationConfig;
  state: TrackPowerState;
}

/** Only in Normal mode: each configured station that reports a track power, in configuration order. */
export function trackPowerEntries(mode: ExecutionMode, stations: readonly StationConfig[], powers: unknown): TrackPowerEntry[] {
  if (mode !== 'Normal') return [];
  const reported = (powers ?? {}) as Record<string, unknown>;
  const out: TrackPowerEntry[] = [];
  for (const station of stations) {
    const state = reported[station.id];
    if (typeof state === 'string' && TRACK_POWER_STATES.includes(state)) out.push({ station, state: state as TrackPowerState });
  }
  return out;
}

/** The station the power alert names: the first in short circuit, else the first powered off; null: no alert. */
export function powerAlertEntry(entries: readonly TrackPowerEntry[]): TrackPowerEntry | null {
  return entries.find((entry) => entry.state === 'short-circuit') ?? entries.find((entry) => entry.state === 'off') ?? null;
}

/** Up to this many stations get an item each; more share one summary item. */
export const STATIONS_SHOWN_APART = 2;

export type StationItems =
  | { kind: 'none' }
  | { kind: 'each'; stations: { station: StationConfig; status: StationStatus }[] }
  | { kind: 'summary'; statuses: StationStatus[]; online: number; total: number; simulated: boolean };

export function stationItems(mode: ExecutionMode, stations: readonly StationConfig[], statuses: unknown): StationItems {
  if (stations.length === 0) return { kind: 'none' };
  const each = stations.map((station) => ({ station, status: stationStatus(mode, statuses, station.id) }));
  if (stations.length <= STATIONS_SHOWN_APART) return { kind: 'each', stations: each };
  return {
    kind: 'summary',
    statuses: each.map((entry) => entry.status),
    online: each.filter((entry) => entry.status === 'online').length,
    total: each.length,
    simulated: mode === 'Simulation',
  };
}

/** The translation key of a status text. */
export const statusTextKey = (status: StationStatus): string => `common.${status}`;
