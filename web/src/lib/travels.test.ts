import { describe, expect, it } from 'vitest';
import {
  blockName,
  formDirty,
  hoverIds,
  initialForm,
  offeredBlocks,
  offeredTrains,
  queuedStatus,
  reservedBlockOf,
  sideText,
  trainName,
  travelTime,
  type FormMemory,
  type TravelRecord,
} from './travels';

// Shows which key was asked and with what, so the tests read the choice, not a table's wording.
const t = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key);

const trains = { '3': { id: 3, name: 'Rheingold', status: 'Stopped' }, '4': { id: 4, name: '', status: 'Stopped' }, '6': { id: 6, name: '', status: 'OffNetwork' } };
const locomotives = { '4': { name: 'Taurus' }, '9': { name: 'Mikado' } };
const blocks = {
  '7': { id: 7, name: 'Platform', reserved_by: 3 },
  '2': { id: 2, name: '', reserved_by: null },
  '5': { id: 5, name: 'Depot', reserved_by: null },
};

describe('names and sides', () => {
  it.each([
    { name: 'the train its own name', id: 3, expected: 'Rheingold' },
    { name: 'a train without a name: the locomotive of that id', id: 4, expected: 'Taurus' },
    { name: 'no train: a locomotive of that id', id: 9, expected: 'Mikado' },
    { name: 'neither: the default locomotive name', id: 12, expected: 'locomotive.default_name{"id":12}' },
  ])('$name', ({ id, expected }) => expect(trainName(id, trains, locomotives, t)).toBe(expected));

  it.each([
    { id: 7, expected: 'Platform' },
    { id: 2, expected: '#2' },
    { id: 40, expected: '#40' },
  ])('block $id is "$expected"', ({ id, expected }) => expect(blockName(id, blocks)).toBe(expected));

  it.each([
    { side: 'Start' as const, expected: 'travel.start' },
    { side: 'End' as const, expected: 'travel.end' },
    { side: null, expected: 'travel.any' },
  ])('side $side', ({ side, expected }) => expect(sideText(side, t)).toBe(expected));

  it('the block a train holds, or none', () => {
    expect(reservedBlockOf(3, blocks)).toBe(7);
    expect(reservedBlockOf(4, blocks)).toBeNull();
  });
});

describe('the status line of a waiting request', () => {
  const queued = { key: 'travel.status.queued', params: {} };
  const travel = { to: { block_id: 5, side: null } } as unknown as TravelRecord;
  it.each([
    { name: 'train already travelling: where to', status: queued, active: { '3': travel }, reserved: 7, expected: { key: 'travel.error.already_travelling_to', params: { target_block: 'Depot' } } },
    { name: 'train in no block', status: queued, active: {}, reserved: null, expected: { key: 'travel.error.loco_not_in_block' } },
    { name: 'waiting in its block: the status itself', status: queued, active: {}, reserved: 7, expected: queued },
    {
      name: 'any other status as it stands',
      status: { key: 'travel.error.path_blocked', params: { blocking_details: 'East' } },
      active: { '3': travel },
      reserved: null,
      expected: { key: 'travel.error.path_blocked', params: { blocking_details: 'East' } },
    },
    { name: 'no status', status: null, active: {}, reserved: null, expected: null },
  ])('$name', ({ status, active, reserved, expected }) => {
    expect(queuedStatus({ locomotive_id: 3, status }, active, reserved, blocks)).toEqual(expected);
  });
});

describe('times', () => {
  // Local times, so that the table holds in any time zone.
  const now = new Date(2026, 11, 19, 17, 30, 0);
  const at = (...parts: [number, number, number, number, number, number]) => new Date(...parts).toISOString();
  it.each([
    { name: 'today, English', text: at(2026, 11, 19, 9, 5, 7), language: 'en', expected: '09:05:07' },
    { name: 'today, French', text: at(2026, 11, 19, 9, 5, 7), language: 'fr', expected: '09:05:07' },
    { name: 'another day, English', text: at(2026, 11, 18, 23, 59, 1), language: 'en', expected: '12/18/2026 23:59:01' },
    { name: 'another day, French', text: at(2026, 0, 3, 8, 0, 0), language: 'fr', expected: '03/01/2026 08:00:00' },
    { name: 'missing', text: null, language: 'en', expected: null },
    { name: 'unreadable', text: 'yesterday', language: 'en', expected: null },
  ])('$name', ({ text, language, expected }) => expect(travelTime(text, now, language)).toBe(expected));
});

describe('the request form', () => {
  const offered = offeredTrains(trains, locomotives, t, 'en');
  const blockIds = Object.keys(blocks).map(Number);
  const memory = (changes: Partial<FormMemory>): FormMemory => ({ trainId: null, exitSide: 'Any', targetBlockId: null, targetSide: 'Any', ...changes });

  it('offers the trains on the network by name, and every block by name', () => {
    expect(offered).toEqual([
      { id: 3, name: 'Rheingold' },
      { id: 4, name: 'Taurus' },
    ]);
    expect(offeredBlocks(blocks, 'en').map((block) => block.name)).toEqual(['#2', 'Depot', 'Platform']);
  });

  it.each([
    { name: 'remembered train and block', memory: memory({ trainId: 4, targetBlockId: 5, exitSide: 'End' }), trains: offered, expected: { trainId: 4, exitSide: 'End', targetBlockId: 5, targetSide: 'Any' } },
    { name: 'remembered ones gone: the first train, the mirror\'s first block', memory: memory({ trainId: 6, targetBlockId: 40 }), trains: offered, expected: { trainId: 3, exitSide: 'Any', targetBlockId: 2, targetSide: 'Any' } },
    { name: 'nothing remembered', memory: memory({}), trains: offered, expected: { trainId: 3, exitSide: 'Any', targetBlockId: 2, targetSide: 'Any' } },
    { name: 'no train offered', memory: memory({ trainId: 3 }), trains: [], expected: { trainId: null, exitSide: 'Any', targetBlockId: 2, targetSide: 'Any' } },
  ])('first values: $name', ({ memory: remembered, trains: choices, expected }) => {
    expect(initialForm(remembered, choices, blockIds)).toEqual(expected);
  });

  it('no block gives no target', () => expect(initialForm(memory({ targetBlockId: 7 }), offered, []).targetBlockId).toBeNull());

  it.each([
    { field: 'trainId', value: 4, dirty: true },
    { field: 'exitSide', value: 'Start', dirty: true },
    { field: 'targetBlockId', value: 7, dirty: true },
    { field: 'targetSide', value: 'End', dirty: true },
    { field: 'targetSide', value: 'Any', dirty: false },
  ])('dirty when $field becomes $value: $dirty', ({ field, value, dirty }) => {
    const initial = initialForm(memory({}), offered, blockIds);
    expect(formDirty({ ...initial, [field]: value }, initial)).toBe(dirty);
  });

  it('hover ids of the three lists', () => {
    expect([hoverIds.queued(12), hoverIds.active(3), hoverIds.history(0)]).toEqual(['queued-12', 'active-3', 'history-0']);
  });
});
