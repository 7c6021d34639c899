import { describe, expect, it } from 'vitest';
import { applyPaths, isForbiddenPath, keyCount, sameJson, type PathUpdate } from './paths';
import { createProjectStore, entityList } from './projectStore';

describe('applying a dotted path', () => {
  const base = () => ({ infra: { tracks: { entities: { '7': { id: 7 }, '8': { id: 8 } } } }, list: [1, 2], objects: { next_id: 9, '3': 'c' } });

  it.each<[string, string, unknown, (root: any) => unknown, unknown]>([
    ['deletes with null', 'infra.tracks.entities.7', null, (r) => Object.keys(r.infra.tracks.entities), ['8']],
    ['ignores the delete of an absent id', 'infra.tracks.entities.9', null, (r) => Object.keys(r.infra.tracks.entities), ['7', '8']],
    ['ignores a delete under a missing parent', 'nothing.here.7', null, (r) => 'nothing' in r, false],
    ['replaces a record', 'infra.tracks.entities.7', { id: 7, x: 1 }, (r) => r.infra.tracks.entities['7'], { id: 7, x: 1 }],
    ['keeps every record of the map it writes into', 'infra.tracks.entities.9', { id: 9 }, (r) => r.infra.tracks.entities, { '7': { id: 7 }, '8': { id: 8 }, '9': { id: 9 } }],
    ['keeps the named keys of a map written under an id', 'objects.4', 'd', (r) => r.objects, { next_id: 9, '3': 'c', '4': 'd' }],
    ['creates missing objects', 'stationStatus.3', 'online', (r) => r.stationStatus, { '3': 'online' }],
    ['treats numeric segments as keys', 'a.0.1', true, (r) => r.a, { '0': { '1': true } }],
    ['replaces a primitive in the way', 'list.x', 5, (r) => r.list.x, 5],
    ['sets a whole top-level path', 'hardware', { stations: [] }, (r) => r.hardware, { stations: [] }],
  ])('%s', (_name, path, value, pick, expected) => {
    const root = base();
    const before = JSON.stringify(root);
    expect(pick(applyPaths(root, [{ path, value }]))).toEqual(expected);
    expect(JSON.stringify(root)).toBe(before);
  });

  it('carries key counts over to the copies, through added, replaced and deleted records', () => {
    let seed = 3;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    let root: any = base();
    const counted = [root.infra.tracks.entities, root.infra.tracks, root];
    for (const map of counted) keyCount(map);
    for (let step = 0; step < 200; step += 1) {
      const before = root;
      const sizes = counted.map((map) => Object.keys(map).length);
      // A few updates at once, the same id now and then twice; some delete ids that are not there.
      const updates: PathUpdate[] = Array.from({ length: 1 + Math.floor(next() * 3) }, () => {
        const id = Math.floor(next() * 12);
        return next() < 0.4 ? { path: `infra.tracks.entities.${id}`, value: null } : { path: `infra.tracks.entities.${id}`, value: { id, step } };
      });
      if (next() < 0.1) updates.push({ path: `infra.tracks.note${step % 3}`, value: null }, { path: `infra.tracks.note${step % 2}`, value: { step } });
      root = applyPaths(root, updates);
      const now = [root.infra.tracks.entities, root.infra.tracks, root];
      expect([step, ...now.map(keyCount)]).toEqual([step, ...now.map((map) => Object.keys(map).length)]);
      // The maps it came from keep theirs.
      expect([step, ...counted.map(keyCount)]).toEqual([step, ...sizes]);
      if (root !== before) counted.splice(0, 3, ...now);
    }
  });

  it('returns the same root when nothing changes', () => {
    const root = base();
    expect(applyPaths(root, [{ path: 'infra.tracks.entities.9', value: null }, { path: '__proto__.x', value: 1 }])).toBe(root);
  });

  it('keeps what a push holds again as it was, and takes what differs in any part', () => {
    const record = () => ({ id: 7, position: { x: 1, y: 2 }, port_offsets: { '3': 0, '4': 1.5 }, ports: [3, 4], note: null as unknown });
    const root = { infra: { tracks: { entities: { '7': record(), '8': { id: 8 } } } } };
    // The same record, keys in another order: nothing changes.
    const again = { note: null, ports: [3, 4], port_offsets: { '4': 1.5, '3': 0 }, position: { y: 2, x: 1 }, id: 7 };
    expect(applyPaths(root, [{ path: 'infra.tracks.entities.7', value: again }, { path: 'infra.tracks.entities.8', value: { id: 8 } }])).toBe(root);
    const changes: [string, (r: ReturnType<typeof record>) => unknown][] = [
      ['a nested number', (r) => (r.position.x = 1.0000001)],
      ['a key more', (r) => ((r.position as Record<string, number>).z = 0)],
      ['a key less', (r) => delete (r.port_offsets as Record<string, number>)['4']],
      ['a key renamed', (r) => ((r.port_offsets as Record<string, number>) = { '3': 0, '5': 1.5 })],
      ['an array element', (r) => (r.ports[1] = 5)],
      ['an array longer', (r) => r.ports.push(6)],
      ['an array for an object', (r) => ((r as Record<string, unknown>).position = [1, 2])],
      ['null for an object', (r) => ((r as Record<string, unknown>).position = null)],
      ['a string for a number', (r) => ((r as Record<string, unknown>).id = '7')],
      ['an object for null', (r) => (r.note = {})],
    ];
    for (const [what, change] of changes) {
      const value = record();
      change(value);
      const next = applyPaths(root, [{ path: 'infra.tracks.entities.7', value }]);
      expect([what, next.infra.tracks.entities['7']]).toEqual([what, value]);
      expect([what, sameJson(record(), value), sameJson(value, record())]).toEqual([what, false, false]);
    }
    // Too large to compare cheaply: taken as it comes.
    const large = { infra: { grid: Array.from({ length: 10_000 }, (_, i) => i) } };
    expect(applyPaths(large, [{ path: 'infra.grid', value: [...large.infra.grid] }])).not.toBe(large);
  });

  it('copies each object along the changed paths once and shares the rest', () => {
    const root = base();
    const next = applyPaths(root, [
      { path: 'infra.tracks.entities.9', value: { id: 9 } },
      { path: 'infra.tracks.entities.7', value: null },
    ]);
    expect(Object.keys(next.infra.tracks.entities)).toEqual(['8', '9']);
    expect(next.infra.tracks.entities['8']).toBe(root.infra.tracks.entities['8']);
    expect(next.list).toBe(root.list);
    expect(Object.keys(root.infra.tracks.entities)).toEqual(['7', '8']);
  });

  it.each(['__proto__.polluted', 'a.__proto__.polluted', 'constructor.prototype.polluted', 'x.prototype', 'infra.constructor'])(
    'changes nothing for %s',
    (path) => {
      const root = base();
      expect(applyPaths(root, [{ path, value: 'yes' }, { path, value: null }])).toBe(root);
      expect(({} as Record<string, unknown>).polluted).toBeUndefined();
      expect(isForbiddenPath(path)).toBe(true);
    },
  );

  it('does not follow inherited members', () => {
    const root = applyPaths({} as Record<string, unknown>, [{ path: 'toString.x', value: 1 }]);
    expect(root.toString).toEqual({ x: 1 });
    expect(Object.prototype.toString).toBeTypeOf('function');
  });
});

describe('project store', () => {
  it('starts with the documented shape', () => {
    const state = createProjectStore().store.getState();
    expect(state.infra.tracks.entities).toEqual({});
    expect(state.infra.connections).toEqual([]);
    expect(state.scenery.objects).toEqual({ next_id: 0, entities: {} });
    expect(state.snapshotVersion).toBeUndefined();
  });

  it('keeps untouched branches identical, so their views do not re-render', () => {
    const mirror = createProjectStore();
    mirror.applyUpdate('infra.tracks.entities.1', { id: 1 });
    const before = mirror.store.getState();
    mirror.applyUpdate('infra.tracks.entities.2', { id: 2 });
    const after = mirror.store.getState();
    expect(after).not.toBe(before);
    expect(after.infra.tracks.entities['1']).toBe(before.infra.tracks.entities['1']);
    expect(after.locomotives).toBe(before.locomotives);
    expect(after.infra.blocks).toBe(before.infra.blocks);
  });

  it('derives record lists that change only with their map', () => {
    const mirror = createProjectStore();
    mirror.applyUpdate('trains.entities.1', { id: 1 });
    const trains = entityList(mirror.store.getState().trains.entities);
    mirror.applyUpdate('locomotives.entities.1', { id: 1 });
    expect(entityList(mirror.store.getState().trains.entities)).toBe(trains);
    mirror.applyUpdate('trains.entities.2', { id: 2 });
    expect(entityList(mirror.store.getState().trains.entities)).toEqual([{ id: 1 }, { id: 2 }]);
    expect(entityList(undefined)).toEqual([]);
    expect(entityList(undefined)).toBe(entityList(null));
  });

  it('applies a list of updates in order', () => {
    const mirror = createProjectStore();
    mirror.applyUpdates([
      { path: 'trackPower.1', value: 'on' },
      { path: 'trackPower.1', value: 'off' },
      { path: 'trackPower.2', value: 'on' },
      { path: 'trackPower.2', value: null },
    ]);
    expect(mirror.store.getState().trackPower).toEqual({ '1': 'off' });
  });
});

describe('snapshot protocol', () => {
  it('re-applies pushes that arrived during the read over the read results', () => {
    const mirror = createProjectStore();
    mirror.beginSnapshot();
    mirror.applyUpdate('infra.tracks.entities.7', { id: 7, pushed: true });
    mirror.applyUpdate('interaction_mode', 'Manual');
    mirror.applyUpdate('infra.blocks.entities.2', null);
    const recorded = mirror.applySnapshot([
      { path: 'infra.tracks.entities', value: { '7': { id: 7, pushed: false }, '8': { id: 8 } } },
      { path: 'infra.blocks.entities', value: { '2': { id: 2 }, '3': { id: 3 } } },
      { path: 'interaction_mode', value: 'Edit' },
    ]);
    const state = mirror.store.getState();
    expect(state.infra.tracks.entities).toEqual({ '7': { id: 7, pushed: true }, '8': { id: 8 } });
    expect(Object.keys(state.infra.blocks.entities)).toEqual(['3']);
    expect(state.interaction_mode).toBe('Manual');
    expect(state.snapshotVersion).toBe(1);
    expect(recorded.map((r) => r.path)).toEqual(['infra.tracks.entities.7', 'interaction_mode', 'infra.blocks.entities.2']);
  });

  it('returns copies of the recorded values', () => {
    const mirror = createProjectStore();
    const pushed = { id: 1, name: 'a' };
    mirror.beginSnapshot();
    mirror.applyUpdate('locomotives.entities.1', pushed);
    const [copy] = mirror.applySnapshot([]);
    expect(copy.value).toEqual(pushed);
    expect(copy.value).not.toBe(pushed);
    (copy.value as { name: string }).name = 'changed';
    expect((mirror.store.getState().locomotives.entities['1'] as { name: string }).name).toBe('a');
  });

  it('stops recording once the last nested snapshot ends', () => {
    const mirror = createProjectStore();
    mirror.beginSnapshot();
    mirror.beginSnapshot();
    mirror.applyUpdate('a', 1);
    expect(mirror.applySnapshot([])).toHaveLength(1); // inner one ends, outer still open
    mirror.applyUpdate('b', 2);
    expect(mirror.applySnapshot([]).map((r) => r.path)).toEqual(['a', 'b']);
    mirror.applyUpdate('c', 3);
    mirror.beginSnapshot();
    expect(mirror.applySnapshot([])).toEqual([]);
    expect(mirror.store.getState().snapshotVersion).toBe(3);
  });

  it('never lets the counter go below zero', () => {
    const mirror = createProjectStore();
    mirror.endSnapshot();
    mirror.endSnapshot();
    mirror.beginSnapshot();
    mirror.applyUpdate('x', 1);
    mirror.endSnapshot();
    mirror.beginSnapshot();
    expect(mirror.applySnapshot([])).toEqual([]);
  });
});
