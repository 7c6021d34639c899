// The address a new sensor starts with: the bus of the newest sensor, with the
// last values the user typed for that bus.

import { readClampedInteger, writeStorage } from './storage';

import type { SensorAddress } from '../bridge/types';

export type { SensorAddress } from '../bridge/types';

export type SensorBus = SensorAddress['type'];

export interface AddressField {
  name: string;
  min: number;
  max: number;
  storageKey: string;
}

export const SENSOR_BUS_FIELDS: Record<SensorBus, [AddressField, AddressField]> = {
  Zeno: [
    { name: 'node', min: 0, max: 255, storageKey: 'last_zeno_node' },
    { name: 'pin', min: 0, max: 255, storageKey: 'last_zeno_pin' },
  ],
  RBus: [
    { name: 'address', min: 1, max: 20, storageKey: 'last_rbus_address' },
    { name: 'input', min: 1, max: 8, storageKey: 'last_rbus_input' },
  ],
  S88: [
    { name: 'module', min: 1, max: 32, storageKey: 'last_s88_module' },
    { name: 'port', min: 1, max: 16, storageKey: 'last_s88_port' },
  ],
  RS: [
    { name: 'module', min: 1, max: 128, storageKey: 'last_rs_module' },
    { name: 'input', min: 1, max: 8, storageKey: 'last_rs_input' },
  ],
};

function isBus(value: unknown): value is SensorBus {
  return typeof value === 'string' && Object.hasOwn(SENSOR_BUS_FIELDS, value);
}

export function lastAddressOnBus(bus: SensorBus): SensorAddress {
  const [first, second] = SENSOR_BUS_FIELDS[bus];
  return {
    type: bus,
    [first.name]: readClampedInteger(first.storageKey, first.min, first.max),
    [second.name]: readClampedInteger(second.storageKey, second.min, second.max),
  } as SensorAddress;
}

/** Remembers what the user typed, for the next sensor on the same bus. */
export function rememberAddress(address: SensorAddress): void {
  const values = address as unknown as Record<string, number>;
  for (const field of SENSOR_BUS_FIELDS[address.type]) {
    writeStorage(field.storageKey, String(values[field.name]));
  }
}

export function defaultSensorAddress(sensors: Record<string, unknown>): SensorAddress | null {
  let newest: { id: number; address?: { type?: unknown } } | null = null;
  for (const sensor of Object.values(sensors)) {
    const candidate = sensor as { id: number; address?: { type?: unknown } };
    if (typeof candidate?.id === 'number' && (newest === null || candidate.id > newest.id)) newest = candidate;
  }
  const bus = newest?.address?.type;
  return isBus(bus) ? lastAddressOnBus(bus) : null;
}
