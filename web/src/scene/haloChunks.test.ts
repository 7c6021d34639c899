// Halo chunks: which tracks each kind of halo draws as the selection, the
// hover, the levels shown and the tracks change, and what is laid out again.

import { BufferAttribute, BufferGeometry } from 'three';
import { describe, expect, it } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { definition, path, port, portsById } from './geometry/fixtures';
import { HaloChunks, haloKinds, type HaloChunk, type HaloKinds, type HaloRequest } from './haloChunks';
import { CHUNK_TRACKS } from './trackInstances';
import type { HaloVariant } from './units';

// A 100 mm straight and a quarter circle of radius 200 mm.
const infra = {
  definitions: { 5: definition(5, 'S100', [1, 2], [1]), 7: definition(7, 'R200', [3, 4], [2]) },
  paths: { '5_1': path(1, 1, 2, 100), '7_2': path(2, 3, 4, 314) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 0, 0, 180), port(4, 200, 200, 90)),
};

const track = (id: number, x = id * 100): TrackInstance =>
  ({ id, vendor: 'Generic', reference: id % 2 ? 'S100' : 'R200', definition: id % 2 ? 5 : 7, position: { x, y: 0 }, rotation: 0, active_path_id: id % 2 ? 1 : 2 }) as TrackInstance;

// Tracks 1 to 4 share the first chunk; FAR is alone in the second.
const layout = (...tracks: TrackInstance[]) => Object.fromEntries(tracks.map((t) => [String(t.id), t]));
const FAR = CHUNK_TRACKS + 72;
const all = layout(track(1), track(2), track(3), track(4), track(FAR));

const request = (wanted: [number, HaloVariant][], fields: Partial<HaloRequest> = {}): HaloRequest => ({
  all,
  infra,
  scale: null,
  wanted: new Map(wanted),
  hidden: new Set(),
  ...fields,
});

/** Per kind, the tracks whose halos the chunks draw, checking each is drawn whole. */
function drawn(halos: HaloChunks): Record<string, number[]> {
  const out: Record<string, number[]> = {};
  for (const chunk of halos.chunks.values()) {
    for (const [variant, shown] of chunk.shown) {
      const counts = new Map<number, number>();
      for (let k = 0; k < shown.count; k += 1) {
        const vertex = shown.indices[k];
        const i = chunk.slots.findIndex((slot) => vertex >= slot.vertices.start && vertex < slot.vertices.start + slot.vertices.count);
        counts.set(chunk.ids[i], (counts.get(chunk.ids[i]) ?? 0) + 1);
      }
      for (const [id, count] of counts) {
        expect(count).toBe(chunk.slots[chunk.ids.indexOf(id)].indices.count);
        (out[variant] ??= []).push(id);
      }
    }
  }
  for (const ids of Object.values(out)) ids.sort((a, b) => a - b);
  return out;
}

/** A track's halo vertices (base and across) in its chunk. */
function vertices(chunk: HaloChunk, id: number): number[] {
  const { start, count } = chunk.slots[chunk.ids.indexOf(id)].vertices;
  return [...chunk.base.subarray(start * 3, (start + count) * 3), ...chunk.across.subarray(start * 2, (start + count) * 2)];
}

describe('halo chunks', () => {
  it('draw each kind under its tracks, laying out only the chunks that carry a halo', () => {
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected'], [3, 'selected'], [2, 'hover']]));
    expect(drawn(halos)).toEqual({ selected: [1, 3], hover: [2] });
    expect([...halos.chunks.keys()]).toEqual([0]);
    halos.update(request([[1, 'selected'], [FAR, 'preview']]));
    expect(drawn(halos)).toEqual({ selected: [1], preview: [FAR] });
    // Ids that go back and forth between chunks.
    halos.update(request([[1, 'selected'], [FAR, 'selected'], [3, 'selected'], [2, 'hover']]));
    expect(drawn(halos)).toEqual({ selected: [1, 3, FAR], hover: [2] });
    halos.update(request([[FAR, 'selected'], [4, 'selected'], [1, 'preview'], [3, 'selected']]));
    expect(drawn(halos)).toEqual({ selected: [3, 4, FAR], preview: [1] });
  });

  it('switch tracks on and off without laying their chunk out again: select, deselect, hide a level, show it', () => {
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected'], [2, 'selected'], [4, 'selected']]));
    const chunk = halos.chunks.get(0)!;
    const steps: [Partial<HaloRequest> & { ids?: number[] }, Record<string, number[]>][] = [
      [{ ids: [] }, {}],
      [{ ids: [1, 2, 3, 4] }, { selected: [1, 2, 3, 4] }],
      [{ ids: [1, 2, 3, 4], hidden: new Set([2, 3]) }, { selected: [1, 4] }],
      [{ ids: [1, 2, 3, 4], hidden: new Set() }, { selected: [1, 2, 3, 4] }],
      [{ ids: [3] }, { selected: [3] }],
    ];
    for (const [{ ids = [], ...fields }, expected] of steps) {
      const changed = halos.update(request(ids.map((id) => [id, 'selected']), fields));
      expect(drawn(halos)).toEqual(expected);
      expect(changed.has(chunk)).toBe(true);
      expect(halos.chunks.get(0)).toBe(chunk);
    }
    // Asked the same again: nothing to rewrite.
    expect(halos.update(request([[3, 'selected']])).size).toBe(0);
  });

  it('write a list of every triangle of a chunk once, however often all its tracks are selected again', () => {
    const halos = new HaloChunks();
    const everything = request([1, 2, 3, 4].map((id) => [id, 'selected']));
    halos.update(everything);
    const shown = halos.chunks.get(0)!.shown.get('selected')!;
    expect(shown).toMatchObject({ whole: true, count: halos.chunks.get(0)!.indices.length });
    const written = shown.version;
    halos.update(request([]));
    halos.update(everything);
    expect(shown.version).toBe(written);
    halos.update(request([1, 2, 4].map((id) => [id, 'selected'])));
    expect(shown.version).toBe(written + 1);
    expect(drawn(halos)).toEqual({ selected: [1, 2, 4] });
    halos.update(everything);
    expect(drawn(halos)).toEqual({ selected: [1, 2, 3, 4] });
  });

  it('lay out again only the track that changed while selected, and keep drawing it', () => {
    const halos = new HaloChunks();
    halos.update(request([[2, 'selected'], [3, 'selected']]));
    const before = halos.chunks.get(0)!;
    // Moved, and another piece: its halo's size changes, so track 3's moves along.
    const moved = { ...track(1), id: 2, position: { x: 500, y: 40 } };
    halos.update(request([[2, 'selected'], [3, 'selected']], { all: { ...all, 2: moved } }));
    const after = halos.chunks.get(0)!;
    expect(after).not.toBe(before);
    expect(drawn(halos)).toEqual({ selected: [2, 3] });
    expect(vertices(after, 3)).toEqual(vertices(before, 3));
    expect(vertices(after, 2)).not.toEqual(vertices(before, 2));
    expect(vertices(after, 2)).toEqual(vertices(new HaloChunks().update(request([[2, 'selected']], { all: { 2: moved } })).values().next().value!, 2));
    // A track of another chunk changed: this one stays as it is.
    halos.update(request([[2, 'selected'], [3, 'selected']], { all: { ...all, 2: moved, [FAR]: track(FAR, 0) } }));
    expect(halos.chunks.get(0)).toBe(after);
  });

  it('lay a chunk out around changed, added and removed tracks, or write them over in place, as a fresh layout of the same tracks would', () => {
    const everyone = (records: Record<string, TrackInstance>) => request(Object.values(records).map((t) => [t.id, 'selected']), { all: records });
    const halos = new HaloChunks();
    let now = layout(...[1, 2, 3, 4, 5, 6, 7, 8].map((id) => track(id)));
    halos.update(everyone(now));
    const steps: ((records: Record<string, TrackInstance>) => Record<string, TrackInstance>)[] = [
      // Another piece in the middle, then at both ends, then one gone and one come.
      (records) => ({ ...records, 4: { ...track(3), id: 4 } }),
      (records) => ({ ...records, 1: { ...track(2), id: 1 }, 8: { ...track(7), id: 8, position: { x: 30, y: 60 } } }),
      ({ 4: _gone, ...records }) => ({ ...records, 9: track(9) }),
      // Moved (in place), then at no place (nothing to draw: all its triangles on one vertex), and back.
      (records) => ({ ...records, 5: track(5, 20) }),
      (records) => ({ ...records, 5: track(5, Number.NaN) }),
      (records) => ({ ...records, 5: track(5) }),
    ];
    for (const step of steps) {
      now = step(now);
      halos.update(everyone(now));
      const kept = halos.chunks.get(0)!;
      const fresh = new HaloChunks().update(everyone(now)).values().next().value!;
      expect(kept.ids).toEqual(fresh.ids);
      expect(kept.slots).toEqual(fresh.slots);
      for (const field of ['base', 'across', 'part', 'indices'] as const) expect([field, ...kept[field]]).toEqual([field, ...fresh[field]]);
      const shown = fresh.shown.get('selected')!;
      expect([...kept.shown.get('selected')!.indices.subarray(0, shown.count)]).toEqual([...shown.indices.subarray(0, shown.count)]);
    }
  });

  it('draw a track added to a selected chunk and drop one deleted from it', () => {
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected'], [5, 'selected']]));
    expect(drawn(halos)).toEqual({ selected: [1] });
    halos.update(request([[1, 'selected'], [5, 'selected']], { all: { ...all, 5: track(5) } }));
    expect(drawn(halos)).toEqual({ selected: [1, 5] });
    const { 1: _gone, ...rest } = all;
    halos.update(request([[1, 'selected'], [5, 'selected']], { all: { ...rest, 5: track(5) } }));
    expect(drawn(halos)).toEqual({ selected: [5] });
  });

  it('lay everything out again for another catalogue or scale, and bring a chunk a push changed up when it is next drawn from', () => {
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected'], [FAR, 'selected']]));
    const first = halos.chunks.get(0)!;
    halos.update(request([[1, 'selected'], [FAR, 'selected']], { scale: 'HO' }));
    expect(halos.chunks.get(0)).not.toBe(first);
    expect(drawn(halos)).toEqual({ selected: [1, FAR] });
    const moved: Record<string, TrackInstance> = { ...all, [FAR]: track(FAR, 0) };
    halos.update(request([[1, 'selected']], { scale: 'HO', all: moved }));
    const idle = halos.chunks.get(1)!;
    expect(drawn(halos)).toEqual({ selected: [1] });
    expect(idle.records).toEqual([all[FAR]]);
    // Laid out before: not laid out ahead again for a push of a track.
    expect(halos.prepare(moved, infra, 'HO', () => true)).toBe(false);
    expect(halos.chunks.get(1)).toBe(idle);
    halos.update(request([[1, 'selected'], [FAR, 'selected']], { scale: 'HO', all: moved }));
    expect(halos.chunks.get(1)!.records).toEqual([moved[FAR]]);
    expect(drawn(halos)).toEqual({ selected: [1, FAR] });
  });

  it('are laid out ahead a chunk at a time while nothing is drawn, so that a selection of all lays out nothing', () => {
    const halos = new HaloChunks();
    let calls = 0;
    expect(halos.prepare(all, infra, null, () => calls++ < 0)).toBe(true);
    expect(halos.chunks.size).toBe(1);
    expect(halos.prepare(all, infra, null, () => true)).toBe(false);
    const ahead = [...halos.chunks.values()];
    halos.update(request([1, 2, 3, 4, FAR].map((id) => [id, 'selected'])));
    expect([...halos.chunks.values()]).toEqual(ahead);
    expect(drawn(halos)).toEqual({ selected: [1, 2, 3, 4, FAR] });
  });

  it('leave a changed chunk that halos are drawn from to the update, which lays it out again', () => {
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected']]));
    const before = halos.chunks.get(0)!;
    const changed = { ...all, 3: { ...track(3), rotation: 45 } };
    expect(halos.prepare(changed, infra, null, () => true)).toBe(false);
    expect(halos.chunks.get(0)).toBe(before);
    expect(before.records[2]).toBe(all[3]);
    halos.update(request([[1, 'selected']], { all: changed }));
    expect(halos.chunks.get(0)!.records[2]).toBe(changed[3]);
    expect(drawn(halos)).toEqual({ selected: [1] });
  });

  it('keep the bounds a geometry of their vertices works out, also after a track is written over in place or laid out again', () => {
    const halos = new HaloChunks();
    const moved = (id: number, x: number, y: number) => ({ ...track(id), position: { x, y } });
    // The box's corners (1, 0) and (6, 2) (scene units) held by tracks 1 and 4 alone, its sides also by others (5 reaches x = 6).
    const base = { ...all, 5: moved(5, 500, 100) };
    const pushes: [string, typeof all, 'centre kept' | 'centre moved'][] = [
      ['track 1 moved up within the box', { ...base, 1: moved(1, 100, 50) }, 'centre kept'],
      ['track 4 moved back within the box: the farthest vertex is nearer', { ...base, 1: moved(1, 100, 50), 4: moved(4, 300, 0) }, 'centre kept'],
      ['track 3 moved out of the box', { ...base, 1: moved(1, 100, 50), 4: moved(4, 300, 0), 3: moved(3, 900, -400) }, 'centre moved'],
      ['track 3 another piece', { ...base, 1: moved(1, 100, 50), 4: moved(4, 300, 0), 3: { ...track(2), id: 3 } }, 'centre moved'],
    ];
    halos.update(request([[1, 'selected']], { all: base }));
    let before = halos.chunks.get(0)!.sphere.clone();
    const radii = [before.radius];
    for (const [name, now, centre] of pushes) {
      halos.update(request([[1, 'selected']], { all: now }));
      const chunk = halos.chunks.get(0)!;
      const geometry = new BufferGeometry();
      geometry.setAttribute('position', new BufferAttribute(chunk.base, 3));
      geometry.computeBoundingSphere();
      expect(chunk.sphere.center.toArray(), name).toEqual(geometry.boundingSphere!.center.toArray());
      expect(chunk.sphere.radius, name).toBe(geometry.boundingSphere!.radius);
      expect(chunk.sphere.center.equals(before.center), name).toBe(centre === 'centre kept');
      radii.push(chunk.sphere.radius);
      before = chunk.sphere.clone();
    }
    expect(radii[2]).toBeLessThan(radii[1]);
  });

  it('measure a track whose box reaches less far than another’s but whose vertices reach farther', () => {
    // A diagonal straight with its box's empty corner the farthest of all from
    // the centre; another's end, inside its own box's corner, is the farthest vertex.
    const straight = (id: number, x: number, y: number, rotation: number) => ({ ...track(id), position: { x, y }, rotation });
    const now = layout(straight(1, 0, 70.71, -45), straight(3, 1000, 400, 90), straight(5, 400, 1000, 0), straight(7, 909.3, 909.3, 45));
    const halos = new HaloChunks();
    halos.update(request([[1, 'selected']], { all: now }));
    const chunk = halos.chunks.get(0)!;
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(chunk.base, 3));
    geometry.computeBoundingSphere();
    expect(chunk.sphere.center.toArray()).toEqual(geometry.boundingSphere!.center.toArray());
    expect(chunk.sphere.radius).toBe(geometry.boundingSphere!.radius);
  });

  it('follow a push of a few tracks to the chunks holding them, laid out as a fresh set of chunks lays them out', () => {
    const halos = new HaloChunks();
    halos.prepare(all, infra, null, () => true);
    const pushes: [string, (from: typeof all) => typeof all, number[]][] = [
      ['a track of the second chunk moved', (from) => ({ ...from, [FAR]: track(FAR, -50) }), [1]],
      ['a track of the first chunk turned', (from) => ({ ...from, 3: { ...from[3], rotation: 30 } }), [0]],
      ['the same records in a new map', (from) => ({ ...from }), []],
      ['a track added', (from) => ({ ...from, 5: track(5) }), [0]],
      ['tracks of both chunks moved', (from) => ({ ...from, 1: track(1, 7), [FAR]: track(FAR, 9) }), [0, 1]],
    ];
    let now = all;
    for (const [name, push, laidOut] of pushes) {
      now = push(now);
      const before = new Map(halos.chunks);
      halos.update(request([], { all: now }));
      expect(halos.prepare(now, infra, null, () => true), name).toBe(false);
      // Every chunk drawn from: those the push left behind are brought up.
      const every = Object.values(now).map((one) => [one.id, 'selected'] as [number, HaloVariant]);
      halos.update(request(every, { all: now }));
      halos.update(request([], { all: now }));
      const fresh = new HaloChunks();
      fresh.prepare(now, infra, null, () => true);
      expect([...halos.chunks.keys()].sort(), name).toEqual([...fresh.chunks.keys()].sort());
      for (const [index, chunk] of fresh.chunks) {
        const kept = halos.chunks.get(index)!;
        expect(kept.records, name).toEqual(chunk.records);
        expect(kept.base, name).toEqual(chunk.base);
        expect(kept.indices, name).toEqual(chunk.indices);
        if (!laidOut.includes(index)) expect(kept, `${name}: chunk ${index} kept`).toBe(before.get(index));
      }
    }
  });

  it('drop a chunk whose tracks are all gone once nothing is drawn from it', () => {
    const halos = new HaloChunks();
    halos.prepare(all, infra, null, () => true);
    const { [FAR]: _gone, ...rest } = all;
    halos.prepare(rest, infra, null, () => true);
    expect([...halos.chunks.keys()]).toEqual([0]);
  });
});

describe('halo kinds', () => {
  /** The kinds as a map: the hover, then the box preview over it, then the selection over both. */
  const asMap = (selected: number[], preview: number[], hovered: number | null) => {
    const out = new Map<number, HaloVariant>();
    if (hovered !== null) out.set(hovered, 'hover');
    for (const id of preview) out.set(id, 'preview');
    for (const id of selected) out.set(id, 'selected');
    return out;
  };
  const entries = (kinds: HaloKinds) => {
    const out: [number, HaloVariant][] = [];
    kinds.forEach((variant, id) => out.push([id, variant]));
    return out.sort((a, b) => a[0] - b[0]);
  };

  it.each([
    { selected: [], preview: [], hovered: null },
    { selected: [1, 2, FAR], preview: [], hovered: null },
    { selected: [1, 2], preview: [2, 3], hovered: 3 },
    { selected: [4], preview: [1, FAR], hovered: 2 },
    { selected: [], preview: [], hovered: 4 },
    { selected: [3], preview: [], hovered: 3 },
  ])('read as the map of them would: $selected selected, $preview previewed, $hovered hovered', ({ selected, preview, hovered }) => {
    const kinds = haloKinds(new Set(selected), preview, hovered);
    const map = asMap(selected, preview, hovered);
    for (const id of [0, 1, 2, 3, 4, 5, FAR]) {
      expect([id, kinds.get(id), kinds.has(id)]).toEqual([id, map.get(id), map.has(id)]);
    }
    expect(entries(kinds)).toEqual([...map].sort((a, b) => a[0] - b[0]));
  });

  it('draw the same halos as the map of them, through a selection, a box preview and a hover', () => {
    const steps: [number[], number[], number | null][] = [
      [[1, 2, 3, 4, FAR], [], null],
      [[1, 2], [3, FAR], 4],
      [[], [], FAR],
      [[FAR], [], null],
    ];
    const viewed = new HaloChunks();
    const mapped = new HaloChunks();
    for (const [selected, preview, hovered] of steps) {
      viewed.update(request([], { wanted: haloKinds(new Set(selected), preview, hovered) }));
      mapped.update(request([...asMap(selected, preview, hovered)]));
      expect(drawn(viewed)).toEqual(drawn(mapped));
    }
  });
});
