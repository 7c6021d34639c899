// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { projectStore } from '../../stores/projectStore';
import { checkTimings, useLayoutChecks } from './checksStore';
import { LayoutChecks, runChecksSliced } from './LayoutChecks';

const tracks = (count: number, y: number) =>
  Object.fromEntries(Array.from({ length: count }, (_, k) => [String(k + 1), { id: k + 1, position: { x: 100 * k, y, z: 0 }, rotation: 0, definition_id: 'none' }]));

/** Each timer task in turn: whether the run ran in it, and whether issues were handed to the page in it. */
function tasks(): { ran: boolean; shown: boolean }[] {
  const out: { ran: boolean; shown: boolean }[] = [];
  let shown = false;
  const off = useLayoutChecks.subscribe(() => (shown = true));
  while (vi.getTimerCount() > 0 && out.length < 100) {
    const runs = checkTimings.length;
    shown = false;
    act(() => vi.advanceTimersToNextTimer());
    out.push({ ran: checkTimings.length > runs, shown });
  }
  off();
  return out;
}

let clock = 0;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  // Every reading of the clock is a millisecond later: a warm-up of many tracks takes several slices.
  vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1));
  act(() => projectStore.applyUpdate('infra.tracks.entities', tracks(3, 0)));
  render(<LayoutChecks />);
  tasks();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the layout checks after a push', () => {
  it('run in the first slice and show at once after a short warm-up', () => {
    act(() => projectStore.applyUpdate('infra.tracks.entities.1', { ...tracks(1, 5)['1'] }));
    expect(tasks()[0]).toEqual({ ran: true, shown: true });
  });

  it('run in a task of their own after a longer warm-up, and show in the next', () => {
    act(() => projectStore.applyUpdate('infra.tracks.entities', tracks(60, 5)));
    const seen = tasks();
    const ran = seen.findIndex((t) => t.ran);
    expect(ran).toBeGreaterThan(1);
    expect(seen.slice(ran - 1, ran + 2)).toEqual([
      { ran: false, shown: false },
      { ran: true, shown: false },
      { ran: false, shown: true },
    ]);
  });

  it("take a large change's run in slices, a task each, with one timing for them all", () => {
    act(() => projectStore.applyUpdate('infra.tracks.entities', tracks(600, 5)));
    const later: (() => void)[] = [];
    let found: unknown = null;
    const runs = checkTimings.length;
    runChecksSliced(
      (next) => later.push(next),
      (result) => (found = result),
    );
    let slices = 1;
    for (; later.length > 0 && slices < 1000; slices += 1) {
      expect(found).toBeNull();
      later.shift()!();
    }
    expect(slices).toBeGreaterThan(1);
    expect(checkTimings.length).toBe(runs + 1);
    expect(found).toEqual({ issues: [], chains: [] });
  });
});
