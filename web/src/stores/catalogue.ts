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

const EMPTY = {};
let last: CatalogueView | null = null;

/** The same object for as long as none of its five parts changes, so a selector may return it. */
export function catalogueView(state: MirrorState): CatalogueView {
  const infra = state.infra;
  const definitions = (infra.definitions ?? EMPTY) as CatalogueView['definitions'];
  const paths = (infra.paths ?? EMPTY) as CatalogueView['paths'];
  const ports = (infra.ports ?? EMPTY) as CatalogueView['ports'];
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
