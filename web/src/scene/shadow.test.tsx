// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { projectStore } from '../stores/projectStore';
import { keptLayoutBounds } from './bounds';
import { definition, path, port, portsById } from './geometry/fixtures';
import { railsCastShadows, shadowSetup, type ShadowSetup } from './geometry/overlays';
import { useShadowSetup, useShadowSetupOf } from './shadow';
import { LARGE_STEP } from './useVisibleTracks';

const track = (id: number, x: number, extra: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: 5, position: { x, y: 0 }, rotation: 0, active_path_id: 1, ...extra }) as TrackInstance;

const catalogue = {
  definitions: { 5: definition(5, 'S100', [1, 2], [1]) },
  paths: { '5_1': path(1, 1, 2, 100) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
};

const seen: ShadowSetup[] = [];

/** Stands for the light: it renders once per setup it is given. */
function Light() {
  seen.push(useShadowSetup());
  return null;
}

/** The setup a fresh build gives for the tracks in the store. */
function fresh(): ShadowSetup {
  const box = keptLayoutBounds()(projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>, { ...catalogue });
  return shadowSetup(box ? [box.min, box.max] : []);
}

afterEach(cleanup);

describe('the shadow box of the view', () => {
  it('renders the light again only when a push moves the box', () => {
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: catalogue.definitions },
      { path: 'infra.paths', value: catalogue.paths },
      { path: 'infra.ports', value: catalogue.ports },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100), 3: track(3, 200) } },
    ]);
    render(<Light />);
    seen.length = 0;

    // The middle track's record pushed again with another reference, and slid along inside the box: the box is where it was.
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 100, { reference: 'T' })));
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 150)));
    expect(seen).toHaveLength(0);

    // The last one raised at its far end: the box grows, and the light follows.
    act(() => projectStore.applyUpdate('infra.tracks.entities.3', track(3, 200, { port_altitudes: { 2: 30 } })));
    expect(seen).toHaveLength(1);
    expect(seen[0]).toEqual(fresh());
    expect(seen[0].centre.z).toBeGreaterThan(0);
  });

  it("renders what picks whether rails cast only when that changes, and picks it as from a fresh box", () => {
    projectStore.applyUpdates([
      { path: 'infra.definitions', value: catalogue.definitions },
      { path: 'infra.paths', value: catalogue.paths },
      { path: 'infra.ports', value: catalogue.ports },
      { path: 'infra.tracks.entities', value: { 1: track(1, 0), 2: track(2, 100) } },
    ]);
    const cast: boolean[] = [];
    function Rails() {
      cast.push(useShadowSetupOf(railsCastShadows));
      return null;
    }
    render(<Rails />);
    expect(cast).toEqual([railsCastShadows(fresh())]);
    expect(cast[0]).toBe(true);
    // The box grows (a raised end), yet its map is still fine enough: no render.
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', track(2, 100, { port_altitudes: { 2: 30 } })));
    expect(cast).toHaveLength(1);
    expect(railsCastShadows(fresh())).toBe(true);
    // A track far off stretches the map past what shows a rail's shadow.
    act(() => projectStore.applyUpdate('infra.tracks.entities.3', track(3, 200_000)));
    expect(cast).toEqual([true, false]);
    expect(railsCastShadows(fresh())).toBe(false);
  });

  it("takes hundreds of tracks raised at once in the surface's stage, not in the push's task", () => {
    vi.useFakeTimers();
    try {
      const row = (z: number) => Object.fromEntries(Array.from({ length: 2 * LARGE_STEP }, (_, k) => [String(k + 1), track(k + 1, 100 * k, z ? { port_altitudes: { 1: z, 2: z } } : {})]));
      projectStore.applyUpdates([
        { path: 'infra.definitions', value: catalogue.definitions },
        { path: 'infra.paths', value: catalogue.paths },
        { path: 'infra.ports', value: catalogue.ports },
        { path: 'infra.tracks.entities', value: row(0) },
      ]);
      act(() => vi.runAllTimers());
      render(<Light />);
      const flat = seen[seen.length - 1];
      expect(flat).toEqual(fresh());
      seen.length = 0;
      const raised = row(40);
      act(() => projectStore.applyUpdates(Object.values(raised).slice(0, LARGE_STEP).map((t) => ({ path: `infra.tracks.entities.${t.id}`, value: t }))));
      expect(seen.every((setup) => setup === flat)).toBe(true);
      act(() => vi.runAllTimers());
      expect(seen[seen.length - 1]).not.toBe(flat);
      expect(seen[seen.length - 1]).toEqual(fresh());
    } finally {
      vi.useRealTimers();
    }
  });
});
