// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { useMemo } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { projectStore } from '../stores/projectStore';
import { useVisibleTracks } from './useVisibleTracks';

const seen: unknown[] = [];
const worked: unknown[] = [];

/** A part of the view with costly work over the tracks it is shown. */
function Probe() {
  const { tracks } = useVisibleTracks();
  seen.push(tracks);
  useMemo(() => worked.push(tracks), [tracks]);
  return null;
}

afterEach(() => {
  cleanup();
  seen.length = 0;
  worked.length = 0;
});

describe("the view's tracks after a push", () => {
  it('reach the parts in a render of their own, which ends on the latest tracks', () => {
    act(() => projectStore.applyUpdate('infra.tracks.entities', { 1: { id: 1, position: { x: 0, y: 0 } } }));
    render(<Probe />);
    const before = seen[seen.length - 1];
    act(() => projectStore.applyUpdate('infra.tracks.entities.1', { id: 1, position: { x: 0, y: 5 } }));
    const after = seen[seen.length - 1] as Record<string, { position: { y: number } }>;
    expect(after['1'].position.y).toBe(5);
    // The push's own render still shows the tracks as they were; the work is done once, for the new ones.
    expect(seen.slice(-3)).toEqual([before, before, after]);
    expect(worked).toEqual([before, after]);
  });
});
