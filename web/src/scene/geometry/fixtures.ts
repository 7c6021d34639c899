// Small catalogue pieces for the geometry tests (mm and degrees, as the catalogue has them).

import type { DefinitionPath, DefinitionPort, TrackDefinition, TrackInstance } from '../../bridge/types';
import { trackShape, type TrackShape } from './track';

export const port = (id: number, x: number, y: number, rotation: number): DefinitionPort => ({
  id,
  label: `P${id}`,
  position: { x, y },
  rotation,
});

export const path = (id: number, from_port: number, to_port: number, length: number): DefinitionPath => ({
  id,
  from_port,
  to_port,
  length,
});

/** A fixed N-scale generic piece listing its port and path ids. */
export const definition = (id: number, reference: string, ports: number[], paths: number[]): TrackDefinition => ({
  id,
  vendor: 'Generic',
  reference,
  label: reference,
  track_type: 'Fixed',
  ports,
  paths,
  scale: 'N',
  series: null,
});

export const portsById = (...ports: DefinitionPort[]): Record<string, DefinitionPort> =>
  Object.fromEntries(ports.map((p) => [String(p.id), p]));

/** A straight of `length` mm along +x from the origin: port 1 at the start, port 2 at the end. */
export const straight = (length: number) => ({
  ports: portsById(port(1, 0, 0, 180), port(2, length, 0, 0)),
  path: path(1, 1, 2, length),
});

/** A left-hand quarter circle of radius r mm from the origin heading +x. */
export const quarter = (r: number) => ({
  ports: portsById(port(1, 0, 0, 180), port(2, r, r, 90)),
  path: path(1, 1, 2, (Math.PI * r) / 2),
});

export function shapeOf(fields: Partial<TrackInstance> = {}): TrackShape {
  return trackShape({
    id: 1,
    vendor: 'Generic',
    reference: 'X',
    position: { x: 0, y: 0 },
    rotation: 0,
    active_path_id: 1,
    ...fields,
  } as TrackInstance);
}

/**
 * A quarter circle of 300 mm in N (definition 5) and in HO (6), and the ways
 * a track of it can be laid: plain, raised, ramped, trimmed, elsewhere and
 * turned, in the other scale, raised there too. For checking that what the
 * tracks of one piece share never leaks from one way of laying it to another.
 */
export const sharedPiece = {
  infra: {
    definitions: { 5: definition(5, 'R1', [1, 2], [1]), 6: { ...definition(6, 'R1H', [1, 2], [1]), scale: 'HO' as const } },
    paths: { '5_1': quarter(300).path, '6_1': quarter(300).path },
    ports: quarter(300).ports,
  },
  tracks: (
    [
      {},
      { port_altitudes: { 1: 40, 2: 40 } },
      { port_altitudes: { 2: 25 } },
      { port_offsets: { 1: 30 } },
      { position: { x: 500, y: -200 }, rotation: 33 },
      { definition: 6, reference: 'R1H' },
      { definition: 6, reference: 'R1H', port_altitudes: { 1: 40, 2: 40 } },
    ] as Partial<TrackInstance>[]
  ).map(
    (fields, i) =>
      ({ id: i + 1, vendor: 'Generic', reference: 'R1', definition: 5, position: { x: 0, y: 0 }, rotation: 0, active_path_id: 1, ...fields }) as TrackInstance,
  ),
};
