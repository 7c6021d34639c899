import { describe, expect, it } from 'vitest';
import { catalogueShapes, catalogueView } from './catalogue';
import { createProjectStore } from './projectStore';

describe("the catalogue's shaping parts", () => {
  const filled = () => {
    const project = createProjectStore();
    project.applyUpdates([
      { path: 'infra.definitions', value: { 1: { id: 1, ports: [1, 2], paths: [1] } } },
      { path: 'infra.paths', value: { '1_1': { id: 1, from_port: 1, to_port: 2 } } },
      { path: 'infra.ports', value: { 1: { id: 1 }, 2: { id: 2 } } },
    ]);
    return project;
  };
  it.each([
    ['a motor', 'infra.actuators.entities.3', { id: 3 }, true],
    ['the joints', 'infra.connections', [[{ track: 1, port: 1 }, { track: 2, port: 2 }]], true],
    ['a track', 'infra.tracks.entities.1', { id: 1 }, true],
    ['the pieces', 'infra.definitions', { 1: { id: 1, ports: [1, 2], paths: [1] }, 2: { id: 2, ports: [1], paths: [] } }, false],
    ['the paths', 'infra.paths', {}, false],
    ['the ports', 'infra.ports', { 1: { id: 1 } }, false],
  ])('after a push of %s (%s): kept unless it shapes the tracks, and holding what the whole view holds', (_, path, value, kept) => {
    const project = filled();
    const before = catalogueShapes(project.store.getState());
    project.applyUpdate(path, value);
    const state = project.store.getState();
    const after = catalogueShapes(state);
    expect(after === before).toBe(kept);
    const { definitions, paths, ports } = catalogueView(state);
    expect(after).toEqual({ definitions, paths, ports });
    expect(after.definitions).toBe(definitions);
    expect(after.ports).toBe(ports);
  });
});
