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
