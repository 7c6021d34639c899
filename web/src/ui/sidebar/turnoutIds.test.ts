import { describe, expect, it } from 'vitest';
import type { TrackDefinition, TrackInstance } from '../../bridge/types';
import type { PathUpdate } from '../../stores/paths';
import { projectStore } from '../../stores/projectStore';
import { TurnoutIds } from './turnoutIds';

const definitions = {
  '1': { id: 1, track_type: 'Fixed' },
  '2': { id: 2, track_type: 'Turnout' },
} as unknown as Record<string, TrackDefinition>;

/** The text the plain way: every track looked at, in the map's order. */
const plain = (tracks: Record<string, TrackInstance>, catalogue: Record<string, TrackDefinition>) =>
  Object.values(tracks)
    .filter((track) => catalogue[String((track as { definition?: number }).definition)]?.track_type === 'Turnout')
    .map((track) => track.id)
    .join(',');

/** A seeded generator, so a failure can be replayed. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('the turnout list', () => {
  const IDS = 40;
  const pick = (rng: () => number, n: number) => 1 + Math.floor(rng() * n);
  // A track raised, switched, swapped for another piece, under another id, or gone.
  const record = (rng: () => number, id: number) => ({ id: rng() < 0.05 ? id + 1000 : id, definition: rng() < 0.4 ? 2 : 1, altitude: Math.round(rng() * 100), active_path_id: pick(rng, 2) });

  function push(rng: () => number): PathUpdate[] {
    const roll = rng();
    const one = (): PathUpdate => {
      // Now and then a key that is not an id: the map then keeps it after the ids.
      const key = rng() < 0.02 ? 'extra' : String(pick(rng, IDS));
      return { path: `infra.tracks.entities.${key}`, value: rng() < 0.2 ? null : record(rng, Number(key) || 0) };
    };
    if (roll < 0.6) return [one()];
    if (roll < 0.85) return Array.from({ length: pick(rng, 8) }, one);
    if (roll < 0.9) return [{ path: 'infra.tracks.entities', value: Object.fromEntries(Array.from({ length: pick(rng, IDS) }, (_, i) => [String(i + 1), record(rng, i + 1)])) }];
    if (roll < 0.95) return [{ path: 'infra.definitions', value: { ...definitions } }];
    return [{ path: 'infra.definitions', value: rng() < 0.5 ? { ...definitions, '1': { id: 1, track_type: 'Turnout' } } : undefined }];
  }

  it.each([1, 2, 3])('kept from push to push, is the text of a full walk (seed %i)', (seed) => {
    const rng = random(seed);
    projectStore.applyUpdates([
      { path: 'infra.tracks.entities', value: Object.fromEntries(Array.from({ length: IDS }, (_, i) => [String(i + 1), record(rng, i + 1)])) },
      { path: 'infra.definitions', value: definitions },
    ]);
    // Asked at every push and every tenth (further back than the pushes are followed).
    const lists = [1, 10].map((every) => ({ every, ids: new TurnoutIds() }));
    for (let step = 0; step < 1500; step += 1) {
      projectStore.applyUpdates(push(rng));
      const { infra } = projectStore.store.getState();
      const tracks = infra.tracks.entities as Record<string, TrackInstance>;
      const expected = infra.definitions ? plain(tracks, infra.definitions) : '';
      for (const { every, ids } of lists) if (step % every === 0) expect(ids.of(tracks, infra.definitions), `step ${step}, asked every ${every}`).toBe(expected);
    }
  });
});
