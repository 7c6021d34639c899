// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { useEditStore } from './editStore';
import { sharedEditFlag, sharedEditValue } from './sharedEdit';

const useMode = sharedEditValue((state) => state.appMode);
const useIsHoveredTrack = sharedEditFlag((state) => (state.hoveredSelection?.type === 'track' ? state.hoveredSelection.id : null));

const renders: string[] = [];
const shown = new Map<string, string>();

function Mode({ name }: { name: string }) {
  shown.set(name, useMode());
  renders.push(name);
  return null;
}

function Track({ id }: { id: number }) {
  shown.set(`track ${id}`, String(useIsHoveredTrack(id)));
  renders.push(`track ${id}`);
  return null;
}

const hover = (id: number | null) => act(() => useEditStore.setState({ hoveredSelection: id === null ? null : { type: 'track', id } }));

beforeEach(() => useEditStore.setState({ appMode: 'Edit', hoveredSelection: null }));
afterEach(() => {
  cleanup();
  renders.length = 0;
  shown.clear();
});

describe('interaction state shared by many readers', () => {
  it('wakes the readers of a value only when it changes, each reading it as it now is', () => {
    render(
      <>
        <Mode name="a" />
        <Mode name="b" />
      </>,
    );
    renders.length = 0;
    hover(4);
    expect(renders).toEqual([]);
    act(() => useEditStore.setState({ appMode: 'Manual' }));
    expect(renders.sort()).toEqual(['a', 'b']);
    expect([shown.get('a'), shown.get('b')]).toEqual(['Manual', 'Manual']);
  });

  it('wakes of a keyed flag only the readers of the key before and the key after', () => {
    render(
      <>
        <Track id={1} />
        <Track id={2} />
        <Track id={3} />
      </>,
    );
    renders.length = 0;
    hover(2);
    expect(renders).toEqual(['track 2']);
    renders.length = 0;
    hover(3);
    expect(renders.sort()).toEqual(['track 2', 'track 3']);
    expect([1, 2, 3].map((id) => shown.get(`track ${id}`))).toEqual(['false', 'false', 'true']);
    renders.length = 0;
    act(() => useEditStore.setState({ appMode: 'Manual' }));
    expect(renders).toEqual([]);
  });

  it('lets go of the store with the last reader and starts again from the state as it then is', () => {
    const first = render(<Track id={1} />);
    hover(1);
    first.unmount();
    // Changed while nobody reads: the next reader starts from here, and hears the way back.
    hover(7);
    render(<Track id={1} />);
    expect(shown.get('track 1')).toBe('false');
    hover(1);
    expect(shown.get('track 1')).toBe('true');
    const modes = render(<Mode name="a" />);
    modes.unmount();
    act(() => useEditStore.setState({ appMode: 'Auto' }));
    render(<Mode name="a" />);
    act(() => useEditStore.setState({ appMode: 'Edit' }));
    expect(shown.get('a')).toBe('Edit');
  });
});
