import { describe, expect, it } from 'vitest';
import type { AutoSpeed, TrainView } from '../bridge/types';
import { autoSpeedNote, blockState, reservedForName, sensorBlockLabel, trainSummary, trainTitle, turnoutPathLabel } from './sidebarText';

// Shows which key was asked and with what, so the tests read the choice, not a table's wording.
const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key);

const locomotives = { '3': { name: 'Crocodile' }, '5': { name: '' } };
const blocks = { '2': { name: 'Platform' }, '4': { name: '' } };

describe('train summary', () => {
  const loco = (id: number) => ({ type: 'Locomotive' as const, id, reversed: false });
  const wagon = { type: 'Wagon' as const, representation: { type: 'Default' as const, color: '#fff' }, length_mm: 100, triggers_sensors: false };
  const train = (composition: TrainView['composition'], status: TrainView['status'] = 'Stopped') => ({ composition, length_mm: 412.4, status });

  it.each([
    { name: 'names joined, wagons counted, length in mm', train: train([loco(3), wagon, loco(9), wagon]), unit: 'Mm', expected: 'Crocodile + #9 · train.composition.summary{"count":2,"length":"412 mm"}' },
    { name: 'a locomotive without a name shows its id', train: train([loco(5)]), unit: 'Mm', expected: '#5 · train.composition.summary{"count":0,"length":"412 mm"}' },
    { name: 'length in inches', train: train([loco(3)]), unit: 'Inch', expected: 'Crocodile · train.composition.summary{"count":0,"length":"16.2 in"}' },
    { name: 'no locomotive: the composition alone', train: train([wagon]), unit: 'Mm', expected: 'train.composition.summary{"count":1,"length":"412 mm"}' },
    { name: 'off the network', train: train([loco(3)], 'OffNetwork'), unit: 'Mm', expected: 'train.off_network' },
  ])('$name', ({ train: record, unit, expected }) => {
    expect(trainSummary(record, locomotives, { unit: unit as 'Mm' | 'Inch' }, t, 'en')).toBe(expected);
  });
});

describe('automatic-speed note', () => {
  const limit = (type: 'Track' | 'Block' | 'Diverging' | 'DivergingTrack', id: number, ahead: boolean): AutoSpeed => ({
    speed: 40,
    cruise: 120,
    cause: { type: 'Limit', source: { type, id }, ahead },
  });
  const N = { scale: 'N', unit: 'Mm' as const, speed_unit: 'Percent' };

  it.each([
    { name: 'a named block ahead', speed: limit('Block', 2, true), key: 'explain_limit_block_ahead', unitName: 'Platform', place: { type: 'block', id: 2 } },
    { name: 'an unnamed block under the train', speed: limit('Block', 4, false), key: 'explain_limit_block_under', unitName: '#4', place: { type: 'block', id: 4 } },
    { name: 'an unknown block', speed: limit('Block', 8, true), key: 'explain_limit_block_ahead', unitName: '#8', place: { type: 'block', id: 8 } },
    { name: 'a track', speed: limit('Track', 7, false), key: 'explain_limit_track_under', unitName: 'T:7', place: { type: 'track', id: 7 } },
    { name: 'a diverging turnout', speed: limit('Diverging', 7, true), key: 'explain_limit_diverging_ahead', unitName: 'T:7', place: { type: 'track', id: 7 } },
    { name: "a turnout's own diverging limit", speed: limit('DivergingTrack', 7, false), key: 'explain_limit_divergingtrack_under', unitName: 'T:7', place: { type: 'track', id: 7 } },
  ])('$name', ({ speed, key, unitName, place }) => {
    const note = autoSpeedNote(speed, N, blocks)!;
    expect(note.key).toBe(`train.auto_speed.${key}`);
    // 40 and 120 mm/s at N scale (× 160 × 0.0036 km/h): 23.04 and 69.12, rounded.
    expect(note.values).toEqual({ speed: 23, asked: 69, unit: 'km/h', name: unitName });
    expect(note.place).toEqual(place);
  });

  it('asks in mph for an inch project and is absent without a limit', () => {
    expect(autoSpeedNote(limit('Track', 1, true), { scale: 'HO', unit: 'Inch', speed_unit: 'Percent' }, {})!.values.unit).toBe('mph');
    for (const cause of [{ type: 'Project' }, { type: 'Train' }, { type: 'Locomotive', id: 3 }] as const) {
      expect(autoSpeedNote({ speed: 1, cruise: 1, cause }, N, blocks)).toBeNull();
    }
    expect(autoSpeedNote(undefined, N, blocks)).toBeNull();
  });
});

describe('blocks and sensors', () => {
  it.each([
    { occupied: true, reserved_by: 1, expected: 'occupied' },
    { occupied: false, reserved_by: 0, expected: 'reserved' },
    { occupied: false, reserved_by: null, expected: 'free' },
    { occupied: false, reserved_by: undefined, expected: 'free' },
  ])('occupied $occupied, reserved by $reserved_by: $expected', ({ occupied, reserved_by, expected }) => {
    expect(blockState({ occupied, reserved_by })).toBe(expected);
  });

  it.each([
    { id: 1, trains: { '1': { name: 'Express' } }, expected: 'Express' },
    { id: 3, trains: { '3': { name: '' } }, expected: 'Crocodile' },
    { id: 7, trains: {}, expected: 'Loco #7' },
  ])('reserved for #$id: $expected', ({ id, trains, expected }) => {
    expect(reservedForName(id, trains, locomotives)).toBe(expected);
  });

  it.each([
    { block_id: 2, expected: 'Platform' },
    { block_id: 4, expected: 'block.default_name{"id":4}' },
    { block_id: 9, expected: '#9' },
    { block_id: null, expected: 'sensor.unassigned' },
    { block_id: undefined, expected: 'sensor.unassigned' },
  ])("sensor in block $block_id: $expected", ({ block_id, expected }) => {
    expect(sensorBlockLabel({ block_id }, blocks, t)).toBe(expected);
  });
});

describe('card titles and badges', () => {
  it('an unnamed train is titled by its id, a named one by its name', () => {
    expect(trainTitle({ id: 4, name: '' }, t)).toBe('train.title_default{"id":4}');
    expect(trainTitle({ id: 4, name: 'Mistral' }, t)).toBe('Mistral');
  });

  // Catalogue path ids are 53-bit hashes: the badge numbers the piece's paths instead.
  const turnout = { paths: [4229296850446196, 1337475590223107] };
  it.each([
    { name: 'the first path of the piece', definition: turnout, path: 4229296850446196, expected: '1' },
    { name: 'the second, in the piece order', definition: turnout, path: 1337475590223107, expected: '2' },
    { name: 'a path the piece does not list', definition: turnout, path: 77, expected: '#77' },
    { name: 'no definition yet', definition: undefined, path: 77, expected: '#77' },
  ])('turnout path: $name', ({ definition, path, expected }) => {
    expect(turnoutPathLabel(definition, path)).toBe(expected);
  });
});
