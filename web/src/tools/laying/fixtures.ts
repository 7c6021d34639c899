// A small catalogue and layout for the laying tool's tests (mm and degrees, as
// the catalogue has them).

import type { DefinitionPath, DefinitionPort, PortReference, TrackDefinition, TrackInstance, Vendor } from '../../bridge/types';
import type { CatalogueView } from '../../stores/catalogue';
import { pathKey } from '../../scene/trackInstances';

type Catalogue = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

interface PieceSpec {
  id: number;
  reference: string;
  label?: string;
  vendor?: Vendor;
  series?: string | null;
  scale?: TrackDefinition['scale'];
  type?: string;
  /** [id, x, y, rotation in degrees] */
  ports: [number, number, number, number][];
  /** [id, from, to, length] */
  paths: [number, number, number, number][];
}

export function catalogue(...specs: PieceSpec[]): Catalogue {
  const definitions: Record<string, TrackDefinition> = {};
  const paths: Record<string, DefinitionPath> = {};
  const ports: Record<string, DefinitionPort> = {};
  for (const s of specs) {
    definitions[s.id] = {
      id: s.id,
      vendor: s.vendor ?? 'Fleischmann',
      reference: s.reference,
      label: s.label ?? s.reference,
      track_type: s.type ?? 'Fixed',
      ports: s.ports.map((p) => p[0]),
      paths: s.paths.map((p) => p[0]),
      scale: s.scale === undefined ? 'N' : s.scale,
      series: s.series ?? null,
    };
    for (const [id, x, y, rotation] of s.ports) ports[id] = { id, label: `P${id}`, position: { x, y }, rotation };
    for (const [id, from_port, to_port, length] of s.paths) paths[pathKey(s.id, id)] = { id, from_port, to_port, length };
  }
  return { definitions, paths, ports };
}

const rad = Math.PI / 180;

/** A straight of `length` along +x: ports `a` (start) and `a + 1` (end). */
export const straightSpec = (id: number, reference: string, length: number, a: number, extra: Partial<PieceSpec> = {}): PieceSpec => ({
  id,
  reference,
  ports: [
    [a, 0, 0, 180],
    [a + 1, length, 0, 0],
  ],
  paths: [[a, a, a + 1, length]],
  ...extra,
});

/** A left-hand arc of `radius` over `angle` degrees from the origin heading +x. */
export const curveSpec = (id: number, reference: string, radius: number, angle: number, a: number, extra: Partial<PieceSpec> = {}): PieceSpec => ({
  id,
  reference,
  ports: [
    [a, 0, 0, 180],
    [a + 1, radius * Math.sin(angle * rad), radius * (1 - Math.cos(angle * rad)), angle],
  ],
  paths: [[a, a, a + 1, radius * angle * rad]],
  ...extra,
});

/** A left turnout: port a (toe), a + 1 straight exit, a + 2 diverging exit on a `radius` arc over `angle`. */
export const turnoutSpec = (id: number, reference: string, length: number, radius: number, angle: number, a: number, extra: Partial<PieceSpec> = {}): PieceSpec => ({
  id,
  reference,
  type: 'Turnout',
  ports: [
    [a, 0, 0, 180],
    [a + 1, length, 0, 0],
    [a + 2, radius * Math.sin(angle * rad), radius * (1 - Math.cos(angle * rad)), angle],
  ],
  paths: [
    [a, a, a + 1, length],
    [a + 1, a, a + 2, radius * angle * rad],
  ],
  ...extra,
});

export function track(id: number, defId: number, reference: string, x: number, y: number, rotation: number, extra: Partial<TrackInstance> = {}): TrackInstance {
  return { id, vendor: 'Fleischmann', reference, definition: defId, position: { x, y }, rotation, active_path_id: 0, ...extra } as TrackInstance;
}

export const tracksById = (...tracks: TrackInstance[]): Record<string, TrackInstance> => Object.fromEntries(tracks.map((t) => [String(t.id), t]));

export const link = (a: PortReference, b: PortReference): [PortReference, PortReference] => [a, b];
