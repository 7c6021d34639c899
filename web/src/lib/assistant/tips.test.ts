import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { factsWith } from './fixtures';
import { canTakeTip, createTipScheduler, offerView, TIP_DEBOUNCE_MS, tipStillHolds, tipsTurnedTrue, type TakeContext } from './tips';
import type { AssistantFacts, OfferId } from './types';

const loop = { tracks: 3, freeEnds: 0 };
const twoFree = { tracks: 3, freeEnds: 2 };

describe('each tip', () => {
  it.each<[OfferId, Partial<AssistantFacts>, Partial<AssistantFacts>, boolean]>([
    ['circuit_closed', twoFree, loop, true],
    ['circuit_closed', { tracks: 4, freeEnds: 2 }, loop, false], // closed by removing a track
    ['circuit_closed', loop, { ...loop, locos: 1 }, false], // already closed
    ['turnout_first', {}, { turnouts: 1 }, true],
    ['turnout_first', { turnouts: 1 }, { turnouts: 2 }, false],
    ['turnouts_real', { turnoutsMissingAddress: 2 }, { turnoutsMissingAddress: 2, execMode: 'Normal' }, true],
    ['turnouts_real', {}, { execMode: 'Normal' }, false],
    ['loco_created', {}, { locos: 1 }, true],
    ['loco_created', {}, { locos: 1, trainsPlaced: 1 }, false],
    ['train_placed', { locos: 1 }, { locos: 1, trainsPlaced: 1 }, true],
    ['train_placed', { locos: 1 }, { locos: 1, trainsPlaced: 1, drove: true }, false],
    ['manual_first', { trainsPlaced: 1 }, { trainsPlaced: 1, appMode: 'Manual' }, true],
    ['manual_first', {}, { appMode: 'Manual' }, false],
    ['auto_no_blocks', { blocks: 1 }, { blocks: 1, appMode: 'Auto' }, true],
    ['auto_no_blocks', { blocks: 2 }, { blocks: 2, appMode: 'Auto' }, false],
    ['frame_fit', { tracks: 2 }, { tracks: 3 }, true],
    ['frame_fit', { tracks: 2 }, { tracks: 3, hasFrame: true }, false],
    ['frame_fit', { tracks: 4 }, { tracks: 3 }, false],
  ])('%s from %o to %o: %s', (id, previous, facts, turned) => {
    expect(tipsTurnedTrue(factsWith(previous), factsWith(facts)).includes(id)).toBe(turned);
  });

  it.each<[OfferId, Partial<AssistantFacts>, boolean]>([
    ['circuit_closed', loop, true],
    ['circuit_closed', { ...loop, moving: true }, false],
    ['turnout_first', { turnouts: 1 }, false],
    ['frame_fit', { tracks: 3, appMode: 'Manual' }, false],
    ['frame_fit', { tracks: 3 }, true],
    ['manual_first', { trainsPlaced: 1, appMode: 'Auto' }, false],
  ])('%s still holds with %o: %s', (id, facts, still) => {
    expect(tipStillHolds(id, factsWith(facts))).toBe(still);
  });

  it.each<[OfferId, Partial<AssistantFacts>, object]>([
    ['circuit_closed', loop, { text: { key: 'circuit_closed' }, action: { type: 'show_me', topic: 'rolling', item: 'create' } }],
    ['circuit_closed', { ...loop, locos: 1 }, { action: { type: 'show_me', topic: 'rolling', item: 'place' } }],
    ['circuit_closed', { ...loop, locos: 1, trainsPlaced: 1 }, { text: { key: 'circuit_closed_train' }, action: { type: 'show_me', topic: 'manual', item: 'drive' } }],
    ['turnout_first', { execMode: 'Normal' }, { text: { key: 'turnout_first_real' }, action: { type: 'tell_me', topic: 'turnouts' } }],
    ['turnouts_real', { turnoutsMissingAddress: 3 }, { text: { key: 'turnouts_real', values: { count: 3 } } }],
    ['loco_created', {}, { text: { key: 'loco_created_no_track' }, action: { type: 'show_me', topic: 'tracks', item: 'take' } }],
    ['loco_created', { tracks: 2, execMode: 'Normal', firstLocoAddress: 3 }, { text: { key: 'loco_created_real', values: { address: 3 } }, action: { item: 'place' } }],
    ['frame_fit', {}, { topic: 'frame', action: { type: 'do_it', task: 'fit_frame' } }],
  ])('%s with %o shows its text and action', (id, facts, view) => {
    expect(offerView(id, factsWith(facts))).toMatchObject(view);
  });
});

describe('taking a tip', () => {
  const free: TakeContext = { hand: 'none', bubble: null, touring: false, panelOpen: false };
  it.each<[string, Partial<TakeContext>, boolean]>([
    ['nothing in the way', {}, true],
    ['a piece in hand', { hand: 'piece' }, true],
    ['a tool in hand', { hand: 'tool' }, true],
    ['a folded offer', { bubble: { kind: 'offer', id: 'frame_fit', folded: true } }, true],
    ['an unfolded offer', { bubble: { kind: 'offer', id: 'frame_fit', folded: false } }, false],
    ['a cheer', { bubble: { kind: 'cheer', id: 'rolling' } }, false],
    ['a tour', { touring: true }, false],
    ['the panel open', { panelOpen: true }, false],
    ['a creation', { hand: 'creating' }, false],
    ['placing a locomotive', { hand: 'positioning' }, false],
  ])('%s: %s', (_name, context, allowed) => {
    expect(canTakeTip({ ...free, ...context })).toBe(allowed);
  });
});

describe('the tip scheduler', () => {
  let muted: boolean;
  beforeEach(() => {
    vi.useFakeTimers();
    muted = false;
  });
  afterEach(() => vi.useRealTimers());

  const free: TakeContext = { hand: 'none', bubble: null, touring: false, panelOpen: false };
  const scheduler = () => createTipScheduler({ isMuted: () => muted });
  const open = factsWith(twoFree);
  const closed = factsWith(loop);

  it('compares the facts 400 ms after they last changed', () => {
    const tips = scheduler();
    tips.observe(open);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    tips.observe(factsWith({ tracks: 3, freeEnds: 1 }));
    vi.advanceTimersByTime(300);
    tips.observe(closed);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS - 1);
    expect(tips.pending()).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(tips.pending()).toEqual(['circuit_closed']);
  });

  it('offers a tip once per project and only while its "still" holds', () => {
    const tips = scheduler();
    tips.observe(open);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    tips.observe(closed);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    expect(tips.take({ ...free, panelOpen: true }, closed, [])).toBeNull();
    expect(tips.pending()).toEqual(['circuit_closed']);
    expect(tips.take(free, closed, ['circuit_closed'])).toBeNull();
    expect(tips.pending()).toEqual([]);

    tips.observe(open);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    tips.observe(closed);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    expect(tips.take(free, factsWith({ ...loop, moving: true }), [])).toBeNull();

    tips.observe(open);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    tips.observe(closed);
    vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
    expect(tips.take(free, closed, [])).toBe('circuit_closed');
  });

  it('queues nothing while muted, across projects, before the project is known, or after a restart', () => {
    const tips = scheduler();
    const cases: [string, AssistantFacts, () => void, AssistantFacts][] = [
      ['muted', open, () => (muted = true), closed],
      ['another project', open, () => {}, factsWith({ ...loop, projectId: 'p2' })],
      ['no project known yet', factsWith({ ...twoFree, projectId: null }), () => {}, factsWith({ ...loop, projectId: null })],
      ['restarted', open, () => tips.restart(), closed],
    ];
    for (const [name, before, between, after] of cases) {
      muted = false;
      tips.restart();
      tips.observe(before);
      vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
      between();
      tips.observe(after);
      vi.advanceTimersByTime(TIP_DEBOUNCE_MS);
      expect(tips.pending(), name).toEqual([]);
    }
  });
});
