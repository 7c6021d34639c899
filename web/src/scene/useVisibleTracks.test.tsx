// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { useMemo } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TrackInstance } from '../bridge/types';
import { catalogueView } from '../stores/catalogue';
import { createProjectStore, projectStore, type MirrorState } from '../stores/projectStore';
import { useLevelView } from '../stores/levelView';
import { LARGE_STEP, largeStep, shownTracks, SURFACE_STAGE, useVisibleTracks, useVisibleTracksOf, visibleIdsOf, visibleTracksNow, warmStage, type ShownTracks, type ViewStage } from './useVisibleTracks';
import { levelsOf, visibleTracks } from './visibleTracks';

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
    // Read outside a render, each stage is given what its parts render.
    const now = () => STAGES.map((s) => visibleTracksNow(s).tracks);
    expect(now()).toEqual(STAGES.map((s) => latest(s)));
    for (const reached of STAGES.slice(1)) {
      act(() => vi.advanceTimersToNextTimer());
      expect(STAGES.map((s) => latest(s))).toEqual(STAGES.map((s) => (s <= reached ? after : before)));
      expect(now().every((tracks, s) => tracks === latest(s))).toBe(true);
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
        const warmedBefore = warmed.length;
        act(() => vi.advanceTimersToNextTimer());
        tasks += 1;
        // The stages before it go on taking the change; it waits for its warmer.
        if (warmed.length > 0 && warmed.length < LARGE_STEP) expect(latest(1)).toBe(after);
        // And it takes the change in a task of its own, after the warmer's last slice.
        if (latest(2) === after) expect(warmed.length).toBe(warmedBefore);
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

  it('are not selected from by a stage before they reach it, and each part selecting from them shows what its stage shows', () => {
    mount(layout(200));
    const selected: Record<number, unknown[]> = {};
    const shows: Record<number, unknown> = {};
    function Selecting({ stage }: { stage: ViewStage }) {
      shows[stage] = useVisibleTracksOf(stage, (shown) => {
        (selected[stage] ??= []).push(shown.tracks);
        return shown.tracks;
      });
      return null;
    }
    const parts: ViewStage[] = [0, 3, SURFACE_STAGE];
    render(
      <>
        {parts.map((stage) => (
          <Selecting key={stage} stage={stage} />
        ))}
      </>,
    );
    raise(LARGE_STEP);
    const after = mirrorTracks();
    for (let task = 0; task < 100; task += 1) {
      for (const stage of parts) {
        expect(shows[stage]).toBe(latest(stage));
        if (latest(stage) !== after) expect(selected[stage]).not.toContain(after);
      }
      if (vi.getTimerCount() === 0) break;
      act(() => vi.advanceTimersToNextTimer());
    }
    expect(parts.map((stage) => shows[stage])).toEqual(parts.map(() => after));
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

describe('the shown tracks of a mirror state', () => {
  const definitions = { 1: { id: 1, vendor: 'Generic', reference: 'S', label: 'S', track_type: 'Fixed', ports: [1, 2], paths: [1], scale: 'N', series: null } };
  const at = (id: number, altitude: number) =>
    ({ id, vendor: 'Generic', reference: 'S', definition: 1, position: { x: id, y: 0 }, rotation: 0, active_path_id: 1, port_altitudes: { 1: altitude, 2: altitude } }) as unknown as TrackInstance;
  const levels = { next_id: 2, entities: { 0: { id: 0, name: 'Ground', altitude: 0 }, 1: { id: 1, name: 'Upper', altitude: 100 } } };
  const store = () => {
    const project = createProjectStore();
    project.applyUpdates([
      { path: 'infra.definitions', value: definitions },
      { path: 'infra.levels', value: levels },
      { path: 'infra.tracks.entities', value: { 1: at(1, 0), 2: at(2, 100), 3: at(3, 100) } },
    ]);
    return project;
  };
  /** The shown tracks worked out from nothing kept: what the kept ones must equal. */
  const fresh = (state: MirrorState, hidden: ReadonlySet<number>) => {
    const all = state.infra.tracks.entities as Record<string, TrackInstance>;
    const tracks = visibleTracks(all, catalogueView(state), levelsOf(state.infra.levels), hidden);
    return { keys: Object.keys(tracks), hiddenIds: [...Object.values(all)].filter((t) => !(String(t.id) in tracks)).map((t) => t.id) };
  };
  const seen = (shown: ShownTracks) => ({ keys: Object.keys(shown.tracks), hiddenIds: [...shown.hiddenIds] });

  it.each([
    ['a motor', 'infra.actuators.entities.4', { id: 4, track_id: 1 }, true],
    ['the joints', 'infra.connections', [[{ track: 1, port: 2 }, { track: 2, port: 1 }]], true],
    ['a track between levels', 'infra.tracks.entities.2', at(2, 0), false],
    ['a track on its level', 'infra.tracks.entities.3', { ...at(3, 100), rotation: 90 }, false],
    ['the pieces', 'infra.definitions', { ...definitions, 2: { ...definitions[1], id: 2, reference: 'T' } }, false],
  ])('after a push of %s (%s): equal to a fresh reckoning, and the same object when nothing it shows changed', (_, path, value, kept) => {
    for (const hidden of [new Set<number>(), new Set([1])]) {
      const project = store();
      const before = shownTracks(project.store.getState(), hidden);
      project.applyUpdate(path, value);
      const after = shownTracks(project.store.getState(), hidden);
      expect(after === before).toBe(kept);
      expect(seen(after)).toEqual(fresh(project.store.getState(), hidden));
    }
  });

  it('keeps its set of hidden ids while the same tracks are hidden', () => {
    const project = store();
    const hidden = new Set([1]);
    const before = shownTracks(project.store.getState(), hidden);
    expect([...before.hiddenIds]).toEqual([2, 3]);
    project.applyUpdate('infra.tracks.entities.3', { ...at(3, 100), rotation: 90 });
    expect(shownTracks(project.store.getState(), hidden).hiddenIds).toBe(before.hiddenIds);
    project.applyUpdate('infra.tracks.entities.2', at(2, 0));
    expect([...shownTracks(project.store.getState(), hidden).hiddenIds]).toEqual([3]);
  });
});

describe('a part of the view that selects from the shown tracks', () => {
  const definitions = { 1: { id: 1, vendor: 'Generic', reference: 'S', label: 'S', track_type: 'Fixed', ports: [1, 2], paths: [1], scale: 'N', series: null } };
  const at = (id: number, altitude: number, x = id) =>
    ({ id, vendor: 'Generic', reference: 'S', definition: 1, position: { x, y: 0 }, rotation: 0, active_path_id: 1, port_altitudes: { 1: altitude, 2: altitude } }) as unknown as TrackInstance;
  let renders = 0;
  let ids: ReadonlySet<number> | null = null;
  function Ids() {
    renders += 1;
    ids = useVisibleTracksOf(SURFACE_STAGE, visibleIdsOf);
    return null;
  }
  afterEach(() => act(() => useLevelView.setState({ hiddenLevelIds: new Set() })));

  it.each([
    ['no level hidden', new Set<number>(), null, null],
    ['the upper level hidden', new Set([1]), [1, 3], [1, 2, 3]],
  ])('with %s: renders only when the visible ids change, and then shows them', (_, hidden, first, afterMove) => {
    act(() => {
      useLevelView.setState({ hiddenLevelIds: hidden });
      projectStore.applyUpdates([
        { path: 'infra.definitions', value: definitions },
        { path: 'infra.levels', value: { next_id: 2, entities: { 0: { id: 0, name: 'Ground', altitude: 0 }, 1: { id: 1, name: 'Upper', altitude: 100 } } } },
        { path: 'infra.tracks.entities', value: { 1: at(1, 0), 2: at(2, 100), 3: at(3, 0) } },
      ]);
    });
    render(<Ids />);
    expect(ids === null ? null : [...ids].sort()).toEqual(first);
    renders = 0;
    // Moved on its level: the same tracks are visible.
    act(() => projectStore.applyUpdate('infra.tracks.entities.3', at(3, 0, 30)));
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', at(2, 100, 20)));
    expect(renders).toBe(0);
    // Brought down to the ground: visible now when the upper level is hidden.
    act(() => projectStore.applyUpdate('infra.tracks.entities.2', at(2, 0)));
    expect(renders).toBe(afterMove === null ? 0 : 1);
    expect(ids === null ? null : [...ids].sort()).toEqual(afterMove);
  });
});
