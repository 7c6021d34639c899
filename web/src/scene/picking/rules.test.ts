import { describe, expect, it } from 'vitest';
import type { EditFlow } from '../../stores/editStore';
import { boxSelects, ScreenGrid } from './screenGrid';
import { boardPressOutcome, boxAllowed, boxCandidates, boxResult, clickOutcome, cursorFor, pillPosition, startsBox, trackHoverAllowed, type ClickInput } from './rules';

const click = (changes: Partial<ClickInput>): ClickInput => ({
  mode: 'Edit',
  shift: false,
  travel: 0,
  sensor: null,
  track: null,
  trackClicks: true,
  clearOnGround: true,
  ...changes,
});

const straight = { id: 4, turnout: false };
const turnout = { id: 7, turnout: true };
const house = { group: 'scenery', id: 12 };

describe('a press and release', () => {
  it.each<[string, Partial<ClickInput>, unknown]>([
    ['a plain click selects the track', { track: straight }, { kind: 'selectTrack', id: 4 }],
    ['Shift toggles it', { shift: true, track: straight }, { kind: 'toggleTrack', id: 4 }],
    ['2 px of travel is still a click', { shift: true, track: straight, travel: 2 }, { kind: 'toggleTrack', id: 4 }],
    ['a Shift click that moved 3 px does not toggle', { shift: true, track: straight, travel: 3 }, { kind: 'none' }],
    ['a plain press that moved is a camera move', { track: straight, travel: 2.5 }, { kind: 'none' }],
    ['empty ground clears', {}, { kind: 'clear' }],
    ['Shift on empty ground keeps the selection', { shift: true }, { kind: 'none' }],
    ['empty ground while a piece is chosen or a path edited keeps it', { clearOnGround: false }, { kind: 'none' }],
    ['Shift on a sensor strip toggles the sensor, not the track under it', { shift: true, sensor: 2, track: straight }, { kind: 'toggleSensor', id: 2 }],
    ['a plain click on a sensor strip selects the sensor', { sensor: 2, track: straight }, { kind: 'selectSensor', id: 2 }],
    ['a Shift press on a sensor strip that moved toggles nothing', { shift: true, sensor: 2, travel: 5 }, { kind: 'none' }],
    ['Manual mode switches a turnout', { mode: 'Manual', track: turnout }, { kind: 'switchTurnout', id: 7 }],
    ['Manual mode leaves plain tracks alone', { mode: 'Manual', track: straight }, { kind: 'none' }],
    ['Manual mode never clears', { mode: 'Manual' }, { kind: 'none' }],
    ['Auto mode selects nothing', { mode: 'Auto', track: straight }, { kind: 'none' }],
    ['a tool that owns the clicks', { track: straight, trackClicks: false }, { kind: 'none' }],
    ['a vehicle over a track and a sensor strip is selected, in any mode', { mode: 'Manual', vehicle: { type: 'train', id: 3 }, sensor: 2, track: turnout }, { kind: 'selectVehicle', target: { type: 'train', id: 3 } }],
    ['a press on a vehicle that moved is a camera move', { vehicle: { type: 'locomotive', id: 1 }, travel: 3 }, { kind: 'none' }],
    ['a track within reach wins over the scenery under it', { track: straight, landscape: house }, { kind: 'selectTrack', id: 4 }],
    ['without a track the scenery object is selected', { landscape: house }, { kind: 'selectLandscape', hit: house }],
    ['Shift toggles it', { shift: true, landscape: house }, { kind: 'toggleLandscape', hit: house }],
    ['a press on scenery that moved 3 px is a camera move', { shift: true, landscape: house, travel: 3 }, { kind: 'none' }],
    ['scenery is not picked while a tool owns the clicks', { landscape: house, trackClicks: false }, { kind: 'none' }],
  ])('%s', (_name, changes, outcome) => {
    expect(clickOutcome(click(changes))).toEqual(outcome);
  });

  it.each<[string, boolean, boolean, number, boolean]>([
    ['a Shift drag in Edit mode', true, true, 3, true],
    ['not yet past a click', true, true, 2, false],
    ['without Shift', false, true, 40, false],
    ['outside Edit mode there is no box', true, false, 40, false],
  ])('box: %s', (_name, shift, allowed, travel, box) => {
    expect(startsBox(shift, allowed, travel)).toBe(box);
  });

  const base = { appMode: 'Edit', flow: null as EditFlow | null, selectedTrackDef: null, sceneryTool: null, pathEdit: null };
  it.each<[string, Record<string, unknown>, boolean]>([
    ['Edit mode', {}, true],
    ['Manual mode', { appMode: 'Manual' }, false],
    ['a piece chosen for laying', { selectedTrackDef: { id: 1 } }, false],
    ['a scenery tool', { sceneryTool: 'house_small' }, false],
    ['block creation picks its own ends', { flow: { kind: 'blockCreation', redefining: null, start: null, boundaries: null } }, false],
    ['the project settings form', { flow: { kind: 'creation', mode: 'project' } }, true],
  ])('box and track clicks allowed: %s', (_name, changes, allowed) => {
    expect(boxAllowed({ ...base, ...changes } as Parameters<typeof boxAllowed>[0])).toBe(allowed);
  });

  it('hover marks tracks only in Edit mode without a creation flow', () => {
    expect(trackHoverAllowed({ appMode: 'Edit', flow: null }, null)).toBe(true);
    expect(trackHoverAllowed({ appMode: 'Edit', flow: { kind: 'creation', mode: 'project' } }, 'project')).toBe(false);
    expect(trackHoverAllowed({ appMode: 'Manual', flow: null }, null)).toBe(false);
  });
});

describe('the box', () => {
  it.each<[string, [number, number], boolean]>([
    // canvas 1000 × 500: 0.01 NDC is 5 px wide, 2.5 px high
    ['larger than 0.01 NDC both ways', [6, 3], true],
    ['exactly 0.01 wide selects nothing', [5, 40], false],
    ['too flat', [400, 2], false],
    ['dragged up and left', [-300, -200], true],
  ])('%s', (_name, [w, h], selects) => {
    expect(boxSelects(w, h, 1000, 500)).toBe(selects);
  });

  it('candidates are the tracks wholly inside, minus those selected', () => {
    const grid = new ScreenGrid();
    // Identity camera: x, y in [-1, 1] map to a 200 × 200 canvas, y up.
    const identity = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    const line = (...xy: number[]) => new Float32Array(xy.flatMap((v, i) => (i % 2 === 1 ? [v, 0] : [v])));
    grid.update(
      [
        { id: 1, lines: [line(-0.5, 0.5, -0.2, 0.5)] },
        { id: 2, lines: [line(-0.5, 0, 0.9, 0)] }, // leaves the box on the right
        { id: 3, lines: [line(-0.4, -0.4, -0.3, -0.3), line(-0.2, -0.2, -0.1, -0.1)] },
      ],
      identity,
      200,
      200,
    );
    const inside = grid.inside(40, 40, 160, 160);
    expect(inside).toEqual([1, 3]);
    expect(boxCandidates(inside, [3, 9])).toEqual([1]);
    // The nearest segment within 10 px; the closer of two wins.
    expect(grid.nearest(60, 54, 10)).toMatchObject({ id: 1 });
    expect(grid.nearest(100, 97, 10)).toMatchObject({ id: 2, distance: 3 });
    expect(grid.nearest(100, 140, 10)).toBeNull();
    // Unchanged camera and items: no new projection.
    const projections = grid.projections;
    expect(grid.update(grid['items'], identity, 200, 200)).toBe(false);
    expect(grid.projections).toBe(projections);
  });

  it('a point behind the camera breaks the line and keeps its track out of a box', () => {
    const grid = new ScreenGrid();
    // Perspective-like: w = -z, so z > 0 lies behind.
    const behind = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, 0, 0];
    grid.update([{ id: 5, lines: [new Float32Array([0, 0, -1, 0.1, 0, -1, 0.2, 0, 1])] }], behind, 200, 200);
    expect(grid.inside(0, 0, 200, 200)).toEqual([]);
    expect(grid.nearest(105, 100, 10)).toMatchObject({ id: 5 });
    expect(grid.nearest(125, 100, 4)).toBeNull();
  });

  it.each<[string, { x: number; y: number }, { x: number; y: number }]>([
    ['beside the pointer', { x: 100, y: 100 }, { x: 114, y: 114 }],
    ['flipped left near the right edge', { x: 700, y: 100 }, { x: 466, y: 114 }],
    ['flipped up near the bottom', { x: 100, y: 580 }, { x: 114, y: 530 }],
  ])('pill %s', (_name, pointer, position) => {
    expect(pillPosition(pointer, { width: 800, height: 600 })).toEqual(position);
  });

  it.each<[string, Parameters<typeof cursorFor>[0], string]>([
    ['over a track', { over: 'track', shift: false, picking: true, sensorCreation: false }, 'pointer'],
    ['over a vehicle in Auto mode', { over: 'vehicle', shift: false, picking: false, sensorCreation: false }, 'pointer'],
    ['Shift over empty ground', { over: null, shift: true, picking: true, sensorCreation: false }, 'crosshair'],
    ['Shift outside picking', { over: null, shift: true, picking: false, sensorCreation: false }, 'default'],
    ['a turnout in sensor creation', { over: 'turnout', shift: false, picking: false, sensorCreation: true }, 'not-allowed'],
    ['sensor creation elsewhere', { over: null, shift: false, picking: false, sensorCreation: true }, 'crosshair'],
  ])('cursor %s', (_name, input, cursor) => {
    expect(cursorFor(input)).toBe(cursor);
  });
});

describe('the board tool', () => {
  it.each<[string, Parameters<typeof boardPressOutcome>[0], string]>([
    ['a corner is dragged', { alt: false, corner: 2, edge: null, corners: 4 }, 'dragCorner'],
    ['Alt on a corner removes it', { alt: true, corner: 2, edge: null, corners: 4 }, 'removeCorner'],
    ['a triangle keeps its corners', { alt: true, corner: 2, edge: null, corners: 3 }, 'camera'],
    ['an edge takes a corner', { alt: false, corner: null, edge: 1, corners: 63 }, 'insertOnEdge'],
    ['not a 65th', { alt: false, corner: null, edge: 1, corners: 64 }, 'camera'],
    ['empty ground is the camera\'s', { alt: false, corner: null, edge: null, corners: 4 }, 'camera'],
  ])('%s', (_name, input, outcome) => {
    expect(boardPressOutcome(input)).toBe(outcome);
  });
});

describe('box fallback', () => {
  it.each<[string, boolean, number[], number[], unknown]>([
    ['tracks first when tracks lead', false, [1, 2], [9], { what: 'track', ids: [1, 2] }],
    ['scenery when the box holds no track', false, [], [9], { what: 'scenery', ids: [9] }],
    ['scenery first while scenery is selected', true, [1], [9], { what: 'scenery', ids: [9] }],
    ['tracks when the box holds no scenery', true, [1], [], { what: 'track', ids: [1] }],
    ['nothing at all', true, [], [], { what: 'scenery', ids: [] }],
  ])('%s', (_name, sceneryPrimary, tracks, scenery, result) => {
    expect(boxResult(sceneryPrimary, tracks, scenery)).toEqual(result);
  });
});
