import { describe, expect, it, vi } from 'vitest';
import type { DefinitionPath, DefinitionPort, FlexNode, TrackDefinition } from '../../bridge/types';
import {
  convertExtent,
  minRadiusMm,
  parseDecimal,
  radiusPresets,
  readExtentUnit,
  stepExtent,
  stepRadius,
  writeExtentUnit,
} from './radiusField';
import { CommitCycle, FlexUpdates } from './updates';

describe('radius presets', () => {
  // Curved pieces given by their radius and 30° of turn; port ids 10·id and 10·id + 1.
  const catalogue = { definitions: {} as Record<string, TrackDefinition>, paths: {} as Record<string, DefinitionPath>, ports: {} as Record<string, DefinitionPort> };
  const add = (id: number, label: string, radius: number | null, extra: Partial<TrackDefinition> = {}) => {
    const turn = radius === null ? 0 : Math.PI / 6;
    const end = radius === null ? { x: 200, y: 0 } : { x: radius * Math.sin(turn), y: radius * (1 - Math.cos(turn)) };
    catalogue.ports[10 * id] = { id: 10 * id, label: '', position: { x: 0, y: 0 }, rotation: 180 };
    catalogue.ports[10 * id + 1] = { id: 10 * id + 1, label: '', position: end, rotation: (turn * 180) / Math.PI };
    catalogue.paths[id] = { id, from_port: 10 * id, to_port: 10 * id + 1, length: 0 };
    catalogue.definitions[id] = { id, vendor: 'Generic', reference: `${id}`, label, track_type: 'Curve', ports: [10 * id, 10 * id + 1], paths: [id], scale: 'HO', series: null, ...extra } as TrackDefinition;
  };
  add(1, 'R2 curve 30°', 437.5);
  add(2, 'Curve R1', 360.0);
  add(3, 'R2a copy', 437.54);
  add(4, 'R3 curve', 515.0, { scale: 'N' });
  add(5, 'R9 curve', 600, { vendor: 'Peco' });
  add(6, 'Straight', null);
  add(7, 'R5 turnout', 900, { paths: [7, 7] });
  add(8, 'R10b curve', 1000);

  it('lists the project minimum, then each radius of the same vendor and scale once, named, by radius', () => {
    const presets = radiusPresets({ vendor: 'Generic', scale: 'HO' }, catalogue, 344.827);
    expect(presets.map((p) => [p.name, p.radius])).toEqual([
      [null, 344.8],
      [null, 360],
      ['R2', 437.5],
      ['R10b', 1000],
    ]);
    expect(presets[0].labelKey).toBe('track.flex_radius.project_minimum');
  });
});

describe('field rules', () => {
  it.each([
    [30, 'HO', 344.83],
    [30, 'N', 187.5],
    [undefined, 'Z', 136.36],
    [45, null, 517.24],
  ])('minimum radius of %s m in %s', (metres, scale, mm) => {
    expect(minRadiusMm(metres, scale)).toBeCloseTo(mm, 2);
  });

  it.each([
    ['350', 350],
    ['350,5', 350.5],
    [' 12.25 ', 12.25],
    ['', null],
    ['abc', null],
    ['1e3', null],
  ])('reads "%s" as %s', (text, value) => {
    expect(parseDecimal(text)).toBe(value);
  });

  it.each([
    ['mm up from the tightest radius', null, 'mm', 1, false, 410],
    ['mm fine down from a typed value', 350, 'mm', -1, true, 349],
    ['mm never below a step', 12, 'mm', -1, false, 10],
    ['inches up', 14.2, 'in', 1, false, 14.7],
    ['inches fine from the limit', null, 'in', -1, true, 13.5],
  ] as const)('radius arrow: %s', (_name, typed, unit, direction, fine, expected) => {
    const current = typed === null && unit === 'mm' ? { tightest: 400.4, limit: 344.8 } : { tightest: null, limit: 345.44 };
    expect(stepRadius(typed, current, unit, direction, fine)).toBeCloseTo(expected, 6);
  });

  it.each([
    [null, 'deg', 'mm', 1, false, 5],
    [45, 'deg', 'mm', -1, true, 44],
    [2, 'deg', 'mm', -1, false, 0],
    [100, 'length', 'mm', 1, false, 110],
    [4, 'length', 'in', 1, true, 4.1],
  ] as const)('extent arrow from %s %s (%s)', (typed, extentUnit, unit, direction, fine, expected) => {
    expect(stepExtent(typed, extentUnit, unit, direction, fine)).toBeCloseTo(expected, 6);
  });

  it('converts a typed extent through the radius and keeps the unit in storage', () => {
    expect(convertExtent(90, 'deg', 'length', 400, 'mm')).toBeCloseTo(628.3, 6);
    expect(convertExtent(628.3, 'length', 'deg', 400, 'mm')).toBeCloseTo(90, 6);
    expect(convertExtent(1, 'length', 'deg', 25.4, 'in')).toBeCloseTo(57.3, 6);
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
    expect(readExtentUnit(storage)).toBe('deg');
    writeExtentUnit(storage, 'length');
    expect(store.get('ferrovanta-flex-extent-unit')).toBe('length');
    expect(readExtentUnit(storage)).toBe('length');
    store.set('ferrovanta-flex-extent-unit', 'weird');
    expect(readExtentUnit(storage)).toBe('deg');
  });
});

describe('updates while shaping', () => {
  const shape = (x: number): FlexNode[] => [{ position: { x: 0, y: 0 } }, { position: { x, y: 0 } }];

  function harness() {
    const frames: (() => void)[] = [];
    const sent: { id: number; x: number; commit: boolean }[] = [];
    const replies: (() => void)[] = [];
    const updates = new FlexUpdates(
      (id, path, commit) => {
        sent.push({ id, x: path[1].position.x, commit });
        return new Promise<void>((resolve) => replies.push(resolve));
      },
      (run) => frames.push(run),
    );
    const frame = async () => {
      frames.splice(0).forEach((run) => run());
      await Promise.resolve();
    };
    const reply = async () => {
      replies.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    };
    return { updates, sent, frame, reply, frames };
  }

  it('sends a gesture as its commit-true update, then only the newest shape, one a frame and one in flight', async () => {
    const { updates, sent, frame, reply } = harness();
    const cycle = new CommitCycle();
    cycle.begin();
    for (let x = 1; x <= 20; x += 1) updates.push(7, shape(x), cycle.take());
    await frame();
    expect(sent).toEqual([{ id: 7, x: 1, commit: true }]);
    await frame();
    expect(sent).toHaveLength(1); // still in flight
    await reply();
    await frame();
    expect(sent).toEqual([
      { id: 7, x: 1, commit: true },
      { id: 7, x: 20, commit: false },
    ]);
    for (let x = 21; x <= 25; x += 1) updates.push(7, shape(x), cycle.take());
    await reply();
    await frame();
    expect(sent.slice(2)).toEqual([{ id: 7, x: 25, commit: false }]);
  });

  it('never replaces a waiting commit-true update, and keeps the shapes of one track from holding up another', async () => {
    const { updates, sent, frame, reply } = harness();
    updates.push(1, shape(1), true);
    await frame();
    updates.push(1, shape(2), false);
    updates.push(1, shape(3), true); // a split while the drag's shape waits
    updates.push(1, shape(4), false);
    updates.push(2, shape(9), true);
    await frame();
    expect(sent.map((s) => [s.id, s.x, s.commit])).toEqual([
      [1, 1, true],
      [2, 9, true],
    ]);
    const done = vi.fn();
    void updates.settled(1).then(done);
    for (let i = 0; i < 4; i += 1) {
      await reply();
      await frame();
    }
    expect(sent.filter((s) => s.id === 1).map((s) => [s.x, s.commit])).toEqual([
      [1, true],
      [2, false],
      [3, true],
      [4, false],
    ]);
    await reply();
    await reply();
    expect(done).toHaveBeenCalled();
    expect(updates.pending(1)).toBe(false);
  });
});
