// A push of one track reworks only what that track touches: its joints, the
// strips of its blocks and sensors, its picking lines, the layout's box, the
// ground and the tags. Random single-track changes are applied one after the
// other to the kept results, and each state is compared with a fresh build.

import { BufferAttribute, BufferGeometry, MeshBasicMaterial } from 'three';
import { describe, expect, it, vi } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import type { Level } from '../lib/levels';
import { projectStore } from '../stores/projectStore';
import { keptLayoutBounds } from './bounds';
import { shadowSetup } from './geometry/overlays';
import { definition, path, port, portsById } from './geometry/fixtures';
import { keptGroundOfLayout } from './Ground';
import { jointPoints, JointLayout, pointMoves, portsAhead, writeMarkerMatrices, writeMarkersAt } from './joints';
import { KeptGeometries } from './keptGeometries';
import { keptOverlayItems, type OverlayInputs } from './labels';
import { mergeStrips, updateStrips, type MergedStrips } from './mergedStrips';
import { blockStripParts, NameBands, namePages, sensorStripParts, type NameBandPart } from './NetworkMeshes';
import { keptSensorPickItems, sensorPickItems, sensorsOn } from './picking/sensorLines';
import { shadowReader } from './shadow';
import { keptPickLayout } from './picking/usePickPolylines';
import type { SensorSegment } from './strips';
import { changedKeys, PerTrack } from './trackDelta';

// A 100 mm straight (5), a 60 mm straight (6) and a quarter circle of 200 mm
// (7), taken as a turnout so that a piece swapped under an id turns a track
// into a turnout and back.
const catalogue = {
  definitions: {
    5: definition(5, 'S100', [1, 2], [1]),
    6: definition(6, 'S60', [3, 4], [2]),
    7: { ...definition(7, 'R200', [5, 6], [3]), track_type: 'Turnout' as const },
  },
  paths: { '5_1': path(1, 1, 2, 100), '6_2': path(2, 3, 4, 60), '7_3': path(3, 5, 6, (Math.PI * 200) / 2) },
  ports: portsById(port(1, 0, 0, 180), port(2, 100, 0, 0), port(3, 0, 0, 180), port(4, 60, 0, 0), port(5, 0, 0, 180), port(6, 200, 200, 90)),
};
const PORTS: Record<number, [number, number]> = { 5: [1, 2], 6: [3, 4], 7: [5, 6] };
const longer = { ...catalogue, paths: { ...catalogue.paths, '5_1': path(1, 1, 2, 180) }, ports: { ...catalogue.ports, ...portsById(port(2, 180, 0, 0)) } };
const COUNT = 24;

/** A seeded generator, so a failure can be replayed. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const track = (id: number, definitionId: number, x: number, y: number, rotation: number, extra: Partial<TrackInstance> = {}): TrackInstance =>
  ({ id, vendor: 'Generic', reference: 'S', definition: definitionId, position: { x, y }, rotation, active_path_id: 1, ...extra }) as TrackInstance;

/** A row of straights, joined end to end; blocks of four tracks; a sensor on every third track. */
function layout() {
  const tracks: Record<string, TrackInstance> = {};
  for (let id = 1; id <= COUNT; id += 1) tracks[id] = track(id, 5, (id - 1) * 100, 0, 0);
  const connections = Array.from({ length: COUNT - 1 }, (_, i) => [
    { track: i + 1, port: 2 },
    { track: i + 2, port: 1 },
  ]);
  const blocks = new Map<number, number[]>();
  for (let id = 1; id <= COUNT; id += 1) blocks.set(Math.ceil(id / 4), [...(blocks.get(Math.ceil(id / 4)) ?? []), id]);
  const segments: Record<string, SensorSegment[]> = {};
  for (let id = 1; id <= COUNT; id += 3) segments[id] = [[id, 1, 20, 70]];
  return { tracks, connections, blocks, segments };
}

type Change = (rng: () => number, tracks: Record<string, TrackInstance>, id: number) => TrackInstance | null;

// Kinds of change a push brings: a move, a turn, a lift of one end, another
// piece (other ports, another length), a removal and a return.
const CHANGES: Record<string, Change> = {
  move: (rng, tracks, id) => tracks[id] && { ...tracks[id], position: { x: tracks[id].position.x + (rng() - 0.5) * 400, y: tracks[id].position.y + (rng() - 0.5) * 400 } },
  turn: (rng, tracks, id) => tracks[id] && { ...tracks[id], rotation: Math.round(rng() * 360) },
  lift: (rng, tracks, id) => tracks[id] && { ...tracks[id], port_altitudes: { [PORTS[tracks[id].definition as number][1]]: Math.round((rng() - 0.7) * 40) } },
  piece: (rng, tracks, id) => {
    const was = tracks[id];
    if (!was) return null;
    const to = [5, 6, 7][Math.floor(rng() * 3)];
    return { ...was, definition: to, active_path_id: to - 4 };
  },
  remove: () => null,
  back: (rng, tracks, id) => tracks[id] ?? track(id, 5, (id - 1) * 100, rng() * 50, 0),
};

const blockParts = (kept: KeptGeometries<number>, blocks: Map<number, number[]>, tracks: Record<string, TrackInstance>, infra: typeof catalogue) =>
  blockStripParts(kept, blocks, tracks, infra, null);

const sensorParts = (kept: KeptGeometries<number>, segments: Record<string, SensorSegment[]>, tracks: Record<string, TrackInstance>, infra: typeof catalogue) =>
  sensorStripParts(kept, new Map(Object.entries(segments).map(([id, list]) => [Number(id), list])), segments, tracks, infra, null);

/** Where two merged strips first differ ('' when they are the same). */
function difference(a: MergedStrips, b: MergedStrips): string {
  for (const name of ['position', 'normal'] as const) {
    const x = a.geometry.getAttribute(name).array;
    const y = b.geometry.getAttribute(name).array;
    if (x.length !== y.length) return `${name} length`;
    for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return `${name}[${i}]`;
  }
  const x = a.geometry.index!.array;
  const y = b.geometry.index!.array;
  if (x.length !== y.length) return 'index length';
  for (let i = 0; i < x.length; i += 1) if (x[i] !== y[i]) return `index[${i}]`;
  return JSON.stringify([...a.ranges]) === JSON.stringify([...b.ranges]) ? '' : 'ranges';
}

const overlayInputs = (tracks: Record<string, TrackInstance>, infra: typeof catalogue): OverlayInputs => ({
  tracks,
  infra,
  options: OPTIONS,
  limits: NO_LIMITS,
  blocks: NO_BLOCKS,
  projectDivergingSpeed: null,
});
const OPTIONS = { trackReference: true, trackId: true, ports: true, paths: true, speedLimits: false };
const NO_LIMITS = {};
const NO_BLOCKS = {};

describe('a push of one track, kept results against a fresh build', () => {
  // Through the store, the changed keys come from its own record of the push;
  // as a new map, from comparing the maps.
  it.each([
    ['through the store', 1, true],
    ['through the store', 2, true],
    ['as a new map', 3, false],
    ['as a new map', 4, false],
  ])('%s (seed %i)', (_how, seed, throughStore) => {
    const rng = random(seed);
    // Its own draws: the steps stay those of the seed.
    const aheadRng = random(seed + 50);
    let warmed = 0;
    const { tracks: start, connections, blocks, segments } = layout();
    projectStore.applyUpdate('infra.tracks.entities', start);
    let tracks = start;
    const infra = catalogue;

    const joints = new JointLayout();
    const bounds = keptLayoutBounds();
    const ground = keptGroundOfLayout();
    const items = keptOverlayItems();
    const picking = keptPickLayout();
    const blockKept = new KeptGeometries<number>();
    const sensorKept = new KeptGeometries<number>();
    let blockMerged = mergeStrips(blockParts(blockKept, blocks, tracks, infra));
    let lastSensors = sensorParts(sensorKept, segments, tracks, infra);
    let sensorMerged = mergeStrips(lastSensors);
    const matrices = new Float32Array(COUNT * 2 * 16);
    let written: readonly unknown[] | null = null;
    let moves = 0;
    // Pushes that moved no joint: the last list, and no marker written.
    let unmoved = 0;
    let inPlace = 0;
    const shadow = shadowReader();
    let lastShadow = shadow(tracks, infra, null, null, null);
    let lastGround = ground(tracks, [], infra);
    let lastLines = sensorPickItems(segments, tracks, infra, null);
    const pickLines = keptSensorPickItems();
    let lastPicked = pickLines(segments, tracks, infra, null);

    for (let step = 0; step < 60; step += 1) {
      const id = 1 + Math.floor(rng() * COUNT);
      const names = Object.keys(CHANGES);
      const name = names[Math.floor(rng() * names.length)];
      const value = CHANGES[name](rng, tracks, id);
      const before = tracks;
      if (throughStore) {
        projectStore.applyUpdate(`infra.tracks.entities.${id}`, value);
        tracks = projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>;
      } else {
        tracks = { ...tracks };
        if (value) tracks[id] = value;
        else delete tracks[id];
      }
      const what = `step ${step}: ${name} of track ${id}`;
      expect(changedKeys(before, tracks, 10), what).toEqual(before[id] === tracks[id] ? [] : [String(id)]);

      // A fresh catalogue object: none of the per-record caches apply.
      const fresh = { ...catalogue };

      // Now and then the new record is worked out ahead, as a large change's
      // stages do before they take it: the results are the same. (The record
      // the map holds: a push of a record as it was leaves the one there.)
      const ahead = value && aheadRng() < 0.5 ? tracks[id] : null;
      // Under another catalogue (the straights made longer) nothing is made, nor kept for this one.
      if (ahead) expect(picking.ahead(ahead, longer)).toBeNull();
      const aheadLines = ahead && picking.ahead(ahead, infra);
      if (ahead) {
        portsAhead(ahead, tracks, infra);
        ground.ahead(ahead, longer);
        ground.ahead(ahead, infra);
        warmed += 1;
      }

      const points = joints.update(connections, tracks, infra);
      expect(points, what).toEqual(jointPoints(connections, tracks, fresh));
      // As the joints' mesh writes them: only the markers the layout says moved, when it says so.
      const moved = pointMoves.get(points);
      if (points === written) unmoved += 1;
      else if (written?.length === points.length && moved?.from === written) {
        writeMarkersAt(matrices, points, moved.indices, 0.02, 0.02);
        moves += 1;
      } else writeMarkerMatrices(matrices, points, 0.02, 0.02, written?.length !== points.length);
      written = points;
      const full = new Float32Array(matrices.length);
      writeMarkerMatrices(full, points, 0.02, 0.02, true);
      expect(matrices.subarray(0, points.length * 16), what).toEqual(full.subarray(0, points.length * 16));

      const blockNow = blockParts(blockKept, blocks, tracks, infra);
      if (updateStrips(blockMerged, blockNow)) inPlace += 1;
      else blockMerged = mergeStrips(blockNow);
      expect(difference(blockMerged, mergeStrips(blockParts(new KeptGeometries(), blocks, tracks, fresh))), what).toBe('');
      const sensorNow = sensorParts(sensorKept, segments, tracks, infra);
      // The same map of strips while no sensor's track changed: the merged strips are not looked at again.
      if (!(id in segments) || before[id] === tracks[id]) expect(sensorNow, what).toBe(lastSensors);
      lastSensors = sensorNow;
      if (updateStrips(sensorMerged, sensorNow)) inPlace += 1;
      else sensorMerged = mergeStrips(sensorNow);
      expect(difference(sensorMerged, mergeStrips(sensorParts(new KeptGeometries(), segments, tracks, fresh))), what).toBe('');
      // The kept bounding sphere holds every vertex.
      const sphere = blockMerged.geometry.boundingSphere;
      if (sphere && blockMerged.ranges.size > 0) {
        const p = blockMerged.geometry.getAttribute('position');
        let farthest = 0;
        for (let i = 0; i < p.count; i += 1) {
          farthest = Math.max(farthest, Math.hypot(p.getX(i) - sphere.center.x, p.getY(i) - sphere.center.y, p.getZ(i) - sphere.center.z));
        }
        expect(farthest, what).toBeLessThanOrEqual(sphere.radius + 1e-6);
      }

      const pick = picking(tracks, infra);
      if (aheadLines) expect(pick.polylines, what).toContain(aheadLines);
      const freshPick = keptPickLayout()(tracks, fresh);
      expect(pick.items, what).toEqual(freshPick.items);
      expect(pick.lowest, what).toBe(freshPick.lowest);
      expect(pick.polylines, what).toEqual(freshPick.polylines);
      expect(pick.turnouts, what).toEqual(new Set(freshPick.polylines.filter((p) => p.turnout).map((p) => p.trackId)));
      // The same list while no sensor's track changed: the grid does not project the sensors again.
      const lines = sensorPickItems(segments, tracks, infra, null);
      expect(lines, what).toEqual(sensorPickItems({ ...segments }, tracks, fresh, null));
      if (!(id in segments) || before[id] === tracks[id]) expect(lines, what).toBe(lastLines);
      lastLines = lines;
      // Brought up from the last list by the sensors on the changed track.
      const picked = pickLines(segments, tracks, infra, null);
      expect(picked, what).toEqual(lines);
      if (!(id in segments) || before[id] === tracks[id]) expect(picked, what).toBe(lastPicked);
      lastPicked = picked;
      const box = keptLayoutBounds()(tracks, fresh);
      expect(bounds(tracks, infra), what).toEqual(box);
      // The same setup while its numbers are: the light and the meshes do not render again.
      const setup = shadow(tracks, infra, null, null, null);
      const freshSetup = shadowSetup(box ? [box.min, box.max] : []);
      expect(setup, what).toEqual(freshSetup);
      if (JSON.stringify(freshSetup) === JSON.stringify(lastShadow)) expect(setup, what).toBe(lastShadow);
      lastShadow = setup;
      const placed = ground(tracks, [], infra);
      const freshPlacement = keptGroundOfLayout()(tracks, [], fresh);
      expect(placed, what).toEqual(freshPlacement);
      // The same placement while the ground stays: the ground does not render again.
      if (JSON.stringify(freshPlacement) === JSON.stringify(lastGround)) expect(placed, what).toBe(lastGround);
      lastGround = placed;
      expect(items(overlayInputs(tracks, infra)), what).toEqual(keptOverlayItems()(overlayInputs(tracks, fresh)));
    }
    // Most pushes wrote the strips in place rather than merging them again,
    // and many rewrote the markers of the joints that moved alone or kept them all.
    expect(inPlace).toBeGreaterThan(60);
    expect(moves).toBeGreaterThan(5);
    expect(moves + unmoved).toBeGreaterThan(10);
    expect(warmed).toBeGreaterThan(15);
  });
});

describe('the ground under tracks sunk below it, through pushes of one track', () => {
  // Each track's two ports at the given altitudes: with every port below the
  // ground the ground sits under the lowest, and one above makes it see-through.
  const sunk = (id: number, a: number, b = a) => track(id, 5, id * 100, 0, 0, { port_altitudes: { 1: a, 2: b } });
  it('follows the lowest port and the counts as a fresh reading of every track does', () => {
    let tracks: Record<string, TrackInstance> = { 1: sunk(1, -30), 2: sunk(2, -50, -40), 3: sunk(3, -50), 4: sunk(4, -20) };
    const steps: [string, number, TrackInstance | null][] = [
      ['one of the two lowest lifted: the other holds the lowest', 2, sunk(2, -35)],
      ['the last lowest lifted: the next one is the lowest', 3, sunk(3, -25)],
      ['one lowered below all', 4, sunk(4, -80)],
      ['the lowest removed', 4, null],
      ['one raised above the ground: see-through', 1, sunk(1, 10, -30)],
      ['back below', 1, sunk(1, -30)],
      ['one added at the lowest', 5, sunk(5, -40)],
      ['every other removed in turn', 1, null],
      ['', 2, null],
      ['', 3, null],
      ['the last removed', 5, null],
      ['one back', 6, sunk(6, -60)],
    ];
    const ground = keptGroundOfLayout();
    expect(ground(tracks, [], catalogue)).toEqual(keptGroundOfLayout()(tracks, [], catalogue));
    for (const [what, id, value] of steps) {
      tracks = { ...tracks };
      if (value) tracks[id] = value;
      else delete tracks[id];
      expect([what, ground(tracks, [], catalogue)]).toEqual([what, keptGroundOfLayout()(tracks, [], { ...catalogue })]);
    }
  });
});

describe('the pages of block names', () => {
  // A band as nameBand makes one: a quad with its own texture coordinates.
  const band = (x: number) => {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new BufferAttribute(new Float32Array([x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0]), 3));
    geometry.setAttribute('uv', new BufferAttribute(new Float32Array([0, 0, 1, 0, 1, 1, 0, 1]), 2));
    geometry.setIndex(new BufferAttribute(new Uint32Array([0, 1, 2, 0, 2, 3]), 1));
    return geometry;
  };
  const slot = (page: number, y: number) => ({ page, x: 0, y, width: 64, height: 16 });
  const pages = [{ material: new MeshBasicMaterial() }, { material: new MeshBasicMaterial() }];
  const arrays = (p: { page: number; geometry: BufferGeometry }[]) =>
    p.map(({ page, geometry }) => [page, [...geometry.getAttribute('position').array], [...geometry.getAttribute('uv').array], [...geometry.index!.array]]);

  it('merge again only the page whose bands changed, as a fresh merge does', () => {
    const slots = [slot(0, 0), slot(0, 16), slot(1, 0)];
    let bands = [1, 2, 3].map((id, i) => ({ id, geometry: band(i * 10), slot: slots[i] }));
    const kept = new KeptGeometries<number>();
    const first = namePages(kept, bands, null, pages);
    // The block on page 1 moved: page 0 keeps its merge.
    bands = [bands[0], bands[1], { ...bands[2], geometry: band(50) }];
    const next = namePages(kept, bands, null, pages);
    expect(next[0].geometry).toBe(first[0].geometry);
    expect(next[1].geometry).not.toBe(first[1].geometry);
    expect(arrays(next)).toEqual(arrays(namePages(new KeptGeometries(), bands, null, pages)));
    // The block being redefined is left out of its page.
    const editing = namePages(kept, bands, 2, pages);
    expect(arrays(editing)).toEqual(arrays(namePages(new KeptGeometries(), bands.filter((b) => b.id !== 2), null, pages)));
    expect(editing[1].geometry).toBe(next[1].geometry);
  });
});

describe("the layout's box through a push of one track", () => {
  // A 4 × 4 grid of straights 200 mm apart (tracks 6, 7, 10 and 11 inside), and track 17 alone far to the east.
  const grid = (): Record<string, TrackInstance> => ({
    ...Object.fromEntries(Array.from({ length: 16 }, (_, i) => [String(i + 1), track(i + 1, 5, (i % 4) * 200, Math.floor(i / 4) * 200, 0)])),
    17: track(17, 5, 1000, 300, 0),
  });
  it.each([
    ['an inner track moved inside', 6, { position: { x: 250, y: 250 } }, true],
    ['an inner track raised', 7, { port_altitudes: { 2: 30 } }, false],
    ['an inner track moved out past the edge', 10, { position: { x: -300, y: 300 } }, false],
    ['one of the tracks on the south edge moved in', 2, { position: { x: 300, y: 100 } }, true],
    ['the track alone at the east moved in', 17, { position: { x: 300, y: 300 } }, false],
    ['the track alone at the east turned end for end', 17, { position: { x: 1100, y: 300 }, rotation: 180 }, true],
  ])('%s: as a fresh build', (_name, id, change, same) => {
    const start = grid();
    projectStore.applyUpdate('infra.tracks.entities', start);
    const bounds = keptLayoutBounds();
    const first = bounds(start, catalogue);
    projectStore.applyUpdate(`infra.tracks.entities.${id}`, { ...start[id], ...change });
    const tracks = projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>;
    const now = bounds(tracks, catalogue);
    expect(now).toEqual(keptLayoutBounds()(tracks, { ...catalogue }));
    // Bounds where they were are the very object they were.
    if (same) expect(now).toBe(first);
    else expect(now).not.toEqual(first);
  });
});

describe('the bands of block names', () => {
  it('stay the same list through a push of a track no block starts on, and follow one of a start track as a fresh build does', () => {
    const { tracks: start } = layout();
    projectStore.applyUpdate('infra.tracks.entities', start);
    // A block of four tracks from every fourth track, each name drawn 64 px wide.
    const blocks = Object.fromEntries([1, 5, 9, 13].map((id) => [String(id), { id, name: `B${id}`, from: { track: id, port: 1 } }])) as never;
    const made = new Map([1, 5, 9, 13].map((id) => [`B${id}`, { width: 64, slot: { page: 0, x: 0, y: id, width: 64, height: 16 } }]));
    const arrays = (bands: NameBandPart[]) => bands.map(({ id, geometry, slot }) => [id, slot, [...geometry.getAttribute('position').array]]);
    const bands = new NameBands(new KeptGeometries());
    const push = (id: number, record: TrackInstance) => {
      projectStore.applyUpdate(`infra.tracks.entities.${id}`, record);
      return projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>;
    };
    const first = bands.update(blocks, made, start, catalogue, 0);
    expect(first).toHaveLength(4);

    const inside = push(2, { ...start[2], rotation: 30 });
    expect(bands.update(blocks, made, inside, catalogue, 0)).toBe(first);

    const moved = push(5, { ...start[5], position: { x: 410, y: 40 } });
    const now = bands.update(blocks, made, moved, catalogue, 0);
    expect(now).not.toBe(first);
    expect(arrays(now)).toEqual(arrays(new NameBands(new KeptGeometries()).update(blocks, made, moved, { ...catalogue }, 0)));
    expect(arrays(now)).not.toEqual(arrays(first));
    // The names shown again (another version): the bands are looked at again.
    expect(bands.update(blocks, made, moved, catalogue, 1)).not.toBe(now);
  });
});

describe('a change of many tracks at once, kept results against a fresh build', () => {
  it.each([1, 2, 3])('seed %i', (seed) => {
    const rng = random(seed);
    const { tracks: all, connections, blocks, segments } = layout();
    // Past a limit of one every step is a change of many tracks.
    const joints = new JointLayout(1);
    const items = keptOverlayItems(1);
    const pickLines = keptSensorPickItems();
    const blockKept = new KeptGeometries<number>();
    const sensorKept = new KeptGeometries<number>();
    let tracks = all;
    let shown = all;
    for (let step = 0; step < 40; step += 1) {
      const kind = Math.floor(rng() * 3);
      if (kind === 0) {
        // A level hidden: a run of tracks left out, their records kept for showing them again.
        const from = 1 + Math.floor(rng() * COUNT);
        const length = 2 + Math.floor(rng() * 8);
        tracks = Object.fromEntries(Object.entries(shown).filter(([key]) => Number(key) < from || Number(key) >= from + length));
      } else if (kind === 1) tracks = shown;
      else {
        shown = { ...shown };
        for (let i = 0; i < 3; i += 1) {
          const id = 1 + Math.floor(rng() * COUNT);
          const names = Object.keys(CHANGES);
          const value = CHANGES[names[Math.floor(rng() * names.length)]](rng, shown, id);
          if (value) shown[id] = value;
          else delete shown[id];
        }
        tracks = shown;
      }
      // Now and then the joints themselves change too.
      const joined = step % 13 === 12 ? connections.slice(0, COUNT - 1 - (step % 5)) : connections;
      expect(joints.update(joined, tracks, catalogue), `step ${step}`).toEqual(jointPoints(joined, tracks, { ...catalogue }));
      expect(items(overlayInputs(tracks, catalogue)), `step ${step}`).toEqual(keptOverlayItems()(overlayInputs(tracks, { ...catalogue })));
      // Now and then a sensor's stretches change too, or one is being redefined (and left out).
      const stretches: Record<string, SensorSegment[]> = step % 7 === 6 ? { ...segments, 1: [[2, 1, 10, 90]], 30: [[5, 1, 0, 100]] } : segments;
      const hidden = step % 5 === 4 ? 4 : null;
      expect(pickLines(stretches, tracks, catalogue, hidden), `step ${step}`).toEqual(sensorPickItems({ ...stretches }, tracks, { ...catalogue }, hidden));
      const sensorsFresh = mergeStrips(sensorParts(new KeptGeometries(), stretches, tracks, { ...catalogue }));
      expect(difference(mergeStrips(sensorParts(sensorKept, stretches, tracks, catalogue)), sensorsFresh), `step ${step}`).toBe('');
      const blocksFresh = mergeStrips(blockParts(new KeptGeometries(), blocks, tracks, { ...catalogue }));
      expect(difference(mergeStrips(blockParts(blockKept, blocks, tracks, catalogue)), blocksFresh), `step ${step}`).toBe('');
    }
  });
});

describe("the sensors' filing by track", () => {
  it('is made in idle time after a full build, once per set of stretches, and reads as a fresh filing', () => {
    const { tracks, segments } = layout();
    const waiting: (() => void)[] = [];
    vi.stubGlobal('requestIdleCallback', (run: () => void) => waiting.push(run));
    try {
      const stretches = { ...segments };
      const pickLines = keptSensorPickItems();
      pickLines(stretches, tracks, catalogue, null);
      expect(waiting).toHaveLength(1);
      waiting.shift()!();
      // A push taken in after it finds the filing made, and schedules none.
      const moved = { ...tracks, 4: { ...tracks[4], position: { x: 9, y: 9 } } };
      expect(pickLines(stretches, moved, catalogue, null)).toEqual(sensorPickItems({ ...stretches }, moved, { ...catalogue }, null));
      expect(waiting).toHaveLength(0);
      const fresh = new Map<string, number[]>();
      for (const [id, list] of Object.entries(stretches)) for (const [track] of list) fresh.set(String(track), [...(fresh.get(String(track)) ?? []), Number(id)]);
      expect(sensorsOn(stretches)).toEqual(fresh);
      // New stretches: filed again.
      pickLines({ ...stretches, 30: [[5, 1, 0, 100]] }, moved, catalogue, null);
      expect(waiting).toHaveLength(1);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('changed keys of two track maps', () => {
  const a = { id: 1 };
  const b = { id: 2 };
  const c = { id: 3 };
  it.each([
    ['the same map', { 1: a, 2: b }, null, []],
    ['a replaced record', { 1: a, 2: b }, { 1: a, 2: { id: 2 } }, ['2']],
    ['an added record', { 1: a }, { 1: a, 3: c }, ['3']],
    ['a removed record', { 1: a, 2: b }, { 2: b }, ['1']],
    ['one removed, one added', { 1: a, 2: b }, { 2: b, 3: c }, ['3', '1']],
  ])('%s', (_name, before, after, expected) => {
    expect(changedKeys(before, after ?? before, 10)).toEqual(expected);
  });

  it('give up past the limit', () => {
    expect(changedKeys({}, { 1: a, 2: b, 3: c }, 2)).toBeNull();
  });
});

describe('values kept per track record', () => {
  it('survive a walk past the limit that drops and brings back tracks, and go with a new context', () => {
    const made: number[] = [];
    const kept = new PerTrack<string, [string]>((t, [unit]) => {
      made.push(t.id);
      return `${t.id}${unit}`;
    }, 1);
    const records = Object.fromEntries([1, 2, 3, 4].map((id) => [String(id), track(id, 5, 0, 0, 0)]));
    kept.update(records, ['mm']);
    // Tracks 2 and 3 left out (more than the limit), then shown again, then one of them replaced.
    kept.update({ 1: records[1], 4: records[4] }, ['mm']);
    kept.update(records, ['mm']);
    expect(made).toEqual([1, 2, 3, 4]);
    expect([...kept.values.values()]).toEqual(['1mm', '2mm', '3mm', '4mm']);
    kept.update({ ...records, 3: track(3, 5, 10, 0, 0) }, ['mm']);
    expect(made).toEqual([1, 2, 3, 4, 3]);
    kept.update(records, ['in']);
    expect([...kept.values.values()]).toEqual(['1in', '2in', '3in', '4in']);
  });
});

describe('a push of hundreds of tracks through the store', () => {
  it('brings the kept box, ground and pick layout to what fresh ones give, track by track under the limit and by a walk past it', () => {
    const rng = random(7);
    const start: Record<string, TrackInstance> = {};
    for (let id = 1; id <= 1500; id += 1) start[id] = track(id, [5, 6, 7][id % 3], (id % 50) * 120, Math.floor(id / 50) * 120, 0);
    projectStore.applyUpdate('infra.tracks.entities', start);
    const bounds = keptLayoutBounds();
    const ground = keptGroundOfLayout();
    const picking = keptPickLayout();
    const read = (tracks: Record<string, TrackInstance>) => [bounds(tracks, catalogue), ground(tracks, [], catalogue), picking(tracks, catalogue)] as const;
    read(start);
    // Sunk by the hundred; then every track sunk deeper than 30 mm raised above
    // the ground with hundreds of others (the lowest rises); then, past the
    // limit, raised or sunk, some removed.
    const altitudeOf = (t: TrackInstance) => Object.values(t.port_altitudes ?? {})[0] ?? 0;
    const rounds: [number, (was: TrackInstance) => number | null][] = [
      [300, () => -Math.round(rng() * 60)],
      [900, () => Math.round(rng() * 20)],
      [3000, () => (rng() < 0.03 ? null : Math.round((rng() - 0.6) * 60))],
    ];
    for (const [round, [count, altitude]] of rounds.entries()) {
      const tracks = projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>;
      const ids = Array.from({ length: count }, () => 1 + Math.floor(rng() * 1500));
      if (round === 1) ids.push(...Object.values(tracks).filter((t) => altitudeOf(t) < -30).map((t) => t.id));
      const updates = ids.map((id) => {
        const was = tracks[id] ?? start[id];
        const z = altitude(was);
        return { path: `infra.tracks.entities.${id}`, value: z === null ? null : { ...was, port_altitudes: { [PORTS[start[id].definition as number][0]]: z } } };
      });
      projectStore.applyUpdates(updates);
      const now = projectStore.store.getState().infra.tracks.entities as Record<string, TrackInstance>;
      const fresh = { ...catalogue };
      const [box, placement, pick] = read(now);
      expect(box, `round ${round}`).toEqual(keptLayoutBounds()(now, fresh));
      expect(placement, `round ${round}`).toEqual(keptGroundOfLayout()(now, [], fresh));
      const freshPick = keptPickLayout()(now, fresh);
      expect([pick.items, pick.lowest, pick.polylines, pick.turnouts], `round ${round}`).toEqual([freshPick.items, freshPick.lowest, freshPick.polylines, freshPick.turnouts]);
    }
  });
});

describe('values kept per track record, walked in full', () => {
  it.each([
    ['the same keys', ['1', '2', '3'], ['1', '2', '3']],
    ['one key gone', ['1', '2', '3'], ['1', '3']],
    ['the last key gone', ['1', '2', '3'], ['1', '2']],
    ['one key more', ['1', '2'], ['1', '2', '3']],
    ['the same keys in another order', ['a', 'b', 'c'], ['c', 'a', 'b']],
    ['another key in the place of one', ['a', 'b', 'c'], ['a', 'x', 'c']],
  ])('after %s: the values of the new map, in its order', (_, first, second) => {
    const kept = new PerTrack<string, [string]>((t, [unit]) => `${t.id}${unit}`, 0);
    const records = (keys: string[]) => Object.fromEntries(keys.map((key, k) => [key, track(k + 1, 5, k, 0, 0)]));
    kept.update(records(first), ['mm']);
    const next = records(second);
    expect(kept.update(next, ['in']).all).toBe(true);
    expect([...kept.values]).toEqual(Object.entries(next).map(([key, t]) => [key, `${t.id}in`]));
  });
});

describe("a new catalogue view whose shaping parts stay (a motor's or a joint's push)", () => {
  it('keeps the strips, the joint spheres, the sensor lines and the tags, and a moved port still reshapes them', () => {
    const { tracks, connections, blocks, segments } = layout();
    const view = (infra: typeof catalogue, actuators: Record<string, unknown>) => ({ ...infra, actuators, connections });
    const blockKept = new KeptGeometries<number>();
    const sensorKept = new KeptGeometries<number>();
    const joints = new JointLayout();
    const items = keptOverlayItems();
    const kept = (infra: ReturnType<typeof view>) => ({
      blocks: blockParts(blockKept, blocks, tracks, infra),
      sensors: sensorParts(sensorKept, segments, tracks, infra),
      joints: joints.update(connections, tracks, infra),
      lines: sensorPickItems(segments, tracks, infra, null),
      tags: items(overlayInputs(tracks, infra)),
    });
    const sameGeometries = (a: Map<number, unknown>, b: Map<number, unknown>) => a.size === b.size && [...a].every(([key, g]) => b.get(key) === g);
    const first = kept(view(catalogue, {}));

    // Only the motors are new: the very same strips, spheres, lines and tags come back.
    const motors = kept(view(catalogue, { 1: { id: 1, track_id: 3 } }));
    expect(sameGeometries(motors.blocks, first.blocks)).toBe(true);
    expect(sameGeometries(motors.sensors, first.sensors)).toBe(true);
    expect(motors.joints).toBe(first.joints);
    expect(motors.lines.every((item, i) => item.lines === first.lines[i].lines)).toBe(true);
    expect(motors.tags).toBe(first.tags);

    // The far port of the straights moved: each follows, as a fresh build does.
    const moved = { ...catalogue, ports: { ...catalogue.ports, 2: port(2, 150, 0, 0) } };
    const now = kept(view(moved, {}));
    const fresh = { ...moved };
    expect(difference(mergeStrips(now.blocks), mergeStrips(blockParts(new KeptGeometries(), blocks, tracks, fresh)))).toBe('');
    expect(difference(mergeStrips(now.sensors), mergeStrips(sensorParts(new KeptGeometries(), segments, tracks, fresh)))).toBe('');
    expect(difference(mergeStrips(now.blocks), mergeStrips(first.blocks))).not.toBe('');
    expect(now.joints).toEqual(jointPoints(connections, tracks, fresh));
    expect(now.joints).not.toEqual(first.joints);
    expect(now.lines).toEqual(sensorPickItems(segments, tracks, fresh, null));
    expect(now.tags).toEqual(keptOverlayItems()(overlayInputs(tracks, fresh)));
    expect(now.tags).not.toEqual(first.tags);
  });

  it('keeps the picking lines, the box and the ground, and a moved port still reshapes them', () => {
    const { tracks } = layout();
    // Track 3 lifted at one end, so the ground and the box depend on its ports.
    tracks[3] = { ...tracks[3], port_altitudes: { 2: 30 } } as TrackInstance;
    const picking = keptPickLayout();
    const bounds = keptLayoutBounds();
    const ground = keptGroundOfLayout();
    const withMotors = (infra: typeof catalogue, actuators: Record<string, unknown>) => ({ ...infra, actuators, connections: [] });
    const first = picking(tracks, withMotors(catalogue, {}));
    const box = bounds(tracks, withMotors(catalogue, {}));
    const levels: Level[] = [];
    const placement = ground(tracks, levels, withMotors(catalogue, {}));
    // Read again by another part in the same render: the very same placement.
    expect(ground(tracks, levels, withMotors(catalogue, {}))).toBe(placement);

    // Only the motors are new: the very same layout and box come back.
    const motors = withMotors(catalogue, { 1: { id: 1, track_id: 3 } });
    expect(picking(tracks, motors)).toBe(first);
    expect(bounds(tracks, motors)).toBe(box);

    // The far port of the straights moved: every kept part follows, as a fresh build does.
    const moved = { ...catalogue, ports: { ...catalogue.ports, 2: port(2, 150, 0, 0) } };
    const fresh = () => ({ ...moved });
    const pick = picking(tracks, withMotors(moved, {}));
    expect(pick.items).toEqual(keptPickLayout()(tracks, fresh()).items);
    expect(bounds(tracks, withMotors(moved, {}))).toEqual(keptLayoutBounds()(tracks, fresh()));
    expect(bounds(tracks, withMotors(moved, {}))).not.toEqual(box);
    expect(ground(tracks, [], withMotors(moved, {}))).toEqual(keptGroundOfLayout()(tracks, [], fresh()));
  });
});
