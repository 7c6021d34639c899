// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { useMemo } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { projectStore } from '../stores/projectStore';
import { LARGE_STEP, largeStep, useVisibleTracks, warmStage, type ViewStage } from './useVisibleTracks';

type Tracks = Record<string, { id: number; position: { x: number; y: number } }>;

const layout = (count: number, y = 0): Tracks => Object.fromEntries(Array.from({ length: count }, (_, k) => [String(k + 1), { id: k + 1, position: { x: k, y } }]));

/** What each stage was shown, render after render, and what it worked on (its costly work over the tracks). */
const seen: Record<number, unknown[]> = {};
const worked: Record<number, unknown[]> = {};

function Part({ stage }: { stage: ViewStage }) {
  const { tracks } = useVisibleTracks(stage);
  (seen[stage] ??= []).push(tracks);
  useMemo(() => (worked[stage] ??= []).push(tracks), [stage, tracks]);
  return null;
}

const STAGES: ViewStage[] = [0, 1, 2, 3, 4, 5, 6, 7];
const latest = (stage: number) => seen[stage][seen[stage].length - 1];
const mirrorTracks = () => projectStore.store.getState().infra.tracks.entities;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  act(() => vi.runAllTimers());
  vi.useRealTimers();
  for (const stage of STAGES) {
    seen[stage] = [];
    worked[stage] = [];
  }
});

function mount(tracks: Tracks) {
  act(() => projectStore.applyUpdate('infra.tracks.entities', tracks));
  act(() => vi.runAllTimers());
  render(
    <>
      {STAGES.map((stage) => (
        <Part key={stage} stage={stage} />
      ))}
    </>,
  );
}

/** Raises the first `count` tracks in one push. */
function raise(count: number) {
  const updates = Array.from({ length: count }, (_, k) => ({ path: `infra.tracks.entities.${k + 1}`, value: { id: k + 1, position: { x: k, y: 5 } } }));
  act(() => projectStore.applyUpdates(updates));
}

describe("the view's tracks after a push", () => {
  it('reach the stages a task apart after a large change, each stage working once on the new tracks', () => {
    mount(layout(200));
    const before = mirrorTracks();
    raise(LARGE_STEP);
    const after = mirrorTracks();
    expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map((s) => (s === 0 ? after : before)));
    for (const reached of STAGES.slice(1)) {
      act(() => vi.advanceTimersToNextTimer());
      expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map((s) => (s <= reached ? after : before)));
    }
    expect(vi.getTimerCount()).toBe(0);
    for (const stage of STAGES) expect(worked[stage]).toEqual([before, after]);
  });

  it('reach every stage in the push itself after a smaller change or a first fill', () => {
    mount({});
    act(() => projectStore.applyUpdate('infra.tracks.entities', layout(200)));
    expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map(() => mirrorTracks()));
    raise(LARGE_STEP - 1);
    expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map(() => mirrorTracks()));
    expect(vi.getTimerCount()).toBe(0);
  });

  it("have a stage's warmer run over the changed tracks, in slices a task each, before the stage takes them", () => {
    mount(layout(200));
    const before = mirrorTracks();
    // Each reading of the clock 3 ms on: a few tracks a slice.
    let clock = 0;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 3));
    const warmed: { id: number; reached: boolean }[] = [];
    const stop = warmStage(2, (track, tracks) => warmed.push({ id: track.id, reached: latest(2) === tracks }));
    try {
      raise(LARGE_STEP);
      const after = mirrorTracks();
      let tasks = 0;
      while (latest(2) !== after && tasks < 100) {
        act(() => vi.advanceTimersToNextTimer());
        tasks += 1;
        // The stages before it go on taking the change; it waits for its warmer.
        if (warmed.length > 0 && warmed.length < LARGE_STEP) expect(latest(1)).toBe(after);
      }
      expect(warmed.map((w) => w.id).sort((a, b) => a - b)).toEqual(Array.from({ length: LARGE_STEP }, (_, k) => k + 1));
      expect(warmed.every((w) => !w.reached)).toBe(true);
      expect(tasks).toBeGreaterThan(4);
      act(() => vi.runAllTimers());
      for (const stage of STAGES) expect(worked[stage]).toEqual([before, after]);
    } finally {
      stop();
      now.mockRestore();
    }
  });

  it('bring every stage to the latest tracks when a second large change comes before the first is through', () => {
    mount(layout(200));
    raise(LARGE_STEP);
    act(() => vi.advanceTimersToNextTimer());
    act(() => projectStore.applyUpdate('infra.tracks.entities', layout(200, 9)));
    expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map(() => mirrorTracks()));
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('largeStep', () => {
  const base = layout(100);
  const without = (n: number) => Object.fromEntries(Object.entries(base).slice(n));
  const replaced = (n: number) => ({ ...base, ...Object.fromEntries(Object.entries(layout(n, 3))) });
  const extra = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, k) => [`x${k}`, { id: 1000 + k, position: { x: 0, y: 0 } }]));
  const renamed = Object.fromEntries(Object.entries(base).map(([k, t]) => [`o${k}`, t]));
  it.each([
    ['the same tracks', base, base, false],
    ['one short of the step replaced', base, replaced(LARGE_STEP - 1), false],
    ['the step replaced', base, replaced(LARGE_STEP), true],
    ['the step added', base, { ...base, ...extra(LARGE_STEP) }, true],
    ['the step gone', base, without(LARGE_STEP), true],
    ['half of it added, half gone', base, { ...without(LARGE_STEP / 2), ...extra(LARGE_STEP / 2) }, true],
    ['a first fill', {}, base, false],
    ['another layout altogether', base, renamed, false],
  ])('%s', (_, before, after, large) => {
    expect(largeStep(before, after)).toBe(large);
  });
});
