import { describe, expect, it } from 'vitest';
import {
  bubbleFraction,
  cardStatus,
  clampFloating,
  functionPress,
  gaugeAngle,
  maxSpeedOf,
  positionToSpeed,
  sliderScale,
  speedToPosition,
  withDetached,
  withFloatingPatch,
  withoutFloating,
  type CardStatusInput,
  type FunctionType,
  type PadEvent,
} from './throttle';

describe('speed slider', () => {
  it.each([
    [200, 1000, 50],
    [300, 1000, 50],
    [19000, 20000, 1000],
    [20000, 21060, 1053],
    [-20000, 21060, 1053],
  ])('maximum %d mm/s: half range %d, dead zone %d', (max, k, d) => {
    expect(sliderScale(max)).toEqual({ halfRange: k, deadZone: d });
  });

  it.each([
    // position, maximum, speed
    [50, 200, 0],
    [51, 200, 0],
    [52, 200, 0],
    [53, 200, 1],
    [-50, 200, 0],
    [1000, 200, 200],
    [5000, 200, 200],
    [-525, 200, -100],
    [525, 200, 100],
    [700, 0, 0],
    [700, -10, 0],
    [21060, 20000, 20000],
    [11056, 20000, 10000],
  ])('position %d with maximum %d gives %d mm/s', (position, max, speed) => {
    expect(positionToSpeed(position, max)).toBe(speed);
  });

  it.each([
    // speed, maximum, position
    [0, 200, 0],
    [100, 200, 525],
    [-100, 200, -525],
    [200, 200, 1000],
    [900, 200, 1000],
    [1, 200, 55],
    [100, 0, 0],
    [10000, 20000, 11057],
  ])('speed %d with maximum %d sits at %d', (speed, max, position) => {
    expect(speedToPosition(speed, max)).toBe(position);
  });

  it('halves round up', () => {
    // 0.5 / 1 of the span above the dead zone of a 1 mm/s maximum: 0.5 → 1.
    expect(positionToSpeed(525, 1)).toBe(1);
    expect(positionToSpeed(-525, 1)).toBe(-1);
  });

  it('a speed read back from its position is the speed', () => {
    for (const max of [200, 300, 1000, 20000]) {
      for (const speed of [1, 7, 99, max / 2, max - 1, max]) {
        expect(positionToSpeed(speedToPosition(speed, max), max)).toBe(Math.round(speed));
      }
    }
  });

  it('the bubble follows the thumb and an unset maximum is 200 mm/s', () => {
    expect(bubbleFraction(-1000, 1000)).toBe(0);
    expect(bubbleFraction(0, 1000)).toBe(0.5);
    expect(bubbleFraction(1000, 1000)).toBe(1);
    expect(maxSpeedOf(undefined)).toBe(200);
    expect(maxSpeedOf(0)).toBe(0);
  });
});

describe('gauge', () => {
  it.each([
    [0, 200, -220],
    [100, 200, -90],
    [-100, 200, -90],
    [200, 200, 40],
    [500, 200, 40],
    [100, 0, -220],
  ])('speed %d of %d points at %d°', (speed, max, angle) => {
    expect(gaugeAngle(speed, max)).toBeCloseTo(angle, 9);
  });
});

describe('card status and action', () => {
  const input = (changes: Partial<CardStatusInput>): CardStatusInput => ({
    status: 'Stopped',
    speed: 0,
    target: 0,
    appMode: 'Manual',
    travelling: false,
    assigning: false,
    ...changes,
  });
  it.each<[string, Partial<CardStatusInput>, string, string | null]>([
    ['no status yet', { status: undefined }, 'locomotive.unknown', null],
    ['off the network', { status: 'OffNetwork' }, 'locomotive.off_network', 'assign'],
    ['off the network, being assigned', { status: 'OffNetwork', assigning: true }, 'locomotive.off_network', 'cancelAssign'],
    ['stopped in Manual', {}, 'STOPPED', null],
    ['stopped in Auto', { appMode: 'Auto' }, 'STOPPED', 'assign'],
    ['stopped in Auto, on a travel', { appMode: 'Auto', travelling: true }, 'STOPPED', null],
    ['stopped in Auto, being assigned', { appMode: 'Auto', assigning: true }, 'STOPPED', 'cancelAssign'],
    ['stopped in Edit', { appMode: 'Edit' }, 'STOPPED', null],
    ['running', { status: 'Running', speed: 40, target: 40 }, 'RUNNING', 'stop'],
    ['stopped but asked to move', { target: 0.2 }, 'STOPPED', 'stop'],
    ['stopped, still rolling', { speed: -0.2, appMode: 'Auto' }, 'STOPPED', 'stop'],
    ['below the threshold', { speed: 0.1, target: -0.1, appMode: 'Auto' }, 'STOPPED', 'assign'],
    ['derailed', { status: { Derailed: 'too fast in the curve' } }, 'locomotive.derailed', 'reset'],
    ['derailed in Edit', { status: { Derailed: '' }, appMode: 'Edit' }, 'locomotive.derailed', 'reset'],
  ])('%s', (_, changes, label, action) => {
    const status = cardStatus(input(changes));
    expect(status.label).toBe(label);
    expect(status.action).toBe(action);
  });

  it('a derailment carries its reason, empty when it gave none', () => {
    expect(cardStatus(input({ status: { Derailed: 'collision' } }))).toMatchObject({ derailed: true, reason: 'collision' });
    expect(cardStatus(input({ status: { Derailed: '' } })).reason).toBe('');
    expect(cardStatus(input({})).reason).toBeNull();
  });
});

describe('function buttons', () => {
  /** The values sent for a sequence of events on one button, starting inactive. */
  function sent(type: FunctionType, events: PadEvent[], active = false): boolean[] {
    const out: boolean[] = [];
    let held = false;
    for (const event of events) {
      const step = functionPress(type, event, active, held);
      held = step.held;
      if (step.send !== null) {
        out.push(step.send);
        active = step.send;
      }
    }
    return out;
  }
  it.each<[FunctionType, PadEvent[], boolean, boolean[]]>([
    ['Toggle', ['down', 'up', 'click'], false, [true]],
    ['Toggle', ['click'], true, [false]],
    ['Toggle', ['leave', 'cancel', 'blur'], true, []],
    ['Momentary', ['down'], false, [true]],
    ['Momentary', ['down', 'up', 'click'], false, [true, false]],
    ['Momentary', ['down', 'leave', 'up'], false, [true, false]],
    ['Momentary', ['down', 'cancel'], false, [true, false]],
    ['Momentary', ['down', 'blur', 'up'], false, [true, false]],
    ['Momentary', ['leave', 'up'], true, []],
  ])('%s %j', (type, events, active, expected) => {
    expect(sent(type, events, active)).toEqual(expected);
  });
});

describe('floating windows', () => {
  it('detaching cascades by 20 px, and an id floats once', () => {
    const first = withDetached([], 4)!;
    expect(first).toEqual([{ id: 4, position: { x: 100, y: 100 } }]);
    const second = withDetached(first, 9)!;
    expect(second[1]).toEqual({ id: 9, position: { x: 120, y: 120 } });
    expect(withDetached(second, 4)).toBeNull();
  });

  it('reattaching and updating touch only their entry', () => {
    const list = [
      { id: 1, position: { x: 100, y: 100 } },
      { id: 2, position: { x: 120, y: 120 } },
    ];
    expect(withoutFloating(list, 1)).toEqual([list[1]]);
    expect(withFloatingPatch(list, 2, { position: { x: 5, y: 6 } })).toEqual([list[0], { id: 2, position: { x: 5, y: 6 } }]);
  });

  it.each([
    // position, window, clamped
    [{ x: 50, y: 60 }, { width: 1280, height: 800 }, { x: 50, y: 60 }],
    [{ x: -40, y: -5 }, { width: 1280, height: 800 }, { x: 0, y: 0 }],
    [{ x: 5000, y: 5000 }, { width: 1280, height: 800 }, { x: 980, y: 700 }],
    // A window narrower than a throttle keeps it at the left edge, never off it.
    [{ x: 120, y: 120 }, { width: 250, height: 90 }, { x: 0, y: 0 }],
    [{ x: 120, y: 30 }, { width: 250, height: 180 }, { x: 0, y: 30 }],
  ])('%j in a %j window stays at %j', (position, viewport, expected) => {
    expect(clampFloating(position, viewport)).toEqual(expected);
  });
});
