import { describe, expect, it } from 'vitest';
import type { ExecutionMode } from '../bridge/types';
import {
  configuredStations,
  overallStatus,
  powerAlertEntry,
  stationItems,
  stationName,
  stationStatus,
  stationWhere,
  trackPowerEntries,
  type StationConfig,
} from './stations';

const z21: StationConfig = { id: 'z21', kind: 'Z21', host: '192.168.0.111', port: 21105 };
const ecos: StationConfig = { id: 'ecos', kind: 'ECoS', host: '10.0.0.5', port: 15471 };
const lenz: StationConfig = { id: 'lenz', kind: 'Lenz', serial_port: '/dev/ttyUSB0' };

describe('station status', () => {
  it.each<[string, ExecutionMode, StationConfig[], Record<string, string> | null, string, string[]]>([
    // name, mode, stations, reported statuses, overall, each
    ['simulation, whatever is reported', 'Simulation', [z21, ecos], { z21: 'offline' }, 'simulated', ['simulated', 'simulated']],
    ['simulation with none configured', 'Simulation', [], null, 'simulated', []],
    ['none configured', 'Normal', [], {}, 'connecting', []],
    ['unreported counts as connecting', 'Normal', [z21], {}, 'connecting', ['connecting']],
    ['a null read counts as unreported', 'Normal', [z21], null, 'connecting', ['connecting']],
    ['one online', 'Normal', [z21], { z21: 'online' }, 'online', ['online']],
    ['offline wins over connecting', 'Normal', [z21, ecos, lenz], { z21: 'offline', lenz: 'online' }, 'offline', ['offline', 'connecting', 'online']],
    ['connecting wins over online', 'Normal', [z21, ecos], { z21: 'online', ecos: 'connecting' }, 'connecting', ['online', 'connecting']],
    ['all online', 'Normal', [z21, ecos], { z21: 'online', ecos: 'online' }, 'online', ['online', 'online']],
    ['an unknown reported word is not trusted', 'Normal', [z21], { z21: 'bogus' }, 'connecting', ['connecting']],
  ])('%s', (_name, mode, stations, statuses, overall, each) => {
    expect(overallStatus(mode, stations, statuses)).toBe(overall);
    expect(stations.map((station) => stationStatus(mode, statuses, station.id))).toEqual(each);
  });

  it('up to two stations get an item each; three share a summary', () => {
    expect(stationItems('Normal', [], {})).toEqual({ kind: 'none' });
    const two = stationItems('Normal', [z21, ecos], { z21: 'online' });
    expect(two.kind === 'each' && two.stations.map((s) => [s.station.id, s.status])).toEqual([
      ['z21', 'online'],
      ['ecos', 'connecting'],
    ]);
    // Three configured, one online and two unreported: "1/3 online", the overall dot connecting.
    expect(stationItems('Normal', [z21, ecos, lenz], { ecos: 'online' })).toEqual({
      kind: 'summary',
      statuses: ['connecting', 'online', 'connecting'],
      online: 1,
      total: 3,
      simulated: false,
    });
    expect(overallStatus('Normal', [z21, ecos, lenz], { ecos: 'online' })).toBe('connecting');
    const simulated = stationItems('Simulation', [z21, ecos, lenz], { ecos: 'online' });
    expect(simulated.kind === 'summary' && [simulated.simulated, simulated.statuses]).toEqual([true, ['simulated', 'simulated', 'simulated']]);
  });

  it.each([
    [z21, 'Z21', '192.168.0.111:21105'],
    [ecos, 'ECOS', '10.0.0.5:15471'],
    [lenz, 'LENZ', '/dev/ttyUSB0'],
  ])('%o is named %s and reached at %s', (station, name, where) => {
    expect(stationName(station)).toBe(name);
    expect(stationWhere(station)).toBe(where);
  });

  it('reads the stations of the mirrored configuration, skipping malformed entries', () => {
    expect(configuredStations({ command_stations: [z21, { kind: 'Z21' }, null, lenz] })).toEqual([z21, lenz]);
    expect(configuredStations(null)).toEqual([]);
    expect(configuredStations({ command_stations: 'z21' })).toEqual([]);
  });
});

describe('track power', () => {
  it.each<[string, ExecutionMode, Record<string, string>, [string, string][], string | null]>([
    ['nothing in Simulation', 'Simulation', { z21: 'short-circuit', ecos: 'off' }, [], null],
    ['configuration order, reported stations only', 'Normal', { lenz: 'on', z21: 'off' }, [['z21', 'off'], ['lenz', 'on']], 'z21'],
    ['short circuit named before an earlier station powered off', 'Normal', { z21: 'off', ecos: 'short-circuit' }, [['z21', 'off'], ['ecos', 'short-circuit']], 'ecos'],
    ['no alert while powered or stopped', 'Normal', { z21: 'on', ecos: 'emergency-stop' }, [['z21', 'on'], ['ecos', 'emergency-stop']], null],
    ['an unknown state is left out', 'Normal', { z21: 'melting' }, [], null],
    ['an unconfigured station is left out', 'Normal', { other: 'off' }, [], null],
  ])('%s', (_name, mode, powers, entries, alerted) => {
    const list = trackPowerEntries(mode, [z21, ecos, lenz], powers);
    expect(list.map((entry) => [entry.station.id, entry.state])).toEqual(entries);
    expect(powerAlertEntry(list)?.station.id ?? null).toBe(alerted);
  });
});
