import { describe, expect, it } from 'vitest';
import type { Scale, TrackDefinition, TrackInstance } from '../bridge/types';
import type { CatalogueView } from '../stores/catalogue';
import { createProjectStore } from '../stores/projectStore';
import { path, port, portsById } from './geometry/fixtures';
import { BufferAttribute, BufferGeometry, OrthographicCamera, PerspectiveCamera, Sphere, Vector3, type Camera } from 'three';
import { chunkSphere, mirrorFollower, positionsSphere, TrackChunks, topsOnly } from './TrackMeshes';
import { RAIL_INDICES_PER_STRETCH, writeTops } from './trackInstances';

const definition: TrackDefinition = {
  id: 5,
  vendor: 'Generic',
  reference: 'S100',
  label: 'S100',
  track_type: 'Fixed',
  ports: [1, 2],
  paths: [1],
  scale: 'N',
  series: null,
};
const infra = {
  definitions: { 5: definition },
  paths: { '5_1': path(1, 1, 2, 100) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0)),
  actuators: {},
  connections: [],
} as CatalogueView;

const track = (id: number, y = 0): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S100', definition: 5, position: { x: 0, y }, rotation: 0, active_path_id: 1 }) as TrackInstance;

/** The y of the first sleeper of a track. */
const sleeperY = (chunks: TrackChunks, id: number) => {
  const chunk = chunks.chunks.chunks.get('sleeper:0')!;
  return chunk.matrices[chunk.slots.get(id)!.items.start * 16 + 13];
};

describe('track chunks following the mirror', () => {
  it('look only at the pushed tracks when told which, and at every track otherwise', () => {
    const chunks = new TrackChunks();
    const first = { 1: track(1), 2: track(2) };
    expect(chunks.sync(first, infra, null)).toBe(true);
    const pushed = { ...first, 2: track(2, 300) };
    expect(chunks.sync(pushed, infra, null, { ids: [2], basedOn: first })).toBe(true);
    expect(sleeperY(chunks, 2)).toBeCloseTo(3, 5);
    // Told of track 2 against a map the chunks never saw: every track is looked at.
    const elsewhere = { 1: track(1, 500), 2: track(2, 300) };
    expect(chunks.sync(elsewhere, infra, null, { ids: [2], basedOn: first })).toBe(true);
    expect(sleeperY(chunks, 1)).toBeCloseTo(5, 5);
    // A pushed removal.
    const { 1: _gone, ...rest } = elsewhere;
    expect(chunks.sync(rest, infra, null, { ids: [1], basedOn: elsewhere })).toBe(true);
    expect(chunks.chunks.chunks.get('sleeper:0')!.slots.has(1)).toBe(false);
  });

  it('reshape every track for a new catalogue or scale, and none when only motors or joints change', () => {
    const chunks = new TrackChunks();
    const tracks = { 1: track(1), 2: track(2, 300) };
    chunks.sync(tracks, infra, null);
    const built = chunks.chunks.chunks.get('sleeper:0');
    // Motors or joints pushed: the catalogue view is a new object with the same shaping parts.
    expect(chunks.sync(tracks, { ...infra, actuators: { 9: { id: 9, track_id: 1 } } } as never, null)).toBe(false);
    expect(chunks.sync(tracks, { ...infra, connections: [] }, null)).toBe(false);
    expect(chunks.chunks.chunks.get('sleeper:0')).toBe(built);
    // A new catalogue, or scale, rewrites every track.
    expect(chunks.sync(tracks, { ...infra, definitions: { ...infra.definitions } }, null)).toBe(true);
    expect(chunks.sync(tracks, { ...infra, definitions: { ...infra.definitions } }, 'HO')).toBe(true);
  });

  it('hear from the store which updates its listeners are told of, and nothing at other times', () => {
    const store = createProjectStore();
    const heard: unknown[] = [];
    store.store.subscribe(() => heard.push(store.lastApplied().map((u) => u.path)));
    store.applyUpdate('infra.tracks.entities.4', track(4));
    store.store.setState({ snapshotVersion: 3 });
    expect(heard).toEqual([['infra.tracks.entities.4'], []]);
    expect(store.lastApplied()).toEqual([]);
  });
});

describe('the meshes taking in changes', () => {
  it('build a full read once, with the scale set just after it, and a pushed track at once', async () => {
    const store = createProjectStore();
    const chunks = new TrackChunks();
    let scale: Scale | null = null;
    const builds: string[] = [];
    const following = mirrorFollower((state = store.store.getState(), previous) => {
      const only = previous ? { ids: store.lastApplied().map((u) => Number(u.path.split('.')[3])), basedOn: previous.infra.tracks.entities } : null;
      if (chunks.sync(state.infra.tracks.entities as Record<string, TrackInstance>, infra, scale, only)) builds.push(only ? 'push' : `all ${scale}`);
    });
    store.store.subscribe(following.mirror);
    store.beginSnapshot();
    store.applySnapshot([{ path: 'infra.tracks.entities', value: { 1: track(1), 2: track(2) } }]);
    scale = 'N';
    following.other();
    expect(builds).toEqual([]);
    await Promise.resolve();
    expect(builds).toEqual(['all N']);
    store.applyUpdate('infra.tracks.entities.2', track(2, 300));
    expect(builds).toEqual(['all N', 'push']);
    expect(sleeperY(chunks, 2)).toBeCloseTo(3, 5);
    // Stopped before its task ends: a full read is dropped.
    store.beginSnapshot();
    store.applySnapshot([{ path: 'infra.tracks.entities', value: {} }]);
    following.stop();
    await Promise.resolve();
    expect(builds).toHaveLength(2);
  });
});

describe('far chunks draw the tops of their rails and sleepers only', () => {
  const perspective = new PerspectiveCamera(45, 1.6);
  const plan = new OrthographicCamera(-10, 10, 10, -10);
  // 800 device pixels high at 45°: a focal length of 966 px, so sides of 0.03 units are under a pixel beyond 29 units.
  it.each<[string, Camera, Sphere | null, boolean]>([
    ['in plan, however near', plan, new Sphere(new Vector3(0, 0, 0), 1), true],
    ['in 3D, a chunk reaching within 28 units', perspective, new Sphere(new Vector3(0, 0, -30), 2), false],
    ['in 3D, all of it beyond 30 units', perspective, new Sphere(new Vector3(0, 0, -32), 2), true],
    ['in 3D, no bounds yet', perspective, null, false],
  ])('%s', (_name, camera, sphere, tops) => {
    expect(topsOnly(camera, sphere, 800)).toBe(tops);
  });

  it("picks each rail stretch's top triangles, for the span rewritten only", () => {
    const full = Uint32Array.from({ length: 3 * RAIL_INDICES_PER_STRETCH }, (_, i) => 100 + i);
    const top = new Uint32Array(3 * 6);
    writeTops(full, top, { start: RAIL_INDICES_PER_STRETCH, count: RAIL_INDICES_PER_STRETCH });
    expect([...top]).toEqual([0, 0, 0, 0, 0, 0, 118, 119, 120, 121, 122, 123, 0, 0, 0, 0, 0, 0]);
  });
});

describe("a rewritten chunk's bounds", () => {
  // Culling and the tops-only choice read them: they must be three's own, to the last bit.
  it.each<[string, number[]]>([
    ['a lopsided cloud', [0.5, -2, 0.25, 3, 7.125, -1, -4.75, 0.1, 2.2, 1e-3, 1e3, -0.3]],
    ['one point', [2, 3, 4]],
    ['no points', []],
  ])('%s', (_name, numbers) => {
    const positions = Float32Array.from(numbers);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(positions, 3));
    geometry.computeBoundingSphere();
    const sphere = positionsSphere(positions, new Sphere(new Vector3(9, 9, 9), 9));
    expect([sphere.center.x, sphere.center.y, sphere.center.z, sphere.radius]).toEqual([geometry.boundingSphere!.center.x, geometry.boundingSphere!.center.y, geometry.boundingSphere!.center.z, geometry.boundingSphere!.radius]);
  });
});

describe("a rail chunk's bounds from its tracks' boxes", () => {
  const sphereOf = (s: Sphere) => [s.center.x, s.center.y, s.center.z, s.radius];
  /** A seeded generator, so that a failure shows again. */
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const placed = (id: number, next: () => number): TrackInstance =>
    ({
      ...track(id),
      position: { x: (next() - 0.5) * 4000, y: (next() - 0.5) * 3000 },
      rotation: next() * 360,
      port_altitudes: { 1: Math.round(next() * 200), 2: Math.round(next() * 200) },
    }) as TrackInstance;
  // Against every vertex in use of a fresh build of the same tracks.
  const expectSame = (chunks: TrackChunks, tracks: Record<string, TrackInstance>) => {
    const fresh = new TrackChunks();
    fresh.sync(tracks, infra, null);
    const rails = [...chunks.chunks.chunks.values()].filter((chunk) => chunk.material === 'rail');
    expect(rails.length).toBeGreaterThan(0);
    for (const chunk of rails) {
      const built = fresh.chunks.chunks.get(chunk.key)!;
      expect(sphereOf(chunkSphere(chunk, new Sphere()))).toEqual(sphereOf(positionsSphere(built.positions.subarray(0, built.count * 3), new Sphere())));
    }
  };

  it('equal the whole read, to the last bit, through raises in place, rebuilds and removals', () => {
    for (const seed of [1, 2, 3, 4, 5, 6]) {
      const next = random(seed);
      const chunks = new TrackChunks();
      let tracks = Object.fromEntries(Array.from({ length: 300 }, (_, i) => [i + 1, placed(i + 1, next)])) as Record<string, TrackInstance>;
      chunks.sync(tracks, infra, null);
      expectSame(chunks, tracks);
      // Pushes of many tracks (chunks laid out anew), then of two (chunks changed in place).
      for (let round = 0; round < 14; round += 1) {
        const before = tracks;
        tracks = { ...tracks };
        const ids: number[] = [];
        const keys = Object.keys(tracks);
        // A few rounds of two tracks, each changed one of the four ways.
        const few = round < 4 ? null : new Set([0, 1].map(() => keys[Math.floor(next() * keys.length)]));
        for (const key of keys) {
          if (few && !few.has(key)) continue;
          const pick = few ? [0.1, 0.13, 0.142, 0.148][Math.floor(next() * 4)] : next();
          // Raised in place (same vertex count), moved far out, longer or shorter (its sizes change), or taken away.
          if (pick < 0.12) tracks[key] = { ...tracks[key], port_altitudes: { 1: 100 * round + 50, 2: 100 * round + 80 } } as TrackInstance;
          else if (pick < 0.14) tracks[key] = { ...tracks[key], position: { x: 9000 * (next() - 0.5), y: 9000 * (next() - 0.5) } } as TrackInstance;
          else if (pick < 0.145) tracks[key] = { ...tracks[key], real_length: 50 + 400 * next() } as TrackInstance;
          else if (pick < 0.15) delete tracks[key];
          else continue;
          ids.push(Number(key));
        }
        chunks.sync(tracks, infra, null, { ids, basedOn: before }, () => true);
        while (chunks.behind) chunks.more(() => true);
        expectSame(chunks, tracks);
      }
    }
  });
});

describe('a big push rewritten a slice at a time', () => {
  /** Each track's sleepers as drawn: its matrices in the sleepers' chunk, by id. */
  const drawn = (chunks: TrackChunks) => {
    const chunk = chunks.chunks.chunks.get('sleeper:0')!;
    const out = new Map<number, number[]>();
    for (const [id, slot] of chunk.slots) out.set(id, Array.from(chunk.matrices.subarray(slot.items.start * 16, (slot.items.start + slot.items.count) * 16)));
    return out;
  };
  const layout = (n: number, y = 0) => Object.fromEntries(Array.from({ length: n }, (_, i) => [i + 1, track(i + 1, y)])) as Record<string, TrackInstance>;
  const ids = (n: number) => Array.from({ length: n }, (_, i) => i + 1);
  const fresh = (tracks: Record<string, TrackInstance>) => {
    const chunks = new TrackChunks();
    chunks.sync(tracks, infra, null);
    return drawn(chunks);
  };
  const never = () => false;

  it('ends as a fresh build, with pushes and a removal meeting tracks that still wait', () => {
    const chunks = new TrackChunks();
    const start = layout(100);
    chunks.sync(start, infra, null);
    const raised = layout(100, 200);
    expect(chunks.sync(raised, infra, null, { ids: ids(100), basedOn: start }, never)).toBe(true);
    expect(chunks.behind).toBe(true);
    // The first slice is drawn, the rest still stands where it was.
    expect(sleeperY(chunks, 1)).toBeCloseTo(2, 5);
    expect(sleeperY(chunks, 100)).toBeCloseTo(0, 5);
    // Pushed again while waiting (its latest record wins), and one removed.
    const again: Record<string, TrackInstance> = { ...raised, 90: track(90, 700) };
    delete again[99];
    chunks.sync(again, infra, null, { ids: [90, 99], basedOn: raised }, never);
    let slices = 0;
    while (chunks.behind) {
      chunks.more(never);
      slices += 1;
    }
    expect(slices).toBeGreaterThan(0);
    expect(drawn(chunks)).toEqual(fresh(again));
    expect(chunks.more(never)).toBe(false);
  });

  it('drops what waits when every track is looked at again, and a small push is taken in at once', () => {
    const chunks = new TrackChunks();
    const start = layout(80);
    chunks.sync(start, infra, null);
    chunks.sync(layout(80, 200), infra, null, { ids: ids(80), basedOn: start }, never);
    // A full read with other records: the records still waiting must not follow it.
    const read = layout(80, 500);
    chunks.sync(read, infra, null);
    expect(chunks.behind).toBe(false);
    chunks.more(never);
    expect(drawn(chunks)).toEqual(fresh(read));
    const one = { ...read, 3: track(3, 900) };
    chunks.sync(one, infra, null, { ids: [3], basedOn: read }, never);
    expect(chunks.behind).toBe(false);
    expect(sleeperY(chunks, 3)).toBeCloseTo(9, 5);
  });
});

