import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { defaultSensorAddress, rememberAddress } from './sensorAddress';
import { olderKey, readBoolean, readClampedInteger, readJson, readStorage, writeJson, writeStorage } from './storage';

class MemoryStorage {
  private readonly items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
}

class RefusingStorage extends MemoryStorage {
  override getItem(): string | null {
    throw new Error('SecurityError');
  }
  override setItem(): void {
    throw new Error('QuotaExceededError');
  }
}

let memory: MemoryStorage;
const install = (storage: MemoryStorage) => Object.defineProperty(globalThis, 'localStorage', { value: storage, configurable: true });

beforeEach(() => {
  memory = new MemoryStorage();
  install(memory);
});

afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe('local storage helper', () => {
  it('reads the older name only when asked and only when the current key is absent', () => {
    memory.setItem('kestrelmont-label-options', '{"old":true}');
    expect(readStorage('ferrovanta-label-options')).toBeNull();
    expect(readStorage('ferrovanta-label-options', { older: true })).toBe('{"old":true}');
    memory.setItem('ferrovanta-label-options', '{"new":true}');
    expect(readJson('ferrovanta-label-options', {}, { older: true })).toEqual({ new: true });
  });

  it.each([
    ['ferrovanta-sensor-gen-type', 'kestrelmont-sensor-gen-type'],
    ['ferrovanta_other', null],
    ['last_zeno_node', null],
  ])('names the older key of %s', (key, older) => {
    expect(olderKey(key)).toBe(older);
  });

  it('falls back on unreadable values and ignores refused access', () => {
    memory.setItem('ferrovanta-x', '{broken');
    expect(readJson('ferrovanta-x', { fallback: 1 })).toEqual({ fallback: 1 });
    expect(readBoolean('ferrovanta-x', true)).toBe(true);
    install(new RefusingStorage());
    expect(readStorage('ferrovanta-x', { older: true })).toBeNull();
    expect(() => writeStorage('ferrovanta-x', '1')).not.toThrow();
    expect(() => writeJson('ferrovanta-x', { a: 1 })).not.toThrow();
    delete (globalThis as { localStorage?: unknown }).localStorage;
    expect(readJson('ferrovanta-x', 'default')).toBe('default');
  });

  it.each<[string | null, number]>([
    [null, 1],
    ['', 1],
    ['abc', 1],
    ['7', 7],
    ['0', 1],
    ['99', 32],
    ['3.6', 4],
  ])('reads %s within 1..32 as %d', (stored, expected) => {
    if (stored !== null) memory.setItem('last_s88_module', stored);
    expect(readClampedInteger('last_s88_module', 1, 32)).toBe(expected);
  });
});

describe('default sensor address', () => {
  it.each<[string, Record<string, string>, unknown]>([
    ['Zeno', { last_zeno_node: '12', last_zeno_pin: '300' }, { type: 'Zeno', node: 12, pin: 255 }],
    ['RBus', {}, { type: 'RBus', address: 1, input: 1 }],
    ['S88', { last_s88_module: '5', last_s88_port: 'x' }, { type: 'S88', module: 5, port: 1 }],
    ['RS', { last_rs_module: '200', last_rs_input: '0' }, { type: 'RS', module: 128, input: 1 }],
    ['Other', {}, null],
  ])('on bus %s uses the last typed values, clamped', (bus, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) memory.setItem(key, value);
    const sensors = {
      '2': { id: 2, address: { type: 'Zeno', node: 0, pin: 0 } },
      '10': { id: 10, address: { type: bus } },
      '9': { id: 9, address: { type: 'RS' } },
    };
    expect(defaultSensorAddress(sensors)).toEqual(expected);
  });

  it('is null without sensors, and remembers typed values per bus', () => {
    expect(defaultSensorAddress({})).toBeNull();
    rememberAddress({ type: 'RBus', address: 4, input: 6 });
    expect(defaultSensorAddress({ '1': { id: 1, address: { type: 'RBus' } } })).toEqual({
      type: 'RBus',
      address: 4,
      input: 6,
    });
  });
});
