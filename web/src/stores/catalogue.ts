// The object most views take as their "infra" argument: the track catalogue
// (read once per page load into the mirror) with the mirror's actuators and
// connections. It is derived from the mirror, so the catalogue is held once.

import type { DefinitionPath, DefinitionPort, PortReference, TrackDefinition } from '../bridge/types';
import { useProjectStore, type MirrorState } from './projectStore';

export interface CatalogueView {
  definitions: Record<string, TrackDefinition>;
  paths: Record<string, DefinitionPath>;
  ports: Record<string, DefinitionPort>;
  actuators: Record<string, unknown>;
  connections: [PortReference, PortReference][];
}

const NO_DEFINITIONS: Record<string, TrackDefinition> = {};
const NO_PATHS: Record<string, DefinitionPath> = {};
const NO_PORTS: Record<string, DefinitionPort> = {};
let last: CatalogueView | null = null;

/** The same object for as long as none of its five parts changes, so a selector may return it. */
export function catalogueView(state: MirrorState): CatalogueView {
  const infra = state.infra;
  const definitions = infra.definitions ?? NO_DEFINITIONS;
  const paths = infra.paths ?? NO_PATHS;
  const ports = infra.ports ?? NO_PORTS;
  const actuators = infra.actuators.entities;
  const connections = infra.connections as CatalogueView['connections'];
  if (
    last === null ||
    last.definitions !== definitions ||
    last.paths !== paths ||
    last.ports !== ports ||
    last.actuators !== actuators ||
    last.connections !== connections
  ) {
    last = { definitions, paths, ports, actuators, connections };
  }
  return last;
}

export function useCatalogueView(): CatalogueView {
  return useProjectStore(catalogueView);
}

/** The parts of the catalogue that shape the tracks: what draws a track needs no motor and no joint. */
export type CatalogueShapes = Pick<CatalogueView, 'definitions' | 'paths' | 'ports'>;

let lastShapes: CatalogueShapes | null = null;

/** The same object for as long as the pieces, their paths and ports are the same: a push of a motor or a joint keeps it. */
export function catalogueShapes(state: MirrorState): CatalogueShapes {
  const view = catalogueView(state);
  if (lastShapes === null || lastShapes.definitions !== view.definitions || lastShapes.paths !== view.paths || lastShapes.ports !== view.ports) {
    lastShapes = { definitions: view.definitions, paths: view.paths, ports: view.ports };
  }
  return lastShapes;
}

/** `catalogueShapes` of the mirror: the views that draw tracks render again for a new piece, not for a motor or a joint. */
export function useCatalogueShapes(): CatalogueShapes {
  return useProjectStore(catalogueShapes);
}
