import { describe, expect, it } from 'vitest';
import type { TrackDefinition, TrackInstance } from '../../bridge/types';
import { path, port, portsById } from '../geometry/fixtures';
import {
  isFaded,
  isGhosted,
  locomotiveModel,
  locomotiveReversals,
  modelSize,
  placeholderLayout,
  speedBar,
  statusColour,
  stockPose,
  vehicleEditInputs,
  wagonColour,
  wagonLayout,
} from './stock';

// A 200 mm straight along +x, placed at (100, 50) mm and turned 90°; a ramp
// from 0 to 20 mm high over its length.
const definition = { id: 10, vendor: 'Generic', reference: 'S', label: '', track_type: 'Straight', ports: [1, 2], paths: [1], scale: 'N', series: null } as TrackDefinition;
const infra = {
  definitions: { '10': definition },
  paths: { '10_1': path(1, 1, 2, 200) },
  ports: portsById(port(1, 0, 0, 180), port(2, 200, 0, 0)),
};
const track = (fields: Partial<TrackInstance> = {}) =>
  ({ id: 5, vendor: 'Generic', reference: 'S', definition: 10, position: { x: 100, y: 50 }, rotation: 90, active_path_id: 1, ...fields }) as TrackInstance;
const flat = { '5': track() };
const ramp = { '5': track({ port_altitudes: { '1': 0, '2': 20 } }) };
const at = (abscissa: number) => ({ track_id: 5, path_id: 1, abscissa });

describe('pose of a network position', () => {
  it('places the point on the path, rotated and moved with its track', () => {
    const pose = stockPose(at(50), 0, flat, infra)!;
    expect(pose.x).toBeCloseTo(1, 9);
    expect(pose.y).toBeCloseTo(1, 9);
    expect(pose.z).toBe(0);
    expect(pose.heading).toBeCloseTo(Math.PI / 2, 9);
  });

  it('clamps the abscissa to the path', () => {
    expect(stockPose(at(-40), 0, flat, infra)!.y).toBeCloseTo(0.5, 9);
    expect(stockPose(at(900), 0, flat, infra)!.y).toBeCloseTo(2.5, 9);
  });

  it.each([
    // forward, reversed in train, half turns, pitch sign
    [true, false, 0, 1],
    [false, false, 1, -1],
    [true, true, 1, -1],
    // Facing backward and reversed in its train: drawn facing forward.
    [false, true, 2, 1],
  ])('forward %s, reversed in train %s: %d half turns', (forward, reversed, turns, sign) => {
    const n = locomotiveReversals(forward, reversed);
    expect(n).toBe(turns);
    const pose = stockPose(at(100), n, ramp, infra)!;
    expect(pose.z).toBeCloseTo(0.1, 9);
    expect(pose.heading).toBeCloseTo(Math.PI / 2 + Math.PI * turns, 9);
    expect(Math.sign(pose.pitch)).toBe(sign);
    expect(Math.abs(pose.pitch)).toBeCloseTo(Math.atan2(20, 200), 9);
  });

  it('writes into a kept pose the same figures it returns afresh', () => {
    const kept = { x: 9, y: 9, z: 9, heading: 9, pitch: 9 };
    for (const [abscissa, turns, tracks] of [
      [50, 0, flat],
      [100, 1, ramp],
      [150, 2, ramp],
    ] as const) {
      const pose = stockPose(at(abscissa), turns, tracks, infra, kept);
      expect(pose).toBe(kept);
      expect(kept).toEqual(stockPose(at(abscissa), turns, tracks, infra));
    }
  });

  it('is null for an unknown track or path', () => {
    expect(stockPose({ track_id: 6, path_id: 1, abscissa: 0 }, 0, flat, infra)).toBeNull();
    expect(stockPose({ track_id: 5, path_id: 2, abscissa: 0 }, 0, flat, infra)).toBeNull();
    expect(stockPose(null, 0, flat, infra)).toBeNull();
  });
});

describe('bodies', () => {
  it('sizes a model to the prototype at its scale, whatever its file, HO when unknown', () => {
    expect(modelSize(locomotiveModel('EAD-X'), 'HO').length).toBeCloseTo(2.437, 3);
    expect(modelSize(locomotiveModel('141-R'), 'N')).toMatchObject({ length: expect.closeTo(1.508, 3), height: expect.closeTo(0.2675, 4) });
    expect(modelSize(locomotiveModel('EAD-X'), undefined).length).toBeCloseTo(2.437, 3);
    expect(locomotiveModel('nothing').id).toBe('BB67000');
  });

  it.each([
    // length (mm), gauge ratio, body length, bogie centre, cab centre
    [null, 1, 0.7, 0.22, -0.1],
    [30, 1, 0.3, 0.11, -0.025],
    [50, 1, 0.48, 0.11, -0.0686],
    [200, 1, 1.98, 0.86, -0.2829],
    // HO (ratio 16.5/9): the length is given in N units.
    [200, 16.5 / 9, 1.0709, 0.4055, -0.153],
  ])('a placeholder of %s mm at ratio %d', (length, k, body, bogie, cab) => {
    const layout = placeholderLayout(length, k);
    expect(layout.length).toBeCloseTo(body, 3);
    expect(layout.bogieX).toBeCloseTo(bogie, 3);
    expect(layout.cabX).toBeCloseTo(cab, 3);
  });

  it.each([
    // length (mm), gauge ratio, body length, bogie centre
    [150, 1, 1.48, 0.62],
    [5, 1, 0.1, 0],
    [150, 16.5 / 9, 1.4633, 0.5117],
  ])('a wagon of %d mm at ratio %d', (length, k, body, bogie) => {
    const layout = wagonLayout(length, k);
    expect(layout.length).toBeCloseTo(body, 3);
    expect(layout.bogieX).toBeCloseTo(bogie, 3);
    expect(layout.width).toBeCloseTo(0.18 * k, 9);
  });

  it('colours wagons by their simple look, else grey', () => {
    expect(wagonColour({ type: 'Default', color: '#123456' })).toBe('#123456');
    expect(wagonColour({ type: 'Glb', model: 'x' })).toBe('#808080');
    expect(wagonColour(undefined)).toBe('#808080');
  });
});

describe('labels', () => {
  it.each([
    ['Running', '#3b82f6'],
    ['Stopped', '#64748b'],
    [{ Derailed: 'collision' }, '#dc2626'],
    ['OffNetwork', '#6b7280'],
  ])('status %j is %s', (status, colour) => {
    expect(statusColour(status)).toBe(colour);
  });

  it('fills the speed bar while running, up to its width', () => {
    expect(speedBar('Running', 63)).toBeCloseTo(0.5, 9);
    expect(speedBar('Running', -300)).toBe(1);
    expect(speedBar('Stopped', 63)).toBeNull();
  });
});

describe('vehicles whose position is lost', () => {
  it.each([
    // position lost, mode, ghost, faded
    [true, 'Normal', false, true],
    [true, 'Simulation', false, false],
    [false, 'Normal', false, false],
    [undefined, 'Normal', false, false],
    [true, 'Normal', true, false],
  ])('lost %s in %s mode, ghost %s: faded %s', (lost, mode, ghost, faded) => {
    expect(isFaded({ position_lost: lost }, mode, ghost)).toBe(faded);
  });
});

describe('vehicles on the layout drawn as ghosts', () => {
  const preview = { id: 3, composition: [{ type: 'Locomotive', id: 7, reversed: false }, { type: 'Wagon', length_mm: 100 }] };
  it.each<[string, { kind: 'locomotive' | 'wagon'; id: number }, typeof preview | null, number | null, boolean]>([
    ['a wagon of the train previewed', { kind: 'wagon', id: 3 }, preview, null, true],
    ["another train's wagon", { kind: 'wagon', id: 4 }, preview, null, false],
    ['a locomotive the preview holds', { kind: 'locomotive', id: 7 }, preview, null, true],
    ['a locomotive it does not', { kind: 'locomotive', id: 3 }, preview, null, false],
    ['the locomotive whose position is edited', { kind: 'locomotive', id: 5 }, null, 5, true],
    ['a wagon sharing that id', { kind: 'wagon', id: 5 }, null, 5, false],
    ['nothing previewed or edited', { kind: 'locomotive', id: 7 }, null, null, false],
  ])('%s', (_name, vehicle, shownPreview, edited, ghost) => {
    expect(isGhosted(vehicle, shownPreview, edited)).toBe(ghost);
  });

  it('follow the composition previewed as it changes, the train staying the same', () => {
    const locomotive = { kind: 'locomotive', id: 7 } as const;
    const without = { id: 3, composition: [{ type: 'Wagon', length_mm: 100 }, { type: 'Locomotive', id: 8, reversed: false }] };
    const back = { id: 3, composition: [...without.composition, { type: 'Locomotive', id: 7, reversed: true }] };
    expect([preview, without, back, without].map((shown) => isGhosted(locomotive, shown, null))).toEqual([true, false, true, false]);
  });
});

describe('the edit state the vehicles are drawn from', () => {
  const draft = { trainPreview: null, locoPositionEdited: null } as unknown as Parameters<typeof vehicleEditInputs>[0]['draft'];
  const edit = { selection: null, hoveredSelection: null, execMode: 'Simulation', draft } as Parameters<typeof vehicleEditInputs>[0];
  const same = (a: unknown[], b: unknown[]) => a.length === b.length && a.every((v, i) => v === b[i]);
  it.each([
    ['the pointer passing from track to track leaves them', { hoveredSelection: { type: 'track', id: 4 } }, { hoveredSelection: { type: 'track', id: 5 } }, true],
    ['a hover leaving a block leaves them', { hoveredSelection: { type: 'block', id: 2 } }, {}, true],
    ['a hover coming onto a locomotive poses them again', { hoveredSelection: { type: 'track', id: 4 } }, { hoveredSelection: { type: 'locomotive', id: 1 } }, false],
    ['a hover coming onto a train poses them again', {}, { hoveredSelection: { type: 'train', id: 3 } }, false],
    ['a track selected, or let go, leaves them', { selection: { type: 'track', id: 4 } }, {}, true],
    ['a locomotive selected poses them again', { selection: { type: 'track', id: 4 } }, { selection: { type: 'locomotive', id: 1 } }, false],
    ['another train selected poses them again', { selection: { type: 'train', id: 2 } }, { selection: { type: 'train', id: 3 } }, false],
    ['another mode poses them again', {}, { execMode: 'Normal' }, false],
    ['another draft poses them again', {}, { draft: { trainPreview: { id: 3 }, locoPositionEdited: null } }, false],
  ] as const)('%s', (_, before, after, kept) => {
    expect(same(vehicleEditInputs({ ...edit, ...before } as typeof edit), vehicleEditInputs({ ...edit, ...after } as typeof edit))).toBe(kept);
  });
});
