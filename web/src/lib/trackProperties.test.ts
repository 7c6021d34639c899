import { describe, expect, it } from 'vitest';
import type { DefinitionPath, DefinitionPort, TrackInstance } from '../bridge/types';
import { trackShape } from '../scene/geometry/track';
import {
  actuatorForm,
  addressLimit,
  deriveKind,
  formDirty,
  keptPanelTrack,
  keptTrackMotors,
  kindCorrection,
  needsAddress,
  nextTestState,
  nonZeroEntries,
  overTrimmed,
  parseAddress,
  parseSpeedText,
  pathGrades,
  pathRows,
  revertCommands,
  saveCommands,
  selectionLengths,
  speedText,
  trackLevel,
  usableWithOffsets,
  type Loaded,
  type StoredActuator,
  type TrackForm,
} from './trackProperties';

const path = (id: number, from: number, to: number, length: number, settings: Record<string, string> = {}): DefinitionPath => ({
  id,
  from_port: from,
  to_port: to,
  length,
  required_settings: settings,
});

const turnout = [path(10, 1, 2, 104.2, { Motor: 'Straight' }), path(11, 1, 3, 81.5, { Motor: 'Thrown' })];
const threeWay = [
  path(20, 1, 2, 112.6, { Motor: 'Straight' }),
  path(21, 1, 3, 112.6, { Motor: 'ThrownLeft' }),
  path(22, 1, 4, 112.6, { Motor: 'ThrownRight' }),
];
const ports: Record<string, DefinitionPort> = {
  '1': { id: 1, label: 'A', position: { x: 0, y: 0 }, rotation: 180 },
  '2': { id: 2, label: 'B', position: { x: 100, y: 0 }, rotation: 0 },
  '3': { id: 3, label: 'C', position: { x: 80, y: 16 }, rotation: 24 },
};

const motor = (changes: Partial<StoredActuator> = {}): StoredActuator => ({
  id: 7,
  track_id: 3,
  role: 'Motor',
  kind: 'Binary',
  label: 'Motor 3/Motor',
  address: 0,
  state: 'Straight',
  is_inverted: false,
  mapping: {},
  ...changes,
});

describe('motor kinds from the piece', () => {
  it.each([
    { name: 'two-way turnout', paths: turnout, kind: 'Binary', states: ['Straight', 'Thrown'] },
    { name: 'three-way piece', paths: threeWay, kind: 'Mapping', states: ['Straight', 'ThrownLeft', 'ThrownRight'] },
    { name: 'no required settings', paths: [path(1, 1, 2, 10)], kind: 'Discrete', states: [] },
    { name: 'one Straight state only', paths: [path(1, 1, 2, 10, { Motor: 'Straight' })], kind: 'Binary', states: ['Straight'] },
    { name: 'two states of other names', paths: [path(1, 1, 2, 10, { Motor: 'Left' }), path(2, 1, 3, 10, { Motor: 'Right' })], kind: 'Mapping', states: ['Left', 'Right'] },
  ])('$name', ({ paths, kind, states }) => {
    expect(deriveKind('Motor', paths)).toEqual({ kind, states });
  });

  it('corrects a three-way piece stored as Binary to Mapping 0, 1, 2 in path order', () => {
    expect(kindCorrection(motor(), threeWay)).toMatchObject({ kind: 'Mapping', mapping: { Straight: 0, ThrownLeft: 1, ThrownRight: 2 } });
  });

  it('keeps the Mapping values set and adds only the missing ones', () => {
    const corrected = kindCorrection(motor({ kind: 'Mapping', mapping: { ThrownLeft: 5 } }), threeWay);
    expect(corrected?.mapping).toEqual({ Straight: 0, ThrownLeft: 5, ThrownRight: 2 });
    expect(kindCorrection(motor({ kind: 'Mapping', mapping: { Straight: 0, ThrownLeft: 5, ThrownRight: 2 } }), threeWay)).toBeNull();
  });

  it('leaves a correct motor alone', () => {
    expect(kindCorrection(motor(), turnout)).toBeNull();
  });
});

describe('accessory addresses', () => {
  const lenz = { command_stations: [{ id: 'lenz', kind: 'Lenz' }, { id: 'z', kind: 'Z21' }] };
  const z21 = { command_stations: [{ id: 'z', kind: 'Z21' }] };
  it.each([
    { hardware: lenz, text: '1024', expected: 1024 },
    { hardware: lenz, text: '1025', expected: null },
    { hardware: z21, text: '2048', expected: 2048 },
    { hardware: z21, text: '2049', expected: null },
    { hardware: null, text: '2048', expected: 2048 },
    { hardware: z21, text: '', expected: 0 },
    { hardware: z21, text: ' 12 ', expected: 12 },
    { hardware: z21, text: '0', expected: null },
    { hardware: z21, text: '1.5', expected: null },
    { hardware: z21, text: 'x', expected: null },
  ])('$text with $hardware.command_stations.0.kind', ({ hardware, text, expected }) => {
    expect(parseAddress(text, addressLimit(hardware))).toBe(expected);
  });
});

describe('the next test position', () => {
  it.each([
    { states: ['Straight', 'Thrown'], current: 'Straight', next: 'Thrown' },
    { states: ['Straight', 'Thrown'], current: 'Thrown', next: 'Straight' },
    { states: ['Straight', 'ThrownLeft', 'ThrownRight'], current: 'ThrownRight', next: 'Straight' },
    { states: ['Straight', 'Thrown'], current: 'Unknown', next: 'Straight' },
    { states: [], current: 'Straight', next: null },
  ])('$current of $states', ({ states, current, next }) => {
    expect(nextTestState(states, current)).toBe(next);
  });
});

describe('route rows', () => {
  it('shows the ends, the settings and the active route', () => {
    const rows = pathRows([turnout[0], { ...turnout[1], required_settings: { Motor: 'Thrown', Lock: 'On' } }], ports, 11);
    expect(rows.map((r) => [r.index, `${r.from} → ${r.to}`, r.settings, r.active])).toEqual([
      [0, 'A → B', 'Motor : Straight', false],
      [1, 'A → C', 'Motor : Thrown · Lock : On', true],
    ]);
    expect(rows[1].roles).toEqual(['Motor', 'Lock']);
  });
});

describe('speed limit texts', () => {
  const context = { unit: 'KmH' as const, scale: 'N' };
  it.each([
    { mms: undefined, text: '' },
    { mms: 0, text: '' },
    // 200 mm/s in N: 200 × 160 × 0.0036 = 115.2 km/h.
    { mms: 200, text: '115' },
  ])('$mms mm/s shows "$text"', ({ mms, text }) => {
    expect(speedText(mms, context)).toBe(text);
  });
  it.each([
    { text: '', expected: null },
    { text: '  ', expected: null },
    { text: '57,6', expected: 100 },
    { text: '57.6', expected: 100 },
    { text: '0', expected: undefined },
    { text: '-5', expected: undefined },
    { text: 'fast', expected: undefined },
  ])('"$text" reads as $expected', ({ text, expected }) => {
    const value = parseSpeedText(text, context);
    if (typeof expected === 'number') expect(value).toBeCloseTo(expected, 6);
    else expect(value).toBe(expected);
  });
});

describe('lengths, levels and grades', () => {
  it('takes both offsets off the usable length, never below 0', () => {
    expect(usableWithOffsets(104.2, turnout[0], { '1': 10, '2': 4.2 })).toBeCloseTo(90);
    expect(usableWithOffsets(104.2, turnout[0], { '1': 200 })).toBe(0);
  });

  it('finds the paths trimmed to nothing', () => {
    const measured = [{ path: turnout[0], length: 104.2 }, { path: turnout[1], length: 81.5 }];
    expect(overTrimmed(measured, { '1': 40, '3': 41.5 })).toEqual([11]);
    expect(overTrimmed(measured, { '1': 40, '3': 41.4 })).toEqual([]);
  });

  it.each([
    { altitudes: { '1': 40.4, '2': 39.6 }, level: 'Upper' },
    { altitudes: { '1': 40, '2': 41 }, level: null },
    { altitudes: {} as Record<string, number>, level: 'Ground' },
  ] as { altitudes: Record<string, number>; level: string | null }[])('the level of $altitudes', ({ altitudes, level }) => {
    const levels = [{ id: 0, name: 'Ground', altitude: 0 }, { id: 1, name: 'Upper', altitude: 40 }];
    expect(trackLevel([1, 2], altitudes, levels)?.name ?? null).toBe(level);
  });

  it('sends non-zero altitudes by ascending port id', () => {
    expect(Object.entries(nonZeroEntries({ '30': 5, '4': 0, '12': -2 }))).toEqual([['12', -2], ['30', 5]]);
  });

  it('measures grades over the real length, else the usable length', () => {
    const measured = [{ path: path(1, 1, 2, 100), length: 100 }];
    const grade = (form: Parameters<typeof pathGrades>[2]) => pathGrades(measured, ports, form, 0.03).map((g) => [g.grade, g.tooSteep]);
    expect(grade({ offsets: { '1': 20 }, altitudes: { '2': 4 }, realLength: null })).toEqual([[0.05, true]]);
    expect(grade({ offsets: { '1': 20 }, altitudes: { '2': 4 }, realLength: 200 })).toEqual([[0.02, false]]);
    expect(grade({ offsets: {}, altitudes: { '2': 0.00001 }, realLength: null })).toEqual([]);
    // Nothing left to measure over: no grade.
    expect(grade({ offsets: { '1': 100 }, altitudes: { '2': 4 }, realLength: null })).toEqual([]);
  });
});

describe("a track's stored motors", () => {
  const a = motor({ id: 4, track_id: 7 });
  const b = motor({ id: 2, track_id: 7 });
  const other = motor({ id: 3, track_id: 8 });
  it.each<[string, Record<string, unknown>, boolean]>([
    ['a motor replaced by an equal record', { '2': { ...b }, '3': other, '4': a }, true],
    ["another track's motor changed", { '2': b, '3': { ...other, address: 9 }, '4': a }, true],
    ['a motor of the track changed', { '2': { ...b, state: 'diverging' }, '3': other, '4': a }, false],
    ['a motor of the track gone', { '3': other, '4': a }, false],
    ['a motor come to the track', { '2': b, '3': { ...other, track_id: 7 }, '4': a }, false],
  ])('%s: the same list %s', (_, next, same) => {
    const motorsOf = keptTrackMotors(7);
    const first = motorsOf({ '2': b, '3': other, '4': a });
    expect(first.map((m) => m.id)).toEqual([2, 4]);
    const after = motorsOf(next);
    expect(after === first).toBe(same);
    // Always what a fresh read of the map gives.
    expect(after).toEqual(keptTrackMotors(7)(next));
  });
});

describe("the open panel's track record", () => {
  const flex = { path: [{ position: { x: 0, y: 0 } }, { position: { x: 50, y: 10 } }], length: 51 };
  const track = { id: 7, definition: 12, active_path_id: 0, flexible_data: flex, real_length: null, port_altitudes: { '1': 0 }, port_offsets: {}, position: { x: 1, y: 2 } };
  const other = { ...track, id: 8 };
  it.each<[string, Record<string, unknown>, boolean]>([
    ['its heights saved (the form holds them)', { '7': { ...track, port_altitudes: { '1': 40, '2': 40 } }, '8': other }, true],
    ['its trimming and pose changed', { '7': { ...track, port_offsets: { '1': 3 }, position: { x: 5, y: 2 } }, '8': other }, true],
    ['another track changed', { '7': track, '8': { ...other, active_path_id: 1 } }, true],
    ['its route switched', { '7': { ...track, active_path_id: 1 }, '8': other }, false],
    ['its flexible shape changed', { '7': { ...track, flexible_data: { ...flex, length: 60 } }, '8': other }, false],
    ['a real length given', { '7': { ...track, real_length: 48 }, '8': other }, false],
    ['its piece changed', { '7': { ...track, definition: 13 }, '8': other }, false],
    ['the track gone', { '8': other }, false],
  ])('%s: the same record %s', (_, next, same) => {
    const trackOf = keptPanelTrack<typeof track>(7);
    const first = trackOf({ '7': track, '8': other });
    expect(first).toBe(track);
    const after = trackOf(next);
    expect(after === first).toBe(same);
    // What the panel shows of it is always what a fresh read gives.
    const fresh = next['7'] as typeof track | undefined;
    const shown = (t: typeof track | undefined) => t && trackShape(t as unknown as TrackInstance);
    expect(after === undefined).toBe(fresh === undefined);
    expect([after?.definition, after?.active_path_id, shown(after)?.flexNodes, shown(after)?.flexLength, shown(after)?.realLength]).toEqual([
      fresh?.definition,
      fresh?.active_path_id,
      shown(fresh)?.flexNodes,
      shown(fresh)?.flexLength,
      shown(fresh)?.realLength,
    ]);
  });

  it('comes back after the track was gone', () => {
    const trackOf = keptPanelTrack<typeof track>(7);
    trackOf({ '7': track });
    expect(trackOf({})).toBeUndefined();
    const again = { ...track };
    expect(trackOf({ '7': again })).toBe(again);
  });
});

describe('saving and putting back', () => {
  const loadedMotor = actuatorForm(motor(), turnout);
  const loaded: Loaded = { offsets: { '1': 5 }, realLength: null, altitudes: {}, speedText: '', divergingText: '50', actuators: [loadedMotor] };
  const form = (changes: Partial<TrackForm> = {}): TrackForm => ({
    offsets: { '1': 5 },
    realOn: false,
    realLength: 100,
    altitudes: {},
    speedText: '',
    divergingText: '50',
    actuators: [{ ...loadedMotor }],
    ...changes,
  });
  const context = { id: 3, speed: { unit: 'KmH' as const, scale: 'N' }, diverging: true, sentUncommitted: new Set<number>() };
  const names = (f: TrackForm, c = context) => saveCommands(f, loaded, c).map((c) => c.command);

  it('sends only what changed, in order, and every motor committed', () => {
    expect(names(form())).toEqual(['configure_actuator']);
    const all = saveCommands(
      form({ offsets: { '1': 0 }, realOn: true, realLength: 120, altitudes: { '2': 10 }, speedText: '57,6', divergingText: '' }),
      loaded,
      context,
    );
    expect(all.map((c) => c.command)).toEqual([
      'update_track_offsets',
      'set_tracks_real_length',
      'set_track_altitudes',
      'set_track_speed_limit',
      'set_diverging_speed_limit',
      'configure_actuator',
    ]);
    // Offsets back to 0: an empty table.
    expect(all[0].args).toEqual({ id: 3, offsets: {} });
    expect(all[1].args).toEqual({ ids: [3], total: 120 });
    expect((all[3].args as { speed: number }).speed).toBeCloseTo(100, 6);
    expect(all[4].args).toEqual({ id: 3, speed: null });
    expect(all[5].args).toMatchObject({ id: 7, commit: true });
  });

  it('clears a real length that is switched off', () => {
    const withReal = { ...loaded, realLength: 150 };
    expect(saveCommands(form(), withReal, context)[0]).toEqual({ command: 'set_tracks_real_length', args: { ids: [3], total: null } });
  });

  it('leaves the diverging limit out on a piece without diverging paths', () => {
    expect(names(form({ divergingText: '' }), { ...context, diverging: false })).toEqual(['configure_actuator']);
  });

  it('puts back a motor sent for a test before committing it', () => {
    const tested = form({ actuators: [{ ...loadedMotor, addressText: '12', address: 12 }] });
    const commands = saveCommands(tested, loaded, { ...context, sentUncommitted: new Set([7]) });
    expect(commands.map((c) => [c.command, (c.args as { address: number }).address, (c.args as { commit: boolean }).commit])).toEqual([
      ['configure_actuator', 0, false],
      ['configure_actuator', 12, true],
    ]);
  });

  it('puts back only the motors sent', () => {
    expect(revertCommands(loaded, [7])).toEqual([{ command: 'configure_actuator', args: { id: 7, label: 'Motor 3/Motor', address: 0, kind: 'Binary', isInverted: false, mapping: {}, commit: false } }]);
    expect(revertCommands(loaded, [])).toEqual([]);
  });

  it('is dirty when a value or a motor differs from what was loaded or is stored', () => {
    const stored = { '7': motor() };
    expect(formDirty(form(), loaded, stored)).toBe(false);
    expect(formDirty(form({ speedText: '40' }), loaded, stored)).toBe(true);
    expect(formDirty(form({ offsets: { '1': 5, '2': 0 } }), loaded, stored)).toBe(false);
    // A tested address: the store holds it, the loaded copy does not.
    const tested = form({ actuators: [{ ...loadedMotor, addressText: '12', address: 12 }] });
    expect(formDirty(tested, loaded, { '7': motor({ address: 12 }) })).toBe(true);
  });
});

describe('several selected tracks', () => {
  const catalogue = {
    definitions: { '1': { track_type: 'Fixed', paths: [10] }, '2': { track_type: 'Turnout', paths: [10, 11] } },
    paths: { '1_10': turnout[0], '2_10': turnout[0], '2_11': turnout[1] },
  };
  it('sums usable and real lengths; a track without real length counts as drawn', () => {
    const tracks = {
      '1': { definition: 1, port_offsets: { '1': 4.2 } },
      '2': { definition: 1, port_offsets: {}, real_length: 300 },
    };
    expect(selectionLengths([1], tracks, catalogue)).toEqual({ usable: 100, real: null });
    expect(selectionLengths([1, 2], tracks, catalogue)).toEqual({ usable: 204.2, real: 400 });
  });
  it('offers nothing when a turnout is selected', () => {
    expect(selectionLengths([1, 3], { '1': { definition: 1 }, '3': { definition: 2 } }, catalogue)).toBeNull();
  });
});

describe('a motor waiting for its address', () => {
  it.each([
    ['no address yet', { address: 0 }, true],
    ['an address the user gave', { address: 12 }, false],
    ['an address stored without the chosen flag', { address: 12, address_chosen: true }, false],
    ['the address it was laid with', { address: 12, address_chosen: false }, true],
  ] as const)('%s', (_, changes, waits) => {
    expect(needsAddress(actuatorForm(motor(changes), []))).toBe(waits);
  });
});
