import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/en';
import { factsWith } from './fixtures';
import { beginTour, followFacts, gestureTextKey, nextGesture, shownGesture } from './tours';
import type { AssistantFacts, GestureId, TopicId, TourState } from './types';

/** Whether the English table has the key (the page's own texts). */
const hasKey = (key: string): boolean => {
  let node: unknown = en;
  for (const part of key.split('.')) node = node !== null && typeof node === 'object' ? (node as Record<string, unknown>)[part] : undefined;
  return typeof node === 'string';
};

const begin = (topic: TopicId, item: string, facts: Partial<AssistantFacts>) => beginTour(topic, item, factsWith(facts));
const started = (topic: TopicId, item: string, facts: Partial<AssistantFacts>): TourState => {
  const tour = begin(topic, item, facts);
  if (!tour) throw new Error('no tour');
  return tour;
};
const step = (tour: TourState | 'end'): GestureId | 'end' => (tour === 'end' ? 'end' : tour.gestures[tour.index]);

describe('starting a tour', () => {
  it.each<[string, TopicId, string, Partial<AssistantFacts>, GestureId[] | null]>([
    ['the mode step kept outside its mode', 'tracks', 'take', { appMode: 'Manual' }, ['mode_edit', 'library_piece']],
    ['the mode step skipped in its mode', 'tracks', 'take', {}, ['library_piece']],
    ['the add step skipped while already creating', 'rolling', 'create', { creating: 'locomotive', hand: 'creating' }, ['loco_identity']],
    ['Simulation offered in Normal mode with the station offline', 'manual', 'drive', { execMode: 'Normal', station: { isFactoryDefault: true, status: 'offline' } }, ['exec_simu', 'mode_manual', 'loco_speed']],
    ['Simulation skipped when the station is online', 'manual', 'drive', { execMode: 'Normal', appMode: 'Manual', station: { isFactoryDefault: true, status: 'online' } }, ['loco_speed']],
    ['saving skipped without an unplaced locomotive', 'rolling', 'place', { firstLoco: 1 }, ['loco_place']],
    ['saving skipped in Auto', 'rolling', 'place', { firstUnplacedLoco: 1, appMode: 'Auto' }, ['loco_place']],
    ['sensor steps skipped by need', 'auto', 'sensors', { blocks: 2, blocksWithoutSensor: 1, freeSensors: [7] }, ['sensor_block', 'sensor_address']],
    ['a sensor to add when none is free', 'auto', 'sensors', { blocks: 2, blocksWithoutSensor: 1 }, ['sensor_add', 'sensor_address']],
    ['relief skipped with terrain', 'scenery', 'relief', { hasTerrain: true }, ['terrain_brush', 'terrain_sculpt']],
    ['an item without a tour', 'tracks', 'lay', {}, null],
  ])('%s', (_name, topic, item, facts, gestures) => {
    expect(begin(topic, item, facts)?.gestures ?? null).toEqual(gestures);
  });

  it('remembers the hand and the facts at the start', () => {
    const facts = factsWith({ hand: 'piece' });
    expect(beginTour('tracks', 'take', facts)).toMatchObject({ index: 0, held: 'piece', since: facts });
  });
});

describe('moving a tour on', () => {
  it('moves on when the rule turns true, the start facts becoming the current ones', () => {
    const tour = started('rolling', 'create', { appMode: 'Manual' });
    const edit = factsWith({ appMode: 'Edit' });
    const next = followFacts(tour, edit);
    expect(next).toMatchObject({ index: 1, since: edit });
    // Unrelated changes leave it where it is.
    expect(followFacts(next as TourState, factsWith({ appMode: 'Edit', tracks: 4 }))).toBe(next);
    const creating = factsWith({ creating: 'locomotive', hand: 'creating' });
    const identity = followFacts(next as TourState, creating);
    expect(step(identity)).toBe('loco_identity');
    expect(followFacts(identity as TourState, factsWith({ locos: 1 }))).toBe('end');
  });

  it('waits for "next" when the rule already held at the start', () => {
    const tour = started('tracks', 'take', { hand: 'piece' });
    expect(shownGesture(tour, tour.since, hasKey).waitsForNext).toBe(true);
    expect(followFacts(tour, factsWith({ hand: 'none' }))).toBe(tour);
    expect(followFacts(tour, factsWith({ hand: 'piece', tracks: 1 }))).toBe(tour);
    expect(nextGesture(tour, tour.since)).toBe('end');
  });

  it('moves on by "next" for a gesture without a rule', () => {
    const tour = started('manual', 'functions', { appMode: 'Manual', firstLoco: 2 });
    const gesture = shownGesture(tour, tour.since, hasKey);
    expect(gesture).toMatchObject({ id: 'loco_functions', waitsForNext: true, target: { markers: ['loco-functions', 'loco-expand'], locoId: 2 } });
    const later = factsWith({ appMode: 'Manual', tracks: 2 });
    expect(nextGesture({ ...tour, gestures: ['mode_manual', 'loco_functions'], index: 0 }, later)).toMatchObject({ index: 1, since: later });
  });

  it('lets the mode gesture stand in while the page is in another mode', () => {
    const tour = started('frame', 'shape', {});
    expect(tour.gestures).toEqual(['frame_shape']);
    const manual = factsWith({ appMode: 'Manual' });
    expect(shownGesture(tour, manual, hasKey)).toMatchObject({ id: 'mode_edit', stepId: 'frame_shape', target: { markers: ['mode-edit'] } });
    expect(shownGesture(tour, factsWith(), hasKey)).toMatchObject({ id: 'frame_shape', target: { markers: ['frame-shapes'], section: 'baseboard' } });
    // Gestures that ask for no mode show in any.
    const place = started('rolling', 'place', { firstUnplacedLoco: 3, firstLoco: 1, appMode: 'Auto' });
    expect(shownGesture(place, place.since, hasKey)).toMatchObject({
      id: 'loco_place',
      target: { markers: ['loco-place'], locoId: 3 },
      preparation: { type: 'selectLocomotive', id: 3 },
    });
  });

  it('shows a gesture only with no hand, the starting hand or its own', () => {
    const tour = started('scenery', 'lines', {});
    const draw = { ...tour, index: 1 };
    expect(shownGesture(draw, factsWith({ hand: 'tool' }), hasKey).visible).toBe(true);
    expect(shownGesture(tour, factsWith({ hand: 'creating' }), hasKey).visible).toBe(false);
    const held = started('scenery', 'lines', { hand: 'piece' });
    expect(shownGesture(held, factsWith({ hand: 'piece' }), hasKey).visible).toBe(true);
  });
});

describe('gesture texts', () => {
  it.each<[GestureId, Partial<AssistantFacts>, string]>([
    ['loco_place', { appMode: 'Auto' }, 'assistant.gesture.loco_place_auto'],
    ['loco_place', { appMode: 'Auto', execMode: 'Normal' }, 'assistant.gesture.loco_place_auto'],
    ['loco_place', {}, 'assistant.gesture.loco_place'],
    ['loco_speed', { execMode: 'Normal' }, 'assistant.gesture.loco_speed_real'],
    ['loco_speed', { appMode: 'Auto', execMode: 'Normal' }, 'assistant.gesture.loco_speed'],
    ['mode_edit', { execMode: 'Normal' }, 'assistant.gesture.mode_edit'],
  ])('%s with %o: %s', (id, facts, key) => {
    expect(gestureTextKey(id, factsWith(facts), hasKey)).toBe(key);
  });
});
