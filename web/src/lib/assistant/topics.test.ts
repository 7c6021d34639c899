import { describe, expect, it } from 'vitest';
import { factsWith } from './fixtures';
import { homeGauge, suggestedTopic, topicState, topicStates } from './topics';
import type { AssistantFacts, TopicId } from './types';

const line = (topic: TopicId, facts: Partial<AssistantFacts>, checked: string[] = []) => {
  const state = topicState(topic, factsWith(facts), checked);
  return { status: state.status.map((p) => (p.values ? `${p.key}:${Object.values(p.values).join('/')}` : p.key)).join(' · '), tone: state.tone };
};

describe('topic status lines and tones', () => {
  it.each([
    ['frame', {}, 'frame_missing', 'neutral'],
    ['frame', { hasFrame: true, frameSized: true }, 'frame_defined', 'done'],
    ['tracks', {}, 'no_track', 'neutral'],
    ['tracks', { tracks: 4, freeEnds: 2 }, 'tracks:4 · free_ends:2', 'neutral'],
    ['tracks', { tracks: 4, freeEnds: 0 }, 'tracks:4 · circuit_closed', 'done'],
    ['turnouts', { turnouts: 2, motorsMissingAddress: 1, turnoutsMissingAddress: 1 }, 'turnouts:2 · motors_no_address:1', 'neutral'],
    ['turnouts', { turnouts: 2, motorsMissingAddress: 1, turnoutsMissingAddress: 1, execMode: 'Normal' }, 'turnouts:2 · motors_no_address:1', 'todo'],
    ['rolling', {}, 'no_loco', 'neutral'],
    ['rolling', { locos: 2, trains: 2, trainsPlaced: 1 }, 'trains_to_place:1', 'neutral'],
    ['manual', { moving: true, trainsPlaced: 1 }, 'train_moving', 'neutral'],
    ['manual', { locos: 1 }, 'no_train_placed', 'neutral'],
    ['auto', {}, 'no_block', 'neutral'],
    ['auto', { blocks: 1 }, 'blocks:1 · need_two_blocks', 'neutral'],
    ['auto', { blocks: 3 }, 'blocks:3', 'neutral'],
    ['scenery', { sceneryObjects: 2, hasTerrain: true }, 'scenery_objects:2 · relief', 'neutral'],
    ['real', {}, 'simulation', 'neutral'],
    ['real', { execMode: 'Normal', station: { isFactoryDefault: true, status: 'offline' } }, 'station_offline', 'todo'],
    ['real', { execMode: 'Normal', station: { isFactoryDefault: true, status: 'connecting' } }, 'station_connecting', 'neutral'],
  ] as const)('%s with %o: %s', (topic, facts, status, tone) => {
    expect(line(topic, facts)).toEqual({ status, tone });
  });

  it('say "all_done" for a finished topic without a status', () => {
    const facts = { turnouts: 0 };
    // The lay item has no done rule: only a tick finishes it.
    expect(line('turnouts', facts)).toEqual({ status: '', tone: 'neutral' });
    expect(line('turnouts', facts, ['turnouts.lay'])).toEqual({ status: 'all_done', tone: 'done' });
  });
});

describe('topic items', () => {
  const items = (topic: TopicId, facts: Partial<AssistantFacts>, checked: string[] = []) => {
    const state = topicState(topic, factsWith(facts), checked);
    return { items: state.items.map((i) => `${i.id}${i.done ? '✓' : ''}${i.tickable ? '☐' : ''}`).join(' '), current: state.current === null ? null : state.items[state.current].id };
  };

  it.each([
    ['frame without tracks', 'frame', {}, 'shape', 'shape'],
    ['frame with tracks, no board', 'frame', { tracks: 2 }, 'shape fit☐', 'shape'],
    ['frame with a board', 'frame', { tracks: 2, hasFrame: true }, 'shape✓ size☐ refit☐', 'size'],
    ['tracks closed', 'tracks', { tracks: 3, freeEnds: 0 }, 'take✓ lay✓ close✓☐', null],
    ['turnouts laid', 'turnouts', { turnouts: 2, turnoutsMissingAddress: 1, motorsMissingAddress: 1 }, 'address throw☐', 'address'],
    ['rolling in Normal mode', 'rolling', { locos: 1, trains: 1, execMode: 'Normal' }, 'create✓ place wagons☐ decoder☐', 'place'],
    ['manual with a driven locomotive without functions', 'manual', { locos: 1, trainsPlaced: 1, drove: true }, 'drive✓ reverse☐ functions_setup stop☐', 'reverse'],
    ['manual with turnouts', 'manual', { turnouts: 1 }, 'drive reverse☐ functions☐ turnouts☐ stop☐', 'drive'],
    ['auto with a train in Normal mode', 'auto', { blocks: 2, trainsPlaced: 1, execMode: 'Normal', blocksWithoutSensor: 1 }, 'block✓ into_block travel sensors', 'into_block'],
    ['scenery', 'scenery', { sceneryObjects: 1 }, 'object✓ lines☐ relief structures☐', 'lines'],
    ['real in Normal mode', 'real', { execMode: 'Normal', turnouts: 1, station: { isFactoryDefault: false, status: 'offline' } }, 'station✓☐ switch✓ status addresses✓', 'status'],
  ] as const)('%s', (_name, topic, facts, list, current) => {
    expect(items(topic, facts)).toEqual({ items: list, current });
  });

  it('count a ticked item as done and move the current item on', () => {
    const facts = { trainsPlaced: 1, drove: true, locos: 1, drivenLocoFunctions: 2 };
    expect(items('manual', facts).current).toBe('reverse');
    expect(items('manual', facts, ['manual.reverse']).current).toBe('functions');
  });

  it('ignore a tick on an item with its own done rule', () => {
    expect(items('rolling', {}, ['rolling.create']).current).toBe('create');
  });

  it('give needs, progress and actions', () => {
    const rolling = topicState('rolling', factsWith({ locos: 1 }), []);
    expect(rolling.items.find((i) => i.id === 'place')?.need).toEqual({ key: 'tracks', topic: 'tracks' });
    const frame = topicState('frame', factsWith({ tracks: 3, appMode: 'Manual' }), []);
    expect(frame.items.find((i) => i.id === 'fit')).toMatchObject({ need: { key: 'edit_mode' }, action: { type: 'task', task: 'fit_frame' } });
    const auto = topicState('auto', factsWith({ blocks: 1, tracks: 2 }), []);
    expect(auto.items.map((i) => [i.id, i.progress?.key ?? null, i.need?.key ?? null])).toEqual([
      ['block', 'one_block', null],
      ['travel', null, 'blocks'],
    ]);
    const turnouts = topicState('turnouts', factsWith({ turnouts: 3, turnoutsMissingAddress: 2, motorsMissingAddress: 2 }), []);
    expect(turnouts.items[0].progress).toEqual({ key: 'turnouts_addressed', values: { count: 1, total: 3 } });
    const real = topicState('real', factsWith({ blocks: 3, blocksWithoutSensor: 1, turnouts: 1, turnoutsMissingAddress: 1, motorsMissingAddress: 1 }), []);
    expect(real.items.find((i) => i.id === 'addresses')?.action).toEqual({ type: 'topic', topic: 'turnouts' });
    expect(real.items.find((i) => i.id === 'sensors')?.progress).toEqual({ key: 'blocks_with_sensor', values: { count: 2, total: 3 } });
    const sensors = topicState('real', factsWith({ blocks: 3, sensorsToSet: [4, 5] }), []).items.find((i) => i.id === 'sensors');
    expect(sensors?.progress).toEqual({ key: 'sensors_to_set', values: { count: 2 } });
    expect(topicState('manual', factsWith(), []).items[0].cheer).toBe('rolling');
  });
});

describe('the suggested topic', () => {
  it.each([
    ['a new project', {}, 'frame'],
    ['a board but no track', { hasFrame: true }, 'tracks'],
    ['turnouts without address in Normal mode', { tracks: 5, turnoutsMissingAddress: 1, execMode: 'Normal' }, 'turnouts'],
    ['turnouts without address in Simulation', { tracks: 5, turnoutsMissingAddress: 1 }, 'rolling'],
    ['no train placed', { tracks: 5 }, 'rolling'],
    ['never driven nor travelled', { tracks: 5, trainsPlaced: 1 }, 'manual'],
    ['driven', { tracks: 5, trainsPlaced: 1, drove: true }, 'auto'],
    ['travelled without scenery', { tracks: 5, trainsPlaced: 1, travelled: true }, 'scenery'],
    ['travelled with relief', { tracks: 5, trainsPlaced: 1, travelled: true, hasTerrain: true }, null],
  ] as const)('%s: %s', (_name, facts, topic) => {
    expect(suggestedTopic(factsWith(facts))).toBe(topic);
  });
});

describe('the home gauge', () => {
  it('counts the finished topics out of eight', () => {
    const facts = factsWith({ hasFrame: true, frameSized: true, tracks: 3, freeEnds: 0 });
    expect(homeGauge(topicStates(facts, []))).toEqual({ done: 1, total: 8 });
    // The tracks' tickable close item is done by its rule; the frame waits for its refit tick.
    expect(homeGauge(topicStates(facts, ['frame.refit']))).toEqual({ done: 2, total: 8 });
  });
});
