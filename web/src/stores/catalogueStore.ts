// The object most views take as their "infra" argument: the track catalogue,
// read once per page load, with the actuators and connections of the mirror.

import { create } from 'zustand';

export interface CatalogueView {
  definitions: Record<string, unknown>;
  paths: Record<string, unknown>;
  ports: Record<string, unknown>;
  actuators: Record<string, unknown>;
  connections: unknown[];
}

export const useCatalogueStore = create<CatalogueView>(() => ({
  definitions: {},
  paths: {},
  ports: {},
  actuators: {},
  connections: [],
}));
