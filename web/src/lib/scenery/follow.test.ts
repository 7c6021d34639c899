import { describe, expect, it } from 'vitest';
import type { SceneryKind, SceneryObject } from '../../bridge/types';
import { poseOf, type TerrainSampler } from './follow';
import { isSceneryVisible, type SceneryVisibility } from './visibility';

const object = (kind: SceneryKind, extra: Partial<SceneryObject> = {}): SceneryObject => ({ id: 1, position: { x: 0, y: 0 }, kind, on_terrain: true, ...extra });
const house: SceneryKind = { type: 'House', width: 100, depth: 50, floors: 1, floor_height: 30, roof: 'Flat', roof_pitch: 0, wall_color: '#fff', roof_color: '#000' };
const line = (pts: [number, number][]) => pts.map(([x, y]) => ({ x, y }));

/** Ground rising 1 mm per 10 mm eastwards inside x, y in [-1000, 1000]; the dry ground 5 mm lower. */
const slope: TerrainSampler = {
  surface: (x, y) => (Math.abs(x) <= 1000 && Math.abs(y) <= 1000 ? x / 10 : null),
  dry: (x, y) => (Math.abs(x) <= 1000 && Math.abs(y) <= 1000 ? x / 10 - 5 : null),
};

describe('following the terrain', () => {
  it.each([
    ['unturned: the west wall', 0, 15],
    ['turned 90°: the depth lies east-west', 90, 17.5],
  ])('a house stands at the lowest of its nine samples (%s)', (_, rotation, base) => {
    expect(poseOf(object(house, { position: { x: 200, y: 0 }, rotation }), slope).base).toBeCloseTo(base, 9);
  });

  it('keeps its own heights when not on the terrain or without a relief, and reads 0 off the grid', () => {
    expect(poseOf(object(house, { position: { x: 200, y: 0 }, on_terrain: false, altitude: 40 }), slope).base).toBe(40);
    expect(poseOf(object(house, { position: { x: 200, y: 0 }, altitude: 40 }), null).base).toBe(40);
    expect(poseOf(object({ type: 'Tree', variant: 'Bush', height: 5, color: '#000' }, { position: { x: 5000, y: 0 } }), slope).base).toBe(0);
    expect(poseOf(object({ type: 'Tree', variant: 'Bush', height: 5, color: '#000' }, { position: { x: 300, y: 0 } }), slope).base).toBe(30);
  });

  it('gives every forest vertex the ground height, in the world', () => {
    const forest: SceneryKind = { type: 'Forest', outline: line([[0, 0], [100, 0], [100, 100]]), density: 10, variants: ['Conifer'], min_height: 10, max_height: 20 };
    const pose = poseOf(object(forest, { position: { x: 100, y: 0 }, rotation: 90 }), slope);
    expect(pose.line.map((p) => [Math.round(p.x), Math.round(p.y), Math.round(p.z)])).toEqual([[100, 0, 10], [100, 100, 10], [0, 100, 0]]);
  });

  it('samples a road every 10 mm with five heights across, its line at the middle one', () => {
    const across: TerrainSampler = { surface: (_x, y) => y / 2 };
    const road: SceneryKind = { type: 'Road', points: line([[0, 0], [100, 0]]), width: 40, smooth: false };
    const pose = poseOf(object(road), across);
    expect(pose.line).toHaveLength(11);
    // From the right-hand edge to the left-hand one, going east.
    expect(Array.from(pose.across!.slice(0, 5))).toEqual([-10, -5, 0, 5, 10]);
    expect(pose.line.every((p) => p.z === 0)).toBe(true);
  });

  it.each([
    ['Wood', 25, 5],
    ['Wall', 25, 11],
  ] as const)('samples a %s fence at its post spacing (solid ones every 10 mm at most)', (style, spacing, samples) => {
    const fence: SceneryKind = { type: 'Fence', points: line([[0, 0], [100, 0]]), style, height: 12, post_spacing: spacing };
    const pose = poseOf(object(fence, { position: { x: 100, y: 0 } }), slope);
    expect(pose.line).toHaveLength(samples);
    expect(pose.line[pose.line.length - 1].z).toBeCloseTo(20, 9);
  });

  it.each([
    ['downhill', [[0, 0], [200, 0]], 1, [-5.3, -5.3]],
    ['drawn uphill', [[200, 0], [0, 0]], 1, [-5.3, -5.3]],
    ['deep', [[0, 0], [200, 0]], 10, [-6.5, -6.5]],
  ] as const)('runs a river on the dry ground, never uphill and under it (%s)', (_, pts, depth, ends) => {
    // A bump in the middle that the water may not climb.
    const bumpy: TerrainSampler = { surface: () => 100, dry: (x) => (Math.abs(x - 100) < 30 ? 20 : -5) };
    const river: SceneryKind = { type: 'River', points: line(pts as unknown as [number, number][]), width: 10, depth, color: '#000', smooth: false };
    const z = poseOf(object(river), bumpy).line.map((p) => p.z);
    expect([z[0], z[z.length - 1]].map((v) => Math.round(v * 10) / 10)).toEqual(ends);
    expect(Math.max(...z)).toBeCloseTo(ends[0], 9);
  });

  it('lays a lake at the lowest dry ground along its outline, lowered by the drop', () => {
    const lake: SceneryKind = { type: 'Lake', outline: line([[0, -50], [300, -50], [300, 50], [0, 50]]), depth: 2, color: '#000', smooth: false };
    const pose = poseOf(object(lake, { position: { x: 100, y: 0 } }), slope);
    expect(pose.base).toBeCloseTo(10 - 5 - 0.3, 9);
    expect(pose.line.every((p) => p.z === pose.base)).toBe(true);
  });
});

describe('visibility', () => {
  const levels = [
    { id: 1, name: 'ground', altitude: 0 },
    { id: 2, name: 'upper', altitude: 100 },
  ];
  const view = (over: Partial<SceneryVisibility> = {}): SceneryVisibility => ({ shown: true, levels, hidden: new Set(), hideGroundObjects: false, ...over });
  const road = (z: number[]): SceneryObject => object({ type: 'Road', points: z.map((h, i) => ({ x: i * 10, y: 0, z: h })), width: 10 }, { on_terrain: false });
  const at = (altitude: number, onTerrain = false) => object(house, { altitude, on_terrain: onTerrain });
  it.each([
    ['scenery hidden', false, at(0), view({ shown: false })],
    ['no hidden level', true, at(100), view()],
    ['on a hidden level', false, at(100), view({ hidden: new Set([2]) })],
    ['within 0.5 mm of a hidden level', false, at(100.4), view({ hidden: new Set([2]) })],
    ['between levels', true, at(50), view({ hidden: new Set([1, 2]) })],
    ['on the terrain, ground hidden', false, at(100, true), view({ hidden: new Set([1]) })],
    ['on the terrain, upper hidden', true, at(100, true), view({ hidden: new Set([2]) })],
    ['a road up to a visible level', true, road([0, 50, 100]), view({ hidden: new Set([1]) })],
    ['a road between two hidden levels', false, road([0, 50, 100]), view({ hidden: new Set([1, 2]) })],
    ['on the ground while it sank', false, at(0), view({ hideGroundObjects: true })],
    ['below the sunk ground', true, at(-50), view({ hideGroundObjects: true })],
  ])('%s → shown: %s', (_, shown, item, v) => {
    expect(isSceneryVisible(item, v)).toBe(shown);
  });
});
