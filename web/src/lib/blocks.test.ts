import { describe, expect, it } from 'vitest';
import {
  addressFields,
  blockDirty,
  defaultBlockName,
  endAllowed,
  generatedSensors,
  limitPosition,
  otherPort,
  parseField,
  sensorDirty,
  sensorHeader,
  shortAddress,
  shortestAcceptable,
  type LimitPath,
} from './blocks';

// Keys with their parameters, as the tables expect them.
const fakeT = (key: string, params?: Record<string, unknown>) => (params ? `${key}${JSON.stringify(params)}` : key);

describe('picking block ends', () => {
  it.each([
    { track: { id: 1, turnout: false, block: null }, redefining: null, allowed: true },
    { track: { id: 1, turnout: true, block: null }, redefining: null, allowed: false },
    { track: { id: 1, turnout: false, block: 4 }, redefining: null, allowed: false },
    { track: { id: 1, turnout: false, block: 4 }, redefining: 4, allowed: true },
    { track: { id: 1, turnout: false, block: 4 }, redefining: 5, allowed: false },
  ])('$track on redefining $redefining', ({ track, redefining, allowed }) => {
    expect(endAllowed(track, redefining)).toBe(allowed);
  });

  const lengths: Record<number, number> = { 1: 100, 2: 100, 3: 100, 4: 10, 5: 10, 6: 10, 7: 10 };
  const blockOf = (track: number) => (track === 2 ? 9 : null);
  const length = (track: number) => lengths[track];
  const way = (port: number, pairs: [number, number][]) => ({ port: { track: 3, port }, pairs });

  it('takes the shortest way by summed piece length, not by count', () => {
    const short = way(30, [[4, 0], [5, 0], [6, 0], [7, 0]]);
    expect(shortestAcceptable([way(31, [[1, 0], [3, 0]]), short], blockOf, null, length)).toBe(short);
  });

  it('refuses a way through another block and takes a longer free one', () => {
    const free = way(31, [[1, 0], [3, 0], [3, 0]]);
    expect(shortestAcceptable([way(30, [[2, 0]]), free, null], blockOf, null, length)).toBe(free);
    expect(shortestAcceptable([way(30, [[2, 0]])], blockOf, 9, length)?.port.port).toBe(30);
    expect(shortestAcceptable([way(30, [[2, 0]]), null], blockOf, null, length)).toBeNull();
  });

  it('ends the block at the clicked track\'s other port', () => {
    expect(otherPort([30, 31], 30)).toBe(31);
    expect(otherPort([30], 30)).toBeNull();
  });

  it('names a new block with the last four digits of the clock', () => {
    expect(defaultBlockName(fakeT, 1_734_567_891_234)).toBe('block.new_block_default_name 1234');
    expect(defaultBlockName(fakeT, 42)).toBe('block.new_block_default_name 42');
  });
});

describe('limits and generated sensors', () => {
  const path = (track: number, length: number, offsets: Record<string, number> = {}): LimitPath => ({ track, pathId: 100 + track, fromPort: 1, toPort: 2, length, offsets });
  const paths: Record<number, LimitPath> = { 1: path(1, 60), 2: path(2, 15), 3: path(3, 100, { '1': 20, '2': 30 }), 4: path(4, 5) };
  const pathOf = (track: number) => paths[track] ?? null;
  const span = (kind: 'continuous' | 'points', from: [number, number], to: [number, number]) =>
    generatedSensors(kind, { track: from[0], port: from[1] }, { track: to[0], port: to[1] }, pathOf).map((s) => [s.from.track_id, s.from.abscissa, s.to.track_id, s.to.abscissa, s.end]);

  it('places a limit at the start of the usable range at the from-port, else at its end', () => {
    expect(limitPosition({ track: 3, port: 1 }, paths[3])).toEqual({ track_id: 3, path_id: 103, abscissa: 20 });
    expect(limitPosition({ track: 3, port: 2 }, paths[3])).toEqual({ track_id: 3, path_id: 103, abscissa: 70 });
  });

  it.each([
    { name: '60 mm single track: two 10 mm sensors', from: [1, 1], to: [1, 2], expected: [[1, 0, 1, 10, 'start'], [1, 50, 1, 60, 'end']] },
    { name: '15 mm single track: two 7.5 mm sensors', from: [2, 1], to: [2, 2], expected: [[2, 0, 2, 7.5, 'start'], [2, 7.5, 2, 15, 'end']] },
    { name: 'reversed limits point inward', from: [1, 2], to: [1, 1], expected: [[1, 60, 1, 50, 'start'], [1, 10, 1, 0, 'end']] },
    { name: 'a trimmed track measures on its usable range', from: [3, 1], to: [3, 2], expected: [[3, 20, 3, 30, 'start'], [3, 60, 3, 70, 'end']] },
    { name: 'a 5 mm end of a longer block is covered whole', from: [4, 1], to: [1, 2], expected: [[4, 0, 4, 5, 'start'], [1, 50, 1, 60, 'end']] },
  ] as { name: string; from: [number, number]; to: [number, number]; expected: unknown[] }[])('points: $name', ({ from, to, expected }) => {
    expect(span('points', from, to)).toEqual(expected);
  });

  it('continuous: one sensor from the start limit to the end limit; none without paths', () => {
    expect(span('continuous', [3, 1], [1, 2])).toEqual([[3, 20, 1, 60, 'start']]);
    expect(generatedSensors('none', { track: 1, port: 1 }, { track: 1, port: 2 }, pathOf)).toEqual([]);
    expect(generatedSensors('points', { track: 9, port: 1 }, { track: 1, port: 2 }, pathOf)).toEqual([]);
  });
});

describe('sensor addresses', () => {
  it.each([
    { bus: 'Zeno', fields: [['node', 0, 255], ['pin', 0, 255]] },
    { bus: 'RBus', fields: [['address', 1, 20], ['input', 1, 8]] },
    { bus: 'S88', fields: [['module', 1, 32], ['port', 1, 16]] },
    { bus: 'RS', fields: [['module', 1, 128], ['input', 1, 8]] },
  ] as const)('the $bus fields', ({ bus, fields }) => {
    expect(addressFields(bus).map((f) => [f.name, f.min, f.max])).toEqual(fields);
  });

  it.each([
    { text: '32', expected: 32 },
    { text: '33', expected: null },
    { text: '0', expected: null },
    { text: '1.5', expected: null },
    { text: '', expected: null },
  ])('an S88 module "$text"', ({ text, expected }) => {
    expect(parseField(text, addressFields('S88')[0])).toBe(expected);
  });

  it.each([
    { address: { type: 'Zeno', node: 3, pin: 7 }, text: 'ZENO 3.7' },
    { address: { type: 'RBus', address: 2, input: 8 }, text: 'R-Bus 2.8' },
    { address: { type: 'S88', module: 1, port: 16 }, text: 'S88 1.16' },
    { address: { type: 'RS', module: 128, input: 1 }, text: 'RS 128.1' },
  ] as const)('short form $text', ({ address, text }) => {
    expect(shortAddress(address)).toBe(text);
  });
});

describe('dirty marks and headers', () => {
  const from = { track: 1, port: 1 };
  const to = { track: 2, port: 2 };
  it.each([
    { form: { name: 'A', speedText: '', pending: null }, dirty: false },
    { form: { name: 'B', speedText: '', pending: null }, dirty: true },
    { form: { name: 'A', speedText: ' 40', pending: null }, dirty: true },
    { form: { name: 'A', speedText: '', pending: { from, to } }, dirty: false },
    { form: { name: 'A', speedText: '', pending: { from: to, to: from } }, dirty: true },
  ])('block $form', ({ form, dirty }) => {
    expect(blockDirty(form, { name: 'A', speedText: '', from, to })).toBe(dirty);
  });

  it('compares a new sensor with ZENO 0.0', () => {
    const base = { inverted: false, blockId: null, pending: null };
    expect(sensorDirty({ ...base, address: { type: 'Zeno', node: 0, pin: 0 } }, null)).toBe(false);
    expect(sensorDirty({ ...base, address: { type: 'Zeno', node: 0, pin: 1 } }, null)).toBe(true);
    const stored = { address: { type: 'S88', module: 1, port: 2 } as const, inverted: false, blockId: 3 };
    expect(sensorDirty({ ...base, address: stored.address, blockId: 3 }, stored)).toBe(false);
    expect(sensorDirty({ ...base, address: stored.address, blockId: null }, stored)).toBe(true);
    expect(sensorDirty({ ...base, address: stored.address, blockId: 3, inverted: true }, stored)).toBe(true);
  });

  it.each([
    { input: { id: null, creating: true, redefining: false, pending: false, address: null }, header: ['sensor.create_sensor_title', 'common.creation'] },
    { input: { id: null, creating: true, redefining: false, pending: true, address: null }, header: ['sensor.new_sensor', 'common.creation'] },
    { input: { id: 4, creating: true, redefining: true, pending: false, address: null }, header: ['sensor.title{"id":4}', 'sensor.redefining'] },
    { input: { id: 4, creating: false, redefining: false, pending: true, address: null }, header: ['sensor.title{"id":4}', 'sensor.new_coverage'] },
    { input: { id: 4, creating: false, redefining: false, pending: false, address: { type: 'S88', module: 1, port: 2 } }, header: ['sensor.title{"id":4}', 'S88 1.2'] },
    { input: { id: 4, creating: false, redefining: false, pending: false, address: null }, header: ['sensor.title{"id":4}', 'sensor.label'] },
  ] as const)('sensor header $header', ({ input, header }) => {
    const { title, subtitle } = sensorHeader(input, fakeT);
    expect([title, subtitle]).toEqual(header);
  });
});
